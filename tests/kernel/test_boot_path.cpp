// The boot path on constructed multiboot2 blocks: the hand-off checks, the
// memory-map walk, the report lines and the decision they lead to.
#include <gtest/gtest.h>

#include <string>

#include "fakes/boot_info.h"
#include "fakes/fake_platform.h"
#include "kernel/kernel.h"
#include "kernel/dev/version.h"

namespace {

using fake::boot_info;
using fake::mmap_entry;

constexpr uint64_t GiB = 1ull << 30;
constexpr uint64_t MiB = 1ull << 20;

// The expected text is compared byte for byte, line ends included. The version is joined in as a
// string literal at compile time, so a version bump needs no edit here.
const char first_line[] = "[boot32] native i386 entry, version " PELKOR_VERSION "\r\n";
const char second_line[] = "[boot32] architecture=x86-32 non-PAE, MAX_RAM=4096 MiB\r\n";
// The error line follows the report and does not replace it: the fault tests expect report() plus
// this text as the whole log.
const char error_line[] = "[boot32] ERROR invalid multiboot2 memory map\r\n";

// Runs the boot path to its end (a halt or the text shell waiting for keys)
// and returns the serial log.
std::string boot(uint32_t magic, uint32_t address) {
    // kernel_main32 has no ordinary way back to the tests, so the fakes throw where it would halt
    // or wait for a key. Exceptions of other types pass through and fail the test. The tests that
    // compare the whole log need it to be empty before this call.
    try {
        kernel_main32(magic, address);
    } catch (const fake::halted &) {
    } catch (const fake::idle &) {
    }
    return fake::serial;
}

// Takes whole MiB, rounded down by the caller: 0x7EE0000 bytes are 126.875 MiB and print as 126.
std::string report(uint32_t entries, uint32_t mib) {
    return std::string(first_line) + second_line + "[boot32] multiboot2-mmap-entries=" + std::to_string(entries) +
           " usable-ram-mib=" + std::to_string(mib) + "\r\n";
}

struct walk_case {
    const char *name;
    std::vector<mmap_entry> entries;
    uint32_t entry_size;
    // Counts entries of every type and place, including those that add no memory.
    uint32_t mmap_entries;
    // Sum of the type 1 ranges after clipping to 1 MiB up to 4 GiB. Overlaps are not merged, so
    // the same MiB listed twice gives 2 MiB.
    uint64_t usable_bytes;
    // Last usable byte, inclusive, so 1 MiB at 0x100000 gives 0x1FFFFF. It stays 0 when no range
    // adds anything.
    uint32_t max_addr_lo;
};

class MemoryMap : public ::testing::TestWithParam<walk_case> {};

TEST_P(MemoryMap, TotalsAndReport) {
    const walk_case &c = GetParam();
    boot_info b;
    b.mmap(c.entries, c.entry_size).end();
    const std::string log = boot(multiboot2_boot_magic, b.address());
    EXPECT_EQ(first_boot_error, 0u);
    EXPECT_EQ(mmap_entries, c.mmap_entries);
    EXPECT_EQ(usable_bytes, c.usable_bytes);
    EXPECT_EQ(max_addr_lo, c.max_addr_lo);
    // The report has to open the log. The window is the report with a one-digit size plus 8
    // characters, room enough for the longer MiB figures.
    EXPECT_EQ(log.substr(0, report(c.mmap_entries, 0).size() + 8).find(report(c.mmap_entries, c.usable_bytes >> 20)),
              0u)
        << log;
    // Holds for the cases with 0 usable bytes too: having counted an entry is what avoids the
    // error line, not having found memory.
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

// The straddling case runs from 0x80000 to 0x180000, and only the part from 0x100000 counts, which
// is 0x80000 bytes. In the 2^64 case base plus length wraps to 0x100000, below the base; the end
// must be taken as 4 GiB, leaving 4 GiB - 0x200000.
INSTANTIATE_TEST_SUITE_P(
    Walk, MemoryMap,
    ::testing::Values(
        walk_case{"qemu_128_mib", fake::qemu_128_mib_map(), 24, 6, 0x7EE0000, 0x07FDFFFF},
        walk_case{"only_below_one_mib", {{0, 0x9FC00, 1}, {0x9FC00, 0x400, 2}}, 24, 2, 0, 0},
        walk_case{"three_to_five_gib_adds_one_gib", {{3 * GiB, 2 * GiB, 1}}, 24, 1, GiB, 0xFFFFFFFF},
        walk_case{"ending_exactly_at_four_gib", {{3 * GiB, GiB, 1}}, 24, 1, GiB, 0xFFFFFFFF},
        walk_case{"at_or_above_four_gib_counts_but_adds_nothing", {{4 * GiB, GiB, 1}, {0x100000, MiB, 1}}, 24, 2,
                  MiB, 0x1FFFFF},
        walk_case{"other_types_and_zero_lengths_add_nothing",
                  {{0x100000, 64 * MiB, 2}, {0x100000, 64 * MiB, 3}, {0x100000, 0, 1}, {0x200000, 64 * MiB, 5}},
                  24, 4, 0, 0},
        walk_case{"straddling_one_mib_counts_from_one_mib", {{0x80000, MiB, 1}}, 24, 1, MiB / 2, 0x17FFFF},
        walk_case{"overlaps_count_twice", {{0x100000, MiB, 1}, {0x100000, MiB, 1}}, 24, 2, 2 * MiB, 0x1FFFFF},
        walk_case{"sum_past_two_to_the_64_counts_as_above_four_gib",
                  {{0x200000, 0xFFFFFFFFFFF00000ull, 1}}, 24, 1, 4 * GiB - 0x200000, 0xFFFFFFFF},
        walk_case{"entry_size_32_skips_the_extra_bytes", fake::qemu_128_mib_map(), 32, 6, 0x7EE0000,
                  0x07FDFFFF},
        walk_case{"entry_size_4096", {{0x100000, MiB, 1}}, 4096, 1, MiB, 0x1FFFFF}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BootPath, TwoMemoryMapTagsAddToTheSameTotals) {
    boot_info b;
    b.mmap({{0x100000, MiB, 1}}).mmap({{0x400000, 2 * MiB, 1}}).end();
    boot(multiboot2_boot_magic, b.address());
    EXPECT_EQ(mmap_entries, 2u);
    EXPECT_EQ(usable_bytes, 3 * MiB);
    EXPECT_EQ(max_addr_lo, 0x5FFFFFu);
}

TEST(BootPath, PartialEntryAtTheEndOfTheTagIsIgnored) {
    boot_info b;
    // 8 bytes of map header, one whole 24-byte entry and 20 bytes of a second.
    std::vector<uint8_t> payload(8 + 24 + 20, 0);
    payload[0] = 24;                                    // entry size
    const uint64_t base = 0x100000, length = MiB;
    memcpy(&payload[8], &base, 8);
    memcpy(&payload[16], &length, 8);
    // The type sits 16 bytes into the entry, after base and length: 8 + 16 = 24.
    payload[24] = 1;
    memcpy(&payload[32], &base, 8);                     // a second entry cut short
    b.tag(6, static_cast<uint32_t>(8 + payload.size()), payload).end();
    boot(multiboot2_boot_magic, b.address());
    // Only this count exposes a walk that takes the cut entry, because its length and type are
    // zero and would add no bytes.
    EXPECT_EQ(mmap_entries, 1u);
    EXPECT_EQ(usable_bytes, MiB);
}

TEST(BootPath, OtherTagsAndShortMemoryMapTagsAreSkipped) {
    boot_info b;
    // A memory-map tag needs 16 bytes before its first entry, so size 15 is skipped without a
    // fault. The sizes 9 and 15 also make the walk round up to the next multiple of 8 to find the
    // following tag.
    b.tag(1, 9, {'g'}).tag(6, 15, {24}).mmap({{0x100000, MiB, 1}}).tag(21, 10).end();
    boot(multiboot2_boot_magic, b.address());
    EXPECT_EQ(first_boot_error, 0u);
    EXPECT_EQ(mmap_entries, 1u);
}

TEST(BootPath, EndTagStopsTheWalk) {
    boot_info b;
    b.end().mmap({{0x100000, MiB, 1}});
    const std::string log = boot(multiboot2_boot_magic, b.address());
    EXPECT_EQ(mmap_entries, 0u);
    EXPECT_EQ(log, report(0, 0) + error_line) << "a sound block without entries ends in the error line";
}

struct fault_case {
    const char *name;
    uint32_t error;
    // Entries walked before the fault stopped the boot; faults 1 to 3 are found before any tag is
    // read, so they leave 0.
    uint32_t entries_counted;
};

// Faulty blocks: the report shows what was counted before the fault, then the
// error line and the halt.
class Fault : public ::testing::TestWithParam<fault_case> {};

// Builds the block for a case by its name, which must match the case list exactly. Sets magic and
// total on every path and returns the offset to add to the address. A total of 0 keeps the block's
// real size.
uint32_t faulty_block(const std::string &name, boot_info &b, uint32_t &magic, uint32_t &total) {
    magic = multiboot2_boot_magic;
    total = 0;
    uint32_t offset = 0;
    if (name == "wrong_magic") {
        b.mmap(fake::qemu_128_mib_map()).end();
        magic = 0x2BADB002;
    } else if (name == "misaligned_address") {
        b.mmap(fake::qemu_128_mib_map()).end();
        // Multiboot2 information starts on an 8-byte boundary, and 4 bytes further on breaks that.
        offset = 4;
    } else if (name == "total_below_16") {
        b.mmap(fake::qemu_128_mib_map()).end();
        total = 15;
    } else if (name == "total_above_16_mib") {
        b.mmap(fake::qemu_128_mib_map()).end();
        total = 0x1000001;
    } else if (name == "size_7_tag_after_a_valid_map") {
        // Size 7 is less than the tag's own 8-byte header. The map comes first, so its 6 entries
        // are already counted.
        b.mmap(fake::qemu_128_mib_map()).tag(1, 7).end();
    } else if (name == "tag_running_past_the_total") {
        b.mmap({{0x100000, MiB, 1}}).tag(1, 64).end();
        total = static_cast<uint32_t>(b.size()) - 8 - 64 + 32;
    } else if (name == "entry_size_20") {
        b.mmap({{0x100000, MiB, 1}}, 20).end();
    } else if (name == "entry_size_above_4096") {
        b.mmap({{0x100000, MiB, 1}}, 4104).end();
    }
    return offset;
}

TEST_P(Fault, EndsInTheErrorLineAfterTheReport) {
    const fault_case &c = GetParam();
    boot_info b;
    uint32_t magic, total;
    const uint32_t offset = faulty_block(c.name, b, magic, total);
    const std::string log = boot(magic, b.address(total) + offset);
    EXPECT_EQ(first_boot_error, c.error);
    // The 126 belongs to the 6-entry map, the only one counted before a fault in these cases. A
    // case with another map needs its own figure.
    EXPECT_EQ(log, report(c.entries_counted, c.entries_counted ? 126 : 0) + error_line);
}

INSTANTIATE_TEST_SUITE_P(Blocks, Fault,
                         ::testing::Values(fault_case{"wrong_magic", 1, 0}, fault_case{"misaligned_address", 2, 0},
                                           fault_case{"total_below_16", 3, 0},
                                           fault_case{"total_above_16_mib", 3, 0},
                                           fault_case{"size_7_tag_after_a_valid_map", 4, 6},
                                           fault_case{"entry_size_20", 5, 0},
                                           fault_case{"entry_size_above_4096", 5, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(BootPath, TagRunningPastTheTotalSizeIsFault4) {
    boot_info b;
    b.mmap({{0x100000, MiB, 1}});
    const uint32_t good = static_cast<uint32_t>(b.size());
    b.tag(1, 64);
    // The 64-byte tag begins inside the total but ends 32 bytes beyond it.
    const std::string log = boot(multiboot2_boot_magic, b.address(good + 32));
    EXPECT_EQ(first_boot_error, 4u);
    EXPECT_EQ(mmap_entries, 1u);
    EXPECT_EQ(log, report(1, 1) + error_line);
}

TEST(BootPath, OnlyTheFirstFaultIsRecorded) {
    boot_info b;
    b.mmap(fake::qemu_128_mib_map()).end();
    // Magic 0 is fault 1 and a total of 15 would be fault 3; the magic is checked first and its
    // number stays.
    boot(0, b.address(15) + 0);
    EXPECT_EQ(first_boot_error, 1u);
}

TEST(BootPath, InstalledMemoryMibFitsOnlyBelowTwoToThe52) {
    installed_bytes = 0;
    EXPECT_EQ(installed_mib_for_desktop(), 0u);
    installed_bytes = 8 * GiB;
    EXPECT_EQ(installed_mib_for_desktop(), 8192u);
    // One MiB below 2^52 is 2^32 - 1 MiB, the largest count 32 bits can hold. At 2^52 the count no
    // longer fits and the result is 0, the same as for no memory.
    installed_bytes = (1ull << 52) - MiB;
    EXPECT_EQ(installed_mib_for_desktop(), 0xFFFFFFFFu);
    installed_bytes = 1ull << 52;
    EXPECT_EQ(installed_mib_for_desktop(), 0u);
}

}  // namespace
