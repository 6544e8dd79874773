// PS/2 input: the one-time mouse set-up through the 8042 module, and the
// classification of every byte read from the controller into key presses and
// mouse packets.
#include "gui/desktop/desktop_internal.h"

#include "kernel/dev/console.h"
#include "kernel/dev/i8042.h"

int32_t ctrl_pressed = 0;
int32_t mouse_ready = 0;
int32_t mouse_stage = 0;
int32_t mouse_last_left = 0;
uint8_t packet[3] = {0, 0, 0};

namespace {

constexpr uint8_t packet_sync = 0x08;
constexpr uint8_t packet_left = 0x01;
constexpr uint8_t packet_x_sign = 0x10;
constexpr uint8_t packet_y_sign = 0x20;
constexpr uint8_t packet_max_flags = 0x3F;  // above it an overflow bit is set

constexpr uint8_t scan_ctrl = 0x1D;
constexpr uint8_t scan_ctrl_release = 0x9D;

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
    // The packet's y grows upwards.
    return pointer_event(mouse_x + move_x, mouse_y - move_y, bytes[0] & packet_left, event);
}

input_kind pointer_event(int32_t x, int32_t y, int32_t left, input_event *event) {
    event->x = clamp(x, w);
    event->y = clamp(y, h);
    event->left = left;
    if (event->left == 0) {
        event->button = button_action::release;
    } else {
        event->button = mouse_last_left ? button_action::hold : button_action::press;
    }
    return input_kind::mouse;
}

void mouse_init() {
    if (!i8042_mouse_setup()) return;
    mouse_stage = 0;
    mouse_ready = 1;
    i386_log32("[boot32] ps2-mouse-ready\n");
}

input_kind classify_input(i8042_source source, uint8_t byte, input_event *event) {
    if (source == i8042_source::mouse) {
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
