// The configuration walk for boot keyboards and mice, and the translation of
// their reports into 8042 scan codes and PS/2 packets.
#include <gtest/gtest.h>

#include <vector>

#include "fixtures/usb_descriptors.h"
#include "kernel/dev/usb_hid.h"

using fixture::configuration;

namespace {

// One interface the walk should report. The tables fill it by position, so {0, 1, 1, 8} means
// interface 0, protocol 1, endpoint 1 and packets of at most 8 bytes; reordering the fields would
// change what the rows say.
struct found {
    // The endpoint is the bare number, without the direction bit of the address: a descriptor with
    // address 0x83 is expected as 3, and 0x8E as 14.
    uint8_t interface, protocol, endpoint;
    // Only the size bits of the descriptor's field count: 0x1808 has bits 12, 11 and 3 set, and
    // the expected 8 is what remains below bit 11.
    uint16_t max_packet;
    // Taken low byte first from the HID descriptor's entry for the report descriptor: the bytes
    // 50, 1 give 50 + 256 = 306. The default lets rows for boot interfaces leave it out.
    uint16_t report_length = 0;  // compared for report-protocol interfaces
};

// Stands in the protocol field in place of the interface's own protocol byte: the row whose
// descriptor says 7 still expects this value.
constexpr uint8_t report_hid = pkr_usb_report_protocol;

struct config_case {
    const char *name;
    std::vector<uint8_t> bytes;
    // 1 means the walk accepted the header, even when it found nothing to take; 0 means the bytes
    // were refused as a configuration. An empty interface list can therefore go with either.
    int result;
    // Listed in the order the walk meets them, since the test compares entry by entry.
    std::vector<found> interfaces;
};

// The builder appends descriptors in call order, and that order matters: a HID descriptor counts
// only if it comes before the endpoint. done(n) overrides the total length in the header. With
// done(18), the 9-byte header and the 9-byte interface descriptor use up all 18 bytes, so the
// endpoint that starts at offset 18 is never read.
std::vector<config_case> config_cases() {
    // An interface that is passed over takes up no place in the result: when interface 1 repeats
    // endpoint 14, interface 2 becomes the second entry. At most two entries are kept, and a third
    // suitable interface is dropped without turning the result into a failure.
    return {
        {"Keyboard", fixture::keyboard_configuration(), 1, {{0, 1, 1, 8}}},
        {"Mouse", fixture::mouse_configuration(0x83), 1, {{0, 2, 3, 4}}},
        {"KeyboardAndMouseInOneDevice", fixture::combo_configuration(), 1, {{0, 1, 1, 8}, {1, 2, 2, 4}}},
        {"StorageHasNoBootInterface", fixture::storage_configuration(), 1, {}},
        {"HidWithoutBootSubclassIsSkipped", configuration().interface(0, 3, 0, 1).endpoint(0x81).done(), 1, {}},
        // Without the boot subclass, a HID interface is taken when its HID
        // descriptor lists a report descriptor, whose length comes along.
        {"ReportProtocolInterface", configuration().interface(0, 3, 0, 0).hid(74).endpoint(0x81).done(), 1,
         {{0, report_hid, 1, 8, 74}}},
        {"ReportProtocolWithAnyProtocolByte", configuration().interface(2, 3, 0, 7).hid(300).endpoint(0x83, 3, 64).done(),
         1, {{2, report_hid, 3, 64, 300}}},
        {"ReportDescriptorListedSecond",
         configuration().interface(0, 3, 0, 0).raw({12, 0x21, 0x11, 0x01, 0, 2, 0x23, 9, 0, 0x22, 50, 1}).endpoint(0x81).done(),
         1, {{0, report_hid, 1, 8, 306}}},
        {"HidDescriptorWithoutAReportDescriptorIsSkipped",
         configuration().interface(0, 3, 0, 0).raw({9, 0x21, 0x11, 0x01, 0, 1, 0x23, 9, 0}).endpoint(0x81).done(), 1, {}},
        {"ReportDescriptorOfLengthZeroIsSkipped", configuration().interface(0, 3, 0, 0).hid(0).endpoint(0x81).done(), 1, {}},
        {"HidDescriptorListingNoneIsSkipped",
         configuration().interface(0, 3, 0, 0).raw({9, 0x21, 0x11, 0x01, 0, 0, 0x22, 74, 0}).endpoint(0x81).done(), 1, {}},
        {"HidDescriptorAfterTheEndpointIsTooLate",
         configuration().interface(0, 3, 0, 0).endpoint(0x81).hid(74).done(), 1, {}},
        {"ReportProtocolBesideABootKeyboard",
         configuration().interface(0, 3, 1, 1).hid().endpoint(0x81).interface(1, 3, 0, 0).hid(74).endpoint(0x82).done(),
         1, {{0, 1, 1, 8}, {1, report_hid, 2, 8, 74}}},
        {"OtherSubclassIsSkipped", configuration().interface(0, 3, 2, 0).hid(74).endpoint(0x81).done(), 1, {}},
        {"BootProtocolThreeIsSkipped", configuration().interface(0, 3, 1, 3).endpoint(0x81).done(), 1, {}},
        {"OutEndpointIsNotTaken",
         configuration().interface(0, 3, 1, 1).endpoint(0x02).endpoint(0x81).done(), 1, {{0, 1, 1, 8}}},
        {"BulkEndpointIsNotTaken", configuration().interface(0, 3, 1, 1).endpoint(0x81, 2).done(), 1, {}},
        {"EndpointZeroIsNotTaken", configuration().interface(0, 3, 1, 1).endpoint(0x80).done(), 1, {}},
        {"ZeroMaxPacketIsNotTaken", configuration().interface(0, 3, 1, 1).endpoint(0x81, 3, 0).done(), 1, {}},
        {"MaxPacketKeepsBits10To0",
         configuration().interface(0, 3, 1, 2).endpoint(0x81, 3, 0x1808).done(), 1, {{0, 2, 1, 8}}},
        {"OnlyTheFirstEndpointOfAnInterface",
         configuration().interface(0, 3, 1, 1, 2).endpoint(0x81).endpoint(0x82).done(), 1, {{0, 1, 1, 8}}},
        {"EndpointTakenByAnEarlierInterfaceIsNotTakenAgain",
         configuration().interface(0, 3, 1, 1).endpoint(0x8E).interface(1, 3, 1, 2).endpoint(0x8E)
             .interface(2, 3, 1, 2).endpoint(0x82).done(),
         1, {{0, 1, 14, 8}, {2, 2, 2, 8}}},
        {"EndpointBeforeAnyInterfaceIsIgnored", configuration().endpoint(0x81).done(), 1, {}},
        {"ThirdBootInterfaceIsDropped",
         configuration().interface(0, 3, 1, 1).endpoint(0x81).interface(1, 3, 1, 2).endpoint(0x82)
             .interface(2, 3, 1, 1).endpoint(0x83).done(),
         1, {{0, 1, 1, 8}, {1, 2, 2, 8}}},
        // The walk reads only below the header's total length.
        {"TotalLengthCutsTheEndpointOff", configuration().interface(0, 3, 1, 1).endpoint(0x81).done(18), 1, {}},
        {"TotalLengthBeyondTheBytesIsCutToThem",
         configuration().interface(0, 3, 1, 1).endpoint(0x81).done(400), 1, {{0, 1, 1, 8}}},
        {"ZeroLengthDescriptorEndsTheWalk",
         configuration().raw({0, 4}).interface(0, 3, 1, 1).endpoint(0x81).done(), 1, {}},
        {"DescriptorRunningPastTheEndEndsTheWalk",
         configuration().interface(0, 3, 1, 1).raw({7, 5, 0x81, 3}).done(), 1, {}},
        {"ShortInterfaceDescriptorIsSkipped",
         configuration().raw({5, 4, 0, 0, 1}).endpoint(0x81).done(), 1, {}},
        {"WrongTypeFails", {9, 3, 9, 0, 0, 1, 0, 0, 0}, 0, {}},
        {"ShortHeaderFails", {9, 2, 9, 0, 0, 1, 0, 0}, 0, {}},
        {"HeaderLengthBelowNineFails", {8, 2, 9, 0, 0, 1, 0, 0, 0}, 0, {}},
        {"TotalBelowNineFails", configuration().done(8), 0, {}},
    };
}

class ConfigurationWalk : public testing::TestWithParam<config_case> {};

// Checks the return value first, then the count, then the entries, because each step only makes
// sense once the one before it holds.
TEST_P(ConfigurationWalk, FindsTheBootInterfaces) {
    const config_case &c = GetParam();
    pkr_usb_configuration out;
    // The fill makes unwritten fields visible. After a refusal it must still be there, and after a
    // success a field the parser forgot holds 0xA5 bytes instead of a zero that might pass by
    // chance.
    memset(&out, 0xA5, sizeof out);
    ASSERT_EQ(pkr_usb_parse_configuration(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &out), c.result);
    if (!c.result) {
        EXPECT_EQ(out.value, 0xA5) << "a refusal leaves the record untouched";
        return;
    }
    EXPECT_EQ(out.value, 1);
    // Has to stop the test on a mismatch: the loop below runs to the expected count and would
    // otherwise compare entries the parser never filled.
    ASSERT_EQ(out.count, c.interfaces.size());
    for (size_t i = 0; i < c.interfaces.size(); ++i) {
        EXPECT_EQ(out.interfaces[i].interface, c.interfaces[i].interface) << i;
        EXPECT_EQ(out.interfaces[i].protocol, c.interfaces[i].protocol) << i;
        EXPECT_EQ(out.interfaces[i].endpoint, c.interfaces[i].endpoint) << i;
        EXPECT_EQ(out.interfaces[i].max_packet, c.interfaces[i].max_packet) << i;
        // Rows for boot interfaces leave the length at its default of 0, which says nothing about
        // what the parser stores there, so comparing it would test the table and not the walk.
        if (c.interfaces[i].protocol == report_hid) {
            EXPECT_EQ(out.interfaces[i].report_length, c.interfaces[i].report_length) << i;
        }
    }
}

// The row's name becomes part of the test name, so it must be unique and made of letters, digits
// or underscores. ValuesIn copies the rows, so the returned vector need not outlive this
// statement.
INSTANTIATE_TEST_SUITE_P(Usb, ConfigurationWalk, testing::ValuesIn(config_cases()),
                         [](const testing::TestParamInfo<config_case> &i) { return i.param.name; });

// Starts from one descriptor that is accepted and spoils one thing at a time, so each refusal has
// a single cause.
TEST(UsbDevice, DescriptorNeedsItsLengthAndType) {
    pkr_usb_device_descriptor d{};
    std::vector<uint8_t> bytes = fixture::device_descriptor(64);
    ASSERT_EQ(pkr_usb_parse_device(bytes.data(), 18, &d), 1);
    EXPECT_EQ(d.max_packet0, 64);
    // The two bytes of this number differ, so reading them in the wrong order would give 0x2706
    // and fail here.
    EXPECT_EQ(d.vendor, 0x0627);
    // The buffer still holds all 18 bytes; only the stated length is one short, so the refusal
    // must come from the length argument.
    EXPECT_EQ(pkr_usb_parse_device(bytes.data(), 17, &d), 0);
    // Byte 1 is the descriptor type, and 2 is the type of a configuration descriptor.
    bytes[1] = 2;
    EXPECT_EQ(pkr_usb_parse_device(bytes.data(), 18, &d), 0);
    EXPECT_EQ(pkr_usb_parse_device(nullptr, 18, &d), 0);
}

// ---- keyboard reports -------------------------------------------------------------------

struct key_case {
    const char *name;
    // Two whole reports in a row. A report lists what is held now, so presses and releases exist
    // only as the difference between the two.
    std::vector<uint8_t> before, after;
    // The exact bytes in the order they are sent. A release is the press code with bit 7 set, 0x1E
    // becoming 0x9E, and an extended key puts 0xE0 in front both times, as in 0xE0 0x4B and 0xE0
    // 0xCB.
    std::vector<uint8_t> codes;
};

// Builds the 8-byte boot report: modifier bits in byte 0, byte 1 left zero, and key usages from
// byte 2 on. Pass at most six keys, because the index 2 + i is not checked against the size.
std::vector<uint8_t> report(uint8_t modifiers, std::vector<uint8_t> keys = {}) {
    std::vector<uint8_t> r{modifiers, 0, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < keys.size(); ++i) r[2 + i] = keys[i];
    return r;
}

// The rows also fix the order within one report: key releases come before modifier releases, and
// modifier changes before key presses. Ctrl and S pressed together thus give 0x1D, 0x1F, and
// released together 0x9F, 0x9D, so S is never seen without its Ctrl.
std::vector<key_case> key_cases() {
    const std::vector<uint8_t> none = report(0);
    // Modifier bits are worked through from bit 0 upwards. 0x66 has bits 1, 2, 5 and 6 set, which
    // gives left shift 0x2A, left alt 0x38, right shift 0x36 and right alt 0xE0 0x38.
    return {
        {"LetterAPress", none, report(0, {0x04}), {0x1E}},
        {"LetterARelease", report(0, {0x04}), none, {0x9E}},
        {"LetterZAndDigitZero", none, report(0, {0x1D, 0x27}), {0x2C, 0x0B}},
        {"EnterEscBackspaceSpace", none, report(0, {0x28, 0x29, 0x2A, 0x2C}), {0x1C, 0x01, 0x0E, 0x39}},
        {"LeftArrowIsExtended", none, report(0, {0x50}), {0xE0, 0x4B}},
        {"LeftArrowReleaseIsExtended", report(0, {0x50}), none, {0xE0, 0xCB}},
        {"UpDownRightHomeEndDelete", none, report(0, {0x52, 0x51, 0x4F, 0x4A, 0x4D, 0x4C}),
         {0xE0, 0x48, 0xE0, 0x50, 0xE0, 0x4D, 0xE0, 0x47, 0xE0, 0x4F, 0xE0, 0x53}},
        {"KeypadEnterIsExtended", none, report(0, {0x58}), {0xE0, 0x1C}},
        {"F1AndF12", none, report(0, {0x3A, 0x45}), {0x3B, 0x58}},
        {"LeftCtrlFromTheModifierByte", none, report(0x01), {0x1D}},
        {"RightCtrlIsExtended", none, report(0x10), {0xE0, 0x1D}},
        {"CtrlReleased", report(0x01), none, {0x9D}},
        {"CtrlAndSInOneReportCtrlFirst", none, report(0x01, {0x16}), {0x1D, 0x1F}},
        {"SAndCtrlReleasedTogetherKeyFirst", report(0x01, {0x16}), none, {0x9F, 0x9D}},
        {"CtrlUpAndSDownReleaseFirst", report(0x01), report(0, {0x16}), {0x9D, 0x1F}},
        {"ShiftsAndAlts", none, report(0x66), {0x2A, 0x38, 0x36, 0xE0, 0x38}},
        {"HeldKeyGivesNothingNew", report(0, {0x04}), report(0, {0x04}), {}},
        {"SecondKeyWhileFirstHeld", report(0, {0x04}), report(0, {0x04, 0x05}), {0x30}},
        {"KeyMovingSlotIsStillHeld", report(0, {0x04, 0x05}), report(0, {0x05}), {0x9E}},
        {"UsageListedTwiceIsOneKey", none, report(0, {0x04, 0x04}), {0x1E}},
        // Backslash and the ISO hash key share code 0x2B: one key for the 8042.
        {"TwoUsagesOfOneCodeAreOneKey", none, report(0, {0x31, 0x32}), {0x2B}},
        {"OneOfThemReleasedKeepsItDown", report(0, {0x31, 0x32}), report(0, {0x32}), {}},
        {"BothReleasedIsOneRelease", report(0, {0x31, 0x32}), none, {0xAB}},
        {"RolloverErrorChangesNothing", report(0, {0x04}), report(0, {1, 1, 1, 1, 1, 1}), {}},
        {"UsageWithoutCodeIsSkipped", none, report(0, {0x48, 0x66, 0xE8, 0x04}), {0x1E}},
        {"SixKeysAtOnceAllPressed", none, report(0, {0x04, 0x05, 0x06, 0x07, 0x08, 0x09}),
         {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21}},
    };
}

class KeyboardReport : public testing::TestWithParam<key_case> {};

TEST_P(KeyboardReport, GivesTheScanCodes) {
    const key_case &c = GetParam();
    // The translation is given no buffer size, so the caller must provide room for the maximum;
    // the returned count tells how many bytes are valid.
    uint8_t out[pkr_usb_max_scancodes];
    const uint32_t n = pkr_usb_keyboard_scancodes(c.before.data(), c.after.data(), 8, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.codes);
}

INSTANTIATE_TEST_SUITE_P(Usb, KeyboardReport, testing::ValuesIn(key_cases()),
                         [](const testing::TestParamInfo<key_case> &i) { return i.param.name; });

TEST(UsbKeyboard, EveryChangeAtOnceFitsTheBuffer) {
    // All eight modifiers and six keys released, six others pressed, all
    // extended: the most bytes one report can give.
    const std::vector<uint8_t> before = report(0xFF, {0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E});
    // No usage occurs in both reports, so none counts as held and all twelve keys produce bytes.
    const std::vector<uint8_t> after = report(0, {0x4F, 0x50, 0x51, 0x52, 0x54, 0x58});
    // The eight spare bytes keep a small overrun inside the array, where the check on the fill
    // byte can see it.
    uint8_t out[pkr_usb_max_scancodes + 8];
    memset(out, 0xCC, sizeof out);
    const uint32_t n = pkr_usb_keyboard_scancodes(before.data(), after.data(), 8, out);
    // Comes to 24 + 8 + 4 = 36 bytes: two for each extended code, one for each plain one.
    EXPECT_EQ(n, 12u * 2 + 8 + 4);  // 12 extended keys, 4 plain and 4 extended modifiers
    EXPECT_LE(n, pkr_usb_max_scancodes);
    EXPECT_EQ(out[pkr_usb_max_scancodes], 0xCC);
}

TEST(UsbKeyboard, ShortReportReadsAsZeros) {
    const std::vector<uint8_t> before = report(0x01, {0x04});
    // Left Ctrl in byte 0 and the A key in the first key slot, the same keys as in the report
    // before; the other five slots are missing.
    const uint8_t current[3] = {0x01, 0, 0x04};
    uint8_t out[pkr_usb_max_scancodes];
    // With three bytes the missing slots count as empty and both keys are still held, so nothing
    // is sent.
    EXPECT_EQ(pkr_usb_keyboard_scancodes(before.data(), current, 3, out), 0u);
    // With one byte the key slots read as empty too, so A is released, while Ctrl is still down in
    // byte 0 and sends nothing.
    EXPECT_EQ(pkr_usb_keyboard_scancodes(before.data(), current, 1, out), 1u);
    EXPECT_EQ(out[0], 0x9E);
    EXPECT_EQ(pkr_usb_keyboard_rollover(current, 0), 0);
}

// ---- mouse reports ----------------------------------------------------------------------------

struct mouse_case {
    const char *name;
    // Buttons, x and y, with an optional wheel byte behind them; x and y are signed bytes.
    std::vector<uint8_t> report;
    int result;
    // For a refused report this is the zeroed buffer the test passed in, so the row also checks
    // that nothing was written.
    std::vector<uint8_t> packet;
};

// The first packet byte has bit 3 set, the buttons in bits 0 to 2, the sign of x in bit 4 and that
// of y in bit 5. For {0, 5, 4}, y becomes -4, or 0xFC, and its sign bit gives 0x08 + 0x20 = 0x28.
std::vector<mouse_case> mouse_cases() {
    // A y of -128 turns into +128, which no signed byte holds. The packet can still carry it,
    // because the sign sits apart from the low byte: 0x80 with bit 5 clear. The x of -128 in the
    // same row has the same low byte but sets bit 4, hence 0x18.
    return {
        // PS/2 y grows upwards: a USB move down of 4 is a packet y of -4.
        {"RightFiveDownFour", {0, 5, 4}, 1, {0x28, 0x05, 0xFC}},
        {"LeftThreeUpFour", {0, 0xFD, 0xFC}, 1, {0x18, 0xFD, 0x04}},
        {"LeftButtonDown", {1, 0, 0}, 1, {0x09, 0x00, 0x00}},
        {"RightAndMiddleButtons", {6, 0, 0}, 1, {0x0E, 0x00, 0x00}},
        {"ExtraButtonsAndWheelIgnored", {0xF9, 1, 0, 0x7F}, 1, {0x09, 0x01, 0x00}},
        {"MostUpIs127", {0, 0, 0x81}, 1, {0x08, 0x00, 0x7F}},
        {"MostDownIsMinus127", {0, 0, 0x7F}, 1, {0x28, 0x00, 0x81}},
        {"MostDownwardsByteMinus128IsUp128", {0, 0x80, 0x80}, 1, {0x18, 0x80, 0x80}},
        {"TwoBytesAreTooShort", {1, 5}, 0, {0, 0, 0}},
    };
}

class MouseReport : public testing::TestWithParam<mouse_case> {};

TEST_P(MouseReport, GivesThePs2Packet) {
    const mouse_case &c = GetParam();
    uint8_t packet[3] = {0, 0, 0};
    ASSERT_EQ(pkr_usb_mouse_packet(c.report.data(), static_cast<uint32_t>(c.report.size()), packet), c.result);
    EXPECT_EQ(std::vector<uint8_t>(packet, packet + 3), c.packet);
}

INSTANTIATE_TEST_SUITE_P(Usb, MouseReport, testing::ValuesIn(mouse_cases()),
                         [](const testing::TestParamInfo<mouse_case> &i) { return i.param.name; });

}  // namespace
