// Installed memory on the boot path: the multiboot2 SMBIOS tag first, the
// BIOS area while nothing was accepted.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "fakes/boot_info.h"
#include "fixtures/smbios_table.h"
#include "kernel/kernel.h"
#include "kernel/dev/smbios.h"

using fixture::smbios_table;

namespace {

// Boot information blocks built in memory go through boot_check_handoff and
// boot_probe_installed_memory, and installed_mib_for_desktop then gives the figure to check. The
// parameterised cases keep a 4096 MiB table in the fake BIOS area and vary the SMBIOS tag, so the
// figure tells which source was used. Fake memory and the kernel's globals outlive a test, so the
// fixture resets them. The last tests cover the limits of turning bytes into MiB.
constexpr uint32_t bios_mib = 4096;  // what the fake BIOS area's table says

// Tables for the SMBIOS tag: one the probe accepts and three it does not.
std::vector<uint8_t> sixteen_gib() {
    // 2 * 0x2000 MiB = 16384 MiB, which cannot be mistaken for the 4096 of the BIOS area.
    return smbios_table().enclosure(1).device(0x2000).device(0x2000).end().bytes;
}
std::vector<uint8_t> with_unsized() { return smbios_table().device(0x0400).device(0xFFFF).end().bytes; }
std::vector<uint8_t> empty_sockets() { return smbios_table().device(0).device(0).end().bytes; }
// 0x7FFF calls for the extended size at 0x1C, which a structure of 0x1B bytes does not reach.
std::vector<uint8_t> refused() { return smbios_table().device(0x7FFF, 0x1B, 1).end().bytes; }
// The tag has 16 bytes before its table, so 22 is the least that holds the smallest table of 6
// bytes.
std::vector<uint8_t> too_short() { return {1, 4, 0, 0, 0}; }  // makes a 21-byte tag

class boot_smbios : public ::testing::Test {
protected:
    void SetUp() override {
        memset(fake::low_memory, 0, sizeof fake::low_memory);
        first_boot_error = 0;
        mmap_entries = 0;
        usable_bytes = 0;
        max_addr_lo = 0;
        // A figure left by an earlier test could otherwise pass for the result of this one.
        installed_bytes = 0;
    }

    static void bios_area_with_table() {
        const std::vector<uint8_t> t = smbios_table().device(0x1000).end().bytes;
        fixture::place(0xF5A10, t);
        // The entry point is on a 16-byte boundary and 0x20 bytes below the table, so its 31 bytes
        // do not run into it.
        fixture::place(0xF59F0, fixture::entry_point(0xF5A10, static_cast<uint16_t>(t.size())));
    }

    static void boot(uint32_t magic, uint32_t address) {
        // The probe runs whatever the check found and is not given the magic; the case with a
        // wrong magic still expects the tag's 16384 MiB.
        boot_check_handoff(magic, address);
        boot_probe_installed_memory(address);
    }
};

struct tag_case {
    const char *name;
    std::function<uint32_t(fake::boot_info &)> block;  // builds the block, gives its address
    uint32_t magic;
    uint32_t installed_mib;
};

void PrintTo(const tag_case &c, std::ostream *os) { *os << c.name; }

class boot_smbios_tag : public boot_smbios, public ::testing::WithParamInterface<tag_case> {};

TEST_P(boot_smbios_tag, InstalledMemoryComesFromTheRightSource) {
    bios_area_with_table();
    fake::boot_info b;
    b.mmap(fake::qemu_128_mib_map());
    // The address points at bytes held for b, so b has to stay alive until the boot functions are
    // done.
    const uint32_t address = GetParam().block(b);
    boot(GetParam().magic, address);
    EXPECT_EQ(installed_mib_for_desktop(), GetParam().installed_mib);
}

// A first tag with an unaccepted table ends the search for tags: empty sockets followed by a good
// table give 4096. A tag too short for a table is passed over instead, and the good one after it
// gives 16384.
INSTANTIATE_TEST_SUITE_P(
    blocks, boot_smbios_tag,
    ::testing::Values(
        tag_case{"NoTagUsesBiosArea", [](auto &b) { return b.end().address(); }, multiboot2_boot_magic,
                 bios_mib},
        tag_case{"AcceptedTagSkipsBiosArea", [](auto &b) { return b.smbios(sixteen_gib()).end().address(); },
                 multiboot2_boot_magic, 16384},
        tag_case{"TagWithUnsizedDeviceFallsBack",
                 [](auto &b) { return b.smbios(with_unsized()).end().address(); },
                 multiboot2_boot_magic, bios_mib},
        tag_case{"TagWithEmptySocketsFallsBack",
                 [](auto &b) { return b.smbios(empty_sockets()).end().address(); },
                 multiboot2_boot_magic, bios_mib},
        tag_case{"TagTheWalkRefusesFallsBack",
                 [](auto &b) { return b.smbios(refused()).end().address(); },
                 multiboot2_boot_magic, bios_mib},
        tag_case{"TagBelow22BytesIsSkipped",
                 [](auto &b) { return b.smbios(too_short()).smbios(sixteen_gib()).end().address(); },
                 multiboot2_boot_magic, 16384},
        tag_case{"OnlyTheFirstTagCounts",
                 [](auto &b) { return b.smbios(empty_sockets()).smbios(sixteen_gib()).end().address(); },
                 multiboot2_boot_magic, bios_mib},
        tag_case{"TagAfterBadTagIsNotRead",
                 [](auto &b) { return b.tag(99, 7).smbios(sixteen_gib()).end().address(); },
                 multiboot2_boot_magic, bios_mib},
        tag_case{"TagAfterEndTagIsNotRead", [](auto &b) { return b.end().smbios(sixteen_gib()).address(); },
                 multiboot2_boot_magic, bios_mib},
        tag_case{"TagRunningPastTotalSizeIsNotRead",
                 [](auto &b) {
                     b.smbios(sixteen_gib());
                     // Tags are padded to 8 bytes, by 7 at most, so a total that is 8 short cuts
                     // into the tag itself and not just its padding.
                     return b.address(static_cast<uint32_t>(b.size()) - 8);
                 },
                 multiboot2_boot_magic, bios_mib},
        tag_case{"TagIsReadAfterWrongMagic", [](auto &b) { return b.smbios(sixteen_gib()).end().address(); },
                 0x2BADB002, 16384},
        tag_case{"TagIsReadAtMisalignedAddress",
                 [](auto &b) {
                     // Static because the address is used after the lambda has returned; a local
                     // vector would be gone by then.
                     static std::vector<uint8_t> copy;
                     b.smbios(sixteen_gib()).end();
                     copy.assign(b.size() + 4, 0);  // 8-byte aligned storage, 4 bytes in
                     memcpy(copy.data() + 4, reinterpret_cast<const void *>(uintptr_t{b.address()}), b.size());
                     return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(copy.data() + 4));
                 },
                 multiboot2_boot_magic, 16384},
        tag_case{"TagIsSkippedWhenTotalSizeAbove16Mib",
                 [](auto &b) { return b.smbios(sixteen_gib()).end().address(0x1000001); },
                 multiboot2_boot_magic, bios_mib}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(boot_smbios, NoSourceLeavesInstalledMemoryAtZero) {
    fake::boot_info b;
    const uint32_t address = b.mmap(fake::qemu_128_mib_map()).smbios(with_unsized()).end().address();
    boot(multiboot2_boot_magic, address);
    // The known 1 GiB of the refused tag is not kept as a partial figure, and the memory map does
    // not stand in for it.
    EXPECT_EQ(installed_bytes, 0u);
    EXPECT_EQ(installed_mib_for_desktop(), 0u);
}

TEST_F(boot_smbios, AcceptedTotalOf2To52BytesGivesZeroMib) {
    // Two devices of 2^31 - 1 MiB and one of 2 MiB: 2^32 MiB, more than 32 bits of MiB.
    fake::boot_info b;
    smbios_table t;
    // 2 * (2^31 - 1) + 2 = 2^32 MiB, and times 2^20 that is 2^52 bytes.
    t.device(0x7FFF, 0x28, 0x7FFFFFFF).device(0x7FFF, 0x28, 0x7FFFFFFF).device(2).end();
    boot(multiboot2_boot_magic, b.mmap(fake::qemu_128_mib_map()).smbios(t.bytes).end().address());
    EXPECT_EQ(installed_bytes, 1ull << 52);
    EXPECT_EQ(installed_mib_for_desktop(), 0u);
}

TEST_F(boot_smbios, InstalledMibFromInstalledBytes) {
    const struct {
        uint64_t bytes;
        uint32_t mib;
    } cases[] = {{8ull << 30, 8192}, {(1ull << 52) - 1, 0xFFFFFFFF}, {1ull << 52, 0}, {~0ull, 0}};
    // The largest figure that fits is (2^52 - 1) / 2^20, rounded down to 0xFFFFFFFF. ~0 is 2^44 -
    // 1 MiB, which merely cut to 32 bits would also read 0xFFFFFFFF, so the expected 0 shows that
    // the range is checked.
    for (const auto &c : cases) {
        installed_bytes = c.bytes;
        EXPECT_EQ(installed_mib_for_desktop(), c.mib) << c.bytes;
    }
}

}  // namespace
