// The SMBIOS structure-table walk on arbitrary tables (the record is written
// only on success), and the entry-point search over a BIOS area holding the
// input, with tables that an entry point may name anywhere in low memory.
#include <string.h>

#include <vector>

#include "fakes/fake_platform.h"
#include "fuzz_target.h"
#include "kernel/dev/smbios.h"

FUZZ_TARGET(smbios) {
    if (size > 0x10000) return 0;
    std::vector<uint8_t> exact(data, data + size);
    pkr_smbios_info info;
    memset(&info, 0xA5, sizeof info);
    const pkr_smbios_info untouched = info;
    const int ok = pkr_smbios_parse(size ? exact.data() : nullptr, static_cast<uint32_t>(size), &info);
    if (!ok && memcmp(&info, &untouched, sizeof info) != 0) __builtin_trap();
    if (ok && (info.unsized_count > info.device_count || info.chassis_type > 0x7F)) __builtin_trap();

    // The same bytes as the BIOS area, and again at 0x1000 where an entry
    // point in them may point.
    memset(fake::low_memory + 0xF0000, 0, 0x10000);
    if (size) {
        memcpy(fake::low_memory + 0xF0000, data, size);
        memcpy(fake::low_memory + 0x1000, data, size);
    }
    uint64_t installed = 0;
    const int found = pkr_smbios_search_bios_area(&installed);
    if (!found && installed != 0) __builtin_trap();
    return 0;
}
