// What the desktop does with one mouse event: end or continue a drag, run
// the click dispatch on a press, and follow the pointer. The click dispatch
// tries the start button, the language tray, the open start menu, the
// taskbar band and then the windows and desktop icons, in that order; a
// window's slot painted over the tray comes before the tray.
#include "gui/desktop/desktop_internal.h"

#include "kernel/dev/console.h"

namespace {

constexpr int32_t taskbar_band = 46;  // the bottom rows of the screen

constexpr const char *language_lines[3] = {"[boot32] language=en\n", "[boot32] language=de\n",
                                           "[boot32] language=cz\n"};

void set_language(int32_t language) {
    gui_language = language;
    i386_log32(language_lines[language]);
}

// The two rows of start-menu tiles, rows h - top to h - bottom (both
// included). A tile owns the gap to its right, so the tile number is a plain
// division by the step.
struct tile_row {
    int32_t top, bottom;  // distances from the bottom edge of the screen
    int32_t step;
    int32_t first;  // index into menu_apps
};
constexpr tile_row tile_rows[] = {{217, 152, 88, 0}, {135, 111, 89, 4}};
constexpr int32_t tiles_left = 34;
constexpr int32_t tiles_per_row = 4;

void start_menu_click(int32_t px, int32_t py) {
    if (px < 16 || px > 405 || py < h - 360 || py >= h - 54) return;
    for (const tile_row &row : tile_rows) {
        if (py < h - row.top || py > h - row.bottom || px < tiles_left) continue;
        const int32_t i = (px - tiles_left) / row.step;
        if (i < tiles_per_row) open_app(menu_apps[row.first + i]);
        return;
    }
}

// Whether a window's slot covers the point. The slots are painted over the
// tray, and on screens narrower than 685 pixels slot 3 hides the language
// button: there the slot, being on top, takes the click.
bool slot_covers(int32_t px, int32_t py) {
    for (int32_t slot = 0; slot < taskbar_slots; ++slot) {
        if (contains(taskbar_slot_rect(slot), px, py)) return taskbar_slot_app(slot) >= 0;
    }
    return false;
}

// Pinned taskbar buttons: columns left to right, both included.
struct pinned_button {
    int32_t id;
    int32_t left, right;
};
constexpr pinned_button pinned_buttons[] = {
    {pinned_apps[0], 62, 103}, {pinned_apps[1], 109, 144}, {pinned_apps[2], 151, 186}, {pinned_apps[3], 195, 230}};

void taskbar_click(int32_t px, int32_t py) {
    for (int32_t slot = 0; slot < taskbar_slots; ++slot) {
        if (!contains(taskbar_slot_rect(slot), px, py)) continue;
        const int32_t a = taskbar_slot_app(slot);
        if (a >= 0) {
            open_app(a);
            i386_log32("[boot32] window-taskbar-restore\n");
        }
        return;
    }
    if (py < h - 39 || py >= h - 1) return;
    for (const pinned_button &b : pinned_buttons) {
        if (px >= b.left && px <= b.right) {
            open_app(b.id);
            return;
        }
    }
}

// The topmost open, visible window under the point, -1 for none.
int32_t window_at(int32_t px, int32_t py) {
    int32_t best = -1;
    for (int32_t id = 0; id < app_count; ++id) {
        const desktop_window &win = windows32[id];
        if (!win.open || win.minimised) continue;
        if (!contains({win.x, win.y, win.width, win.height}, px, py)) continue;
        if (best < 0 || win.z > windows32[best].z) best = id;
    }
    return best;
}

// Desktop shortcut i covers columns 24 to 123 and 80 rows from 38 + 90 i.
bool shortcut_at(int32_t px, int32_t py, int32_t i) {
    return px >= 24 && px <= 123 && py >= 38 + 90 * i && py < 118 + 90 * i;
}

// The title-bar buttons: columns from R - left up to R - right (excluded),
// rows y + 4 to y + 35, tried in this order.
struct title_button {
    int32_t left, right;
    void (*action)(int32_t id);
};
constexpr title_button title_buttons[] = {
    {36, 1, close_window},
    {87, 63, minimise_window},
    {61, 37, toggle_maximise},
};

void settings_click(const desktop_window &win, int32_t px, int32_t py) {
    for (int32_t language = 0; language < 3; ++language) {
        if (contains(settings_language_button(win, language), px, py)) {
            set_language(language);
            return;
        }
    }
    if (contains(settings_accent_button(win), px, py)) {
        theme = 1 - theme;
        i386_log32("[boot32] accent-changed\n");
    }
}

void window_controls(int32_t f, int32_t px, int32_t py) {
    const desktop_window &win = windows32[f];
    const int32_t right = win.x + win.width;
    if (py >= win.y + 4 && py < win.y + 36) {
        for (const title_button &b : title_buttons) {
            if (px >= right - b.left && px < right - b.right) {
                b.action(f);
                return;
            }
        }
    }
    if (px >= win.x + 1 && px < right - 89 && py > win.y && py < win.y + 36) {
        // A maximised window stays where it is.
        if (!win.maximised) {
            drag_window = f;
            drag_dx = px - win.x;
            drag_dy = py - win.y;
            drag_logged = 0;
        }
        return;
    }
    if (f == app_settings) {
        settings_click(win, px, py);
    } else if (has_editor(f)) {
        editor_toolbar_click(f, px, py);
    }
}

void window_click(int32_t px, int32_t py) {
    const int32_t f = window_at(px, py);
    if (f < 0) {
        for (int32_t i = 0; i < shortcut_count; ++i) {
            if (shortcut_at(px, py, i)) {
                open_app(shortcuts[i]);
                repaint();
                return;
            }
        }
        return;  // empty desktop: nothing changes, no frame
    }
    if (f != app) i386_log32("[boot32] window-focus\n");
    raise_window(f);
    window_controls(f, px, py);
    repaint();
}

}  // namespace

void click_dispatch(int32_t px, int32_t py) {
    if (px <= 61 && py >= h - taskbar_band && py < h) {
        menu = menu ? 0 : 1;
        repaint();
    } else if (px >= w - 141 && px < w - 111 && py >= h - 36 && py < h - 12 && !slot_covers(px, py)) {
        set_language((gui_language + 1) % 3);
        i386_log32("[boot32] language-tray-click\n");
        repaint();
    } else if (menu == 1) {
        start_menu_click(px, py);
        menu = 0;
        repaint();
    } else if (py >= h - taskbar_band) {
        taskbar_click(px, py);
        repaint();
    } else {
        window_click(px, py);
    }
}

void mouse_event(const input_event &event) {
    if (event.left != 0 || mouse_last_left != 0) frame_pages_touched = 1;
    if (event.left == 0) drag_window = -1;
    // The click sees the new position while mouse_x and mouse_y still hold
    // the old one, so a frame it draws shows the pointer where it was.
    if (event.button == button_action::press) click_dispatch(event.x, event.y);
    if (event.left == 1) drag_step(event.x, event.y);  // it checks drag_window itself
    mouse_last_left = event.left;
    if (event.x != mouse_x || event.y != mouse_y) {
        mouse_x = event.x;
        mouse_y = event.y;
        repaint();
    }
}
