// Partition discovery on tables sgdisk and sfdisk wrote, then damaged: the
// GPT's two CRCs, its agreement with the MBR in front of it, and the bounds
// on every entry. Also the CRC-32 the GPT uses, by its standard check values.
#include <gtest/gtest.h>
#include <string.h>

#include "engines/pkr_crc32.h"
#include "engines/pkr_part.h"
#include "support/fat_images.h"

using namespace fat_test;

namespace {

// Checks the partition scan and its CRC-32 against disks built with real tools and then edited one
// field at a time. A test makes an image file, loads it as a byte vector, and gives each case its
// own copy, so damage from one case can't reach the next. An edit that should get past the
// checksums ends with reseal(); one that should trip them leaves the old CRCs in place. scan()
// then runs the code over the copy and returns its result and list together.
TEST(Crc32, StandardCheckValues) {
    struct {
        const char *text;
        uint32_t crc;
    } cases[] = {
        {"", 0x00000000},
        {"a", 0xE8B7BE43},
        {"123456789", 0xCBF43926},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
    };
    for (const auto &c : cases) {
        const auto *p = reinterpret_cast<const uint8_t *>(c.text);
        const uint32_t n = static_cast<uint32_t>(strlen(c.text));
        EXPECT_EQ(pkr_crc32(p, n), c.crc) << c.text;
        // In two pieces, split anywhere, the same.
        for (uint32_t split = 0; split <= n; ++split)
            EXPECT_EQ(pkr_crc32_end(pkr_crc32_update(pkr_crc32_update(pkr_crc32_start, p, split), p + split, n - split)),
                      c.crc);
    }
}

// What one scan gave: the return code and the list it filled in.
struct scanned {
    int result;
    pkr_part_list list;
};

// Runs the scan on a private copy of the image and also checks how it behaves as a disk user: it
// must stay inside the disk and write nothing, for damaged tables too.
scanned scan(const std::vector<uint8_t> &bytes) {
    mem_disk d;
    d.bytes = bytes;
    const pkr_disk dev = d.disk();
    // Zeroed first, so a scan that fails without touching the list still reads as zero partitions.
    scanned s{};
    uint8_t sector[512];
    s.result = pkr_part_scan(&dev, sector, &s.list);
    EXPECT_FALSE(d.out_of_bounds);
    EXPECT_EQ(d.write_calls, 0u);
    return s;
}

// A 16 MiB disk with a GPT by sgdisk: partition 1 of 8 MiB at 2048 (basic
// data), partition 2 of 1 MiB at 20480 (Linux swap, never a FAT).
std::vector<uint8_t> gpt_disk(const temp_dir &dir) {
    const std::string path = dir.file("gpt.img");
    // 16 MiB is 32768 sectors of 512 bytes. Partition 1 takes 2048 to 18431 and partition 2 takes
    // 20480 to 22527.
    store(path, std::vector<uint8_t>(16 << 20, 0));
    std::string out;
    EXPECT_EQ(sh("sgdisk -o -n 1:2048:+8M -t 1:0700 -n 2:20480:+1M -t 2:8200 '" + path + "'", &out), 0) << out;
    return load(path);
}

// Table fields are little-endian and read here in host order, so these helpers need a
// little-endian host. memcpy avoids any alignment demand on the offset.
uint32_t u32(const std::vector<uint8_t> &b, size_t at) {
    uint32_t v;
    memcpy(&v, b.data() + at, 4);
    return v;
}
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }
void put64(std::vector<uint8_t> &b, size_t at, uint64_t v) { memcpy(b.data() + at, &v, 8); }

// Recomputes the array's CRC, then the header's, after an edit.
void reseal(std::vector<uint8_t> &b) {
    const uint32_t count = u32(b, 512 + 80), size = u32(b, 512 + 84);
    const uint64_t lba = u32(b, 512 + 72);
    // The cap keeps an edited count or entry size from driving the sum over more than 128 KiB of
    // the image.
    const uint32_t n = count * size < 128 * 1024 ? count * size : 128 * 1024;
    put32(b, 512 + 88, pkr_crc32(b.data() + lba * 512, n));
    put32(b, 512 + 16, 0);
    put32(b, 512 + 16, pkr_crc32(b.data() + 512, u32(b, 512 + 12)));
}

// Overwrites slot i (0 to 3) of the MBR's table, which starts at byte 446. Clearing it first
// leaves the status byte 0x00, a valid value, and the CHS fields zero.
void mbr_entry_at(std::vector<uint8_t> &b, int i, uint8_t type, uint32_t first, uint32_t sectors) {
    uint8_t *e = b.data() + 446 + 16 * i;
    memset(e, 0, 16);
    e[4] = type;
    memcpy(e + 8, &first, 4);
    memcpy(e + 12, &sectors, 4);
}

TEST(PartitionScan, GptChecks) {
    temp_dir dir;
    const std::vector<uint8_t> clean = gpt_disk(dir);
    {
        const scanned s = scan(clean);
        ASSERT_EQ(s.result, pkr_fs_ok);
        ASSERT_EQ(s.list.count, 1u) << "the swap partition is no place for FAT";
        EXPECT_EQ(s.list.part[0].first, 2048u);
        EXPECT_EQ(s.list.part[0].sectors, 16384u);
        EXPECT_EQ(s.list.part[0].source, pkr_part_gpt);
    }
    // A constant, so the captureless lambdas below can use it and still convert to plain function
    // pointers.
    const uint32_t n = 16384;
    struct gpt_case {
        const char *name;
        void (*edit)(std::vector<uint8_t> &);
        int result;
        uint32_t parts;
    } cases[] = {
        {"header CRC wrong", [](std::vector<uint8_t> &b) { b[512 + 40] ^= 1; }, pkr_fs_corrupt, 0},
        {"array CRC wrong", [](std::vector<uint8_t> &b) { b[1024 + 56] ^= 1; }, pkr_fs_corrupt, 0},
        {"no signature", [](std::vector<uint8_t> &b) { b[512] = 'X'; }, pkr_fs_corrupt, 0},
        {"protective entry ends inside the array",
         [](std::vector<uint8_t> &b) { mbr_entry_at(b, 0, 0xEE, 1, 2); }, pkr_fs_corrupt, 0},
        {"protective entry short of the usable area",
         [](std::vector<uint8_t> &b) { mbr_entry_at(b, 0, 0xEE, 1, 5000); }, pkr_fs_corrupt, 0},
        {"protective entry not at sector 1",
         [](std::vector<uint8_t> &b) { mbr_entry_at(b, 0, 0xEE, 2, 32767); }, pkr_fs_corrupt, 0},
        {"protective entry saying all of the disk",
         [](std::vector<uint8_t> &b) { mbr_entry_at(b, 0, 0xEE, 1, 0xFFFFFFFF); }, pkr_fs_ok, 1},
        {"hybrid entry matching its GPT partition",
         [](std::vector<uint8_t> &b) { mbr_entry_at(b, 1, 0x0C, 2048, 16384); }, pkr_fs_ok, 1},
        {"hybrid entry one sector short of it",
         [](std::vector<uint8_t> &b) { mbr_entry_at(b, 1, 0x0C, 2048, n - 1); }, pkr_fs_corrupt, 0},
        {"hybrid entry elsewhere, small protective entry",
         [](std::vector<uint8_t> &b) {
             // The protective entry covers sectors 1 to 63, which still holds the header and the
             // array (sectors 2 to 33). The second entry starts right behind it at 64, so the two
             // don't overlap.
             mbr_entry_at(b, 0, 0xEE, 1, 63);
             mbr_entry_at(b, 1, 0x0C, 64, 100);
         },
         pkr_fs_ok, 1},
        {"partition past the usable area",
         [](std::vector<uint8_t> &b) {
             // Offset 40 of an entry is its last sector. 40000 lies past the 32768 sectors of the
             // disk, and with valid CRCs only this entry is dropped; the scan itself succeeds.
             put64(b, 1024 + 40, 40000);
             reseal(b);
         },
         pkr_fs_ok, 0},
        {"partition ending before it starts",
         [](std::vector<uint8_t> &b) {
             // The last sector becomes 100 while the first stays 2048, so a length computed as
             // last - first + 1 would wrap if the order weren't checked.
             put64(b, 1024 + 40, 100);
             reseal(b);
         },
         pkr_fs_ok, 0},
        {"usable area past the disk",
         [](std::vector<uint8_t> &b) {
             // Offset 48 of the header is the last usable sector. 2^33 doesn't fit in 32 bits, so
             // the bound has to be judged on the full 64-bit field.
             put64(b, 512 + 48, 1ull << 33);
             reseal(b);
         },
         pkr_fs_corrupt, 0},
        {"more entries than the scan reads",
         [](std::vector<uint8_t> &b) {
             put32(b, 512 + 80, pkr_gpt_max_entries + 1);
             reseal(b);
         },
         pkr_fs_corrupt, 0},
        {"entries of 64 bytes",
         [](std::vector<uint8_t> &b) {
             // 64 is half the 128 bytes that a GPT entry takes at least.
             put32(b, 512 + 84, 64);
             reseal(b);
         },
         pkr_fs_corrupt, 0},
        {"array at sector 0",
         [](std::vector<uint8_t> &b) {
             put64(b, 512 + 72, 0);
             reseal(b);
         },
         pkr_fs_corrupt, 0},
        {"header larger than a sector",
         [](std::vector<uint8_t> &b) {
             // One byte more than the 512-byte sector buffer that scan() passes in.
             put32(b, 512 + 12, 513);
             put32(b, 512 + 16, 0);
         },
         pkr_fs_corrupt, 0},
    };
    for (const gpt_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = clean;
        c.edit(b);
        const scanned s = scan(b);
        EXPECT_EQ(s.result, c.result);
        EXPECT_EQ(s.list.count, c.parts);
    }
}

TEST(PartitionScan, MbrEntriesAreBounded) {
    temp_dir dir;
    const std::string path = dir.file("mbr.img");
    // 8 MiB is 16384 sectors, the bound that the cases below are measured against.
    store(path, std::vector<uint8_t>(8 << 20, 0));
    std::string out;
    ASSERT_EQ(sh("printf 'label: dos\\nstart=2048, size=4096, type=c\\nstart=6144, size=2048, type=82\\n"
                 "start=8192, size=4096, type=6\\n' | sfdisk -q --no-reread '" + path + "'", &out),
              0)
        << out;
    const std::vector<uint8_t> clean = load(path);
    {
        const scanned s = scan(clean);
        ASSERT_EQ(s.result, pkr_fs_ok);
        ASSERT_EQ(s.list.count, 2u);
        EXPECT_EQ(s.list.part[0].first, 2048u);
        EXPECT_EQ(s.list.part[0].index, 0u);
        EXPECT_EQ(s.list.part[1].first, 8192u);
        // The index is the slot in the MBR, not the place in the list: the swap entry in slot 1 is
        // skipped, yet the third entry keeps index 2.
        EXPECT_EQ(s.list.part[1].index, 2u);
    }
    struct mbr_case {
        const char *name;
        int entry;
        uint8_t type;
        uint32_t first, sectors;
        uint32_t parts;
    } cases[] = {
        {"ends one sector past the disk", 0, 0x0C, 2048, 16384 - 2048 + 1, 1},
        {"ends at the disk's end", 0, 0x0C, 2048, 16384 - 2048, 2},
        {"starts at sector 0", 0, 0x0C, 0, 100, 1},
        {"empty", 0, 0x0C, 2048, 0, 1},
        {"wraps past 2^32", 0, 0x0C, 0xFFFFFF00u, 0x200, 1},
        {"an extended partition", 0, 0x05, 2048, 4096, 1},
    };
    for (const mbr_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = clean;
        mbr_entry_at(b, c.entry, c.type, c.first, c.sectors);
        const scanned s = scan(b);
        EXPECT_EQ(s.result, pkr_fs_ok);
        EXPECT_EQ(s.list.count, c.parts);
    }
    // A status byte other than 0x00 and 0x80: boot code, not a table.
    std::vector<uint8_t> b = clean;
    // This is the status byte of slot 1, the swap entry that is never listed, yet it discredits
    // the whole table.
    b[446 + 16] = 0x12;
    EXPECT_EQ(scan(b).list.count, 0u);
    b = clean;
    // Breaks the 0x55 0xAA signature at the end of the sector.
    b[511] = 0;
    EXPECT_EQ(scan(b).list.count, 0u);
}

}  // namespace
