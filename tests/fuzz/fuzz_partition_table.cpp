// The partition scan on any disk: every place it hands out lies inside the
// device and past sector 0 (or is the whole device), none twice, at most
// the bound, and it never writes.
#include "engines/pkr_part.h"
#include "fuzz_target.h"
#include "sparse_disk.h"

FUZZ_TARGET(partition_table) {
    fuzz::sparse_disk d;
    if (!d.parse(data, size)) return 0;
    const pkr_disk dev = d.disk();
    uint8_t sector[512];
    pkr_part_list list;
    const int r = pkr_part_scan(&dev, sector, &list);
    if (r != pkr_fs_ok && r != pkr_fs_corrupt && r != pkr_fs_io_error) __builtin_trap();
    if (r != pkr_fs_ok && list.count != 0) __builtin_trap();
    if (list.count > pkr_part_max || !d.written.empty()) __builtin_trap();
    // The header, the array's 256 sectors at most, and sector 0.
    if (d.reads > 2 + pkr_gpt_max_entries / 4) __builtin_trap();
    for (uint32_t i = 0; i < list.count; ++i) {
        const pkr_part &p = list.part[i];
        if (p.sectors == 0 || static_cast<uint64_t>(p.first) + p.sectors > d.sectors) __builtin_trap();
        if (p.source == pkr_part_whole ? (p.first != 0 || list.count != 1) : p.first == 0) __builtin_trap();
        for (uint32_t k = 0; k < i; ++k)
            if (list.part[k].first == p.first) __builtin_trap();
    }
    return 0;
}
