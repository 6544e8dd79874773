// The xHCI driver for keyboards and mice: taking a controller from the
// firmware, resetting and starting it, one command ring, one event ring,
// the device contexts, the enumeration of the root-hub ports and the
// interrupt-IN transfers of boot-protocol HID interfaces and of
// report-protocol pointers (tablets).
//
// Everything the controller reads or writes lives in static storage: the
// kernel is identity-mapped and loaded at 1 MiB, so a pointer is its
// physical address and below 4 GiB. Every wait is bounded by a count of
// register reads (about a microsecond each on real hardware); a controller
// or device that does not answer within it is left alone.
#include "xhci.h"

#include <stddef.h>

#include "console.h"
#include "hid_report.h"
#include "paging.h"
#include "pci.h"
#include "platform.h"
#include "usb_hid.h"
#include "usb_hub.h"
#include "usb_storage.h"

namespace {

// ---- records fixed by the controller -----------------------------------------------------

struct trb {
    uint32_t d0, d1, d2, d3;
};
static_assert(sizeof(trb) == 16);

struct erst_entry {
    uint32_t base_lo, base_hi;
    uint32_t size;
    uint32_t reserved;
};
static_assert(sizeof(erst_entry) == 16);
static_assert(offsetof(erst_entry, size) == 8);

// ---- sizes and bounds -------------------------------------------------------------------

constexpr uint32_t max_controllers = 4;  // desktops and add-in cards carry three or more
constexpr uint32_t max_slots = 16;    // device slots enabled per controller: one a device kept
constexpr uint32_t max_devices = 16;  // keyboards, mice and hubs kept per controller
static_assert(max_slots >= max_devices, "every device kept needs a slot");
constexpr uint32_t max_ports = 64;
constexpr uint32_t command_trbs = 32;
constexpr uint32_t event_trbs = 64;
constexpr uint32_t transfer_trbs = 16;
constexpr uint32_t scratchpad_pages = 64;  // shared by all controllers
constexpr uint32_t descriptor_bytes = 1024;
constexpr uint32_t report_bytes = pkr_hid_max_report_bytes;  // one packet of a full-speed interrupt endpoint
constexpr uint32_t page = 4096;
static_assert(max_controllers * max_devices * pkr_usb_max_boot_interfaces <= i386_usb_max_sources);

// About a second of register reads: the controller's own reset and
// handshakes, the firmware's hand-off, a command or a device's answer.
constexpr uint32_t wait_reads = 1000000;
// How long the ports get to see their devices after the controller starts.
constexpr uint32_t connect_reads = 200000;
constexpr uint32_t max_capabilities = 64;
// Pauses counted in reads of port 0x80 (about a microsecond each on a PC):
// some controllers must not be touched for a millisecond after their reset,
// and a device gets 10 ms to recover from its port reset.
constexpr uint32_t after_reset_reads = 1000;
constexpr uint32_t port_recovery_reads = 10000;
constexpr uint16_t delay_port = 0x80;

// ---- registers and fields ------------------------------------------------------------------

constexpr uint32_t cap_hcsparams1 = 0x04;
constexpr uint32_t cap_hcsparams2 = 0x08;
constexpr uint32_t cap_hccparams1 = 0x10;
constexpr uint32_t cap_dboff = 0x14;
constexpr uint32_t cap_rtsoff = 0x18;

constexpr uint32_t op_usbcmd = 0x00;
constexpr uint32_t op_usbsts = 0x04;
constexpr uint32_t op_pagesize = 0x08;
constexpr uint32_t op_crcr = 0x18;
constexpr uint32_t op_dcbaap = 0x30;
constexpr uint32_t op_config = 0x38;
constexpr uint32_t op_portsc = 0x400;  // + 0x10 per port from port 1

constexpr uint32_t cmd_run = 1u << 0;
constexpr uint32_t cmd_reset = 1u << 1;
constexpr uint32_t sts_halted = 1u << 0;
constexpr uint32_t sts_host_error = 1u << 2;
constexpr uint32_t sts_not_ready = 1u << 11;

constexpr uint32_t port_connected = 1u << 0;
constexpr uint32_t port_enabled = 1u << 1;
constexpr uint32_t port_reset = 1u << 4;
constexpr uint32_t port_power = 1u << 9;
constexpr uint32_t port_connect_change = 1u << 17;
constexpr uint32_t port_reset_change = 1u << 21;
constexpr uint32_t port_changes = 0x00FE0000u;  // write 1 to clear
// The bits written back unchanged: everything but the enable bit (writing 1
// disables the port) and the change bits (writing 1 clears them).
constexpr uint32_t port_keep = 0x4E00FFE9u;

constexpr uint32_t hcc_context_64 = 1u << 2;
constexpr uint32_t hcc_port_power = 1u << 3;

constexpr uint32_t ir0 = 0x20;  // interrupter 0 in the runtime registers
constexpr uint32_t ir_erstsz = 0x08;
constexpr uint32_t ir_erstba = 0x10;
constexpr uint32_t ir_erdp = 0x18;
constexpr uint32_t erdp_busy = 1u << 3;

constexpr uint32_t legacy_capability = 1;
constexpr uint32_t legacy_bios_owned = 1u << 16;
constexpr uint32_t legacy_os_owned = 1u << 24;
// USBLEGCTLSTS: the SMI enables are cleared, the reserved bits kept, the
// three SMI events (write 1 to clear) acknowledged.
constexpr uint32_t legacy_keep = (0x7u << 1) | (0xFFu << 5) | (0x7u << 17);
constexpr uint32_t legacy_events = 0x7u << 29;

// TRB types and bits.
constexpr uint32_t trb_cycle = 1u << 0;
constexpr uint32_t trb_toggle = 1u << 1;
constexpr uint32_t trb_short_ok = 1u << 2;
constexpr uint32_t trb_chain = 1u << 4;
constexpr uint32_t trb_ioc = 1u << 5;
constexpr uint32_t trb_immediate = 1u << 6;
constexpr uint32_t trb_in = 1u << 16;
constexpr uint32_t type_normal = 1, type_setup = 2, type_data = 3, type_status = 4, type_link = 6;
constexpr uint32_t type_enable_slot = 9, type_disable_slot = 10, type_address_device = 11;
constexpr uint32_t type_configure_endpoint = 12, type_evaluate_context = 13;
constexpr uint32_t type_reset_endpoint = 14, type_stop_endpoint = 15, type_set_dequeue = 16;
constexpr uint32_t type_transfer_event = 32, type_command_completion = 33, type_port_change = 34;
constexpr uint32_t code_success = 1, code_stall = 6, code_short_packet = 13;

constexpr uint32_t trb_type(uint32_t type) { return type << 10; }
uint32_t type_of(const trb &t) { return (t.d3 >> 10) & 0x3F; }
uint32_t code_of(const trb &t) { return t.d2 >> 24; }
uint32_t slot_of(const trb &t) { return t.d3 >> 24; }
uint32_t endpoint_of(const trb &t) { return (t.d3 >> 16) & 0x1F; }

constexpr uint32_t speed_full = 1, speed_low = 2, speed_high = 3, speed_super = 4;
constexpr uint32_t ep_type_bulk_out = 2, ep_type_control = 4, ep_type_bulk_in = 6, ep_type_interrupt_in = 7;

// ---- static memory -----------------------------------------------------------------------------

// One controller's share. Each ring is aligned to its own size, so none
// crosses a page (or 64 KiB) boundary; the contexts are page- or
// 2 KiB-aligned for the same reason.
struct alignas(page) controller_memory {
    uint8_t input_context[page];  // 33 contexts of up to 64 bytes; one command at a time uses it
    alignas(2048) uint8_t device_contexts[max_devices][2048];
    alignas(1024) trb event_ring[event_trbs];
    alignas(1024) uint8_t descriptor[descriptor_bytes];
    alignas(512) trb command_ring[command_trbs];
    alignas(512) uint32_t scratchpad_array[2 * scratchpad_pages];
    alignas(256) trb control_rings[max_devices][transfer_trbs];
    alignas(256) trb interrupt_rings[max_devices][pkr_usb_max_boot_interfaces][transfer_trbs];
    alignas(64) uint8_t reports[max_devices][pkr_usb_max_boot_interfaces][report_bytes];
    alignas(64) uint32_t dcbaa[2 * (max_slots + 1)];
    alignas(64) erst_entry erst[1];
};
static_assert(offsetof(controller_memory, device_contexts) % 2048 == 0);
static_assert(offsetof(controller_memory, event_ring) % 1024 == 0);
static_assert(sizeof(controller_memory) % page == 0);

controller_memory memory[max_controllers];
alignas(page) uint8_t scratchpads[scratchpad_pages][page];
uint32_t scratchpads_used = 0;

struct ring {
    trb *base;
    uint32_t size;  // the last entry is the link back to the first
    uint32_t index;
    uint32_t cycle;
};

struct input_interface {
    bool live;
    uint8_t protocol;  // a boot protocol or pkr_usb_report_protocol
    pkr_hid_pointer pointer;  // a report-protocol pointer's layout
    uint8_t dci;  // device context index of its endpoint
    uint16_t length;  // bytes asked for each time
    ring transfers;
    uint8_t *buffer;
    trb *pending;  // the queued transfer
    // It completed while the driver waited for something else: the event's
    // status word, kept for the next poll (its transfer is not queued again
    // until then, so at most one waits).
    bool completed;
    uint32_t completion;
};

struct device_record {
    bool used;
    uint8_t slot;
    uint8_t port;  // the root port it is on, itself or through hubs
    ring control;
    input_interface inputs[pkr_usb_max_boot_interfaces];
    // Behind a hub: the hub's record number plus one (0 on a root port), and
    // where the device sits. A hub keeps its class driver's state, and its
    // status-change endpoint as inputs[0] (protocol 0: never a source).
    uint8_t parent;
    uint8_t speed;
    pkr_usb_place place;
    bool is_hub;
    pkr_usb_hub hub;
    bool storage;  // the mass-storage device, whose pipes the storage link holds
};

struct controller {
    bool live;
    uint32_t base, op, runtime, doorbells;
    uint32_t ports, slots, context_bytes;
    controller_memory *mem;
    ring commands;
    uint32_t event_index, event_cycle;
    device_record devices[max_devices];
    // Interfaces of unplugged devices not yet reported as removed, a bit per
    // source below this controller's first.
    uint32_t gone;
    // Port changes seen while waiting, for afterwards: a port whose change
    // bit stays set raises no second event.
    bool port_noted[max_ports + 1];
    bool deferred;  // something above waits
};
static_assert(max_devices * pkr_usb_max_boot_interfaces <= 32);

controller controllers[max_controllers];
uint32_t controller_count = 0;

uint32_t address_of(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

void zero(void *p, uint32_t bytes) {
    volatile uint8_t *b = static_cast<volatile uint8_t *>(p);
    for (uint32_t i = 0; i < bytes; ++i) b[i] = 0;
}

uint32_t rd(uint32_t address) { return pc_mmio_read32(address); }
void wr(uint32_t address, uint32_t value) { pc_mmio_write32(address, value); }
void wr64(uint32_t address, uint32_t low) {
    wr(address, low);
    wr(address + 4, 0);
}

void delay(uint32_t reads) {
    for (uint32_t i = 0; i < reads; ++i) pc_inb(delay_port);
}

// Reads the register until (value & mask) == want, within the bound.
bool wait_register(uint32_t address, uint32_t mask, uint32_t want) {
    for (uint32_t i = 0; i < wait_reads; ++i) {
        if ((rd(address) & mask) == want) return true;
    }
    return false;
}

// ---- rings ---------------------------------------------------------------------------------------

void ring_init(ring &r, trb *base, uint32_t size) {
    zero(base, size * sizeof(trb));
    r = {base, size, 0, 1};
    volatile trb *link = &base[size - 1];
    link->d0 = address_of(base);
    link->d1 = 0;
    link->d2 = 0;
    link->d3 = trb_type(type_link) | trb_toggle;
}

// Writes one TRB at the enqueue point, its control word (with the cycle bit
// that hands it to the controller) last; returns where it went.
trb *ring_push(ring &r, uint32_t d0, uint32_t d1, uint32_t d2, uint32_t d3) {
    trb *placed = &r.base[r.index];
    volatile trb *t = placed;
    t->d0 = d0;
    t->d1 = d1;
    t->d2 = d2;
    t->d3 = (d3 & ~trb_cycle) | r.cycle;
    if (++r.index == r.size - 1) {
        volatile trb *link = &r.base[r.index];
        link->d3 = (link->d3 & ~trb_cycle) | r.cycle;
        r.index = 0;
        r.cycle ^= 1;
    }
    return placed;
}

void ring_doorbell(const controller &c, uint32_t slot, uint32_t target) { wr(c.doorbells + 4 * slot, target); }

// The next event, if the controller has written one.
bool next_event(controller &c, trb *out) {
    volatile trb *e = &c.mem->event_ring[c.event_index];
    const uint32_t d3 = e->d3;
    if ((d3 & trb_cycle) != c.event_cycle) return false;
    *out = {e->d0, e->d1, e->d2, d3};
    if (++c.event_index == event_trbs) {
        c.event_index = 0;
        c.event_cycle ^= 1;
    }
    wr64(c.runtime + ir0 + ir_erdp, address_of(&c.mem->event_ring[c.event_index]) | erdp_busy);
    return true;
}

// ---- input endpoints ---------------------------------------------------------------------------

void arm(const controller &c, const device_record &d, input_interface &in) {
    in.pending = ring_push(in.transfers, address_of(in.buffer), 0, in.length,
                           trb_type(type_normal) | trb_ioc | trb_short_ok);
    ring_doorbell(c, d.slot, in.dci);
}

// The interface a transfer event belongs to, or null.
input_interface *input_of(controller &c, const trb &e, device_record **owner) {
    for (device_record &d : c.devices) {
        if (!d.used || d.slot != slot_of(e)) continue;
        for (input_interface &in : d.inputs) {
            if (in.live && in.dci == endpoint_of(e)) {
                *owner = &d;
                return &in;
            }
        }
    }
    return nullptr;
}

i386_usb_kind kind_of(const input_interface &in) {
    if (in.protocol == pkr_usb_report_protocol) return i386_usb_kind::pointer;
    return in.protocol == pkr_usb_boot_keyboard ? i386_usb_kind::keyboard : i386_usb_kind::mouse;
}

void hub_changed(controller &c, device_record &d, uint32_t got);

// A completed interrupt transfer, by its event's status word: its bytes go
// to report and the next transfer is queued. A failed one stops that
// interface for good.
bool finish_report(controller &c, device_record &d, input_interface &in, uint32_t status, i386_usb_report *report,
                   uint32_t source_base) {
    const uint32_t code = status >> 24;
    if (code != code_success && code != code_short_packet) {
        in.live = false;
        i386_log32("[boot32] usb-input-stopped\n");
        return false;
    }
    const uint32_t residue = status & 0xFFFFFF;
    const uint32_t got = residue < in.length ? in.length - residue : 0;
    if (d.is_hub) {
        arm(c, d, in);
        hub_changed(c, d, got);
        return false;
    }
    report->kind = kind_of(in);
    report->source = static_cast<uint8_t>(source_base + (&d - c.devices) * pkr_usb_max_boot_interfaces +
                                          (&in - d.inputs));
    report->length = static_cast<uint8_t>(got < report_bytes ? got : report_bytes);
    report->removed = false;
    report->pointer = report->kind == i386_usb_kind::pointer ? &in.pointer : nullptr;
    const volatile uint8_t *bytes = in.buffer;
    for (uint32_t i = 0; i < report_bytes; ++i) report->bytes[i] = i < report->length ? bytes[i] : 0;
    arm(c, d, in);
    return true;
}

bool take_report(controller &c, const trb &e, i386_usb_report *report, uint32_t source_base) {
    device_record *d = nullptr;
    input_interface *in = input_of(c, e, &d);
    if (!in || e.d0 != address_of(in->pending)) return false;
    return finish_report(c, *d, *in, e.d2, report, source_base);
}

// An event that came while waiting for another: kept for afterwards.
void keep_event(controller &c, const trb &e) {
    if (type_of(e) == type_port_change) {
        const uint32_t port = e.d0 >> 24;
        if (port == 0 || port > c.ports) return;
        c.port_noted[port] = true;
        c.deferred = true;
        return;
    }
    device_record *d = nullptr;
    input_interface *in = input_of(c, e, &d);
    if (!in || e.d0 != address_of(in->pending)) return;
    in->completed = true;
    in->completion = e.d2;
    c.deferred = true;
}

// Waits for the event that ends a command or transfer: the first event of
// the given type whose TRB pointer is done (or, for transfers, any error on
// that slot's endpoint). Port changes and reports that arrive meanwhile are
// kept for afterwards.
bool wait_event(controller &c, uint32_t type, const trb *done, uint32_t slot, uint32_t endpoint, trb *out) {
    for (uint32_t i = 0; i < wait_reads; ++i) {
        if (rd(c.op + op_usbsts) & sts_host_error) return false;
        trb e;
        if (!next_event(c, &e)) continue;
        if (type_of(e) == type_port_change ||
            (type_of(e) == type_transfer_event &&
             !(type == type_transfer_event && slot_of(e) == slot && endpoint_of(e) == endpoint))) {
            keep_event(c, e);
            continue;
        }
        if (type_of(e) != type) continue;
        const bool ok = code_of(e) == code_success || (type == type_transfer_event && code_of(e) == code_short_packet);
        if (e.d0 == address_of(done) || !ok) {
            *out = e;
            return ok;
        }
    }
    return false;
}

// One command; true on success, with the completion event in out.
bool command(controller &c, uint32_t d0, uint32_t d3, trb *out) {
    const trb *placed = ring_push(c.commands, d0, 0, 0, d3);
    ring_doorbell(c, 0, 0);
    return wait_event(c, type_command_completion, placed, 0, 0, out);
}

// ---- control transfers on endpoint 0 ---------------------------------------------------------

// A request with an optional IN data stage of length bytes into the
// controller's descriptor buffer (zeroed first).
bool control(controller &c, device_record &d, uint8_t request_type, uint8_t request, uint16_t value,
             uint16_t index, uint16_t length) {
    zero(c.mem->descriptor, descriptor_bytes);
    const uint32_t transfer = length ? (3u << 16) : 0;  // IN data stage or none
    ring_push(d.control, static_cast<uint32_t>(request_type | request << 8 | value << 16),
              static_cast<uint32_t>(index | length << 16), 8, trb_type(type_setup) | trb_immediate | transfer);
    if (length) ring_push(d.control, address_of(c.mem->descriptor), 0, length, trb_type(type_data) | trb_in);
    const trb *status = ring_push(d.control, 0, 0, 0, trb_type(type_status) | trb_ioc | (length ? 0 : trb_in));
    ring_doorbell(c, d.slot, 1);
    trb e;
    return wait_event(c, type_transfer_event, status, d.slot, 1, &e);
}

bool get_descriptor(controller &c, device_record &d, uint8_t type, uint16_t length) {
    return control(c, d, 0x80, 6, static_cast<uint16_t>(type << 8), 0, length);
}

// A report-protocol interface's report descriptor, read (GET_DESCRIPTOR
// to the interface) and parsed into in.pointer. 1 when it describes a
// pointer, 0 when it describes something else or is too long for the
// buffer, -1 when the device did not answer.
int read_pointer(controller &c, device_record &d, const pkr_usb_boot_interface &bi, input_interface &in) {
    constexpr uint8_t descriptor_report = 0x22;
    if (bi.report_length == 0 || bi.report_length > descriptor_bytes) return 0;
    if (!control(c, d, 0x81, 6, static_cast<uint16_t>(descriptor_report << 8), bi.interface, bi.report_length)) {
        return -1;
    }
    return pkr_hid_parse_pointer(c.mem->descriptor, bi.report_length, &in.pointer) ? 1 : 0;
}

// ---- contexts -------------------------------------------------------------------------------

uint32_t *input_context(controller &c, uint32_t index) {
    return reinterpret_cast<uint32_t *>(c.mem->input_context + index * c.context_bytes);
}

// Input context 0 is the control context, 1 the slot, 1 + dci an endpoint.
void input_start(controller &c, uint32_t add_flags) {
    zero(c.mem->input_context, page);
    input_context(c, 0)[1] = add_flags;
}

// The slot context: speed, route and root port, the translator of a slow
// device behind a high-speed hub, and for a hub its port count and its own
// translator's think time.
void slot_context(controller &c, const device_record &d, uint32_t entries) {
    uint32_t *slot = input_context(c, 1);
    const bool multi = d.is_hub && d.hub.multi_tt;
    slot[0] = (d.place.route & 0xFFFFF) | static_cast<uint32_t>(d.speed) << 20 | (multi ? 1u << 25 : 0) |
              (d.is_hub ? 1u << 26 : 0) | entries << 27;
    slot[1] = static_cast<uint32_t>(d.port) << 16 | (d.is_hub ? static_cast<uint32_t>(d.hub.ports) << 24 : 0);
    slot[2] = d.place.tt_slot | static_cast<uint32_t>(d.place.tt_port) << 8 |
              (d.is_hub ? static_cast<uint32_t>(d.hub.think_time) << 16 : 0);
}

void endpoint_context(controller &c, uint32_t dci, uint32_t type, uint32_t max_packet, uint32_t interval,
                      const ring &r, uint32_t average) {
    uint32_t *ep = input_context(c, 1 + dci);
    ep[0] = interval << 16;
    ep[1] = 3u << 1 | type << 3 | max_packet << 16;  // three retries on errors
    ep[2] = address_of(r.base) | r.cycle;
    ep[3] = 0;
    ep[4] = average | (type == ep_type_interrupt_in ? max_packet << 16 : 0);  // payload per service interval
}

uint32_t ep0_packet(uint32_t speed) {
    if (speed == speed_high) return 64;
    if (speed >= speed_super) return 512;
    return 8;
}

// The controller's interval exponent (125 us * 2^n) for the endpoint's
// bInterval: frames of 1 ms at low and full speed, an exponent above.
uint32_t interval_of(uint32_t speed, uint8_t b_interval) {
    if (speed == speed_full || speed == speed_low) {
        uint32_t n = 3, units = static_cast<uint32_t>(b_interval ? b_interval : 1) * 8;
        while (n < 10 && (2u << n) <= units) ++n;
        return n;
    }
    const uint32_t n = b_interval ? b_interval - 1u : 0u;
    return n > 15 ? 15 : n;
}

uint32_t port_register(const controller &c, uint32_t port);

// ---- the mass-storage device's bulk pipes ------------------------------------------------------

// A stick is given longer than a command: flushing its cache or a write of
// a whole chunk may take seconds.
constexpr uint32_t storage_wait_reads = 8 * wait_reads;
// Bulk TRBs carry at most 64 KiB and must not cross a 64 KiB boundary; a
// chunk of the storage driver's buffer needs at most this many.
constexpr uint32_t max_bulk_pieces = pkr_usb_storage_chunk_bytes / 0x10000 + 1;
constexpr uint32_t bulk_average_trb = 3072;  // the controller's estimate for bulk endpoints

// The one mass-storage device: where it sits and its two bulk endpoints.
// One stick at a time, so the rings are the driver's, not a controller's.
struct storage_link {
    controller *c;
    device_record *d;
    uint8_t interface;
    uint8_t endpoint_in, endpoint_out;  // endpoint numbers
    uint8_t dci_in, dci_out;
    uint16_t packet_in, packet_out;
    uint8_t burst_in, burst_out;
    ring in, out;
    // The controller reset the endpoint (after a stall or an error) since
    // its last transfer, which started its sequence afresh.
    bool fresh_in, fresh_out;
};
storage_link storage;
alignas(256) trb storage_rings[2][transfer_trbs];

// Puts the controller's side of a bulk endpoint back to running after a
// stall, an error or a time-out: stopped (or reset when halted), and its
// dequeue pointer moved to the enqueue point, past the TRBs given up.
// True when the endpoint was reset (its sequence started afresh).
bool recover_endpoint(controller &c, uint32_t slot, uint32_t dci, const ring &r, bool halted) {
    trb e;
    const uint32_t target = dci << 16 | slot << 24;
    bool reset = false;
    if (halted || !command(c, 0, trb_type(type_stop_endpoint) | target, &e)) {
        reset = command(c, 0, trb_type(type_reset_endpoint) | target, &e);
    }
    command(c, address_of(&r.base[r.index]) | r.cycle, trb_type(type_set_dequeue) | target, &e);
    return reset;
}

// The endpoint contexts of the stick's bulk endpoints, each ring's dequeue
// pointer at its enqueue point; add says which (slot context included).
void storage_endpoints(controller &c, const device_record &d, uint32_t add) {
    input_start(c, 0x1u | add);
    if (add & 1u << storage.dci_in) {
        endpoint_context(c, storage.dci_in, ep_type_bulk_in, storage.packet_in, 0, storage.in, bulk_average_trb);
        input_context(c, 1 + storage.dci_in)[1] |= static_cast<uint32_t>(storage.burst_in) << 8;
        input_context(c, 1 + storage.dci_in)[2] = address_of(&storage.in.base[storage.in.index]) | storage.in.cycle;
    }
    if (add & 1u << storage.dci_out) {
        endpoint_context(c, storage.dci_out, ep_type_bulk_out, storage.packet_out, 0, storage.out, bulk_average_trb);
        input_context(c, 1 + storage.dci_out)[1] |= static_cast<uint32_t>(storage.burst_out) << 8;
        input_context(c, 1 + storage.dci_out)[2] = address_of(&storage.out.base[storage.out.index]) | storage.out.cycle;
    }
    slot_context(c, d, storage.dci_in > storage.dci_out ? storage.dci_in : storage.dci_out);
}

// Waits for the end of a bulk transfer whose TRBs are placed[0..count-1]:
// an event for one of them that completes it, stalls or fails. Everything
// else that arrives is kept, as any wait keeps it. Sets done to the bytes
// moved, and halted when an event says the endpoint halted (a time-out
// leaves it running).
pkr_usb_bulk_result bulk_wait(controller &c, const device_record &d, uint32_t dci, trb *const *placed,
                              const uint32_t *lengths, uint32_t count, uint32_t *done, bool *halted) {
    for (uint32_t i = 0; i < storage_wait_reads; ++i) {
        if (rd(c.op + op_usbsts) & sts_host_error) return pkr_usb_bulk_error;
        trb e;
        if (!next_event(c, &e)) continue;
        if (type_of(e) == type_port_change) {
            keep_event(c, e);
            // Pulled out from its root port: nothing will answer.
            const uint32_t port = e.d0 >> 24;
            if (port == d.port && port >= 1 && port <= c.ports && !(rd(port_register(c, port)) & port_connected)) {
                return pkr_usb_bulk_gone;
            }
            continue;
        }
        if (type_of(e) != type_transfer_event) continue;
        if (slot_of(e) != d.slot || endpoint_of(e) != dci) {
            keep_event(c, e);
            continue;
        }
        uint32_t k = 0, before = 0;
        while (k < count && e.d0 != address_of(placed[k])) before += lengths[k++];
        if (k == count) continue;  // left from a transfer given up
        const uint32_t residue = e.d2 & 0xFFFFFF;
        *done = before + (residue < lengths[k] ? lengths[k] - residue : 0);
        const uint32_t code = code_of(e);
        if (code == code_success || code == code_short_packet) return pkr_usb_bulk_ok;
        *halted = true;
        return code == code_stall ? pkr_usb_bulk_stall : pkr_usb_bulk_error;
    }
    return pkr_usb_bulk_error;
}

pkr_usb_bulk_result storage_bulk(void *, bool in, uint8_t *bytes, uint32_t length, uint32_t *done) {
    *done = 0;
    if (!storage.d || !storage.d->used || !storage.d->storage) return pkr_usb_bulk_gone;
    controller &c = *storage.c;
    const device_record &d = *storage.d;
    ring &r = in ? storage.in : storage.out;
    const uint32_t dci = in ? storage.dci_in : storage.dci_out;
    const uint32_t packet = in ? storage.packet_in : storage.packet_out;
    if (length > pkr_usb_storage_chunk_bytes) return pkr_usb_bulk_error;

    // The pieces, each ending at a 64 KiB boundary or at the end.
    uint32_t starts[max_bulk_pieces], lengths[max_bulk_pieces], count = 0;
    uint32_t at = address_of(bytes), left = length;
    do {
        const uint32_t room = 0x10000 - (at & 0xFFFF);
        const uint32_t piece = left < room ? left : room;
        starts[count] = at;
        lengths[count++] = piece;
        at += piece;
        left -= piece;
    } while (left && count < max_bulk_pieces);
    if (left) return pkr_usb_bulk_error;

    trb *placed[max_bulk_pieces];
    uint32_t after = length;
    for (uint32_t i = 0; i < count; ++i) {
        after -= lengths[i];
        const bool last = i + 1 == count;
        // TD size: the packets still to come after this TRB, at most 31.
        const uint32_t packets = packet ? (after + packet - 1) / packet : 0;
        const uint32_t td_size = last ? 0 : (packets < 31 ? packets : 31);
        // A TD that runs over the end of the ring chains through its link.
        if (r.index == r.size - 2) {
            volatile trb *link = &r.base[r.size - 1];
            link->d3 = last ? (link->d3 & ~trb_chain) : (link->d3 | trb_chain);
        }
        placed[i] = ring_push(r, starts[i], 0, lengths[i] | td_size << 17,
                              trb_type(type_normal) | (in ? trb_short_ok : 0) | (last ? trb_ioc : trb_chain));
    }
    ring_doorbell(c, d.slot, dci);
    bool halted = false;
    const pkr_usb_bulk_result result = bulk_wait(c, d, dci, placed, lengths, count, done, &halted);
    bool &fresh = in ? storage.fresh_in : storage.fresh_out;
    fresh = false;
    if (result == pkr_usb_bulk_stall || result == pkr_usb_bulk_error) fresh = recover_endpoint(c, d.slot, dci, r, halted);
    return result;
}

// CLEAR_FEATURE(ENDPOINT_HALT) starts the device's data toggle (sequence
// number) afresh; the controller's must start with it. An endpoint the
// controller has just reset has; any other is stopped, dropped and added
// again, which starts it afresh too.
int storage_clear_halt(void *, bool in) {
    if (!storage.d || !storage.d->used) return 0;
    controller &c = *storage.c;
    device_record &d = *storage.d;
    const uint16_t endpoint = in ? static_cast<uint16_t>(storage.endpoint_in | 0x80) : storage.endpoint_out;
    if (!control(c, d, 0x02, 1, 0, endpoint, 0)) return 0;
    bool &fresh = in ? storage.fresh_in : storage.fresh_out;
    if (fresh) return 1;
    const uint32_t dci = in ? storage.dci_in : storage.dci_out;
    trb e;
    command(c, 0, trb_type(type_stop_endpoint) | dci << 16 | static_cast<uint32_t>(d.slot) << 24, &e);
    storage_endpoints(c, d, 1u << dci);
    input_context(c, 0)[0] = 1u << dci;  // dropped, then added afresh
    if (!command(c, address_of(c.mem->input_context), trb_type(type_configure_endpoint) | d.slot << 24, &e)) return 0;
    fresh = true;
    return 1;
}

int storage_request(void *, uint8_t request_type, uint8_t request, uint16_t value, uint16_t length) {
    if (!storage.d || !storage.d->used) return 0;
    return control(*storage.c, *storage.d, request_type, request, value, storage.interface, length) ? 1 : 0;
}

const pkr_usb_storage_bus storage_bus{nullptr, storage_bulk, storage_clear_halt, storage_request};

// A device with a mass-storage interface and no keyboard or mouse: its bulk
// endpoints configured, then handed to the class driver. True unless the
// device stopped answering; a device not kept is released by the caller.
bool setup_storage(controller &c, device_record &d, uint32_t total) {
    pkr_usb_storage_interface si;
    if (!pkr_usb_parse_storage_configuration(c.mem->descriptor, total, &si)) return true;
    if (pkr_usb_storage_taken()) {
        i386_log32("[boot32] usb-storage-over-limit\n");
        return true;
    }
    storage = {};
    storage.c = &c;
    storage.d = &d;
    storage.interface = si.interface;
    storage.endpoint_in = si.in;
    storage.endpoint_out = si.out;
    storage.dci_in = static_cast<uint8_t>(si.in * 2 + 1);
    storage.dci_out = static_cast<uint8_t>(si.out * 2);
    storage.packet_in = si.in_packet;
    storage.packet_out = si.out_packet;
    storage.burst_in = si.in_burst;
    storage.burst_out = si.out_burst;
    ring_init(storage.in, storage_rings[0], transfer_trbs);
    ring_init(storage.out, storage_rings[1], transfer_trbs);
    storage_endpoints(c, d, 1u << storage.dci_in | 1u << storage.dci_out);
    trb e;
    if (!command(c, address_of(c.mem->input_context), trb_type(type_configure_endpoint) | d.slot << 24, &e)) {
        storage = {};
        return false;
    }
    if (!control(c, d, 0x00, 9, si.value, 0, 0)) {  // SET_CONFIGURATION
        storage = {};
        return false;
    }
    d.storage = true;
    if (!pkr_usb_storage_attach(&storage_bus, si)) {
        d.storage = false;
        storage = {};
    }
    return true;
}

// ---- one device ---------------------------------------------------------------------------------

void release(controller &c, device_record &d) {
    if (d.storage) {
        d.storage = false;
        storage = {};
        pkr_usb_storage_detach();
    }
    trb e;
    if (d.slot) command(c, 0, trb_type(type_disable_slot) | static_cast<uint32_t>(d.slot) << 24, &e);
    d.used = false;
}

bool setup_hub(controller &c, device_record &d, const pkr_usb_device_descriptor &device, uint32_t total);

// Takes the device on a port that has just been reset and enabled. False
// when it did not answer (it is then left alone).
bool enumerate(controller &c, device_record &d, const pkr_usb_place &place, uint32_t speed, uint8_t parent) {
    controller_memory &m = *c.mem;
    const uint32_t index = static_cast<uint32_t>(&d - c.devices);
    d = {};
    d.used = true;
    d.port = place.root_port;
    d.parent = parent;
    d.speed = static_cast<uint8_t>(speed);
    d.place = place;
    trb e;
    if (!command(c, 0, trb_type(type_enable_slot), &e)) return false;
    d.slot = static_cast<uint8_t>(slot_of(e));
    if (d.slot == 0 || d.slot > c.slots) return false;

    zero(m.device_contexts[index], sizeof m.device_contexts[index]);
    m.dcbaa[2 * d.slot] = address_of(m.device_contexts[index]);
    m.dcbaa[2 * d.slot + 1] = 0;

    ring_init(d.control, m.control_rings[index], transfer_trbs);
    uint32_t packet0 = ep0_packet(speed);
    input_start(c, 0x3);  // slot and endpoint 0
    slot_context(c, d, 1);
    endpoint_context(c, 1, ep_type_control, packet0, 0, d.control, 8);
    if (!command(c, address_of(m.input_context), trb_type(type_address_device) | d.slot << 24, &e)) return false;

    // At full speed endpoint 0 may take more than 8 bytes a packet: the
    // first 8 bytes of the device descriptor say how many.
    if (!get_descriptor(c, d, 1, 8)) return false;
    if (speed == speed_full && m.descriptor[7] != packet0 && m.descriptor[7] >= 8 && m.descriptor[7] <= 64) {
        packet0 = m.descriptor[7];
        input_start(c, 0x2);
        endpoint_context(c, 1, ep_type_control, packet0, 0, d.control, 8);
        if (!command(c, address_of(m.input_context), trb_type(type_evaluate_context) | d.slot << 24, &e)) {
            return false;
        }
    }
    pkr_usb_device_descriptor device;
    if (!get_descriptor(c, d, 1, sizeof device)) return false;
    if (!pkr_usb_parse_device(m.descriptor, sizeof device, &device)) return false;
    if (!get_descriptor(c, d, 2, sizeof(pkr_usb_config_descriptor))) return false;
    uint32_t total = static_cast<uint32_t>(m.descriptor[2] | m.descriptor[3] << 8);
    if (total > descriptor_bytes) total = descriptor_bytes;
    if (total < sizeof(pkr_usb_config_descriptor)) return false;
    if (!get_descriptor(c, d, 2, static_cast<uint16_t>(total))) return false;
    if (device.device_class == pkr_usb_class_hub) return setup_hub(c, d, device, total);
    pkr_usb_configuration config;
    if (!pkr_usb_parse_configuration(m.descriptor, total, &config)) return false;
    if (config.count == 0) return setup_storage(c, d, total);  // if not kept, released by the caller

    uint32_t add = 0x1, entries = 1;
    input_start(c, 0);
    for (uint32_t i = 0; i < config.count; ++i) {
        const pkr_usb_boot_interface &bi = config.interfaces[i];
        input_interface &in = d.inputs[i];
        in.protocol = bi.protocol;
        in.dci = static_cast<uint8_t>(bi.endpoint * 2 + 1);
        in.length = static_cast<uint16_t>(bi.max_packet < report_bytes ? bi.max_packet : report_bytes);
        in.buffer = m.reports[index][i];
        ring_init(in.transfers, m.interrupt_rings[index][i], transfer_trbs);
        endpoint_context(c, in.dci, ep_type_interrupt_in, bi.max_packet, interval_of(speed, bi.interval),
                         in.transfers, in.length);
        add |= 1u << in.dci;
        if (in.dci > entries) entries = in.dci;
    }
    input_context(c, 0)[1] = add;
    slot_context(c, d, entries);
    if (!command(c, address_of(m.input_context), trb_type(type_configure_endpoint) | d.slot << 24, &e)) return false;
    if (!control(c, d, 0x00, 9, config.value, 0, 0)) return false;  // SET_CONFIGURATION
    for (uint32_t i = 0; i < config.count; ++i) {
        input_interface &in = d.inputs[i];
        if (in.protocol == pkr_usb_report_protocol) {
            // Read in the report protocol its reset leaves it in: no
            // SET_PROTOCOL, its report descriptor says where things are.
            const int pointer = read_pointer(c, d, config.interfaces[i], in);
            if (pointer < 0) return false;
            if (pointer == 0) {
                in.protocol = 0;  // left alone: never armed, never reported
                i386_log32("[boot32] usb-hid-not-a-pointer\n");
            }
            continue;
        }
        // SET_PROTOCOL 0: the boot reports, whatever the report descriptor says.
        if (!control(c, d, 0x21, 0x0B, 0, config.interfaces[i].interface, 0)) return false;
    }
    constexpr const char *ready[] = {"", "[boot32] usb-keyboard-ready\n", "[boot32] usb-mouse-ready\n",
                                     "[boot32] usb-pointer-ready\n"};
    for (uint32_t i = 0; i < config.count; ++i) {
        input_interface &in = d.inputs[i];
        if (in.protocol == 0) continue;
        in.live = true;
        arm(c, d, in);
        i386_log32(ready[static_cast<uint32_t>(kind_of(in))]);
    }
    return true;
}

bool has_input(const device_record &d) {
    for (const input_interface &in : d.inputs) {
        if (in.live) return true;
    }
    return false;
}

// ---- devices behind hubs ---------------------------------------------------------------------

// Lets go of a device and of everything behind it (a hub at most five deep),
// each interface it had becoming a removal report.
void let_go(controller &c, device_record &d) {
    const uint32_t number = static_cast<uint32_t>(&d - c.devices) + 1;
    for (device_record &child : c.devices) {
        if (child.used && child.parent == number) let_go(c, child);
    }
    for (uint32_t i = 0; i < pkr_usb_max_boot_interfaces; ++i) {
        if (d.inputs[i].protocol) c.gone |= 1u << ((&d - c.devices) * pkr_usb_max_boot_interfaces + i);
    }
    release(c, d);
}

// Sets up a device at its place, if a record is free; one that does not
// answer, or has nothing for us, is released.
void take_device(controller &c, const pkr_usb_place &place, uint32_t speed, uint8_t parent) {
    device_record *d = nullptr;
    constexpr uint32_t record_bits = (1u << pkr_usb_max_boot_interfaces) - 1;
    for (device_record &candidate : c.devices) {
        // A record whose removal is not yet reported keeps what it was, so
        // the removal names the right kind of device for its source.
        const uint32_t index = static_cast<uint32_t>(&candidate - c.devices);
        if (!candidate.used && !(c.gone >> (index * pkr_usb_max_boot_interfaces) & record_bits)) {
            d = &candidate;
            break;
        }
    }
    if (!d) {
        i386_log32("[boot32] usb-device-over-limit\n");
        return;
    }
    const bool answered = enumerate(c, *d, place, speed, parent);
    if (!answered) i386_log32("[boot32] usb-device-no-answer\n");
    if (!answered || (!has_input(*d) && !d->storage)) {
        const uint32_t number = static_cast<uint32_t>(d - c.devices) + 1;
        for (device_record &child : c.devices) {
            if (child.used && child.parent == number) let_go(c, child);
        }
        release(c, *d);
    }
}

// The hub class driver's view of one hub: its endpoint 0 and its ports.
struct hub_link {
    controller *c;
    device_record *d;
};

int hub_control(void *context, uint8_t request_type, uint8_t request, uint16_t value, uint16_t index,
                uint16_t length, const uint8_t **data) {
    hub_link &h = *static_cast<hub_link *>(context);
    if (!control(*h.c, *h.d, request_type, request, value, index, length)) return 0;
    *data = h.c->mem->descriptor;
    return 1;
}

void hub_attach(void *context, const pkr_usb_place &place, uint32_t speed) {
    hub_link &h = *static_cast<hub_link *>(context);
    take_device(*h.c, place, speed, static_cast<uint8_t>(h.d - h.c->devices + 1));
}

void hub_detach(void *context, uint32_t port) {
    hub_link &h = *static_cast<hub_link *>(context);
    const uint32_t number = static_cast<uint32_t>(h.d - h.c->devices) + 1;
    for (device_record &child : h.c->devices) {
        const uint32_t depth = child.place.depth;
        if (!child.used || child.parent != number || depth == 0) continue;
        if ((child.place.route >> (4 * (depth - 1)) & 0xF) != port) continue;
        let_go(*h.c, child);
        i386_log32("[boot32] usb-device-removed\n");
    }
}

pkr_usb_hub_bus hub_bus(hub_link &h) { return {&h, hub_control, hub_attach, hub_detach}; }

// A hub: its descriptor, its slot marked as a hub, its status-change
// endpoint; then its ports, each device on one set up in turn. A hub that
// stops answering keeps nothing (returned true, with nothing live).
bool setup_hub(controller &c, device_record &d, const pkr_usb_device_descriptor &device, uint32_t total) {
    controller_memory &m = *c.mem;
    const uint32_t index = static_cast<uint32_t>(&d - c.devices);
    pkr_usb_hub_interface hi;
    if (!pkr_usb_parse_hub_configuration(m.descriptor, total, &hi)) return true;
    d.is_hub = true;
    d.hub = {};
    d.hub.speed = d.speed;
    d.hub.slot = d.slot;
    d.hub.place = d.place;
    d.hub.multi_tt = d.speed == speed_high && device.device_protocol == 2;
    hub_link link{&c, &d};
    const pkr_usb_hub_bus bus = hub_bus(link);
    if (!pkr_usb_hub_describe(d.hub, bus)) return true;

    input_interface &in = d.inputs[0];
    in.protocol = 0;
    in.dci = static_cast<uint8_t>(hi.endpoint * 2 + 1);
    in.length = static_cast<uint16_t>(hi.max_packet < report_bytes ? hi.max_packet : report_bytes);
    in.buffer = m.reports[index][0];
    ring_init(in.transfers, m.interrupt_rings[index][0], transfer_trbs);
    input_start(c, 0x1u | 1u << in.dci);
    endpoint_context(c, in.dci, ep_type_interrupt_in, hi.max_packet, interval_of(d.speed, hi.interval), in.transfers,
                     in.length);
    slot_context(c, d, in.dci);
    trb e;
    if (!command(c, address_of(m.input_context), trb_type(type_configure_endpoint) | d.slot << 24, &e)) return false;
    if (!control(c, d, 0x00, 9, hi.value, 0, 0)) return false;  // SET_CONFIGURATION
    if (!pkr_usb_hub_start(d.hub, bus)) return true;
    in.live = true;
    arm(c, d, in);
    return true;
}

// The hub's status-change report: the ports it names are looked at.
void hub_changed(controller &c, device_record &d, uint32_t got) {
    uint8_t bitmap[4];
    const uint32_t n = got < sizeof bitmap ? got : sizeof bitmap;
    const volatile uint8_t *bytes = d.inputs[0].buffer;
    for (uint32_t i = 0; i < n; ++i) bitmap[i] = bytes[i];
    hub_link link{&c, &d};
    pkr_usb_hub_changed(d.hub, hub_bus(link), bitmap, n);
}

// Resets a port whose device is connected but not yet enabled (USB 2 ports;
// USB 3 ports enable themselves). True when the port ends up enabled.
bool port_ready(uint32_t reg) {
    uint32_t sc = rd(reg);
    if (!(sc & port_enabled)) {
        wr(reg, (sc & port_keep) | port_reset);
        if (!wait_register(reg, port_reset_change, port_reset_change)) {
            // Left alone for this connection: its change is taken, so the
            // event it raised does not bring the port back here.
            wr(reg, (rd(reg) & port_keep) | port_connect_change);
            return false;
        }
        delay(port_recovery_reads);
        sc = rd(reg);
    }
    wr(reg, (sc & port_keep) | (sc & port_changes));
    return (rd(reg) & (port_enabled | port_connected)) == (port_enabled | port_connected);
}

uint32_t port_register(const controller &c, uint32_t port) { return c.op + op_portsc + 0x10 * (port - 1); }

// Sets up the device connected to a root port, if a record is free.
void take_port(controller &c, uint32_t port) {
    bool room = false;
    for (const device_record &candidate : c.devices) room = room || !candidate.used;
    if (!room) {
        i386_log32("[boot32] usb-device-over-limit\n");
        return;
    }
    const uint32_t reg = port_register(c, port);
    if (!port_ready(reg)) {
        i386_log32("[boot32] usb-device-no-answer\n");
        return;
    }
    const uint32_t speed = (rd(reg) >> 10) & 0xF;
    take_device(c, {static_cast<uint8_t>(port), 0, 0, 0, 0}, speed, 0);
}

void enumerate_ports(controller &c) {
    for (uint32_t port = 1; port <= c.ports; ++port) {
        if (rd(port_register(c, port)) & port_connected) take_port(c, port);
    }
}

// A port status change after start: a keyboard or mouse unplugged is let
// go, one plugged in is set up like those found at start.
void port_changed(controller &c, uint32_t port) {
    if (port == 0 || port > c.ports) return;
    const uint32_t reg = port_register(c, port);
    const uint32_t sc = rd(reg);
    device_record *d = nullptr;
    for (device_record &candidate : c.devices) {
        if (candidate.used && candidate.port == port && !candidate.parent) d = &candidate;
    }
    if (!(sc & port_connected)) {
        wr(reg, (sc & port_keep) | (sc & port_changes));
        if (d) {
            let_go(c, *d);
            i386_log32("[boot32] usb-device-removed\n");
        }
        return;
    }
    if (!(sc & port_connect_change)) return;
    // Connected with the change bit up and a device on record: it was pulled
    // out and another put in before the event was seen (one event for both).
    if (d) {
        let_go(c, *d);
        i386_log32("[boot32] usb-device-removed\n");
    }
    wr(reg, (sc & port_keep) | port_connect_change);
    take_port(c, port);
}

// One interface of an unplugged device, as a report with removed set.
bool take_removal(controller &c, i386_usb_report *report, uint32_t source_base) {
    if (!c.gone) return false;
    uint32_t bit = 0;
    while (!(c.gone >> bit & 1)) ++bit;
    c.gone &= ~(1u << bit);
    const input_interface &in = c.devices[bit / pkr_usb_max_boot_interfaces].inputs[bit % pkr_usb_max_boot_interfaces];
    *report = {};
    report->kind = kind_of(in);
    report->source = static_cast<uint8_t>(source_base + bit);
    report->removed = true;
    return true;
}

// The port changes kept while waiting, each handled as if it came now.
void take_noted_ports(controller &c) {
    for (uint32_t port = 1; port <= c.ports; ++port) {
        if (!c.port_noted[port]) continue;
        c.port_noted[port] = false;
        port_changed(c, port);
    }
}

// What was kept while waiting: the port changes first, then one report.
// Anything kept while handling them leaves deferred set for the next call.
bool take_deferred(controller &c, i386_usb_report *report, uint32_t source_base) {
    c.deferred = false;
    take_noted_ports(c);
    for (device_record &d : c.devices) {
        for (input_interface &in : d.inputs) {
            if (!d.used || !in.live || !in.completed) continue;
            in.completed = false;
            if (finish_report(c, d, in, in.completion, report, source_base)) {
                c.deferred = true;  // others may wait too
                return true;
            }
        }
    }
    return false;
}

// ---- one controller -------------------------------------------------------------------------------

// Asks the firmware to give the controller up (USB Legacy Support) and turns
// off its SMIs. False when the firmware keeps it.
bool take_from_firmware(uint32_t base, uint32_t hccparams1) {
    uint32_t at = (hccparams1 >> 16) << 2;
    for (uint32_t n = 0; at != 0 && n < max_capabilities; ++n) {
        const uint32_t cap = rd(base + at);
        if ((cap & 0xFF) == legacy_capability) {
            if (cap & legacy_bios_owned) {
                wr(base + at, cap | legacy_os_owned);
                if (!wait_register(base + at, legacy_bios_owned, 0)) return false;
            }
            const uint32_t control = rd(base + at + 4);
            wr(base + at + 4, (control & legacy_keep) | legacy_events);
            return true;
        }
        const uint32_t next = (cap >> 8) & 0xFF;
        at = next ? at + (next << 2) : 0;
    }
    return true;
}

bool start_controller(controller &c, controller_memory &m, uint32_t base) {
    const uint32_t caps = rd(base);
    const uint32_t hcs1 = rd(base + cap_hcsparams1), hcs2 = rd(base + cap_hcsparams2);
    const uint32_t hcc1 = rd(base + cap_hccparams1);
    if (caps == 0xFFFFFFFFu || (caps & 0xFF) < 0x20) return false;

    c = {};
    c.base = base;
    c.op = base + (caps & 0xFF);
    c.runtime = base + (rd(base + cap_rtsoff) & ~0x1Fu);
    c.doorbells = base + (rd(base + cap_dboff) & ~0x3u);
    c.ports = hcs1 >> 24;
    if (c.ports > max_ports) c.ports = max_ports;
    c.slots = (hcs1 & 0xFF) < max_slots ? (hcs1 & 0xFF) : max_slots;
    c.context_bytes = (hcc1 & hcc_context_64) ? 64 : 32;
    c.mem = &m;
    if (c.slots == 0 || c.ports == 0) return false;

    // Stop, then reset.
    wr(c.op + op_usbcmd, rd(c.op + op_usbcmd) & ~cmd_run);
    if (!wait_register(c.op + op_usbsts, sts_halted, sts_halted)) return false;
    wr(c.op + op_usbcmd, cmd_reset);
    delay(after_reset_reads);
    if (!wait_register(c.op + op_usbcmd, cmd_reset, 0)) return false;
    if (!wait_register(c.op + op_usbsts, sts_not_ready, 0)) return false;

    wr(c.op + op_config, c.slots);
    zero(m.dcbaa, sizeof m.dcbaa);
    const uint32_t scratch = ((hcs2 >> 21) & 0x1F) << 5 | (hcs2 >> 27);
    if (scratch) {
        // Scratchpad pages are 4 KiB: the controller must accept that size.
        if (!(rd(c.op + op_pagesize) & 1) || scratch > scratchpad_pages - scratchpads_used) return false;
        for (uint32_t i = 0; i < scratch; ++i) {
            zero(scratchpads[scratchpads_used + i], page);
            m.scratchpad_array[2 * i] = address_of(scratchpads[scratchpads_used + i]);
            m.scratchpad_array[2 * i + 1] = 0;
        }
        scratchpads_used += scratch;
        m.dcbaa[0] = address_of(m.scratchpad_array);
    }
    wr64(c.op + op_dcbaap, address_of(m.dcbaa));

    ring_init(c.commands, m.command_ring, command_trbs);
    wr64(c.op + op_crcr, address_of(m.command_ring) | trb_cycle);

    zero(m.event_ring, sizeof m.event_ring);
    m.erst[0] = {address_of(m.event_ring), 0, event_trbs, 0};
    c.event_index = 0;
    c.event_cycle = 1;
    wr(c.runtime + ir0 + ir_erstsz, 1);
    wr64(c.runtime + ir0 + ir_erdp, address_of(m.event_ring));
    wr64(c.runtime + ir0 + ir_erstba, address_of(m.erst));

    wr(c.op + op_usbcmd, cmd_run);  // interrupts stay off: the event ring is polled
    if (!wait_register(c.op + op_usbsts, sts_halted, 0)) return false;

    bool any = false;
    for (uint32_t port = 1; port <= c.ports; ++port) {
        const uint32_t reg = c.op + op_portsc + 0x10 * (port - 1);
        const uint32_t sc = rd(reg);
        if ((hcc1 & hcc_port_power) && !(sc & port_power)) wr(reg, (sc & port_keep) | port_power);
    }
    // Give the ports a moment to see what is plugged in.
    for (uint32_t i = 0; i < connect_reads && !any; ++i) {
        any = rd(c.op + op_portsc + 0x10 * (i % c.ports)) & port_connected;
    }
    c.live = true;
    return true;
}

// Intel's 7- and 8-series chipsets (and the mobile 9-series one) can route
// each USB port to their EHCI or their xHCI controller, and firmware may
// leave them on the EHCI side, where this driver would see nothing: every
// port that can switch is moved to the xHCI (USB 3 lines enabled, USB 2
// lines routed), as the chipset's mask registers allow.
constexpr uint16_t intel_switchable[] = {0x1E31, 0x8C31, 0x9C31, 0x9CB1};
constexpr uint32_t xusb2pr = 0xD0, xusb2prm = 0xD4, usb3_pssen = 0xD8, usb3prm = 0xDC;

void route_ports_to_xhci(const i386_pci_function &f) {
    const uint32_t id = i386_pci_read32(f.bus, f.device, f.function, 0x00);
    if ((id & 0xFFFF) != 0x8086) return;
    bool switchable = false;
    for (uint16_t device : intel_switchable) switchable = switchable || (id >> 16) == device;
    if (!switchable) return;
    i386_pci_write32(f.bus, f.device, f.function, usb3_pssen, i386_pci_read32(f.bus, f.device, f.function, usb3prm));
    i386_pci_write32(f.bus, f.device, f.function, xusb2pr, i386_pci_read32(f.bus, f.device, f.function, xusb2prm));
}

void take_controller(const i386_pci_function &f) {
    if (controller_count == max_controllers) {
        i386_log32("[boot32] usb-xhci-over-limit\n");
        return;
    }
    const uint32_t bar = i386_pci_read32(f.bus, f.device, f.function, 0x10);
    const bool wide = ((bar >> 1) & 3) == 2;
    if (bar & 1) return;  // an I/O BAR: not an xHCI register window
    const uint64_t physical = (wide ? static_cast<uint64_t>(i386_pci_read32(f.bus, f.device, f.function, 0x14)) << 32 : 0) |
                              (bar & ~0xFu);
    if (physical == 0) return;
    // Registers above 4 GiB are reached through the device window.
    uint32_t base = 0;
    const uint64_t size = i386_pci_bar_size(f, 0x10);
    if (size == 0 || !i386_mmio_map(physical, size, &base)) {
        i386_log32("[boot32] usb-xhci-bar-above-4g\n");
        return;
    }
    // Memory decoding and bus mastering on; the status half is written as
    // zeros, which clears nothing.
    const uint32_t cmd = i386_pci_read32(f.bus, f.device, f.function, 0x04);
    i386_pci_write32(f.bus, f.device, f.function, 0x04, (cmd & 0xFFFF) | 0x6);

    if (!take_from_firmware(base, rd(base + cap_hccparams1))) {
        i386_log32("[boot32] usb-xhci-no-handoff\n");
        return;
    }
    route_ports_to_xhci(f);
    controller &c = controllers[controller_count];
    if (!start_controller(c, memory[controller_count], base)) {
        c.live = false;
        i386_log32("[boot32] usb-xhci-no-answer\n");
        return;
    }
    ++controller_count;
    i386_log32("[boot32] usb-xhci-ready\n");
    enumerate_ports(c);
}

}  // namespace

uint32_t i386_xhci_start() {
    controller_count = 0;
    scratchpads_used = 0;
    storage = {};
    pkr_usb_storage_reset();
    i386_pci_function found[i386_pci_max_found];
    const uint32_t n = i386_pci_find_xhci(found);
    for (uint32_t i = 0; i < n; ++i) take_controller(found[i]);
    // Ports that connected while others were set up (bounded: each round
    // handles every port noted before it).
    for (uint32_t i = 0; i < controller_count; ++i) {
        for (uint32_t round = 0; round < max_ports && controllers[i].deferred; ++round) {
            controllers[i].deferred = false;
            take_noted_ports(controllers[i]);
        }
        controllers[i].deferred = true;  // reports kept meanwhile go out with the first polls
    }
    uint32_t inputs = 0;
    for (uint32_t i = 0; i < controller_count; ++i) {
        for (const device_record &d : controllers[i].devices) {
            for (const input_interface &in : d.inputs) inputs += (d.used && in.live && !d.is_hub) ? 1 : 0;
        }
    }
    return inputs;
}

int i386_xhci_poll(i386_usb_report *report) {
    for (uint32_t i = 0; i < controller_count; ++i) {
        controller &c = controllers[i];
        if (!c.live) continue;
        const uint32_t source_base = i * max_devices * pkr_usb_max_boot_interfaces;
        trb e;
        // Bounded: a ring's worth of events a poll; the rest wait for the next.
        for (uint32_t round = 0; round < event_trbs; ++round) {
            if (take_removal(c, report, source_base)) return 1;
            if (c.deferred) {
                if (take_deferred(c, report, source_base)) return 1;
                continue;
            }
            if (!next_event(c, &e)) break;
            if (type_of(e) == type_port_change) port_changed(c, e.d0 >> 24);
            if (type_of(e) == type_transfer_event && take_report(c, e, report, source_base)) return 1;
        }
    }
    return 0;
}

bool i386_xhci_waiting() {
    for (uint32_t i = 0; i < controller_count; ++i) {
        const controller &c = controllers[i];
        if (!c.live) continue;
        if (c.gone || c.deferred) return true;
        if ((c.mem->event_ring[c.event_index].d3 & trb_cycle) == c.event_cycle) return true;
    }
    return false;
}
