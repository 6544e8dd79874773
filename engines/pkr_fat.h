// The save volume: a FAT12, FAT16 or FAT32 file system labelled PELKOR on a
// sector device (pkr_disk.h), found through pkr_part.h. Reads and saves
// whole small files by 8.3 path ("home/notes.txt"); a save is ordered so a
// power cut at any moment leaves the old file or the new one whole, and at
// most lost clusters. No heap: the caller owns the volume record (about 2 KiB
// of buffers) and the file buffers; nothing outside the volume is written.
//
// Use:
//   static pkr_fat_volume vol;
//   if (pkr_fat_find(&vol, &disk) == pkr_fs_ok) {
//       pkr_fat_read(&vol, "home/notes.txt", buf, sizeof buf, &size);
//       pkr_fat_save(&vol, "home/notes.txt", text, length, pkr_fat_stamp(2025, 1, 2, 13, 45, 0));
//   }
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "pkr_disk.h"
#include "pkr_part.h"

// The boot sector's common fields (offsets 0 to 35).
struct fat_bpb {
    uint8_t jump[3];
    uint8_t oem[8];
    uint16_t bytes_per_sector;
    uint8_t sectors_per_cluster;
    uint16_t reserved_sectors;
    uint8_t fat_count;
    uint16_t root_entries;
    uint16_t total16;
    uint8_t media;
    uint16_t fat_size16;
    uint16_t sectors_per_track;
    uint16_t heads;
    uint32_t hidden_sectors;
    uint32_t total32;
} __attribute__((packed));
static_assert(sizeof(fat_bpb) == 36);
static_assert(offsetof(fat_bpb, bytes_per_sector) == 11);
static_assert(offsetof(fat_bpb, sectors_per_cluster) == 13);
static_assert(offsetof(fat_bpb, reserved_sectors) == 14);
static_assert(offsetof(fat_bpb, fat_count) == 16);
static_assert(offsetof(fat_bpb, root_entries) == 17);
static_assert(offsetof(fat_bpb, total16) == 19);
static_assert(offsetof(fat_bpb, media) == 21);
static_assert(offsetof(fat_bpb, fat_size16) == 22);
static_assert(offsetof(fat_bpb, total32) == 32);

// What follows the common fields on FAT12 and FAT16 (from offset 36).
struct fat16_ext {
    uint8_t drive;
    uint8_t reserved;
    uint8_t boot_signature;  // 0x29: the id, label and type fields are valid
    uint32_t volume_id;
    uint8_t label[11];
    uint8_t fs_type[8];
} __attribute__((packed));
static_assert(sizeof(fat16_ext) == 26);
static_assert(36 + offsetof(fat16_ext, boot_signature) == 38);
static_assert(36 + offsetof(fat16_ext, label) == 43);
static_assert(36 + offsetof(fat16_ext, fs_type) == 54);

// What follows the common fields on FAT32 (from offset 36).
struct fat32_ext {
    uint32_t fat_size32;
    uint16_t ext_flags;  // bit 7: only the FAT numbered in bits 0-3 is used
    uint16_t fs_version;
    uint32_t root_cluster;
    uint16_t fsinfo_sector;
    uint16_t backup_boot_sector;
    uint8_t reserved[12];
    uint8_t drive;
    uint8_t reserved1;
    uint8_t boot_signature;
    uint32_t volume_id;
    uint8_t label[11];
    uint8_t fs_type[8];
} __attribute__((packed));
static_assert(sizeof(fat32_ext) == 54);
static_assert(36 + offsetof(fat32_ext, ext_flags) == 40);
static_assert(36 + offsetof(fat32_ext, root_cluster) == 44);
static_assert(36 + offsetof(fat32_ext, fsinfo_sector) == 48);
static_assert(36 + offsetof(fat32_ext, boot_signature) == 66);
static_assert(36 + offsetof(fat32_ext, label) == 71);
static_assert(36 + offsetof(fat32_ext, fs_type) == 82);

struct fat_dirent {
    uint8_t name[11];  // 8 + 3, space padded; name[0] 0xE5 deleted, 0x00 end
    uint8_t attr;
    uint8_t case_flags;  // 0x08 base shown lower case, 0x10 extension lower case
    uint8_t ctime_tenth;
    uint16_t ctime;
    uint16_t cdate;
    uint16_t adate;
    uint16_t cluster_hi;  // FAT32 only
    uint16_t mtime;
    uint16_t mdate;
    uint16_t cluster_lo;
    uint32_t size;
} __attribute__((packed));
static_assert(sizeof(fat_dirent) == 32);
static_assert(offsetof(fat_dirent, attr) == 11);
static_assert(offsetof(fat_dirent, case_flags) == 12);
static_assert(offsetof(fat_dirent, ctime) == 14);
static_assert(offsetof(fat_dirent, adate) == 18);
static_assert(offsetof(fat_dirent, cluster_hi) == 20);
static_assert(offsetof(fat_dirent, mtime) == 22);
static_assert(offsetof(fat_dirent, cluster_lo) == 26);
static_assert(offsetof(fat_dirent, size) == 28);

struct fat_fsinfo {
    uint32_t lead_signature;  // 0x41615252
    uint8_t reserved[480];
    uint32_t signature;  // 0x61417272
    uint32_t free_count;  // 0xFFFFFFFF: unknown
    uint32_t next_free;
    uint8_t reserved2[12];
    uint32_t trail_signature;  // 0xAA550000
} __attribute__((packed));
static_assert(sizeof(fat_fsinfo) == 512);
static_assert(offsetof(fat_fsinfo, signature) == 484);
static_assert(offsetof(fat_fsinfo, free_count) == 488);
static_assert(offsetof(fat_fsinfo, next_free) == 492);
static_assert(offsetof(fat_fsinfo, trail_signature) == 508);

// A save allocates at most this many clusters (128 KiB at one sector per
// cluster), so a file of the editor's 64 KiB fits on any cluster size.
constexpr uint32_t pkr_fat_max_chain = 256;

struct pkr_fat_volume {
    const pkr_disk *disk;
    uint32_t first;    // the volume's first sector on the device
    uint32_t sectors;  // the file system's size; no access reaches past it
    uint8_t source;    // pkr_part_source of the partition it was found in
    uint8_t index;     // that partition's entry number
    uint8_t type;      // 12, 16 or 32
    uint8_t fat_count;
    uint8_t read_fat;      // the FAT copy reads use
    bool mirrored;         // saves write every copy (else only read_fat)
    uint32_t cluster_sectors;
    uint32_t fat_start;    // sectors from the volume's start
    uint32_t fat_sectors;  // one copy
    uint32_t root_start;   // FAT12/16: the fixed root directory
    uint32_t root_sectors;
    uint32_t root_cluster;  // FAT32: the root directory's first cluster
    uint32_t data_start;
    uint32_t clusters;  // data clusters, numbered 2 to clusters + 1
    uint32_t fsinfo;    // FAT32: the FSInfo sector, 0 when there is none
    uint32_t next_free;  // where a search for free clusters begins
    uint32_t cache_lba;  // the FAT sector held in fat_cache; ~0 for none
    uint8_t fat_cache[pkr_sector_bytes];
    uint8_t sector[pkr_sector_bytes];
    uint32_t chain[pkr_fat_max_chain];  // clusters a save allocates or frees
    uint32_t link[pkr_fat_max_chain];   // the FAT value each of them gets
};

// The label a save volume carries (boot sector and root-directory entry).
constexpr char pkr_fat_label[] = "PELKOR";

// True when the 512 bytes are a FAT boot sector whose fields describe a
// consistent volume of at most `sectors` sectors.
bool pkr_fat_boot_valid(const uint8_t *sector, uint32_t sectors);

// Mounts the FAT volume at first..first+sectors-1 of disk: pkr_fs_ok,
// pkr_fs_corrupt (boot sector or first FAT entry malformed) or pkr_fs_io_error.
int pkr_fat_mount(pkr_fat_volume *v, const pkr_disk *disk, uint32_t first, uint32_t sectors);

// The volume's label as other systems show it: the root directory's label
// entry when there is one, else the boot sector's; 11 bytes, space padded,
// then a NUL. pkr_fs_ok, pkr_fs_bad_chain, pkr_fs_io_error.
int pkr_fat_volume_label(pkr_fat_volume *v, char label[12]);

// Scans the device's partitions and mounts the one volume labelled PELKOR:
// pkr_fs_ok; pkr_fs_no_volume; pkr_fs_two_volumes (two or more places carry
// the label, sound or not: nothing is used); pkr_fs_corrupt (the only place
// labelled PELKOR is malformed, or the GPT is); pkr_fs_io_error.
int pkr_fat_find(pkr_fat_volume *v, const pkr_disk *disk);

// Reads the file at path ("name.ext" or "dir/name.ext", 8.3 components,
// either case) into out. *size gets the file's size, also when it is
// pkr_fs_too_long (larger than capacity; nothing useful in out). pkr_fs_ok,
// pkr_fs_missing, pkr_fs_too_long, pkr_fs_bad_chain, pkr_fs_corrupt,
// pkr_fs_io_error.
int pkr_fat_read(pkr_fat_volume *v, const char *path, uint8_t *out, uint32_t capacity, uint32_t *size);

// Replaces (or creates, with its directory) the file at path with size
// bytes of data. Written in an order that a cut at any point leaves the old
// or the new file whole and at most lost clusters: the data into free
// clusters, every FAT copy, then the one directory sector that switches to
// the new file, then the old chain freed, with a sync between. On FAT32 the
// FSInfo free count reads "unknown" while the FAT changes and is written
// right again last. Names given in lower case get the lower-case display
// flags; a long name in front of a replaced entry is kept (it still names
// it). stamp is a DOS date and time (pkr_fat_stamp), 0 for 1980-01-01.
// Results: pkr_fs_ok; pkr_fs_read_only (nothing written); pkr_fs_full (too
// few free clusters, or no free slot in the directory: nothing written);
// pkr_fs_too_long (more than pkr_fat_max_chain clusters); pkr_fs_bad_chain
// (the old file's chain or a directory's is corrupt: left alone, nothing
// written); pkr_fs_corrupt (a file holds the directory's name); pkr_fs_missing
// (path is not "name.ext" or "dir/name.ext" in 8.3 form); pkr_fs_io_error
// (the device failed part-way: the old file, or the new one, is whole).
int pkr_fat_save(pkr_fat_volume *v, const char *path, const uint8_t *data, uint32_t size, uint32_t stamp);

// A DOS date and time: year 1980-2107, seconds rounded down to even.
constexpr uint32_t pkr_fat_stamp(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                                 uint32_t second) {
    return ((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) | (second / 2);
}
