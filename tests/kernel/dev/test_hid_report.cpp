// Pointer report descriptors: where the fields are found, what is refused,
// and one report read into a move or a screen position.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "fixtures/hid_descriptors.h"
#include "kernel/dev/hid_report.h"

using fixture::cat;
using bytes = std::vector<uint8_t>;

namespace {

// Items with 4-byte data, so a case can say any value.
bytes item4(uint8_t prefix, uint32_t v) {
    return {static_cast<uint8_t>(prefix | 3), static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
}
bytes logical(int32_t min, int32_t max) {
    return cat({item4(0x14, static_cast<uint32_t>(min)), item4(0x24, static_cast<uint32_t>(max))});
}
bytes size_count(uint32_t size, uint32_t count) { return cat({item4(0x74, size), item4(0x94, count)}); }
const bytes generic_desktop{0x05, 0x01}, button_page{0x05, 0x09};
const bytes usage_x{0x09, 0x30}, usage_y{0x09, 0x31}, usage_wheel{0x09, 0x38};
const bytes data_absolute{0x81, 0x02}, data_relative{0x81, 0x06}, constant{0x81, 0x01}, array{0x81, 0x00};
const bytes open{0xA1, 0x01}, close{0xC0}, push{0xA4}, pop{0xB4};

// X and Y absolute in one collection, min..max in size bits each.
bytes absolute_pointer(uint32_t size, int32_t min, int32_t max) {
    return cat({generic_desktop, open, usage_x, usage_y, logical(min, max), size_count(size, 2), data_absolute, close});
}
// X and Y relative 8-bit after the given items.
bytes relative_after(const bytes &before) {
    return cat({before, generic_desktop, usage_x, usage_y, logical(-127, 127), size_count(8, 2), data_relative});
}
const bytes plain_relative = cat({open, relative_after({}), close});

std::string show(const pkr_hid_field &f) {
    if (!f.size) return "-";
    char s[80];
    snprintf(s, sizeof s, "%u+%u %s %d..%d", f.bit, f.size, f.relative ? "rel" : "abs", f.minimum, f.maximum);
    return s;
}

std::string show(const pkr_hid_pointer &p) {
    std::string s = "id " + std::to_string(p.report_id) + " bytes " + std::to_string(p.report_bytes) + " x " +
                    show(p.x) + " y " + show(p.y) + " wheel " + show(p.wheel) + " buttons";
    for (const pkr_hid_field &b : p.buttons) s += " " + (b.size ? std::to_string(b.bit) : std::string("-"));
    return s;
}

// ---- descriptors ---------------------------------------------------------------------------

struct parse_case {
    const char *name;
    bytes descriptor;
    std::string pointer;  // as show() writes it; empty when refused
};

std::vector<parse_case> parse_cases() {
    const std::string plain = "id 0 bytes 2 x 0+8 rel -127..127 y 8+8 rel -127..127 wheel - buttons - - - - -";
    return {
        {"Tablet", fixture::tablet_descriptor(),
         "id 0 bytes 6 x 8+16 abs 0..32767 y 24+16 abs 0..32767 wheel 40+8 rel -127..127 buttons 0 1 2 - -"},
        {"WheelMouse", fixture::wheel_mouse_descriptor(),
         "id 0 bytes 4 x 8+8 rel -127..127 y 16+8 rel -127..127 wheel 24+8 rel -127..127 buttons 0 1 2 - -"},
        {"ReportIdMouse", fixture::report_id_mouse_descriptor(),
         "id 2 bytes 6 x 16+12 rel -2047..2047 y 28+12 rel -2047..2047 wheel 40+8 rel -127..127 buttons 8 9 10 11 12"},
        {"KeyboardHasNoPointer", fixture::keyboard_descriptor(), ""},
        {"PlainRelative", plain_relative, plain},
        {"SixteenBitSignedByTwoByteData",
         {0x05, 0x01, 0x85, 0x07, 0x09, 0x30, 0x09, 0x31, 0x16, 0x01, 0x80, 0x26, 0xFF, 0x7F, 0x75, 0x10, 0x95, 0x02, 0x81, 0x06},
         "id 7 bytes 5 x 8+16 rel -32767..32767 y 24+16 rel -32767..32767 wheel - buttons - - - - -"},
        // 0xFF in one byte is -1: below the minimum 0, so no range to map.
        {"OneByteMaximumIsSigned", {0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x00, 0x25, 0xFF, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02}, ""},
        {"UsagePageAfterTheUsagesCounts",
         {0x09, 0x30, 0x09, 0x31, 0x05, 0x01, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06}, plain},
        {"FourByteUsageNamesItsPage",
         cat({button_page, item4(0x08, 0x00010030), item4(0x08, 0x00010031), logical(-127, 127), size_count(8, 2), data_relative}),
         plain},
        {"OneUsageForTwoFieldsGivesNoY",
         cat({generic_desktop, usage_x, logical(-127, 127), size_count(8, 2), data_relative}), ""},
        {"ArrayIsNoAxis", cat({generic_desktop, usage_x, usage_y, logical(-127, 127), size_count(8, 2), array}), ""},
        {"ConstantIsNoAxis", cat({generic_desktop, usage_x, usage_y, logical(-127, 127), size_count(8, 2), constant}), ""},
        {"LocalsEndAtTheMainItem",
         cat({generic_desktop, usage_x, usage_y, logical(-127, 127), size_count(8, 2), constant, data_relative}), ""},
        {"FirstXCounts", cat({relative_after({}), usage_x, data_relative}),
         "id 0 bytes 4 x 0+8 rel -127..127 y 8+8 rel -127..127 wheel - buttons - - - - -"},
        {"AbsoluteWheelIsNoWheel", cat({relative_after({}), usage_wheel, size_count(8, 1), data_absolute}),
         "id 0 bytes 3 x 0+8 rel -127..127 y 8+8 rel -127..127 wheel - buttons - - - - -"},
        {"ArrayWheelIsNoWheel", cat({relative_after({}), usage_wheel, size_count(8, 1), {0x81, 0x04}}),
         "id 0 bytes 3 x 0+8 rel -127..127 y 8+8 rel -127..127 wheel - buttons - - - - -"},
        {"PaddingMovesTheAxes", cat({size_count(3, 1), constant, relative_after({})}),
         "id 0 bytes 3 x 3+8 rel -127..127 y 11+8 rel -127..127 wheel - buttons - - - - -"},
        {"PopBringsBackThePushedSize",
         cat({generic_desktop, logical(-127, 127), size_count(8, 1), push, size_count(4, 1), usage_x, data_relative, pop,
              usage_y, data_relative}),
         "id 0 bytes 2 x 0+4 rel -127..127 y 4+8 rel -127..127 wheel - buttons - - - - -"},
        {"MixedAbsoluteAndRelativeRefused",
         cat({generic_desktop, logical(0, 100), size_count(8, 1), usage_x, data_absolute, usage_y, data_relative}), ""},
        {"AbsoluteWithoutRangeRefused", absolute_pointer(8, 5, 5), ""},
        {"XAndYInTwoReportsRefused",
         cat({generic_desktop, logical(-127, 127), size_count(8, 1), {0x85, 1}, usage_x, data_relative, {0x85, 2}, usage_y,
              data_relative}),
         ""},
        {"ReportIdZeroRefused", cat({{0x85, 0x00}, plain_relative}), ""},
        {"ReportIdAbove255Refused", cat({{0x86, 0x00, 0x01}, plain_relative}), ""},
        {"AxisOf33BitsRefused", absolute_pointer(33, 0, 100), ""},
        {"AxisOf32BitsKept", absolute_pointer(32, -5, 5),
         "id 0 bytes 8 x 0+32 abs -5..5 y 32+32 abs -5..5 wheel - buttons - - - - -"},
        {"PaddingOf64BitsKept", cat({size_count(64, 1), constant, relative_after({})}),
         "id 0 bytes 10 x 64+8 rel -127..127 y 72+8 rel -127..127 wheel - buttons - - - - -"},
        // 496 bits of padding and two bytes fill 64 bytes; one bit more is past them.
        {"ReportOf64BytesKept", cat({size_count(8, 62), constant, relative_after({})}),
         "id 0 bytes 64 x 496+8 rel -127..127 y 504+8 rel -127..127 wheel - buttons - - - - -"},
        {"ReportOf64BytesAndABitRefused", cat({size_count(1, 497), constant, relative_after({})}), ""},
        {"AbsurdCountTimesSizeRefused", cat({size_count(32, 0xFFFFFFFF), constant, relative_after({})}), ""},
        {"AbsurdCountAfterTheAxesRefused", cat({plain_relative, size_count(32, 0xFFFFFFFF), constant}), ""},
        {"OtherReportsMayBeLong",
         cat({{0x85, 1}, size_count(8, 200), constant, {0x85, 2}, relative_after({})}),
         "id 2 bytes 3 x 8+8 rel -127..127 y 16+8 rel -127..127 wheel - buttons - - - - -"},
        {"FourByteItemCutAfterTwoRefused", cat({plain_relative, {0x27, 0x00, 0x00}}), ""},
        {"TwoByteItemCutAfterOneRefused", cat({plain_relative, {0x26, 0xFF}}), ""},
        {"LongItemSkipped", cat({{0xFE, 0x03, 0x10, 0x09, 0x30, 0x81}, plain_relative}), plain},
        {"TruncatedLongItemRefused", cat({plain_relative, {0xFE, 0x04, 0x10, 0x00, 0x00}}), ""},
        {"EndCollectionWithoutCollectionRefused", cat({plain_relative, close}), ""},
        {"CollectionLeftOpenRefused", cat({open, plain_relative}), ""},
        {"PopWithoutPushRefused", cat({plain_relative, pop}), ""},
        {"NinePushesRefused", cat({push, push, push, push, push, push, push, push, push, plain_relative}), ""},
        {"SixteenCollectionsDeepKept",
         cat({open, open, open, open, open, open, open, open, open, open, open, open, open, open, open, plain_relative,
              close, close, close, close, close, close, close, close, close, close, close, close, close, close, close}),
         plain},
        {"SeventeenCollectionsDeepRefused",
         cat({open, open, open, open, open, open, open, open, open, open, open, open, open, open, open, open, plain_relative,
              close, close, close, close, close, close, close, close, close, close, close, close, close, close, close, close}),
         ""},
        {"EmptyRefused", {}, ""},
    };
}

class PointerDescriptor : public testing::TestWithParam<parse_case> {};

TEST_P(PointerDescriptor, FindsTheFields) {
    const parse_case &c = GetParam();
    pkr_hid_pointer p;
    memset(&p, 0xA5, sizeof p);
    const int ok = pkr_hid_parse_pointer(c.descriptor.data(), static_cast<uint32_t>(c.descriptor.size()), &p);
    ASSERT_EQ(ok, c.pointer.empty() ? 0 : 1) << (ok ? show(p) : "");
    if (ok) {
        EXPECT_EQ(show(p), c.pointer);
    } else {
        EXPECT_EQ(p.report_id, 0xA5) << "a refusal leaves the record untouched";
    }
}

INSTANTIATE_TEST_SUITE_P(Hid, PointerDescriptor, testing::ValuesIn(parse_cases()),
                         [](const testing::TestParamInfo<parse_case> &i) { return i.param.name; });

// ---- reports -------------------------------------------------------------------------------

// Writes value into size bits at bit, low bits first.
void put(bytes &r, uint32_t bit, uint32_t size, int64_t value) {
    for (uint32_t i = 0; i < size; ++i) {
        const uint8_t b = static_cast<uint8_t>(static_cast<uint64_t>(value) >> i & 1);
        r[(bit + i) / 8] = static_cast<uint8_t>(r[(bit + i) / 8] | b << ((bit + i) % 8));
    }
}

struct map_case {
    const char *name;
    uint32_t size;
    int32_t min, max;
    int64_t vx, vy;  // the report's values, as written in size bits
    int32_t x, y;    // on 1280 x 720
};

std::vector<map_case> map_cases() {
    return {
        {"TabletTopLeft", 16, 0, 32767, 0, 0, 0, 0},
        {"TabletBottomRight", 16, 0, 32767, 32767, 32767, 1279, 719},
        {"TabletMiddleTruncates", 16, 0, 32767, 16384, 16384, 639, 359},
        {"TabletPastTheMaximumClamps", 16, 0, 32767, 0xFFFF, 0x8000, 1279, 719},
        {"SignedTopLeft", 8, -127, 127, -127, -127, 0, 0},
        {"SignedBottomRight", 8, -127, 127, 127, 127, 1279, 719},
        {"SignedZeroIsTheMiddle", 8, -127, 127, 0, 0, 639, 359},
        {"SignedBelowTheMinimumClamps", 8, -127, 127, -128, -128, 0, 0},
        {"TwelveBitTopLeft", 12, 0, 4095, 0, 0, 0, 0},
        {"TwelveBitBottomRight", 12, 0, 4095, 4095, 4095, 1279, 719},
        {"TwelveBitMiddle", 12, 0, 4095, 2048, 2048, 639, 359},
        {"TwelveBitOneStep", 12, 0, 4095, 4, 6, 1, 1},
        {"OffsetRange", 16, 100, 1379, 100 + 640, 1379, 640, 719},
        {"FullThirtyTwoBits", 32, -2147483647 - 1, 2147483647, 2147483647, -2147483647 - 1, 1279, 0},
        {"ThirtyTwoBitsMiddle", 32, -2147483647 - 1, 2147483647, 0, 0, 639, 359},
    };
}

class AbsoluteReport : public testing::TestWithParam<map_case> {};

TEST_P(AbsoluteReport, LandsOnTheScreen) {
    const map_case &c = GetParam();
    const bytes d = absolute_pointer(c.size, c.min, c.max);
    pkr_hid_pointer p{};
    ASSERT_EQ(pkr_hid_parse_pointer(d.data(), static_cast<uint32_t>(d.size()), &p), 1);
    bytes r(p.report_bytes, 0);
    put(r, 0, c.size, c.vx);
    put(r, c.size, c.size, c.vy);
    pkr_hid_pointer_event e{};
    ASSERT_EQ(pkr_hid_pointer_report(&p, r.data(), static_cast<uint32_t>(r.size()), 1280, 720, &e), 1);
    EXPECT_EQ(e.absolute, 1);
    EXPECT_EQ(e.x, c.x);
    EXPECT_EQ(e.y, c.y);
    EXPECT_EQ(e.dx | e.dy, 0);
}

INSTANTIATE_TEST_SUITE_P(Hid, AbsoluteReport, testing::ValuesIn(map_cases()),
                         [](const testing::TestParamInfo<map_case> &i) { return i.param.name; });

struct report_case {
    const char *name;
    bytes descriptor, report;
    int32_t w, h;
    int result;
    pkr_hid_pointer_event event;  // buttons, absolute, dx, dy, wheel, x, y
};

std::vector<report_case> report_cases() {
    const bytes tablet = fixture::tablet_descriptor(), mouse = fixture::wheel_mouse_descriptor();
    const bytes ided = fixture::report_id_mouse_descriptor();
    return {
        {"TabletLeftAndMiddleWheelDown", tablet, {0x05, 0xFF, 0x7F, 0x00, 0x00, 0xFF}, 1280, 720, 1, {5, 1, 0, 0, -1, 1279, 0}},
        {"TabletOnTheSmallestScreen", tablet, {0x00, 0xFF, 0x7F, 0xFF, 0x7F, 0x00}, 1, 1, 1, {0, 1, 0, 0, 0, 0, 0}},
        {"TabletPaddingBitsAreNoButtons", tablet, {0xF8, 0, 0, 0, 0, 0}, 640, 400, 1, {0, 1, 0, 0, 0, 0, 0}},
        {"TabletShortReportDropped", tablet, {0x01, 0xFF, 0x7F, 0xFF, 0x7F}, 1280, 720, 0, {}},
        {"TabletLongerReportRead", tablet, {0x02, 0x00, 0x40, 0x00, 0x40, 0x01, 0xEE}, 800, 600, 1, {2, 1, 0, 0, 1, 399, 299}},
        {"NoScreenDropped", tablet, {0, 0, 0, 0, 0, 0}, 0, 720, 0, {}},
        {"MouseRightFiveUpFour", mouse, {0x01, 0x05, 0xFC, 0x01}, 1280, 720, 1, {1, 0, 5, -4, 1, 0, 0}},
        {"MouseMostNegativeClampsToTheRange", mouse, {0x06, 0x80, 0x80, 0x80}, 1280, 720, 1, {6, 0, -127, -127, -127, 0, 0}},
        // X -5 (0xFFB) and Y 300 (0x12C) share the middle byte.
        {"TwelveBitSharedByte", ided, {0x02, 0x11, 0xFB, 0xCF, 0x12, 0x00}, 1280, 720, 1, {0x11, 0, -5, 300, 0, 0, 0}},
        {"TwelveBitMostNegative", ided, {0x02, 0x00, 0x01, 0x08, 0x80, 0x81}, 1280, 720, 1, {0, 0, -2047, -2047, -127, 0, 0}},
        {"OtherReportIdDropped", ided, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, 1280, 720, 0, {}},
    };
}

class PointerReport : public testing::TestWithParam<report_case> {};

TEST_P(PointerReport, GivesTheEvent) {
    const report_case &c = GetParam();
    pkr_hid_pointer p{};
    ASSERT_EQ(pkr_hid_parse_pointer(c.descriptor.data(), static_cast<uint32_t>(c.descriptor.size()), &p), 1);
    pkr_hid_pointer_event e{0xEE, 0xEE, 1, 1, 1, 1, 1};
    ASSERT_EQ(pkr_hid_pointer_report(&p, c.report.data(), static_cast<uint32_t>(c.report.size()), c.w, c.h, &e), c.result);
    if (!c.result) {
        EXPECT_EQ(e.buttons, 0xEE) << "a dropped report leaves the event untouched";
        return;
    }
    EXPECT_EQ(e.buttons, c.event.buttons);
    EXPECT_EQ(e.absolute, c.event.absolute);
    EXPECT_EQ(e.dx, c.event.dx);
    EXPECT_EQ(e.dy, c.event.dy);
    EXPECT_EQ(e.wheel, c.event.wheel);
    EXPECT_EQ(e.x, c.event.x);
    EXPECT_EQ(e.y, c.event.y);
}

INSTANTIATE_TEST_SUITE_P(Hid, PointerReport, testing::ValuesIn(report_cases()),
                         [](const testing::TestParamInfo<report_case> &i) { return i.param.name; });

// ---- the PS/2 packet of a move -------------------------------------------------------------

struct packet_case {
    const char *name;
    pkr_hid_pointer_event event;
    bytes packet;
};

std::vector<packet_case> packet_cases() {
    return {
        // The packet's y grows upwards: a move down of 4 is -4.
        {"RightFiveDownFour", {0, 0, 5, 4, 0, 0, 0}, {0x28, 0x05, 0xFC}},
        {"LeftThreeUpFourLeftButton", {1, 0, -3, -4, 0, 0, 0}, {0x19, 0xFD, 0x04}},
        {"SideButtonsLeftOut", {0x1E, 0, 0, 0, 0, 0, 0}, {0x0E, 0x00, 0x00}},
        {"LargeMovesClampToThePacket", {0, 0, 1000, -1000, 0, 0, 0}, {0x08, 0xFF, 0xFF}},
        {"LargeNegativeMovesClampToThePacket", {0, 0, -1000, 1000, 0, 0, 0}, {0x38, 0x00, 0x00}},
        {"MostNegativeMoveDownTurnsUp", {0, 0, 0, -2147483647 - 1, 0, 0, 0}, {0x08, 0x00, 0xFF}},
    };
}

class MovePacket : public testing::TestWithParam<packet_case> {};

TEST_P(MovePacket, IsThePs2Packet) {
    const packet_case &c = GetParam();
    uint8_t packet[3] = {0, 0, 0};
    pkr_hid_ps2_packet(&c.event, packet);
    EXPECT_EQ(bytes(packet, packet + 3), c.packet);
}

INSTANTIATE_TEST_SUITE_P(Hid, MovePacket, testing::ValuesIn(packet_cases()),
                         [](const testing::TestParamInfo<packet_case> &i) { return i.param.name; });

}  // namespace
