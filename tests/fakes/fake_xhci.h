// A small fake xHCI controller behind the fake PC's PCI and MMIO: a PCI
// function with a 32-bit (or 64-bit) BAR, capability, operational, runtime
// and doorbell registers, the USB Legacy Support capability, a command ring
// that answers enable slot, address device, evaluate context, configure
// endpoint and disable slot, control transfers on endpoint 0 answered from
// each plugged device's descriptors (report descriptors by interface), and
// interrupt-IN transfers completed with the reports a test sends. A device
// may be a hub: it answers the hub requests (its descriptor, port power,
// reset, status and change bits, the depth of a USB 3 hub), reports port
// changes on its status endpoint, and the devices on its ports are reached
// only through a slot context that names them rightly (route, root port,
// translator) once the hub's own slot is marked as a hub. It reads and
// writes the driver's rings and contexts straight through their (32-bit
// host) addresses, as DMA would.
//
// It holds the driver to what a controller needs: an endpoint's ring is
// read only after that endpoint's doorbell was rung (and again once the
// ring ran dry), each TRB's flags are checked (a malformed one ends with a
// TRB error), a transfer gives an event only where it asks for one, events
// stop while the event ring is full (the dequeue pointer not written back),
// and a port raises a status change event only when its first change bit
// comes up. Several controllers may sit side by side, each its own PCI
// function and register window.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace fake {

struct usb_storage_model;  // fake_usb_storage.h

enum class firmware_hold { none, releases, keeps };

// What a port reset does to the device on a USB 2 port: the port enabled,
// the reset ended with the port still disabled, or the reset never ending.
enum class port_reset { enables, stays_disabled, hangs };

struct xhci_options {
    uint32_t bus = 0, device = 4, function = 0;
    uint32_t ids = 0x000D1B36u;  // device and vendor
    uint32_t bar = 0xFEB00000u;
    bool bar_64 = false;
    uint32_t bar_high = 0;  // with bar_64: the upper half of the address
    uint32_t ports = 4;
    uint32_t slots = 16;
    uint32_t scratchpads = 0;
    bool context_64 = false;
    firmware_hold legacy = firmware_hold::none;  // no capability, or the firmware's answer
    bool reset_sticks = false;      // HCRST never clears
    bool commands_ignored = false;  // the command ring is never read
};

struct usb_device_model {
    uint32_t speed = 1;  // PORTSC speed: 1 full, 2 low, 3 high, 4 super
    std::vector<uint8_t> device;         // the device descriptor
    std::vector<uint8_t> configuration;  // the whole configuration
    bool answers = true;  // false: control transfers never complete
    port_reset reset = port_reset::enables;
    // GET_DESCRIPTOR 0x22 to an interface, by interface number; one not
    // listed stalls.
    std::map<uint16_t, std::vector<uint8_t>> report_descriptors = {};
    // A hub: its port count (0: not a hub) and what sits on its ports, by
    // port number less one; an entry without a device descriptor is an
    // empty port. speed 4 makes it a USB 3 hub.
    uint32_t hub_ports = 0;
    std::vector<usb_device_model> downstream = {};
    // A USB stick: its bulk endpoints and class requests are answered by it.
    std::shared_ptr<usb_storage_model> storage = nullptr;
};

// Where a device sits: its root port, then the hub port at each hub below.
using usb_path = std::vector<uint32_t>;

// A hub's slot context as configure endpoint gave it.
struct hub_slot_record {
    uint32_t slot;
    bool hub;
    uint32_t ports, think_time;
    bool operator==(const hub_slot_record &) const = default;
};

struct usb_request {
    uint32_t slot;
    uint8_t request_type, request;
    uint16_t value, index, length;
};

// What the driver did, for the tests to check.
struct xhci_record {
    bool running;
    uint32_t resets;
    uint32_t legacy_control;                // USBLEGCTLSTS as last written
    uint32_t scratchpad_array;              // DCBAA[0]
    std::vector<uint32_t> commands;         // TRB types in order
    std::vector<usb_request> requests;      // control requests in order
    std::vector<uint32_t> slot_speeds;      // per address device: the slot context's speed
    std::vector<uint32_t> slot_routes;      // its route string
    std::vector<uint32_t> slot_root_ports;  // its root port
    std::vector<std::pair<uint32_t, uint32_t>> slot_tts;  // its TT hub slot and TT port
    std::vector<hub_slot_record> hub_slots;  // configure endpoint with the hub bit or a port count
    std::vector<uint32_t> hub_depths;        // SET_HUB_DEPTH values in order
    std::vector<uint32_t> ep0_packets;      // max packet of endpoint 0 at each address/evaluate
    std::vector<uint32_t> configured_dcis;  // endpoints set up by configure endpoint
    std::vector<uint32_t> intervals;        // their interval exponents
    uint32_t ports_disabled;                // PED written as 1 (a driver fault)
    uint32_t events_lost;                   // events the full event ring could not take
    std::vector<std::pair<uint32_t, uint32_t>> endpoint_commands;  // reset, stop, set dequeue: type and DCI
    uint32_t events_posted;                 // events written to the event ring
    std::vector<uint32_t> port_events;      // port status change events posted, by port
    std::vector<uint32_t> port_resets;      // root ports reset, in order
    uint32_t malformed_trbs;                // TRBs ended with a TRB error (a driver fault)
    uint32_t stray_doorbells;               // doorbells naming no endpoint there is (a driver fault)
};
// The record of controller 0; xhci_of gives any controller's.
extern xhci_record xhci;
xhci_record &xhci_of(uint32_t controller);

// Forgets every controller and attaches one, controller 0, which the calls
// below then act on.
void xhci_attach(const xhci_options &options);
// One more controller beside those attached (its own bus, device or
// function, and its own BAR); returns its number. The calls below keep
// acting on the one chosen before.
uint32_t xhci_attach_another(const xhci_options &options);
// Makes the calls below act on that controller.
void xhci_select(uint32_t controller);
// A host system error: HSE set in USBSTS, the controller halted (Run/Stop
// cleared); nothing more is done until it is reset.
void xhci_host_error();
// Plugs a device into a port (or pulls it out); while the controller runs,
// a port status change event follows if none of the port's change bits was
// up, as on a real one. A SuperSpeed device's port enables itself; any
// other waits for a port reset.
void xhci_plug(uint32_t port, const usb_device_model &device);
void xhci_unplug(uint32_t port);
// Completes the pending interrupt-IN transfer of the device on port at
// endpoint number ep with these bytes; false when none is pending.
bool xhci_report(uint32_t port, uint32_t ep, const std::vector<uint8_t> &bytes);
// Runs action once, when the driver's control request number n to this
// controller (counting from 1 since it was attached) has been answered:
// something that happens while a device is being set up.
void xhci_at_request(uint32_t n, std::function<void()> action);
// The same for devices behind hubs, and plugging or pulling one there: the
// hub marks the port changed and reports it on its status endpoint.
bool xhci_report_at(const usb_path &path, uint32_t ep, const std::vector<uint8_t> &bytes);
void xhci_plug_at(const usb_path &path, const usb_device_model &device);
void xhci_unplug_at(const usb_path &path);
// The device there stops answering control transfers.
void xhci_silence_at(const usb_path &path);
// Completes it with an error completion code instead.
bool xhci_fail_transfer(uint32_t port, uint32_t ep, uint32_t code);

}  // namespace fake
