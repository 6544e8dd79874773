// PCI configuration mechanism 1 and a walk of the bus tree from bus 0
// through the PCI-to-PCI bridges' secondary buses.
#include "pci.h"

#include "platform.h"

namespace {

constexpr uint16_t config_address = 0xCF8;
constexpr uint16_t config_data = 0xCFC;

constexpr uint32_t class_xhci = 0x0C0330;  // serial bus, USB, xHCI
constexpr uint8_t header_bridge = 0x01;
constexpr uint8_t header_multifunction = 0x80;

struct search {
    i386_pci_function *found;
    uint32_t count;
    // 256 buses fit in 32 bytes: bus 10 is byte 1, bit 2.
    uint8_t visited[32];  // one bit per bus, so a loop of bridges ends
};

void scan_bus(search &s, uint32_t bus);

void scan_function(search &s, uint32_t bus, uint32_t device, uint32_t function) {
    // The shift drops the revision byte: 0x0C033003 becomes 0x0C0330.
    const uint32_t class_code = i386_pci_read32(bus, device, function, 0x08) >> 8;
    // Once the array is full the walk continues, but further matches are dropped.
    if (class_code == class_xhci && s.count < i386_pci_max_found) {
        s.found[s.count++] = {static_cast<uint8_t>(bus), static_cast<uint8_t>(device), static_cast<uint8_t>(function)};
    }
    const uint8_t header = (i386_pci_read32(bus, device, function, 0x0C) >> 16) & 0x7F;
    if (header == header_bridge) {
        // Bits 8 to 15 hold the secondary bus: 0x00030201 gives bus 2. A bridge still reading 0
        // there ends at once, as bus 0 is already marked.
        scan_bus(s, (i386_pci_read32(bus, device, function, 0x18) >> 8) & 0xFF);
    }
}

void scan_bus(search &s, uint32_t bus) {
    if (s.visited[bus >> 3] & (1u << (bus & 7))) return;
    // Marked before the devices are read, so a bridge leading back here cannot recurse again.
    s.visited[bus >> 3] |= static_cast<uint8_t>(1u << (bus & 7));
    for (uint32_t device = 0; device < 32; ++device) {
        if ((i386_pci_read32(bus, device, 0, 0) & 0xFFFF) == 0xFFFF) continue;
        // Some single-function devices answer for all eight function numbers, and probing those
        // would list one controller repeatedly.
        const bool multi = (i386_pci_read32(bus, device, 0, 0x0C) >> 16) & header_multifunction;
        for (uint32_t function = 0; function < (multi ? 8u : 1u); ++function) {
            // Function numbers may have gaps, so an absent one does not end the loop.
            if ((i386_pci_read32(bus, device, function, 0) & 0xFFFF) == 0xFFFF) continue;
            scan_function(s, bus, device, function);
        }
    }
}

uint32_t address(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset) {
    // Bit 31 enables the access; device 3, offset 0x08 on bus 0 gives 0x80001808.
    return 0x80000000u | (bus & 0xFF) << 16 | (device & 0x1F) << 11 | (function & 7) << 8 | (offset & 0xFC);
}

}  // namespace

uint32_t i386_pci_read32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset) {
    pc_outl(config_address, address(bus, device, function, offset));
    return pc_inl(config_data);
}

// Replaces all four bytes, so changing a narrower field means reading the register first.
void i386_pci_write32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint32_t value) {
    pc_outl(config_address, address(bus, device, function, offset));
    pc_outl(config_data, value);
}

uint32_t i386_pci_find_xhci(i386_pci_function found[i386_pci_max_found]) {
    search s{found, 0, {}};
    scan_bus(s, 0);
    return s.count;
}
