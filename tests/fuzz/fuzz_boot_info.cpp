// The boot-information checks and the memory-map walk on arbitrary blocks.
// The loader's total-size field bounds the block, so the input's own size is
// written there; the walk must never read past it.
#include <string.h>

#include <vector>

#include "fuzz_target.h"
#include "kernel/kernel.h"

namespace {

// The boot globals the checks write, as at power-on.
void reset_boot_state() {
    first_boot_error = 0;
    mmap_entries = 0;
    usable_bytes = 0;
    max_addr_lo = 0;
    installed_bytes = 0;
}

}  // namespace

FUZZ_TARGET(boot_info) {
    if (size < 8 || size > 65536) return 0;
    std::vector<uint64_t> block((size + 7) / 8);
    memcpy(block.data(), data, size);
    const uint32_t total = static_cast<uint32_t>(size);
    // The first byte picks a total-size field that is right, too small or absurd.
    uint32_t field = total;
    if (data[0] == 0xFF) field = static_cast<uint32_t>(data[1]) << 24;
    memcpy(block.data(), &field, 4);
    if (field > total) memcpy(block.data(), &total, 4);
    reset_boot_state();
    const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block.data()));
    const uint32_t magic = (data[4] & 1) ? 0 : multiboot2_boot_magic;
    boot_check_handoff(magic, address);
    if (first_boot_error > 5) __builtin_trap();
    if (max_addr_lo != 0 && usable_bytes == 0) __builtin_trap();
    if (usable_bytes > (1ull << 32) * (total / 24 + 1)) __builtin_trap();
    return 0;
}
