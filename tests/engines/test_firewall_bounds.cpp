// The decision reads only the bytes it is given: every frame is placed at the
// very end of a readable page followed by an inaccessible one, so one byte
// too far ends the test with a fault.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "engines/firewall.h"
#include "firewall_frames.h"

using namespace fw;

namespace {

struct guarded_page {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    uint8_t *base = nullptr;

    guarded_page() {
        void *p = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        base = static_cast<uint8_t *>(p);
        if (mprotect(base + page, page, PROT_NONE) != 0) base = nullptr;
    }
    ~guarded_page() {
        if (base != nullptr) munmap(base, 2 * page);
    }
    // The first length bytes of frame, ending exactly at the guard.
    const uint8_t *place(const bytes &frame, size_t length) {
        uint8_t *at = base + page - length;
        std::memcpy(at, frame.data(), length);
        return at;
    }
};

// Shrinks the IP length field so the header claims to end at length.
bytes fitted(bytes frame, size_t length) {
    frame.resize(length);
    bool ipv4 = length >= 14 && frame[12] == 0x08 && frame[13] == 0x00;
    bool ipv6 = length >= 14 && frame[12] == 0x86 && frame[13] == 0xDD;
    if (ipv4 && length >= 18) set16(frame, 16, static_cast<uint16_t>(length - 14));
    if (ipv6 && length >= 54) set16(frame, 18, static_cast<uint16_t>(length - 54));
    return frame;
}

std::vector<frame_plan> outbound_plans() {
    std::vector<frame_plan> plans;
    frame_plan s = web4();
    plans.push_back(s);
    s.option_words = 3;
    s.data = 5;
    plans.push_back(s);
    s = web4();
    s.protocol = 17;
    s.destination_port = 53;
    plans.push_back(s);
    s.data = 12;
    plans.push_back(s);
    s = web4();
    s.protocol = 1;
    plans.push_back(s);
    s = web6();
    plans.push_back(s);
    s.data = 7;
    plans.push_back(s);
    s.protocol = 17;
    s.data = 0;
    plans.push_back(s);
    s.protocol = 59;
    plans.push_back(s);
    return plans;
}

std::vector<frame_plan> inbound_specs() {
    std::vector<frame_plan> plans;
    for (const frame_plan &s : outbound_plans()) plans.push_back(answer(s, ack));
    frame_plan dhcp;
    dhcp.protocol = 17;
    dhcp.source_port = 67;
    dhcp.destination_port = 68;
    plans.push_back(dhcp);
    frame_plan nd;
    nd.ip = 6;
    nd.protocol = 58;
    nd.source = v6(0xfe80, 1);
    nd.hop_limit = 255;
    nd.icmp_type = 134;
    plans.push_back(nd);
    nd.data = 24;
    plans.push_back(nd);
    return plans;
}

// Truncations of one frame, raw and with the IP length field fitted to the
// cut. A raw cut of an IP frame is always blocked.
void every_cut(guarded_page &guard, uint32_t direction, const bytes &frame, bool is_ip) {
    for (size_t length = 0; length <= frame.size(); ++length) {
        SCOPED_TRACE(length);
        int raw = judge(direction, guard.place(frame, length), static_cast<uint32_t>(length));
        if (is_ip && length < frame.size()) {
            EXPECT_EQ(raw, 0);
        }
        if (!is_ip) {
            EXPECT_EQ(raw, length >= 14 ? 1 : 0);
        }
        bytes shrunk = fitted(frame, length);
        judge(direction, guard.place(shrunk, length), static_cast<uint32_t>(length));
    }
}

}  // namespace

TEST(FirewallBounds, NoReadPastTheLengthAtAnyTruncation) {
    guarded_page guard;
    ASSERT_NE(guard.base, nullptr);
    for (const frame_plan &s : outbound_plans()) {
        SCOPED_TRACE(int(s.ip) * 1000 + s.protocol);
        pkr_firewall_reset();
        every_cut(guard, out, build(s), true);
    }
    for (const frame_plan &s : inbound_specs()) {
        SCOPED_TRACE(int(s.ip) * 1000 + s.protocol);
        // With the flow remembered, the inbound path compares addresses too.
        pkr_firewall_reset();
        ASSERT_EQ(judge(out, build(answer(s, ack))), 1);
        every_cut(guard, in, build(s), true);
    }
    pkr_firewall_reset();
    every_cut(guard, in, arp_frame(), false);
    every_cut(guard, out, arp_frame(), false);
}

TEST(FirewallBounds, FullFramesAtTheGuardAreJudgedNormally) {
    guarded_page guard;
    ASSERT_NE(guard.base, nullptr);
    const bytes request = build(web4()), reply = build(answer(web4(), ack));
    EXPECT_EQ(judge(out, guard.place(request, request.size()), static_cast<uint32_t>(request.size())), 1);
    EXPECT_EQ(judge(in, guard.place(reply, reply.size()), static_cast<uint32_t>(reply.size())), 1);
    // The shortest well-formed ICMPv6 frame that can pass: payload exactly 8.
    frame_plan nd;
    nd.ip = 6;
    nd.protocol = 58;
    nd.source = v6(0xfe80, 1);
    nd.hop_limit = 255;
    nd.icmp_type = 135;
    const bytes solicitation = build(nd);
    ASSERT_EQ(solicitation.size(), 62u);
    EXPECT_EQ(judge(in, guard.place(solicitation, 62), 62), 1);
    // Payload 0 with the frame ending right after the IPv6 header.
    bytes bare = fitted(solicitation, 54);
    EXPECT_EQ(judge(in, guard.place(bare, 54), 54), 0);
}
