// One stretch of usable RAM taken once at start for as long as the system
// runs (the desktop's frame in RAM): chosen among every usable range of the
// loader's memory map below 4 GiB, clear of everything the kernel keeps or
// reads there. There is no heap; nothing carved is ever given back.
#pragma once

#include <stdint.h>

// A physical range [first, end) that carved memory must not meet.
struct carve_range {
    uint64_t first;
    uint64_t end;
};

// The lowest 4 KiB-aligned address at or above 1 MiB inside one usable
// (type 1) entry of the memory maps in the boot information where bytes fit
// below 4 GiB and meet no range of keep; 0 when there is none.
uint32_t i386_carve_choose(const uint8_t *info, uint32_t total, const carve_range *keep, uint32_t keep_count,
                           uint32_t bytes);

// The boot information, recorded by the boot path once it has been checked.
void i386_carve_boot_info(uint32_t boot_info);

// Takes bytes once, after the device window is chosen: clear of the kernel
// image, the boot information, the framebuffer, the device window and every
// firmware table read through pc_physical. 1 with the address, 0 when no
// usable range holds it (or nothing was recorded, or memory was taken).
int i386_carve(uint32_t bytes, uint32_t *address);

// Back to nothing recorded and nothing taken, for tests.
void i386_carve_forget();
