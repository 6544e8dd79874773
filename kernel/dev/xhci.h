// USB keyboards and mice through xHCI controllers, polled: the controllers
// are taken from the firmware and reset, the devices on their root-hub ports
// and behind hubs enumerated at start and when plugged in, and every
// boot-protocol keyboard or mouse interface, and every report-protocol
// pointer (a tablet), keeps one interrupt-IN transfer pending. No
// interrupts: the event ring is polled.
#pragma once

#include <stdint.h>

#include "hid_report.h"

// pointer: a report-protocol interface whose report descriptor describes a
// pointer; its reports are read through that description.
enum class i386_usb_kind : uint8_t { keyboard = 1, mouse = 2, pointer = 3 };

// Every input interface the driver keeps has a number below this (over all
// controllers), so a caller can keep a record per source.
inline constexpr uint32_t i386_usb_max_sources = 128;

struct i386_usb_report {
    i386_usb_kind kind;
    uint8_t source;  // which keyboard or mouse, below i386_usb_max_sources
    uint8_t length;  // bytes received, at most pkr_hid_max_report_bytes (one packet)
    uint8_t bytes[pkr_hid_max_report_bytes];
    bool removed;  // the device was unplugged: no bytes; what it held is to be let go
    // A pointer's report layout, as its report descriptor gave it; kept by
    // the driver while the device stays. Null for the boot protocols.
    const pkr_hid_pointer *pointer;
};

// Finds the xHCI controllers on the PCI buses, takes and starts each one and
// sets up its keyboards and mice, logging each step that succeeds and each
// controller or device left alone. Returns the count of input interfaces.
uint32_t i386_xhci_start();

// Looks at the controllers' event rings once: 1 with the report when a
// keyboard or mouse sent one (its transfer is then queued again) or, with
// removed set, once per interface of a device unplugged; 0 when nothing
// arrived.
int i386_xhci_poll(i386_usb_report *report);

// Whether a poll would find something: an event the controller has written,
// a removal or anything kept. Only looks; the desktop asks it to paint once
// for a burst of reports rather than once a report.
bool i386_xhci_waiting();
