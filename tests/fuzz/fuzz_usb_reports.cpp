// Keyboard and mouse reports on arbitrary bytes. For the keyboard, a model
// 8042 follows the scan codes given for each report: after every report
// that is not a rollover error, the keys it holds down are exactly the
// report's keys and modifiers that have a code in the keyboard-page table
// below. A mouse report's packet
// decodes, as the PS/2 path decodes it, to the report's movement with y
// turned upwards.
#include <set>
#include <vector>

#include "fuzz_target.h"
#include "kernel/dev/usb_hid.h"

namespace {

constexpr uint16_t e0 = 0x100;  // an E0-prefixed key, as the checks below name it

// The keys of the HID keyboard page (0x07) by usage, each with the set 1 make
// code the same key gives on an AT keyboard. Written out here, key by key,
// so the decoder's own table is not its own reference. Print Screen is its
// key code alone, without the fake shift an AT keyboard sends before it;
// Pause (0x48) has no make and break pair and is left out, as are the
// usages past the Application key.
struct usage_key {
    uint8_t usage;
    uint16_t code;
};
constexpr usage_key keyboard_page[] = {
    {0x04, 0x1E}, {0x05, 0x30}, {0x06, 0x2E}, {0x07, 0x20}, {0x08, 0x12}, {0x09, 0x21},  // a b c d e f
    {0x0A, 0x22}, {0x0B, 0x23}, {0x0C, 0x17}, {0x0D, 0x24}, {0x0E, 0x25}, {0x0F, 0x26},  // g h i j k l
    {0x10, 0x32}, {0x11, 0x31}, {0x12, 0x18}, {0x13, 0x19}, {0x14, 0x10}, {0x15, 0x13},  // m n o p q r
    {0x16, 0x1F}, {0x17, 0x14}, {0x18, 0x16}, {0x19, 0x2F}, {0x1A, 0x11}, {0x1B, 0x2D},  // s t u v w x
    {0x1C, 0x15}, {0x1D, 0x2C},                                                          // y z
    {0x1E, 0x02}, {0x1F, 0x03}, {0x20, 0x04}, {0x21, 0x05}, {0x22, 0x06},                // 1 2 3 4 5
    {0x23, 0x07}, {0x24, 0x08}, {0x25, 0x09}, {0x26, 0x0A}, {0x27, 0x0B},                // 6 7 8 9 0
    {0x28, 0x1C}, {0x29, 0x01}, {0x2A, 0x0E}, {0x2B, 0x0F}, {0x2C, 0x39},                // Enter Esc Backspace Tab space
    {0x2D, 0x0C}, {0x2E, 0x0D}, {0x2F, 0x1A}, {0x30, 0x1B}, {0x31, 0x2B},                // - = [ ] backslash
    {0x32, 0x2B},  // the ISO key beside Enter sits where the US backslash is
    {0x33, 0x27}, {0x34, 0x28}, {0x35, 0x29}, {0x36, 0x33}, {0x37, 0x34}, {0x38, 0x35},  // ; ' ` , . /
    {0x39, 0x3A},                                                                        // Caps Lock
    {0x3A, 0x3B}, {0x3B, 0x3C}, {0x3C, 0x3D}, {0x3D, 0x3E}, {0x3E, 0x3F}, {0x3F, 0x40},  // F1..F6
    {0x40, 0x41}, {0x41, 0x42}, {0x42, 0x43}, {0x43, 0x44}, {0x44, 0x57}, {0x45, 0x58},  // F7..F12
    {0x46, e0 | 0x37}, {0x47, 0x46},                                                     // Print Screen, Scroll Lock
    {0x49, e0 | 0x52}, {0x4A, e0 | 0x47}, {0x4B, e0 | 0x49},                             // Insert Home Page Up
    {0x4C, e0 | 0x53}, {0x4D, e0 | 0x4F}, {0x4E, e0 | 0x51},                             // Delete End Page Down
    {0x4F, e0 | 0x4D}, {0x50, e0 | 0x4B}, {0x51, e0 | 0x50}, {0x52, e0 | 0x48},          // Right Left Down Up
    {0x53, 0x45}, {0x54, e0 | 0x35}, {0x55, 0x37}, {0x56, 0x4A}, {0x57, 0x4E},           // Num Lock, keypad / * - +
    {0x58, e0 | 0x1C},                                                                   // keypad Enter
    {0x59, 0x4F}, {0x5A, 0x50}, {0x5B, 0x51}, {0x5C, 0x4B}, {0x5D, 0x4C},                // keypad 1..5
    {0x5E, 0x4D}, {0x5F, 0x47}, {0x60, 0x48}, {0x61, 0x49}, {0x62, 0x52}, {0x63, 0x53},  // keypad 6..9, 0, .
    {0x64, 0x56}, {0x65, e0 | 0x5D},                                                     // ISO backslash, Application
};

// The modifier byte's bits, usages 0xE0 to 0xE7: left Ctrl, Shift, Alt,
// GUI, then the right ones.
constexpr uint16_t modifier_keys[8] = {0x1D, 0x2A, 0x38, e0 | 0x5B, e0 | 0x1D, 0x36, e0 | 0x38, e0 | 0x5C};

// The keys a report holds down, E0 keys with 0x100.
std::set<uint16_t> held_by(const uint8_t report[8]) {
    std::set<uint16_t> held;
    for (int bit = 0; bit < 8; ++bit) {
        if (report[0] >> bit & 1) held.insert(modifier_keys[bit]);
    }
    for (int i = 2; i < 8; ++i) {
        for (const usage_key &k : keyboard_page) {
            if (k.usage == report[i]) held.insert(k.code);
        }
    }
    return held;
}

}  // namespace

FUZZ_TARGET(usb_reports) {
    if (size > 4096) return 0;
    uint8_t previous[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::set<uint16_t> down;
    size_t at = 0;
    while (at < size) {
        const uint8_t kind = data[at++];
        const size_t length = kind & 0x0F;
        const size_t n = length < size - at ? length : size - at;
        const std::vector<uint8_t> report(data + at, data + at + n);
        at += n;
        const uint8_t *bytes = n ? report.data() : nullptr;
        if (kind & 0x80) {
            uint8_t packet[3] = {0, 0, 0};
            const int ok = pkr_usb_mouse_packet(bytes, static_cast<uint32_t>(n), packet);
            if (ok != (n >= 3)) __builtin_trap();
            if (!ok) continue;
            if (!(packet[0] & 0x08) || packet[0] > 0x3F) __builtin_trap();
            const int dx = packet[1] - ((packet[0] & 0x10) ? 256 : 0);
            const int up = packet[2] - ((packet[0] & 0x20) ? 256 : 0);
            if (dx != static_cast<int8_t>(report[1]) || up != -static_cast<int8_t>(report[2])) __builtin_trap();
            if ((packet[0] & 0x07) != (report[0] & 0x07)) __builtin_trap();
            continue;
        }
        uint8_t out[pkr_usb_max_scancodes];
        const uint32_t count = pkr_usb_keyboard_scancodes(previous, bytes, static_cast<uint32_t>(n), out);
        if (count > pkr_usb_max_scancodes) __builtin_trap();
        if (pkr_usb_keyboard_rollover(bytes, static_cast<uint32_t>(n))) {
            if (count != 0) __builtin_trap();
            continue;
        }
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t code = out[i];
            if (code == 0xE0) {
                if (++i == count) __builtin_trap();  // a prefix ends no report
                code = static_cast<uint16_t>(0x100 | out[i]);
            }
            if (code & 0x80) {
                if (!down.erase(static_cast<uint16_t>(code & ~0x80))) __builtin_trap();  // released, never pressed
            } else if (!down.insert(code).second) {
                __builtin_trap();  // pressed twice
            }
        }
        for (int i = 0; i < 8; ++i) previous[i] = i < static_cast<int>(n) ? report[i] : 0;
        if (down != held_by(previous)) __builtin_trap();
    }
    return 0;
}
