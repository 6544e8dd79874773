// Test fixtures of the firewall engine: an Ethernet II frame builder (IPv4
// with options and fragments, IPv6, TCP, UDP, ICMP and ICMPv6), rule makers
// and a check that asserts every decision moves exactly one counter.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <array>
#include <utility>
#include <vector>

#include "engines/firewall.h"

namespace fw {

using bytes = std::vector<uint8_t>;
using address = std::array<uint8_t, 16>;

constexpr uint32_t in = pkr_firewall_inbound;
constexpr uint32_t out = pkr_firewall_outbound;

constexpr uint8_t fin = 0x01, syn = 0x02, rst = 0x04, psh = 0x08, ack = 0x10;

inline address v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return address{a, b, c, d}; }

// first:..:last, e.g. v6(0xfe80, 1) is fe80::1.
inline address v6(uint16_t first, uint8_t last) {
    address a{};
    a[0] = static_cast<uint8_t>(first >> 8);
    a[1] = static_cast<uint8_t>(first);
    a[15] = last;
    return a;
}

struct frame_plan {
    uint8_t ip = 4;              // 4 or 6
    uint8_t protocol = 6;        // 6 TCP, 17 UDP, 1 ICMP, 58 ICMPv6, else bare data
    address source{};
    address destination{};
    uint16_t source_port = 0;
    uint16_t destination_port = 0;
    uint8_t flags = ack;         // TCP
    uint8_t hop_limit = 64;      // TTL or hop limit
    uint16_t fragment = 0;       // IPv4 flags and fragment offset
    uint8_t option_words = 0;    // IPv4 options in 32-bit words
    uint8_t icmp_type = 0;
    uint8_t icmp_code = 0;
    uint32_t data = 0;           // payload bytes after the transport header
    uint32_t trailer = 0;        // Ethernet padding after the IP packet
};

inline void put16(bytes &b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

inline void set16(bytes &b, size_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v >> 8);
    b.at(at + 1) = static_cast<uint8_t>(v);
}

inline uint32_t transport_header_bytes(uint8_t protocol) {
    if (protocol == 6) return 20;
    if (protocol == 17 || protocol == 1 || protocol == 58) return 8;
    return 0;
}

// Offset of the TCP, UDP or ICMP header in a frame built from s.
inline size_t transport_offset(const frame_plan &s) { return s.ip == 4 ? 34u + 4u * s.option_words : 54u; }

inline bytes build(const frame_plan &s) {
    bytes b = {0x02, 0, 0, 0, 0, 0x01, 0x02, 0, 0, 0, 0, 0x02};
    uint32_t transport = transport_header_bytes(s.protocol) + s.data;
    if (s.ip == 4) {
        put16(b, 0x0800);
        uint32_t header = 20 + 4u * s.option_words;
        b.push_back(static_cast<uint8_t>(0x40 | (5 + s.option_words)));
        b.push_back(0);
        put16(b, static_cast<uint16_t>(header + transport));
        put16(b, 0x1234);  // identification
        put16(b, s.fragment);
        b.push_back(s.hop_limit);
        b.push_back(s.protocol);
        put16(b, 0);  // checksum, never verified
        b.insert(b.end(), s.source.begin(), s.source.begin() + 4);
        b.insert(b.end(), s.destination.begin(), s.destination.begin() + 4);
        b.insert(b.end(), 4u * s.option_words, 0x01);  // NOP options
    } else {
        put16(b, 0x86DD);
        b.insert(b.end(), {0x60, 0, 0, 0});
        put16(b, static_cast<uint16_t>(transport));
        b.push_back(s.protocol);
        b.push_back(s.hop_limit);
        b.insert(b.end(), s.source.begin(), s.source.end());
        b.insert(b.end(), s.destination.begin(), s.destination.end());
    }
    if (s.protocol == 6) {
        put16(b, s.source_port);
        put16(b, s.destination_port);
        b.insert(b.end(), {0, 0, 0, 1, 0, 0, 0, 0});  // sequence, acknowledgement
        b.push_back(0x50);                            // data offset 5 words
        b.push_back(s.flags);
        put16(b, 0xFFFF);  // window
        put16(b, 0);       // checksum
        put16(b, 0);       // urgent pointer
    } else if (s.protocol == 17) {
        put16(b, s.source_port);
        put16(b, s.destination_port);
        put16(b, static_cast<uint16_t>(8 + s.data));
        put16(b, 0);
    } else if (s.protocol == 1 || s.protocol == 58) {
        b.insert(b.end(), {s.icmp_type, s.icmp_code, 0, 0, 0, 0, 0, 0});
    }
    b.insert(b.end(), s.data, 0xA5);
    b.insert(b.end(), s.trailer, 0);
    return b;
}

inline bytes arp_frame() {
    bytes b = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 0x09, 0x08, 0x06};
    b.insert(b.end(), {0, 1, 0x08, 0, 6, 4, 0, 1});
    b.insert(b.end(), 20, 0);
    return b;
}

// The same connection seen from the other end, flags replaced.
inline frame_plan answer(frame_plan s, uint8_t flags) {
    std::swap(s.source, s.destination);
    std::swap(s.source_port, s.destination_port);
    s.flags = flags;
    return s;
}

inline firewall_rule rule(uint8_t direction, uint8_t action, uint8_t ip_version, uint8_t protocol,
                          uint16_t port_low, uint16_t port_high, uint8_t active = 1) {
    return firewall_rule{direction, action, ip_version, protocol, port_low, port_high, active};
}

// Decides one frame and checks that exactly the matching counter moved by one.
inline int judge(uint32_t direction, const uint8_t *frame, uint32_t length) {
    uint64_t allowed = pkr_firewall_allowed(), blocked = pkr_firewall_blocked();
    int result = pkr_firewall_check(direction, frame, length);
    EXPECT_TRUE(result == 0 || result == 1) << result;
    EXPECT_EQ(pkr_firewall_allowed(), allowed + (result == 1 ? 1 : 0));
    EXPECT_EQ(pkr_firewall_blocked(), blocked + (result == 1 ? 0 : 1));
    return result;
}

inline int judge(uint32_t direction, const bytes &frame) {
    return judge(direction, frame.data(), static_cast<uint32_t>(frame.size()));
}

inline int judge(uint32_t direction, const frame_plan &s) { return judge(direction, build(s)); }

// A client on 10.0.0.2 talking to a web server, and the same over IPv6.
inline frame_plan web4() {
    frame_plan s;
    s.source = v4(10, 0, 0, 2);
    s.destination = v4(93, 184, 216, 34);
    s.source_port = 50000;
    s.destination_port = 80;
    s.flags = syn;
    return s;
}

inline frame_plan web6() {
    frame_plan s = web4();
    s.ip = 6;
    s.source = v6(0x2001, 2);
    s.destination = v6(0x2001, 0x80);
    return s;
}

}  // namespace fw
