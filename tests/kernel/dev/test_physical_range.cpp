// The guard on pc_physical's ranges, which the kernel's platform and the
// fakes share: its edges at 0, at 4 GiB and where the sum would wrap.
#include <gtest/gtest.h>

#include "kernel/dev/platform.h"

namespace {

struct range_case {
    const char *name;
    uint64_t address;
    uint32_t length;
    bool ok;
};

TEST(PhysicalRange, TakesOnlyNonEmptyRangesInsideTheFirst4GiB) {
    const range_case cases[] = {
        {"one byte at 1", 1, 1, true},
        {"empty", 0x100000, 0, false},
        {"at address 0", 0, 16, false},
        {"ends exactly at 4 GiB", 0xFFFF0000, 0x10000, true},
        {"last byte below 4 GiB", 0xFFFFFFFF, 1, true},
        {"one byte past 4 GiB", 0xFFFF0000, 0x10001, false},
        {"longest from 1 ends at 4 GiB", 1, 0xFFFFFFFF, true},
        {"longest from 2 is a byte past", 2, 0xFFFFFFFF, false},
        {"starts at 4 GiB", 0x100000000ull, 1, false},
        {"64-bit address above 4 GiB", 0x7F5EB01800000000ull, 0x48, false},
        {"sum wraps to a small address", 0xFFFFFFFFFFFFFFF0ull, 0x20, false},
        {"highest address", 0xFFFFFFFFFFFFFFFFull, 1, false},
    };
    for (const range_case &c : cases) {
        EXPECT_EQ(pc_physical_range_ok(c.address, c.length), c.ok) << c.name;
    }
}

}  // namespace
