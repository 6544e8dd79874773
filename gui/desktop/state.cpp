// The desktop state: the window table, the globals around it, the app
// catalogue and the window operations. Every open or raise hands out a fresh
// stamp from top_z, so open windows never share one.
#include "gui/desktop/desktop_internal.h"

#include "kernel/dev/console.h"

// Keeps at most one window per app, in a table indexed by app id. Stacking order is not stored as
// a list: stamp marks a window as topmost and current, and window_last_top and taskbar_slot_app
// work the order out from the z values when asked. Closing or minimising leaves z alone and makes
// the highest window still visible the current one.
desktop_window windows32[app_count];

// -1 when no open, unminimised window is left; otherwise the id that was stamped or found on top
// last.
int32_t app = -1;
uint32_t top_z = 0;
int32_t menu = 0;
int32_t theme = 0;
int32_t gui_language = 0;
int32_t w = 0;
int32_t h = 0;
int32_t mouse_x = 0;
int32_t mouse_y = 0;
// -1 means no drag: drag_step's valid_app check refuses it.
int32_t drag_window = -1;
int32_t drag_dx = 0;
int32_t drag_dy = 0;
// The first step that really moves the window sets this, and later steps log nothing while it
// stays 1.
int32_t drag_logged = 0;

uint32_t measuring_mib = 0;
uint32_t kernel_static_bytes = 0;
uint32_t installed_memory_mib = 0;
uint32_t framebuffer_device_bytes = 0;
uint32_t cpu_mhz = 0;
uint32_t boot_firmware = 0;

namespace {

template <typename T, uint32_t n>
constexpr uint32_t count_of(const T (&)[n]) {
    return n;
}

constexpr const char *labels_en[] = {"This PC", "Files",       "Terminal", "Settings", "Task Manager", "Text Editor",
                                     "Firewall", "Notes",      "Trash",    "Installer", "Media",       "Browser"};
constexpr const char *labels_de[] = {"Dieser PC", "Dateien",  "Terminal",   "Einstellungen", "Task-Manager", "Texteditor",
                                     "Firewall",  "Notizen",  "Papierkorb", "Installer",     "Medien",       "Browser"};
constexpr const char *labels_cz[] = {"Tento PC", "Soubory",  "Terminál", "Nastavení",  "Správce úloh", "Textový editor",
                                     "Firewall", "Poznámky", "Koš",      "Instalátor", "Média",        "Prohlížeč"};
// app_label indexes these tables by app id, so a table one entry short would be read past its end.
// Only the count is checked; the order must follow the ids by hand.
static_assert(count_of(labels_en) == app_count && count_of(labels_de) == app_count && count_of(labels_cz) == app_count);

// Indexed by desktop_language(), so the order here is the language numbering.
constexpr const char *const *labels[] = {labels_en, labels_de, labels_cz};

constexpr const char *short_labels[] = {"PC",   "Files", "Term",  "Setup",   "Tasks", "Editor",
                                        "FW",   "Notes", "Trash", "Install", "Media", "Web"};
static_assert(count_of(short_labels) == app_count);

// Callers pass app ids; anything outside the table is refused, never indexed.
bool valid_app(int32_t id) { return static_cast<uint32_t>(id) < static_cast<uint32_t>(app_count); }

// Indexes the table unchecked; callers run valid_app first.
void stamp(int32_t id) {
    app = id;
    ++top_z;
    windows32[id].z = top_z;
}

// Every app opens at the same place; small screens get a smaller window.
void default_geometry(desktop_window &win) {
    // The steps meet without a jump: w = 687 gives 639, w = 688 gives 640.
    win.width = w > 687 ? 640 : w - 48;
    win.height = h > 549 ? 450 : h - 100;
    // Needs win.width already set, as it centres with it: on an 800-pixel screen x = (800 - 640) /
    // 2 = 80.
    win.x = w > 1059 ? 180 : (w - win.width) / 2;
    win.y = h > 639 ? 90 : 55;
}

}  // namespace

rgb_colour accent_colour() { return theme == 0 ? 0x53D4F0 : 0x92E6B3; }

// A refused id gets the label of app 0, whereas app_short_label answers "?".
const char *app_label(int32_t id) {
    return labels[desktop_language()][valid_app(id) ? id : 0];
}

const char *app_short_label(int32_t id) { return valid_app(id) ? short_labels[id] : "?"; }

void open_app(int32_t id) {
    if (!valid_app(id)) return;
    desktop_window &win = windows32[id];
    // A window already open keeps its place, size and maximised state and is only brought back and
    // raised; a closed one starts afresh.
    if (win.open) {
        win.minimised = 0;
    } else {
        default_geometry(win);
        win.open = 1;
        win.minimised = 0;
        win.maximised = 0;
    }
    stamp(id);
    i386_log32("[boot32] window-open\n");
    i386_log32("[boot32] gui-app-opened\n");
    if (id == app_notes) i386_log32("[boot32] notes-page-opened\n");
}

int32_t window_last_top() {
    int32_t best = -1;
    for (int32_t id = 0; id < app_count; ++id) {
        const desktop_window &win = windows32[id];
        if (!win.open || win.minimised) continue;
        if (best < 0 || win.z > windows32[best].z) best = id;
    }
    return best;
}

// Minimised windows keep their slot, unlike in window_last_top. A slot past the last open window
// gives -1.
int32_t taskbar_slot_app(int32_t slot) {
    if (slot < 0) return -1;
    // Open windows by stamp, largest first; equal stamps keep app_id order.
    int32_t order[app_count];
    int32_t count = 0;
    for (int32_t id = 0; id < app_count; ++id) {
        if (!windows32[id].open) continue;
        int32_t at = count;
        // Insertion sort: with z 5, 9 and 7 for ids 0, 1 and 2, order grows from 0 to 1, 0 to 1,
        // 2, 0, so slot 1 is app 2.
        while (at > 0 && windows32[order[at - 1]].z < windows32[id].z) {
            order[at] = order[at - 1];
            --at;
        }
        order[at] = id;
        ++count;
    }
    return slot < count ? order[slot] : -1;
}

void raise_window(int32_t id) {
    if (!valid_app(id)) return;
    // A minimised window is not raised here; open_app is what brings it back.
    if (!windows32[id].open || windows32[id].minimised) return;
    stamp(id);
}

void close_window(int32_t id) {
    if (!valid_app(id)) return;
    windows32[id].open = 0;
    windows32[id].minimised = 0;
    i386_log32("[boot32] window-close\n");
    // Must follow the clearing of open, or the window just closed could be found on top again.
    app = window_last_top();
}

void minimise_window(int32_t id) {
    if (!valid_app(id)) return;
    windows32[id].minimised = 1;
    i386_log32("[boot32] window-minimize\n");
    app = window_last_top();
}

void toggle_maximise(int32_t id) {
    if (!valid_app(id)) return;
    desktop_window &win = windows32[id];
    if (win.maximised == 0) {
        // Saved only on the way up, so restoring returns to the geometry from before maximising.
        win.saved_x = win.x;
        win.saved_y = win.y;
        win.saved_width = win.width;
        win.saved_height = win.height;
        win.x = 6;
        win.y = 6;
        win.width = w - 12;
        // From y = 6 this ends 52 pixels above the bottom, clear of the taskbar slots that start
        // at h - 39.
        win.height = h - 58;
        win.maximised = 1;
        i386_log32("[boot32] window-maximize\n");
    } else {
        win.x = win.saved_x;
        win.y = win.saved_y;
        win.width = win.saved_width;
        win.height = win.saved_height;
        win.maximised = 0;
        i386_log32("[boot32] window-restore-size\n");
    }
}

// The window keeps the pointer's offset from its corner; it may not leave
// the screen to the left, top or right, and its top edge stays 82 pixels
// above the bottom so that its title bar stays clear of the taskbar.
void drag_step(int32_t px, int32_t py) {
    if (!valid_app(drag_window)) return;
    desktop_window &win = windows32[drag_window];
    if (!win.open || win.minimised || win.maximised) return;
    int32_t ny = py - drag_dy;
    if (ny < 0) ny = 0;
    int32_t nx = px - drag_dx;
    if (nx < 0) nx = 0;
    // A 640-pixel window on a 1024-pixel screen stops at x = 384.
    if (nx > w - win.width) nx = w - win.width;
    if (ny > h - 82) ny = h - 82;
    // A step that changes nothing returns before the log line, so a press without movement is not
    // logged as a drag.
    if (nx == win.x && ny == win.y) return;
    win.x = nx;
    win.y = ny;
    if (drag_logged == 0) {
        i386_log32("[boot32] window-drag\n");
        drag_logged = 1;
    }
}

// The buffer needs up to 11 bytes: 4294967295 has ten digits, plus the NUL. Digits come out lowest
// first and are copied reversed; the do loop makes 0 give "0".
void uintstr(char *buffer, uint32_t value) {
    char digits[10];
    uint32_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (uint32_t i = 0; i < n; ++i) buffer[i] = digits[n - 1 - i];
    buffer[n] = 0;
}

// Text that does not fit is cut and the result still ends in a NUL: capacity 8 with "abc" and
// "defghi" gives "abcdefg". The buffer must already hold a string, if only an empty one.
void strappend(char *buffer, uint32_t capacity, const char *text) {
    if (capacity == 0) return;
    const uint32_t limit = capacity - 1;
    uint32_t length = 0;
    while (length < limit && buffer[length] != 0) ++length;
    while (length < limit && *text != 0) buffer[length++] = *text++;
    buffer[length] = 0;
}

void number_text(char *buffer, uint32_t capacity, const char *prefix, uint32_t value, const char *suffix) {
    char digits[11];
    uintstr(digits, value);
    if (capacity == 0) return;
    // strappend looks for the end of the existing text, so old contents have to go first.
    buffer[0] = 0;
    strappend(buffer, capacity, prefix);
    strappend(buffer, capacity, digits);
    strappend(buffer, capacity, suffix);
}

// Slots repeat every 76 pixels and are 71 wide, leaving gaps of 5: slot 2 starts at x = 397.
screen_rect taskbar_slot_rect(int32_t slot) { return {245 + 76 * slot, h - 39, 71, 32}; }

screen_rect settings_language_button(const desktop_window &win, int32_t language) {
    return {win.x + 14 + 139 * language, win.y + 110, 131, 36};
}

screen_rect settings_accent_button(const desktop_window &win) { return {win.x + 14, win.y + 190, 175, 36}; }

// button indexes both tables unchecked, so it must be valid for each.
screen_rect editor_toolbar_button(const desktop_window &win, int32_t button) {
    return {win.x + 14 + dx[button], win.y + 71, bw[button], 28};
}
