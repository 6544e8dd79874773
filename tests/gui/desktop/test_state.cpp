// The window table and its operations: table cases for the edge cases that
// matter, default geometry, drag clamping, the two text helpers, and long
// random sequences checked against the invariants and a stacking-list model.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_fixture.h"

namespace {

using desktop_test::log;
using desktop_test::power_on;

enum class op_kind { open, raise, close, minimise, maximise };

// The id is passed on unchecked, so a table case can use ids outside the window table, such as 12
// or -1.
struct op {
    op_kind kind;
    int32_t id;
};

void apply(const op &o) {
    switch (o.kind) {
    case op_kind::open: open_app(o.id); break;
    case op_kind::raise: raise_window(o.id); break;
    case op_kind::close: close_window(o.id); break;
    case op_kind::minimise: minimise_window(o.id); break;
    case op_kind::maximise: toggle_maximise(o.id); break;
    }
}

// The fields are filled by position in the case table, so their order must match the rows there.
// The stamp z is compared exactly, which also proves which operations hand out a new stamp.
struct window_expect {
    int32_t id;
    int32_t open, minimised, maximised;
    int32_t x, y, width, height;
    uint32_t z;
};

// Only the windows listed in a case are checked. The slots list needs five entries, because the
// test reads indexes 0 to 4 without a size check.
struct state_case {
    const char *name;
    std::vector<op> ops;
    int32_t focus;
    std::vector<int32_t> slots;  // taskbar_slot_app(0..4), -1 for empty
    std::vector<window_expect> windows;
    // Points into a string owned elsewhere, which must outlive the case.
    const char *log;
};

// Both lines appear for each open, also when the window was open already.
constexpr const char *opened = "[boot32] window-open\n[boot32] gui-app-opened\n";

std::string lines(std::initializer_list<const char *> parts) {
    std::string s;
    for (const char *p : parts) s += p;
    return s;
}

TEST(DesktopState, WindowOperationsFollowTheStateTable) {
    // The expected logs are named locals because the cases keep only their c_str() pointers.
    // Calling lines() inside the table would leave those pointers dangling once the row was built.
    const std::string twice = lines({opened, opened});
    const std::string notes = lines({opened, "[boot32] notes-page-opened\n"});
    const std::string restore =
        lines({opened, "[boot32] window-maximize\n[boot32] window-minimize\n", opened});
    const std::string last_visible =
        lines({opened, opened, "[boot32] window-minimize\n[boot32] window-close\n"});
    const std::string five = lines({opened, opened, opened, opened, opened});
    const std::string closed_max =
        lines({opened, "[boot32] window-maximize\n[boot32] window-close\n", opened});
    const std::string raise_min = lines({opened, opened, "[boot32] window-minimize\n"});
    const std::string restore_size =
        lines({opened, "[boot32] window-maximize\n[boot32] window-restore-size\n"});

    // Stamps start at 1 after power-on, and raising to the top takes the next one. In the restore
    // case the open gives 1, maximise and minimise take none, and the second open gives 2.
    // Maximised geometry on 1280 x 720 is 6, 6 with 1280 - 12 = 1268 by 720 - 58 = 662. Closing
    // clears the open flag but leaves geometry and stamp in the record, as the row for window 2
    // shows.
    const std::vector<state_case> cases = {
        {"re-open of a focused window gives a new stamp and logs again",
         {{op_kind::open, 1}, {op_kind::open, 1}},
         1, {1, -1, -1, -1, -1}, {{1, 1, 0, 0, 180, 90, 640, 450, 2}}, twice.c_str()},
        {"Notes logs a third line",
         {{op_kind::open, 7}},
         7, {7, -1, -1, -1, -1}, {{7, 1, 0, 0, 180, 90, 640, 450, 1}}, notes.c_str()},
        {"a minimised maximised window comes back maximised",
         {{op_kind::open, 4}, {op_kind::maximise, 4}, {op_kind::minimise, 4}, {op_kind::open, 4}},
         4, {4, -1, -1, -1, -1}, {{4, 1, 0, 1, 6, 6, 1268, 662, 2}}, restore.c_str()},
        {"focus is -1 once the last visible window closes while a minimised one stays",
         {{op_kind::open, 1}, {op_kind::open, 2}, {op_kind::minimise, 1}, {op_kind::close, 2}},
         -1, {1, -1, -1, -1, -1}, {{1, 1, 1, 0, 180, 90, 640, 450, 1}, {2, 0, 0, 0, 180, 90, 640, 450, 2}},
         last_visible.c_str()},
        {"five windows fill only four slots, the most recently raised first",
         {{op_kind::open, 0}, {op_kind::open, 1}, {op_kind::open, 2}, {op_kind::open, 3}, {op_kind::open, 4}},
         4, {4, 3, 2, 1, 0}, {{0, 1, 0, 0, 180, 90, 640, 450, 1}}, five.c_str()},
        {"a window closed while maximised reopens with the default geometry",
         {{op_kind::open, 3}, {op_kind::maximise, 3}, {op_kind::close, 3}, {op_kind::open, 3}},
         3, {3, -1, -1, -1, -1}, {{3, 1, 0, 0, 180, 90, 640, 450, 2}}, closed_max.c_str()},
        {"raise does nothing for a minimised or closed window",
         {{op_kind::open, 1}, {op_kind::open, 2}, {op_kind::minimise, 1}, {op_kind::raise, 1}, {op_kind::raise, 5}},
         2, {2, 1, -1, -1, -1}, {{1, 1, 1, 0, 180, 90, 640, 450, 1}, {5, 0, 0, 0, 0, 0, 0, 0, 0}}, raise_min.c_str()},
        {"maximise twice restores the saved geometry and keeps stamp and focus",
         {{op_kind::open, 1}, {op_kind::maximise, 1}, {op_kind::maximise, 1}},
         1, {1, -1, -1, -1, -1}, {{1, 1, 0, 0, 180, 90, 640, 450, 1}}, restore_size.c_str()},
        {"ids of 12 and more (and negative ones) are ignored",
         {{op_kind::open, 12}, {op_kind::open, -1}, {op_kind::close, 12}, {op_kind::maximise, 40}},
         -1, {-1, -1, -1, -1, -1}, {}, ""},
    };
    for (const state_case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh start per case is what lets the rows use absolute stamps and a complete log.
        power_on(1280, 720);
        for (const op &o : c.ops) apply(o);
        EXPECT_EQ(app, c.focus);
        for (int32_t s = 0; s < 5; ++s) EXPECT_EQ(taskbar_slot_app(s), c.slots[s]) << "slot " << s;
        for (const window_expect &e : c.windows) {
            // Indexes the table directly, so a row may only list ids that exist in it; the case
            // with ignored ids therefore lists no windows.
            const desktop_window &win = windows32[e.id];
            SCOPED_TRACE("window " + std::to_string(e.id));
            EXPECT_EQ(win.open, e.open);
            EXPECT_EQ(win.minimised, e.minimised);
            EXPECT_EQ(win.maximised, e.maximised);
            EXPECT_EQ(win.x, e.x);
            EXPECT_EQ(win.y, e.y);
            EXPECT_EQ(win.width, e.width);
            EXPECT_EQ(win.height, e.height);
            EXPECT_EQ(win.z, e.z);
        }
        // Compares the complete log, so an unexpected extra line fails as well as a missing one.
        EXPECT_EQ(log(), c.log);
    }
}

TEST(DesktopState, DefaultGeometryFollowsTheScreenSize) {
    struct geometry_case {
        int32_t w, h, x, y, width, height;
    };
    // The sizes sit on both sides of each threshold. Width 688 still gets a 640-wide window at
    // (688 - 640) / 2 = 24, while 640 gets 640 - 48 = 592. Width 1060 gives the fixed x of 180,
    // but 1059 is centred at 419 / 2 = 209, rounded down. Height 640 gives y 90 and 639 gives 55;
    // height 480 shortens the window to 380.
    const geometry_case cases[] = {
        {1280, 720, 180, 90, 640, 450}, {1024, 768, 192, 90, 640, 450}, {800, 600, 80, 55, 640, 450},
        {640, 480, 24, 55, 592, 380},   {688, 550, 24, 55, 640, 450},   {640, 400, 24, 55, 592, 300},
        {1060, 640, 180, 90, 640, 450}, {1059, 639, 209, 55, 640, 450},
    };
    for (const geometry_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        power_on(c.w, c.h);
        open_app(app_files);
        const desktop_window &win = windows32[app_files];
        EXPECT_EQ(win.x, c.x);
        EXPECT_EQ(win.y, c.y);
        EXPECT_EQ(win.width, c.width);
        EXPECT_EQ(win.height, c.height);
    }
}

TEST(DesktopState, WindowLastTopPrefersTheLowerIdOnEqualStamps) {
    power_on();
    // The records are written straight into the table because opening windows gives each a
    // different stamp, so a tie cannot be reached that way. The last value is the stamp.
    windows32[4] = desktop_window{0, 0, 10, 10, 1, 0, 0, 0, 0, 0, 0, 7};
    windows32[2] = desktop_window{0, 0, 10, 10, 1, 0, 0, 0, 0, 0, 0, 7};
    windows32[9] = desktop_window{0, 0, 10, 10, 1, 1, 0, 0, 0, 0, 0, 9};  // minimised: no candidate
    EXPECT_EQ(window_last_top(), 2);
    // The taskbar also lists minimised windows, so window 9 leads here with the highest stamp
    // although it cannot be the top window. The tie between 2 and 4 is settled by the lower id
    // here too.
    EXPECT_EQ(taskbar_slot_app(0), 9);
    EXPECT_EQ(taskbar_slot_app(1), 2);
    EXPECT_EQ(taskbar_slot_app(2), 4);
    EXPECT_EQ(taskbar_slot_app(3), -1);
}

// Drags on a 1280 x 720 screen of a 640-wide Files window grabbed 50, 10
// from its corner.
TEST(DesktopState, DragStepsAreClampedToTheScreen) {
    struct drag_case {
        const char *name;
        int32_t px, py;
        int32_t x, y;
    };
    // The wanted corner is the pointer minus the grab offset: 300 - 50 = 250 and 200 - 10 = 190.
    // Pointer x 20 gives -30, which becomes 0, and 1279 gives 1229, which becomes 1280 - 640 =
    // 640. The lower limit is 720 - 82 = 638 whatever the window height, so a window may hang over
    // the bottom edge.
    const drag_case cases[] = {
        {"ordinary move", 300, 200, 250, 190},
        {"left edge stops at 0", 20, 200, 0, 190},
        {"top edge stops at 0", 300, 5, 250, 0},
        {"right edge stops at w - width", 1279, 200, 640, 190},
        {"bottom stops at h - 82", 300, 719, 250, 638},
        {"top-left corner", 0, 0, 0, 0},
    };
    for (const drag_case &c : cases) {
        SCOPED_TRACE(c.name);
        power_on(1280, 720);
        open_app(app_files);
        // Opening the window has logged its own lines; they are dropped so that the log holds only
        // what the drag writes.
        fake::serial.clear();
        // Sets the drag state by hand, as no mouse press is simulated here.
        drag_window = app_files;
        drag_dx = 50;
        drag_dy = 10;
        drag_step(c.px, c.py);
        EXPECT_EQ(windows32[app_files].x, c.x);
        EXPECT_EQ(windows32[app_files].y, c.y);
        EXPECT_EQ(log(), "[boot32] window-drag\n");
        EXPECT_EQ(drag_logged, 1);
        // Further steps move the window again but log nothing more.
        drag_step(c.px + 1, c.py + 1);
        EXPECT_EQ(log(), "[boot32] window-drag\n");
    }
}

TEST(DesktopState, DragStepDoesNothingWithoutAMovableWindow) {
    struct no_drag_case {
        const char *name;
        int32_t drag;
        bool to_own_corner;  // the step points at where the window already is
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*prepare)();
    };
    const no_drag_case cases[] = {
        {"no drag", -1, false, [] {}},
        {"window not moved by the step", app_files, true, [] {}},
        {"maximised window", app_files, false, [] { toggle_maximise(app_files); }},
        {"minimised window", app_files, false, [] { minimise_window(app_files); }},
        {"closed window", app_files, false, [] { close_window(app_files); }},
        {"id out of range", 12, false, [] {}},
    };
    for (const no_drag_case &c : cases) {
        SCOPED_TRACE(c.name);
        power_on(1280, 720);
        open_app(app_files);
        c.prepare();
        // Taken after prepare, so that the changes made by minimising, maximising or closing do
        // not count as changes made by the drag.
        const desktop_window before = windows32[app_files];
        fake::serial.clear();
        drag_window = c.drag;
        // With no grab offset the pointer position is the wanted corner itself. 400, 300 differs
        // from the default corner 180, 90, so a window that could move would be seen to move.
        drag_dx = 0;
        drag_dy = 0;
        drag_step(c.to_own_corner ? before.x : 400, c.to_own_corner ? before.y : 300);
        // Compares the whole record, so a change to the flags, the stamp or the saved geometry
        // fails too, not just a new position.
        EXPECT_EQ(memcmp(&before, &windows32[app_files], sizeof before), 0);
        EXPECT_EQ(log(), "");
        EXPECT_EQ(drag_logged, 0);
    }
}

TEST(DesktopState, UintstrWritesPlainDecimal) {
    const std::pair<uint32_t, const char *> cases[] = {
        {0, "0"}, {7, "7"}, {10, "10"}, {2046, "2046"}, {1000000, "1000000"}, {4294967295u, "4294967295"}};
    for (const auto &[value, text] : cases) {
        char buffer[12];
        // The filler makes a missing terminator visible: the NUL has to come from uintstr. The
        // longest value has 10 digits and needs 11 of the 12 bytes.
        memset(buffer, 'x', sizeof buffer);
        uintstr(buffer, value);
        EXPECT_STREQ(buffer, text);
    }
}

TEST(DesktopState, StrappendNeverPassesItsCapacity) {
    // A 160-byte buffer with a guard byte after it.
    char buffer[161];
    memset(buffer, '#', sizeof buffer);
    buffer[0] = 0;
    const std::string chunk(50, 'a');
    // Three chunks bring the text to 150 characters. The fourth is cut after 9, which gives 159
    // plus the NUL at index 159.
    for (int i = 0; i < 4; ++i) strappend(buffer, 160, chunk.c_str());
    EXPECT_EQ(strlen(buffer), 159u);
    EXPECT_EQ(buffer[159], 0);
    EXPECT_EQ(buffer[160], '#');
    // Appending to a full buffer must leave the length as it is.
    strappend(buffer, 160, "more");
    EXPECT_EQ(strlen(buffer), 159u);

    // A buffer whose first capacity - 1 bytes hold no NUL counts as full.
    char full[8];
    memset(full, 'z', sizeof full);
    strappend(full, 8, "q");
    // The last byte is given up for the terminator and no q is added. The next check builds a
    // string from the buffer, which is only valid once this NUL is there.
    EXPECT_EQ(full[7], 0);
    EXPECT_EQ(std::string(full), "zzzzzzz");

    char small[6] = "ab";
    // Capacity counts the terminator: 6 bytes leave room for 5 characters, so "ab" takes only
    // "cde".
    strappend(small, 6, "cdefgh");
    EXPECT_STREQ(small, "abcde");
}

TEST(DesktopState, LabelsFollowTheLanguage) {
    power_on();
    // Ids outside the table fall back to the label of id 0 in the current language, so 12 gives
    // "This PC" in language 0 and -3 gives "Dieser PC" in language 1.
    const struct {
        int32_t language, id;
        const char *label;
    } cases[] = {
        {0, 0, "This PC"},   {1, 3, "Einstellungen"}, {2, 4, "Správce úloh"}, {2, 8, "Koš"},
        {2, 11, "Prohlížeč"}, {1, 7, "Notizen"},      {0, 12, "This PC"},     {1, -3, "Dieser PC"},
    };
    for (const auto &c : cases) {
        gui_language = c.language;
        EXPECT_STREQ(app_label(c.id), c.label);
    }
    // The language is still 1 from the last case. Unlike the long labels, a short label for an
    // unknown id is a question mark.
    EXPECT_STREQ(app_short_label(11), "Web");
    EXPECT_STREQ(app_short_label(3), "Setup");
    EXPECT_STREQ(app_short_label(12), "?");
    EXPECT_STREQ(app_short_label(-1), "?");
}

// ---- random sequences against a model ---------------------------------------------

// The model keeps the open windows as a list from the top down instead of
// stamps, and the normal geometry of each window beside the maximised one.
struct model {
    struct window {
        bool open = false, minimised = false, maximised = false;
        int32_t x = 0, y = 0, width = 0, height = 0;
        int32_t nx = 0, ny = 0, nwidth = 0, nheight = 0;  // normal geometry while maximised
    };
    window windows[app_count];
    // Minimised windows stay in the list at their place, which is why it can be compared with the
    // taskbar slots directly.
    std::vector<int32_t> stack;  // open windows, topmost first
    int32_t focus = -1;

    // Removing the id first keeps it from appearing twice, and does nothing if it is not in the
    // list. With the list 2, 1, raising 1 gives 1, 2.
    void to_top(int32_t id) {
        stack.erase(std::remove(stack.begin(), stack.end(), id), stack.end());
        stack.insert(stack.begin(), id);
        focus = id;
    }
    // Gives -1 when no window is open or all open ones are minimised.
    int32_t top_visible() const {
        for (int32_t id : stack) {
            if (!windows[id].minimised) return id;
        }
        return -1;
    }
    void open(int32_t id, int32_t sw, int32_t sh) {
        window &m = windows[id];
        // Only a closed window gets default geometry. One that is open or minimised keeps its
        // position, size and maximised flag.
        if (!m.open) {
            // Clears the maximised flag, which close leaves set.
            m = window{};
            m.open = true;
            m.width = sw > 687 ? 640 : sw - 48;
            m.height = sh > 549 ? 450 : sh - 100;
            m.x = sw > 1059 ? 180 : (sw - m.width) / 2;
            m.y = sh > 639 ? 90 : 55;
        }
        m.minimised = false;
        to_top(id);
    }
    void raise(int32_t id) {
        if (windows[id].open && !windows[id].minimised) to_top(id);
    }
    void close(int32_t id) {
        windows[id].open = false;
        windows[id].minimised = false;
        stack.erase(std::remove(stack.begin(), stack.end(), id), stack.end());
        focus = top_visible();
    }
    // Expects an open window. Its place in the stack is kept, so the taskbar order does not
    // change, only the focus.
    void minimise(int32_t id) {
        windows[id].minimised = true;
        focus = top_visible();
    }
    // Leaves stack and focus alone, since maximising neither raises a window nor gives it a new
    // stamp.
    void maximise(int32_t id, int32_t sw, int32_t sh) {
        window &m = windows[id];
        if (!m.maximised) {
            m.nx = m.x, m.ny = m.y, m.nwidth = m.width, m.nheight = m.height;
            m.x = 6, m.y = 6, m.width = sw - 12, m.height = sh - 58;
        } else {
            m.x = m.nx, m.y = m.ny, m.width = m.nwidth, m.height = m.nheight;
        }
        m.maximised = !m.maximised;
    }
    void drag(int32_t id, int32_t ox, int32_t oy, int32_t px, int32_t py, int32_t sw, int32_t sh) {
        window &m = windows[id];
        if (!m.open || m.minimised || m.maximised) return;
        // Default widths are at least 48 below the screen width, so the upper limit never falls
        // under 0 and the order of the two clamps does not matter.
        m.x = std::min(std::max(px - ox, 0), sw - m.width);
        m.y = std::min(std::max(py - oy, 0), sh - 82);
    }
};

// Checks first what must hold for the table on its own, then compares it with the model. A failed
// ASSERT leaves only this function, so the caller has to test for it and stop.
void check_invariants(const model &m, uint32_t previous_top_z) {
    std::vector<uint32_t> stamps;
    for (int32_t id = 0; id < app_count; ++id) {
        const desktop_window &win = windows32[id];
        // A closed window keeps its old stamp, which must not count in the uniqueness check.
        if (!win.open) continue;
        ASSERT_NE(win.z, 0u) << "open window " << id << " without a stamp";
        stamps.push_back(win.z);
    }
    // Sorting puts equal stamps side by side, where adjacent_find detects them.
    std::sort(stamps.begin(), stamps.end());
    ASSERT_EQ(std::adjacent_find(stamps.begin(), stamps.end()), stamps.end()) << "two open windows share a stamp";
    // Equal is allowed, because steps such as minimise or a drag hand out no stamp.
    ASSERT_GE(top_z, previous_top_z);
    if (app != -1) {
        ASSERT_TRUE(app >= 0 && app < app_count);
        ASSERT_EQ(windows32[app].open, 1);
        ASSERT_EQ(windows32[app].minimised, 0);
    }

    ASSERT_EQ(app, m.focus);
    ASSERT_EQ(window_last_top(), m.top_visible());
    for (int32_t slot = 0; slot < 6; ++slot) {
        // Slots beyond the number of open windows must read -1.
        const int32_t expected = slot < static_cast<int32_t>(m.stack.size()) ? m.stack[slot] : -1;
        ASSERT_EQ(taskbar_slot_app(slot), expected) << "slot " << slot;
    }
    for (int32_t id = 0; id < app_count; ++id) {
        const model::window &e = m.windows[id];
        const desktop_window &win = windows32[id];
        ASSERT_EQ(win.open, e.open ? 1 : 0) << "window " << id;
        // For closed windows only the open flag is compared; what is left in the other fields is
        // replaced at the next open.
        if (!e.open) continue;
        ASSERT_EQ(win.minimised, e.minimised ? 1 : 0) << "window " << id;
        ASSERT_EQ(win.maximised, e.maximised ? 1 : 0) << "window " << id;
        ASSERT_EQ(win.x, e.x) << "window " << id;
        ASSERT_EQ(win.y, e.y) << "window " << id;
        ASSERT_EQ(win.width, e.width) << "window " << id;
        ASSERT_EQ(win.height, e.height) << "window " << id;
    }
}

// Operations are made as the callers make them: close, minimise and
// maximise only for open windows, minimise and maximise only for visible ones.
TEST(DesktopState, RandomSequencesKeepTheInvariantsAndMatchTheModel) {
    const std::pair<int32_t, int32_t> screens[] = {{1280, 720}, {640, 480}, {1024, 768}};
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        // Seed 1 runs on 640 x 480, seed 2 on 1024 x 768 and seed 3 on 1280 x 720, so each screen
        // gets ten seeds.
        const auto [sw, sh] = screens[seed % 3];
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The output of mt19937 is fixed by the standard, and plain remainders are used instead of
        // a distribution, so a failing seed repeats everywhere.
        std::mt19937 rng(seed);
        power_on(sw, sh);
        model m;
        uint32_t previous_top_z = 0;
        for (int step = 0; step < 400; ++step) {
            const int32_t id = static_cast<int32_t>(rng() % app_count);
            const desktop_window &win = windows32[id];
            // win refers to the live table entry, so this has to be worked out before the
            // operation changes it.
            const bool visible = win.open && !win.minimised;
            switch (rng() % 6) {
            case 0:
                open_app(id);
                m.open(id, sw, sh);
                break;
            case 1:
                raise_window(id);
                m.raise(id);
                break;
            case 2:
                // Goes on to the next step and skips the checks, as nothing has changed.
                if (!win.open) continue;
                close_window(id);
                m.close(id);
                break;
            case 3:
                if (!visible) continue;
                minimise_window(id);
                m.minimise(id);
                break;
            case 4:
                if (!visible) continue;
                toggle_maximise(id);
                m.maximise(id, sw, sh);
                break;
            case 5: {
                // Offsets reach 699, more than the width of a normal window, so the clamp at 0 is
                // hit often. The drag also runs for closed, minimised and maximised windows, where
                // neither side may move anything.
                const int32_t ox = static_cast<int32_t>(rng() % 700);
                const int32_t oy = static_cast<int32_t>(rng() % 40);
                const int32_t px = static_cast<int32_t>(rng() % sw);
                const int32_t py = static_cast<int32_t>(rng() % sh);
                drag_window = id;
                drag_dx = ox;
                drag_dy = oy;
                drag_step(px, py);
                m.drag(id, ox, oy, px, py, sw, sh);
                // Ends the drag, so that no drag state carries over into the next step.
                drag_window = -1;
                break;
            }
            }
            SCOPED_TRACE("step " + std::to_string(step));
            check_invariants(m, previous_top_z);
            // Without this the loop would go on after a mismatch and report the same difference at
            // later steps.
            if (HasFatalFailure()) return;
            previous_top_z = top_z;
        }
    }
}

}  // namespace
