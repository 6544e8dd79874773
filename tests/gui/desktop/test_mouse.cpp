// Mouse actions through the real loop: clicks (a press and a release where
// the pointer stands) against the state they change, the lines they log and
// the frames they draw; drags as packet sequences with the button held.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_fixture.h"

namespace {

using desktop_test::log;
using desktop_test::packet_move;
using desktop_test::power_on;
using desktop_test::run_until_idle;

// The screen that run_click_cases and most tests power on. Expected places near the right and
// bottom edges are written from these, as in W - 130 or H - 20, while window coordinates are plain
// numbers that assume the default window place on this size.
constexpr int32_t W = 1280;
constexpr int32_t H = 720;

// A click where the pointer already stands: press and release, no movement.
void click_at(int32_t x, int32_t y) {
    // Setting the position directly sends no movement packet, so the press arrives with zero
    // deltas and cannot turn into a drag. Both packets are sent before the loop runs, and the
    // expected frame counts rely on that pair costing at most one frame.
    mouse_x = x;
    mouse_y = y;
    packet_move(0, 0, true);
    packet_move(0, 0, false);
    run_until_idle();
}

struct point {
    int32_t x, y;
};

// One row of a click table. prepare runs before the log is cleared, so log holds only what the
// clicks wrote, while frames is the total over all clicks of the row, not a count per click.
struct click_case {
    const char *name;
    void (*prepare)();
    std::vector<point> clicks;
    uint32_t frames;
    std::string log;
    void (*check)();
    // A click on a tile closes the menu, so a row with several tile clicks needs it set again each
    // time.
    bool menu_before_each = false;  // the start menu is opened before every click
};

// Opening an app logs these two lines, also when the app is open already. The string must stay
// above restored, which is built from it: objects in one file are initialised in the order they
// are defined.
const std::string opened = "[boot32] window-open\n[boot32] gui-app-opened\n";
// A click on a taskbar slot logs the two opening lines first and its own line last, whether the
// window was minimised or just raised.
const std::string restored = opened + "[boot32] window-taskbar-restore\n";

// Files at its default place (180, 90, 640 x 450, so R = 820), Terminal
// moved clear of Files' title bar to (500, 200) and focused.
void files_and_terminal() {
    // The order of opening matters: Files gets z 1 and Terminal z 2, so the next raise stamps 3,
    // the value several checks look for. Terminal ends up in taskbar slot 0 and Files in slot 1.
    // Terminal's right edge is 500 + 640 = 1140, the R in its button cases, and the two windows
    // overlap from (500, 200) to Files' far corner.
    open_app(app_files);
    open_app(app_terminal);
    windows32[app_terminal].x = 500;
    windows32[app_terminal].y = 200;
}

void nothing() {}
// Sets the flag directly instead of clicking the start button, so that the preparation adds no
// frame to the count.
void open_menu() { menu = 1; }

// Runs each row on a freshly powered-on desktop, so rows cannot influence one another. The frame
// count is not reset after prepare, so a prepare that drew frames would add them to the expected
// total.
void run_click_cases(const std::vector<click_case> &cases) {
    for (const click_case &c : cases) {
        SCOPED_TRACE(c.name);
        power_on(W, H);
        mouse_ready = 1;
        c.prepare();
        // Drops the lines that open_app and minimise_window logged in prepare; without this they
        // would stand in front of the expected log.
        fake::serial.clear();
        for (const point &p : c.clicks) {
            if (c.menu_before_each) menu = 1;
            click_at(p.x, p.y);
        }
        EXPECT_EQ(frames_drawn, c.frames);
        EXPECT_EQ(log(), c.log);
        EXPECT_EQ(drag_window, -1);  // every click ended with its release
        c.check();
    }
}

TEST(DesktopMouse, WindowAndTaskbarClicks) {
    run_click_cases({
        {"close on a background window logs focus first, focus ends on the former top",
         files_and_terminal, {{800, 100}}, 1, "[boot32] window-focus\n[boot32] window-close\n",
         [] {
             // The point is R - 20 in Files' title bar (R = 820) and lies above Terminal's top at
             // 200, so the background window takes the press. It is focused first, then closed,
             // and focus returns to Terminal.
             EXPECT_EQ(windows32[app_files].open, 0);
             EXPECT_EQ(app, app_terminal);
         }},
        {"a click on a focused page logs nothing but restamps", files_and_terminal, {{700, 400}}, 1, "",
         [] {
             EXPECT_EQ(app, app_terminal);
             // Terminal was stamped 2 when it opened; the click raises it again although it is on
             // top already, which gives 3.
             EXPECT_EQ(windows32[app_terminal].z, 3u);
         }},
        {"a click on a background page focuses and raises it", files_and_terminal, {{300, 300}}, 1,
         "[boot32] window-focus\n", [] { EXPECT_EQ(window_last_top(), app_files); }},
        {"the topmost window under the point takes the click", files_and_terminal, {{600, 300}}, 1, "",
         [] { EXPECT_EQ(app, app_terminal); }},
        {"minimise button at R - 87, then focus passes on", files_and_terminal, {{1140 - 87, 204}}, 1,
         "[boot32] window-minimize\n",
         [] {
             EXPECT_EQ(windows32[app_terminal].minimised, 1);
             EXPECT_EQ(app, app_files);
         }},
        {"minimise button up to R - 64", files_and_terminal, {{1140 - 64, 235}}, 1, "[boot32] window-minimize\n",
         [] { EXPECT_EQ(windows32[app_terminal].minimised, 1); }},
        {"maximise button and back", files_and_terminal, {{1140 - 61, 210}, {1274 - 40, 10}}, 2,
         "[boot32] window-maximize\n[boot32] window-restore-size\n",
         [] {
             // The first click is at R - 61 with R = 1140. Maximised, the window starts at (6, 6)
             // and ends at R = 1274, so the second click aims at R - 40 and y + 4. Getting 500
             // back, not the default 180, shows that the place before maximising was kept.
             EXPECT_EQ(windows32[app_terminal].maximised, 0);
             EXPECT_EQ(windows32[app_terminal].x, 500);
             EXPECT_EQ(windows32[app_terminal].width, 640);
         }},
        {"close button edges: R - 36 and R - 2 close, R - 1 is the page", files_and_terminal,
         {{1140 - 1, 204}, {1140 - 2, 204}}, 2, "[boot32] window-close\n",
         [] { EXPECT_EQ(windows32[app_terminal].open, 0); }},
        {"title-bar buttons need y + 4 to y + 35", files_and_terminal, {{1140 - 20, 203}, {1140 - 20, 236}}, 2,
         "", [] { EXPECT_EQ(windows32[app_terminal].open, 1); }},
        {"the gap between minimise and maximise and the resize grip do nothing", files_and_terminal,
         {{1140 - 62, 210}, {1140 - 8, 645}}, 2, "",
         [] {
             // R - 62 lies between the minimise button, which ends at R - 64, and the maximise
             // button, which starts at R - 61. The second point is 8 left of and 5 above the
             // window's bottom corner at (1140, 650). Both clicks still draw a frame, since they
             // land on a window.
             EXPECT_EQ(windows32[app_terminal].minimised, 0);
             EXPECT_EQ(windows32[app_terminal].maximised, 0);
             EXPECT_EQ(windows32[app_terminal].width, 640);
         }},
        {"the taskbar slot of a focused window raises it, never minimises", files_and_terminal, {{260, H - 20}}, 1,
         restored,
         [] {
             EXPECT_EQ(app, app_terminal);
             EXPECT_EQ(windows32[app_terminal].minimised, 0);
             EXPECT_EQ(windows32[app_terminal].z, 3u);
         }},
        {"the taskbar slot of a minimised window shows it again",
         [] {
             files_and_terminal();
             minimise_window(app_terminal);
         },
         {{260, H - 20}}, 1, restored,
         [] {
             EXPECT_EQ(app, app_terminal);
             EXPECT_EQ(windows32[app_terminal].minimised, 0);
             EXPECT_EQ(windows32[app_terminal].x, 500);
         }},
        {"slot edges: 245 and 315 hit slot 0, 244 and 316 nothing; rows h - 39 to h - 8", files_and_terminal,
         {{244, H - 20}, {316, H - 20}, {300, H - 40}, {300, H - 7}, {245, H - 39}, {315, H - 8}}, 6,
         restored + restored, [] { EXPECT_EQ(windows32[app_terminal].z, 4u); }},
        {"slot 1 starts at 321; an empty slot does nothing", files_and_terminal, {{321, H - 20}, {400, H - 20}}, 2,
         restored, [] { EXPECT_EQ(app, app_files); }},
        {"pinned buttons and their edges",
         nothing,
         {{62, H - 39}, {103, H - 2}, {104, H - 20}, {109, H - 20}, {151, H - 20}, {230, H - 20}, {100, H - 1},
          {100, H - 40}},
         8,
         opened + opened + opened + opened + opened,
         [] {
             // Eight clicks give five opens: columns 62 and 103 both hit Files, which logs an
             // opening twice, 104 is just past that button, and rows H - 1 and H - 40 lie outside
             // the buttons. The misses draw a frame all the same, unlike clicks on empty desktop.
             EXPECT_EQ(windows32[app_files].open, 1);
             EXPECT_EQ(windows32[app_browser].open, 1);
             EXPECT_EQ(windows32[app_terminal].open, 1);
             EXPECT_EQ(app, app_settings);
         }},
        {"the taskbar band takes clicks where a window covers it",
         [] {
             // Moved to y 400, Files reaches down to 850 and covers both points. The first click
             // must still reach slot 0; the second hits an empty part of the band and must not
             // focus Files, which would add a window-focus line.
             files_and_terminal();
             windows32[app_files].y = 400;  // its page now reaches over the band
         },
         {{260, H - 20}, {600, H - 10}}, 2, restored, [] { EXPECT_EQ(app, app_terminal); }},
        {"desktop icons open their apps, empty desktop draws nothing",
         nothing,
         {{24, 38}, {123, 207}, {60, 250}, {60, 387}, {60, 477}, {124, 50}, {60, 37}, {60, 118}, {900, 300}},
         5,
         opened + opened + opened + opened + opened,
         [] {
             // Only the five hits draw. The icons take x 24 to 123, so 124 misses, and rows 37 and
             // 118 are outside them. The point (900, 300) is still empty desktop after five
             // openings, because windows at the default place end at x 820.
             EXPECT_EQ(windows32[app_this_pc].open, 1);
             EXPECT_EQ(windows32[app_files].open, 1);
             EXPECT_EQ(windows32[app_trash].open, 1);
             EXPECT_EQ(windows32[app_installer].open, 1);
             EXPECT_EQ(app, app_media);
         }},
    });
}

TEST(DesktopMouse, StartMenuTrayAndStartButton) {
    run_click_cases({
        {"three tray clicks cycle the language and back", nothing,
         {{W - 130, H - 25}, {W - 130, H - 25}, {W - 130, H - 25}}, 3,
         "[boot32] language=de\n[boot32] language-tray-click\n"
         "[boot32] language=cz\n[boot32] language-tray-click\n"
         "[boot32] language=en\n[boot32] language-tray-click\n",
         [] { EXPECT_EQ(gui_language, 0); }},
        {"the tray keeps the start menu open", open_menu, {{W - 141, H - 36}}, 1,
         "[boot32] language=de\n[boot32] language-tray-click\n", [] { EXPECT_EQ(menu, 1); }},
        {"tray edges", nothing, {{W - 142, H - 25}, {W - 111, H - 25}, {W - 130, H - 37}, {W - 130, H - 12}}, 4,
         "", [] { EXPECT_EQ(gui_language, 0); }},
        {"the start button toggles the menu", nothing, {{0, H - 46}, {61, H - 1}}, 2, "",
         [] { EXPECT_EQ(menu, 0); }},
        {"the start button works with the menu open", open_menu, {{30, H - 20}}, 1, "",
         [] { EXPECT_EQ(menu, 0); }},
        {"with the menu open a click on a window only closes the menu",
         [] {
             files_and_terminal();
             menu = 1;
         },
         {{300, 150}}, 1, "",
         [] {
             // The point is on Files' page, in the background. The menu uses up the click, so
             // Files is neither focused nor raised, and nothing is logged.
             EXPECT_EQ(menu, 0);
             EXPECT_EQ(app, app_terminal);
             EXPECT_EQ(windows32[app_files].open, 1);
         }},
        {"with the menu open a taskbar click only closes it", open_menu, {{80, H - 20}}, 1, "",
         [] { EXPECT_EQ(windows32[app_files].open, 0); }},
        {"first tile row: px 120 is Files (the gap belongs to the left tile)", nothing, {{120, H - 200}}, 1, opened,
         [] { EXPECT_EQ(app, app_files); }, true},
        {"first tile row: px 122 is Browser", nothing, {{122, H - 217}}, 1, opened,
         [] { EXPECT_EQ(app, app_browser); }, true},
        {"first tile row: Settings and the last tile up to px 385", nothing, {{210, H - 152}, {385, H - 180}}, 2,
         opened + opened,
         [] {
             // Tiles in the first row are 88 wide from px 34: 34 to 121 Files, 122 to 209 Browser,
             // 210 to 297 Settings, 298 to 385 Terminal. The two clicks take the first pixel of
             // the third and the last pixel of the fourth.
             EXPECT_EQ(windows32[app_settings].open, 1);
             EXPECT_EQ(app, app_terminal);
         },
         true},
        {"second tile row steps by 89: px 122 is Notes", nothing, {{122, H - 135}}, 1,
         opened + "[boot32] notes-page-opened\n", [] { EXPECT_EQ(app, app_notes); }, true},
        {"second tile row: px 123 is the Text Editor, then Task Manager and Firewall", nothing,
         {{123, H - 111}, {300, H - 120}, {389, H - 120}}, 3, opened + opened + opened,
         [] {
             // From px 34 in steps of 89 the tiles start at 34, 123, 212 and 301. So 300 is the
             // last pixel of Task Manager, where a step of 88 would already give the fourth tile,
             // and 389 is the last of Firewall.
             EXPECT_EQ(windows32[app_text_editor].open, 1);
             EXPECT_EQ(windows32[app_task_manager].open, 1);
             EXPECT_EQ(app, app_firewall);
         },
         true},
        {"outside the tiles a menu click launches nothing but closes the menu", nothing,
         {{33, H - 200}, {386, H - 200}, {390, H - 120}, {200, H - 218}, {200, H - 151}, {200, H - 136},
          {200, H - 110}, {200, H - 300}, {406, H - 200}},
         9, "",
         [] {
             // The points lie just outside the rows, which take H - 217 to H - 152 and H - 135 to
             // H - 111, or left and right of the tiles. A top_z still at 0 shows that no window
             // was raised at any of the nine clicks.
             EXPECT_EQ(menu, 0);
             EXPECT_EQ(app, -1);
             EXPECT_EQ(top_z, 0u);
         },
         true},
    });
}

// On a 640-pixel screen slot 3 (x 473 to 543) is painted over the language
// button (x 499 to 528): the control on top takes the click, an empty slot
// leaves it to the button.
TEST(DesktopMouse, ASlotOverTheTrayTakesTheClick) {
    // These rows need their own screen size, so they don't go through run_click_cases. At 640 x
    // 400 the language button, W - 141 to W - 112 by H - 36 to H - 13, comes to 499 to 528 by 364
    // to 387, wholly inside slot 3.
    struct tray_case {
        const char *name;
        int32_t windows;  // opened in app_id order, This PC first, then minimised
        int32_t x, y;
        std::string log;
        int32_t language;
        int32_t this_pc_minimised;
    };
    const std::string to_german = "[boot32] language=de\n[boot32] language-tray-click\n";
    const tray_case cases[] = {
        {"This PC minimised in slot 3: the slot restores it", 4, 510, 376, restored, 0, 0},
        {"the slot's part of the button, top left", 4, 499, 364, restored, 0, 0},
        {"the slot's part of the button, bottom right", 4, 528, 387, restored, 0, 0},
        {"three windows leave slot 3 empty: the button changes the language", 3, 510, 376, to_german, 1, 1},
        {"left of the button the slot acts as ever", 4, 480, 376, restored, 0, 0},
    };
    for (const tray_case &c : cases) {
        SCOPED_TRACE(c.name);
        power_on(640, 400);
        desktop_test::screen(640, 400);
        mouse_ready = 1;
        for (int32_t id = 0; id < c.windows; ++id) open_app(id);
        minimise_window(app_this_pc);
        // The last slot must hold This PC, also when minimised: slot 3 with four windows, slot 2
        // with three, which leaves slot 3 empty. If that fails the clicks prove nothing, so the
        // test stops here.
        ASSERT_EQ(taskbar_slot_app(c.windows - 1), app_this_pc);
        fake::serial.clear();
        click_at(c.x, c.y);
        EXPECT_EQ(log(), c.log);
        EXPECT_EQ(gui_language, c.language);
        // Checked together with the language, so that a click acting on both the slot and the
        // button under it would fail.
        EXPECT_EQ(windows32[app_this_pc].minimised, c.this_pc_minimised);
    }
}

// The language buttons are 131 wide in steps of 139: 194 to 324, 333 to 463 and 472 to 602. Hence
// 194 + 139 + 130 is the last column of the second, and 194 + 131 = 325 falls in the gap.
TEST(DesktopMouse, SettingsButtons) {
    // Settings at (180, 90): cx = 194; language buttons at y 200 to 235,
    // accent button 194 to 368 by 280 to 315.
    run_click_cases({
        {"language buttons log their language, also the current one", [] { open_app(app_settings); },
         {{194, 200}, {194 + 139 + 130, 235}, {194 + 278, 210}, {194 + 278 + 130, 210}}, 4,
         "[boot32] language=en\n[boot32] language=de\n[boot32] language=cz\n[boot32] language=cz\n",
         [] { EXPECT_EQ(gui_language, 2); }},
        {"between and around the language buttons nothing changes", [] { open_app(app_settings); },
         {{194 + 131, 210}, {193, 210}, {200, 199}, {200, 236}}, 4, "", [] { EXPECT_EQ(gui_language, 0); }},
        {"the accent button toggles the theme", [] { open_app(app_settings); }, {{194, 280}, {368, 315}}, 2,
         "[boot32] accent-changed\n[boot32] accent-changed\n", [] { EXPECT_EQ(theme, 0); }},
        {"the accent button's edges", [] { open_app(app_settings); }, {{369, 300}, {250, 279}, {250, 316}, {300, 300}},
         4, "[boot32] accent-changed\n", [] { EXPECT_EQ(theme, 1); }},
        {"a background Settings window is focused by the button click",
         [] {
             open_app(app_settings);
             open_app(app_files);
             // Moves Files, opened last and so on top, clear of the point (250, 300). One click
             // must then both focus Settings and press its button, in that order in the log.
             windows32[app_files].x = 700;
         },
         {{250, 300}}, 1, "[boot32] window-focus\n[boot32] accent-changed\n",
         [] {
             EXPECT_EQ(app, app_settings);
             EXPECT_EQ(theme, 1);
         }},
        {"the same place on another page does nothing", [] { open_app(app_this_pc); }, {{250, 300}, {194, 200}}, 2,
         "",
         [] {
             EXPECT_EQ(theme, 0);
             EXPECT_EQ(gui_language, 0);
         }},
    });
}

// ---- drags -----------------------------------------------------------------------

struct step {
    // Movement in one packet, positive dy pointing down the screen. The cases stay within 255 per
    // packet, so a long drag takes several steps.
    int32_t dx, dy;
    bool left;
    int32_t x, y;  // Files' corner after the packet
};

struct drag_case {
    const char *name;
    int32_t press_x, press_y;
    std::vector<step> steps;
    const char *log;
};

// The window keeps its distance from the pointer, here (120, 10) for a press at (300, 100), and is
// clamped afterwards. In the left and top case the pointer goes to (50, 0), (40, 0), then (70,
// 20): x would be -50 and stays 0, y becomes 20 - 10 = 10. Adding the moves to the clamped corner
// would give (30, 20) instead.
TEST(DesktopMouse, DragsFollowThePointerUntilRelease) {
    const drag_case cases[] = {
        {"a title-bar drag moves the window by the pointer's moves",
         300,
         100,
         {{50, 30, true, 230, 120}, {-20, 10, true, 210, 130}, {0, 0, false, 210, 130}, {40, 40, false, 210, 130}},
         "[boot32] window-drag\n"},
        {"clamped at the left and top edges",
         300,
         100,
         {{-250, -100, true, 0, 0}, {-10, -10, true, 0, 0}, {30, 20, true, 0, 10}, {0, 0, false, 0, 10}},
         "[boot32] window-drag\n"},
        {"clamped at the right edge and 82 pixels above the bottom",
         300,
         100,
         {{255, 255, true, 435, 345}, {255, 255, true, 640, 600}, {100, 100, true, 640, 638},
          {0, 0, false, 640, 638}},
         "[boot32] window-drag\n"},
        {"a press that never moves logs nothing", 300, 100, {{0, 0, true, 180, 90}, {0, 0, false, 180, 90}}, ""},
        {"a press on the page drags nothing", 300, 300, {{50, 50, true, 180, 90}, {0, 0, false, 180, 90}}, ""},
        {"a press on the title bar's right end drags nothing", 820 - 89, 100, {{50, 50, true, 180, 90}}, ""},
        {"the title bar starts at x + 1", 181, 91, {{10, 10, true, 190, 100}}, "[boot32] window-drag\n"},
        {"a press on empty desktop then a move drags nothing",
         1000,
         300,
         {{-200, -100, true, 180, 90}, {-100, 0, true, 180, 90}},
         ""},
    };
    for (const drag_case &c : cases) {
        SCOPED_TRACE(c.name);
        power_on(W, H);
        mouse_ready = 1;
        open_app(app_files);
        fake::serial.clear();
        mouse_x = c.press_x;
        mouse_y = c.press_y;
        // The press goes through the loop alone, before any movement, so the grab is taken at
        // exactly press_x, press_y.
        packet_move(0, 0, true);
        run_until_idle();
        for (const step &s : c.steps) {
            packet_move(s.dx, s.dy, s.left);
            // Runs after every packet, so that the corner can be checked at each step and not just
            // at the end of the drag.
            run_until_idle();
            EXPECT_EQ(windows32[app_files].x, s.x) << "after " << s.dx << "," << s.dy;
            EXPECT_EQ(windows32[app_files].y, s.y) << "after " << s.dx << "," << s.dy;
        }
        EXPECT_EQ(log(), c.log);
    }
}

// Two drags log one line each; the second starts where the first ended.
TEST(DesktopMouse, EachDragLogsOnce) {
    power_on(W, H);
    mouse_ready = 1;
    open_app(app_files);
    fake::serial.clear();
    for (int drag = 0; drag < 2; ++drag) {
        // Taken from the window's present place, so the second press lands on the title bar
        // wherever the first drag left it.
        mouse_x = windows32[app_files].x + 100;
        mouse_y = windows32[app_files].y + 10;
        packet_move(0, 0, true);
        packet_move(20, 0, true);
        packet_move(20, 0, true);
        packet_move(0, 0, false);
        // All four packets are waiting when the loop starts, so the press, both moves and the
        // release must be handled in order without losing a move or the release.
        run_until_idle();
        EXPECT_EQ(drag_window, -1);
    }
    // Each drag moves 20 + 20, so 180 + 2 * 40 = 260.
    EXPECT_EQ(windows32[app_files].x, 260);
    EXPECT_EQ(log(), "[boot32] window-drag\n[boot32] window-drag\n");
}

TEST(DesktopMouse, AMaximisedWindowCannotBeDragged) {
    power_on(W, H);
    mouse_ready = 1;
    open_app(app_files);
    toggle_maximise(app_files);
    fake::serial.clear();
    // A point on the maximised title bar, 14 below its top at y 6 and well left of the buttons,
    // where a normal window would start to drag.
    mouse_x = 300;
    mouse_y = 20;
    packet_move(0, 0, true);
    packet_move(40, 40, true);
    packet_move(0, 0, false);
    run_until_idle();
    // The corner of a maximised window, unchanged by the move of (40, 40).
    EXPECT_EQ(windows32[app_files].x, 6);
    EXPECT_EQ(windows32[app_files].y, 6);
    EXPECT_EQ(log(), "");

    // Its maximise button, R - 61 to R - 38 with R = 1274, restores it.
    click_at(1274 - 50, 20);
    EXPECT_EQ(windows32[app_files].maximised, 0);
    // Back at the default x from before maximising. The log was not cleared after the failed drag,
    // so the single line below also covers that part.
    EXPECT_EQ(windows32[app_files].x, 180);
    EXPECT_EQ(log(), "[boot32] window-restore-size\n");
}

// A click whose packet also moves the pointer acts at the new position; the
// click and the move are one event and draw one frame.
TEST(DesktopMouse, AClickThatMovesDrawsOneFrame) {
    power_on(W, H);
    mouse_ready = 1;
    mouse_x = 40;
    mouse_y = H - 60;  // on the desktop, above the start button
    packet_move(0, 30, true);
    run_until_idle();
    // The press counts at (40, H - 30), inside the start button, which takes x 0 to 61 and y H -
    // 46 to H - 1. At the old position, H - 60, it would have met the desktop and left the menu
    // closed.
    EXPECT_EQ(menu, 1);
    EXPECT_EQ(frames_drawn, 1u);
    EXPECT_EQ(mouse_y, H - 30);

    // A move that does not click (the button stays up) draws one.
    packet_move(0, 0, false);
    run_until_idle();
    packet_move(5, 0, false);
    run_until_idle();
    // One frame for the click, none for the release without movement, one for the move of 5.
    EXPECT_EQ(frames_drawn, 2u);
    EXPECT_EQ(menu, 1);
}

}  // namespace
