// A save cut off after every single sector write in turn (also inside a
// multi-sector write): fsck.fat finds nothing a cut may not leave, the file
// reads as the old or the new one whole, with one switch point, and no byte
// outside the partition changes. Then the cut volume takes a save again.
#include <gtest/gtest.h>
#include <string.h>

#include "engines/pkr_fat.h"
#include "support/fat_images.h"

using namespace fat_test;

namespace {

struct cut_case {
    const char *name;
    int fat_bits;
    uint32_t kib;
    const char *options;
    uint32_t filler;    // bytes of a file put in front, to place the chains
    uint32_t old_size;  // 0: no old file; the directory is missing too when no_dir
    bool no_dir;
    uint32_t new_size;
    bool multi_sector;  // clusters of several sectors: data goes in multi-sector writes
};

// mkfs.fat's FAT12 at 8 MiB has 2 KiB clusters and 341.3 entries a FAT
// sector, so cluster 341's entry straddles sectors 0 and 1. The fillers put
// the new chain across that boundary, or the old chain through 341; on
// FAT16 (2 KiB clusters, 256 entries a sector) the old chain from 255 to 257.
constexpr cut_case cases[] = {
    {"fat12_new_chain_across_fat_sectors", 12, 8192, "", 332 * 2048, 5000, false, 20000, true},
    {"fat12_old_chain_through_a_straddling_entry", 12, 8192, "", 336 * 2048, 16000, false, 3000, true},
    {"fat12_file_and_directory_created", 12, 8192, "", 339 * 2048, 0, true, 9000, true},
    {"fat16_old_chain_across_fat_sectors", 16, 16384, "", 252 * 2048, 5000, false, 9000, true},
    {"fat16_file_created_in_its_directory", 16, 16384, "", 0, 0, false, 2100, true},
    {"fat32_replaced", 32, 73728, "-s 2", 0, 3000, false, 6000, true},
    {"fat32_file_and_directory_created", 32, 40960, "-s 1", 0, 0, true, 1500, false},
};

class PowerCut : public ::testing::TestWithParam<cut_case> {};

void PrintTo(const cut_case &c, std::ostream *os) { *os << c.name; }

struct outcome {
    int read;
    std::vector<uint8_t> data;
};

outcome read_back(std::vector<uint8_t> bytes) {
    mem_disk d;
    d.bytes = std::move(bytes);
    const pkr_disk dev = d.disk();
    static pkr_fat_volume vol;
    outcome o{pkr_fat_find(&vol, &dev), {}};
    if (o.read != pkr_fs_ok) return o;
    o.data.assign(65536, 0);
    uint32_t size = 0;
    o.read = pkr_fat_read(&vol, "home/notes.txt", o.data.data(), 65536, &size);
    o.data.resize(o.read == pkr_fs_ok ? size : 0);
    return o;
}

TEST_P(PowerCut, EveryCutLeavesTheOldOrTheNewFile) {
    const cut_case &c = GetParam();
    temp_dir dir;
    const std::string v = dir.file("fat.img");
    mkfs(v, c.kib, c.fat_bits, "PELKOR", c.options);
    if (c.filler) put(v, "filler.bin", pattern(c.filler, 3));
    const std::vector<uint8_t> old_data = pattern(c.old_size, 1), new_data = pattern(c.new_size, 2);
    if (c.old_size) put(v, "home/notes.txt", old_data);
    else if (!c.no_dir) put(v, "home/readme.txt", bytes_of("readme\n"));
    const disk_image base = in_mbr(dir, v);
    const size_t lo = base.first * 512ull, hi = (base.first + base.sectors) * 512ull;

    // The uncut save: how many sectors it writes, and that it is whole.
    mem_disk whole;
    whole.bytes = base.bytes;
    pkr_disk dev = whole.disk();
    static pkr_fat_volume vol;
    ASSERT_EQ(pkr_fat_find(&vol, &dev), pkr_fs_ok);
    ASSERT_EQ(pkr_fat_save(&vol, "home/notes.txt", new_data.data(), c.new_size, 0), pkr_fs_ok);
    const uint32_t total = whole.sectors_written;
    ASSERT_GT(whole.write_calls, 0u);
    if (c.multi_sector) {
        ASSERT_LT(whole.write_calls, total) << "some write should span several sectors";
    }
    {
        std::string out;
        EXPECT_EQ(fsck(volume_file(dir, whole.bytes, base.first, base.sectors), &out), 0) << out;
    }

    uint32_t switched = 0;  // the first cut that shows the new file
    for (uint32_t cut = 0; cut <= total; ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(total) + " sectors");
        mem_disk d;
        d.bytes = base.bytes;
        d.write_budget = cut;
        dev = d.disk();
        ASSERT_EQ(pkr_fat_find(&vol, &dev), pkr_fs_ok);
        EXPECT_EQ(pkr_fat_save(&vol, "home/notes.txt", new_data.data(), c.new_size, 0),
                  cut < total ? pkr_fs_io_error : pkr_fs_ok);
        EXPECT_EQ(d.sectors_written, cut);
        EXPECT_EQ(memcmp(d.bytes.data(), base.bytes.data(), lo), 0) << "written before the partition";
        EXPECT_EQ(memcmp(d.bytes.data() + hi, base.bytes.data() + hi, base.bytes.size() - hi), 0)
            << "written after the partition";

        std::string out;
        fsck(volume_file(dir, d.bytes, base.first, base.sectors), &out);
        const std::vector<std::string> bad = unexpected_fsck_lines(out);
        EXPECT_TRUE(bad.empty()) << out;
        const std::vector<uint32_t> nowhere = links_to_nowhere(d.bytes, base.first);
        EXPECT_TRUE(nowhere.empty()) << "cluster " << nowhere[0] << " links to a free cluster or past the end";

        const outcome o = read_back(d.bytes);
        if (o.read == pkr_fs_ok && o.data == new_data) {
            if (!switched) switched = cut;
        } else {
            EXPECT_EQ(switched, 0u) << "the old file came back after the new one showed";
            if (c.old_size) {
                EXPECT_EQ(o.read, pkr_fs_ok);
                EXPECT_TRUE(o.data == old_data) << "neither the old nor the new file";
            } else {
                EXPECT_EQ(o.read, pkr_fs_missing);
            }
        }
        // Saving again on the cut volume works and leaves it clean but for
        // the clusters the cut lost.
        if (cut == total / 2) {
            d.write_budget = -1;
            d.cut_off = false;
            ASSERT_EQ(pkr_fat_find(&vol, &dev), pkr_fs_ok);
            ASSERT_EQ(pkr_fat_save(&vol, "home/notes.txt", old_data.data(), c.old_size, 0), pkr_fs_ok);
            fsck(volume_file(dir, d.bytes, base.first, base.sectors), &out);
            EXPECT_TRUE(unexpected_fsck_lines(out).empty()) << out;
            EXPECT_EQ(read_back(d.bytes).data, old_data);
        }
    }
    EXPECT_GT(switched, 0u);
}

INSTANTIATE_TEST_SUITE_P(Fat, PowerCut, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<cut_case> &i) { return std::string(i.param.name); });

}  // namespace
