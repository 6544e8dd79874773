// Pointer report descriptors and their reports on arbitrary bytes. Input:
// a screen choice, a 16-bit descriptor length, the descriptor, then reports,
// each a length byte and its bytes. A refused descriptor leaves the record
// untouched; an accepted one keeps every field inside its report; each
// report reads as a reference reader written here, bit by bit, reads it,
// and an absolute position lands on the screen.
#include <string.h>

#include <vector>

#include "fuzz_target.h"
#include "kernel/dev/hid_report.h"

namespace {

struct screen_size {
    int32_t w, h;
};
constexpr screen_size screens[] = {{1280, 720}, {640, 400}, {1, 1}, {7, 3}, {3840, 2160}, {0, 720}};

bool field_sound(const pkr_hid_field &f, const pkr_hid_pointer &p) {
    if (!f.size) return true;
    return f.size <= 32 && f.bit + f.size <= p.report_bytes * 8u && (!p.report_id || f.bit >= 8);
}

// The field's value, bit by bit, signed when its minimum is negative, and
// clamped to its logical range.
int64_t reference(const pkr_hid_field &f, const uint8_t *r) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < f.size; ++i) v |= static_cast<uint64_t>(r[(f.bit + i) / 8] >> ((f.bit + i) % 8) & 1) << i;
    int64_t s = static_cast<int64_t>(v);
    if (f.minimum < 0 && (v >> (f.size - 1) & 1)) s -= int64_t{1} << f.size;
    return s < f.minimum ? f.minimum : s > f.maximum ? f.maximum : s;
}

int64_t on_screen(const pkr_hid_field &f, const uint8_t *r, int32_t extent) {
    return (reference(f, r) - f.minimum) * (extent - 1) / (static_cast<int64_t>(f.maximum) - f.minimum);
}

}  // namespace

FUZZ_TARGET(hid_report) {
    if (size < 3 || size > 8192) return 0;
    const screen_size s = screens[data[0] % (sizeof screens / sizeof screens[0])];
    const size_t wanted = data[1] | data[2] << 8;
    const size_t n = wanted < size - 3 ? wanted : size - 3;
    // A copy of exactly the descriptor, so a read past it is caught.
    const std::vector<uint8_t> descriptor(data + 3, data + 3 + n);
    pkr_hid_pointer p;
    memset(&p, 0xA5, sizeof p);
    pkr_hid_pointer untouched;
    memset(&untouched, 0xA5, sizeof untouched);
    if (!pkr_hid_parse_pointer(n ? descriptor.data() : nullptr, static_cast<uint32_t>(n), &p)) {
        if (memcmp(&p, &untouched, sizeof p) != 0) __builtin_trap();
        return 0;
    }
    if (p.report_bytes == 0 || p.report_bytes > pkr_hid_max_report_bytes) __builtin_trap();
    if (!p.x.size || !p.y.size || p.x.relative != p.y.relative) __builtin_trap();
    if (!p.x.relative && (p.x.minimum >= p.x.maximum || p.y.minimum >= p.y.maximum)) __builtin_trap();
    if (p.wheel.size && !p.wheel.relative) __builtin_trap();
    if (!field_sound(p.x, p) || !field_sound(p.y, p) || !field_sound(p.wheel, p)) __builtin_trap();
    for (const pkr_hid_field &b : p.buttons) {
        if (!field_sound(b, p)) __builtin_trap();
    }

    for (size_t at = 3 + n; at < size;) {
        const size_t length = data[at++] & 0x7F;
        const size_t m = length < size - at ? length : size - at;
        const std::vector<uint8_t> report(data + at, data + at + m);
        at += m;
        const uint8_t *r = report.data();
        pkr_hid_pointer_event e{};
        const int ok = pkr_hid_pointer_report(&p, m ? r : nullptr, static_cast<uint32_t>(m), s.w, s.h, &e);
        const bool fits = m >= p.report_bytes && s.w >= 1 && s.h >= 1 && (!p.report_id || r[0] == p.report_id);
        if (ok != (fits ? 1 : 0)) __builtin_trap();
        if (!ok) continue;
        uint8_t buttons = 0;
        for (uint32_t i = 0; i < pkr_hid_max_buttons; ++i) {
            const pkr_hid_field &b = p.buttons[i];
            if (!b.size) continue;
            uint64_t v = 0;
            for (uint32_t k = 0; k < b.size; ++k) v |= static_cast<uint64_t>(r[(b.bit + k) / 8] >> ((b.bit + k) % 8) & 1);
            if (v) buttons |= static_cast<uint8_t>(1 << i);
        }
        if (e.buttons != buttons) __builtin_trap();
        if (e.wheel != (p.wheel.size ? reference(p.wheel, r) : 0)) __builtin_trap();
        if (p.x.relative) {
            if (e.absolute || e.x || e.y || e.dx != reference(p.x, r) || e.dy != reference(p.y, r)) __builtin_trap();
            uint8_t packet[3];
            pkr_hid_ps2_packet(&e, packet);
            const int dx = packet[1] - ((packet[0] & 0x10) ? 256 : 0);
            const int up = packet[2] - ((packet[0] & 0x20) ? 256 : 0);
            const int64_t want_dx = e.dx < -256 ? -256 : e.dx > 255 ? 255 : e.dx;
            const int64_t want_up = -int64_t{e.dy} < -256 ? -256 : -int64_t{e.dy} > 255 ? 255 : -int64_t{e.dy};
            if (!(packet[0] & 0x08) || packet[0] > 0x3F || dx != want_dx || up != want_up) __builtin_trap();
        } else {
            if (!e.absolute || e.dx || e.dy) __builtin_trap();
            if (e.x < 0 || e.x >= s.w || e.y < 0 || e.y >= s.h) __builtin_trap();
            if (e.x != on_screen(p.x, r, s.w) || e.y != on_screen(p.y, r, s.h)) __builtin_trap();
        }
    }
    return 0;
}
