// A desktop of look elements, drawn the same way by tools/host/look_gallery
// and by the picture tests: wallpaper, shortcuts, taskbar, two window frames,
// the open start menu and the pointer, with the clock fixed through the fake
// CMOS so every render of one size and language is the same.
#pragma once

#include <string.h>

#include "fakes/fake_platform.h"
#include "gui/look/original_look.h"

namespace look_scene {

// 09:41 on 14.03.2025, a BCD 24-hour clock with no update in progress.
inline void set_clock() {
    memset(fake::cmos, 0, sizeof fake::cmos);
    fake::cmos_script.clear();
    fake::set_clock(2025, 3, 14, 9, 41);
}

constexpr const char *language_names[] = {"en", "de", "cs"};

// Window titles as the desktop gives them: the app's label in the language.
constexpr const char *files_titles[] = {"Files", "Dateien", "Soubory"};
constexpr const char *terminal_titles[] = {"Terminal", "Terminal", "Terminál"};

inline int smaller(int a, int b) { return a < b ? a : b; }

// Paints the scene bottom-up on the screen the video layer was given. The
// windows shrink on a small screen to stay above the taskbar.
inline void draw(int w, int h, int language) {
    set_clock();
    i386_look_wallpaper(w, h);
    i386_look_icons(language);
    i386_look_taskbar(w, h, language, rtc_read());
    i386_look_window_frame(150, 60, 520, smaller(340, h - 116), files_titles[language], 1);
    const int x = w / 2 - 100, y = h / 2 - 170;
    i386_look_window_frame(x, y, smaller(560, w - x - 20), smaller(330, h - 56 - y), terminal_titles[language], 2);
    i386_look_start(w, h, language);
    i386_look_cursor_draw(172, h - 200);
}

}  // namespace look_scene
