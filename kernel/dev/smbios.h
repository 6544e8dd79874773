// SMBIOS probe: the installed RAM as the firmware's SMBIOS structure table
// lists it, from a table handed over by the boot loader or from an SMBIOS 2.x
// entry point in the BIOS area or in the EFI configuration table.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct pkr_smbios_info {
    uint64_t total_bytes;    // sizes of all memory devices whose size is stated
    uint32_t device_count;   // memory devices (type 17) whose size field is not 0
    uint32_t unsized_count;  // those among them of undetermined size
    uint8_t chassis_type;    // last system enclosure's type, low 7 bits; 0 when none
};
// i386 puts a u64 member on a 4-byte boundary: 20 bytes there, 24 in a 64-bit build.
static_assert(sizeof(pkr_smbios_info) == (sizeof(void *) == 4 ? 20 : 24));
static_assert(offsetof(pkr_smbios_info, total_bytes) == 0);
static_assert(offsetof(pkr_smbios_info, device_count) == 8);
static_assert(offsetof(pkr_smbios_info, unsized_count) == 12);
static_assert(offsetof(pkr_smbios_info, chassis_type) == 16);

// Walks the structure table of length bytes at table: 1 when it was walked to
// its end, with every field of *info written; 0 with *info untouched.
int pkr_smbios_parse(const uint8_t *table, uint32_t length, pkr_smbios_info *info);

// Parses the table and accepts it only with at least one memory device and
// none of undetermined size: 1 with *installed_bytes set to the total, else 0
// with *installed_bytes untouched.
int pkr_smbios_accept(const uint8_t *table, uint32_t length, uint64_t *installed_bytes);

// Visits the SMBIOS 2.x entry points of 0xF0000-0xFFFFF in ascending order
// until one names an accepted table: 1 with *installed_bytes set from it, 0
// when none does. Reads nothing at or above 1 MiB.
int pkr_smbios_search_bios_area(uint64_t *installed_bytes);

// Walks the EFI configuration table of the system table at system_table (the
// 64-bit layout when wide, else the 32-bit one) for SMBIOS 2.x entry points,
// judged as in the BIOS area, until one names an accepted table: 1 with
// *installed_bytes set, 0 when none does. A misaligned or unsigned system
// table, a count of 0 or over 1024, or anything reaching past 4 GiB gives 0.
int pkr_smbios_search_efi(uint64_t system_table, int wide, uint64_t *installed_bytes);
