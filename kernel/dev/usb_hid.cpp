// USB descriptors and boot-protocol reports, decoded from plain bytes: the
// configuration walk for boot keyboards and mice, and the translation of
// their reports into what an 8042 keyboard and a PS/2 mouse would send.
#include "usb_hid.h"

namespace {

constexpr uint8_t descriptor_device = 1;
constexpr uint8_t descriptor_configuration = 2;
constexpr uint8_t descriptor_interface = 4;
constexpr uint8_t descriptor_endpoint = 5;
constexpr uint8_t descriptor_hid = 0x21;
constexpr uint8_t descriptor_report = 0x22;

constexpr uint8_t class_hid = 3;
constexpr uint8_t subclass_none = 0;
constexpr uint8_t subclass_boot = 1;
constexpr uint8_t endpoint_in = 0x80;
constexpr uint8_t transfer_interrupt = 3;

uint16_t load16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Set 1 make codes by HID keyboard usage (page 7); bit 8 marks the E0
// prefix, 0 a usage the 8042 path has no code for.
constexpr uint16_t e0 = 0x100;
constexpr uint16_t usage_codes[0x66] = {
    0, 0, 0, 0,                                                          // 0x00: none, rollover, POST, undefined
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26,  // 0x04: a..l
    0x32, 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D,  // 0x10: m..x
    0x15, 0x2C,                                                          // 0x1C: y, z
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,          // 0x1E: 1..0
    0x1C, 0x01, 0x0E, 0x0F, 0x39, 0x0C, 0x0D, 0x1A, 0x1B, 0x2B,          // 0x28: Enter, Esc, Backspace, Tab, space, - = [ ] backslash
    0x2B, 0x27, 0x28, 0x29, 0x33, 0x34, 0x35, 0x3A,                      // 0x32: non-US #, ; ' ` , . / Caps Lock
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,  // 0x3A: F1..F12
    e0 | 0x37, 0x46, 0,                                                  // 0x46: Print Screen, Scroll Lock, Pause
    e0 | 0x52, e0 | 0x47, e0 | 0x49, e0 | 0x53, e0 | 0x4F, e0 | 0x51,    // 0x49: Insert, Home, Page Up, Delete, End, Page Down
    e0 | 0x4D, e0 | 0x4B, e0 | 0x50, e0 | 0x48,                          // 0x4F: Right, Left, Down, Up
    0x45, e0 | 0x35, 0x37, 0x4A, 0x4E, e0 | 0x1C,                        // 0x53: Num Lock, keypad / * - + Enter
    0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52, 0x53,    // 0x59: keypad 1..9, 0, .
    0x56, e0 | 0x5D,                                                     // 0x64: non-US backslash, Application
};
static_assert(usage_codes[0x04] == 0x1E && usage_codes[0x1D] == 0x2C && usage_codes[0x27] == 0x0B);
static_assert(usage_codes[0x28] == 0x1C && usage_codes[0x3A] == 0x3B && usage_codes[0x45] == 0x58);
static_assert(usage_codes[0x52] == (e0 | 0x48) && usage_codes[0x63] == 0x53 && usage_codes[0x65] == (e0 | 0x5D));

// The modifier byte, bit by bit: left Ctrl, Shift, Alt, GUI, then the right ones.
constexpr uint16_t modifier_codes[8] = {0x1D, 0x2A, 0x38, e0 | 0x5B, e0 | 0x1D, 0x36, e0 | 0x38, e0 | 0x5C};

constexpr uint8_t usage_rollover = 0x01;
constexpr uint8_t usage_first_key = 0x04;

uint16_t usage_code(uint8_t usage) { return usage < sizeof usage_codes / sizeof usage_codes[0] ? usage_codes[usage] : 0; }

// Whether one of the report's keys, from index 2 up to (not including)
// end, gives this code: two usages with one code (backslash and the ISO
// hash key) are one 8042 key.
bool holds(const uint8_t report[8], uint16_t code, int end = 8) {
    for (int i = 2; i < end; ++i) {
        if (report[i] >= usage_first_key && usage_code(report[i]) == code) return true;
    }
    return false;
}

struct code_writer {
    uint8_t *out;
    uint32_t count;

    void put(uint16_t code, bool release) {
        if (code == 0 || count + 2 > pkr_usb_max_scancodes) return;
        if (code & e0) out[count++] = 0xE0;
        out[count++] = static_cast<uint8_t>((code & 0x7F) | (release ? 0x80 : 0));
    }
};

// A report of fewer than 8 bytes reads as zeros past its end.
void widen(const uint8_t *report, uint32_t size, uint8_t wide[8]) {
    for (uint32_t i = 0; i < 8; ++i) wide[i] = (report && i < size) ? report[i] : 0;
}

}  // namespace

int pkr_usb_parse_device(const uint8_t *bytes, uint32_t size, pkr_usb_device_descriptor *out) {
    if (!bytes || size < sizeof(pkr_usb_device_descriptor)) return 0;
    if (bytes[0] < sizeof(pkr_usb_device_descriptor) || bytes[1] != descriptor_device) return 0;
    __builtin_memcpy(out, bytes, sizeof *out);
    return 1;
}

int pkr_usb_parse_configuration(const uint8_t *bytes, uint32_t size, pkr_usb_configuration *out) {
    if (!bytes || size < sizeof(pkr_usb_config_descriptor)) return 0;
    if (bytes[0] < sizeof(pkr_usb_config_descriptor) || bytes[1] != descriptor_configuration) return 0;
    uint32_t end = load16(bytes + 2);
    if (end < sizeof(pkr_usb_config_descriptor)) return 0;
    if (end > size) end = size;

    pkr_usb_configuration found{};
    found.value = bytes[5];
    // The interface being looked at: a boot keyboard or mouse until its
    // first interrupt-IN endpoint is taken; a report-protocol one (waiting)
    // becomes a candidate once its HID descriptor lists a report descriptor.
    bool candidate = false, waiting = false;
    uint8_t interface = 0, protocol = 0;
    uint16_t report_length = 0;
    for (uint32_t at = bytes[0]; at + 2 <= end;) {
        const uint8_t length = bytes[at], type = bytes[at + 1];
        if (length < 2 || at + length > end) break;
        if (type == descriptor_interface && length >= 9) {
            interface = bytes[at + 2];
            protocol = bytes[at + 7];
            report_length = 0;
            const bool hid = bytes[at + 5] == class_hid;
            candidate = hid && bytes[at + 6] == subclass_boot &&
                        (protocol == pkr_usb_boot_keyboard || protocol == pkr_usb_boot_mouse);
            waiting = hid && bytes[at + 6] == subclass_none;
            if (waiting) protocol = pkr_usb_report_protocol;
        } else if (type == descriptor_hid && length >= 9 && (candidate || waiting) && report_length == 0) {
            // Its class descriptors follow the first six bytes, three bytes
            // each (type, length), as many as bNumDescriptors says and the
            // descriptor holds.
            const uint32_t listed = bytes[at + 5];
            for (uint32_t i = 0, entry = at + 6; i < listed && entry + 3 <= at + length; ++i, entry += 3) {
                if (bytes[entry] == descriptor_report && load16(bytes + entry + 1) != 0) {
                    report_length = load16(bytes + entry + 1);
                    break;
                }
            }
            if (waiting && report_length) {
                waiting = false;
                candidate = true;
            }
        } else if (type == descriptor_endpoint && length >= 7 && candidate) {
            const uint8_t address = bytes[at + 2];
            const uint16_t max_packet = load16(bytes + at + 4) & 0x7FF;
            // An endpoint already taken by an earlier interface is not taken twice:
            // one endpoint has one transfer ring.
            bool taken = false;
            for (uint32_t i = 0; i < found.count; ++i) taken = taken || found.interfaces[i].endpoint == (address & 0x0F);
            if ((address & endpoint_in) && (address & 0x0F) != 0 && (bytes[at + 3] & 3) == transfer_interrupt &&
                max_packet != 0 && !taken) {
                candidate = false;
                if (found.count < pkr_usb_max_boot_interfaces) {
                    found.interfaces[found.count++] = {interface, protocol, static_cast<uint8_t>(address & 0x0F),
                                                       bytes[at + 6], max_packet, report_length};
                }
            }
        }
        at += length;
    }
    *out = found;
    return 1;
}

int pkr_usb_keyboard_rollover(const uint8_t *report, uint32_t size) {
    uint8_t wide[8];
    widen(report, size, wide);
    for (int i = 2; i < 8; ++i) {
        if (wide[i] >= usage_rollover && wide[i] < usage_first_key) return 1;
    }
    return 0;
}

uint32_t pkr_usb_keyboard_scancodes(const uint8_t *previous, const uint8_t *current, uint32_t current_size,
                                    uint8_t out[pkr_usb_max_scancodes]) {
    uint8_t before[8], after[8];
    widen(previous, 8, before);
    widen(current, current_size, after);
    if (pkr_usb_keyboard_rollover(after, 8)) return 0;
    code_writer w{out, 0};
    for (int i = 2; i < 8; ++i) {
        const uint16_t code = before[i] >= usage_first_key ? usage_code(before[i]) : 0;
        if (code && !holds(before, code, i) && !holds(after, code)) w.put(code, true);
    }
    for (int bit = 0; bit < 8; ++bit) {
        if ((before[0] >> bit & 1) && !(after[0] >> bit & 1)) w.put(modifier_codes[bit], true);
    }
    for (int bit = 0; bit < 8; ++bit) {
        if (!(before[0] >> bit & 1) && (after[0] >> bit & 1)) w.put(modifier_codes[bit], false);
    }
    for (int i = 2; i < 8; ++i) {
        // A code listed twice in one report is one key.
        const uint16_t code = after[i] >= usage_first_key ? usage_code(after[i]) : 0;
        if (code && !holds(after, code, i) && !holds(before, code)) w.put(code, false);
    }
    return w.count;
}

int pkr_usb_mouse_packet(const uint8_t *report, uint32_t size, uint8_t packet[3]) {
    if (!report || size < 3) return 0;
    const int32_t dx = static_cast<int8_t>(report[1]);
    const int32_t up = -static_cast<int32_t>(static_cast<int8_t>(report[2]));  // 9-bit range: -127..128
    packet[0] = static_cast<uint8_t>(0x08 | (report[0] & 0x07) | (dx < 0 ? 0x10 : 0) | (up < 0 ? 0x20 : 0));
    packet[1] = static_cast<uint8_t>(dx & 0xFF);
    packet[2] = static_cast<uint8_t>(up & 0xFF);
    return 1;
}
