// The device window: PAE paging, turned on only when a device the kernel uses
// (an xHCI controller's registers, the framebuffer) lies above 4 GiB. The low
// 4 GiB stay identity-mapped but for the window, a range of usable RAM the
// kernel never touches, through which the high ranges are reached uncached.
#pragma once

#include <stdint.h>

// Where the window may go: the loader's memory map, and what the kernel keeps
// in RAM (its image from 1 MiB, the boot information). Called once at boot.
void i386_paging_boot_info(uint32_t boot_info);

// The address through which length bytes of device memory at a physical
// address are reached: below 4 GiB the address itself; above, a place in the
// window, paging on from the first such range. 0 with a log line when the
// range cannot be mapped (no PAE, past the processor's physical width,
// overflowing, overlapping one mapped before, no room).
int i386_mmio_map(uint64_t address, uint64_t length, uint32_t *mapped);

// The virtual range the window hides, [start, start + bytes); 0 bytes while
// paging is off. Memory wanted later must stay out of it.
void i386_device_window(uint32_t *start, uint32_t *bytes);

// Back to paging off with nothing mapped and no boot information. For tests,
// whose machines come and go in one process.
void i386_paging_forget();

// Sizes, for the tests: the window, and the page tables kept for it and for
// the 2 MiB pages whose memory types are mixed.
inline constexpr uint32_t i386_window_bytes = 64u << 20;
inline constexpr uint32_t i386_split_tables = 8;
