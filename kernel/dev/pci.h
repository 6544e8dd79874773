// PCI configuration space through ports 0xCF8/0xCFC (mechanism 1), the
// search for USB xHCI controllers on bus 0 and the buses behind its bridges,
// and the memory of the display devices found the same way.
#pragma once

#include <stdint.h>

uint32_t i386_pci_read32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset);
void i386_pci_write32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint32_t value);

struct i386_pci_function {
    uint8_t bus, device, function;
};

inline constexpr uint32_t i386_pci_max_found = 8;

// Every function of class 0x0C, subclass 0x03, interface 0x30 (xHCI), in
// bus order, at most i386_pci_max_found; returns the count.
uint32_t i386_pci_find_xhci(i386_pci_function found[i386_pci_max_found]);

// The memory BAR of a PCI display device (class 0x03) that holds address,
// sized by writing all ones with the device's decoding off: 1 with the bytes
// from address to the BAR's end in *room, 0 when no display device's BAR
// holds it (then nothing says how much memory lies behind the address).
int i386_pci_display_room(uint64_t address, uint64_t *room);

// The size of the memory BAR at offset (0x10 for BAR 0; a 64-bit BAR takes
// the next dword too), by the same probe with the function's decoding off;
// 0 for an I/O or unused BAR.
uint64_t i386_pci_bar_size(const i386_pci_function &f, uint32_t offset);
