// The boot path: multiboot2 hand-off checks, memory accounting and the
// choice between the desktop and the text shell.
#pragma once

#include <stdint.h>

#include "kernel/dev/version.h"

constexpr uint32_t multiboot2_boot_magic = 0x36D76289;

// Boot globals, zero at start, written only by the boot path.
extern uint32_t first_boot_error;  // 0 sound, else the first fault (1..5)
extern uint32_t mmap_entries;      // complete entries of every type
extern uint64_t usable_bytes;      // available RAM between 1 MiB and 4 GiB
extern uint32_t max_addr_lo;       // last usable byte below 4 GiB, 0 when none
extern uint64_t installed_bytes;   // installed RAM accepted from SMBIOS, 0 when none

// Steps 2 and 3: validates the hand-off and walks the memory maps.
void boot_check_handoff(uint32_t magic, uint32_t boot_info);

// Step 4: installed memory from the multiboot2 SMBIOS tag, else the BIOS
// area, else the EFI configuration table the loader's EFI tag names.
void boot_probe_installed_memory(uint32_t boot_info);

// True when the loader passed an EFI system table: a UEFI boot, with no VGA
// text mode behind 0xB8000.
bool boot_on_uefi(uint32_t boot_info);

// installed_bytes in MiB when that fits in 32 bits, else 0: the figure the
// desktop is handed as its installed_memory_mib.
uint32_t installed_mib_for_desktop();

extern "C" [[noreturn]] void kernel_main32(uint32_t magic, uint32_t boot_info);
