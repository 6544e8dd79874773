// The xHCI driver's enumeration of one device whose descriptors are the
// input (speed byte, 18 device descriptor bytes, then the configuration),
// against the fake controller: it never keeps more than two interfaces,
// never disables a port by a careless write, queues no malformed TRB, rings
// no doorbell of an endpoint it has not set up, loses no event, and every
// interface it keeps delivers a report (a report-protocol one, asked for its
// report descriptor, gets the tablet's on interfaces 0 and 1).
#include <vector>

#include "fakes/fake_platform.h"
#include "fakes/fake_xhci.h"
#include "fuzz_target.h"
#include "kernel/dev/fixtures/hid_descriptors.h"
#include "kernel/dev/xhci.h"

FUZZ_TARGET(usb_enumeration) {
    if (size < 19 || size > 2048) return 0;
    fake::pci_config.clear();
    fake::mmio_windows.clear();
    fake::serial.clear();
    fake::xhci_attach({});
    fake::usb_device_model device;
    device.speed = 1 + data[0] % 4;
    device.device.assign(data + 1, data + 19);
    device.configuration.assign(data + 19, data + size);
    device.report_descriptors[0] = device.report_descriptors[1] = fixture::tablet_descriptor();
    fake::xhci_plug(1, device);

    const uint32_t inputs = i386_xhci_start();
    if (inputs > 2) __builtin_trap();
    if (fake::xhci.ports_disabled != 0 || fake::xhci.events_lost != 0) __builtin_trap();
    if (fake::xhci.malformed_trbs != 0 || fake::xhci.stray_doorbells != 0) __builtin_trap();
    uint32_t answered = 0;
    for (uint32_t ep = 1; ep < 16; ++ep) {
        if (!fake::xhci_report(1, ep, {1, 2, 3, 4, 5, 6, 7, 8, 9})) continue;
        i386_usb_report r{};
        if (!i386_xhci_poll(&r) || r.length > pkr_hid_max_report_bytes || r.source >= i386_usb_max_sources) {
            __builtin_trap();
        }
        if ((r.kind == i386_usb_kind::pointer) != (r.pointer != nullptr)) __builtin_trap();
        ++answered;
    }
    if (answered != inputs) __builtin_trap();
    return 0;
}
