// Keyboard and mouse reports on arbitrary bytes. For the keyboard, a model
// 8042 follows the scan codes given for each report: after every report
// that is not a rollover error, the keys it holds down are exactly the
// report's keys and modifiers that have a code. A mouse report's packet
// decodes, as the PS/2 path decodes it, to the report's movement with y
// turned upwards.
#include <set>
#include <vector>

#include "fuzz_target.h"
#include "kernel/usb_hid.h"

namespace {

// The codes a report holds, as the scan-code writer names them (E0 keys
// with 0x100), from the codes a press of each gives on its own.
std::set<uint16_t> held_by(const uint8_t report[8]) {
    std::set<uint16_t> held;
    const uint8_t none[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t out[pkr_usb_max_scancodes];
    for (int bit = 0; bit < 8; ++bit) {
        const uint8_t one[8] = {static_cast<uint8_t>(report[0] & (1u << bit)), 0, 0, 0, 0, 0, 0, 0};
        const uint32_t n = pkr_usb_keyboard_scancodes(none, one, 8, out);
        if (n) held.insert(static_cast<uint16_t>((n == 2 ? 0x100 : 0) | out[n - 1]));
    }
    for (int i = 2; i < 8; ++i) {
        const uint8_t one[8] = {0, 0, report[i], 0, 0, 0, 0, 0};
        if (pkr_usb_keyboard_rollover(one, 8)) continue;
        const uint32_t n = pkr_usb_keyboard_scancodes(none, one, 8, out);
        if (n) held.insert(static_cast<uint16_t>((n == 2 ? 0x100 : 0) | out[n - 1]));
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
