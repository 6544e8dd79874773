// The PCI search and the xHCI driver against the fake controller: the
// hand-off, the start, the enumeration of keyboards and mice, their reports,
// and every controller or device that does not answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "fakes/fake_xhci.h"
#include "fixtures/hid_descriptors.h"
#include "fixtures/usb_descriptors.h"
#include "kernel/dev/pci.h"
#include "kernel/dev/xhci.h"

namespace {

using fake::xhci;

// Every case starts with no PCI functions, no register windows and an empty log.
class Fresh : public testing::Test {
protected:
    void SetUp() override {
        fake::pci_config.clear();
        fake::mmio_windows.clear();
        fake::serial.clear();
    }
};
using Pci = Fresh;
using Xhci = Fresh;

std::array<uint8_t, 256> pci_function(uint32_t class_code, uint8_t header = 0, uint8_t secondary = 0) {
    std::array<uint8_t, 256> c{};
    c[0] = 0x86;
    c[1] = 0x80;
    c[9] = static_cast<uint8_t>(class_code);
    c[10] = static_cast<uint8_t>(class_code >> 8);
    c[11] = static_cast<uint8_t>(class_code >> 16);
    c[14] = header;
    c[0x19] = secondary;
    return c;
}

TEST_F(Pci, FindsXhciOnBusZeroAndBehindBridges) {
    fake::pci_config[fake::pci_key(0, 0, 0)] = pci_function(0x060000);             // host bridge
    fake::pci_config[fake::pci_key(0, 2, 0)] = pci_function(0x0C0330, 0x80);       // multi-function: xHCI
    fake::pci_config[fake::pci_key(0, 2, 3)] = pci_function(0x0C0320);             // EHCI beside it
    fake::pci_config[fake::pci_key(0, 2, 5)] = pci_function(0x0C0330);             // a second xHCI
    fake::pci_config[fake::pci_key(0, 3, 1)] = pci_function(0x0C0330);             // function 1 of a single-function device
    fake::pci_config[fake::pci_key(0, 0x1C, 0)] = pci_function(0x060400, 1, 4);    // bridge to bus 4
    fake::pci_config[fake::pci_key(4, 0, 0)] = pci_function(0x060400, 1, 0);       // a bridge looping back to bus 0
    fake::pci_config[fake::pci_key(4, 7, 0)] = pci_function(0x0C0330);             // xHCI behind the bridge
    i386_pci_function found[i386_pci_max_found];
    ASSERT_EQ(i386_pci_find_xhci(found), 3u);
    EXPECT_EQ(found[0].device, 2);
    EXPECT_EQ(found[0].function, 0);
    EXPECT_EQ(found[1].function, 5);
    EXPECT_EQ(found[2].bus, 4);
    EXPECT_EQ(found[2].device, 7);
}

TEST_F(Pci, NoDevicesFindsNothing) {
    i386_pci_function found[i386_pci_max_found];
    EXPECT_EQ(i386_pci_find_xhci(found), 0u);
}

TEST_F(Pci, ConfigurationAddressHasEnableBusDeviceFunctionAndDword) {
    fake::pci_config[fake::pci_key(3, 9, 2)] = pci_function(0x0C0330);
    i386_pci_write32(3, 9, 2, 0x40 | 3, 0x12345678);  // the low bits of the offset are not part of it
    EXPECT_EQ(i386_pci_read32(3, 9, 2, 0x40), 0x12345678u);
    EXPECT_EQ(i386_pci_read32(3, 9, 1, 0x40), 0xFFFFFFFFu);
}

// ---- the driver --------------------------------------------------------------------------

std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i; (i = fake::serial.find('\n', start)) != std::string::npos; start = i + 1) {
        std::string line = fake::serial.substr(start, i - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();  // CR LF on the wire
        lines.push_back(line);
    }
    return lines;
}

fake::usb_device_model keyboard(uint32_t speed = 1) {
    return {speed, fixture::device_descriptor(), fixture::keyboard_configuration(), true};
}

fake::usb_device_model mouse(uint32_t speed = 1) {
    return {speed, fixture::device_descriptor(), fixture::mouse_configuration(), true};
}

TEST_F(Xhci, KeyboardAndMouseAreSetUpAndTheirReportsArrive) {
    fake::xhci_attach({});
    fake::xhci_plug(1, keyboard());
    fake::xhci_plug(3, mouse(2));
    EXPECT_EQ(i386_xhci_start(), 2u);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-xhci-ready", "[boot32] usb-keyboard-ready",
                                                     "[boot32] usb-mouse-ready"}));
    EXPECT_TRUE(xhci.running);
    EXPECT_EQ(xhci.resets, 1u);
    EXPECT_EQ(xhci.ports_disabled, 0u);
    EXPECT_EQ(xhci.malformed_trbs, 0u);
    EXPECT_EQ(xhci.stray_doorbells, 0u);
    EXPECT_EQ(xhci.slot_speeds, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(xhci.configured_dcis, (std::vector<uint32_t>{3, 3}));
    // bInterval 10 ms at full and low speed: 125 us * 2^6 = 8 ms.
    EXPECT_EQ(xhci.intervals, (std::vector<uint32_t>{6, 6}));
    // SET_CONFIGURATION 1 and SET_PROTOCOL 0 (boot) on interface 0, per device.
    int set_configuration = 0, set_protocol = 0;
    for (const fake::usb_request &r : xhci.requests) {
        if (r.request_type == 0x00 && r.request == 9 && r.value == 1) ++set_configuration;
        if (r.request_type == 0x21 && r.request == 0x0B && r.value == 0 && r.index == 0) ++set_protocol;
    }
    EXPECT_EQ(set_configuration, 2);
    EXPECT_EQ(set_protocol, 2);

    i386_usb_report r{};
    EXPECT_EQ(i386_xhci_poll(&r), 0) << "nothing sent yet";
    ASSERT_TRUE(fake::xhci_report(1, 1, {0, 0, 0x04, 0, 0, 0, 0, 0}));
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_EQ(r.kind, i386_usb_kind::keyboard);
    EXPECT_EQ(r.length, 8);
    EXPECT_EQ(r.bytes[2], 0x04);
    const uint8_t keyboard_source = r.source;

    ASSERT_TRUE(fake::xhci_report(3, 1, {1, 0xFB, 3}));  // a short packet: 3 of 4 bytes
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_EQ(r.kind, i386_usb_kind::mouse);
    EXPECT_EQ(r.length, 3);
    EXPECT_EQ(r.bytes[0], 1);
    EXPECT_EQ(r.bytes[1], 0xFB);
    EXPECT_EQ(r.bytes[2], 3);
    EXPECT_NE(r.source, keyboard_source);
    EXPECT_EQ(i386_xhci_poll(&r), 0);

    // Each report queues the next transfer, also across the ring's wrap.
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(fake::xhci_report(1, 1, {0, 0, static_cast<uint8_t>(0x04 + i % 20), 0, 0, 0, 0, 0})) << i;
        ASSERT_EQ(i386_xhci_poll(&r), 1) << i;
        EXPECT_EQ(r.bytes[2], 0x04 + i % 20);
    }
    EXPECT_EQ(xhci.events_lost, 0u);
}

TEST_F(Xhci, KeyboardWithAMouseInterfaceGivesTwoSources) {
    fake::xhci_attach({});
    fake::xhci_plug(2, {3, fixture::device_descriptor(64), fixture::combo_configuration(), true});
    EXPECT_EQ(i386_xhci_start(), 2u);
    EXPECT_EQ(xhci.configured_dcis, (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(xhci.ep0_packets, (std::vector<uint32_t>{64}));
    // High speed: bInterval 10 is the exponent plus one.
    EXPECT_EQ(xhci.intervals, (std::vector<uint32_t>{9, 9}));
    i386_usb_report r{};
    ASSERT_TRUE(fake::xhci_report(2, 2, {0, 1, 1}));
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_EQ(r.kind, i386_usb_kind::mouse);
}

TEST_F(Xhci, FullSpeedEndpointZeroOfSixtyFourBytesIsEvaluated) {
    fake::xhci_attach({});
    fake::xhci_plug(1, {1, fixture::device_descriptor(64), fixture::keyboard_configuration(), true});
    EXPECT_EQ(i386_xhci_start(), 1u);
    EXPECT_EQ(xhci.ep0_packets, (std::vector<uint32_t>{8, 64}));
}

TEST_F(Xhci, DeviceWithoutBootInterfaceIsReleased) {
    fake::xhci_attach({.ports = 2});
    // Mass storage, but a floppy drive's transport (CBI), which no driver here speaks.
    const auto floppy = fixture::configuration().interface(0, 8, 4, 0, 2).endpoint(0x81, 2, 64).endpoint(0x02, 2, 64).done();
    fake::xhci_plug(1, {3, fixture::device_descriptor(64), floppy, true});
    fake::xhci_plug(2, keyboard());
    EXPECT_EQ(i386_xhci_start(), 1u);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-xhci-ready", "[boot32] usb-keyboard-ready"}));
    int disabled = 0;
    for (uint32_t c : xhci.commands) disabled += c == 10;
    EXPECT_EQ(disabled, 1);
}

TEST_F(Xhci, DeviceThatDoesNotAnswerIsLeftAloneAndTheNextOneWorks) {
    fake::xhci_attach({});
    fake::usb_device_model silent = keyboard();
    silent.answers = false;
    fake::xhci_plug(1, silent);
    fake::xhci_plug(2, mouse());
    EXPECT_EQ(i386_xhci_start(), 1u);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-xhci-ready", "[boot32] usb-device-no-answer",
                                                     "[boot32] usb-mouse-ready"}));
}

TEST_F(Xhci, DeviceThatStallsADescriptorIsLeftAlone) {
    fake::xhci_attach({});
    fake::xhci_plug(1, {1, {}, {}, true});  // no descriptors: every request stalls
    EXPECT_EQ(i386_xhci_start(), 0u);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-xhci-ready", "[boot32] usb-device-no-answer"}));
}

TEST_F(Xhci, FirmwareThatReleasesHandsOverAndItsSmisAreOff) {
    fake::xhci_attach({.legacy = fake::firmware_hold::releases});
    fake::xhci.legacy_control = 0xE000E011u;  // SMI enables and pending events, as a firmware leaves them
    fake::xhci_plug(1, keyboard());
    EXPECT_EQ(i386_xhci_start(), 1u);
    EXPECT_EQ(fake::xhci.legacy_control & 0x0000E011u, 0u) << "SMI enables cleared";
    EXPECT_EQ(fake::xhci.legacy_control & 0xE0000000u, 0xE0000000u) << "SMI events acknowledged";
}

struct refusal_case {
    const char *name;
    fake::xhci_options options;
    const char *line;
    const char *cause = nullptr;  // a line before it that says why
};

class XhciRefusal : public testing::TestWithParam<refusal_case> {
protected:
    void SetUp() override {
        fake::pci_config.clear();
        fake::mmio_windows.clear();
        fake::serial.clear();
    }
};

TEST_P(XhciRefusal, ControllerIsLeftAloneWithALogLine) {
    fake::xhci_attach(GetParam().options);
    fake::xhci_plug(1, keyboard());
    EXPECT_EQ(i386_xhci_start(), 0u);
    std::vector<std::string> expected{GetParam().line};
    if (GetParam().cause) expected.insert(expected.begin(), GetParam().cause);
    EXPECT_EQ(log_lines(), expected);
    i386_usb_report r{};
    EXPECT_EQ(i386_xhci_poll(&r), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Usb, XhciRefusal,
    testing::Values(refusal_case{"FirmwareKeepsIt", {.legacy = fake::firmware_hold::keeps}, "[boot32] usb-xhci-no-handoff"},
                    refusal_case{"BarAbove4GiBWithoutPae", {.bar_64 = true, .bar_high = 1}, "[boot32] usb-xhci-bar-above-4g",
                                 "[boot32] pae-window-refused-no-pae"},
                    refusal_case{"ResetNeverEnds", {.reset_sticks = true}, "[boot32] usb-xhci-no-answer"},
                    refusal_case{"TooManyScratchpads", {.scratchpads = 65}, "[boot32] usb-xhci-no-answer"}),
    [](const testing::TestParamInfo<refusal_case> &i) { return i.param.name; });

TEST_F(Xhci, CommandsThatNeverCompleteLeaveTheDeviceAlone) {
    fake::xhci_attach({.ports = 1, .commands_ignored = true});
    fake::xhci_plug(1, keyboard());
    EXPECT_EQ(i386_xhci_start(), 0u);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-xhci-ready", "[boot32] usb-device-no-answer"}));
}

uint32_t config_dword(uint32_t offset) {
    uint32_t v;
    memcpy(&v, fake::pci_config[fake::pci_key(0, 4, 0)].data() + offset, 4);
    return v;
}

void set_config_dword(uint32_t offset, uint32_t value) {
    memcpy(fake::pci_config[fake::pci_key(0, 4, 0)].data() + offset, &value, 4);
}

TEST_F(Xhci, SwitchableIntelPortsAreRoutedToTheXhciAsTheirMasksAllow) {
    struct { uint32_t ids; bool routed; } cases[] = {
        {0x1E318086u, true},   // 7 series
        {0x8C318086u, true},   // 8 series
        {0xA12F8086u, false},  // a later Intel xHCI without the switch
        {0x1E311B36u, false},  // the same device number from another vendor
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ids);
        fake::pci_config.clear();
        fake::mmio_windows.clear();
        fake::xhci_attach({.ids = c.ids});
        set_config_dword(0xD4, 0x7FFF);  // USB 2 ports that can switch
        set_config_dword(0xDC, 0x3F);    // USB 3 ports that can be enabled
        i386_xhci_start();
        EXPECT_EQ(config_dword(0xD0), c.routed ? 0x7FFFu : 0u);
        EXPECT_EQ(config_dword(0xD8), c.routed ? 0x3Fu : 0u);
    }
}

TEST_F(Xhci, BarBelow4GiBIn64BitsIsUsed) {
    fake::xhci_attach({.bar_64 = true, .bar_high = 0});
    fake::xhci_plug(1, keyboard());
    EXPECT_EQ(i386_xhci_start(), 1u);
}

TEST_F(Xhci, ScratchpadsAndSixtyFourByteContexts) {
    fake::xhci_attach({.scratchpads = 40, .context_64 = true});
    fake::xhci_plug(4, mouse(3));
    EXPECT_EQ(i386_xhci_start(), 1u);
    ASSERT_NE(xhci.scratchpad_array, 0u);
    const uint32_t *array = reinterpret_cast<const uint32_t *>(static_cast<uintptr_t>(xhci.scratchpad_array));
    for (int i = 0; i < 40; ++i) {
        EXPECT_NE(array[2 * i], 0u) << i;
        EXPECT_EQ(array[2 * i] % 4096, 0u) << i;
        EXPECT_EQ(array[2 * i + 1], 0u) << i;
    }
    EXPECT_EQ(xhci.configured_dcis, (std::vector<uint32_t>{3}));
}

TEST_F(Xhci, FailedTransferStopsThatInterfaceOnly) {
    fake::xhci_attach({});
    fake::xhci_plug(1, keyboard());
    fake::xhci_plug(2, mouse());
    ASSERT_EQ(i386_xhci_start(), 2u);
    fake::serial.clear();
    ASSERT_TRUE(fake::xhci_fail_transfer(1, 1, 6));  // stall
    i386_usb_report r{};
    EXPECT_EQ(i386_xhci_poll(&r), 0);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-input-stopped"}));
    EXPECT_FALSE(fake::xhci_report(1, 1, {0, 0, 4, 0, 0, 0, 0, 0})) << "not queued again";
    ASSERT_TRUE(fake::xhci_report(2, 1, {0, 1, 1}));
    EXPECT_EQ(i386_xhci_poll(&r), 1);
}

TEST_F(Xhci, UnpluggedKeyboardIsLetGoAndOnePluggedInLaterIsSetUp) {
    fake::xhci_attach({});
    fake::xhci_plug(1, keyboard());
    ASSERT_EQ(i386_xhci_start(), 1u);
    fake::serial.clear();
    i386_usb_report r{};
    // Port status changes left from the start (the ports already taken) change nothing.
    EXPECT_EQ(i386_xhci_poll(&r), 0);
    EXPECT_EQ(fake::serial, "");

    ASSERT_TRUE(fake::xhci_report(1, 1, {0, 0, 4, 0, 0, 0, 0, 0}));
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_FALSE(r.removed);
    const uint8_t keyboard_source = r.source;
    fake::xhci_unplug(1);
    // One report says the keyboard is gone, so what it held can be let go.
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_TRUE(r.removed);
    EXPECT_EQ(r.kind, i386_usb_kind::keyboard);
    EXPECT_EQ(r.source, keyboard_source);
    EXPECT_EQ(r.length, 0);
    EXPECT_EQ(i386_xhci_poll(&r), 0);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-device-removed"}));
    EXPECT_EQ(xhci.commands.back(), 10u) << "its slot disabled";

    fake::serial.clear();
    fake::xhci_plug(3, mouse());
    EXPECT_EQ(i386_xhci_poll(&r), 0);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-mouse-ready"}));
    ASSERT_TRUE(fake::xhci_report(3, 1, {0, 4, 4}));
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_EQ(r.kind, i386_usb_kind::mouse);

    // The keyboard back in its port: set up again in the record it left.
    fake::serial.clear();
    fake::xhci_plug(1, keyboard());
    EXPECT_EQ(i386_xhci_poll(&r), 0);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-keyboard-ready"}));
    ASSERT_TRUE(fake::xhci_report(1, 1, {0, 0, 4, 0, 0, 0, 0, 0}));
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_EQ(r.kind, i386_usb_kind::keyboard);
    EXPECT_FALSE(r.removed);
    EXPECT_EQ(xhci.ports_disabled, 0u);
}

// A keyboard pulled out and a mouse put in the same port before the next
// poll (a KVM switch): the port raised one event, whose change bit is still
// up; the keyboard is let go and the mouse set up.
TEST_F(Xhci, DeviceSwappedBetweenTwoPollsIsLetGoAndTheNewOneSetUp) {
    fake::xhci_attach({});
    fake::xhci_plug(1, keyboard());
    ASSERT_EQ(i386_xhci_start(), 1u);
    i386_usb_report r{};
    EXPECT_EQ(i386_xhci_poll(&r), 0);
    fake::serial.clear();
    fake::xhci_unplug(1);
    fake::xhci_plug(1, mouse());
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_TRUE(r.removed);
    EXPECT_EQ(r.kind, i386_usb_kind::keyboard);
    EXPECT_EQ(i386_xhci_poll(&r), 0);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-device-removed", "[boot32] usb-mouse-ready"}));
    ASSERT_TRUE(fake::xhci_report(1, 1, {0, 4, 4}));
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_EQ(r.kind, i386_usb_kind::mouse);
    EXPECT_FALSE(r.removed);
}

// A combined keyboard and mouse pulled out: a removal for each of its two sources.
TEST_F(Xhci, UnpluggedComboReportsBothSourcesRemoved) {
    fake::xhci_attach({});
    fake::xhci_plug(2, {3, fixture::device_descriptor(64), fixture::combo_configuration(), true});
    ASSERT_EQ(i386_xhci_start(), 2u);
    i386_usb_report r{};
    EXPECT_EQ(i386_xhci_poll(&r), 0);
    fake::xhci_unplug(2);
    std::vector<std::pair<i386_usb_kind, bool>> got;
    while (i386_xhci_poll(&r)) got.push_back({r.kind, r.removed});
    EXPECT_EQ(got, (std::vector<std::pair<i386_usb_kind, bool>>{{i386_usb_kind::keyboard, true},
                                                               {i386_usb_kind::mouse, true}}));
}

// While the driver waits for one device's answers, other events must be kept
// for afterwards: a port's change bit stays set, so no second event comes.
TEST_F(Xhci, TwoDevicesPluggedInTheSamePollBothComeUp) {
    fake::xhci_attach({});
    ASSERT_EQ(i386_xhci_start(), 0u);
    fake::xhci_plug(2, keyboard());
    fake::xhci_plug(3, mouse());
    i386_usb_report r{};
    EXPECT_EQ(i386_xhci_poll(&r), 0);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-xhci-ready", "[boot32] usb-keyboard-ready",
                                                     "[boot32] usb-mouse-ready"}));
    ASSERT_TRUE(fake::xhci_report(3, 1, {0, 1, 1}));
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_EQ(r.kind, i386_usb_kind::mouse);
}

TEST_F(Xhci, LowerPortConnectingWhileAnotherIsSetUpAtStartComesUp) {
    fake::xhci_attach({});
    fake::xhci_plug(2, keyboard());
    fake::xhci_at_request(1, [] { fake::xhci_plug(1, mouse()); });
    EXPECT_EQ(i386_xhci_start(), 2u);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-xhci-ready", "[boot32] usb-keyboard-ready",
                                                     "[boot32] usb-mouse-ready"}));
    i386_usb_report r{};
    ASSERT_TRUE(fake::xhci_report(1, 1, {0, 1, 1}));
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_EQ(r.kind, i386_usb_kind::mouse);
}

// A report that completes during another device's set-up arrives afterwards,
// at start and later; at every one of that set-up's six requests.
TEST_F(Xhci, KeyReportDuringAnotherDevicesSetUpIsKept) {
    constexpr uint32_t keyboard_requests = 6, mouse_requests = 6;
    for (const bool at_start : {true, false}) {
        for (uint32_t at = 1; at <= mouse_requests; ++at) {
            SCOPED_TRACE(std::string(at_start ? "at start, request " : "plugged later, request ") + std::to_string(at));
            fake::pci_config.clear();
            fake::mmio_windows.clear();
            fake::xhci_attach({});
            fake::xhci_plug(1, keyboard());
            bool sent = false;
            const auto send = [&sent] { sent = fake::xhci_report(1, 1, {0, 0, 0x1D, 0, 0, 0, 0, 0}); };
            i386_usb_report r{};
            if (at_start) {
                fake::xhci_plug(2, mouse());
                fake::xhci_at_request(keyboard_requests + at, send);
                ASSERT_EQ(i386_xhci_start(), 2u);
            } else {
                ASSERT_EQ(i386_xhci_start(), 1u);
                EXPECT_EQ(i386_xhci_poll(&r), 0);
                ASSERT_EQ(xhci.requests.size(), keyboard_requests);
                fake::xhci_at_request(keyboard_requests + at, send);
                fake::xhci_plug(2, mouse());
            }
            std::vector<uint8_t> keys;
            while (i386_xhci_poll(&r)) keys.push_back(r.bytes[2]);
            ASSERT_TRUE(sent);
            EXPECT_EQ(keys, (std::vector<uint8_t>{0x1D}));
            ASSERT_TRUE(fake::xhci_report(1, 1, {0, 0, 0x1B, 0, 0, 0, 0, 0})) << "queued again";
            ASSERT_EQ(i386_xhci_poll(&r), 1);
            EXPECT_EQ(r.bytes[2], 0x1B);
        }
    }
}

// ---- report-protocol pointers ----------------------------------------------------------

fake::usb_device_model report_device(const std::vector<uint8_t> &descriptor, uint8_t max_packet = 8,
                                     int listed_length = -1) {
    const uint16_t length = static_cast<uint16_t>(listed_length < 0 ? descriptor.size() : listed_length);
    fake::usb_device_model m{1, fixture::device_descriptor(), fixture::report_protocol_configuration(length, max_packet),
                             true};
    m.report_descriptors[0] = descriptor;
    return m;
}

TEST_F(Xhci, TabletIsReadInTheReportProtocolThroughItsReportDescriptor) {
    fake::xhci_attach({});
    fake::xhci_plug(2, report_device(fixture::tablet_descriptor()));
    EXPECT_EQ(i386_xhci_start(), 1u);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-xhci-ready", "[boot32] usb-pointer-ready"}));
    EXPECT_EQ(xhci.configured_dcis, (std::vector<uint32_t>{3}));
    int report_descriptor = 0, set_protocol = 0;
    for (const fake::usb_request &r : xhci.requests) {
        if (r.request_type == 0x81 && r.request == 6 && r.value == 0x2200 && r.index == 0 &&
            r.length == fixture::tablet_descriptor().size()) {
            ++report_descriptor;
        }
        if (r.request_type == 0x21 && r.request == 0x0B) ++set_protocol;
    }
    EXPECT_EQ(report_descriptor, 1);
    EXPECT_EQ(set_protocol, 0) << "a tablet has no boot protocol to be set to";

    i386_usb_report r{};
    ASSERT_TRUE(fake::xhci_report(2, 1, {0x01, 0xFF, 0x7F, 0x00, 0x40, 0x00}));
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_EQ(r.kind, i386_usb_kind::pointer);
    EXPECT_EQ(r.length, 6);
    EXPECT_EQ(std::vector<uint8_t>(r.bytes, r.bytes + 6), (std::vector<uint8_t>{0x01, 0xFF, 0x7F, 0x00, 0x40, 0x00}));
    ASSERT_NE(r.pointer, nullptr);
    EXPECT_EQ(r.pointer->report_bytes, 6);
    EXPECT_EQ(r.pointer->x.maximum, 32767);
    EXPECT_FALSE(r.pointer->x.relative);
    // Queued again.
    ASSERT_TRUE(fake::xhci_report(2, 1, {0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_EQ(r.pointer->report_bytes, 6);

    fake::xhci_unplug(2);
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_TRUE(r.removed);
    EXPECT_EQ(r.kind, i386_usb_kind::pointer);
}

// A report is kept up to its endpoint's packet, at most 64 bytes: a
// report-protocol pointer's report may be longer than a boot report's 8.
TEST_F(Xhci, ReportsAreKeptUpToTheEndpointsPacket) {
    struct packet_case {
        uint8_t max_packet;
        uint32_t sent, kept;
    };
    const packet_case cases[] = {{8, 6, 6}, {8, 12, 8}, {32, 20, 20}, {64, 64, 64}};
    for (const packet_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.max_packet) + " " + std::to_string(c.sent));
        fake::pci_config.clear();
        fake::mmio_windows.clear();
        fake::xhci_attach({});
        fake::xhci_plug(1, report_device(fixture::tablet_descriptor(), c.max_packet));
        ASSERT_EQ(i386_xhci_start(), 1u);
        std::vector<uint8_t> bytes(c.sent);
        for (uint32_t i = 0; i < c.sent; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
        ASSERT_TRUE(fake::xhci_report(1, 1, bytes));
        i386_usb_report r{};
        ASSERT_EQ(i386_xhci_poll(&r), 1);
        ASSERT_EQ(r.length, c.kept);
        for (uint32_t i = 0; i < c.kept; ++i) EXPECT_EQ(r.bytes[i], i + 1) << i;
    }
}

struct skipped_case {
    const char *name;
    fake::usb_device_model model;
    std::vector<std::string> lines;
};

// A report-protocol interface that is no pointer is left alone, and so its
// device, when nothing else of it is kept.
TEST_F(Xhci, ReportProtocolInterfaceThatIsNoPointerIsLeftAlone) {
    const std::vector<uint8_t> whole = fixture::tablet_descriptor();
    const std::vector<uint8_t> cut(whole.begin(), whole.end() - 3);  // the collections no longer close
    fake::usb_device_model stalls = report_device(fixture::tablet_descriptor());
    stalls.report_descriptors.clear();
    const std::string skipped = "[boot32] usb-hid-not-a-pointer";
    const skipped_case cases[] = {
        {"a keyboard's descriptor", report_device(fixture::keyboard_descriptor()), {skipped}},
        {"a cut descriptor", report_device(cut, 8, static_cast<int>(cut.size())), {skipped}},
        {"a descriptor listed longer than the buffer", report_device(fixture::tablet_descriptor(), 8, 1025), {skipped}},
        {"a descriptor that stalls", stalls, {"[boot32] usb-device-no-answer"}},
    };
    for (const skipped_case &c : cases) {
        SCOPED_TRACE(c.name);
        fake::pci_config.clear();
        fake::mmio_windows.clear();
        fake::serial.clear();
        fake::xhci_attach({});
        fake::xhci_plug(1, c.model);
        fake::xhci_plug(2, mouse());
        EXPECT_EQ(i386_xhci_start(), 1u);
        std::vector<std::string> expected{"[boot32] usb-xhci-ready"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        expected.push_back("[boot32] usb-mouse-ready");
        EXPECT_EQ(log_lines(), expected);
        EXPECT_EQ(xhci.commands[3], 10u) << "its slot disabled before the mouse's is enabled";
        EXPECT_FALSE(fake::xhci_report(1, 1, {0, 0, 0, 0, 0, 0})) << "no transfer queued";
        i386_usb_report r{};
        ASSERT_TRUE(fake::xhci_report(2, 1, {0, 1, 1}));
        ASSERT_EQ(i386_xhci_poll(&r), 1);
        EXPECT_EQ(r.kind, i386_usb_kind::mouse);
    }
}

// A boot keyboard on interface 0 and a tablet on interface 1 of one device:
// the report descriptor is asked of interface 1.
TEST_F(Xhci, KeyboardWithATabletInterfaceGivesBothSources) {
    fake::usb_device_model m{1, fixture::device_descriptor(),
                             fixture::configuration().interface(0, 3, 1, 1).hid().endpoint(0x81)
                                 .interface(1, 3, 0, 0).hid(static_cast<uint16_t>(fixture::tablet_descriptor().size()))
                                 .endpoint(0x82, 3, 8).done(),
                             true};
    m.report_descriptors[1] = fixture::tablet_descriptor();
    fake::xhci_attach({});
    fake::xhci_plug(1, m);
    EXPECT_EQ(i386_xhci_start(), 2u);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-xhci-ready", "[boot32] usb-keyboard-ready",
                                                     "[boot32] usb-pointer-ready"}));
    std::vector<uint16_t> indexes;
    for (const fake::usb_request &r : xhci.requests) {
        if (r.request_type == 0x81 && r.request == 6) indexes.push_back(r.index);
    }
    EXPECT_EQ(indexes, (std::vector<uint16_t>{1}));
    i386_usb_report r{};
    ASSERT_TRUE(fake::xhci_report(1, 2, {0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_EQ(r.kind, i386_usb_kind::pointer);
    ASSERT_TRUE(fake::xhci_report(1, 1, {0, 0, 4, 0, 0, 0, 0, 0}));
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_EQ(r.kind, i386_usb_kind::keyboard);
    EXPECT_EQ(r.pointer, nullptr);
}

TEST_F(Xhci, NoControllerNoLines) {
    EXPECT_EQ(i386_xhci_start(), 0u);
    EXPECT_EQ(fake::serial, "");
}

// ---- hubs ------------------------------------------------------------------------------------
//
// QEMU 7.2's only hub is a full-speed one, so the emulator tests cover that
// one alone; high-speed hubs with their transaction translators, USB 3 hubs
// and hubs five deep are shown here against the fake, which reaches a device
// behind a hub only through a slot context that names it rightly.

using fake::usb_path;

// A hub of a speed with devices on its ports (by port number less one).
fake::usb_device_model hub(uint32_t speed, uint32_t ports, std::vector<fake::usb_device_model> downstream = {}) {
    const bool super = speed == 4;
    const uint8_t packet0 = super ? 9 : speed == 3 ? 64 : 8;
    std::vector<uint8_t> device{18, 1, 0x00, static_cast<uint8_t>(super ? 3 : 2), 9, 0, static_cast<uint8_t>(speed == 3 ? 1 : 0),
                                packet0, 0x09, 0x04, 0x01, 0x00, 0, 1, 0, 0, 0, 1};
    const auto configuration = fixture::configuration().interface(0, 9, 0, 0).endpoint(0x81, 3, super ? 2 : 1,
                                                                                        super ? 8 : speed == 3 ? 12 : 255);
    fake::usb_device_model m{speed, device, configuration.done(), true};
    m.hub_ports = ports;
    m.downstream = std::move(downstream);
    return m;
}

fake::usb_device_model nothing() { return {}; }

// Hubs one behind the other on port 1 of each, the last with this device on its port 1.
fake::usb_device_model chain(uint32_t hubs, const fake::usb_device_model &last) {
    fake::usb_device_model m = last;
    for (uint32_t i = 0; i < hubs; ++i) m = hub(1, 2, {m});
    return m;
}

struct hub_case {
    const char *name;
    fake::usb_device_model root;  // on root port 1
    uint32_t inputs;
    std::vector<std::string> log;  // after usb-xhci-ready
    // Per address device, in order: speed, route, translator (hub slot, port).
    std::vector<uint32_t> speeds, routes;
    std::vector<std::pair<uint32_t, uint32_t>> tts;
    std::vector<fake::hub_slot_record> hubs;  // configure endpoint of each hub
    std::vector<uint32_t> depths;             // SET_HUB_DEPTH
    std::vector<usb_path> keyboards;          // each sends a key that must arrive
};

class XhciHub : public testing::TestWithParam<hub_case> {
protected:
    void SetUp() override {
        fake::pci_config.clear();
        fake::mmio_windows.clear();
        fake::serial.clear();
    }
};

TEST_P(XhciHub, DevicesBehindHubsAreSetUpWhereTheySit) {
    const hub_case &c = GetParam();
    fake::xhci_attach({});
    fake::xhci_plug(1, c.root);
    EXPECT_EQ(i386_xhci_start(), c.inputs);
    std::vector<std::string> log{"[boot32] usb-xhci-ready"};
    for (const std::string &line : c.log) log.push_back("[boot32] " + line);
    EXPECT_EQ(log_lines(), log);
    EXPECT_EQ(xhci.slot_speeds, c.speeds);
    EXPECT_EQ(xhci.slot_routes, c.routes);
    EXPECT_EQ(xhci.slot_root_ports, std::vector<uint32_t>(c.routes.size(), 1));
    EXPECT_EQ(xhci.slot_tts, c.tts);
    EXPECT_EQ(xhci.hub_slots, c.hubs);
    EXPECT_EQ(xhci.hub_depths, c.depths);
    EXPECT_EQ(xhci.ports_disabled, 0u);
    EXPECT_EQ(xhci.malformed_trbs, 0u);
    EXPECT_EQ(xhci.stray_doorbells, 0u);
    for (const usb_path &path : c.keyboards) {
        SCOPED_TRACE(path.size());
        ASSERT_TRUE(fake::xhci_report_at(path, 1, {0, 0, 0x04, 0, 0, 0, 0, 0}));
        i386_usb_report r{};
        ASSERT_EQ(i386_xhci_poll(&r), 1);
        EXPECT_EQ(r.kind, i386_usb_kind::keyboard);
        EXPECT_EQ(r.bytes[2], 0x04);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Usb, XhciHub,
    testing::Values(
        hub_case{"KeyboardAndMouseBehindAFullSpeedHub",
                 hub(1, 4, {keyboard(), mouse(2)}),
                 2,
                 {"usb-hub-ready", "usb-keyboard-ready", "usb-mouse-ready"},
                 {1, 1, 2},
                 {0, 0x1, 0x2},
                 {{0, 0}, {0, 0}, {0, 0}},
                 {{1, true, 4, 2}},
                 {},
                 {{1, 1}}},
        hub_case{"TwoHubsInARow",
                 hub(1, 2, {hub(1, 4, {nothing(), nothing(), keyboard(), mouse()})}),
                 2,
                 {"usb-hub-ready", "usb-hub-ready", "usb-keyboard-ready", "usb-mouse-ready"},
                 {1, 1, 1, 1},
                 {0, 0x1, 0x31, 0x41},
                 {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
                 {{1, true, 2, 2}, {2, true, 4, 2}},
                 {},
                 {{1, 1, 3}}},
        // Slow devices behind a high-speed hub go through its translator,
        // also behind a full-speed hub on it; a high-speed device needs none.
        hub_case{"LowSpeedKeyboardBehindAHighSpeedHub",
                 hub(3, 4, {mouse(3), hub(1, 2, {keyboard()}), keyboard(2)}),
                 3,
                 {"usb-hub-ready", "usb-mouse-ready", "usb-hub-ready", "usb-keyboard-ready", "usb-keyboard-ready"},
                 {3, 3, 1, 1, 2},
                 {0, 0x1, 0x2, 0x12, 0x3},
                 {{0, 0}, {0, 0}, {1, 2}, {1, 2}, {1, 3}},
                 {{1, true, 4, 2}, {3, true, 2, 2}},
                 {},
                 {{1, 2, 1}, {1, 3}}},
        // A USB 3 hub is told its depth before its ports are used.
        hub_case{"Usb3HubsAreToldTheirDepth",
                 hub(4, 4, {hub(4, 4, {nothing(), nothing(), nothing(), keyboard(4)}), keyboard(4)}),
                 2,
                 {"usb-hub-ready", "usb-hub-ready", "usb-keyboard-ready", "usb-keyboard-ready"},
                 {4, 4, 4, 4},
                 {0, 0x1, 0x41, 0x2},
                 {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
                 {{1, true, 4, 0}, {2, true, 4, 0}},
                 {0, 1},
                 {{1, 1, 4}, {1, 2}}},
        // Five hubs are as deep as a route goes: the device behind the fifth
        // works, one behind a sixth is not reached.
        hub_case{"FiveHubsDeep",
                 chain(5, keyboard()),
                 1,
                 {"usb-hub-ready", "usb-hub-ready", "usb-hub-ready", "usb-hub-ready", "usb-hub-ready", "usb-keyboard-ready"},
                 {1, 1, 1, 1, 1, 1},
                 {0, 0x1, 0x11, 0x111, 0x1111, 0x11111},
                 std::vector<std::pair<uint32_t, uint32_t>>(6, {0, 0}),
                 {{1, true, 2, 2}, {2, true, 2, 2}, {3, true, 2, 2}, {4, true, 2, 2}, {5, true, 2, 2}},
                 {},
                 {{1, 1, 1, 1, 1, 1}}},
        hub_case{"SixHubsDeepIsTooDeep",
                 chain(6, keyboard()),
                 0,
                 {"usb-hub-ready", "usb-hub-ready", "usb-hub-ready", "usb-hub-ready", "usb-hub-ready", "usb-hub-ready",
                  "usb-hub-too-deep"},
                 {1, 1, 1, 1, 1, 1},
                 {0, 0x1, 0x11, 0x111, 0x1111, 0x11111},
                 std::vector<std::pair<uint32_t, uint32_t>>(6, {0, 0}),
                 {{1, true, 2, 2}, {2, true, 2, 2}, {3, true, 2, 2}, {4, true, 2, 2}, {5, true, 2, 2}, {6, true, 2, 2}},
                 {},
                 {}}),
    [](const testing::TestParamInfo<hub_case> &i) { return i.param.name; });

// A hub that stops answering at any one of its requests is left alone with
// one line, whatever sat behind it let go; a mouse on another root port works.
TEST_F(Xhci, HubThatStopsAnsweringIsLeftAlone) {
    // The whole conversation when nothing goes wrong, to silence each request of it.
    fake::xhci_attach({});
    fake::xhci_plug(1, hub(1, 2, {keyboard()}));
    ASSERT_EQ(i386_xhci_start(), 1u);
    const uint32_t requests = static_cast<uint32_t>(xhci.requests.size());
    for (uint32_t at = 1; at < requests; ++at) {
        SCOPED_TRACE(at);
        fake::pci_config.clear();
        fake::mmio_windows.clear();
        fake::serial.clear();
        fake::xhci_attach({});
        fake::xhci_plug(1, hub(1, 2, {keyboard()}));
        fake::xhci_plug(2, mouse());
        // Silenced after request at: the next one to the hub is not answered.
        fake::xhci_at_request(at, [] { fake::xhci_silence_at({1}); });
        const uint32_t inputs = i386_xhci_start();
        const std::vector<std::string> lines = log_lines();
        const auto count = [&lines](const char *line) { return std::count(lines.begin(), lines.end(), line); };
        EXPECT_EQ(count("[boot32] usb-mouse-ready"), 1);
        const bool keyboard_kept = inputs == 2;
        if (!keyboard_kept) {
            EXPECT_EQ(inputs, 1u);
            EXPECT_EQ(count("[boot32] usb-hub-no-answer") + count("[boot32] usb-device-no-answer"), 1);
        }
        i386_usb_report r{};
        ASSERT_TRUE(fake::xhci_report(2, 1, {0, 1, 1}));
        std::vector<std::pair<i386_usb_kind, bool>> got;
        while (i386_xhci_poll(&r)) got.push_back({r.kind, r.removed});
        // A keyboard set up before the hub went quiet is reported gone.
        std::vector<std::pair<i386_usb_kind, bool>> expected;
        if (!keyboard_kept && count("[boot32] usb-keyboard-ready")) expected.push_back({i386_usb_kind::keyboard, true});
        expected.push_back({i386_usb_kind::mouse, false});
        EXPECT_EQ(got, expected);
        // Whatever the hub held has its slot disabled.
        uint32_t enabled = 0, disabled = 0;
        for (uint32_t c : xhci.commands) {
            enabled += c == 9;
            disabled += c == 10;
        }
        EXPECT_EQ(enabled - disabled, keyboard_kept ? 3u : 1u);
    }
}

// Hot-plug behind a hub: the hub's status endpoint names the changed port;
// a device plugged there is set up, one pulled out let go, with removal
// reports so held keys are let go; a hub pulled out takes its devices along.
TEST_F(Xhci, DevicesPluggedAndPulledBehindAHub) {
    fake::xhci_attach({});
    fake::xhci_plug(1, hub(1, 4, {keyboard()}));
    ASSERT_EQ(i386_xhci_start(), 1u);
    fake::serial.clear();
    i386_usb_report r{};
    EXPECT_EQ(i386_xhci_poll(&r), 0);
    EXPECT_EQ(fake::serial, "");

    fake::xhci_plug_at({1, 3}, mouse());
    EXPECT_EQ(i386_xhci_poll(&r), 0);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-mouse-ready"}));
    EXPECT_EQ(xhci.slot_routes.back(), 0x3u);
    // Every change bit the hub showed was cleared: it reports nothing more,
    // so later polls ask it nothing.
    const size_t asked = xhci.requests.size();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(i386_xhci_poll(&r), 0);
    EXPECT_EQ(xhci.requests.size(), asked);
    ASSERT_TRUE(fake::xhci_report_at({1, 3}, 1, {0, 4, 4}));
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_EQ(r.kind, i386_usb_kind::mouse);
    const uint8_t mouse_source = r.source;

    ASSERT_TRUE(fake::xhci_report_at({1, 1}, 1, {0, 0, 0x04, 0, 0, 0, 0, 0}));
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    const uint8_t keyboard_source = r.source;
    fake::serial.clear();
    fake::xhci_unplug_at({1, 1});
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_TRUE(r.removed);
    EXPECT_EQ(r.kind, i386_usb_kind::keyboard);
    EXPECT_EQ(r.source, keyboard_source);
    EXPECT_EQ(i386_xhci_poll(&r), 0);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-device-removed"}));
    EXPECT_EQ(xhci.commands.back(), 10u) << "its slot disabled";

    // Back in, on another port of the same hub.
    fake::serial.clear();
    fake::xhci_plug_at({1, 4}, keyboard());
    EXPECT_EQ(i386_xhci_poll(&r), 0);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-keyboard-ready"}));
    ASSERT_TRUE(fake::xhci_report_at({1, 4}, 1, {0, 0, 0x05, 0, 0, 0, 0, 0}));
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_EQ(r.bytes[2], 0x05);
    EXPECT_FALSE(r.removed);

    // The hub itself pulled out: both devices behind it are gone.
    fake::serial.clear();
    fake::xhci_unplug(1);
    std::vector<uint8_t> removed;
    while (i386_xhci_poll(&r)) {
        EXPECT_TRUE(r.removed);
        removed.push_back(r.source);
    }
    EXPECT_EQ(removed.size(), 2u);
    EXPECT_TRUE(std::find(removed.begin(), removed.end(), mouse_source) != removed.end());
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-device-removed"}));
    uint32_t enabled = 0, disabled = 0;
    for (uint32_t c : xhci.commands) {
        enabled += c == 9;
        disabled += c == 10;
    }
    EXPECT_EQ(enabled, disabled) << "every slot disabled again";
    EXPECT_EQ(xhci.ports_disabled, 0u);
}


// Sixteen devices a controller, hubs among them: four hubs with three
// keyboards each fill the table, and a seventeenth device gets a line.
TEST_F(Xhci, DevicesPastTheLimitAreLeftOutWithALine) {
    std::vector<fake::usb_device_model> three(3, keyboard());
    fake::xhci_attach({.ports = 5, .slots = 32});
    for (uint32_t port = 1; port <= 4; ++port) fake::xhci_plug(port, hub(2, 4, three));
    fake::xhci_plug(5, keyboard());
    EXPECT_EQ(i386_xhci_start(), 12u);
    const std::vector<std::string> lines = log_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[boot32] usb-hub-ready"), 4);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[boot32] usb-keyboard-ready"), 12);
    // Each look at the port finds no room: at start, and again among the
    // ports noted while the others were set up.
    EXPECT_GE(std::count(lines.begin(), lines.end(), "[boot32] usb-device-over-limit"), 1);
}
// ---- what a controller holds the driver to ------------------------------------------------
//
// The fake reads an endpoint's ring only after that endpoint's doorbell,
// ends a malformed TRB with a TRB error, posts an event only where a TRB
// asks for one and none into a full event ring: a driver that gets any of
// these wrong loses its devices or its reports in the cases below.

uint32_t count_of(const std::vector<uint32_t> &v, uint32_t x) {
    return static_cast<uint32_t>(std::count(v.begin(), v.end(), x));
}

// Several times round the event ring, two reports waiting at each poll:
// each arrives in order, so the driver follows the cycle bit over the wrap
// and gives every event back through the dequeue pointer (else the ring
// fills and the controller stops writing).
TEST_F(Xhci, EventRingWrapsAndEveryReportArrives) {
    constexpr uint32_t ring_events = 64;  // the driver's event ring
    fake::xhci_attach({});
    fake::xhci_plug(1, keyboard());
    fake::xhci_plug(2, mouse());
    ASSERT_EQ(i386_xhci_start(), 2u);
    const uint32_t before = xhci.events_posted;
    i386_usb_report r{};
    for (uint32_t i = 0; i < 2 * ring_events; ++i) {
        SCOPED_TRACE(i);
        const uint8_t key = static_cast<uint8_t>(0x04 + i % 26), dx = static_cast<uint8_t>(1 + i % 100);
        ASSERT_TRUE(fake::xhci_report(1, 1, {0, 0, key, 0, 0, 0, 0, 0}));
        ASSERT_TRUE(fake::xhci_report(2, 1, {0, dx, 0}));
        ASSERT_EQ(i386_xhci_poll(&r), 1);
        EXPECT_EQ(r.kind, i386_usb_kind::keyboard);
        EXPECT_EQ(r.bytes[2], key);
        ASSERT_EQ(i386_xhci_poll(&r), 1);
        EXPECT_EQ(r.kind, i386_usb_kind::mouse);
        EXPECT_EQ(r.bytes[1], dx);
    }
    EXPECT_EQ(i386_xhci_poll(&r), 0);
    EXPECT_EQ(xhci.events_lost, 0u);
    EXPECT_GE(xhci.events_posted - before, 4 * ring_events) << "four times round the ring";
}

// A USB 3 port trains its link and enables itself once a device connects,
// so the driver takes it as it is; a USB 2 port is reset first. At start
// and when plugged in later.
TEST_F(Xhci, Usb3PortsEnableThemselvesAndUsb2PortsAreReset) {
    struct speed_case {
        const char *name;
        uint32_t speed;
        std::vector<uint32_t> resets;
    };
    const speed_case cases[] = {{"full", 1, {2}}, {"low", 2, {2}}, {"high", 3, {2}}, {"super", 4, {}}};
    for (const speed_case &c : cases) {
        for (const bool at_start : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (at_start ? " at start" : " plugged later"));
            fake::pci_config.clear();
            fake::mmio_windows.clear();
            fake::serial.clear();
            fake::xhci_attach({});
            i386_usb_report r{};
            if (at_start) {
                fake::xhci_plug(2, keyboard(c.speed));
                ASSERT_EQ(i386_xhci_start(), 1u);
            } else {
                ASSERT_EQ(i386_xhci_start(), 0u);
                fake::xhci_plug(2, keyboard(c.speed));
                EXPECT_EQ(i386_xhci_poll(&r), 0);
            }
            EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-xhci-ready", "[boot32] usb-keyboard-ready"}));
            EXPECT_EQ(xhci.port_resets, c.resets);
            EXPECT_EQ(xhci.slot_speeds, (std::vector<uint32_t>{c.speed}));
            ASSERT_TRUE(fake::xhci_report(2, 1, {0, 0, 0x04, 0, 0, 0, 0, 0}));
            ASSERT_EQ(i386_xhci_poll(&r), 1);
            EXPECT_EQ(r.bytes[2], 0x04);
        }
    }
}

// A port whose reset ends with the port still disabled, or never ends: its
// device is left alone with a line and no slot, and the next port's device
// comes up.
TEST_F(Xhci, PortWhoseResetFailsIsLeftAlone) {
    const std::pair<const char *, fake::port_reset> cases[] = {{"stays disabled", fake::port_reset::stays_disabled},
                                                              {"never ends", fake::port_reset::hangs}};
    for (const auto &[name, reset] : cases) {
        SCOPED_TRACE(name);
        fake::pci_config.clear();
        fake::mmio_windows.clear();
        fake::serial.clear();
        fake::xhci_attach({});
        fake::usb_device_model failing = keyboard();
        failing.reset = reset;
        fake::xhci_plug(1, failing);
        fake::xhci_plug(2, mouse());
        EXPECT_EQ(i386_xhci_start(), 1u);
        EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-xhci-ready", "[boot32] usb-device-no-answer",
                                                         "[boot32] usb-mouse-ready"}));
        EXPECT_EQ(xhci.port_resets, (std::vector<uint32_t>{1, 2}));
        EXPECT_EQ(count_of(xhci.commands, 9), 1u) << "a slot for the mouse only";
        i386_usb_report r{};
        EXPECT_FALSE(fake::xhci_report(1, 1, {0, 0, 0x04, 0, 0, 0, 0, 0}));
        ASSERT_TRUE(fake::xhci_report(2, 1, {0, 1, 1}));
        ASSERT_EQ(i386_xhci_poll(&r), 1);
        EXPECT_EQ(r.kind, i386_usb_kind::mouse);
    }
}

// A hot-plugged USB 2 device's port reset raises a port status change of
// its own (the reset-change bit): it sets nothing up twice, and every change
// bit is cleared after it, so the port is heard again when the device is
// pulled out (a port with a change bit left set raises no event).
TEST_F(Xhci, ResetChangeEventsLeaveThePortHeard) {
    fake::xhci_attach({});
    ASSERT_EQ(i386_xhci_start(), 0u);
    i386_usb_report r{};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        fake::serial.clear();
        xhci.port_events.clear();
        fake::xhci_plug(2, keyboard());
        EXPECT_EQ(i386_xhci_poll(&r), 0);
        EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-keyboard-ready"}));
        EXPECT_EQ(xhci.port_events, (std::vector<uint32_t>{2, 2})) << "the connect, then the reset's end";
        ASSERT_TRUE(fake::xhci_report(2, 1, {0, 0, 0x04, 0, 0, 0, 0, 0}));
        ASSERT_EQ(i386_xhci_poll(&r), 1);
        EXPECT_FALSE(r.removed);

        fake::serial.clear();
        fake::xhci_unplug(2);
        ASSERT_EQ(i386_xhci_poll(&r), 1);
        EXPECT_TRUE(r.removed);
        EXPECT_EQ(i386_xhci_poll(&r), 0);
        EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-device-removed"}));
    }
}

// A host system error halts the controller: the device being set up is
// left alone, and so is the next; nothing more comes from it.
TEST_F(Xhci, HostSystemErrorLeavesEveryDeviceAlone) {
    fake::xhci_attach({});
    fake::xhci_plug(1, keyboard());
    fake::xhci_plug(2, mouse());
    fake::xhci_at_request(2, [] { fake::xhci_host_error(); });
    EXPECT_EQ(i386_xhci_start(), 0u);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-xhci-ready", "[boot32] usb-device-no-answer",
                                                     "[boot32] usb-device-no-answer"}));
    EXPECT_EQ(xhci.requests.size(), 2u) << "nothing asked after the error";
    i386_usb_report r{};
    EXPECT_EQ(i386_xhci_poll(&r), 0);
    EXPECT_FALSE(fake::xhci_report(1, 1, {0, 0, 0x04, 0, 0, 0, 0, 0}));

    // After start: the keyboard's reports stop and a device plugged in is
    // not set up.
    fake::pci_config.clear();
    fake::mmio_windows.clear();
    fake::serial.clear();
    fake::xhci_attach({});
    fake::xhci_plug(1, keyboard());
    ASSERT_EQ(i386_xhci_start(), 1u);
    fake::xhci_host_error();
    EXPECT_FALSE(fake::xhci_report(1, 1, {0, 0, 0x04, 0, 0, 0, 0, 0}));
    fake::xhci_plug(2, mouse());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(i386_xhci_poll(&r), 0);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[boot32] usb-xhci-ready", "[boot32] usb-keyboard-ready"}));
}

// ---- several controllers ---------------------------------------------------------------------

// Four controllers are taken and a fifth is left out with a line; each of
// the four keeps sixteen devices of its own (four hubs with three keyboards
// each) and leaves out a seventeenth with a line. Every keyboard kept types,
// each a source of its own.
TEST_F(Xhci, FourControllersAreKeptWithSixteenDevicesEach) {
    constexpr uint32_t controllers = 5;
    const std::vector<fake::usb_device_model> three(3, keyboard());
    for (uint32_t k = 0; k < controllers; ++k) {
        const fake::xhci_options options{.device = 4 + k, .bar = 0xFEB00000u + 0x10000u * k, .ports = 5, .slots = 32};
        if (k == 0) {
            fake::xhci_attach(options);
        } else {
            ASSERT_EQ(fake::xhci_attach_another(options), k);
        }
        fake::xhci_select(k);
        for (uint32_t port = 1; port <= 4; ++port) fake::xhci_plug(port, hub(1, 4, three));
        fake::xhci_plug(5, keyboard());
    }
    EXPECT_EQ(i386_xhci_start(), 4u * 12);
    const std::vector<std::string> lines = log_lines();
    const auto count = [&lines](const char *line) { return std::count(lines.begin(), lines.end(), line); };
    EXPECT_EQ(count("[boot32] usb-xhci-ready"), 4);
    EXPECT_EQ(count("[boot32] usb-hub-ready"), 16);
    EXPECT_EQ(count("[boot32] usb-keyboard-ready"), 48);
    EXPECT_EQ(count("[boot32] usb-xhci-over-limit"), 1);
    EXPECT_GE(count("[boot32] usb-device-over-limit"), 4);
    // The line for the devices left out comes with each controller's own.
    std::vector<bool> over(4, false);
    int k = -1;
    for (const std::string &line : lines) {
        if (line == "[boot32] usb-xhci-ready") ++k;
        if (line == "[boot32] usb-device-over-limit" && k >= 0 && k < 4) over[k] = true;
    }
    EXPECT_EQ(over, std::vector<bool>(4, true));

    for (uint32_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(fake::xhci_of(c).running);
        EXPECT_EQ(fake::xhci_of(c).slot_speeds.size(), 16u) << "sixteen devices addressed";
        EXPECT_EQ(fake::xhci_of(c).malformed_trbs, 0u);
    }
    EXPECT_FALSE(fake::xhci_of(4).running);
    EXPECT_EQ(fake::xhci_of(4).resets, 0u) << "the fifth is not touched";
    EXPECT_TRUE(fake::xhci_of(4).commands.empty());

    std::vector<uint8_t> sources;
    i386_usb_report r{};
    for (uint32_t c = 0; c < 4; ++c) {
        fake::xhci_select(c);
        EXPECT_FALSE(fake::xhci_report(5, 1, {0, 0, 0x04, 0, 0, 0, 0, 0})) << c << ": the seventeenth is not set up";
        for (uint32_t port = 1; port <= 4; ++port) {
            for (uint32_t hub_port = 1; hub_port <= 3; ++hub_port) {
                SCOPED_TRACE(std::to_string(c) + " " + std::to_string(port) + " " + std::to_string(hub_port));
                ASSERT_TRUE(fake::xhci_report_at({port, hub_port}, 1, {0, 0, 0x05, 0, 0, 0, 0, 0}));
                ASSERT_EQ(i386_xhci_poll(&r), 1);
                EXPECT_EQ(r.kind, i386_usb_kind::keyboard);
                EXPECT_EQ(r.bytes[2], 0x05);
                EXPECT_LT(r.source, i386_usb_max_sources);
                sources.push_back(r.source);
            }
        }
    }
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(std::unique(sources.begin(), sources.end()), sources.end()) << "each keyboard its own source";
    fake::xhci_select(4);
    EXPECT_FALSE(fake::xhci_report(5, 1, {0, 0, 0x04, 0, 0, 0, 0, 0}));
}
}  // namespace
