// What a hub says about itself, read from untrusted bytes, and where the
// device behind one of its ports sits: route, depth and translator.
#include <gtest/gtest.h>

#include <vector>

#include "fixtures/usb_descriptors.h"
#include "kernel/dev/usb_hub.h"

using fixture::configuration;

namespace {

struct hub_descriptor_case {
    const char *name;
    std::vector<uint8_t> bytes;
    // Says which kind of hub was asked, independently of the bytes. The descriptor type must agree
    // with it, 0x2A when true and 0x29 when false, or the descriptor is refused.
    bool super;
    int result;
    // The think time is bits 6 and 5 of byte 3, so 0x40 gives 2 and 0x60 gives 3; for a USB 3 hub
    // it is 0 whatever those bits hold. The power wait is byte 5 as it stands. Refused rows put
    // zeros here that are not compared.
    uint8_t ports, think_time, power_wait;
};

class HubDescriptor : public testing::TestWithParam<hub_descriptor_case> {};

TEST_P(HubDescriptor, IsReadOrRefused) {
    const hub_descriptor_case &c = GetParam();
    pkr_usb_hub hub{};
    // A port count above the limit of 15 can't come from an accepted descriptor, so finding it
    // afterwards shows that the field was not written.
    hub.ports = 0xA5;
    ASSERT_EQ(pkr_usb_parse_hub_descriptor(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), c.super, &hub),
              c.result);
    if (!c.result) {
        EXPECT_EQ(hub.ports, 0xA5) << "a refusal leaves the record untouched";
        return;
    }
    EXPECT_EQ(hub.ports, c.ports);
    EXPECT_EQ(hub.think_time, c.think_time);
    EXPECT_EQ(hub.power_wait, c.power_wait);
}

// Two separate lengths are tested. One row passes nine bytes whose own length byte says 6, the
// other passes six bytes whose length byte claims 9; either is enough for a refusal. The 200 ports
// become 15 because a route has four bits for each hub.
INSTANTIATE_TEST_SUITE_P(
    Usb, HubDescriptor,
    testing::Values(
        hub_descriptor_case{"FourPortsThinkTimeTwo", {9, 0x29, 4, 0x40, 0, 50, 0, 0, 0xFF}, false, 1, 4, 2, 50},
        hub_descriptor_case{"ThinkTimeThree", {9, 0x29, 7, 0x60, 0, 10, 0, 0, 0xFF}, false, 1, 7, 3, 10},
        hub_descriptor_case{"Usb3HubHasNoThinkTime", {12, 0x2A, 4, 0x60, 0, 50, 0, 0, 0, 0, 0, 0}, true, 1, 4, 0, 50},
        hub_descriptor_case{"MorePortsThanARouteNibbleAreCut", {9, 0x29, 200, 0, 0, 1, 0, 0, 0}, false, 1, 15, 0, 1},
        hub_descriptor_case{"NoPortsIsRefused", {9, 0x29, 0, 0, 0, 1, 0, 0, 0}, false, 0, 0, 0, 0},
        hub_descriptor_case{"Usb3DescriptorFromAUsb2HubIsRefused", {12, 0x2A, 4, 0, 0, 50, 0, 0, 0, 0, 0, 0}, false, 0, 0,
                            0, 0},
        hub_descriptor_case{"Usb2DescriptorFromAUsb3HubIsRefused", {12, 0x29, 4, 0, 0, 50, 0, 0, 0, 0, 0, 0}, true, 0, 0,
                            0, 0},
        hub_descriptor_case{"LengthBelowSevenIsRefused", {6, 0x29, 4, 0, 0, 50, 0, 0, 0}, false, 0, 0, 0, 0},
        hub_descriptor_case{"FewerBytesThanSevenAreRefused", {9, 0x29, 4, 0, 0, 50}, false, 0, 0, 0, 0},
        hub_descriptor_case{"ShortUsb3DescriptorIsRefused", {9, 0x2A, 4, 0, 0, 50, 0, 0, 0}, true, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<hub_descriptor_case> &i) { return i.param.name; });

struct hub_config_case {
    const char *name;
    std::vector<uint8_t> bytes;
    // Unlike the keyboard and mouse walk, which returns 1 with an empty list, this one returns 0
    // when it finds no usable status endpoint.
    int result;
    // The endpoint is the number without its direction bit, 0x83 giving 3; the interval is the
    // descriptor's byte unchanged, up to 255.
    uint8_t endpoint, interval;
    uint16_t max_packet;
};

class HubConfiguration : public testing::TestWithParam<hub_config_case> {};

TEST_P(HubConfiguration, FindsTheStatusEndpoint) {
    const hub_config_case &c = GetParam();
    // All fields start with a value no row expects, so a match below means that the parser stored
    // it.
    pkr_usb_hub_interface out{0xA5, 0xA5, 0xA5, 0xA5A5};
    ASSERT_EQ(pkr_usb_parse_hub_configuration(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &out), c.result);
    if (!c.result) {
        EXPECT_EQ(out.endpoint, 0xA5) << "a refusal leaves the record untouched";
        return;
    }
    EXPECT_EQ(out.value, 1);
    EXPECT_EQ(out.endpoint, c.endpoint);
    EXPECT_EQ(out.interval, c.interval);
    EXPECT_EQ(out.max_packet, c.max_packet);
}

// Endpoints that don't fit are passed over and the walk goes on: with 0x02 before 0x81, the IN
// endpoint 1 is still found. A descriptor that claims 7 bytes with only 4 left ends the walk,
// although its first bytes look like a usable endpoint.
INSTANTIATE_TEST_SUITE_P(
    Usb, HubConfiguration,
    testing::Values(
        hub_config_case{"FullSpeedHub", configuration().interface(0, 9, 0, 0).endpoint(0x81, 3, 1, 255).done(), 1, 1, 255, 1},
        hub_config_case{"EndpointThree", configuration().interface(0, 9, 0, 0).endpoint(0x83, 3, 2, 12).done(), 1, 3, 12, 2},
        hub_config_case{"OutEndpointIsSkipped",
                        configuration().interface(0, 9, 0, 0, 2).endpoint(0x02).endpoint(0x81, 3, 1, 12).done(), 1, 1,
                        12, 1},
        hub_config_case{"BulkEndpointIsNotTaken", configuration().interface(0, 9, 0, 0).endpoint(0x81, 2).done(), 0, 0, 0,
                        0},
        hub_config_case{"ZeroMaxPacketIsNotTaken", configuration().interface(0, 9, 0, 0).endpoint(0x81, 3, 0).done(), 0, 0,
                        0, 0},
        hub_config_case{"EndpointZeroIsNotTaken", configuration().interface(0, 9, 0, 0).endpoint(0x80).done(), 0, 0, 0, 0},
        hub_config_case{"KeyboardIsNoHub", fixture::keyboard_configuration(), 0, 0, 0, 0},
        hub_config_case{"TotalLengthCutsTheEndpointOff",
                        configuration().interface(0, 9, 0, 0).endpoint(0x81).done(18), 0, 0, 0, 0},
        hub_config_case{"DescriptorRunningPastTheEndEndsTheWalk",
                        configuration().interface(0, 9, 0, 0).raw({7, 5, 0x81, 3}).done(), 0, 0, 0, 0},
        hub_config_case{"WrongTypeIsRefused", {9, 3, 9, 0, 0, 1, 0, 0, 0}, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<hub_config_case> &i) { return i.param.name; });

struct place_case {
    const char *name;
    // Carries the hub's own place, from which the place of the device behind it is worked out one
    // level further down.
    pkr_usb_hub hub;
    uint32_t port, speed;
    int result;
    // Expected root port, depth, route, translator slot and translator port, in that order.
    // Refused rows leave it empty.
    pkr_usb_place place;
};

class HubPlace : public testing::TestWithParam<place_case> {};

TEST_P(HubPlace, SaysWhereTheDeviceSits) {
    const place_case &c = GetParam();
    pkr_usb_place out{};
    ASSERT_EQ(pkr_usb_place_behind(c.hub, c.port, c.speed, &out), c.result);
    // After a refusal there is no place to compare, and the rows make no demand on what the record
    // holds.
    if (!c.result) return;
    // The root port is handed down unchanged from the hub, however deep the device sits.
    EXPECT_EQ(out.root_port, c.place.root_port);
    EXPECT_EQ(out.depth, c.place.depth);
    // Each hub adds its port as the next higher four bits. Behind a hub at depth 1 with route 0x4,
    // port 2 gives 0x4 + (2 << 4) = 0x24.
    EXPECT_EQ(out.route, c.place.route);
    // A low-speed or full-speed device behind a high-speed hub gets that hub's slot and port.
    // Behind a full-speed hub it inherits whatever that hub's place names, such as slot 7, port 2,
    // or zeros if there is no translator above.
    EXPECT_EQ(out.tt_slot, c.place.tt_slot);
    EXPECT_EQ(out.tt_port, c.place.tt_port);
}

// A hub of a speed in slot 5, at a place.
pkr_usb_hub hub_at(uint8_t speed, pkr_usb_place place) { return {4, speed, 5, 0, false, false, 0, place}; }

// Speeds are 1 for full, 2 for low and 3 for high. The limits come from the route, which has five
// groups of four bits: port 2 behind a hub at depth 4 fills the last one, 0x1111 + (2 << 16) =
// 0x21111, and a hub at depth 5 leaves no room. Port 0 would look the same as no hub at all.
INSTANTIATE_TEST_SUITE_P(
    Usb, HubPlace,
    testing::Values(
        place_case{"FullSpeedBehindFullSpeedHubHasNoTranslator", hub_at(1, {2, 0, 0, 0, 0}), 3, 1, 1, {2, 1, 0x3, 0, 0}},
        place_case{"LowSpeedBehindHighSpeedHubUsesItsTranslator", hub_at(3, {2, 0, 0, 0, 0}), 3, 2, 1, {2, 1, 0x3, 5, 3}},
        place_case{"FullSpeedBehindHighSpeedHubUsesItsTranslator", hub_at(3, {1, 1, 0x4, 0, 0}), 2, 1, 1,
                   {1, 2, 0x24, 5, 2}},
        place_case{"HighSpeedBehindHighSpeedHubHasNone", hub_at(3, {1, 0, 0, 0, 0}), 1, 3, 1, {1, 1, 0x1, 0, 0}},
        // A full-speed hub behind a high-speed one passes the translator on.
        place_case{"BehindAFullSpeedHubKeepsTheTranslatorAbove", hub_at(1, {1, 1, 0x2, 7, 2}), 4, 2, 1,
                   {1, 2, 0x42, 7, 2}},
        place_case{"PortFifteenFitsANibble", hub_at(1, {1, 2, 0x11, 0, 0}), 15, 1, 1, {1, 3, 0xF11, 0, 0}},
        place_case{"FifthHubsDevice", hub_at(1, {1, 4, 0x1111, 0, 0}), 2, 1, 1, {1, 5, 0x21111, 0, 0}},
        place_case{"SixthHubsDeviceIsTooDeep", hub_at(1, {1, 5, 0x11111, 0, 0}), 1, 1, 0, {}},
        place_case{"PortSixteenDoesNotFit", hub_at(1, {1, 0, 0, 0, 0}), 16, 1, 0, {}},
        place_case{"PortZeroIsNoPort", hub_at(1, {1, 0, 0, 0, 0}), 0, 1, 0, {}}),
    [](const testing::TestParamInfo<place_case> &i) { return i.param.name; });

struct speed_case {
    const char *name;
    uint8_t hub_speed;
    // On hubs below USB 3, bit 9 marks a low-speed device and bit 10 a high-speed one: 0x0303 is
    // 0x0103 with bit 9 added. On a USB 3 hub bit 9 means port power, so 0x0203 must not be read
    // as low speed.
    uint32_t status;
    uint32_t speed;
};

// The hub's own speed decides how far the bits count: 0x0503 gives high speed on a high-speed hub
// but full speed on a full-speed one, which can't run a port faster than itself.
TEST(HubPortSpeed, ComesFromTheStatusBits) {
    const speed_case cases[] = {
        {"FullSpeedDevice", 1, 0x0103, 1},
        {"LowSpeedBit", 1, 0x0303, 2},
        {"HighSpeedBitOnAHighSpeedHub", 3, 0x0503, 3},
        {"HighSpeedBitOnAFullSpeedHubIsNotBelieved", 1, 0x0503, 1},
        {"LowSpeedOnAHighSpeedHub", 3, 0x0303, 2},
        {"Usb3HubPortsAreSuperSpeed", 4, 0x0203, 4},
    };
    for (const speed_case &c : cases) {
        // Names the row in a failure message, since all rows share one test and the loop continues
        // after a mismatch.
        SCOPED_TRACE(c.name);
        pkr_usb_hub hub{};
        hub.speed = c.hub_speed;
        EXPECT_EQ(pkr_usb_hub_port_speed(hub, c.status), c.speed);
    }
}

}  // namespace
