// One whole frame, painted back to front straight into the framebuffer:
// wallpaper, icons, taskbar and its window slots, the windows in stacking
// order with their pages, the start menu, the pointer. There is no back
// buffer, so every layer is drawn exactly once and nothing is read back.
#include "gui/desktop/desktop.h"

#include "gui/original_look.h"

uint32_t frames_drawn = 0;

namespace {

constexpr rgb_colour slot_border = 0x344C6A;
constexpr rgb_colour slot_fill_focused = 0x204366;
constexpr rgb_colour slot_fill = 0x172841;
constexpr rgb_colour slot_mark = 0x91A8C2;
constexpr rgb_colour put_num_blend = 0x1B2C49;

void draw_slots() {
    for (int32_t slot = 0; slot < taskbar_slots; ++slot) {
        const int32_t a = taskbar_slot_app(slot);
        if (a < 0) return;
        const screen_rect r = taskbar_slot_rect(slot);
        const bool focused = a == app;
        const rgb_colour fill = focused ? slot_fill_focused : slot_fill;
        const int32_t sx = r.x + 5;
        i386_look_rounded_panel(r.x, r.y, r.width, r.height, 7, fill, slot_border);
        i386_video_text(sx, h - 30, app_short_label(a), focused ? accent_colour() : colour_body, fill);
        if (windows32[a].minimised) i386_video_rect(sx, h - 13, 59, 1, slot_mark);
    }
}

void draw_page(int32_t id, const desktop_window &win) {
    if (id == app_terminal) {
        terminal_page(win);
    } else if (has_editor(id)) {
        editor_page(id, win);
    } else {
        app_page(id, win);
    }
}

// Lowest stamp first, so the topmost window is painted last; equal stamps
// go in app_id order. Each window is drawn at most once per frame.
void draw_windows() {
    uint32_t drawn = 0;  // bit id set once window id is painted
    for (int32_t round = 0; round < app_count; ++round) {
        int32_t next = -1;
        for (int32_t id = 0; id < app_count; ++id) {
            const desktop_window &win = windows32[id];
            if (!win.open || win.minimised || (drawn & (1u << id))) continue;
            if (next < 0 || win.z < windows32[next].z) next = id;
        }
        if (next < 0) return;
        drawn |= 1u << next;
        const desktop_window &win = windows32[next];
        i386_look_window_frame(win.x, win.y, win.width, win.height, app_label(next), frame_icon_kinds[next]);
        draw_page(next, win);
    }
}

// The wallpaper under every window that will be drawn and under the open
// start menu is covered by them later in this frame, so it is left out: it
// is the biggest area a frame would otherwise paint twice.
void draw_wallpaper() {
    look_hole holes[app_count + 1];
    int32_t count = 0;
    for (int32_t id = 0; id < app_count; ++id) {
        const desktop_window &win = windows32[id];
        if (win.open && !win.minimised) holes[count++] = i386_look_window_cover(win.x, win.y, win.width, win.height);
    }
    if (menu == 1) holes[count++] = i386_look_start_cover(h);
    static_assert(app_count + 1 <= look_max_holes);
    i386_look_wallpaper_around(w, h, holes, count);
}

}  // namespace

void redraw() {
    ++frames_drawn;
    draw_wallpaper();
    i386_look_icons(gui_language);
    i386_look_taskbar(w, h, gui_language);
    draw_slots();
    draw_windows();
    if (menu == 1) i386_look_start(w, h, gui_language);
    i386_look_cursor_draw(mouse_x, mouse_y);
}

void put_num(int32_t x, int32_t y, const char *prefix, uint32_t value, const char *suffix) {
    char line[100] = {0};
    char digits[11];
    strappend(line, sizeof line, prefix);
    uintstr(digits, value);
    strappend(line, sizeof line, digits);
    strappend(line, sizeof line, suffix);
    i386_video_text(x, y, line, colour_body, put_num_blend);
}
