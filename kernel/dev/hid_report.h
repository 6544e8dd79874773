// HID report descriptors for pointers: where a mouse's or a tablet's report
// keeps its buttons, X, Y and wheel, and what one report of it means on the
// screen. For devices without the boot protocol (an emulator's tablet).
// Pure functions over bytes that come from outside; nothing here touches the
// hardware.
#pragma once

#include <stdint.h>

// The longest pointer report read, its ID byte included: the largest packet
// of a full-speed interrupt endpoint, and a report is read as one transfer.
inline constexpr uint32_t pkr_hid_max_report_bytes = 64;
// Button page usages 1 to 5: left, right, middle and the two side buttons.
inline constexpr uint32_t pkr_hid_max_buttons = 5;

// One value in a report. Offsets count from bit 0 of the report's first
// byte, the ID byte included; bits run from each byte's bit 0 upwards.
struct pkr_hid_field {
    uint16_t bit;      // below pkr_hid_max_report_bytes * 8
    uint8_t size;      // 1..32 bits; 0 when the report has no such field
    uint8_t relative;  // 1: a change since the last report; 0: a position
    int32_t minimum;   // the logical range; a negative minimum makes the value signed
    int32_t maximum;
};

// Where a pointer's report keeps what it says.
struct pkr_hid_pointer {
    uint8_t report_id;     // 0: the reports carry no ID byte
    uint8_t report_bytes;  // the report's length, its ID byte included
    pkr_hid_field buttons[pkr_hid_max_buttons];  // by button: left, right, middle, back, forward
    pkr_hid_field x, y;    // both relative or both absolute
    pkr_hid_field wheel;   // relative only; size 0 when there is none
};

// Finds the pointer in a report descriptor: the report holding the first
// Generic Desktop X of an Input item, and in that report Y, the wheel and
// buttons 1 to 5. Returns 1 and fills out, or 0 (out untouched) for a
// descriptor with no X and Y in one report, X and Y not both relative or
// both absolute, an absolute axis whose maximum is not above its minimum,
// a data field over 32 bits, a report past pkr_hid_max_report_bytes, a
// truncated item, a Report ID of 0 or above 255, collections that do not
// balance or nest past 16, or a Pop without its Push (or Push past 8).
int pkr_hid_parse_pointer(const uint8_t *descriptor, uint32_t size, pkr_hid_pointer *out);

// One report, as the desktop takes pointer input. The PS/2 path gives a
// move and buttons; an absolute pointer gives its place on the screen.
struct pkr_hid_pointer_event {
    uint8_t buttons;   // bit 0 left, 1 right, 2 middle, 3 back, 4 forward
    uint8_t absolute;  // 1: x and y are set, dx and dy 0; 0: the other way round
    int32_t dx, dy;    // the move, y growing downwards as on the screen
    int32_t wheel;     // detents, positive away from the user
    int32_t x, y;      // on a w x h screen: 0..w-1, 0..h-1
};

// Reads one report of the pointer p for a w x h screen. An absolute value
// maps its logical range onto 0..w-1 (0..h-1), truncating, and a value
// outside the range is clamped to it, as is a relative one. Returns 1, or
// 0 for a report of another ID, one shorter than p->report_bytes, or a
// screen below 1 x 1.
int pkr_hid_pointer_report(const pkr_hid_pointer *p, const uint8_t *report, uint32_t length, int32_t w, int32_t h,
                           pkr_hid_pointer_event *out);

// A relative event as the 3-byte PS/2 packet the desktop decodes (y turned
// upwards, each move clamped to the packet's -256..255). The buttons past
// the third and the wheel have no place in it.
void pkr_hid_ps2_packet(const pkr_hid_pointer_event *event, uint8_t packet[3]);
