// The mass-storage driver over a stick whose answers are the input: byte 0
// picks the speed, byte 1 the length of a configuration that follows (0:
// the stick's own), and the rest is consumed answer by answer: each
// command's reply (INQUIRY, sense data, capacity, mode header) may be
// replaced, its status changed, its status wrapper overwritten. Whatever
// comes, the driver loses no event, never disables a port, never lets a
// TRB cross 64 KiB, never writes to a stick it calls read-only, and ends
// every call.
#include <string.h>

#include <vector>

#include "fakes/fake_platform.h"
#include "fakes/fake_usb_storage.h"
#include "fakes/fake_xhci.h"
#include "fuzz_target.h"
#include "kernel/dev/usb_storage.h"
#include "kernel/dev/xhci.h"

namespace {

struct stream {
    const uint8_t *data;
    size_t size, at;
    bool more() const { return at < size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
};

}  // namespace

FUZZ_TARGET(usb_storage) {
    if (size > 4096) return 0;
    fake::pci_config.clear();
    fake::mmio_windows.clear();
    fake::serial.clear();
    fake::xhci_attach({});
    stream in{data, size, 0};
    const uint32_t speed = 1 + in.next() % 4;
    auto stick = fake::usb_stick(64);
    fake::usb_device_model device = fake::usb_stick_device(speed, stick);
    const uint32_t config_length = in.next();
    if (config_length) {
        device.configuration.clear();
        for (uint32_t i = 0; i < config_length && in.more(); ++i) device.configuration.push_back(in.next());
    }
    stick->on_reply = [&](fake::usb_storage_model &m) {
        const uint8_t how = in.next();
        if (how & 1) {
            m.reply.clear();
            for (uint32_t n = in.next() % 40; n && in.more(); --n) m.reply.push_back(in.next());
        }
        if (how & 2) {
            m.status = in.next() & 1;
            m.sense_key = in.next() & 0x0F;
        }
        if (how & 4) m.stalled_data = 1;
        if (how & 8) m.stalled_status = 1;
    };
    stick->on_status = [&](uint8_t *csw) {
        const uint8_t how = in.next();
        if (how & 1) {
            for (int i = 0; i < 13; ++i) csw[i] = in.next();
        } else if (how & 2) {
            csw[12] = in.next();
        }
    };
    fake::xhci_plug(1, device);
    i386_xhci_start();

    std::vector<uint8_t> buffer(3 * 512, 0x5A);
    if (i386_usb_storage_ready()) {
        if (i386_usb_storage_sectors() == 0) __builtin_trap();
        i386_usb_storage_read(0, 3, buffer.data());
        const bool read_only = i386_usb_storage_read_only();
        const size_t writes = stick->operations.size();
        const int wrote = i386_usb_storage_write(1, 2, buffer.data());
        if (read_only) {
            if (wrote == 0) __builtin_trap();
            for (size_t i = writes; i < stick->operations.size(); ++i) {
                if (stick->operations[i] == 0x2A) __builtin_trap();
            }
        }
        i386_usb_storage_sync();
    } else {
        // Not kept: nothing reaches the stick any more.
        const size_t commands = stick->operations.size();
        if (i386_usb_storage_read(0, 1, buffer.data()) != -1 || stick->operations.size() != commands) __builtin_trap();
    }
    if (fake::xhci.ports_disabled != 0 || fake::xhci.events_lost != 0) __builtin_trap();
    if (stick->crossings != 0 || stick->unchained_links != 0) __builtin_trap();
    return 0;
}
