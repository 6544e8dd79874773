// Partition discovery over the sector device; reads only, at most the MBR,
// the GPT header and its array.
#include "pkr_part.h"

#include "pkr_crc32.h"
#include "pkr_fat.h"

namespace {

// MBR ids of the FAT family (FAT12, FAT16 small and large, FAT32 CHS and LBA,
// FAT16 LBA, the EFI system partition) and their hidden twins.
constexpr uint8_t fat_ids[] = {0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E, 0xEF, 0x11, 0x14, 0x16, 0x1B, 0x1C, 0x1E};
// Ids other systems give to plain data partitions that may hold FAT
// (0x07 as Windows formats sticks, 0x83 as Linux tools and xorriso mark
// them); taken only when the boot sector says FAT.
constexpr uint8_t data_ids[] = {0x07, 0x83};

// GPT types that may hold a FAT volume: basic data, EFI system, Linux data.
// Stored as the on-disk bytes (the first three fields little-endian).
constexpr uint8_t gpt_types[][16] = {
    {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44, 0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7},
    {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B},
    {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47, 0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4},
};

bool in_list(const uint8_t *ids, uint32_t n, uint8_t id) {
    for (uint32_t i = 0; i < n; ++i)
        if (ids[i] == id) return true;
    return false;
}

bool has_signature(const uint8_t *sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

void add(pkr_part_list *list, uint32_t first, uint32_t sectors, uint8_t source, uint8_t index) {
    if (list->count >= pkr_part_max) return;
    for (uint32_t i = 0; i < list->count; ++i)
        if (list->part[i].first == first) return;
    list->part[list->count++] = pkr_part{first, sectors, source, index};
}

// A partition must start past sector 0 and end inside the device.
bool fits(uint64_t first, uint64_t sectors, uint32_t disk_sectors) {
    return first >= 1 && sectors >= 1 && first + sectors <= disk_sectors;
}

int read_sector(const pkr_disk *disk, uint64_t lba, uint8_t *out) {
    if (lba >= disk->sectors) return pkr_fs_corrupt;
    return disk->read(disk->ctx, static_cast<uint32_t>(lba), 1, out) == 0 ? pkr_fs_ok : pkr_fs_io_error;
}

int scan_gpt(const pkr_disk *disk, uint8_t *sector, const mbr_entry *mbr, pkr_part_list *list) {
    int r = read_sector(disk, 1, sector);
    if (r != pkr_fs_ok) return r;
    gpt_header h;
    __builtin_memcpy(&h, sector, sizeof h);
    if (__builtin_memcmp(h.signature, "EFI PART", 8) != 0) return pkr_fs_corrupt;
    if (h.header_size < sizeof h || h.header_size > pkr_sector_bytes || h.my_lba != 1) return pkr_fs_corrupt;
    const uint32_t want = h.header_crc;
    __builtin_memset(sector + offsetof(gpt_header, header_crc), 0, 4);
    if (pkr_crc32(sector, h.header_size) != want) return pkr_fs_corrupt;
    // The array: whole entries of 128 bytes or a larger power of two, in
    // bounded count, between the header and the usable area.
    if (h.entry_size < sizeof(gpt_entry) || h.entry_size > pkr_sector_bytes ||
        (h.entry_size & (h.entry_size - 1)) != 0)
        return pkr_fs_corrupt;
    if (h.entry_count == 0 || h.entry_count > pkr_gpt_max_entries) return pkr_fs_corrupt;
    const uint32_t per_sector = pkr_sector_bytes / h.entry_size;
    const uint32_t array_sectors = (h.entry_count + per_sector - 1) / per_sector;
    if (h.entries_lba < 2 || h.entries_lba + array_sectors > disk->sectors) return pkr_fs_corrupt;
    if (h.first_usable > h.last_usable || h.last_usable >= disk->sectors) return pkr_fs_corrupt;

    // The MBR must agree: its 0xEE entry starts at the header and covers at
    // least the header and the array; on a plain protective MBR it covers
    // the usable area too (or says "all", 0xFFFFFFFF).
    const mbr_entry *ee = nullptr;
    bool hybrid = false;
    for (int i = 0; i < 4; ++i) {
        if (mbr[i].type == 0xEE && !ee) ee = &mbr[i];
        else if (mbr[i].type != 0) hybrid = true;
    }
    const uint64_t ee_last = static_cast<uint64_t>(ee->first_lba) + ee->sectors - 1;
    if (ee->first_lba != 1 || ee->sectors == 0) return pkr_fs_corrupt;
    if (ee_last < h.entries_lba + array_sectors - 1) return pkr_fs_corrupt;
    if (!hybrid && ee->sectors != 0xFFFFFFFFu && ee_last < h.last_usable) return pkr_fs_corrupt;

    uint32_t crc = pkr_crc32_start;
    for (uint32_t s = 0, n = 0; s < array_sectors; ++s) {
        r = read_sector(disk, h.entries_lba + s, sector);
        if (r != pkr_fs_ok) return r;
        const uint32_t in_sector = h.entry_count - n < per_sector ? h.entry_count - n : per_sector;
        crc = pkr_crc32_update(crc, sector, in_sector * h.entry_size);
        for (uint32_t k = 0; k < in_sector; ++k, ++n) {
            gpt_entry e;
            __builtin_memcpy(&e, sector + k * h.entry_size, sizeof e);
            bool wanted = false;
            for (const auto &t : gpt_types) wanted = wanted || __builtin_memcmp(e.type_guid, t, 16) == 0;
            if (!wanted || e.last_lba < e.first_lba) continue;
            if (e.first_lba < h.first_usable || e.last_lba > h.last_usable) continue;
            const uint64_t count = e.last_lba - e.first_lba + 1;
            if (!fits(e.first_lba, count, disk->sectors)) continue;
            add(list, static_cast<uint32_t>(e.first_lba), static_cast<uint32_t>(count), pkr_part_gpt,
                static_cast<uint8_t>(n < 255 ? n : 255));
        }
    }
    if (pkr_crc32_end(crc) != h.entries_crc) {
        list->count = 0;
        return pkr_fs_corrupt;
    }
    // A hybrid MBR's partitions that are also GPT partitions must match them.
    for (int i = 0; i < 4; ++i) {
        if (mbr[i].type == 0 || mbr[i].type == 0xEE) continue;
        for (uint32_t k = 0; k < list->count; ++k) {
            if (list->part[k].first == mbr[i].first_lba && list->part[k].sectors != mbr[i].sectors) {
                list->count = 0;
                return pkr_fs_corrupt;
            }
        }
    }
    return pkr_fs_ok;
}

}  // namespace

int pkr_part_scan(const pkr_disk *disk, uint8_t *sector, pkr_part_list *list) {
    list->count = 0;
    if (disk->sectors == 0) return pkr_fs_ok;
    const int r = read_sector(disk, 0, sector);
    if (r != pkr_fs_ok) return r;
    // A FAT boot sector in sector 0 is a volume on the whole device; its
    // boot code where a table would be is no table.
    if (pkr_fat_boot_valid(sector, disk->sectors)) {
        add(list, 0, disk->sectors, pkr_part_whole, 0);
        return pkr_fs_ok;
    }
    if (!has_signature(sector)) return pkr_fs_ok;
    mbr_entry mbr[4];
    __builtin_memcpy(mbr, sector + pkr_mbr_table_offset, sizeof mbr);
    bool gpt = false;
    for (const mbr_entry &e : mbr) {
        if (e.status != 0x00 && e.status != 0x80) return pkr_fs_ok;
        gpt = gpt || e.type == 0xEE;
    }
    if (gpt) return scan_gpt(disk, sector, mbr, list);
    for (uint8_t i = 0; i < 4; ++i) {
        const mbr_entry &e = mbr[i];
        const bool fat = in_list(fat_ids, sizeof fat_ids, e.type);
        if (!fat && !in_list(data_ids, sizeof data_ids, e.type)) continue;
        if (!fits(e.first_lba, e.sectors, disk->sectors)) continue;
        add(list, e.first_lba, e.sectors, pkr_part_mbr, i);
    }
    return pkr_fs_ok;
}
