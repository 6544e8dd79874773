// The hub class driver: the hub's descriptor and configuration, port power,
// reset and status, and the place (route, transaction translator) of each
// device found behind a port. Every byte a hub sends is checked before use;
// every wait is a bounded count of pauses.
#include "usb_hub.h"

#include "console.h"
#include "platform.h"

namespace {

constexpr uint8_t descriptor_interface = 4, descriptor_endpoint = 5;
constexpr uint8_t descriptor_hub = 0x29, descriptor_super_hub = 0x2A;

// Requests to the hub and its ports.
constexpr uint8_t to_hub_class = 0x20, to_port = 0x23, from_hub_class = 0xA0, from_port = 0xA3;
constexpr uint8_t get_status = 0, clear_feature = 1, set_feature = 3, get_descriptor = 6, set_hub_depth = 12;
constexpr uint16_t feature_reset = 4, feature_power = 8, feature_c_connection = 16, feature_c_enable = 17,
                   feature_c_over_current = 19, feature_c_reset = 20;

// Port status (low half) and change (high half) bits.
constexpr uint32_t status_connected = 1u << 0, status_enabled = 1u << 1, status_low_speed = 1u << 9,
                   status_high_speed = 1u << 10;
constexpr uint32_t change_connection = 1u << 16, change_enable = 1u << 17, change_over_current = 1u << 19,
                   change_reset = 1u << 20;

// Pauses are reads of port 0x80, about a microsecond each on a PC. A port
// reset lasts 10 to 20 ms: it is looked at every millisecond for a tenth of
// a second. A device gets 10 ms to recover from it.
constexpr uint16_t delay_port = 0x80;
constexpr uint32_t millisecond_reads = 1000;
constexpr uint32_t reset_looks = 100;
constexpr uint32_t recovery_ms = 10;
// At least this long for power to settle, whatever the hub says (some say 0).
constexpr uint32_t min_power_ms = 20;

void pause_ms(uint32_t ms) {
    for (uint32_t i = 0; i < ms * millisecond_reads; ++i) pc_inb(delay_port);
}

uint16_t load16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void say_silent(pkr_usb_hub &hub) {
    if (!hub.silent) i386_log32("[boot32] usb-hub-no-answer\n");
    hub.silent = true;
}

bool request(pkr_usb_hub &hub, const pkr_usb_hub_bus &bus, uint8_t type, uint8_t number, uint16_t value,
             uint16_t index) {
    const uint8_t *data = nullptr;
    if (bus.control(bus.context, type, number, value, index, 0, &data)) return true;
    say_silent(hub);
    return false;
}

// The port's status word (low) and change word (high), or false.
bool port_status(pkr_usb_hub &hub, const pkr_usb_hub_bus &bus, uint32_t port, uint32_t *status) {
    const uint8_t *data = nullptr;
    if (!bus.control(bus.context, from_port, get_status, 0, static_cast<uint16_t>(port), 4, &data) || !data) {
        say_silent(hub);
        return false;
    }
    *status = static_cast<uint32_t>(load16(data)) | static_cast<uint32_t>(load16(data + 2)) << 16;
    return true;
}

// Clears the change bits the status shows, so the hub reports the port
// again only for a change still to come.
bool clear_changes(pkr_usb_hub &hub, const pkr_usb_hub_bus &bus, uint32_t port, uint32_t status) {
    constexpr struct {
        uint32_t bit;
        uint16_t feature;
    } changes[] = {{change_connection, feature_c_connection},
                   {change_enable, feature_c_enable},
                   {change_over_current, feature_c_over_current},
                   {change_reset, feature_c_reset}};
    for (const auto &c : changes) {
        if ((status & c.bit) && !request(hub, bus, to_port, clear_feature, c.feature, static_cast<uint16_t>(port))) {
            return false;
        }
    }
    return true;
}

// Resets the port and, when a device is there and enabled afterwards, sets
// it up.
void take_port(pkr_usb_hub &hub, const pkr_usb_hub_bus &bus, uint32_t port) {
    if (!request(hub, bus, to_port, set_feature, feature_reset, static_cast<uint16_t>(port))) return;
    uint32_t status = 0;
    bool done = false;
    for (uint32_t look = 0; look < reset_looks && !done; ++look) {
        pause_ms(1);
        if (!port_status(hub, bus, port, &status)) return;
        done = status & change_reset;
    }
    if (!done) {
        i386_log32("[boot32] usb-device-no-answer\n");
        return;
    }
    pause_ms(recovery_ms);
    // The reset's change bits (and any a hub adds on the way) are cleared
    // with the status read after it.
    if (!port_status(hub, bus, port, &status) || !clear_changes(hub, bus, port, status)) return;
    if ((status & (status_connected | status_enabled)) != (status_connected | status_enabled)) {
        i386_log32("[boot32] usb-device-no-answer\n");
        return;
    }
    const uint32_t speed = pkr_usb_hub_port_speed(hub, status);
    pkr_usb_place place;
    if (!pkr_usb_place_behind(hub, port, speed, &place)) {
        i386_log32("[boot32] usb-hub-too-deep\n");
        return;
    }
    bus.attach(bus.context, place, speed);
}

// A port whose status changed: the change bits are cleared; at start, or
// when the connection changed, what was there is let go and a device
// connected set up (a device swapped between two looks is both); a port
// the hub disabled loses its device.
void port_changed(pkr_usb_hub &hub, const pkr_usb_hub_bus &bus, uint32_t port, bool at_start) {
    uint32_t status = 0;
    if (!port_status(hub, bus, port, &status) || !clear_changes(hub, bus, port, status)) return;
    if (at_start || (status & change_connection)) {
        if (!at_start) bus.detach(bus.context, port);
        if (status & status_connected) take_port(hub, bus, port);
    } else if ((status & change_enable) && !(status & status_enabled)) {
        bus.detach(bus.context, port);
    }
}

}  // namespace

int pkr_usb_parse_hub_configuration(const uint8_t *bytes, uint32_t size, pkr_usb_hub_interface *out) {
    if (!bytes || size < 9 || bytes[0] < 9 || bytes[1] != 2) return 0;
    uint32_t end = load16(bytes + 2);
    if (end > size) end = size;
    bool hub_interface = false;
    for (uint32_t at = bytes[0]; at + 2 <= end;) {
        const uint8_t length = bytes[at], type = bytes[at + 1];
        if (length < 2 || at + length > end) break;
        if (type == descriptor_interface && length >= 9) {
            hub_interface = bytes[at + 5] == pkr_usb_class_hub;
        } else if (type == descriptor_endpoint && length >= 7 && hub_interface) {
            const uint8_t address = bytes[at + 2];
            const uint16_t max_packet = load16(bytes + at + 4) & 0x7FF;
            if ((address & 0x80) && (address & 0x0F) && (bytes[at + 3] & 3) == 3 && max_packet) {
                *out = {bytes[5], static_cast<uint8_t>(address & 0x0F), bytes[at + 6], max_packet};
                return 1;
            }
        }
        at += length;
    }
    return 0;
}

int pkr_usb_parse_hub_descriptor(const uint8_t *bytes, uint32_t size, bool super, pkr_usb_hub *hub) {
    // Both kinds begin alike: length, type, port count, characteristics,
    // power-good time; the USB 2 one is at least 7 bytes, the USB 3 one 12.
    const uint32_t least = super ? 12 : 7;
    if (!bytes || size < least || bytes[0] < least || bytes[1] != (super ? descriptor_super_hub : descriptor_hub)) {
        return 0;
    }
    if (bytes[2] == 0) return 0;
    hub->ports = bytes[2] < pkr_usb_max_hub_ports ? bytes[2] : pkr_usb_max_hub_ports;
    hub->think_time = super ? 0 : static_cast<uint8_t>((load16(bytes + 3) >> 5) & 3);
    hub->power_wait = bytes[5];
    return 1;
}

int pkr_usb_place_behind(const pkr_usb_hub &hub, uint32_t port, uint32_t speed, pkr_usb_place *out) {
    const pkr_usb_place &above = hub.place;
    if (port == 0 || port > pkr_usb_max_hub_ports || above.depth >= pkr_usb_max_hub_depth) return 0;
    pkr_usb_place p = above;
    p.route = above.route | port << (4 * above.depth);
    p.depth = static_cast<uint8_t>(above.depth + 1);
    // A slow device behind a high-speed hub is spoken to through that hub's
    // translator; deeper full-speed hubs pass on the one above them.
    if (hub.speed == pkr_usb_speed_high && (speed == pkr_usb_speed_full || speed == pkr_usb_speed_low)) {
        p.tt_slot = hub.slot;
        p.tt_port = static_cast<uint8_t>(port);
    }
    *out = p;
    return 1;
}

uint32_t pkr_usb_hub_port_speed(const pkr_usb_hub &hub, uint32_t status) {
    if (hub.speed >= pkr_usb_speed_super) return pkr_usb_speed_super;
    if (status & status_low_speed) return pkr_usb_speed_low;
    if ((status & status_high_speed) && hub.speed == pkr_usb_speed_high) return pkr_usb_speed_high;
    return pkr_usb_speed_full;
}

int pkr_usb_hub_describe(pkr_usb_hub &hub, const pkr_usb_hub_bus &bus) {
    const bool super = hub.speed >= pkr_usb_speed_super;
    const uint8_t type = super ? descriptor_super_hub : descriptor_hub;
    constexpr uint16_t asked = 16;  // enough for either kind with 15 ports
    const uint8_t *data = nullptr;
    if (!bus.control(bus.context, from_hub_class, get_descriptor, static_cast<uint16_t>(type << 8), 0, asked, &data) ||
        !data) {
        say_silent(hub);
        return 0;
    }
    return pkr_usb_parse_hub_descriptor(data, asked, super, &hub);
}

int pkr_usb_hub_start(pkr_usb_hub &hub, const pkr_usb_hub_bus &bus) {
    if (hub.speed >= pkr_usb_speed_super &&
        !request(hub, bus, to_hub_class, set_hub_depth, hub.place.depth, 0)) {
        return 0;
    }
    for (uint32_t port = 1; port <= hub.ports; ++port) {
        if (!request(hub, bus, to_port, set_feature, feature_power, static_cast<uint16_t>(port))) return 0;
    }
    const uint32_t wait = 2u * hub.power_wait;
    pause_ms(wait > min_power_ms ? wait : min_power_ms);
    i386_log32("[boot32] usb-hub-ready\n");
    for (uint32_t port = 1; port <= hub.ports && !hub.silent; ++port) port_changed(hub, bus, port, true);
    return hub.silent ? 0 : 1;
}

void pkr_usb_hub_changed(pkr_usb_hub &hub, const pkr_usb_hub_bus &bus, const uint8_t *bitmap, uint32_t length) {
    if (hub.silent || !bitmap) return;
    for (uint32_t port = 1; port <= hub.ports && port / 8 < length && !hub.silent; ++port) {
        if (bitmap[port / 8] >> (port % 8) & 1) port_changed(hub, bus, port, false);
    }
}
