// PS/2 input through the polled 8042: the controller writes, the one-time
// mouse set-up, and the classification of every byte read from port 0x60
// into key presses and mouse packets.
#include "gui/desktop/desktop_internal.h"

#include "kernel/console.h"
#include "kernel/platform.h"

int32_t ctrl_pressed = 0;
int32_t mouse_ready = 0;
int32_t mouse_stage = 0;
int32_t mouse_last_left = 0;
uint8_t packet[3] = {0, 0, 0};

// No Shift or Caps Lock state: letters are always lower case. The text shell
// keeps an identical table of its own.
constexpr uint8_t keymap[128] = {
    0,   0,   '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 0,   0,    // 0x00
    'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', 0,   0,   0,   0,   'a', 's',  // 0x10
    'd', 'f', 'g', 'h', 'j', 'k', 'l', 0,   0,   0,   0,   0,   'z', 'x', 'c', 'v',  // 0x20
    'b', 'n', 'm', 0,   0,   0,   0,   0,   0,   ' ', 0,   0,   0,   0,   0,   0,    // 0x30
};

namespace {

constexpr uint8_t status_input_full = 0x02;
constexpr uint8_t status_aux = 0x20;

// Bounds that keep a machine without a working controller or mouse booting:
// the desktop then runs keyboard-only.
constexpr uint32_t input_wait_reads = 150000;
constexpr uint32_t output_wait_reads = 150000;
constexpr uint32_t ack_polls = 160000;

constexpr uint8_t mouse_ack = 0xFA;
constexpr uint8_t packet_sync = 0x08;
constexpr uint8_t packet_left = 0x01;
constexpr uint8_t packet_x_sign = 0x10;
constexpr uint8_t packet_y_sign = 0x20;
constexpr uint8_t packet_max_flags = 0x3F;  // above it an overflow bit is set

constexpr uint8_t scan_extended = 0xE0;
constexpr uint8_t scan_ctrl = 0x1D;
constexpr uint8_t scan_ctrl_release = 0x9D;
constexpr uint8_t scan_release = 0x80;

bool wait_input_empty() {
    for (uint32_t i = 0; i < input_wait_reads; ++i) {
        if ((pc_inb(i8042_status) & status_input_full) == 0) return true;
    }
    return false;
}

bool wait_output_full() {
    for (uint32_t i = 0; i < output_wait_reads; ++i) {
        if ((pc_inb(i8042_status) & status_output_full) != 0) return true;
    }
    return false;
}

int32_t clamp(int32_t value, int32_t size) {
    if (value < 0) value = 0;
    if (value >= size) value = size - 1;
    return value;
}

input_kind mouse_byte(uint8_t byte, input_event *event) {
    if (mouse_stage == 0) {
        // Only a byte with the sync bit can open a packet, so a stream joined
        // mid-packet resynchronises within a few bytes.
        if (byte & packet_sync) {
            packet[0] = byte;
            mouse_stage = 1;
        }
        return input_kind::none;
    }
    packet[mouse_stage] = byte;
    ++mouse_stage;
    if (mouse_stage < 3) return input_kind::none;
    mouse_stage = 0;
    return packet_event(packet, event);
}

}  // namespace

input_kind packet_event(const uint8_t bytes[3], input_event *event) {
    if (bytes[0] > packet_max_flags) return input_kind::none;

    const int32_t move_x = bytes[1] - ((bytes[0] & packet_x_sign) ? 256 : 0);
    const int32_t move_y = bytes[2] - ((bytes[0] & packet_y_sign) ? 256 : 0);
    event->x = clamp(mouse_x + move_x, w);
    event->y = clamp(mouse_y - move_y, h);  // the packet's y grows upwards
    event->left = bytes[0] & packet_left;
    if (event->left == 0) {
        event->button = button_action::release;
    } else {
        event->button = mouse_last_left ? button_action::hold : button_action::press;
    }
    return input_kind::mouse;
}

int command(uint8_t byte) {
    if (!wait_input_empty()) return 0;
    pc_outb(i8042_status, byte);
    return 1;
}

int controller_write(uint8_t byte) {
    if (!wait_input_empty()) return 0;
    pc_outb(i8042_data, byte);
    return 1;
}

int mouse_write(uint8_t byte) {
    if (!command(0xD4)) return 0;  // the next data byte goes to the mouse
    if (!controller_write(byte)) return 0;
    for (uint32_t i = 0; i < ack_polls; ++i) {
        if ((pc_inb(i8042_status) & status_output_full) == 0) continue;
        if (pc_inb(i8042_data) == mouse_ack) return 1;
    }
    return 0;
}

void mouse_init() {
    if (!command(0xA8)) return;  // enable the auxiliary device
    if (!command(0x20)) return;  // read the configuration byte
    if (!wait_output_full()) return;
    const uint8_t config = pc_inb(i8042_data);
    if (!command(0x60)) return;  // write it back
    // Auxiliary clock on (bit 5 clear), auxiliary interrupt bit set, the rest kept.
    if (!controller_write(static_cast<uint8_t>((config & 0xDD) | 0x02))) return;
    if (!mouse_write(0xF6)) return;  // defaults
    if (!mouse_write(0xF4)) return;  // data reporting on
    mouse_stage = 0;
    mouse_ready = 1;
    i386_log32("[boot32] ps2-mouse-ready\n");
}

input_kind classify_input(uint8_t status, uint8_t byte, input_event *event) {
    if (status & status_aux) {
        if (mouse_ready != 1) return input_kind::none;
        return mouse_byte(byte, event);
    }
    // The prefix is dropped so extended keys act like their keypad twins and
    // right Ctrl like left Ctrl.
    if (byte == scan_extended) return input_kind::none;
    if (byte == scan_ctrl) {
        ctrl_pressed = 1;
        return input_kind::none;
    }
    if (byte == scan_ctrl_release) {
        ctrl_pressed = 0;
        return input_kind::none;
    }
    if (byte & scan_release) return input_kind::none;
    event->scancode = byte;
    return input_kind::key;
}
