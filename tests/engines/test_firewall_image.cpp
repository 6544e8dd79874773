// The 592-byte "PFW1" configuration image: its layout and CRC-32, export
// refusals, and an import that takes a whole valid image or nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "engines/firewall.h"
#include "firewall_frames.h"

using namespace fw;

namespace {

using image = std::array<uint8_t, pkr_firewall_image_bytes>;

// Reflected CRC-32 of IEEE 802.3, one bit at a time.
uint32_t crc32(const uint8_t *p, size_t n) {
    // The register starts as all ones and is inverted at the end. In the inner step the low bit is
    // turned into a mask: 1 gives all ones and applies the polynomial, 0 gives zero and leaves a
    // plain shift.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// Writes the checksum over the image with its own field taken as zero.
void seal(image &im) {
    // The old checksum has to be cleared first, because an image that is changed and sealed again
    // would otherwise include it in the new sum. The result is stored low byte first at offsets 12
    // to 15.
    std::memset(im.data() + 12, 0, 4);
    uint32_t c = crc32(im.data(), im.size());
    for (int k = 0; k < 4; ++k) im[12 + k] = static_cast<uint8_t>(c >> (8 * k));
}

// Builds the expected image without the engine's help. The header takes 16 bytes and the 64 slots
// of 9 bytes take 576, which gives 592. The rules may number at most 64, since slots are written
// without a check. Unused slots and the reserved bytes stay zero.
image make_image(uint8_t profile, uint8_t enabled, const std::vector<firewall_rule> &rules) {
    image im{};
    std::memcpy(im.data(), "PFW1", 4);
    im[4] = profile;
    im[5] = enabled;
    im[6] = static_cast<uint8_t>(rules.size());
    for (size_t i = 0; i < rules.size(); ++i) {
        uint8_t *slot = im.data() + 16 + 9 * i;
        const firewall_rule &r = rules[i];
        slot[0] = r.direction;
        slot[1] = r.action;
        slot[2] = r.ip_version;
        slot[3] = r.protocol;
        slot[4] = static_cast<uint8_t>(r.port_low);
        slot[5] = static_cast<uint8_t>(r.port_low >> 8);
        slot[6] = static_cast<uint8_t>(r.port_high);
        slot[7] = static_cast<uint8_t>(r.port_high >> 8);
        slot[8] = r.active;
    }
    seal(im);
    return im;
}

image exported() {
    image im;
    // Filling with 0xCC first means that a byte the export failed to write would differ from the
    // zero expected there.
    im.fill(0xCC);
    EXPECT_EQ(pkr_firewall_export_config(im.data(), static_cast<uint32_t>(im.size())), 1);
    return im;
}

int import(const image &im) { return pkr_firewall_import_config(im.data(), static_cast<uint32_t>(im.size())); }

// The ports have two different bytes, such as 0x1234, so a swapped byte order would show. One rule
// is inactive, and none of them matches the web4 frames, so the defaults still decide those.
const std::vector<firewall_rule> sample_rules = {
    rule(0, 1, 4, 6, 22, 22),
    rule(1, 0, 6, 17, 0x1234, 0xABCD),
    rule(2, 1, 0, 0, 0, 0, 0),
    rule(0, 0, 0, 255, 1, 65535),
    rule(1, 1, 4, 58, 0x0100, 0x0201),
};

void configure(uint32_t profile, int on, const std::vector<firewall_rule> &rules) {
    // The reset has to come first, since it would wipe the rules, profile and switch set after it.
    pkr_firewall_reset();
    for (const firewall_rule &r : rules) ASSERT_EQ(pkr_firewall_add_rule(r), 1);
    pkr_firewall_set_profile(profile);
    pkr_firewall_enable(on);
}

}  // namespace

TEST(FirewallImage, Crc32CheckValue) {
    // This is the published check value of CRC-32 for these nine digits. It vouches for the helper
    // that the other tests measure the engine against.
    EXPECT_EQ(crc32(reinterpret_cast<const uint8_t *>("123456789"), 9), 0xCBF43926u);
}

TEST(FirewallImage, ExportWritesTheLayoutAndChecksum) {
    EXPECT_EQ(exported(), make_image(1, 1, {}));
    configure(2, 0, sample_rules);
    const image im = exported();
    EXPECT_EQ(im, make_image(2, 0, sample_rules));
    EXPECT_EQ(std::memcmp(im.data(), "PFW1", 4), 0);
    // Ports are little-endian in the slot.
    EXPECT_EQ(im[16 + 9 + 4], 0x34);
    EXPECT_EQ(im[16 + 9 + 5], 0x12);
    // With 64 rules the last slot is in use and ends exactly at byte 592.
    configure(3, 1, std::vector<firewall_rule>(64, rule(2, 0, 6, 6, 7, 8)));
    EXPECT_EQ(exported(), make_image(3, 1, std::vector<firewall_rule>(64, rule(2, 0, 6, 6, 7, 8))));
}

TEST(FirewallImage, ExportWritesExactly592BytesAndRefusesSmallBuffers) {
    configure(0, 1, sample_rules);
    std::vector<uint8_t> big(700, 0xAA);
    ASSERT_EQ(pkr_firewall_export_config(big.data(), 700), 1);
    EXPECT_EQ(std::memcmp(big.data(), make_image(0, 1, sample_rules).data(), 592), 0);
    for (size_t i = 592; i < big.size(); ++i) EXPECT_EQ(big[i], 0xAA) << i;

    std::vector<uint8_t> small(592, 0xAA);
    EXPECT_EQ(pkr_firewall_export_config(small.data(), 591), 0);
    EXPECT_EQ(pkr_firewall_export_config(small.data(), 0), 0);
    // A refused export must leave the buffer as it was, even when it is only one byte short.
    EXPECT_EQ(small, std::vector<uint8_t>(592, 0xAA));
    EXPECT_EQ(pkr_firewall_export_config(nullptr, 592), 0);
}

TEST(FirewallImage, ExportChangesNothing) {
    ASSERT_EQ(judge(out, web4()), 1);
    exported();
    // The flow survives an export, whereas an import drops it, as the next test shows.
    EXPECT_EQ(judge(in, answer(web4(), ack)), 1);
    EXPECT_EQ(pkr_firewall_allowed(), 2u);
}

TEST(FirewallImage, RoundTripKeepsConfigurationAndCountersAndForgetsFlows) {
    configure(2, 1, sample_rules);
    ASSERT_EQ(judge(out, web4()), 1);
    ASSERT_EQ(judge(in, answer(web4(), ack)), 1);
    ASSERT_EQ(judge(in, answer(web4(), syn)), 0);
    const image im = exported();
    ASSERT_EQ(import(im), 1);
    EXPECT_EQ(exported(), im);
    EXPECT_EQ(pkr_firewall_profile(), 2u);
    EXPECT_EQ(pkr_firewall_enabled(), 1u);
    EXPECT_EQ(pkr_firewall_rule_count(), sample_rules.size());
    // The counters are read before the next judge call, which would raise the blocked count to 2.
    // They still hold the two passes and one refusal from before the import.
    EXPECT_EQ(pkr_firewall_allowed(), 2u);
    EXPECT_EQ(pkr_firewall_blocked(), 1u);
    EXPECT_EQ(judge(in, answer(web4(), ack)), 0);  // the flow is forgotten

    // Into an engine configured quite differently.
    configure(3, 0, {rule(1, 0, 0, 0, 0, 0)});
    ASSERT_EQ(import(im), 1);
    EXPECT_EQ(exported(), im);
    for (size_t i = 0; i < sample_rules.size(); ++i) {
        firewall_rule r{};
        ASSERT_EQ(pkr_firewall_get_rule(static_cast<uint32_t>(i), &r), 1);
        EXPECT_EQ(std::memcmp(&r, &sample_rules[i], 9), 0) << i;
    }
    EXPECT_EQ(pkr_firewall_enabled(), 1u);
    EXPECT_EQ(pkr_firewall_profile(), 2u);
}

TEST(FirewallImage, ImportTakesTheSwitchAndProfile) {
    ASSERT_EQ(import(make_image(3, 0, {})), 1);
    EXPECT_EQ(pkr_firewall_enabled(), 0u);
    EXPECT_EQ(pkr_firewall_profile(), 3u);
    EXPECT_EQ(judge(in, nullptr, 0), 1);  // switched off
    ASSERT_EQ(import(make_image(0, 1, {})), 1);
    EXPECT_EQ(pkr_firewall_enabled(), 1u);
    EXPECT_EQ(pkr_firewall_profile(), 0u);
}

TEST(FirewallImage, ImportRefusesWrongLengthsAndNull) {
    configure(2, 1, sample_rules);
    const image before = exported();
    const image im = make_image(0, 1, {});
    std::vector<uint8_t> longer(im.begin(), im.end());
    longer.push_back(0);
    EXPECT_EQ(pkr_firewall_import_config(im.data(), 591), 0);
    EXPECT_EQ(pkr_firewall_import_config(longer.data(), 593), 0);
    EXPECT_EQ(pkr_firewall_import_config(im.data(), 0), 0);
    EXPECT_EQ(pkr_firewall_import_config(nullptr, 592), 0);
    EXPECT_EQ(exported(), before);
    // The first 592 bytes of the longer buffer are a valid image, so the refusal at 593 was for
    // the length alone.
    EXPECT_EQ(pkr_firewall_import_config(longer.data(), 592), 1);
}

TEST(FirewallImage, EverySingleByteChangeIsRefused) {
    const image good = make_image(2, 1, sample_rules);
    configure(0, 0, {rule(1, 0, 4, 6, 80, 80)});
    const image before = exported();
    // A CRC-32 catches each change confined to one byte, so all 1776 altered images must fail,
    // including those changed in the reserved bytes or in unused slots. The settings before and
    // after are compared to show that no refused import left a trace.
    for (size_t at = 0; at < good.size(); ++at) {
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            image bad = good;
            bad[at] ^= flip;
            ASSERT_EQ(import(bad), 0) << "byte " << at << " ^ " << int(flip);
        }
    }
    EXPECT_EQ(exported(), before);
    EXPECT_EQ(import(good), 1);
}

TEST(FirewallImage, ValidChecksumOverBadValuesIsRefusedAndOldRulesStay) {
    struct bad_case {
        const char *what;
        std::function<void(image &)> spoil;
    };
    // The fifth and last rule starts at byte 52, with four good rules before it. An import that
    // stored rules while still checking them would already have replaced the old table when it met
    // the bad one.
    const size_t last = 16 + 9 * (sample_rules.size() - 1);
    // The range 0x0100..0x00FF is 256 down to 255 and so is invalid. Read with the bytes swapped
    // it would be 1 to 65280 and look fine, so this row also checks the byte order.
    const bad_case cases[] = {
        {"magic PFW2", [](image &im) { im[3] = '2'; }},
        {"magic pfw1", [](image &im) { std::memcpy(im.data(), "pfw1", 4); }},
        {"profile 4", [](image &im) { im[4] = 4; }},
        {"profile 255", [](image &im) { im[4] = 255; }},
        {"switch 2", [](image &im) { im[5] = 2; }},
        {"count 65", [](image &im) { im[6] = 65; }},
        {"count 255", [](image &im) { im[6] = 255; }},
        {"byte 7 is 1", [](image &im) { im[7] = 1; }},
        {"byte 7 is 0x80", [](image &im) { im[7] = 0x80; }},
        {"ports 80..79", [last](image &im) { im[last + 4] = 80; im[last + 5] = 0; im[last + 6] = 79; im[last + 7] = 0; }},
        {"ports 0x0100..0x00FF", [last](image &im) { im[last + 4] = 0; im[last + 5] = 1; im[last + 6] = 0xFF; im[last + 7] = 0; }},
        {"direction 3", [last](image &im) { im[last] = 3; }},
        {"action 2", [last](image &im) { im[last + 1] = 2; }},
        {"ip version 5", [last](image &im) { im[last + 2] = 5; }},
        {"active 2", [last](image &im) { im[last + 8] = 2; }},
        {"first slot direction 255", [](image &im) { im[16] = 255; }},
    };
    configure(1, 1, {rule(1, 0, 4, 6, 80, 80)});
    const image before = exported();
    for (const bad_case &c : cases) {
        image im = make_image(2, 1, sample_rules);
        c.spoil(im);
        // Sealing after the damage makes the checksum right again, so the refusal must come from
        // the value itself.
        seal(im);
        EXPECT_EQ(import(im), 0) << c.what;
    }
    EXPECT_EQ(exported(), before);
    EXPECT_EQ(judge(out, web4()), 0);  // the old block rule is still in force
}

TEST(FirewallImage, SlotsBeyondTheCountAndReservedBytesAreNotInterpreted) {
    image im = make_image(1, 1, {rule(0, 1, 4, 6, 22, 22)});
    std::memset(im.data() + 8, 0xDE, 4);
    // The fill starts at byte 25, just behind the only rule, and its 567 bytes reach the end of
    // the image. The export afterwards has zeros there and in the reserved bytes, so the import
    // did not keep them.
    std::memset(im.data() + 16 + 9, 0xFF, 9 * 63);  // invalid rules past the count
    seal(im);
    ASSERT_EQ(import(im), 1);
    EXPECT_EQ(pkr_firewall_rule_count(), 1u);
    EXPECT_EQ(exported(), make_image(1, 1, {rule(0, 1, 4, 6, 22, 22)}));
}

TEST(FirewallImage, CountZeroEmptiesTheTable) {
    configure(1, 1, sample_rules);
    ASSERT_EQ(import(make_image(1, 1, {})), 1);
    EXPECT_EQ(pkr_firewall_rule_count(), 0u);
    firewall_rule r{};
    EXPECT_EQ(pkr_firewall_get_rule(0, &r), 0);
    EXPECT_EQ(judge(out, web4()), 1);
}

TEST(FirewallImage, AFullTableImports) {
    std::vector<firewall_rule> rules;
    // The fields vary with i yet stay valid: the upper port is twice the lower, so a range is
    // never reversed. For i = 63 the rule is inbound, allow, IPv6, protocol 63, ports 63 to 126.
    for (uint16_t i = 0; i < 64; ++i) rules.push_back(rule(i % 3, i & 1, (i & 2) ? 6 : 4, static_cast<uint8_t>(i), i, static_cast<uint16_t>(i * 2)));
    const image im = make_image(3, 1, rules);
    ASSERT_EQ(import(im), 1);
    EXPECT_EQ(pkr_firewall_rule_count(), 64u);
    EXPECT_EQ(exported(), im);
}
