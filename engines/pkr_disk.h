// The sector device the file-system engine runs over: 512-byte sectors only,
// addressed from 0 to sectors - 1. The USB mass-storage driver fills one in;
// the host tests fill one over an image held in memory.
#pragma once

#include <stdint.h>

constexpr uint32_t pkr_sector_bytes = 512;

struct pkr_disk {
    void *ctx;          // handed back to every call
    uint32_t sectors;   // the device's size in 512-byte sectors
    bool read_only;     // write protected: nothing is ever written
    // Each returns 0 on success, anything else is an I/O error. The engine
    // never asks for a sector at or past `sectors`.
    int (*read)(void *ctx, uint32_t lba, uint32_t count, uint8_t *out);
    int (*write)(void *ctx, uint32_t lba, uint32_t count, const uint8_t *in);
    // Returns once every write before it is on the medium (SYNCHRONIZE CACHE).
    int (*sync)(void *ctx);
};

// Results of the partition scan and the FAT engine; 0 is success.
enum pkr_fs_result : int {
    pkr_fs_ok = 0,
    pkr_fs_no_volume = 1,      // no volume labelled PELKOR on the device
    pkr_fs_two_volumes = 2,    // more than one volume labelled PELKOR: use none
    pkr_fs_corrupt = 3,        // the volume's boot sector, directory or FAT is malformed
    pkr_fs_missing = 4,        // the file (or a directory on its path) is not there
    pkr_fs_too_long = 5,       // the file is larger than the caller's buffer or the save limit
    pkr_fs_bad_chain = 6,      // a cluster chain loops, leaves the volume or is shorter than the size
    pkr_fs_io_error = 7,       // the device failed a read, write or sync
    pkr_fs_read_only = 8,      // the device is write protected
    pkr_fs_full = 9,           // not enough free clusters, or no free directory slot
};
