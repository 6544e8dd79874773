// The desktop's own declarations: its whole state (the window table and the
// globals around it), the app catalogue, the window operations, PS/2 input,
// the loop, the frame, the mouse actions, and the hooks that the pages, the
// terminal and the editor view fill. Only gui/desktop/*.cpp (and the host tests and tools) include this; the boot path sees gui/desktop_entry.h alone.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "engines/editor.h"
#include "gui/desktop_entry.h"
#include "gui/look/original_look.h"
#include "gui/video.h"
#include "kernel/dev/i8042.h"

// ---- the window table and the desktop state (state.cpp) ---------------------------

// One application window; its index in windows32 is its app_id. While
// maximised, x..height hold the maximised geometry and saved_* the normal one.
struct desktop_window {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t open;
    int32_t minimised;
    int32_t maximised;
    int32_t saved_x;
    int32_t saved_y;
    int32_t saved_width;
    int32_t saved_height;
    uint32_t z;  // stacking stamp, larger is nearer the top, compared unsigned
};
static_assert(sizeof(desktop_window) == 48);
static_assert(offsetof(desktop_window, x) == 0);
static_assert(offsetof(desktop_window, y) == 4);
static_assert(offsetof(desktop_window, width) == 8);
static_assert(offsetof(desktop_window, height) == 12);
static_assert(offsetof(desktop_window, open) == 16);
static_assert(offsetof(desktop_window, minimised) == 20);
static_assert(offsetof(desktop_window, maximised) == 24);
static_assert(offsetof(desktop_window, saved_x) == 28);
static_assert(offsetof(desktop_window, saved_y) == 32);
static_assert(offsetof(desktop_window, saved_width) == 36);
static_assert(offsetof(desktop_window, saved_height) == 40);
static_assert(offsetof(desktop_window, z) == 44);

// app_id: the app and the index of its one window.
enum : int32_t {
    app_this_pc = 0,
    app_files = 1,
    app_terminal = 2,
    app_settings = 3,
    app_task_manager = 4,
    app_text_editor = 5,
    app_firewall = 6,
    app_notes = 7,
    app_trash = 8,
    app_installer = 9,
    app_media = 10,
    app_browser = 11,
    app_count = 12,
};

extern desktop_window windows32[app_count];

extern int32_t app;           // focused app_id, -1 for none; never a closed or minimised window
extern uint32_t top_z;        // last stamp handed out; never decreases
extern int32_t menu;          // 1 while the start menu is open
extern int32_t theme;         // accent theme, 0 or 1
extern int32_t gui_language;  // 0 English, 1 German, 2 Czech
extern int32_t w, h;          // screen size
extern int32_t mouse_x, mouse_y;
extern int32_t drag_window;  // app_id being dragged, -1 for none
extern int32_t drag_dx, drag_dy;
extern int32_t drag_logged;

extern uint32_t measuring_mib;
extern uint32_t kernel_static_bytes;
extern uint32_t installed_memory_mib;
extern uint32_t framebuffer_device_bytes;
extern uint32_t cpu_mhz;
// desktop_firmware_bios or desktop_firmware_uefi, as the kernel handed it over.
extern uint32_t boot_firmware;

// ---- the catalogue --------------------------------------------------------------

inline constexpr int32_t shortcut_count = 5;
inline constexpr int32_t shortcuts[shortcut_count] = {app_this_pc, app_files, app_trash, app_installer, app_media};

// Start-menu tiles: the first row, then the second, left to right.
inline constexpr int32_t menu_apps[8] = {app_files,  app_browser,     app_settings,     app_terminal,
                                         app_notes, app_text_editor, app_task_manager, app_firewall};

inline constexpr int32_t pinned_apps[4] = {app_files, app_browser, app_terminal, app_settings};

// The icon the window frame draws in its title bar: 1 folder, 2 terminal,
// 3 settings, 0 a plain circle.
inline constexpr int32_t frame_icon_kinds[app_count] = {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0};

// Editor toolbar: offsets from the content left edge and widths of Save,
// Undo, Redo, Save as and Find.
inline constexpr int32_t toolbar_buttons = 5;
inline constexpr int32_t dx[toolbar_buttons] = {0, 104, 202, 300, 428};
inline constexpr int32_t bw[toolbar_buttons] = {96, 90, 90, 120, 92};

// The one condition for "this app has an editor".
constexpr bool has_editor(int32_t id) { return id == app_text_editor || id == app_notes; }

// Colours the pages share: the accent follows theme.
inline constexpr rgb_colour colour_body = 0xE5F0F8;
inline constexpr rgb_colour colour_muted = 0x91A8C2;
inline constexpr rgb_colour colour_page = 0x142340;  // page background, the usual blend colour
rgb_colour accent_colour();

const char *app_label(int32_t id);        // in gui_language; app 0's for an unknown id
const char *app_short_label(int32_t id);  // "?" for an unknown id

// ---- window operations (state.cpp) ----------------------------------------------------

void open_app(int32_t id);
int32_t window_last_top();
int32_t taskbar_slot_app(int32_t slot);
void raise_window(int32_t id);
void close_window(int32_t id);
void minimise_window(int32_t id);
void toggle_maximise(int32_t id);
void drag_step(int32_t px, int32_t py);

// Decimal text of value; buffer holds at least 11 bytes.
void uintstr(char *buffer, uint32_t value);
// Appends text to the NUL-terminated string in buffer, keeping at most
// capacity - 1 bytes; what does not fit is cut.
void strappend(char *buffer, uint32_t capacity, const char *text);
// buffer becomes prefix, the decimal value and suffix, cut to capacity as
// strappend cuts.
void number_text(char *buffer, uint32_t capacity, const char *prefix, uint32_t value, const char *suffix);

// gui_language as an index of the three-language tables: any value outside
// them reads English.
inline int32_t desktop_language() { return gui_language == 1 || gui_language == 2 ? gui_language : 0; }

// A text of a page in one language. It has no default, so a language table
// that leaves one out does not compile.
struct text {
    const char *words;
    constexpr text(const char *w) : words(w) {}
};

// ---- rectangles that are both drawn and clicked ------------------------------------------

struct screen_rect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

constexpr bool contains(const screen_rect &r, int32_t px, int32_t py) {
    return px >= r.x && px < r.x + r.width && py >= r.y && py < r.y + r.height;
}

inline constexpr int32_t taskbar_slots = 4;
// The panel of taskbar window slot i; its label starts 5 pixels in.
screen_rect taskbar_slot_rect(int32_t slot);
// Settings page: language button i (0 English, 1 Deutsch, 2 Čeština) and the
// accent button, in the window win.
screen_rect settings_language_button(const desktop_window &win, int32_t language);
screen_rect settings_accent_button(const desktop_window &win);
// Editor page: toolbar button i of the tables dx and bw.
screen_rect editor_toolbar_button(const desktop_window &win, int32_t button);

// ---- PS/2 input (input.cpp) -------------------------------------------------------------

extern int32_t ctrl_pressed;
extern int32_t mouse_ready;
extern int32_t mouse_stage;
extern int32_t mouse_last_left;
extern uint8_t packet[3];

// Make codes that more than one part of the desktop acts on (Enter and
// Backspace come with the key map from the 8042 module).
inline constexpr uint8_t scan_esc = 0x01;
inline constexpr uint8_t scan_s = 0x1F;

// The mouse set-up, once at start: mouse_ready becomes 1 on success.
void mouse_init();

enum class input_kind : uint8_t { none, key, mouse };
enum class button_action : uint8_t { release, press, hold };

struct input_event {
    uint8_t scancode;      // key: the make code
    int32_t x, y;          // mouse: the new pointer position, clamped to the screen
    int32_t left;          // mouse: left-button state
    button_action button;  // mouse: left against mouse_last_left
};

// Classifies one byte read from the controller, by its source; fills event
// when the byte completes a key press or a mouse packet.
input_kind classify_input(i8042_source source, uint8_t byte, input_event *event);
// A whole 3-byte mouse packet: the movement and button event it makes.
input_kind packet_event(const uint8_t bytes[3], input_event *event);
// The pointer at (x, y), clamped to the screen, with the left button in
// that state: the event a packet bringing it there would make.
input_kind pointer_event(int32_t x, int32_t y, int32_t left, input_event *event);

// ---- USB input (usb_input.cpp) --------------------------------------------------------------

// The xHCI controllers and their keyboards and mice, once at start.
void usb_input_start();
// One look at the USB event rings; a report is turned into the bytes the
// 8042 path would have read and handled like them. 1 when one came in.
int usb_input_poll();

// ---- the loop and key dispatch (loop.cpp) -----------------------------------------------

// Start-up, everything before the loop.
void desktop_start(uint32_t usable_mib, uint32_t image_bytes, uint32_t installed_mib);
// One pass of the loop: waits for a byte, reads it and handles what it
// completes; draws the frame it asked for unless a further byte waits.
void desktop_poll();
void key_dispatch(uint8_t scancode);
// redraw, when the screen size is known: at once, or inside the loop when
// the byte at hand is handled and no further byte waits.
void repaint();
extern int32_t frame_due;  // 1 while the loop owes a frame to input already handled

// ---- the frame (frame.cpp) ---------------------------------------------------------------

extern uint32_t frames_drawn;  // every redraw counts one
void redraw();
// What the next frame may have to show anew beyond the state redraw
// compares itself (windows, focus, menu, pointer, language, accent, clock):
// set by every key and every mouse event with the button down or changing,
// which can change what a page shows.
extern int32_t frame_pages_touched;
// 0 until a frame is drawn, and whenever the next must be drawn whole.
extern int32_t frame_last_known;
// The page of window id (the Terminal, an editor or one of the others).
void draw_page(int32_t id, const desktop_window &win);
void put_num(int32_t x, int32_t y, const char *prefix, uint32_t value, const char *suffix);
// A page's rounded panel. While redraw paints a page, its fill leaves out
// the windows above that page's window and the open menu, which redraw
// paints over it next; at any other time it is i386_look_rounded_panel.
void page_panel(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, rgb_colour fill, rgb_colour border);
constexpr int32_t page_max_covers = 8;  // the most covers a page's hook gives

// ---- mouse actions (mouse.cpp) -------------------------------------------------------------

void mouse_event(const input_event &event);
void click_dispatch(int32_t px, int32_t py);

// ---- hooks: the pages (pages.cpp) ---------------------------------------------------------

// The page of apps 0, 1, 3, 4, 6 and 8 to 11 inside window win.
void app_page(int32_t id, const desktop_window &win);
// What a page's opaque panels certainly cover, its biggest panel first, for
// the frame to leave out of the window's body; returns how many. The same
// for the terminal's and the editor's pages below.
int32_t app_page_covers(int32_t id, const desktop_window &win, look_hole covers[page_max_covers]);

// ---- hooks: the terminal (terminal.cpp) ---------------------------------------------------

extern char term_line[96];
extern uint32_t term_len;
extern char term_out[160];

// A key press while the Terminal has the focus; 1 when it wants a frame.
int terminal_key(uint8_t scancode);
void terminal_page(const desktop_window &win);
int32_t terminal_page_covers(const desktop_window &win, look_hole covers[page_max_covers]);

// ---- hooks: the editor view (editor_view.cpp) ---------------------------------------------

extern pkr_editor editor32;  // Text Editor (app 5)
extern pkr_editor notes32;   // Notes (app 7)

// The two documents' files in the RAM file store.
inline constexpr char readme_path[] = "/home/readme.txt";
inline constexpr char notes_path[] = "/home/notes.txt";

// The RAM files and the two documents, before the first frame.
void editor_start_documents();
// A key press while app id (5 or 7) has the focus; 1 when it wants a frame.
int editor_key(int32_t id, uint8_t scancode);
void editor_page(int32_t id, const desktop_window &win);
int32_t editor_page_covers(int32_t id, const desktop_window &win, look_hole covers[page_max_covers]);
// A click on the page of editor window id; the caller redraws.
void editor_toolbar_click(int32_t id, int32_t px, int32_t py);

// ---- hooks: the save volume (save_volume.cpp) ----------------------------------------------

// 1 while the boot path's save volume is present; the pages that speak of
// saving say so.
extern int32_t save_volume_present;

// Where an editor's text stands, as its status line says it: indexes of the
// editor page's status texts.
enum class save_status : uint8_t {
    ram_unsaved,      // no volume, a copy made by Save as, or a refused file: RAM alone
    ram_saved,
    stick_unsaved,    // changed since the last save; Ctrl+S writes the stick too
    stick_saved,      // the stick holds the saved text
    stick_missing,    // the stick has no file for it yet
    write_read_only,  // saved to RAM; the stick refused the write, for these reasons
    write_full,
    write_removed,
    write_failed,
    kept_not_utf8,    // the stick's file could not be opened and is left as it is
    kept_too_long,
    kept_unreadable,
};
inline constexpr uint32_t save_status_count = 12;
static_assert(save_status_count == static_cast<uint32_t>(save_status::kept_unreadable) + 1);

// After the USB start-up, before the first frame: asks the boot path's probe
// for a volume and, when there is one, opens both documents again from it.
void editor_open_from_volume();
// After a successful RAM save of editor app id: the same text to the volume,
// when the document is linked to one.
void editor_save_to_volume(int32_t id);
save_status editor_save_status(int32_t id);
