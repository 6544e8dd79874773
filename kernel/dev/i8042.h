// The 8042 PS/2 controller, polled: its ports and status bits, the bounded
// waits and command writes, the mouse set-up, one byte read with its source,
// and the scan code set 1 key map that the text shell and the desktop share.
#pragma once

#include <stdint.h>

inline constexpr uint16_t i8042_data = 0x60;
inline constexpr uint16_t i8042_status = 0x64;  // status when read, command register when written

// Status register bits.
inline constexpr uint8_t i8042_output_full = 0x01;  // a byte waits at port 0x60
inline constexpr uint8_t i8042_input_full = 0x02;   // the controller has not yet taken the last write
inline constexpr uint8_t i8042_aux_data = 0x20;     // the waiting byte came from the mouse
// What the status port reads on a machine without a controller: no byte.
inline constexpr uint8_t i8042_absent = 0xFF;

// Scan code set 1, as the controller's translation delivers it.
inline constexpr uint8_t scan_backspace = 0x0E;
inline constexpr uint8_t scan_enter = 0x1C;
inline constexpr uint8_t scan_release = 0x80;   // set on a key release
inline constexpr uint8_t scan_extended = 0xE0;  // prefix of the extended keys

// Make code (0x00 to 0x7F) to lower-case ASCII, 0 for no character. There is
// no Shift state: letters, digits, minus, equals and space only.
extern const uint8_t keymap[128];

enum class i8042_source : uint8_t { keyboard, mouse };

struct i8042_byte {
    uint8_t value;
    i8042_source source;
};

// Whether a byte waits at port 0x60: one status read. Without a controller
// (status i8042_absent) none ever does.
bool i8042_pending();

// One status read; when a byte waits, reads it into *byte with its source
// and returns true. Never waits.
bool i8042_read(i8042_byte *byte);

// Wait (bounded) for the controller's input buffer to empty, then write the
// byte to port 0x64 (command) or port 0x60 (controller_write). 1 written,
// 0 on time-out with nothing written.
int command(uint8_t byte);
int controller_write(uint8_t byte);

// Sends one byte to the mouse and waits (bounded) for its acknowledgement,
// dropping whatever else arrives meanwhile. 1 acknowledged, 0 otherwise.
int mouse_write(uint8_t byte);

// Enables the auxiliary device, turns its clock on in the configuration byte
// and has the mouse report with default settings. 1 once the mouse reports;
// 0 when a step failed, and the keyboard works as before.
int i8042_mouse_setup();

// Pulses the reset line at once, without waiting for the input buffer.
void i8042_pulse_reset();
