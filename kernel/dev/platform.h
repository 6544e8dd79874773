// The one door to the hardware: port I/O, CPUID, PAUSE, HLT and the fixed
// physical windows. The kernel links kernel/dev/platform_pc.cpp; the host build
// links fakes with the same names, so nothing above this layer can tell which
// build it is in.
#pragma once

#include <stdint.h>

uint8_t pc_inb(uint16_t port);
void pc_outb(uint16_t port, uint8_t value);
// 32-bit port I/O, for the PCI configuration ports 0xCF8 and 0xCFC.
uint32_t pc_inl(uint16_t port);
void pc_outl(uint16_t port, uint32_t value);

// 32-bit device registers at a physical address below 4 GiB (paging is off,
// so the address is the pointer). Each access is also a compiler barrier:
// every store to memory a device reads is done before the register write
// that tells it to look.
uint32_t pc_mmio_read32(uint32_t address);
void pc_mmio_write32(uint32_t address, uint32_t value);

// CPUID for one leaf (sub-leaf 0): regs receives EAX, EBX, ECX, EDX. A
// processor without CPUID (the EFLAGS ID bit does not toggle) reports no
// leaves: every register reads 0.
void pc_cpuid(uint32_t leaf, uint32_t regs[4]);

// A model-specific register (RDMSR), for the memory-type ranges; only where
// CPUID says the processor has MSRs.
uint64_t pc_read_msr(uint32_t msr);

// Loads the kernel's own segment descriptors and an exception table whose
// handlers write the vector, error code, CR2 and EIP to COM1 and halt (a
// fault under paging is then a line, not a reset), and turns on PAE paging
// with the page-directory-pointer table at pdpt. Used once, and only when a
// device lies above 4 GiB.
void pc_enable_pae(uint32_t pdpt);

// Spin-wait hint for every polling loop.
void pc_pause();

// Stops the processor until the next interrupt; with interrupts disabled for
// good, a loop around it is the final halt.
void pc_halt();

// The 80 x 25 VGA text cells at 0xB8000, character byte then attribute byte.
volatile uint16_t *pc_vga_text();

// Physical memory below 1 MiB (the BIOS area and the SMBIOS tables it names),
// read directly since paging is off. Addresses at or above 1 MiB give null.
const uint8_t *pc_low_memory(uint32_t address);

// length bytes of physical memory anywhere below 4 GiB (the firmware tables
// a UEFI loader points at), or null when the range is empty, starts at 0 or
// reaches past 4 GiB. Whoever asks must stay inside the length asked for.
const uint8_t *pc_physical(uint64_t address, uint32_t length);

// The ranges pc_physical has handed out so far, up to max of them (the last
// one given widened to cover any beyond): memory carved later stays clear of
// the firmware tables read through it. Returns how many.
uint32_t pc_physical_seen(uint64_t *first, uint64_t *end, uint32_t max);

// The ranges pc_physical hands out: not empty, not at 0, ending at or below
// 4 GiB. Shared by the real platform and the fakes, so the host tests run
// the kernel's own guard.
inline bool pc_physical_range_ok(uint64_t address, uint32_t length) {
    constexpr uint64_t four_gib = 0x100000000ull;
    // address is checked first, so four_gib - address cannot wrap.
    return address != 0 && length != 0 && address < four_gib && length <= four_gib - address;
}

// Stores value into count consecutive 32-bit words: the widest store loop the
// general registers allow, used for every framebuffer row.
void pc_fill32(uint32_t *destination, uint32_t value, uint32_t count);

// Copies count 32-bit pixels into video memory: the only store loop that
// reaches the screen while the frame is drawn in RAM.
void pc_video_copy(uint32_t *screen, const uint32_t *from, uint32_t count);

// Bytes from __kernel_image_start to __kernel_image_end: the whole loaded
// image with all static storage, fixed at link time.
uint32_t pc_kernel_image_bytes();
