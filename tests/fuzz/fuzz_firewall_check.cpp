// Arbitrary frames through the packet check, after a rule table, profile and
// switch taken from the input: every call counts exactly once and never reads
// past the frame (the frame is copied to a buffer of exactly its length).
#include <string.h>

#include <vector>

#include "engines/firewall.h"
#include "fuzz_target.h"

FUZZ_TARGET(firewall_check) {
    if (size < 2) return 0;
    pkr_firewall_reset();
    // Input: profile/switch byte, rule count, 8 bytes per rule, then frames
    // each preceded by a direction byte and a length byte.
    size_t at = 0;
    const uint8_t setup = data[at++];
    pkr_firewall_set_profile(setup & 3);
    const uint32_t rules = data[at++] % 16;
    for (uint32_t i = 0; i < rules && at + 8 <= size; ++i, at += 8) {
        firewall_rule r{};
        r.direction = data[at] % 4;
        r.action = data[at + 1] % 3;
        r.ip_version = data[at + 2];
        r.protocol = data[at + 3];
        memcpy(&r.port_low, data + at + 4, 2);
        memcpy(&r.port_high, data + at + 6, 2);
        r.active = data[at] >> 6;
        const uint32_t before = pkr_firewall_rule_count();
        const int added = pkr_firewall_add_rule(r);
        if (pkr_firewall_rule_count() != before + (added ? 1 : 0)) __builtin_trap();
    }
    pkr_firewall_enable(!(setup & 0x80));
    while (at + 2 <= size) {
        const uint32_t direction = data[at] % 3;
        const size_t length = data[at + 1] + (data[at] & 0x80 ? 256 : 0);
        at += 2;
        const size_t n = length < size - at ? length : size - at;
        std::vector<uint8_t> frame(data + at, data + at + n);
        at += n;
        const uint64_t seen = pkr_firewall_allowed() + pkr_firewall_blocked();
        const int verdict = pkr_firewall_check(direction, n ? frame.data() : nullptr, static_cast<uint32_t>(n));
        if (verdict != 0 && verdict != 1) __builtin_trap();
        if (pkr_firewall_allowed() + pkr_firewall_blocked() != seen + 1) __builtin_trap();
    }
    return 0;
}
