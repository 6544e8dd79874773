// The SMBIOS tables SeaBIOS builds under QEMU for -m 2048 and -m 20480,
// dumped by tests/kernel/dev/fixtures/make_smbios_fixtures.py.
#include <gtest/gtest.h>

#include <ostream>

#include "fakes/boot_info.h"
#include "fixtures/smbios_table.h"
#include "kernel/kernel.h"
#include "kernel/dev/smbios.h"

namespace {

struct seabios_case {
    uint32_t mib;
    uint32_t entry_address;  // where the dump holds the entry point
    uint32_t table_address;
    uint32_t table_length;
    uint32_t devices;  // QEMU splits its RAM into DIMMs of at most 16 GiB
};

void PrintTo(const seabios_case &c, std::ostream *os) { *os << "-m " << c.mib; }

std::string prefix(const seabios_case &c) { return "seabios_" + std::to_string(c.mib) + "m_"; }

class seabios : public ::testing::TestWithParam<seabios_case> {
protected:
    void SetUp() override {
        memset(fake::low_memory, 0, sizeof fake::low_memory);
        installed_bytes = 0;
        entry = fixture::load(prefix(GetParam()) + "entry.bin");
        table = fixture::load(prefix(GetParam()) + "table.bin");
    }

    // A BIOS area of arbitrary bytes holding the dumped entry point where
    // SeaBIOS put it, with the table at the address the entry point names.
    void load_bios_area() {
        uint32_t seed = 0x2545F491;
        for (uint32_t a = 0xF0000; a < 0x100000; ++a) {
            seed = seed * 1103515245u + 12345u;
            fake::low_memory[a] = static_cast<uint8_t>(seed >> 16);
        }
        fixture::place(GetParam().entry_address, entry);
        uint32_t address;
        memcpy(&address, &entry[0x18], 4);
        fixture::place(address, table);
    }

    std::vector<uint8_t> entry, table;
};

TEST_P(seabios, EntryPointNamesTheDumpedTable) {
    const seabios_case &c = GetParam();
    ASSERT_EQ(entry.size(), 0x1Fu);
    uint16_t length;
    uint32_t address;
    memcpy(&length, &entry[0x16], 2);
    memcpy(&address, &entry[0x18], 4);
    EXPECT_EQ(address, c.table_address);
    EXPECT_EQ(length, c.table_length);
    EXPECT_EQ(table.size(), c.table_length);
    uint8_t sum = 0;
    for (uint8_t b : entry) sum = static_cast<uint8_t>(sum + b);
    EXPECT_EQ(sum, 0) << "the dumped entry point keeps its checksum";
}

TEST_P(seabios, TableGivesInstalledMemoryAndChassis) {
    const seabios_case &c = GetParam();
    pkr_smbios_info info = {};
    ASSERT_EQ(pkr_smbios_parse(table.data(), static_cast<uint32_t>(table.size()), &info), 1);
    EXPECT_EQ(info.total_bytes, static_cast<uint64_t>(c.mib) << 20);
    EXPECT_EQ(info.device_count, c.devices);
    EXPECT_EQ(info.unsized_count, 0u);
    EXPECT_EQ(info.chassis_type, 1u);  // "Other"
}

TEST_P(seabios, SearchOfDumpedBiosAreaFindsIt) {
    load_bios_area();
    uint64_t installed = 0;
    ASSERT_EQ(pkr_smbios_search_bios_area(&installed), 1);
    EXPECT_EQ(installed, static_cast<uint64_t>(GetParam().mib) << 20);
}

TEST_P(seabios, BootWithoutSmbiosTagReportsItsMemory) {
    // GRUB passes no SMBIOS tag: the figure comes from the BIOS area.
    load_bios_area();
    fake::boot_info b;
    b.mmap(fake::qemu_128_mib_map()).end();
    const uint32_t address = b.address();
    boot_check_handoff(multiboot2_boot_magic, address);
    boot_probe_installed_memory(address);
    EXPECT_EQ(installed_mib_for_desktop(), GetParam().mib);
}

TEST_P(seabios, EntryPointInSmbiosTagIsRefusedAndBiosAreaFollows) {
    // The tag's first bytes "_S" read as type 0x5F with formatted length 83,
    // which runs past the 31 bytes.
    pkr_smbios_info info = {};
    EXPECT_EQ(pkr_smbios_parse(entry.data(), static_cast<uint32_t>(entry.size()), &info), 0);

    load_bios_area();
    fake::boot_info b;
    b.mmap(fake::qemu_128_mib_map()).smbios(entry).end();
    const uint32_t address = b.address();
    boot_check_handoff(multiboot2_boot_magic, address);
    boot_probe_installed_memory(address);
    EXPECT_EQ(installed_mib_for_desktop(), GetParam().mib);
}

INSTANTIATE_TEST_SUITE_P(qemu, seabios,
                         ::testing::Values(seabios_case{2048, 0xF59F0, 0xF5A10, 0x184, 1},
                                           seabios_case{20480, 0xF59A0, 0xF59C0, 0x1DA, 2}),
                         [](const auto &info) { return "m" + std::to_string(info.param.mib); });

}  // namespace
