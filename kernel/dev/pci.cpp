// PCI configuration mechanism 1 and a walk of the bus tree from bus 0
// through the PCI-to-PCI bridges' secondary buses.
#include "pci.h"

#include "platform.h"

namespace {

constexpr uint16_t config_address = 0xCF8;
constexpr uint16_t config_data = 0xCFC;

constexpr uint32_t class_xhci = 0x0C0330;  // serial bus, USB, xHCI
constexpr uint32_t class_display = 0x030000;
constexpr uint32_t class_base_mask = 0xFF0000;
// More display devices than any board carries; the rest are not consulted.
constexpr uint32_t max_displays = 8;
constexpr uint32_t command = 0x04;
constexpr uint32_t decode_io_memory = 0x3;
constexpr uint32_t first_bar = 0x10;
constexpr uint32_t bar_count = 6;
constexpr uint8_t header_general = 0x00;
constexpr uint8_t header_bridge = 0x01;
constexpr uint8_t header_multifunction = 0x80;

// Functions whose class code, under mask, equals class_code; at most limit.
struct search {
    uint32_t class_code, mask;
    i386_pci_function *found;
    uint32_t limit;
    uint32_t count;
    uint8_t visited[32];  // one bit per bus, so a loop of bridges ends
};

void scan_bus(search &s, uint32_t bus);

void scan_function(search &s, uint32_t bus, uint32_t device, uint32_t function) {
    const uint32_t class_code = i386_pci_read32(bus, device, function, 0x08) >> 8;
    if ((class_code & s.mask) == s.class_code && s.count < s.limit) {
        s.found[s.count++] = {static_cast<uint8_t>(bus), static_cast<uint8_t>(device), static_cast<uint8_t>(function)};
    }
    const uint8_t header = (i386_pci_read32(bus, device, function, 0x0C) >> 16) & 0x7F;
    if (header == header_bridge) {
        scan_bus(s, (i386_pci_read32(bus, device, function, 0x18) >> 8) & 0xFF);
    }
}

void scan_bus(search &s, uint32_t bus) {
    if (s.visited[bus >> 3] & (1u << (bus & 7))) return;
    s.visited[bus >> 3] |= static_cast<uint8_t>(1u << (bus & 7));
    for (uint32_t device = 0; device < 32; ++device) {
        if ((i386_pci_read32(bus, device, 0, 0) & 0xFFFF) == 0xFFFF) continue;
        const bool multi = (i386_pci_read32(bus, device, 0, 0x0C) >> 16) & header_multifunction;
        for (uint32_t function = 0; function < (multi ? 8u : 1u); ++function) {
            if ((i386_pci_read32(bus, device, function, 0) & 0xFFFF) == 0xFFFF) continue;
            scan_function(s, bus, device, function);
        }
    }
}

uint32_t address(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset) {
    return 0x80000000u | (bus & 0xFF) << 16 | (device & 0x1F) << 11 | (function & 7) << 8 | (offset & 0xFC);
}

uint32_t read(const i386_pci_function &f, uint32_t offset) {
    return i386_pci_read32(f.bus, f.device, f.function, offset);
}

void write(const i386_pci_function &f, uint32_t offset, uint32_t value) {
    i386_pci_write32(f.bus, f.device, f.function, offset, value);
}

// All ones written, read back and the old value put back: the bits that stay
// zero are the BAR's size.
uint32_t probe(const i386_pci_function &f, uint32_t offset, uint32_t old) {
    write(f, offset, 0xFFFFFFFFu);
    const uint32_t mask = read(f, offset);
    write(f, offset, old);
    return mask;
}

// Walks the memory BARs of one function for the one that holds address. Its
// decoding is off meanwhile, so the device answers at no half-written base.
int display_bar_room(const i386_pci_function &f, uint64_t address, uint64_t *room) {
    if (((read(f, 0x0C) >> 16) & 0x7F) != header_general) return 0;
    const uint32_t saved = read(f, command) & 0xFFFF;
    // The upper half is the status register: zeros written there change nothing.
    write(f, command, saved & ~decode_io_memory);
    int held = 0;
    for (uint32_t bar = 0; bar < bar_count && !held; ++bar) {
        const uint32_t offset = first_bar + 4 * bar;
        const uint32_t low = read(f, offset);
        if (low & 1) continue;  // I/O space
        const bool wide = ((low >> 1) & 3) == 2 && bar + 1 < bar_count;
        const uint32_t high = wide ? read(f, offset + 4) : 0;
        const uint64_t mask_low = probe(f, offset, low) & ~0xFu;
        const uint64_t mask_high = wide ? probe(f, offset + 4, high) : 0xFFFFFFFFu;
        if (wide) ++bar;
        const uint64_t size = ~(mask_high << 32 | mask_low) + 1;
        const uint64_t base = static_cast<uint64_t>(high) << 32 | (low & ~0xFu);
        // No writable address bits (an unused BAR) or no base: nothing decoded there.
        if (mask_low == 0 && (!wide || mask_high == 0)) continue;
        if (base == 0 || address < base || address - base >= size) continue;
        *room = size - (address - base);
        held = 1;
    }
    write(f, command, saved);
    return held;
}

}  // namespace

uint32_t i386_pci_read32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset) {
    pc_outl(config_address, address(bus, device, function, offset));
    return pc_inl(config_data);
}

void i386_pci_write32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint32_t value) {
    pc_outl(config_address, address(bus, device, function, offset));
    pc_outl(config_data, value);
}

uint32_t i386_pci_find_xhci(i386_pci_function found[i386_pci_max_found]) {
    search s{class_xhci, 0xFFFFFF, found, i386_pci_max_found, 0, {}};
    scan_bus(s, 0);
    return s.count;
}

uint64_t i386_pci_bar_size(const i386_pci_function &f, uint32_t offset) {
    const uint32_t low = read(f, offset);
    if (low & 1) return 0;
    const bool wide = ((low >> 1) & 3) == 2;
    const uint32_t saved = read(f, command) & 0xFFFF;
    write(f, command, saved & ~decode_io_memory);
    const uint64_t mask_low = probe(f, offset, low) & ~0xFu;
    const uint64_t mask_high = wide ? probe(f, offset + 4, read(f, offset + 4)) : 0xFFFFFFFFu;
    write(f, command, saved);
    if (mask_low == 0 && (!wide || mask_high == 0)) return 0;
    return ~(mask_high << 32 | mask_low) + 1;
}

int i386_pci_display_room(uint64_t address, uint64_t *room) {
    i386_pci_function found[max_displays];
    search s{class_display, class_base_mask, found, max_displays, 0, {}};
    scan_bus(s, 0);
    for (uint32_t k = 0; k < s.count; ++k) {
        if (display_bar_room(found[k], address, room)) return 1;
    }
    return 0;
}
