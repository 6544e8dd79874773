// Desktop states for the frame tests: a host screen with a fixed clock and
// the scenes the reference pictures show.
#pragma once

#include "desktop_fixture.h"

namespace desktop_test {

// 21.12.2024 13:45 on a 24-hour BCD clock, as QEMU's -rtc base gives it.
inline void fix_clock() {
    fake::cmos_script.clear();
    fake::set_clock(2024, 12, 21, 13, 45);
}

inline pic::host_screen &frame_screen(int width, int height) {
    pic::host_screen &screen = desktop_test::screen(width, height);
    screen.clear(0x7F007F);
    power_on(width, height);
    fix_clock();
    return screen;
}

inline void three_overlapping_windows() {
    open_app(app_files);
    open_app(app_terminal);
    windows32[app_terminal].x = 320;
    windows32[app_terminal].y = 150;
    open_app(app_settings);
    windows32[app_settings].x = 460;
    windows32[app_settings].y = 210;
    raise_window(app_terminal);  // the middle one on top
    mouse_x = 700;
    mouse_y = 300;
}

inline void five_windows() {
    const int32_t ids[] = {app_this_pc, app_task_manager, app_firewall, app_trash, app_browser};
    for (int i = 0; i < 5; ++i) {
        open_app(ids[i]);
        windows32[ids[i]].x = 120 + 90 * i;
        windows32[ids[i]].y = 40 + 40 * i;
    }
    mouse_x = 20;
    mouse_y = 700;
}

inline void minimised_slot() {
    open_app(app_files);
    open_app(app_notes);
    open_app(app_text_editor);
    minimise_window(app_notes);
    mouse_x = 420;
    mouse_y = 690;
}

struct scene {
    const char *name;
    void (*prepare)();
};

inline const scene scenes[] = {
    {"empty", [] {}},
    {"menu", [] { menu = 1; }},
    {"three-windows", three_overlapping_windows},
    {"five-windows", five_windows},
    {"minimised-slot", minimised_slot},
};

}  // namespace desktop_test
