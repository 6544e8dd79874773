// What a USB device says about itself and what its boot-protocol reports
// mean: the descriptor walk that finds keyboards and mice, and the decoding
// of their reports into the bytes the 8042 would have given. Pure functions
// over bytes that come from outside; nothing here touches the hardware.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The 18-byte device descriptor, as read from the device.
struct pkr_usb_device_descriptor {
    uint8_t length;
    uint8_t type;  // 1
    uint16_t usb_version;
    uint8_t device_class;
    uint8_t device_subclass;
    uint8_t device_protocol;
    uint8_t max_packet0;  // endpoint 0; for SuperSpeed the exponent of 2
    uint16_t vendor;
    uint16_t product;
    uint16_t device_version;
    uint8_t manufacturer_string;
    uint8_t product_string;
    uint8_t serial_string;
    uint8_t configurations;
} __attribute__((packed));
static_assert(sizeof(pkr_usb_device_descriptor) == 18);
static_assert(offsetof(pkr_usb_device_descriptor, max_packet0) == 7);
static_assert(offsetof(pkr_usb_device_descriptor, configurations) == 17);

// The 9-byte configuration descriptor heading the configuration's bytes.
struct pkr_usb_config_descriptor {
    uint8_t length;
    uint8_t type;  // 2
    uint16_t total_length;
    uint8_t interfaces;
    uint8_t value;  // for SET_CONFIGURATION
    uint8_t string;
    uint8_t attributes;
    uint8_t max_power;
} __attribute__((packed));
static_assert(sizeof(pkr_usb_config_descriptor) == 9);
static_assert(offsetof(pkr_usb_config_descriptor, total_length) == 2);
static_assert(offsetof(pkr_usb_config_descriptor, value) == 5);

inline constexpr uint8_t pkr_usb_boot_keyboard = 1;  // interface protocol
inline constexpr uint8_t pkr_usb_boot_mouse = 2;
// Not an interface protocol byte: marks a HID interface without the boot
// subclass, read in its report protocol; its report descriptor says what it
// is (an emulator's tablet is one).
inline constexpr uint8_t pkr_usb_report_protocol = 0x80;
inline constexpr uint32_t pkr_usb_max_boot_interfaces = 2;

// One boot-protocol or report-protocol HID interface and its interrupt-IN
// endpoint.
struct pkr_usb_boot_interface {
    uint8_t interface;     // bInterfaceNumber
    uint8_t protocol;      // pkr_usb_boot_keyboard, pkr_usb_boot_mouse or pkr_usb_report_protocol
    uint8_t endpoint;      // endpoint number, 1..15 (the IN direction is implied)
    uint8_t interval;      // bInterval as given
    uint16_t max_packet;   // wMaxPacketSize bits 10-0, at least 1
    uint16_t report_length;  // the report descriptor's length from the HID descriptor; 0 when none is listed
};

struct pkr_usb_configuration {
    uint8_t value;  // bConfigurationValue
    uint32_t count;
    pkr_usb_boot_interface interfaces[pkr_usb_max_boot_interfaces];
};

// Checks an 18-byte device descriptor (length and type). 1 or 0.
int pkr_usb_parse_device(const uint8_t *bytes, uint32_t size, pkr_usb_device_descriptor *out);

// Walks a configuration (header, then interface, class and endpoint
// descriptors) for HID interfaces of the boot subclass with the keyboard or
// mouse protocol, and HID interfaces of subclass 0 whose HID descriptor lists
// a report descriptor (protocol pkr_usb_report_protocol), each with an
// interrupt-IN endpoint not already taken; at most
// pkr_usb_max_boot_interfaces are kept, the first ones. Only the bytes below
// both size and the header's total length are read; a descriptor of length
// below 2 or running past them ends the walk. Returns 1 when the header is
// sound (even with no HID interface: count 0), 0 otherwise (out untouched).
int pkr_usb_parse_configuration(const uint8_t *bytes, uint32_t size, pkr_usb_configuration *out);

// A boot keyboard report: modifier byte, reserved byte, six key usages.
inline constexpr uint32_t pkr_usb_keyboard_report_bytes = 8;
// The most scan-code bytes one report change can give: 8 modifiers and 12
// keys (6 released, 6 pressed), each up to two bytes.
inline constexpr uint32_t pkr_usb_max_scancodes = 40;

// The scan code set 1 bytes (E0 prefix included, releases with bit 7) that
// take an 8042 keyboard from the state of report previous to that of report
// current: releases first, then presses, modifiers before keys among the
// presses so a Ctrl pressed with a letter in one report acts on it. A report
// of phantom usages (rollover error) changes nothing. Usages without a set 1
// code are skipped. Returns the count of bytes written to out (room for
// pkr_usb_max_scancodes); reports shorter than 8 bytes count as zeros.
uint32_t pkr_usb_keyboard_scancodes(const uint8_t *previous, const uint8_t *current, uint32_t current_size,
                                    uint8_t out[pkr_usb_max_scancodes]);

// 1 when a keyboard report carries a rollover error and is to be ignored
// (the previous report then stays the state).
int pkr_usb_keyboard_rollover(const uint8_t *report, uint32_t size);

// A boot mouse report (buttons, x, y: signed, y growing downwards; more
// bytes ignored) as the 3-byte PS/2 packet of the same movement and buttons
// (y growing upwards). 1, or 0 for a report shorter than 3 bytes.
int pkr_usb_mouse_packet(const uint8_t *report, uint32_t size, uint8_t packet[3]);
