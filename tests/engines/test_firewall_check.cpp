// The decision on one frame: early refusals, the IPv4, IPv6 and transport
// checks, rule order and matching, the stateful defaults and the flow memory.
#include <gtest/gtest.h>

#include <functional>

#include "engines/firewall.h"
#include "firewall_frames.h"

using namespace fw;

namespace {

// The engine keeps its rules, profile, on/off switch, flows and counters between calls, so without
// this reset one test would inherit what the last one left behind. Tests that try several setups
// call the reset again themselves before each one.
struct Check : ::testing::Test {
    void SetUp() override { pkr_firewall_reset(); }
};

// Advances the flow clock by n examined frames that touch no flow.
void examine(uint32_t n) {
    // An ARP frame suits this because it passes and is counted by the clock but leaves no flow
    // behind. The engine has to be on a profile below 3, or the assertion fails. A failed ASSERT
    // leaves only this helper, and the calling test carries on.
    const bytes arp = arp_frame();
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(judge(in, arp), 1);
}

frame_plan udp4(uint16_t source_port, uint16_t destination_port) {
    frame_plan s;
    s.protocol = 17;
    s.source = v4(192, 168, 1, 1);
    s.destination = v4(192, 168, 1, 50);
    s.source_port = source_port;
    s.destination_port = destination_port;
    return s;
}

// The defaults let this frame in for types 133, 135 and 136, so a test can spoil one field and
// know that field caused the refusal. With data at 16 the ICMPv6 payload is 24 bytes, well over
// the minimum of 8.
frame_plan icmp6(uint8_t type, address source) {
    frame_plan s;
    s.ip = 6;
    s.protocol = 58;
    s.source = source;
    s.destination = v6(0xff02, 1);
    s.hop_limit = 255;
    s.icmp_type = type;
    s.data = 16;
    return s;
}

}  // namespace

// With the switch off neither pointer, length nor direction is looked at: a null frame of 1500
// bytes would fault if it were read, and direction 7 is not valid. Each call still counts as
// allowed, which gives the 4 at the end.
TEST_F(Check, SwitchedOffAllowsEverythingUnexamined) {
    pkr_firewall_enable(0);
    EXPECT_EQ(judge(in, nullptr, 0), 1);
    EXPECT_EQ(judge(in, nullptr, 1500), 1);
    EXPECT_EQ(judge(7, nullptr, 0), 1);
    EXPECT_EQ(judge(in, answer(web4(), syn)), 1);
    EXPECT_EQ(pkr_firewall_allowed(), 4u);
}

// An Ethernet header is 14 bytes, so 13 is the longest length that is too short. The ARP frame is
// tried as well because it passes from 14 bytes on, which leaves its length as the only ground for
// refusal.
TEST_F(Check, ShortFramesBadDirectionsAndNullAreBlocked) {
    const bytes frame = build(web4());
    for (uint32_t length = 0; length <= 13; ++length) {
        EXPECT_EQ(judge(out, frame.data(), length), 0) << length;
        EXPECT_EQ(judge(in, arp_frame().data(), length), 0) << length;
    }
    for (uint32_t direction : {2u, 3u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_EQ(judge(direction, frame), 0) << direction;
    EXPECT_EQ(judge(out, nullptr, 60), 0);
    // The same frame passes with good arguments, so the refusals above came from the direction,
    // pointer or length and not from its contents.
    EXPECT_EQ(judge(out, frame), 1);
}

// Early refusals come before the clock advances, so they do not age a flow.
TEST_F(Check, EarlyRefusalsDoNotAgeFlows) {
    // The outbound frame starts the count and 8190 ARP frames follow, which makes the answer
    // number 8191, the last that still passes. The loop slips in 30 refused calls; if even one of
    // them moved the clock, the answer would be number 8192 or later and be blocked.
    const bytes frame = build(web4());
    ASSERT_EQ(judge(out, frame), 1);
    examine(8190);
    for (int i = 0; i < 10; ++i) {
        judge(out, frame.data(), 13);
        judge(2, frame);
        judge(in, nullptr, 60);
    }
    EXPECT_EQ(judge(in, answer(web4(), ack)), 1);  // still the 8191st examined frame
}

// ARP is decided by the profile alone. A rule that blocks everything does not stop it under
// profiles 0 to 2, and one that allows everything does not let it in under profile 3. The copy cut
// to 14 bytes passes too, so nothing behind the EtherType is needed.
TEST_F(Check, ArpPassesUnlessStrictAndNoRuleIsAsked) {
    const bytes arp = arp_frame();
    const bytes header_only(arp.begin(), arp.begin() + 14);
    ASSERT_EQ(pkr_firewall_add_rule(rule(2, 0, 0, 0, 0, 0)), 1);  // block everything
    for (uint32_t profile = 0; profile <= 3; ++profile) {
        pkr_firewall_set_profile(profile);
        int expected = profile == 3 ? 0 : 1;
        for (uint32_t direction : {in, out}) {
            EXPECT_EQ(judge(direction, arp), expected) << profile;
            EXPECT_EQ(judge(direction, header_only), expected) << profile;
        }
    }
    pkr_firewall_reset();
    pkr_firewall_set_profile(3);
    ASSERT_EQ(pkr_firewall_add_rule(rule(2, 1, 0, 0, 0, 0)), 1);  // allow everything
    EXPECT_EQ(judge(in, arp), 0);
}

TEST_F(Check, OtherEtherTypesAreBlocked) {
    ASSERT_EQ(pkr_firewall_add_rule(rule(2, 1, 0, 0, 0, 0)), 1);  // allow everything
    // The list includes near misses: 0x0801 beside IPv4, 0x0805 beside ARP and 0x86DC beside IPv6.
    // The rest of the frame stays a good IPv4 packet, and the allow rule would pass it, so only
    // the type can cause the block.
    for (uint16_t type : {0x8100, 0x88A8, 0x88CC, 0x0000, 0x0805, 0x86DC, 0x0801, 0xFFFF}) {
        bytes frame = build(web4());
        set16(frame, 12, type);
        EXPECT_EQ(judge(out, frame), 0) << std::hex << type;
    }
    // A VLAN tag in front of a perfectly good IPv4 packet.
    bytes tagged = build(web4());
    // The four tag bytes go in at offset 12 and push the real 0x0800 to offset 16. The decision
    // sees 0x8100 as the type and does not look behind the tag.
    tagged.insert(tagged.begin() + 12, {0x81, 0x00, 0x00, 0x05});
    EXPECT_EQ(judge(out, tagged), 0);
}

// One row of a header table: the plan gives a well-formed frame, the patch then damages its raw
// bytes, and expected is the verdict, 1 for pass and 0 for block.
struct header_case {
    const char *what;
    frame_plan plan;
    std::function<void(bytes &)> patch;
    int expected;
};

void run(const header_case &c, uint32_t direction) {
    // The patch has to come after the build, since it writes values such as a wrong length
    // straight into the finished frame.
    bytes frame = build(c.plan);
    c.patch(frame);
    EXPECT_EQ(judge(direction, frame), c.expected) << c.what;
}

// Outbound frames pass by default, so a block here is the header check.
TEST_F(Check, Ipv4HeaderChecks) {
    const auto keep = [](bytes &) {};
    frame_plan options = web4();
    options.option_words = 10;  // the largest header, 60 bytes
    frame_plan padded = web4();
    // The 18 bytes follow the end of the IP packet, as Ethernet padding does. A frame longer than
    // its total length is fine; the reverse is refused below.
    padded.trailer = 18;
    frame_plan frag = web4();
    // Offset 20 holds the fragment field: 14 bytes of Ethernet plus 6 into the IPv4 header. The
    // bit 0x2000 means more fragments follow and the low 13 bits are the offset. Either one blocks
    // the frame, while 0x4000 and 0x8000 alone do not.
    const auto fragment = [](uint16_t field) { return [field](bytes &b) { set16(b, 20, field); }; };
    // The limits are tried just past their edge. The plain packet is 40 bytes long, so the header
    // length nibble F, 15 words or 60 bytes, runs past it, and a total of 19 is less than the
    // 20-byte header. The frame size minus 13 is 41, one byte more than the frame holds behind its
    // 14-byte Ethernet header.
    const header_case cases[] = {
        {"plain", web4(), keep, 1},
        {"largest header", options, keep, 1},
        {"padded frame", padded, keep, 1},
        {"version 5", web4(), [](bytes &b) { b[14] = 0x55; }, 0},
        {"version 6 in an IPv4 frame", web4(), [](bytes &b) { b[14] = 0x65; }, 0},
        {"header length 4", web4(), [](bytes &b) { b[14] = 0x44; }, 0},
        {"header length 0", web4(), [](bytes &b) { b[14] = 0x40; }, 0},
        {"header length past the total", web4(), [](bytes &b) { b[14] = 0x4F; }, 0},
        {"total length below header", web4(), [](bytes &b) { set16(b, 16, 19); }, 0},
        {"total length past the frame", web4(), [](bytes &b) { set16(b, 16, static_cast<uint16_t>(b.size() - 13)); }, 0},
        {"total length 65535", web4(), [](bytes &b) { set16(b, 16, 0xFFFF); }, 0},
        {"more fragments", frag, fragment(0x2000), 0},
        {"fragment offset 1", frag, fragment(0x0001), 0},
        {"last fragment", frag, fragment(0x1FFF), 0},
        {"don't fragment", frag, fragment(0x4000), 1},
        {"reserved flag", frag, fragment(0x8000), 1},
        {"don't fragment and more fragments", frag, fragment(0x6000), 0},
    };
    for (const header_case &c : cases) run(c, out);
}

TEST_F(Check, DontFragmentIsJudgedNormally) {
    frame_plan request = answer(web4(), syn);
    request.fragment = 0x4000;
    EXPECT_EQ(judge(in, request), 0);  // a bare request is refused as usual
    // The port is 50000 because the frame is an answer to the client, whose own port has become
    // the destination. Once a rule allows it the frame passes, so the 0x4000 flag was not what
    // blocked it before.
    ASSERT_EQ(pkr_firewall_add_rule(rule(0, 1, 4, 6, 50000, 50000)), 1);
    EXPECT_EQ(judge(in, request), 1);
}

TEST_F(Check, Ipv6HeaderChecks) {
    const auto keep = [](bytes &) {};
    frame_plan padded = web6();
    padded.trailer = 10;
    frame_plan none = web6();
    none.protocol = 59;  // no next header: nothing to read, passes with port 0
    // Offset 18 is the payload length, 4 bytes into the IPv6 header, and it does not include that
    // 40-byte header. The plain frame carries 20 bytes of payload, and its size minus 53 claims
    // 21, one too many.
    const header_case cases[] = {
        {"plain", web6(), keep, 1},
        {"padded frame", padded, keep, 1},
        {"no next header", none, keep, 1},
        {"version 4 in an IPv6 frame", web6(), [](bytes &b) { b[14] = 0x40; }, 0},
        {"version 7", web6(), [](bytes &b) { b[14] = 0x70; }, 0},
        {"payload past the frame", web6(), [](bytes &b) { set16(b, 18, static_cast<uint16_t>(b.size() - 53)); }, 0},
        {"payload 65535", web6(), [](bytes &b) { set16(b, 18, 0xFFFF); }, 0},
    };
    for (const header_case &c : cases) run(c, out);
}

TEST_F(Check, Ipv6ExtensionHeadersAreBlockedEvenWhenARuleAllowsAll) {
    ASSERT_EQ(pkr_firewall_add_rule(rule(2, 1, 0, 0, 0, 0)), 1);
    // These are the next-header values for hop-by-hop options, routing, fragment, ESP,
    // authentication and destination options. The refusal comes before the rules are asked, so the
    // rule that allows everything has no effect. Value 59, no next header, is different and passes
    // in the test above.
    for (uint8_t next : {0, 43, 44, 50, 51, 60}) {
        frame_plan s = web6();
        s.protocol = next;
        s.data = 16;
        for (uint32_t direction : {in, out}) EXPECT_EQ(judge(direction, s), 0) << int(next);
    }
}

TEST_F(Check, TransportChecksForBothVersions) {
    for (frame_plan base : {web4(), web6()}) {
        SCOPED_TRACE(int(base.ip));
        const size_t t = transport_offset(base);
        // Shrinks the IP packet by n bytes, keeping the frame.
        const auto shrink_ip = [base](uint32_t n) {
            return [base, n](bytes &b) {
                size_t field = base.ip == 4 ? 16 : 18;
                set16(b, field, static_cast<uint16_t>(((b[field] << 8) | b[field + 1]) - n));
            };
        };
        frame_plan tcp = base, tcp4 = base, udp = base, udp3 = base, icmp = base;
        tcp4.data = 4;
        udp.protocol = 17;
        udp3.protocol = 17;
        udp3.data = 3;
        icmp.protocol = base.ip == 4 ? 1 : 58;
        // The TCP data offset is the high nibble in 4-byte words, so 0x60 means 24 bytes: too many
        // for a bare 20-byte segment, just right once 4 data bytes follow. A UDP length may fall
        // short of the datagram, 8 out of 11 here, but may not exceed it or be below 8. ICMP has
        // no minimum on the way out, so even an empty one passes.
        const header_case cases[] = {
            {"tcp", tcp, [](bytes &) {}, 1},
            {"tcp shorter than 20", tcp, shrink_ip(1), 0},
            {"tcp data offset 4", tcp, [t](bytes &b) { b[t + 12] = 0x40; }, 0},
            {"tcp data offset 0", tcp, [t](bytes &b) { b[t + 12] = 0x00; }, 0},
            {"tcp data offset past the segment", tcp, [t](bytes &b) { b[t + 12] = 0x60; }, 0},
            {"tcp data offset 6 in 24 bytes", tcp4, [t](bytes &b) { b[t + 12] = 0x60; }, 1},
            {"tcp data offset 15", tcp4, [t](bytes &b) { b[t + 12] = 0xF0; }, 0},
            {"udp", udp, [](bytes &) {}, 1},
            {"udp shorter than 8", udp, shrink_ip(1), 0},
            {"udp length 7", udp, [t](bytes &b) { set16(b, t + 4, 7); }, 0},
            {"udp length 0", udp, [t](bytes &b) { set16(b, t + 4, 0); }, 0},
            {"udp length past the datagram", udp, [t](bytes &b) { set16(b, t + 4, 9); }, 0},
            {"udp length short of the datagram", udp3, [t](bytes &b) { set16(b, t + 4, 8); }, 1},
            {"icmp", icmp, [](bytes &) {}, 1},
            {"icmp with no bytes at all", icmp, shrink_ip(8), 1},
        };
        for (const header_case &c : cases) run(c, out);
    }
}

TEST_F(Check, AnswerOfAnOutboundConnection) {
    for (frame_plan conn : {web4(), web6()}) {
        SCOPED_TRACE(int(conn.ip));
        pkr_firewall_reset();
        ASSERT_EQ(judge(out, conn), 1);
        struct variant {
            const char *what;
            std::function<void(frame_plan &)> change;
            int expected;
        };
        // Each row changes one thing in an ACK answer that would pass. A TCP answer needs ACK or
        // RST set, its ports and addresses must mirror the outbound frame, and the protocol must
        // agree. Address byte 15 lies outside an IPv4 address, so changing it matters only for
        // IPv6.
        const variant variants[] = {
            {"syn ack", [](frame_plan &s) { s.flags = syn | ack; }, 1},
            {"ack", [](frame_plan &s) { s.flags = ack; }, 1},
            {"psh ack", [](frame_plan &s) { s.flags = psh | ack; }, 1},
            {"rst", [](frame_plan &s) { s.flags = rst; }, 1},
            {"syn only", [](frame_plan &s) { s.flags = syn; }, 0},
            {"fin only", [](frame_plan &s) { s.flags = fin; }, 0},
            {"no flags", [](frame_plan &s) { s.flags = 0; }, 0},
            {"other remote port", [](frame_plan &s) { s.source_port = 81; }, 0},
            {"other local port", [](frame_plan &s) { s.destination_port = 50001; }, 0},
            {"ports not swapped", [](frame_plan &s) { std::swap(s.source_port, s.destination_port); }, 0},
            {"other remote address", [](frame_plan &s) { s.source[3] ^= 1; }, 0},
            {"other local address", [](frame_plan &s) { s.destination[s.ip == 4 ? 3 : 15] ^= 1; }, 0},
            {"last address byte", [](frame_plan &s) { s.source[15] ^= 1; }, conn.ip == 4 ? 1 : 0},
            {"addresses not swapped", [](frame_plan &s) { std::swap(s.source, s.destination); }, 0},
            {"udp instead of tcp", [](frame_plan &s) { s.protocol = 17; }, 0},
        };
        for (const variant &v : variants) {
            frame_plan s = answer(conn, ack);
            v.change(s);
            EXPECT_EQ(judge(in, s), v.expected) << v.what;
        }
    }
}

TEST_F(Check, FlowsKeepTheirIpVersion) {
    ASSERT_EQ(judge(out, web4()), 1);
    // The same first four address bytes, but an IPv6 answer.
    frame_plan s = answer(web4(), ack);
    // Only the version changes, while the address bytes, ports and flags stay as they were. The
    // refusal shows that the version is part of what a flow is matched on, and the last check
    // shows that the flow itself is still there.
    s.ip = 6;
    EXPECT_EQ(judge(in, s), 0);
    EXPECT_EQ(judge(in, answer(web4(), ack)), 1);
}

TEST_F(Check, UdpAnswerPassesAndOtherUdpDoesNot) {
    frame_plan dns = udp4(40000, 53);
    ASSERT_EQ(judge(out, dns), 1);
    // UDP has no flags to prove an answer, so matching ports and addresses are enough. Moving the
    // remote port from 53 to 54 is enough to lose the match.
    EXPECT_EQ(judge(in, answer(dns, 0)), 1);
    frame_plan other = answer(dns, 0);
    other.source_port = 54;
    EXPECT_EQ(judge(in, other), 0);
}

// The age of a flow is counted in examined frames, not in time. The judged frame itself counts:
// after 8190 others it is number 8191 and passes, after 8191 others it is number 8192 and is
// refused.
TEST_F(Check, FlowLivesFor8191ExaminedFrames) {
    for (frame_plan conn : {web4(), web6()}) {
        SCOPED_TRACE(int(conn.ip));
        // The answer as the 8191st examined frame after the outbound one passes.
        pkr_firewall_reset();
        ASSERT_EQ(judge(out, conn), 1);
        examine(8190);
        EXPECT_EQ(judge(in, answer(conn, ack)), 1);
        // As the 8192nd it does not.
        pkr_firewall_reset();
        ASSERT_EQ(judge(out, conn), 1);
        examine(8191);
        EXPECT_EQ(judge(in, answer(conn, ack)), 0);
        // Blocked frames age it as well as allowed ones.
        pkr_firewall_reset();
        ASSERT_EQ(judge(out, conn), 1);
        const bytes request = build(answer(conn, syn));
        // A bare SYN towards the client is refused by the defaults even though the flow is known,
        // yet each one moves the clock, unlike the early refusals.
        for (int i = 0; i < 8191; ++i) ASSERT_EQ(judge(in, request), 0);
        EXPECT_EQ(judge(in, answer(conn, ack)), 0);
    }
}

TEST_F(Check, OutboundFramesRefreshAFlowAndAnswersDoNot) {
    const frame_plan conn = web4();
    ASSERT_EQ(judge(out, conn), 1);
    examine(8000);
    // Counted from the first outbound frame the coming answer would be number 16192, far too late.
    // It passes only because this frame restarts the count.
    ASSERT_EQ(judge(out, conn), 1);  // refreshed
    examine(8190);
    EXPECT_EQ(judge(in, answer(conn, ack)), 1);  // 8191st after the refresh
    // That answer did not refresh the flow: the next one is the 8192nd.
    EXPECT_EQ(judge(in, answer(conn, ack)), 0);
}

TEST_F(Check, ARuleAddedInBetweenForgetsTheFlow) {
    ASSERT_EQ(judge(out, web4()), 1);
    // The rule is for inbound IPv6 UDP on port 9 and cannot match the answer, so the refusal must
    // come from the flow having been dropped. Adding a rule empties the flow memory, and the next
    // outbound frame fills it again.
    ASSERT_EQ(pkr_firewall_add_rule(rule(0, 0, 6, 17, 9, 9)), 1);  // unrelated
    EXPECT_EQ(judge(in, answer(web4(), ack)), 0);
    ASSERT_EQ(judge(out, web4()), 1);
    EXPECT_EQ(judge(in, answer(web4(), ack)), 1);
}

TEST_F(Check, DhcpReplyPassesAndNothingElseOfItsKind) {
    struct dhcp_case {
        const char *what;
        frame_plan plan;
        uint32_t profile;
        int expected;
    };
    // The addresses stay those of the IPv4 plan, only the version changes. DHCPv6 replies have no
    // exception of their own, so without a flow this one is refused.
    frame_plan v6reply = udp4(547, 546);
    v6reply.ip = 6;
    const dhcp_case cases[] = {
        {"67 to 68", udp4(67, 68), 1, 1},
        {"67 to 68 profile 0", udp4(67, 68), 0, 1},
        {"67 to 68 strict", udp4(67, 68), 3, 0},
        {"68 to 67", udp4(68, 67), 1, 0},
        {"67 to 69", udp4(67, 69), 1, 0},
        {"66 to 68", udp4(66, 68), 1, 0},
        {"dhcpv6 547 to 546", v6reply, 1, 0},
    };
    for (const dhcp_case &c : cases) {
        // The reset puts the profile back to its default, so the profile of the case has to be set
        // after it. It also clears the flows, so no reply can pass as the answer to something sent
        // earlier.
        pkr_firewall_reset();
        pkr_firewall_set_profile(c.profile);
        EXPECT_EQ(judge(in, c.plan), c.expected) << c.what;
    }
    // A client's request goes out by default.
    pkr_firewall_reset();
    EXPECT_EQ(judge(out, udp4(68, 67)), 1);
}

TEST_F(Check, NeighbourDiscoveryPassesOnlyWhenWellFormed) {
    struct nd_case {
        const char *what;
        frame_plan plan;
        int expected;
    };
    const address link_local = v6(0xfe80, 1), global = v6(0x2001, 1);
    // The plan is taken by value and handed back changed, so one case cannot affect another.
    const auto with = [](frame_plan s, std::function<void(frame_plan &)> f) {
        f(s);
        return s;
    };
    // Only the router advertisement needs a link-local source, which means the top ten bits of
    // fe80::/10. So febf still passes, while fec0, fe40 and ff80 differ within those bits. The hop
    // limit must be exactly 255: routers lower it, so a frame that still has 255 was sent on the
    // same link.
    const nd_case cases[] = {
        {"router solicitation", icmp6(133, global), 1},
        {"neighbour solicitation", icmp6(135, global), 1},
        {"neighbour advertisement", icmp6(136, link_local), 1},
        {"router advertisement link-local", icmp6(134, link_local), 1},
        {"router advertisement febf::", icmp6(134, v6(0xfebf, 1)), 1},
        {"router advertisement fec0::", icmp6(134, v6(0xfec0, 1)), 0},
        {"router advertisement fe40::", icmp6(134, v6(0xfe40, 1)), 0},
        {"router advertisement ff80::", icmp6(134, v6(0xff80, 1)), 0},
        {"router advertisement global", icmp6(134, global), 0},
        {"redirect", icmp6(137, link_local), 0},
        {"echo request", icmp6(128, link_local), 0},
        {"hop limit 64", with(icmp6(135, link_local), [](frame_plan &s) { s.hop_limit = 64; }), 0},
        {"hop limit 254", with(icmp6(135, link_local), [](frame_plan &s) { s.hop_limit = 254; }), 0},
        {"code 1", with(icmp6(135, link_local), [](frame_plan &s) { s.icmp_code = 1; }), 0},
        {"payload of 8", with(icmp6(135, link_local), [](frame_plan &s) { s.data = 0; }), 1},
        {"icmpv4", with(icmp6(135, link_local), [](frame_plan &s) { s.ip = 4; s.protocol = 1; }), 0},
    };
    for (const nd_case &c : cases) EXPECT_EQ(judge(in, c.plan), c.expected) << c.what;

    pkr_firewall_set_profile(3);
    EXPECT_EQ(judge(in, icmp6(135, link_local)), 0);
}

// The type and code lie past a payload shorter than 8; they must not be read.
TEST_F(Check, NeighbourDiscoveryWithShortPayloadIsBlocked) {
    bytes frame = build(icmp6(135, v6(0xfe80, 1)));
    for (uint16_t payload = 0; payload < 8; ++payload) {
        bytes cut(frame.begin(), frame.begin() + 54 + payload);
        // The length field is set to match the cut, so the frame is consistent and is not refused
        // for claiming more than it holds. It is refused because fewer than 8 bytes of ICMPv6
        // remain; the payload of 8 in the test above passes.
        set16(cut, 18, payload);
        EXPECT_EQ(judge(in, cut), 0) << payload;
    }
}

TEST_F(Check, RuleOrderDecidesPort22) {
    const firewall_rule block22 = rule(0, 0, 4, 6, 22, 22), allow22 = rule(0, 1, 4, 6, 22, 22);
    frame_plan ssh = answer(web4(), syn);
    ssh.destination_port = 22;
    // Rules are tried in the order they were added and the first match decides. With the block
    // first the later allow is not reached, and the second half swaps the two to show the opposite
    // verdict.
    ASSERT_EQ(pkr_firewall_add_rule(block22), 1);
    ASSERT_EQ(pkr_firewall_add_rule(allow22), 1);
    EXPECT_EQ(judge(in, ssh), 0);
    pkr_firewall_reset();
    ASSERT_EQ(pkr_firewall_add_rule(allow22), 1);
    ASSERT_EQ(pkr_firewall_add_rule(block22), 1);
    EXPECT_EQ(judge(in, ssh), 1);
}

// One allow rule against an inbound SYN to port 22, which the defaults refuse.
TEST_F(Check, RuleMatchingFieldByField) {
    struct match_case {
        const char *what;
        firewall_rule rule;
        int matches;
    };
    // Zero for version or protocol means any, direction 2 means both ways, and a port range of
    // 0..0 means any port, since it matches port 22 here. Other ranges include both ends, so 1..22
    // and 22..65535 match while 0..21 and 23..100 do not. The defaults refuse this SYN, so the
    // verdict equals whether the rule matched.
    const match_case cases[] = {
        {"everything", rule(2, 1, 0, 0, 0, 0), 1},
        {"inbound", rule(0, 1, 0, 0, 0, 0), 1},
        {"outbound", rule(1, 1, 0, 0, 0, 0), 0},
        {"ipv4", rule(0, 1, 4, 0, 0, 0), 1},
        {"ipv6", rule(0, 1, 6, 0, 0, 0), 0},
        {"tcp", rule(0, 1, 0, 6, 0, 0), 1},
        {"udp", rule(0, 1, 0, 17, 0, 0), 0},
        {"port 22", rule(0, 1, 4, 6, 22, 22), 1},
        {"ports 1..22", rule(0, 1, 4, 6, 1, 22), 1},
        {"ports 22..65535", rule(0, 1, 4, 6, 22, 65535), 1},
        {"ports 0..21", rule(0, 1, 4, 6, 0, 21), 0},
        {"ports 23..100", rule(0, 1, 4, 6, 23, 100), 0},
        {"the source port does not count", rule(0, 1, 4, 6, 50000, 50000), 0},
        {"inactive", rule(0, 1, 4, 6, 22, 22, 0), 0},
    };
    frame_plan ssh = answer(web4(), syn);
    ssh.source_port = 50000;
    ssh.destination_port = 22;
    for (const match_case &c : cases) {
        pkr_firewall_reset();
        ASSERT_EQ(pkr_firewall_add_rule(c.rule), 1) << c.what;
        EXPECT_EQ(judge(in, ssh), c.matches) << c.what;
    }
}

TEST_F(Check, PortlessFramesMatchOnlyRulesWithoutALowerBound) {
    frame_plan echo;  // inbound ICMP echo request: refused by default
    echo.protocol = 1;
    echo.icmp_type = 8;
    echo.source = v4(8, 8, 8, 8);
    echo.destination = v4(10, 0, 0, 2);
    struct port_case {
        firewall_rule rule;
        int expected;
    };
    // A frame without ports is matched as if its port were 0. The range 0..100 therefore takes it,
    // while 1..65535 does not, although that covers each real port number.
    const port_case cases[] = {
        {rule(0, 1, 4, 1, 0, 0), 1},
        {rule(0, 1, 0, 0, 0, 100), 1},
        {rule(0, 1, 4, 1, 1, 1), 0},
        {rule(0, 1, 4, 1, 1, 65535), 0},
    };
    EXPECT_EQ(judge(in, echo), 0);
    for (const port_case &c : cases) {
        pkr_firewall_reset();
        ASSERT_EQ(pkr_firewall_add_rule(c.rule), 1);
        EXPECT_EQ(judge(in, echo), c.expected) << c.rule.port_low << ".." << c.rule.port_high;
    }
}

TEST_F(Check, RulesOverrideTheDefaultsBothWays) {
    // An outbound block rule stops what the default allows, and remembers nothing.
    ASSERT_EQ(pkr_firewall_add_rule(rule(1, 0, 0, 6, 80, 80)), 1);
    EXPECT_EQ(judge(out, web4()), 0);
    EXPECT_EQ(judge(in, answer(web4(), ack)), 0);
    // An outbound allow rule remembers the flow like the default does.
    pkr_firewall_reset();
    ASSERT_EQ(pkr_firewall_add_rule(rule(1, 1, 4, 6, 80, 80)), 1);
    EXPECT_EQ(judge(out, web4()), 1);
    EXPECT_EQ(judge(in, answer(web4(), ack)), 1);
    // An inactive rule is skipped.
    pkr_firewall_reset();
    ASSERT_EQ(pkr_firewall_add_rule(rule(1, 0, 0, 0, 0, 0, 0)), 1);
    EXPECT_EQ(judge(out, web4()), 1);
}

TEST_F(Check, StrictProfileLetsInOnlyWhatARuleAllows) {
    pkr_firewall_set_profile(3);
    EXPECT_EQ(judge(out, web4()), 0);
    ASSERT_EQ(pkr_firewall_add_rule(rule(1, 1, 0, 0, 0, 0)), 1);
    EXPECT_EQ(judge(out, web4()), 1);
    // The outbound frame was allowed by a rule, but under profile 3 that does not let its answer
    // in. The inbound rule added next empties the flow memory as well, so the final pass can only
    // be due to that rule.
    EXPECT_EQ(judge(in, answer(web4(), ack)), 0);  // flows are not consulted
    ASSERT_EQ(pkr_firewall_add_rule(rule(0, 1, 4, 6, 50000, 50000)), 1);
    EXPECT_EQ(judge(in, answer(web4(), ack)), 1);
}

TEST_F(Check, ProfilesZeroToTwoShareTheDefaults) {
    for (uint32_t profile = 0; profile <= 2; ++profile) {
        pkr_firewall_reset();
        pkr_firewall_set_profile(profile);
        EXPECT_EQ(judge(out, web4()), 1) << profile;
        EXPECT_EQ(judge(in, answer(web4(), ack)), 1) << profile;
        EXPECT_EQ(judge(in, answer(web4(), syn)), 0) << profile;
        EXPECT_EQ(judge(in, icmp6(135, v6(0xfe80, 1))), 1) << profile;
    }
}

namespace {

// The source port is part of the flow, so each port gives a flow of its own to the same server.
frame_plan client(uint16_t port) {
    frame_plan s = web4();
    s.source_port = port;
    return s;
}

}  // namespace

TEST_F(Check, SixtyFourLiveFlowsAndTheLeastRecentlyRefreshedIsReplaced) {
    for (uint16_t i = 0; i < 64; ++i) ASSERT_EQ(judge(out, client(1000 + i)), 1);
    // Refreshing a known flow takes no new record.
    for (int k = 0; k < 5; ++k) ASSERT_EQ(judge(out, client(1000)), 1);
    for (uint16_t i = 0; i < 64; ++i) ASSERT_EQ(judge(in, answer(client(1000 + i), ack)), 1) << i;
    // Flow 1001 is now the one refreshed longest ago.
    ASSERT_EQ(judge(out, client(2000)), 1);
    EXPECT_EQ(judge(in, answer(client(2000), ack)), 1);
    EXPECT_EQ(judge(in, answer(client(1001), ack)), 0);
    for (uint16_t i = 0; i < 64; ++i)
        if (i != 1) {
            EXPECT_EQ(judge(in, answer(client(1000 + i), ack)), 1) << i;
        }
    // Next goes 1002, then 1003.
    ASSERT_EQ(judge(out, client(2001)), 1);
    ASSERT_EQ(judge(out, client(2002)), 1);
    EXPECT_EQ(judge(in, answer(client(1002), ack)), 0);
    EXPECT_EQ(judge(in, answer(client(1003), ack)), 0);
    EXPECT_EQ(judge(in, answer(client(1004), ack)), 1);
}

TEST_F(Check, AnExpiredFlowIsRememberedAnew) {
    for (uint16_t i = 0; i < 64; ++i) ASSERT_EQ(judge(out, client(1000 + i)), 1);
    // Here 9000 is simply past the 8191 frames a flow lives. The loop at the end shows that
    // renewing 1005 does not bring the other 63 back.
    examine(9000);  // all expired
    ASSERT_EQ(judge(out, client(1005)), 1);  // expired, so remembered anew
    EXPECT_EQ(judge(in, answer(client(1005), ack)), 1);
    for (uint16_t i = 0; i < 64; ++i)
        if (i != 5) {
            EXPECT_EQ(judge(in, answer(client(1000 + i), ack)), 0) << i;
        }
}

// Seven frames in three directions under two profiles make 42 calls, and the switched-off call
// makes 43. Early refusals, such as direction 2 or the 13-byte frame, must count as blocked. There
// is no reset along the way, since it would clear the counters, while changing the profile keeps
// them.
TEST_F(Check, EveryCallMovesExactlyOneCounter) {
    const bytes frames[] = {build(web4()), build(answer(web4(), ack)), build(answer(web4(), syn)), arp_frame(),
                            build(udp4(67, 68)), build(icmp6(134, v6(0x2001, 1))), bytes(13, 0)};
    uint64_t calls = 0;
    for (uint32_t profile : {1u, 3u}) {
        pkr_firewall_set_profile(profile);
        for (const bytes &f : frames)
            for (uint32_t direction : {in, out, 2u}) {
                judge(direction, f);
                ++calls;
            }
    }
    pkr_firewall_enable(0);
    judge(in, nullptr, 0);
    ++calls;
    EXPECT_EQ(pkr_firewall_allowed() + pkr_firewall_blocked(), calls);
}
