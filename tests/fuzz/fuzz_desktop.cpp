// The whole desktop fed an arbitrary stream of 8042 bytes, keyboard and mouse
// mixed, through its real loop, from its real start-up on a host framebuffer
// that every frame is drawn into. The first byte chooses the screen and the
// controller (one whose mouse answers, or one that leaves the desktop
// keyboard-only); after it each pair of bytes is one byte from the
// controller: the first byte's low bit says keyboard (0) or mouse (1), the
// second is the value. After every byte the window table and the globals
// around it must still hold:
// - every open window has a non-zero stamp no other open window shares, no
//   larger than top_z, and top_z never goes down;
// - the focus is -1 or an open, visible window, and always the topmost one;
// - every open window lies on the screen: left edge 0 to w - width, top edge
//   0 to h - 82;
// - the pointer is on the screen, a packet is never more than half read;
// - a drag names a window only while the button is held, and never one that
//   is minimised or maximised (Esc may close it: it then stays put);
// - the start menu, language and accent flags keep their ranges;
// - both documents stay open and well-formed, the store lock is free, and
//   the terminal's line and answer stay terminated;
// - no frame drew outside the framebuffer.
#include <string.h>

#include "desktop_state.h"
#include "editor_invariants.h"
#include "engines/vfs_ram.h"
#include "fuzz_target.h"

namespace {

struct screen_size {
    int32_t width, height;
};
// Both sides of every size rule of the default window geometry.
constexpr screen_size screens[] = {{640, 400}, {800, 600}, {1280, 720}};
constexpr uint32_t screen_count = sizeof screens / sizeof screens[0];

// Mostly a mouse that answers; also one that never acknowledges and a
// controller whose input buffer never empties.
constexpr fake::controller_mode controllers[] = {fake::controller_mode::answers, fake::controller_mode::answers,
                                                 fake::controller_mode::never_acks,
                                                 fake::controller_mode::input_stuck};
constexpr uint32_t controller_count = sizeof controllers / sizeof controllers[0];

// Every pair is one byte and may complete one event, which costs a frame;
// the cap (above every seed) keeps an input to at most 160 bytes and frames.
constexpr size_t max_input = 1 + 2 * 160;

bool flag(int32_t v) { return v == 0 || v == 1; }

void check_windows() {
    for (int32_t id = 0; id < app_count; ++id) {
        const desktop_window &win = windows32[id];
        if (!flag(win.open) || !flag(win.minimised) || !flag(win.maximised)) __builtin_trap();
        if (!win.open) continue;
        if (win.z == 0 || win.z > top_z) __builtin_trap();
        for (int32_t other = id + 1; other < app_count; ++other) {
            if (windows32[other].open && windows32[other].z == win.z) __builtin_trap();
        }
        if (win.width <= 0 || win.height <= 0) __builtin_trap();
        if (win.x < 0 || win.x > w - win.width || win.y < 0 || win.y > h - 82) __builtin_trap();
    }
    if (app != -1) {
        if (app < 0 || app >= app_count || !windows32[app].open || windows32[app].minimised) __builtin_trap();
    }
    if (app != window_last_top()) __builtin_trap();
}

void check_pointer_and_drag() {
    if (mouse_x < 0 || mouse_x >= w || mouse_y < 0 || mouse_y >= h) __builtin_trap();
    if (mouse_stage < 0 || mouse_stage > 2 || !flag(mouse_last_left) || !flag(ctrl_pressed)) __builtin_trap();
    if (drag_window == -1) return;
    if (drag_window < 0 || drag_window >= app_count || mouse_last_left != 1) __builtin_trap();
    const desktop_window &win = windows32[drag_window];
    if (win.open && (win.minimised || win.maximised)) __builtin_trap();
}

void check_documents_and_terminal() {
    if (!editor32.has_document || !notes32.has_document) __builtin_trap();
    fuzz::check_editor(editor32);
    fuzz::check_editor(notes32);
    if (locked != 0) __builtin_trap();
    if (term_len > 95 || term_line[term_len] != 0) __builtin_trap();
    if (memchr(term_out, 0, sizeof term_out) == nullptr) __builtin_trap();
}

void check(uint32_t previous_top_z) {
    if (top_z < previous_top_z) __builtin_trap();
    if (!flag(menu) || !flag(theme) || gui_language < 0 || gui_language > 2) __builtin_trap();
    check_windows();
    check_pointer_and_drag();
    check_documents_and_terminal();
}

}  // namespace

FUZZ_TARGET(desktop) {
    if (size > max_input) return 0;
    fuzz::reset_fakes();
    fuzz::reset_desktop();
    // The empty input is the start-up alone, on the first screen.
    const uint8_t choice = size > 0 ? data[0] : 0;
    const screen_size &screen = screens[choice % screen_count];
    const fake::controller_mode controller = controllers[choice / screen_count % controller_count];
    if (!fuzz::host_framebuffer(screen.width, screen.height)) __builtin_trap();
    fake::i8042_mode = controller;
    desktop_start(2046, 1183744, 2048);
    if (mouse_ready != (controller == fake::controller_mode::answers ? 1 : 0)) __builtin_trap();
    if (fake::input_pending()) __builtin_trap();
    fuzz::drop_access_records();
    check(0);
    for (size_t at = 1; at + 1 < size; at += 2) {
        if (data[at] & 1) {
            fake::mouse_byte(data[at + 1]);
        } else {
            fake::key(data[at + 1]);
        }
        const uint32_t previous_top_z = top_z;
        desktop_poll();
        fuzz::drop_access_records();
        check(previous_top_z);
    }
    // A stray pixel stays where it fell, so one look at the end finds it.
    if (!fuzz::framebuffer_guards_intact()) __builtin_trap();
    return 0;
}
