// Installed memory on a UEFI machine: the SMBIOS 2.x entry point named by the
// EFI configuration table, and every firmware pointer checked before it is
// followed. Each case also leaves valid data where a wrong reading of the
// pointer (cut to 32 bits, wrapped, misaligned) would find it.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "fakes/boot_info.h"
#include "fixtures/efi_tables.h"
#include "fixtures/smbios_table.h"
#include "kernel/kernel.h"
#include "kernel/dev/smbios.h"

using fixture::efi_entry;
using fixture::efi_firmware;
using fixture::smbios_table;

namespace {

// Firmware tables are laid out in fake physical memory, and pkr_smbios_search_efi follows them
// from the system table to the configuration array, the entry point and the structure table. The
// walk cases each build one layout and expect either 3 GiB or nothing. The boot cases pass the
// system table's address in a multiboot2 tag and check when that path is used. Fake memory is
// shared state, so it is cleared first and then filled, and the firmware's fields must be set
// before place() writes them out.
constexpr uint64_t entry_at = 0x7F5C0000;  // OVMF's entry points are in reserved memory
constexpr uint64_t table_at = 0x7F5B0000;
// Differs from the 4096 and 8192 MiB used for the other sources below, so a boot test can tell
// where its figure came from.
constexpr uint64_t three_gib = 3ull << 30;

// 0x7FFF refers to the extended size, and 3072 MiB there is 3 GiB.
std::vector<uint8_t> three_gib_table() { return smbios_table().enclosure(1).device(0x7FFF, 0x28, 3072).end().bytes; }

// A good entry point at `at` naming a good 3 GiB table at `table`.
void good_entry(uint64_t at, uint64_t table = table_at, uint8_t length = 0x1F) {
    const std::vector<uint8_t> t = three_gib_table();
    fake::place(table, t);
    // The entry point holds its table's address in 32 bits and the length in 16, hence the casts;
    // the table must lie below 4 GiB.
    fake::place(at, fixture::entry_point(static_cast<uint32_t>(table), static_cast<uint16_t>(t.size()), length));
}

// The wanted entry comes last, so the walk has to compare GUIDs and pass over the ACPI and SMBIOS
// 3 entries instead of taking the first.
std::vector<efi_entry> others_then_smbios(uint64_t at) {
    return {{fixture::acpi20_guid, 0x7FB7E014}, {fixture::smbios3_guid, 0x7F5C1000}, {fixture::smbios2_guid, at}};
}

class smbios_efi : public ::testing::Test {
protected:
    void SetUp() override {
        memset(fake::low_memory, 0, sizeof fake::low_memory);
        // Blocks from an earlier case could otherwise satisfy a pointer that this case expects to
        // lead nowhere.
        fake::physical_blocks.clear();
        fake::physical_requests.clear();
    }

    // The search as the boot path calls it: a refusal leaves the figure at 0.
    static uint64_t search(const efi_firmware &f, uint64_t system_table) {
        uint64_t bytes = 0;
        const int found = pkr_smbios_search_efi(system_table, f.wide, &bytes);
        // Ties the return value to the output: a refusal must leave the 0 in place, and a success
        // must give a total above 0.
        EXPECT_EQ(found != 0, bytes != 0);
        return bytes;
    }
};

// An installed value of 0 stands for a refusal. Most of those cases still place a good entry
// point, so a walk that skips the check in question comes back with 3 GiB and fails.
struct walk_case {
    const char *name;
    std::function<uint64_t(efi_firmware &)> build;  // sets up memory, gives the tag's pointer
    uint64_t installed;
};

void PrintTo(const walk_case &c, std::ostream *os) { *os << c.name; }

class smbios_efi_walk : public smbios_efi, public ::testing::WithParamInterface<walk_case> {};

TEST_P(smbios_efi_walk, FollowsOnlySoundPointers) {
    efi_firmware f;
    // Runs before the search because it also settles f.wide, which the search is given along with
    // the pointer.
    const uint64_t pointer = GetParam().build(f);
    EXPECT_EQ(search(f, pointer), GetParam().installed);
}

INSTANTIATE_TEST_SUITE_P(
    tables, smbios_efi_walk,
    ::testing::Values(
        walk_case{"SmbiosGuidFoundAmongOthers",
                  [](efi_firmware &f) {
                      good_entry(entry_at);
                      f.entries = others_then_smbios(entry_at);
                      f.place();
                      return f.system_table;
                  },
                  three_gib},
        walk_case{"ThirtyTwoBitLayout",
                  [](efi_firmware &f) {
                      good_entry(entry_at);
                      f.wide = false;
                      // 0x1C is 28, a multiple of 4 but not of 8; the same address is refused
                      // further down in the 64-bit layout.
                      f.system_table = 0x7F5EB01C;  // 4-byte alignment is enough there
                      f.entries = others_then_smbios(entry_at);
                      f.place();
                      return f.system_table;
                  },
                  three_gib},
        walk_case{"LongEntryPointOf0x20Bytes",
                  [](efi_firmware &f) {
                      good_entry(entry_at, table_at, 0x20);
                      f.entries = {{fixture::smbios2_guid, entry_at}};
                      f.place();
                      return f.system_table;
                  },
                  three_gib},
        walk_case{"OnlyTheSmbios3EntryGivesUnknown",
                  [](efi_firmware &f) {
                      good_entry(entry_at);
                      // Both entries name a good 2.x entry point under other GUIDs, so a walk that
                      // went by the contents at the address would wrongly find it.
                      f.entries = {{fixture::smbios3_guid, entry_at}, {fixture::acpi20_guid, entry_at}};
                      f.place();
                      return f.system_table;
                  },
                  0},
        walk_case{"EntryPointerAbove4GibRefused",
                  [](efi_firmware &f) {
                      good_entry(entry_at);  // what the pointer cut to 32 bits names
                      // 0x7F5C0000 + 2^32 = 0x17F5C0000, whose low 32 bits are the good address
                      // again.
                      f.entries = {{fixture::smbios2_guid, entry_at + (1ull << 32)}};
                      f.place();
                      return f.system_table;
                  },
                  0},
        walk_case{"SystemTablePointerAbove4GibRefused",
                  [](efi_firmware &f) {
                      good_entry(entry_at);
                      f.entries = {{fixture::smbios2_guid, entry_at}};
                      f.place();
                      return f.system_table + (1ull << 32);
                  },
                  0},
        walk_case{"ArrayPointerAbove4GibRefused",
                  [](efi_firmware &f) {
                      good_entry(entry_at);
                      f.entries = {{fixture::smbios2_guid, entry_at}};
                      f.place();
                      // Done after place(), which writes the block. The array pointer is at offset
                      // 112 in the 64-bit system table, and its byte 4 holds bits 32 to 39, so a 1
                      // there adds 4 GiB.
                      fake::physical_blocks[f.system_table][112 + 4] = 1;  // the array named 4 GiB higher
                      return f.system_table;
                  },
                  0},
        walk_case{"CountRunningPast4GibRefused",
                  [](efi_firmware &f) {
                      good_entry(entry_at);
                      // 0xFFFFFF00 + 11 * 24 = 0x100000008. The first entry is good and lies below
                      // 4 GiB, so the whole extent has to be checked before any entry is used.
                      f.array = 0xFFFFFF00;
                      f.entries = {{fixture::smbios2_guid, entry_at}};
                      f.array_room = 0x100;
                      f.count = 11;  // 264 bytes: 8 past the last byte below 4 GiB
                      f.place();
                      return f.system_table;
                  },
                  0},
        walk_case{"CountOver1024Refused",
                  [](efi_firmware &f) {
                      good_entry(entry_at);
                      f.entries = {{fixture::smbios2_guid, entry_at}};
                      f.count = 1025;
                      // Room for all 1025 entries, 24600 bytes, so the count is refused for its
                      // size and not for want of memory behind it.
                      f.array_room = 1025 * 24;
                      f.place();
                      return f.system_table;
                  },
                  0},
        walk_case{"CountOf1024Walked",
                  [](efi_firmware &f) {
                      good_entry(entry_at);
                      // 1023 other entries and the wanted one make 1024, the highest count
                      // allowed. The match is in the last place, so a walk that stops one early
                      // misses it.
                      f.entries.assign(1023, {fixture::acpi20_guid, 0x7FB7E014});
                      f.entries.push_back({fixture::smbios2_guid, entry_at});
                      f.place();
                      return f.system_table;
                  },
                  three_gib},
        walk_case{"CountOfZeroRefused",
                  [](efi_firmware &f) {
                      good_entry(entry_at);
                      f.entries = {{fixture::smbios2_guid, entry_at}};
                      // A good entry still lies in the array, so a walk that read one before
                      // looking at the count would find it.
                      f.count = 0;
                      f.place();
                      return f.system_table;
                  },
                  0},
        walk_case{"Count32BitCutFrom64Refused",
                  [](efi_firmware &f) {
                      good_entry(entry_at);
                      f.entries = {{fixture::smbios2_guid, entry_at}};
                      f.count = (1ull << 32) + 1;  // 1 when cut to 32 bits
                      f.place();
                      return f.system_table;
                  },
                  0},
        walk_case{"MisalignedSystemTableRefused",
                  [](efi_firmware &f) {
                      good_entry(entry_at);
                      // The address leaves 4 when divided by 8, which is too little alignment for
                      // the 64-bit layout; all else in this case is good.
                      f.system_table = 0x7F5EB01C;
                      f.entries = {{fixture::smbios2_guid, entry_at}};
                      f.place();
                      return f.system_table;
                  },
                  0},
        walk_case{"MisalignedArrayRefused",
                  [](efi_firmware &f) {
                      good_entry(entry_at);
                      // Off by 4 in the same way, this time for the array, while the system table
                      // keeps its usual address.
                      f.array = 0x7F5EA004;
                      f.entries = {{fixture::smbios2_guid, entry_at}};
                      f.place();
                      return f.system_table;
                  },
                  0},
        walk_case{"WrongSignatureRefused",
                  [](efi_firmware &f) {
                      good_entry(entry_at);
                      f.signature = 0x5453595320494250ull;
                      f.entries = {{fixture::smbios2_guid, entry_at}};
                      f.place();
                      return f.system_table;
                  },
                  0},
        walk_case{"ZeroPointersRefused",
                  [](efi_firmware &f) {
                      // No entry point is placed in this case. The GUID matches, but an address of
                      // 0 must count as no entry point.
                      f.entries = {{fixture::smbios2_guid, 0}};
                      f.place();
                      return f.system_table;
                  },
                  0},
        walk_case{"CorruptedEntryPointRefused",
                  [](efi_firmware &f) {
                      good_entry(entry_at);
                      // The low byte of the table address goes from 0x00 to 0x10, so the entry
                      // names 0x7F5B0010. Neither checksum is adjusted, and they have to catch it.
                      fake::physical_blocks[entry_at][0x18] ^= 0x10;  // the table address, checksum kept
                      f.entries = {{fixture::smbios2_guid, entry_at}};
                      f.place();
                      return f.system_table;
                  },
                  0},
        walk_case{"CorruptedIntermediateAnchorRefused",
                  [](efi_firmware &f) {
                      good_entry(entry_at);
                      auto &e = fake::physical_blocks[entry_at];
                      e[0x10] = '-';
                      // '_' is 0x5F and '-' is 0x2D, so the anchor byte drops by 0x32 and the
                      // outer checksum rises by the same. A check of the outer sum alone would let
                      // this entry through.
                      e[4] = static_cast<uint8_t>(e[4] + '_' - '-');  // the outer checksum still holds
                      f.entries = {{fixture::smbios2_guid, entry_at}};
                      f.place();
                      return f.system_table;
                  },
                  0},
        walk_case{"CorruptedEntryThenGoodOneFound",
                  [](efi_firmware &f) {
                      good_entry(entry_at);
                      // A second entry point with a table of its own, so that it does not depend
                      // on anything the damaged one names.
                      good_entry(entry_at + 0x1000, table_at + 0x1000);
                      fake::physical_blocks[entry_at][0x05] = 0x1E;  // a length no entry point has
                      f.entries = {{fixture::smbios2_guid, entry_at}, {fixture::smbios2_guid, entry_at + 0x1000}};
                      f.place();
                      return f.system_table;
                  },
                  three_gib},
        walk_case{"TableReachingPast4GibRefused",
                  [](efi_firmware &f) {
                      const std::vector<uint8_t> t = three_gib_table();
                      // The 16 bytes placed end exactly at 4 GiB, while the entry point gives the
                      // full length of the table, which is longer. An end computed in 32 bits
                      // would wrap round to a small address.
                      fake::place(0xFFFFFFF0, std::vector<uint8_t>(t.begin(), t.begin() + 16));
                      fake::place(entry_at, fixture::entry_point(0xFFFFFFF0, static_cast<uint16_t>(t.size())));
                      f.entries = {{fixture::smbios2_guid, entry_at}};
                      f.place();
                      return f.system_table;
                  },
                  0},
        walk_case{"TableWithUnsizedDeviceGivesUnknown",
                  [](efi_firmware &f) {
                      // Every pointer is good here; the table is turned down for its device of
                      // unknown size, as it is when it comes from the other sources.
                      const std::vector<uint8_t> t = smbios_table().device(0x0400).device(0xFFFF).end().bytes;
                      fake::place(table_at, t);
                      fake::place(entry_at, fixture::entry_point(static_cast<uint32_t>(table_at),
                                                                 static_cast<uint16_t>(t.size())));
                      f.entries = {{fixture::smbios2_guid, entry_at}};
                      f.place();
                      return f.system_table;
                  },
                  0}),
    [](const auto &info) { return std::string(info.param.name); });

// The boot path: the EFI table is asked only after the tag and the BIOS area.
class boot_smbios_efi : public smbios_efi {
protected:
    void SetUp() override {
        // Must come first: it empties the physical blocks, and would wipe out the entry point and
        // firmware placed below.
        smbios_efi::SetUp();
        first_boot_error = 0;
        mmap_entries = 0;
        usable_bytes = 0;
        max_addr_lo = 0;
        installed_bytes = 0;
        good_entry(entry_at);
        firmware.entries = others_then_smbios(entry_at);
        firmware.place();
    }

    static fake::boot_info &efi64_tag(fake::boot_info &b, uint64_t pointer) {
        std::vector<uint8_t> p(8);
        memcpy(p.data(), &pointer, 8);
        // 8 bytes of tag header and the 8-byte pointer make the size of 16.
        return b.tag(12, 16, p);
    }

    static fake::boot_info &efi32_tag(fake::boot_info &b, uint32_t pointer) {
        std::vector<uint8_t> p(4);
        memcpy(p.data(), &pointer, 4);
        // The 32-bit counterpart has tag type 11 and a size of 8 + 4 = 12 bytes.
        return b.tag(11, 12, p);
    }

    static uint32_t boot(uint32_t address) {
        boot_check_handoff(multiboot2_boot_magic, address);
        boot_probe_installed_memory(address);
        return installed_mib_for_desktop();
    }

    // SetUp has already placed this in the 64-bit layout, so a test that changes a field must call
    // place() again.
    efi_firmware firmware;
};

TEST_F(boot_smbios_efi, SixtyFourBitTagNamesTheTable) {
    fake::boot_info b;
    b.mmap(fake::qemu_128_mib_map());
    const uint32_t address = efi64_tag(b, firmware.system_table).end().address();
    EXPECT_EQ(boot(address), 3072u);
    EXPECT_TRUE(boot_on_uefi(address));
}

TEST_F(boot_smbios_efi, ThirtyTwoBitTagNamesTheTable) {
    firmware.wide = false;
    // Writes the tables anew in the 32-bit layout; the tag type must agree with it, as the offsets
    // in the system table differ between the two.
    firmware.place();
    fake::boot_info b;
    b.mmap(fake::qemu_128_mib_map());
    EXPECT_EQ(boot(efi32_tag(b, static_cast<uint32_t>(firmware.system_table)).end().address()), 3072u);
}

// The EFI table stays reachable in both halves and would give 3072. The BIOS area gives 4096 in
// the first, and the SMBIOS tag gives 8192 in the second.
TEST_F(boot_smbios_efi, BiosAreaAndTagComeFirst) {
    const std::vector<uint8_t> t = smbios_table().device(0x1000).end().bytes;
    fixture::place(0xF5A10, t);
    fixture::place(0xF59F0, fixture::entry_point(0xF5A10, static_cast<uint16_t>(t.size())));
    fake::boot_info b;
    b.mmap(fake::qemu_128_mib_map());
    EXPECT_EQ(boot(efi64_tag(b, firmware.system_table).end().address()), 4096u);

    // Starts the second boot without the 4096 MiB of the first, and the memset below removes the
    // BIOS area's table so that the tag is what answers.
    installed_bytes = 0;
    memset(fake::low_memory, 0, sizeof fake::low_memory);
    fake::boot_info c;
    c.mmap(fake::qemu_128_mib_map()).smbios(smbios_table().device(0x2000).end().bytes);
    EXPECT_EQ(boot(efi64_tag(c, firmware.system_table).end().address()), 8192u);
}

TEST_F(boot_smbios_efi, BiosBootHasNoEfiTagAndNoTableWalk) {
    fake::boot_info b;
    const uint32_t address = b.mmap(fake::qemu_128_mib_map()).end().address();
    EXPECT_EQ(boot(address), 0u);
    EXPECT_FALSE(boot_on_uefi(address));
    // The firmware tables are in place, but no tag names them. All addresses requested must stay
    // below 1 MiB, which shows that nothing went looking for them.
    for (const auto &r : fake::physical_requests) EXPECT_LT(r.first, 0x100000u) << std::hex << r.first;
}

TEST_F(boot_smbios_efi, ShortEfiTagIsSkipped) {
    fake::boot_info b;
    b.mmap(fake::qemu_128_mib_map());
    std::vector<uint8_t> p(8);
    memcpy(p.data(), &firmware.system_table, 8);
    // The tag states 12 bytes although all 8 bytes of the pointer are supplied. A reader that
    // ignored the stated size would follow the pointer and report 3072.
    EXPECT_EQ(boot(b.tag(12, 12, p).end().address()), 0u);
}

}  // namespace
