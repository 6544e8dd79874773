// The 8042 PS/2 controller at ports 0x60 and 0x64, polled with interrupts
// off: every wait is bounded, so a machine without a working controller or
// mouse still boots, keyboard-only.
#include "i8042.h"

#include "platform.h"

constexpr uint8_t keymap[128] = {
    0,   0,   '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 0,   0,    // 0x00
    'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', 0,   0,   0,   0,   'a', 's',  // 0x10
    'd', 'f', 'g', 'h', 'j', 'k', 'l', 0,   0,   0,   0,   0,   'z', 'x', 'c', 'v',  // 0x20
    'b', 'n', 'm', 0,   0,   0,   0,   0,   0,   ' ', 0,   0,   0,   0,   0,   0,    // 0x30
};

namespace {

constexpr uint32_t input_wait_reads = 150000;
constexpr uint32_t output_wait_reads = 150000;
constexpr uint32_t ack_polls = 160000;
// More bytes than the keyboard's and the mouse's queues hold together, so a
// controller that never stops reporting a byte cannot hold the start-up.
constexpr uint32_t drain_bytes = 512;

constexpr uint8_t cmd_enable_aux = 0xA8;
constexpr uint8_t cmd_read_config = 0x20;
constexpr uint8_t cmd_write_config = 0x60;
constexpr uint8_t cmd_to_mouse = 0xD4;  // the next data byte goes to the mouse
constexpr uint8_t cmd_pulse_reset = 0xFE;

constexpr uint8_t mouse_ack = 0xFA;
constexpr uint8_t mouse_defaults = 0xF6;
constexpr uint8_t mouse_reporting_on = 0xF4;

// Configuration byte: bit 5 disables the auxiliary clock, bit 1 enables the
// auxiliary interrupt (no effect with interrupts off).
constexpr uint8_t config_keep = 0xDD;
constexpr uint8_t config_aux_interrupt = 0x02;

bool wait_input_empty() {
    for (uint32_t i = 0; i < input_wait_reads; ++i) {
        if ((pc_inb(i8042_status) & i8042_input_full) == 0) return true;
    }
    return false;
}

// Drops every byte already waiting: a key pressed during boot must not be
// taken for the controller's answer to the next command.
void drain_output() {
    for (uint32_t i = 0; i < drain_bytes; ++i) {
        if ((pc_inb(i8042_status) & i8042_output_full) == 0) return;
        pc_inb(i8042_data);
    }
}

// The controller's answer to a command: the next byte not from the mouse.
bool read_reply(uint8_t *reply) {
    for (uint32_t i = 0; i < output_wait_reads; ++i) {
        const uint8_t status = pc_inb(i8042_status);
        if ((status & i8042_output_full) == 0) continue;
        const uint8_t value = pc_inb(i8042_data);
        if (status & i8042_aux_data) continue;
        *reply = value;
        return true;
    }
    return false;
}

bool byte_waits(uint8_t status) { return status != i8042_absent && (status & i8042_output_full) != 0; }

}  // namespace

bool i8042_pending() { return byte_waits(pc_inb(i8042_status)); }

bool i8042_read(i8042_byte *byte) {
    const uint8_t status = pc_inb(i8042_status);
    if (!byte_waits(status)) return false;
    byte->value = pc_inb(i8042_data);
    byte->source = (status & i8042_aux_data) ? i8042_source::mouse : i8042_source::keyboard;
    return true;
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
    if (!command(cmd_to_mouse)) return 0;
    if (!controller_write(byte)) return 0;
    for (uint32_t i = 0; i < ack_polls; ++i) {
        if ((pc_inb(i8042_status) & i8042_output_full) == 0) continue;
        if (pc_inb(i8042_data) == mouse_ack) return 1;
    }
    return 0;
}

int i8042_mouse_setup() {
    if (!command(cmd_enable_aux)) return 0;
    drain_output();
    if (!command(cmd_read_config)) return 0;
    uint8_t config = 0;
    if (!read_reply(&config)) return 0;
    if (!command(cmd_write_config)) return 0;
    // Auxiliary clock on, auxiliary interrupt bit set, every other bit kept.
    if (!controller_write(static_cast<uint8_t>((config & config_keep) | config_aux_interrupt))) return 0;
    if (!mouse_write(mouse_defaults)) return 0;
    return mouse_write(mouse_reporting_on);
}

void i8042_pulse_reset() { pc_outb(i8042_status, cmd_pulse_reset); }
