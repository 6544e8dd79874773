// Partition discovery: the primary partitions of an MBR, the partitions of a
// GPT (header and array CRCs checked, agreeing with the MBR in front of it),
// or the whole device when sector 0 is itself a FAT boot sector. The result
// is a list of places a FAT volume may sit; pkr_fat decides which one is ours.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "pkr_disk.h"

struct mbr_entry {
    uint8_t status;  // 0x00 or 0x80; anything else means no partition table
    uint8_t chs_first[3];
    uint8_t type;
    uint8_t chs_last[3];
    uint32_t first_lba;
    uint32_t sectors;
} __attribute__((packed));
static_assert(sizeof(mbr_entry) == 16);
static_assert(offsetof(mbr_entry, type) == 4);
static_assert(offsetof(mbr_entry, first_lba) == 8);
static_assert(offsetof(mbr_entry, sectors) == 12);
constexpr uint32_t pkr_mbr_table_offset = 446;  // four entries, then 0x55 0xAA

struct gpt_header {
    uint8_t signature[8];  // "EFI PART"
    uint32_t revision;
    uint32_t header_size;
    uint32_t header_crc;  // over header_size bytes with this field zero
    uint32_t reserved;
    uint64_t my_lba;
    uint64_t alternate_lba;
    uint64_t first_usable;
    uint64_t last_usable;
    uint8_t disk_guid[16];
    uint64_t entries_lba;
    uint32_t entry_count;
    uint32_t entry_size;
    uint32_t entries_crc;  // over entry_count * entry_size bytes
} __attribute__((packed));
static_assert(sizeof(gpt_header) == 92);
static_assert(offsetof(gpt_header, header_size) == 12);
static_assert(offsetof(gpt_header, header_crc) == 16);
static_assert(offsetof(gpt_header, my_lba) == 24);
static_assert(offsetof(gpt_header, first_usable) == 40);
static_assert(offsetof(gpt_header, last_usable) == 48);
static_assert(offsetof(gpt_header, entries_lba) == 72);
static_assert(offsetof(gpt_header, entry_count) == 80);
static_assert(offsetof(gpt_header, entry_size) == 84);
static_assert(offsetof(gpt_header, entries_crc) == 88);

struct gpt_entry {
    uint8_t type_guid[16];
    uint8_t unique_guid[16];
    uint64_t first_lba;
    uint64_t last_lba;  // inclusive
    uint64_t attributes;
    uint16_t name[36];
} __attribute__((packed));
static_assert(sizeof(gpt_entry) == 128);
static_assert(offsetof(gpt_entry, first_lba) == 32);
static_assert(offsetof(gpt_entry, last_lba) == 40);
static_assert(offsetof(gpt_entry, name) == 56);

// Bounds on what a table may make the scan read: an array of at most 1024
// entries (256 sectors of 128-byte entries; real tables hold 128), and at
// most 16 places kept (the four primaries, or the first GPT partitions).
constexpr uint32_t pkr_gpt_max_entries = 1024;
constexpr uint32_t pkr_part_max = 16;

enum pkr_part_source : uint8_t { pkr_part_whole = 0, pkr_part_mbr = 1, pkr_part_gpt = 2 };

struct pkr_part {
    uint32_t first;    // first sector on the device
    uint32_t sectors;  // length; first + sectors <= the device's sectors
    uint8_t source;    // pkr_part_source
    uint8_t index;     // the entry's number in its table, from 0
};

struct pkr_part_list {
    uint32_t count;
    pkr_part part[pkr_part_max];
};

// Fills list with the places to look for a FAT volume. pkr_fs_ok (possibly
// with none), pkr_fs_io_error, or pkr_fs_corrupt when a GPT is announced but
// its header or array fails a check or disagrees with the MBR (then nothing
// on the device is trusted). sector is a caller buffer of 512 bytes.
int pkr_part_scan(const pkr_disk *disk, uint8_t *sector, pkr_part_list *list);

