// The EFI configuration-table walk over arbitrary firmware memory: the input
// (after a first byte choosing the 64- or 32-bit layout) is the only memory
// above 1 MiB, with the system table at its start, so any pointer the walk
// follows either lands inside it or is refused; a read past what was asked
// for is caught by the sanitizer on the exact-size copy.
#include <vector>

#include "fakes/fake_platform.h"
#include "fuzz_target.h"
#include "kernel/dev/smbios.h"

constexpr uint64_t fuzz_system_table = 0x7F000000;  // make_seeds.py builds its chains here

FUZZ_TARGET(efi_tables) {
    if (size < 1 || size > 0x10000) return 0;
    fake::physical_blocks.clear();
    fake::physical_requests.clear();  // the fake records every request; keep it from growing
    fake::place(fuzz_system_table, std::vector<uint8_t>(data + 1, data + size));
    uint64_t installed = 0;
    const int found = pkr_smbios_search_efi(fuzz_system_table, data[0] & 1, &installed);
    if (!found && installed != 0) __builtin_trap();
    return 0;
}
