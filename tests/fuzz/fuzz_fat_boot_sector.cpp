// The FAT boot-sector checks on any sector: a volume that mounts has its
// FATs, root directory and clusters inside the file system, which lies
// inside its partition, and the FAT type its cluster count calls for.
#include <string.h>

#include "engines/pkr_fat.h"
#include "fuzz_target.h"
#include "sparse_disk.h"

FUZZ_TARGET(fat_boot_sector) {
    // The partition's size, then the boot sector; the first FAT sector
    // repeats the boot sector's media byte so mounting gets past it.
    if (size < 4 + 512) return 0;
    fuzz::sparse_disk d;
    memcpy(&d.sectors, data, 4);
    if (d.sectors == 0) return 0;
    d.data[0].assign(data + 4, data + 4 + 512);
    const bool valid = pkr_fat_boot_valid(data + 4, d.sectors);
    const uint16_t reserved = static_cast<uint16_t>(data[4 + 14] | data[4 + 15] << 8);
    if (reserved < d.sectors) {
        std::vector<uint8_t> fat(512, 0);
        fat[0] = data[4 + 21];
        fat[1] = fat[2] = fat[3] = 0xFF;
        d.data[reserved] = fat;
    }
    const pkr_disk dev = d.disk();
    static pkr_fat_volume v;
    const int r = pkr_fat_mount(&v, &dev, 0, d.sectors);
    if (r == pkr_fs_ok && !valid) __builtin_trap();
    if (r != pkr_fs_ok) return 0;
    const uint64_t fats_end = v.fat_start + static_cast<uint64_t>(v.fat_count) * v.fat_sectors;
    const uint64_t data_end = v.data_start + static_cast<uint64_t>(v.clusters) * v.cluster_sectors;
    if (v.sectors > d.sectors || v.fat_start == 0 || fats_end > v.data_start || data_end > v.sectors) __builtin_trap();
    if (v.type == 12 ? v.clusters >= 4085 : v.type == 16 ? v.clusters < 4085 || v.clusters >= 65525
                                                          : v.type != 32 || v.clusters < 65525)
        __builtin_trap();
    if (v.type != 32 && (v.root_start < fats_end || v.root_start + v.root_sectors != v.data_start)) __builtin_trap();
    if (v.type == 32 && (v.root_cluster < 2 || v.root_cluster - 2 >= v.clusters)) __builtin_trap();
    const uint64_t entries = static_cast<uint64_t>(v.clusters) + 2;
    if ((v.type == 12 ? (entries * 3 + 1) / 2 : entries * v.type / 8) > static_cast<uint64_t>(v.fat_sectors) * 512)
        __builtin_trap();
    return 0;
}
