// The fake xHCI controller: registers, command and transfer rings, events.
#include "fake_xhci.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <memory>

#include "fake_platform.h"
#include "fake_usb_storage.h"

namespace fake {

// Plays the controller's side of xHCI inside the test process. xhci_attach publishes a PCI
// function and a register window, and from then on the driver's register accesses land in
// read_register and write_register. A doorbell write runs the queued commands or control transfers
// before it returns, and post puts the answers into the event ring in the driver's memory.
// Interrupt transfers instead wait until a test completes them through xhci_report or
// xhci_fail_transfer. All state is file-wide, so xhci_attach comes first and wipes ports plugged
// earlier. The driver must write the ring addresses before it sets the run bit or rings a
// doorbell.
xhci_record xhci;

namespace {

constexpr uint32_t cap_length = 0x40;
// Lies inside the range that both register handlers treat as operational, so they must test for it
// before that range.
constexpr uint32_t legacy_at = 0x1000;
constexpr uint32_t runtime_at = 0x2000;
constexpr uint32_t doorbells_at = 0x3000;
constexpr uint32_t window = 0x4000;

// USBSTS bits.
constexpr uint32_t sts_halted = 1u << 0, sts_host_error = 1u << 2, sts_port_change = 1u << 4;

// TRB control-word bits.
constexpr uint32_t trb_short_ok = 1u << 2, trb_ioc = 1u << 5, trb_immediate = 1u << 6, trb_in = 1u << 16;

// Completion codes.
constexpr uint32_t code_success = 1, code_transaction = 4, code_trb_error = 5, code_stall = 6, code_short = 13;

struct trb {
    uint32_t d0, d1, d2, d3;
};

trb *at(uint32_t address) { return reinterpret_cast<trb *>(static_cast<uintptr_t>(address)); }
uint32_t *words(uint32_t address) { return reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(address)); }
uint32_t type_of(const trb &t) { return (t.d3 >> 10) & 0x3F; }
uint32_t length_of(const trb &t) { return t.d2 & 0x1FFFF; }

struct ring_reader {
    uint32_t dequeue = 0;
    uint32_t cycle = 1;

    // The next TRB the driver handed over, following links; null if none.
    trb *next() {
        for (int hops = 0; hops < 4; ++hops) {
            trb *t = at(dequeue);
            if ((t->d3 & 1) != cycle) return nullptr;
            if (type_of(*t) == 6) {
                dequeue = t->d0 & ~0xFu;
                if (t->d3 & 2) cycle ^= 1;
                continue;
            }
            dequeue += 16;
            return t;
        }
        return nullptr;
    }
    // Whether next() would give one, without taking it.
    bool ready() const {
        ring_reader copy = *this;
        return copy.next() != nullptr;
    }
};

// An endpoint's ring and whether the controller is reading it: a doorbell
// starts it, and it stops when the controller finds the ring empty, so a
// TRB queued afterwards waits for the next doorbell.
struct endpoint_state {
    ring_reader ring;
    bool running = false;

    trb *next() {
        if (!running) return nullptr;
        trb *t = ring.next();
        if (!t) running = false;
        return t;
    }
    // After a TRB is done the controller looks at the next one; none there
    // and the endpoint idles.
    void look_ahead() {
        if (!ring.ready()) running = false;
    }
};

// One device, and for a hub the state of its ports and what sits on them.
struct node {
    usb_device_model model;
    uint32_t slot = 0;
    bool hub_marked = false;    // its slot context says hub, with its port count
    uint32_t depth = ~0u;       // SET_HUB_DEPTH, for a USB 3 hub
    struct hub_port {
        bool powered = false, enabled = false;
        uint32_t changes = 0;  // the change word's bits
        std::unique_ptr<node> child;
    };
    std::vector<hub_port> ports;
};

std::unique_ptr<node> make_node(const usb_device_model &model) {
    auto n = std::make_unique<node>();
    n->model = model;
    n->model.downstream.clear();
    n->ports.resize(model.hub_ports);
    for (uint32_t i = 0; i < model.hub_ports && i < model.downstream.size(); ++i) {
        if (!model.downstream[i].device.empty()) n->ports[i].child = make_node(model.downstream[i]);
    }
    return n;
}

// Back to power-on: ports unpowered, no slots.
void reset_node(node &n) {
    n.slot = 0;
    n.hub_marked = false;
    n.depth = ~0u;
    for (node::hub_port &p : n.ports) {
        p.powered = p.enabled = false;
        p.changes = 0;
        if (p.child) reset_node(*p.child);
    }
}

struct port_state {
    bool plugged = false, enabled = false, powered = true;
    bool resetting = false;  // PR set and never cleared: a reset that hangs
    uint32_t changes = 0;  // PORTSC bits 17-23
    std::unique_ptr<node> dev = std::make_unique<node>();
    const usb_device_model &model() const { return dev->model; }
    uint32_t &slot() { return dev->slot; }
    // A SuperSpeed link trains by itself once connected: no reset.
    bool enables_itself() const { return plugged && powered && model().speed >= 4; }
};

struct slot_state {
    bool used = false;
    uint32_t port = 0;
    node *dev = nullptr;
    endpoint_state control;
    std::map<uint32_t, endpoint_state> endpoints;  // by DCI
    std::map<uint32_t, bool> halted, stopped;   // by DCI, for the bulk endpoints of a stick
    std::map<uint32_t, uint32_t> since_reset;    // transfers since the endpoint's sequence started afresh
};

// One controller behind its PCI function and register window.
struct controller_model {
    explicit controller_model(xhci_record &r) : xhci(r) {}

    xhci_record &xhci;
    xhci_options opts;
    uint64_t base = 0;  // where its register window sits
    uint32_t usbcmd = 0, usbsts = sts_halted, config = 0, dcbaap = 0, crcr = 0;
    uint32_t legacy_word = 0;
    uint32_t erstsz = 0, erstba = 0, erdp = 0;
    uint32_t iman = 0;
    port_state ports[16];
    slot_state slots[32];
    ring_reader commands;
    uint32_t event_index = 0, event_cycle = 1, event_base = 0, event_size = 0;
    std::map<uint32_t, std::function<void()>> at_request;

    bool halted() const { return usbsts & sts_halted; }

    void reset_controller() {
        usbcmd = 0;
        usbsts = sts_halted;
        config = dcbaap = crcr = 0;
        erstsz = erstba = erdp = 0;
        event_base = event_size = 0;
        for (port_state &p : ports) {
            p.resetting = false;
            p.enabled = p.enables_itself();
            reset_node(*p.dev);
            p.changes = p.plugged ? 1u << 17 : 0;
        }
        for (slot_state &s : slots) s = slot_state{};
        commands = ring_reader{};
        event_index = 0;
        event_cycle = 1;
        ++xhci.resets;
    }

    void post(uint32_t d0, uint32_t d2, uint32_t d3) {
        if (!event_base || halted()) {
            ++xhci.events_lost;
            return;
        }
        // Full when the next slot is the one the driver has not read yet:
        // nothing more is written until it moves the dequeue pointer on.
        const uint32_t next = (event_index + 1) % event_size;
        if (event_base + next * 16 == (erdp & ~0xFu)) {
            ++xhci.events_lost;
            return;
        }
        trb *e = at(event_base + event_index * 16);
        e->d0 = d0;
        e->d1 = 0;
        e->d2 = d2;
        e->d3 = (d3 & ~1u) | event_cycle;
        ++xhci.events_posted;
        if (++event_index == event_size) {
            event_index = 0;
            event_cycle ^= 1;
        }
    }

    // A port's change bits come up: an event only when none was up before,
    // so a port whose change bit stays set raises no second one.
    void port_change(uint32_t port, uint32_t bits) {
        port_state &p = ports[port];
        const bool quiet = p.changes == 0;
        p.changes |= bits;
        if (quiet && p.changes && !halted()) {
            usbsts |= sts_port_change;
            post_port_event(port);
        }
    }

    void post_port_event(uint32_t port) {
        xhci.port_events.push_back(port);
        post(port << 24, code_success << 24, 34u << 10);
    }

    void complete_command(const trb *t, uint32_t code, uint32_t slot) {
        post(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t)), code << 24, 33u << 10 | slot << 24);
    }

    void transfer_event(const trb *t, uint32_t code, uint32_t residue, uint32_t slot, uint32_t dci) {
        post(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t)), code << 24 | residue,
             32u << 10 | dci << 16 | slot << 24);
    }

    uint32_t context_bytes() const { return opts.context_64 ? 64 : 32; }
    uint32_t *input(uint32_t base, uint32_t index) const { return words(base + index * context_bytes()); }

    // The device a slot context names, or null when the controller would not
    // reach it: every hub on the way must be marked as a hub in its slot (a
    // USB 3 one told its depth) with the port enabled, the speed must be the
    // device's, and a slow device behind a high-speed hub must name that
    // hub's slot and port as its translator (no translator otherwise).
    node *reach(uint32_t root, uint32_t route, uint32_t speed, uint32_t tt) {
        node *n = ports[root].dev.get();
        uint32_t expected_tt = 0;
        for (uint32_t depth = 0; depth < 5; ++depth) {
            const uint32_t p = route >> (4 * depth) & 0xF;
            if (p == 0) {
                if (route >> (4 * depth)) return nullptr;  // a gap in the route
                break;
            }
            if (!n->hub_marked || p > n->ports.size() || !n->ports[p - 1].enabled || !n->ports[p - 1].child) {
                return nullptr;
            }
            if (n->model.speed == 4 && n->depth != depth) return nullptr;
            node *next = n->ports[p - 1].child.get();
            if (n->model.speed == 3 && (next->model.speed == 1 || next->model.speed == 2)) expected_tt = n->slot | p << 8;
            n = next;
        }
        if (n->model.speed != speed) return nullptr;
        if (tt != ((speed == 1 || speed == 2) ? expected_tt : 0)) return nullptr;
        return n;
    }

    // The endpoint commands a stick's bulk endpoints need after a stall or a
    // time-out: a halted endpoint is reset (then stopped), a running one
    // stopped, and only a stopped one takes a new dequeue pointer.
    void endpoint_command(trb *t, uint32_t type, uint32_t slot) {
        const uint32_t dci = (t->d3 >> 16) & 0x1F;
        if (!slot || slot >= 32 || !slots[slot].used || !slots[slot].endpoints.count(dci)) {
            complete_command(t, 19, slot);  // context state error
            return;
        }
        slot_state &s = slots[slot];
        xhci.endpoint_commands.push_back({type, dci});
        const bool was_halted = s.halted[dci], was_stopped = s.stopped[dci];
        if ((type == 14 && !was_halted) || (type == 15 && was_halted) || (type == 16 && !was_stopped)) {
            complete_command(t, 19, slot);
            return;
        }
        if (type == 16) s.endpoints[dci] = endpoint_state{ring_reader{t->d0 & ~0xFu, t->d0 & 1}, false};
        if (type == 14) s.since_reset[dci] = 0;
        s.endpoints[dci].running = false;
        s.halted[dci] = false;
        s.stopped[dci] = true;
        complete_command(t, 1, slot);
    }

    void run_command(trb *t) {
        const uint32_t type = type_of(*t);
        const uint32_t slot = t->d3 >> 24;
        xhci.commands.push_back(type);
        switch (type) {
        case 9: {  // enable slot
            for (uint32_t s = 1; s <= config && s < 32; ++s) {
                if (!slots[s].used) {
                    slots[s] = slot_state{};
                    slots[s].used = true;
                    complete_command(t, 1, s);
                    return;
                }
            }
            complete_command(t, 9, 0);  // no slots available
            return;
        }
        case 10:  // disable slot
            if (slot && slot < 32 && slots[slot].used) {
                if (slots[slot].dev) slots[slot].dev->slot = 0;
                slots[slot] = slot_state{};
                complete_command(t, 1, slot);
            } else {
                complete_command(t, 11, slot);  // slot not enabled
            }
            return;
        case 11: {  // address device
            const uint32_t base = t->d0;
            const uint32_t *control = input(base, 0), *sc = input(base, 1), *ep0 = input(base, 2);
            const uint32_t port = (sc[1] >> 16) & 0xFF;
            if (!slot || slot >= 32 || !slots[slot].used || control[1] != 3 || port == 0 || port > opts.ports ||
                !ports[port].enabled || words(dcbaap)[2 * slot] == 0) {
                complete_command(t, 17, slot);  // parameter error
                return;
            }
            xhci.slot_speeds.push_back((sc[0] >> 20) & 0xF);
            xhci.slot_routes.push_back(sc[0] & 0xFFFFF);
            xhci.slot_root_ports.push_back(port);
            xhci.slot_tts.push_back({sc[2] & 0xFF, (sc[2] >> 8) & 0xFF});
            xhci.ep0_packets.push_back(ep0[1] >> 16);
            node *dev = reach(port, sc[0] & 0xFFFFF, sc[0] >> 20 & 0xF, sc[2] & 0xFFFF);
            if (!dev) {
                complete_command(t, code_transaction, slot);  // nobody answered there
                return;
            }
            slots[slot].port = port;
            slots[slot].dev = dev;
            slots[slot].control.ring = ring_reader{ep0[2] & ~0xFu, ep0[2] & 1};
            dev->slot = slot;
            complete_command(t, 1, slot);
            return;
        }
        case 12: {  // configure endpoint
            const uint32_t base = t->d0;
            const uint32_t add = input(base, 0)[1];
            if (!slot || slot >= 32 || !slots[slot].port) {
                complete_command(t, 19, slot);  // context state error
                return;
            }
            if (add & 1) {
                const uint32_t *sc = input(base, 1);
                const bool hub = sc[0] >> 26 & 1;
                const uint32_t count = sc[1] >> 24;
                if (hub || count) xhci.hub_slots.push_back({slot, hub, count, (sc[2] >> 16) & 3});
                node *dev = slots[slot].dev;
                if (dev) dev->hub_marked = hub && count == dev->model.hub_ports && dev->model.hub_ports;
            }
            for (uint32_t dci = 2; dci < 32; ++dci) {
                if (!(add >> dci & 1)) continue;
                const uint32_t *ep = input(base, dci + 1);
                const uint32_t ep_type = (ep[1] >> 3) & 7;
                const bool bulk = (ep_type == 2 || ep_type == 6) && slots[slot].dev && slots[slot].dev->model.storage;
                if ((ep_type != 7 && !bulk) || (ep[2] & ~0xFu) == 0) {
                    complete_command(t, 17, slot);
                    return;
                }
                slots[slot].endpoints[dci] = endpoint_state{ring_reader{ep[2] & ~0xFu, ep[2] & 1}, false};
                slots[slot].since_reset[dci] = 0;
                slots[slot].halted[dci] = slots[slot].stopped[dci] = false;
                xhci.configured_dcis.push_back(dci);
                xhci.intervals.push_back((ep[0] >> 16) & 0xFF);
                if (bulk) slots[slot].dev->model.storage->endpoints[dci] = {ep_type, ep[1] >> 16, (ep[1] >> 8) & 0xFF};
            }
            complete_command(t, 1, slot);
            return;
        }
        case 13: {  // evaluate context
            const uint32_t *ep0 = input(t->d0, 2);
            xhci.ep0_packets.push_back(ep0[1] >> 16);
            complete_command(t, 1, slot);
            return;
        }
        case 14:  // reset endpoint
        case 15:  // stop endpoint
        case 16:  // set TR dequeue pointer
            endpoint_command(t, type, slot);
            return;
        default:
            complete_command(t, code_trb_error, slot);
        }
    }

    // A Normal TRB the controller can use for an IN transfer: a buffer,
    // not immediate data (that is for OUT only).
    bool normal_in_sound(const trb &t) {
        if (type_of(t) == 1 && !(t.d3 & trb_immediate) && length_of(t) != 0) return true;
        ++xhci.malformed_trbs;
        return false;
    }

    // Fills an interrupt-IN transfer with bytes, and posts its event where
    // the TRB asks for one: always with IOC, on a short packet with ISP.
    void complete_in(endpoint_state &ep, trb *t, const uint8_t *bytes, uint32_t count, uint32_t slot,
                     uint32_t dci) {
        if (!normal_in_sound(*t)) {
            transfer_event(t, code_trb_error, length_of(*t), slot, dci);
            return;
        }
        const uint32_t room = length_of(*t);
        const uint32_t n = std::min(room, count);
        if (n) memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(t->d0)), bytes, n);
        const bool short_packet = n < room;
        if ((t->d3 & trb_ioc) || (short_packet && (t->d3 & trb_short_ok))) {
            transfer_event(t, short_packet ? code_short : code_success, room - n, slot, dci);
        }
        ep.look_ahead();
    }

    // The hub's status-change report, if its transfer is queued and a port
    // has a change bit set: a bit per port.
    void hub_report(node &hub) {
        if (!hub.slot || hub.ports.empty() || halted()) return;
        uint32_t bitmap = 0;
        for (uint32_t i = 0; i < hub.ports.size(); ++i) {
            if (hub.ports[i].changes) bitmap |= 1u << (i + 1);
        }
        if (!bitmap) return;
        auto it = slots[hub.slot].endpoints.find(3);
        if (it == slots[hub.slot].endpoints.end()) return;
        trb *t = it->second.next();
        if (!t) return;
        complete_in(it->second, t, reinterpret_cast<const uint8_t *>(&bitmap),
                    static_cast<uint32_t>((hub.ports.size() + 8) / 8), hub.slot, 3);
    }

    // A hub's class request; false when the hub stalls it. data is the IN
    // stage's buffer (null without one).
    bool hub_request(node &hub, const usb_request &r, uint8_t *data, uint32_t room) {
        const bool super = hub.model.speed == 4;
        const uint32_t n = static_cast<uint32_t>(hub.ports.size());
        if (r.request_type == 0xA0 && r.request == 6) {
            if (r.value >> 8 != (super ? 0x2Au : 0x29u) || !data) return false;
            std::vector<uint8_t> d;
            if (super) {
                d = {12, 0x2A, static_cast<uint8_t>(n), 0, 0, 50, 0, 0, 0, 0, 0, 0};
            } else {
                d = {9, 0x29, static_cast<uint8_t>(n), 2u << 5, 0, 50, 0, 0, 0xFF};  // think time 2: 24 bit times
            }
            memcpy(data, d.data(), std::min<uint32_t>({room, r.length, static_cast<uint32_t>(d.size())}));
            return true;
        }
        if (r.request_type == 0x20 && r.request == 12) {
            if (!super) return false;
            xhci.hub_depths.push_back(r.value);
            hub.depth = r.value;
            return true;
        }
        if ((r.request_type & 0x7F) != 0x23 || r.index == 0 || r.index > n) return false;
        node::hub_port &p = hub.ports[r.index - 1];
        if (r.request_type == 0xA3 && r.request == 0) {
            if (!data || r.length < 4) return false;
            const bool connected = p.powered && p.child;
            uint32_t status = (connected ? 1u : 0) | (p.enabled ? 2u : 0) | (p.powered ? (super ? 1u << 9 : 1u << 8) : 0);
            if (connected && !super && p.child->model.speed == 2) status |= 1u << 9;
            if (connected && !super && p.child->model.speed == 3) status |= 1u << 10;
            status |= p.changes << 16;
            memcpy(data, &status, std::min<uint32_t>(room, 4));
            return true;
        }
        if (r.request_type == 0x23 && r.request == 3) {  // SET_FEATURE
            if (r.value == 8) {
                if (!p.powered && p.child) p.changes |= 1;
                p.powered = true;
            } else if (r.value == 4) {
                if (p.powered && p.child) {
                    p.enabled = true;
                    p.changes |= 1u << 4;
                }
            } else {
                return false;
            }
            return true;
        }
        if (r.request_type == 0x23 && r.request == 1) {  // CLEAR_FEATURE
            if (r.value == 1) {
                p.enabled = false;
            } else if (r.value >= 16 && r.value <= 20) {
                p.changes &= ~(1u << (r.value - 16));
            } else {
                return false;
            }
            return true;
        }
        return false;
    }

    // Whether a control transfer's TRBs are what the controller and the
    // device need: the setup stage with its 8 bytes as immediate data and a
    // transfer type that says whether a data stage follows and which way;
    // the data stage (if any) in the request's direction, into a buffer; the
    // status stage the other way (IN when there is no data stage).
    bool control_sound(const trb &setup, const usb_request &r, const trb *data, const trb &status) {
        const uint32_t trt = (setup.d3 >> 16) & 3;
        const bool in = r.request_type & 0x80;
        const uint32_t want_trt = r.length == 0 ? 0 : in ? 3 : 2;
        bool sound = (setup.d3 & trb_immediate) && length_of(setup) == 8 && trt == want_trt;
        sound = sound && (data != nullptr) == (r.length != 0);
        if (data) {
            const bool data_in = data->d3 & trb_in;
            sound = sound && data_in == in && !(data_in && (data->d3 & trb_immediate)) && length_of(*data) != 0;
        }
        const bool status_in = status.d3 & trb_in;
        sound = sound && status_in == !(data && in);
        if (!sound) ++xhci.malformed_trbs;
        return sound;
    }

    // Answers the control transfers whose TRBs the driver queued.
    void run_control(uint32_t slot) {
        slot_state &s = slots[slot];
        if (!s.dev || !s.dev->model.answers) return;
        node &dev = *s.dev;
        while (trb *t = halted() ? nullptr : s.control.next()) {
            if (type_of(*t) != 2) continue;  // a setup stage opens each transfer
            usb_request r{slot, static_cast<uint8_t>(t->d0), static_cast<uint8_t>(t->d0 >> 8),
                          static_cast<uint16_t>(t->d0 >> 16), static_cast<uint16_t>(t->d1),
                          static_cast<uint16_t>(t->d1 >> 16)};
            xhci.requests.push_back(r);
            trb *data = nullptr, *status = s.control.next();
            if (status && type_of(*status) == 3) {
                data = status;
                status = s.control.next();
            }
            if (!status || type_of(*status) != 4) return;
            if (!control_sound(*t, r, data, *status)) {
                transfer_event(t, code_trb_error, 0, slot, 1);
                continue;
            }
            uint8_t *buffer = data ? reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(data->d0)) : nullptr;
            const uint32_t room = data ? length_of(*data) : 0;
            bool stall = false;
            if (dev.model.storage && usb_storage_request(*dev.model.storage, r, buffer, room, &stall)) {
            } else if (dev.model.hub_ports && (r.request_type & 0x60) == 0x20) {
                stall = !hub_request(dev, r, buffer, room);
            } else if (r.request_type == 0x80 && r.request == 6) {
                const std::vector<uint8_t> *source = nullptr;
                if (r.value >> 8 == 1) source = &dev.model.device;
                if (r.value >> 8 == 2) source = &dev.model.configuration;
                if (!source || !data) {
                    stall = true;
                } else {
                    const uint32_t n = std::min<uint32_t>({r.length, static_cast<uint32_t>(source->size()), room});
                    if (n) memcpy(buffer, source->data(), n);
                }
            } else if (r.request_type == 0x81 && r.request == 6) {
                auto found = dev.model.report_descriptors.find(r.index);
                const std::vector<uint8_t> *source =
                    (r.value >> 8 == 0x22 && found != dev.model.report_descriptors.end()) ? &found->second : nullptr;
                if (!source || !data) {
                    stall = true;
                } else {
                    const uint32_t n = std::min<uint32_t>({r.length, static_cast<uint32_t>(source->size()), room});
                    if (n) memcpy(buffer, source->data(), n);
                }
            } else if (!((r.request_type == 0x00 && r.request == 9) || (r.request_type == 0x21 && r.request == 0x0B) ||
                         (r.request_type == 0x21 && r.request == 0x0A))) {
                stall = true;
            }
            // An error always gives an event; success only where the status
            // stage asks for one.
            if (stall) {
                transfer_event(t, code_stall, 0, slot, 1);
            } else if (status->d3 & trb_ioc) {
                transfer_event(status, code_success, 0, slot, 1);
            }
            auto action = at_request.find(static_cast<uint32_t>(xhci.requests.size()));
            if (action != at_request.end()) {
                const std::function<void()> run = action->second;
                at_request.erase(action);
                run();
            }
        }
        s.control.running = false;
    }

    // The TDs queued on a stick's bulk endpoint, each handed to the stick as
    // its pieces: Normal TRBs, chained, the last with IOC. The event goes to
    // the last TRB, or, for a short packet, to the TRB it ended on when that
    // asks for it (ISP); a stall or a transaction error always gives one.
    void bulk_doorbell(uint32_t slot, uint32_t dci) {
        slot_state &s = slots[slot];
        auto it = s.endpoints.find(dci);
        if (it == s.endpoints.end() || s.halted[dci]) return;
        s.stopped[dci] = false;
        usb_storage_model &stick = *s.dev->model.storage;
        for (;;) {
            std::vector<trb *> td;
            while (trb *t = it->second.next()) {
                // A TD that goes on past a link must chain through that link too.
                if (!td.empty() && t != td.back() + 1 && !((td.back() + 1)->d3 & (1u << 4))) ++stick.unchained_links;
                td.push_back(t);
                if (!(t->d3 & (1u << 4))) break;  // chain bit
            }
            if (td.empty()) return;
            for (trb *t : td) {
                if (type_of(*t) != 1 || (t->d3 & trb_immediate) || length_of(*t) == 0) {
                    ++xhci.malformed_trbs;
                    transfer_event(t, code_trb_error, length_of(*t), slot, dci);
                    return;
                }
            }
            std::vector<bulk_piece> pieces;
            for (const trb *t : td) pieces.push_back({t->d0, length_of(*t)});
            // Toggles out of step: the packets are not taken (a transaction error, which halts).
            uint32_t &device_count = (dci & 1) ? stick.since_clear_in : stick.since_clear_out;
            if (device_count != s.since_reset[dci]) {
                s.halted[dci] = true;
                it->second.running = false;
                transfer_event(td[0], code_transaction, pieces[0].length, slot, dci);
                return;
            }
            ++device_count;
            ++s.since_reset[dci];
            uint32_t moved = 0;
            const bulk_end end = usb_storage_transfer(stick, dci & 1, s.port, pieces, &moved);
            if (end == bulk_end::hang || !s.dev) return;
            size_t k = 0;
            uint32_t left = moved;
            while (k + 1 < td.size() && left >= pieces[k].length) left -= pieces[k++].length;
            const uint32_t residue = pieces[k].length - std::min(left, pieces[k].length);
            if (end == bulk_end::stall) {
                s.halted[dci] = true;
                it->second.running = false;
                transfer_event(td[k], code_stall, residue, slot, dci);
                return;
            }
            if (residue && (td[k]->d3 & trb_short_ok)) {
                transfer_event(td[k], code_short, residue, slot, dci);
            } else if (td.back()->d3 & trb_ioc) {
                transfer_event(td.back(), residue ? code_short : code_success, residue, slot, dci);
            }
        }
    }

    uint32_t portsc(const port_state &p) const {
        return (p.plugged ? 1u : 0) | (p.enabled ? 2u : 0) | (p.resetting ? 1u << 4 : 0) | (p.powered ? 1u << 9 : 0) |
               (p.plugged ? p.model().speed << 10 : 0) | p.changes;
    }

    uint32_t read_register(uint32_t offset) {
        if (offset == 0) return cap_length | 0x0110u << 16;
        if (offset == 0x04) return opts.slots | 1u << 8 | opts.ports << 24;
        if (offset == 0x08) return (opts.scratchpads >> 5) << 21 | (opts.scratchpads & 0x1F) << 27;
        if (offset == 0x10) {
            return (opts.context_64 ? 4u : 0u) | (opts.legacy != firmware_hold::none ? (legacy_at / 4) << 16 : 0u);
        }
        if (offset == 0x14) return doorbells_at;
        if (offset == 0x18) return runtime_at;
        if (offset == legacy_at && opts.legacy != firmware_hold::none) return legacy_word;
        if (offset == legacy_at + 4) return xhci.legacy_control;
        if (offset >= cap_length && offset < runtime_at) {
            const uint32_t op = offset - cap_length;
            if (op == 0x00) return usbcmd;
            if (op == 0x04) return usbsts;
            if (op == 0x08) return 1;  // 4 KiB pages
            if (op == 0x38) return config;
            if (op >= 0x400 && op < 0x400 + 0x10 * opts.ports && (op & 0xF) == 0) {
                return portsc(ports[(op - 0x400) / 0x10 + 1]);
            }
            return 0;
        }
        if (offset == runtime_at + 0x20) return iman;
        if (offset == runtime_at + 0x28) return erstsz;
        if (offset == runtime_at + 0x38) return erdp;
        return 0;
    }

    // A doorbell: 0 is the command ring's (target 0), a slot's names the
    // endpoint (its DCI) whose ring has something new.
    void doorbell(uint32_t slot, uint32_t value) {
        const uint32_t target = value & 0xFF;
        if (halted()) return;
        if (slot == 0) {
            if (target != 0) {
                ++xhci.stray_doorbells;
                return;
            }
            if (opts.commands_ignored) return;
            while (!halted()) {
                trb *t = commands.next();
                if (!t) break;
                run_command(t);
            }
            return;
        }
        if (slot >= 32 || !slots[slot].used) {
            ++xhci.stray_doorbells;
            return;
        }
        slot_state &s = slots[slot];
        if (target == 1 && s.port) {
            s.control.running = true;
            run_control(slot);
            return;
        }
        auto it = s.endpoints.find(target);
        if (it == s.endpoints.end()) {
            ++xhci.stray_doorbells;
            return;
        }
        it->second.running = true;
        if (s.dev && s.dev->model.hub_ports && target == 3) hub_report(*s.dev);  // changes waiting go out
        if (s.dev && s.dev->model.storage && target >= 2) bulk_doorbell(slot, target);
    }

    void write_port(uint32_t port, uint32_t value) {
        port_state &p = ports[port];
        p.changes &= ~(value & 0x00FE0000u);
        if (value & 2) {
            ++xhci.ports_disabled;
            p.enabled = false;
        }
        if (value & (1u << 9)) p.powered = true;
        if ((value & (1u << 4)) && p.plugged && p.powered) {
            xhci.port_resets.push_back(port);
            const port_reset how = p.model().speed >= 4 ? port_reset::enables : p.model().reset;
            if (how == port_reset::hangs) {
                p.resetting = true;
                return;
            }
            p.enabled = how == port_reset::enables;
            port_change(port, 1u << 21);
        }
    }

    void write_register(uint32_t offset, uint32_t value) {
        if (offset == legacy_at && opts.legacy != firmware_hold::none) {
            legacy_word = (legacy_word & ~(1u << 24)) | (value & (1u << 24));
            if ((value & (1u << 24)) && opts.legacy == firmware_hold::releases) legacy_word &= ~(1u << 16);
            return;
        }
        if (offset == legacy_at + 4) {
            xhci.legacy_control = value;
            return;
        }
        if (offset >= doorbells_at && offset < doorbells_at + 4 * 32) {
            doorbell((offset - doorbells_at) / 4, value);
            return;
        }
        if (offset >= cap_length && offset < runtime_at) {
            const uint32_t op = offset - cap_length;
            if (op == 0x00) {
                if (value & 2) {
                    reset_controller();
                    usbcmd = opts.reset_sticks ? 2 : 0;
                    return;
                }
                // A controller stopped by a host system error stays so until reset.
                if (usbsts & sts_host_error) return;
                usbcmd = value;
                usbsts = (usbsts & ~sts_halted) | ((value & 1) ? 0 : sts_halted);
                xhci.running = value & 1;
                if (value & 1) {
                    for (uint32_t p = 1; p <= opts.ports; ++p) {
                        if (ports[p].changes) post_port_event(p);
                    }
                }
            }
            if (op == 0x04) usbsts &= ~(value & (sts_host_error | 1u << 3 | sts_port_change));  // write 1 to clear
            if (op == 0x18) {
                crcr = value;
                commands = ring_reader{value & ~0x3Fu, value & 1};
            }
            if (op == 0x30) {
                dcbaap = value;
                xhci.scratchpad_array = value ? words(value)[0] : 0;
            }
            if (op == 0x38) config = value & 0xFF;
            if (op >= 0x400 && op < 0x400 + 0x10 * opts.ports && (op & 0xF) == 0) {
                write_port((op - 0x400) / 0x10 + 1, value);
            }
            return;
        }
        if (offset == runtime_at + 0x20) iman = value;
        if (offset == runtime_at + 0x28) erstsz = value;
        if (offset == runtime_at + 0x30) {
            // The segment table is read when its address is written, sized
            // by ERSTSZ written before.
            erstba = value;
            const uint32_t *entry = words(value);
            event_base = erstsz ? entry[0] & ~0x3Fu : 0;
            event_size = entry[2] & 0xFFFF;
            if (event_size < 16) event_base = 0;
            event_index = 0;
            event_cycle = 1;
        }
        if (offset == runtime_at + 0x38) erdp = value & ~0x8u;
    }

    // A device pulled out: the slots that named it (or what sat behind it)
    // reach nobody any more.
    void forget(node &n) {
        for (slot_state &s : slots) {
            if (s.dev == &n) s.dev = nullptr;
        }
        for (node::hub_port &p : n.ports) {
            if (p.child) forget(*p.child);
        }
    }

    // The interrupt-IN TRB the controller holds for a device's endpoint, or
    // null when none is queued (or its doorbell was not rung).
    trb *pending_slot(uint32_t device_slot, uint32_t ep, uint32_t *slot, uint32_t *dci, endpoint_state **state) {
        *slot = device_slot;
        *dci = ep * 2 + 1;
        if (!*slot || halted()) return nullptr;
        auto it = slots[*slot].endpoints.find(*dci);
        if (it == slots[*slot].endpoints.end()) return nullptr;
        *state = &it->second;
        return it->second.next();
    }

    trb *pending(uint32_t port, uint32_t ep, uint32_t *slot, uint32_t *dci, endpoint_state **state) {
        return pending_slot(ports[port].slot(), ep, slot, dci, state);
    }

    bool report_slot(uint32_t device_slot, uint32_t ep, const std::vector<uint8_t> &bytes) {
        uint32_t slot, dci;
        endpoint_state *state = nullptr;
        trb *t = pending_slot(device_slot, ep, &slot, &dci, &state);
        if (!t) return false;
        complete_in(*state, t, bytes.data(), static_cast<uint32_t>(bytes.size()), slot, dci);
        return true;
    }

    // The hub a path ends below and the port there, or null.
    node *hub_of(const usb_path &path, uint32_t *port) {
        if (path.size() < 2 || path[0] == 0 || path[0] >= 16) return nullptr;
        node *n = ports[path[0]].dev.get();
        for (size_t i = 1; i + 1 < path.size(); ++i) {
            if (path[i] == 0 || path[i] > n->ports.size() || !n->ports[path[i] - 1].child) return nullptr;
            n = n->ports[path[i] - 1].child.get();
        }
        *port = path.back();
        return (*port >= 1 && *port <= n->ports.size()) ? n : nullptr;
    }

    node *node_at(const usb_path &path) {
        if (path.size() == 1) return path[0] && path[0] < 16 ? ports[path[0]].dev.get() : nullptr;
        uint32_t port = 0;
        node *hub = hub_of(path, &port);
        return hub ? hub->ports[port - 1].child.get() : nullptr;
    }
};

// Controller 0 keeps its record in xhci; the others in records.
std::vector<std::unique_ptr<controller_model>> models;
std::deque<xhci_record> records;
controller_model *chosen = nullptr;

controller_model &current() { return *chosen; }

void attach(controller_model &m, const xhci_options &options) {
    m.opts = options;
    m.xhci = xhci_record{};
    m.legacy_word = 1u | (options.legacy != firmware_hold::none ? 1u << 16 : 0);  // capability 1, BIOS owned
    m.reset_controller();
    m.xhci.resets = 0;
    std::array<uint8_t, 256> config_space{};
    memcpy(&config_space[0], &options.ids, 4);
    const uint32_t class_code = 0x0C033001u;  // class, subclass, interface, revision
    memcpy(&config_space[8], &class_code, 4);
    const uint32_t bar = options.bar | (options.bar_64 ? 4u : 0u);
    memcpy(&config_space[0x10], &bar, 4);
    if (options.bar_64) memcpy(&config_space[0x14], &options.bar_high, 4);
    pci_config[pci_key(options.bus, options.device, options.function)] = config_space;
    // BAR 0 decodes the register window, as a size probe finds.
    pci_bar_sizes[pci_key(options.bus, options.device, options.function)] = {window, 0, 0, 0, 0, 0};
    const uint64_t physical = options.bar | (options.bar_64 ? static_cast<uint64_t>(options.bar_high) << 32 : 0);
    m.base = physical;
    controller_model *model = &m;
    mmio_windows.push_back({physical, window, [model](uint32_t offset) { return model->read_register(offset); },
                            [model](uint32_t offset, uint32_t value) { model->write_register(offset, value); }});
}

}  // namespace

xhci_record &xhci_of(uint32_t controller) { return models.at(controller)->xhci; }

void xhci_attach(const xhci_options &options) {
    // The windows of the controllers forgotten go with them.
    for (const auto &m : models) {
        std::erase_if(mmio_windows, [&m](const mmio_window &w) { return w.base == m->base && w.size == window; });
    }
    models.clear();
    records.clear();
    models.push_back(std::make_unique<controller_model>(xhci));
    chosen = models.back().get();
    attach(*chosen, options);
}

uint32_t xhci_attach_another(const xhci_options &options) {
    records.emplace_back();
    models.push_back(std::make_unique<controller_model>(records.back()));
    attach(*models.back(), options);
    return static_cast<uint32_t>(models.size() - 1);
}

void xhci_select(uint32_t controller) { chosen = models.at(controller).get(); }

void xhci_host_error() {
    controller_model &m = current();
    m.usbsts |= sts_host_error | sts_halted;
    m.usbcmd &= ~1u;
    m.xhci.running = false;
}

void xhci_plug(uint32_t port, const usb_device_model &device) {
    controller_model &m = current();
    port_state &p = m.ports[port];
    p.plugged = true;
    m.forget(*p.dev);
    p.dev = make_node(device);
    p.enabled = p.enables_itself();
    m.port_change(port, 1u << 17);
}

void xhci_unplug(uint32_t port) {
    controller_model &m = current();
    m.ports[port].plugged = false;
    m.ports[port].enabled = false;
    m.ports[port].resetting = false;
    m.port_change(port, 1u << 17);
}

bool xhci_report(uint32_t port, uint32_t ep, const std::vector<uint8_t> &bytes) {
    controller_model &m = current();
    return m.report_slot(m.ports[port].slot(), ep, bytes);
}

bool xhci_report_at(const usb_path &path, uint32_t ep, const std::vector<uint8_t> &bytes) {
    controller_model &m = current();
    node *n = m.node_at(path);
    if (!n || !n->slot) return false;
    return m.report_slot(n->slot, ep, bytes);
}

void xhci_plug_at(const usb_path &path, const usb_device_model &device) {
    controller_model &m = current();
    uint32_t port = 0;
    node *hub = m.hub_of(path, &port);
    if (!hub) return;
    node::hub_port &p = hub->ports[port - 1];
    p.child = make_node(device);
    p.enabled = false;
    if (p.powered) p.changes |= 1;
    m.hub_report(*hub);
}

void xhci_unplug_at(const usb_path &path) {
    controller_model &m = current();
    uint32_t port = 0;
    node *hub = m.hub_of(path, &port);
    if (!hub) return;
    node::hub_port &p = hub->ports[port - 1];
    if (p.child) m.forget(*p.child);
    // Its slot stays enabled until the driver disables it; it reaches nobody.
    p.child.reset();
    if (p.enabled) p.changes |= 1u << 1;
    p.enabled = false;
    if (p.powered) p.changes |= 1;
    m.hub_report(*hub);
}

void xhci_silence_at(const usb_path &path) {
    if (node *n = current().node_at(path)) n->model.answers = false;
}

void xhci_at_request(uint32_t n, std::function<void()> action) { current().at_request[n] = std::move(action); }

bool xhci_fail_transfer(uint32_t port, uint32_t ep, uint32_t code) {
    controller_model &m = current();
    uint32_t slot, dci;
    endpoint_state *state = nullptr;
    trb *t = m.pending(port, ep, &slot, &dci, &state);
    if (!t) return false;
    m.transfer_event(t, code, length_of(*t), slot, dci);
    state->look_ahead();
    return true;
}

}  // namespace fake
