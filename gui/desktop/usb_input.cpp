// USB keyboards and mice joined to the PS/2 path: a keyboard report becomes
// the scan codes an 8042 keyboard would have sent, classified like them, a
// mouse report the PS/2 packet of the same movement, and a tablet's report
// the pointer event of a packet that would have brought the pointer to its
// place, so everything above cannot tell them apart.
#include "gui/desktop/desktop_internal.h"

#include "kernel/dev/hid_report.h"
#include "kernel/dev/usb_hid.h"
#include "kernel/dev/xhci.h"

namespace {

// Each keyboard's last report: the keys a new report is compared against.
uint8_t held[i386_usb_max_sources][pkr_usb_keyboard_report_bytes];
// Each mouse's and tablet's left button as its last report left it.
bool pressed[i386_usb_max_sources];

// Takes a keyboard from its last report to this one (no bytes: all keys up).
void keyboard_change(uint8_t source, const uint8_t *bytes, uint32_t length) {
    uint8_t codes[pkr_usb_max_scancodes];
    const uint32_t n = pkr_usb_keyboard_scancodes(held[source], bytes, length, codes);
    for (uint32_t i = 0; i < pkr_usb_keyboard_report_bytes; ++i) held[source][i] = i < length ? bytes[i] : 0;
    for (uint32_t i = 0; i < n; ++i) {
        input_event event{};
        if (classify_input(i8042_source::keyboard, codes[i], &event) == input_kind::key) key_dispatch(event.scancode);
    }
}

void keyboard_report(const i386_usb_report &r) {
    if (pkr_usb_keyboard_rollover(r.bytes, r.length)) return;
    keyboard_change(r.source, r.bytes, r.length);
}

void mouse_report(const i386_usb_report &r) {
    uint8_t bytes[3];
    input_event event{};
    if (pkr_usb_mouse_packet(r.bytes, r.length, bytes) && packet_event(bytes, &event) == input_kind::mouse) {
        pressed[r.source] = event.left;
        mouse_event(event);
    }
}

// A report-protocol pointer, read through its report descriptor: a relative
// one as the PS/2 packet of its move, an absolute one straight to its place.
void pointer_report(const i386_usb_report &r) {
    pkr_hid_pointer_event e{};
    if (!r.pointer || !pkr_hid_pointer_report(r.pointer, r.bytes, r.length, w, h, &e)) return;
    input_event event{};
    if (e.absolute) {
        pointer_event(e.x, e.y, e.buttons & 1, &event);
    } else {
        uint8_t bytes[3];
        pkr_hid_ps2_packet(&e, bytes);
        if (packet_event(bytes, &event) != input_kind::mouse) return;
    }
    pressed[r.source] = event.left;
    mouse_event(event);
}

// A mouse or tablet pulled out with its button down lets go of it where the
// pointer is: a drag ends, and the next press of another mouse is a click.
void pointer_removed(uint8_t source) {
    if (!pressed[source]) return;
    pressed[source] = false;
    input_event event{};
    pointer_event(mouse_x, mouse_y, 0, &event);
    mouse_event(event);
}

}  // namespace

void usb_input_start() {
    for (auto &report : held) {
        for (uint8_t &b : report) b = 0;
    }
    for (bool &down : pressed) down = false;
    i386_xhci_start();
}

int usb_input_poll() {
    i386_usb_report r;
    if (!i386_xhci_poll(&r)) return 0;
    if (r.source >= i386_usb_max_sources) return 1;
    // An unplugged keyboard lets go of its keys as if they went up, so a
    // Ctrl it held does not stay down for the others; a mouse its button.
    if (r.removed) {
        if (r.kind == i386_usb_kind::keyboard) {
            keyboard_change(r.source, r.bytes, 0);
        } else {
            pointer_removed(r.source);
        }
    } else if (r.kind == i386_usb_kind::keyboard) {
        keyboard_report(r);
    } else if (r.kind == i386_usb_kind::pointer) {
        pointer_report(r);
    } else {
        mouse_report(r);
    }
    return 1;
}
