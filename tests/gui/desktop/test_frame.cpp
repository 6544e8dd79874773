// Whole frames through the host renderer: the parts of a frame the desktop
// itself decides (the window slots, the stacking order, put_num), and that a
// frame changes no state.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "frame_scenes.h"
#include "gui/look/original_look.h"

namespace {

using desktop_test::frame_screen;
using desktop_test::minimised_slot;

TEST(DesktopFrame, RedrawChangesNoState) {
    frame_screen(1280, 720);
    minimised_slot();
    menu = 1;
    desktop_window before[app_count];
    memcpy(before, windows32, sizeof before);
    const int32_t focus = app;
    const uint32_t stamp = top_z;
    redraw();
    EXPECT_EQ(memcmp(before, windows32, sizeof before), 0);
    EXPECT_EQ(app, focus);
    EXPECT_EQ(top_z, stamp);
    EXPECT_EQ(menu, 1);
    EXPECT_EQ(frames_drawn, 1u);
}

// The slot panels: focused fill, others' fill, the minimised mark, and no
// panel past the last open window.
TEST(DesktopFrame, TaskbarSlotsShowFocusAndMinimisedWindows) {
    pic::host_screen &screen = frame_screen(1280, 720);
    minimised_slot();  // slots: Text Editor (focused), Notes (minimised), Files
    redraw();
    const int32_t row = 720 - 23;  // mid-height of the panels, clear of the labels
    EXPECT_EQ(screen.pixel(taskbar_slot_rect(0).x + 2, row), 0x204366u);
    EXPECT_EQ(screen.pixel(taskbar_slot_rect(1).x + 2, row), 0x172841u);
    EXPECT_EQ(screen.pixel(taskbar_slot_rect(2).x + 2, row), 0x172841u);
    EXPECT_NE(screen.pixel(taskbar_slot_rect(3).x + 2, row), 0x172841u);
    for (int32_t x = 0; x < 59; ++x) {
        EXPECT_EQ(screen.pixel(taskbar_slot_rect(1).x + 5 + x, 720 - 13), 0x91A8C2u) << x;
        EXPECT_NE(screen.pixel(taskbar_slot_rect(0).x + 5 + x, 720 - 13), 0x91A8C2u) << x;
    }
    // The focused slot's label is in the accent colour, the others' in body.
    auto has = [&](int32_t slot, uint32_t colour) {
        const screen_rect r = taskbar_slot_rect(slot);
        for (int32_t y = 720 - 30; y < 720 - 17; ++y) {
            for (int32_t x = r.x + 5; x < r.x + 5 + 42; ++x) {
                if (screen.pixel(x, y) == colour) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has(0, 0x53D4F0));
    EXPECT_FALSE(has(1, 0x53D4F0));
    EXPECT_TRUE(has(1, colour_body));
}

// Two windows at the same place: whichever was raised last covers the other,
// and above the taskbar the frame looks exactly as if only it were open.
TEST(DesktopFrame, TheLastRaisedWindowCoversTheOthers) {
    pic::host_screen &screen = frame_screen(1280, 720);
    open_app(app_files);
    open_app(app_terminal);
    raise_window(app_files);
    redraw();
    const pic::image both = screen.snapshot();

    frame_screen(1280, 720);
    open_app(app_files);
    redraw();
    const pic::image files_only = screen.snapshot();
    const size_t above_taskbar = static_cast<size_t>(1280) * (720 - 46);
    EXPECT_TRUE(std::equal(both.pixels.begin(), both.pixels.begin() + above_taskbar, files_only.pixels.begin()));
    EXPECT_NE(both.pixels, files_only.pixels);  // the taskbar has a second slot
}

// The wallpaper is left out under the windows and the open start menu. A
// frame painted over two different backgrounds must come out the same: no
// pixel of the old screen shows through, so whatever the wallpaper left out
// was painted by the windows and the menu, as it would have been over it.
TEST(DesktopFrame, EveryPixelIsPaintedWhereverTheWindowsStand) {
    uint32_t state = 77;
    const auto next = [&state](int32_t from, int32_t to) {
        state = state * 1103515245u + 12345u;
        return from + static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(to - from + 1));
    };
    for (int round = 0; round < 60; ++round) {
        const bool small = round % 4 == 3;
        const int32_t width = small ? 640 : 1280, height = small ? 400 : 720;
        struct placed {
            bool open, minimised, maximised;
            int32_t x, y, w, h;
        } windows[app_count];
        for (placed &p : windows) {
            p = {next(0, 2) == 0, next(0, 5) == 0, next(0, 6) == 0, next(-700, width + 20), next(-500, height + 20),
                 next(-5, width + 100), next(-5, height + 50)};
        }
        const bool with_menu = next(0, 1) == 1;
        pic::image pictures[2];
        for (int paper = 0; paper < 2; ++paper) {
            pic::host_screen &screen = frame_screen(width, height);
            screen.clear(paper == 0 ? 0x7F007F : 0x00FF01);
            for (int32_t id = 0; id < app_count; ++id) {
                if (!windows[id].open) continue;
                open_app(id);
                desktop_window &win = windows32[id];
                win.x = windows[id].x, win.y = windows[id].y, win.width = windows[id].w, win.height = windows[id].h;
                if (windows[id].maximised) toggle_maximise(id);
                if (windows[id].minimised) minimise_window(id);
            }
            menu = with_menu ? 1 : 0;
            redraw();
            pictures[paper] = screen.snapshot();
        }
        ASSERT_EQ(pictures[0].pixels, pictures[1].pixels) << "round " << round;
    }
}

// The same for every page alone in its window, at sizes from the default
// down to windows too small for the page's panels: the part of the body
// each page claims to cover must be painted by the page.
TEST(DesktopFrame, EveryPageCoversWhatItsWindowLeavesOut) {
    const std::pair<int32_t, int32_t> sizes[] = {{640, 450}, {120, 160}, {27, 153}};
    for (int32_t id = 0; id < app_count; ++id) {
        for (const auto &[width, height] : sizes) {
            pic::image pictures[2];
            for (int paper = 0; paper < 2; ++paper) {
                pic::host_screen &screen = frame_screen(1280, 720);
                screen.clear(paper == 0 ? 0x7F007F : 0x00FF01);
                open_app(id);
                windows32[id].width = width;
                windows32[id].height = height;
                redraw();
                pictures[paper] = screen.snapshot();
            }
            ASSERT_EQ(pictures[0].pixels, pictures[1].pixels) << "app " << id << " in " << width << " x " << height;
        }
    }
}

// The frame as plain painting back to front, every layer whole and nothing
// left out: what redraw must show, whatever it leaves out on the way.
void plain_frame() {
    i386_look_wallpaper(w, h);
    i386_look_icons(gui_language);
    i386_look_taskbar(w, h, gui_language, rtc_read());
    for (int32_t slot = 0; slot < taskbar_slots; ++slot) {
        const int32_t a = taskbar_slot_app(slot);
        if (a < 0) break;
        const screen_rect r = taskbar_slot_rect(slot);
        const rgb_colour fill = a == app ? 0x204366 : 0x172841;
        i386_look_rounded_panel(r.x, r.y, r.width, r.height, 7, fill, 0x344C6A);
        i386_video_text(r.x + 5, h - 30, app_short_label(a), a == app ? accent_colour() : colour_body, fill);
        if (windows32[a].minimised) i386_video_rect(r.x + 5, h - 13, 59, 1, 0x91A8C2);
    }
    int32_t order[app_count];
    int32_t windows = 0;
    for (int32_t id = 0; id < app_count; ++id) {
        if (windows32[id].open && !windows32[id].minimised) order[windows++] = id;
    }
    std::stable_sort(order, order + windows, [](int32_t a, int32_t b) { return windows32[a].z < windows32[b].z; });
    for (int32_t k = 0; k < windows; ++k) {
        const int32_t id = order[k];
        const desktop_window &win = windows32[id];
        i386_look_window_frame(win.x, win.y, win.width, win.height, app_label(id), frame_icon_kinds[id]);
        draw_page(id, win);
    }
    if (menu == 1) i386_look_start(w, h, gui_language);
    i386_look_cursor_draw(mouse_x, mouse_y);
}

// Each window's chrome and page leave out what the windows above and the
// menu paint, its body what its page's panels paint: on random desktops of
// overlapping windows, every page among them, the frame equals the plain
// painting pixel for pixel.
TEST(DesktopFrame, LeavingOutCoveredPaintChangesNoPixel) {
    uint32_t state = 2024;
    const auto next = [&state](int32_t from, int32_t to) {
        state = state * 1103515245u + 12345u;
        return from + static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(to - from + 1));
    };
    for (int round = 0; round < 120; ++round) {
        const bool small = round % 4 == 3;
        const int32_t width = small ? 640 : 1280, height = small ? 400 : 720;
        pic::host_screen &screen = frame_screen(width, height);
        editor_start_documents();
        gui_language = next(0, 2);
        for (int32_t id = 0; id < app_count; ++id) {
            if (next(0, 2) != 0) continue;
            open_app(id);
            desktop_window &win = windows32[id];
            // Mostly on the screen and overlapping, now and then far off it
            // or too small for the page's panels.
            if (next(0, 7) == 0) {
                win.x = next(-900, width + 20), win.y = next(-600, height + 20);
                win.width = next(-5, width + 100), win.height = next(-5, height + 50);
            } else {
                win.x = next(-60, width - 200), win.y = next(-20, height - 200);
                win.width = next(120, 700), win.height = next(150, 520);
            }
            if (next(0, 6) == 0) toggle_maximise(id);
            if (next(0, 6) == 0) minimise_window(id);
        }
        for (int raises = next(0, 3); raises > 0; --raises) raise_window(next(0, app_count - 1));
        menu = next(0, 1);
        mouse_x = next(0, width - 1), mouse_y = next(0, height - 1);
        redraw();
        const pic::image framed = screen.snapshot();
        screen.clear(0x7F007F);
        plain_frame();
        ASSERT_EQ(framed.pixels, screen.snapshot().pixels) << "round " << round;
    }
}

// The frame hands the icons only the covers that meet their extent, so the
// extent must hold every pixel they paint, in every language.
TEST(DesktopFrame, TheIconsPaintOnlyInsideTheirExtent) {
    for (const int32_t language : {0, 1, 2, 9}) {
        const look_hole e = i386_look_icons_extent(language);
        for (const uint32_t paper : {0x7F007Fu, 0x00FF01u}) {
            pic::host_screen &screen = frame_screen(1280, 720);
            screen.clear(paper);
            i386_look_icons(language);
            int32_t outside = 0;
            for (int32_t y = 0; y < 720; ++y) {
                for (int32_t x = 0; x < 1280; ++x) {
                    const bool in = x >= e.x && x < e.x + e.w && y >= e.y && y < e.y + e.h;
                    if (!in && screen.pixel(x, y) != paper) ++outside;
                }
            }
            EXPECT_EQ(outside, 0) << "language " << language;
        }
    }
}

TEST(DesktopFrame, PutNumDrawsPrefixValueAndSuffixAsOneLine) {
    struct put_num_case {
        const char *name;
        std::string prefix;
        uint32_t value;
        const char *suffix;
        std::string expected;
    };
    const put_num_case cases[] = {
        {"ordinary line", "RAM available: ", 2046, " MiB", "RAM available: 2046 MiB"},
        {"zero", "CPU: ", 0, " MHz", "CPU: 0 MHz"},
        {"a 99-byte prefix leaves no room for digits", std::string(99, 'x'), 123, "!", std::string(99, 'x')},
        {"digits are cut at 99 bytes", std::string(97, 'x'), 4567, " KiB", std::string(97, 'x') + "45"},
    };
    for (const put_num_case &c : cases) {
        SCOPED_TRACE(c.name);
        pic::host_screen &screen = frame_screen(1280, 720);
        put_num(0, 100, c.prefix.c_str(), c.value, c.suffix);
        const pic::image drawn = screen.snapshot();
        screen.clear(0x7F007F);
        i386_video_text(0, 100, c.expected.c_str(), colour_body, 0x1B2C49);
        EXPECT_EQ(drawn.pixels, screen.snapshot().pixels);
    }
}

}  // namespace
