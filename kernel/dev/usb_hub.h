// The hub class driver: a hub is a device like any other, and this is what
// is done with it once the controller driver has addressed it. It reads
// the hub's own descriptor, powers and resets its ports, reads each new
// device's speed and works out where that device sits (route, transaction
// translator), then hands the device back to the controller driver to be
// set up like one on a root port. It sees only the hub's endpoint 0 and
// the callbacks below, never the controller's rings.
#pragma once

#include <stdint.h>

// Speeds as the controller's port registers and slot contexts give them.
inline constexpr uint32_t pkr_usb_speed_full = 1, pkr_usb_speed_low = 2, pkr_usb_speed_high = 3,
                          pkr_usb_speed_super = 4;
inline constexpr uint8_t pkr_usb_class_hub = 9;
// A route string holds a port (1..15) for each of five hubs below the root
// port: no device sits deeper than that.
inline constexpr uint32_t pkr_usb_max_hub_depth = 5;
// Ports per hub the driver looks at; a port number must fit a route nibble.
inline constexpr uint32_t pkr_usb_max_hub_ports = 15;

// Where a device sits: its root port, the route below it and, for a low- or
// full-speed device behind a high-speed hub, the hub slot and port of the
// transaction translator that speaks to it.
struct pkr_usb_place {
    uint8_t root_port;
    uint8_t depth;  // hubs between the root port and the device
    uint32_t route;
    uint8_t tt_slot, tt_port;
};

// A hub's own state, kept by the controller driver with the hub's record.
struct pkr_usb_hub {
    uint8_t ports;
    uint8_t speed;        // the hub's own
    uint8_t slot;         // its device slot
    uint8_t think_time;   // its transaction translator's, 0..3 (8 to 32 bit times)
    bool multi_tt;
    bool silent;          // stopped answering: left alone
    uint8_t power_wait;   // power-on to power-good, in 2 ms units
    pkr_usb_place place;  // the hub's own
};

// The hub's interface, found in its configuration: the status-change
// interrupt-IN endpoint.
struct pkr_usb_hub_interface {
    uint8_t value;  // bConfigurationValue
    uint8_t endpoint;
    uint8_t interval;
    uint16_t max_packet;
};

// Finds the first hub-class interface with an interrupt-IN endpoint. 1 with
// out filled, 0 when the configuration has none or is not sound.
int pkr_usb_parse_hub_configuration(const uint8_t *bytes, uint32_t size, pkr_usb_hub_interface *out);

// Reads a hub descriptor (type 0x29 for a USB 2 hub, 0x2A for a USB 3 one)
// into hub: port count (at most pkr_usb_max_hub_ports kept), think time and
// power-good time. 1, or 0 when the bytes are not such a descriptor.
int pkr_usb_parse_hub_descriptor(const uint8_t *bytes, uint32_t size, bool super, pkr_usb_hub *hub);

// Where the device on a hub's port sits. 0 when it would be deeper than
// the route string allows (or the port number does not fit).
int pkr_usb_place_behind(const pkr_usb_hub &hub, uint32_t port, uint32_t speed, pkr_usb_place *out);

// The speed a hub's port status gives for its device.
uint32_t pkr_usb_hub_port_speed(const pkr_usb_hub &hub, uint32_t status);

// What the hub driver asks of the controller driver.
struct pkr_usb_hub_bus {
    void *context;
    // A control request on the hub's endpoint 0; IN data lands in the bytes
    // *data points to afterwards (length of them). 1 when it completed.
    int (*control)(void *context, uint8_t request_type, uint8_t request, uint16_t value, uint16_t index,
                   uint16_t length, const uint8_t **data);
    // Sets up the device that has just been reset on a port.
    void (*attach)(void *context, const pkr_usb_place &place, uint32_t speed);
    // Lets go of the device (and what sits behind it) on a port.
    void (*detach)(void *context, uint32_t port);
};

// Reads the hub's descriptor into hub (speed and place already set). 0 when
// the hub did not answer or sent no sound descriptor.
int pkr_usb_hub_describe(pkr_usb_hub &hub, const pkr_usb_hub_bus &bus);

// Powers the hub's ports and sets up each device connected to one. 0 when
// the hub stopped answering (it is then marked silent).
int pkr_usb_hub_start(pkr_usb_hub &hub, const pkr_usb_hub_bus &bus);

// The hub's status-change report: a bit per port (bit 0 the hub itself).
// Each changed port is looked at: a device gone is detached, one connected
// set up.
void pkr_usb_hub_changed(pkr_usb_hub &hub, const pkr_usb_hub_bus &bus, const uint8_t *bitmap, uint32_t length);
