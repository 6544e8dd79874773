// The FAT engine against volumes that mkfs.fat and mtools made: finding the
// PELKOR volume, reading what mcopy wrote, saving so that mtools reads the
// same bytes and fsck.fat finds nothing, and each refusal.
#include <gtest/gtest.h>
#include <string.h>

#include "engines/pkr_fat.h"
#include "support/fat_images.h"

using namespace fat_test;

namespace {

struct layout {
    const char *name;
    int fat_bits;
    uint32_t kib;
    const char *options;
};

// FAT12 at 8 MiB (entries straddle FAT sectors), FAT16 at 64 MiB, FAT32 at
// the smallest size whose cluster count is FAT32's with 512-byte clusters.
constexpr layout layouts[] = {
    {"fat12", 12, 8192, ""},
    {"fat16", 16, 65536, ""},
    {"fat32", 32, 40960, "-s 1"},
};

// A formatted volume with the two documents mcopy put on it, in an MBR
// partition, mounted through pkr_fat_find.
struct volume_case {
    temp_dir dir;
    disk_image image;
    mem_disk disk;
    pkr_disk dev{};
    pkr_fat_volume vol{};
    std::vector<uint8_t> readme = pattern(5000, 1), notes = bytes_of("my notes\n");

    explicit volume_case(const layout &l, bool with_files = true) {
        const std::string v = dir.file("fat.img");
        mkfs(v, l.kib, l.fat_bits, "PELKOR", l.options);
        if (with_files) {
            put(v, "home/readme.txt", readme);
            put(v, "home/notes.txt", notes);
        }
        image = in_mbr(dir, v);
        disk.bytes = image.bytes;
        dev = disk.disk();
    }
    int find() { return pkr_fat_find(&vol, &dev); }
    std::string volume() { return volume_file(dir, disk.bytes, image.first, image.sectors); }
    std::vector<uint8_t> outside() const {
        std::vector<uint8_t> o(disk.bytes.begin(), disk.bytes.begin() + image.first * 512ull);
        o.insert(o.end(), disk.bytes.begin() + (image.first + image.sectors) * 512ull, disk.bytes.end());
        return o;
    }
    std::vector<uint8_t> read(const char *path, uint32_t capacity, int *result) {
        std::vector<uint8_t> out(capacity + 1, 0xEE);
        uint32_t size = 0;
        *result = pkr_fat_read(&vol, path, out.data(), capacity, &size);
        out.resize(*result == pkr_fs_ok ? size : 0);
        return out;
    }
};

class FatLayouts : public ::testing::TestWithParam<layout> {};

TEST_P(FatLayouts, ReadsWhatMcopyWrote) {
    volume_case c(GetParam());
    ASSERT_EQ(c.find(), pkr_fs_ok);
    EXPECT_EQ(c.vol.type, GetParam().fat_bits);
    EXPECT_EQ(c.vol.first, c.image.first);
    int r;
    EXPECT_EQ(c.read("home/readme.txt", 65536, &r), c.readme);
    EXPECT_EQ(r, pkr_fs_ok);
    EXPECT_EQ(c.read("/HOME/NOTES.TXT", 65536, &r), c.notes);
    EXPECT_EQ(r, pkr_fs_ok);
    // A buffer of exactly the size is enough; one byte less is too short.
    EXPECT_EQ(c.read("home/readme.txt", 5000, &r), c.readme);
    uint8_t small[4999];
    uint32_t size = 0;
    EXPECT_EQ(pkr_fat_read(&c.vol, "home/readme.txt", small, sizeof small, &size), pkr_fs_too_long);
    EXPECT_EQ(size, 5000u);
}

TEST_P(FatLayouts, SavesWhatMtoolsAndFsckAccept) {
    volume_case c(GetParam(), false);
    ASSERT_EQ(c.find(), pkr_fs_ok);
    const std::vector<uint8_t> before = c.outside();
    // Created with its directory, then replaced longer, then shorter, then
    // emptied; the other document created beside it.
    const std::vector<uint8_t> versions[] = {bytes_of("first\n"), pattern(70000 / 2, 7), pattern(1300, 8), {}};
    for (const std::vector<uint8_t> &data : versions) {
        ASSERT_EQ(pkr_fat_save(&c.vol, "home/notes.txt", data.data(), static_cast<uint32_t>(data.size()),
                               pkr_fat_stamp(2024, 12, 21, 13, 45, 0)),
                  pkr_fs_ok);
        const std::string v = c.volume();
        EXPECT_EQ(mcopy_out(v, "home/notes.txt"), data);
        std::string out;
        EXPECT_EQ(fsck(v, &out), 0) << out;
        int r;
        EXPECT_EQ(c.read("home/notes.txt", 65536, &r), data);
    }
    const std::vector<uint8_t> readme = pattern(4097, 9);
    ASSERT_EQ(pkr_fat_save(&c.vol, "home/readme.txt", readme.data(), 4097, 0), pkr_fs_ok);
    const std::string v = c.volume();
    EXPECT_EQ(mcopy_out(v, "home/readme.txt"), readme);
    std::string out;
    EXPECT_EQ(fsck(v, &out), 0) << out;
    // Other systems show the short names in lower case.
    ASSERT_EQ(sh("MTOOLS_SKIP_CHECK=1 mdir -b -i '" + v + "' ::/home", &out), 0);
    EXPECT_NE(out.find("::/home/notes.txt"), std::string::npos) << out;
    EXPECT_NE(out.find("::/home/readme.txt"), std::string::npos) << out;
    ASSERT_EQ(sh("MTOOLS_SKIP_CHECK=1 mdir -b -i '" + v + "' ::/", &out), 0);
    EXPECT_NE(out.find("::/home/"), std::string::npos) << out;
    EXPECT_EQ(c.outside(), before);
    EXPECT_FALSE(c.disk.out_of_bounds);
}

TEST_P(FatLayouts, ReplacesAFileMcopyWroteAndFreesItsClusters) {
    volume_case c(GetParam());
    ASSERT_EQ(c.find(), pkr_fs_ok);
    const std::vector<uint8_t> data = pattern(3000, 3);
    ASSERT_EQ(pkr_fat_save(&c.vol, "home/readme.txt", data.data(), 3000, 0), pkr_fs_ok);
    const std::string v = c.volume();
    EXPECT_EQ(mcopy_out(v, "home/readme.txt"), data);
    EXPECT_EQ(mcopy_out(v, "home/notes.txt"), c.notes);
    std::string out;
    EXPECT_EQ(fsck(v, &out), 0) << out;  // a leaked old cluster would be "Reclaimed"
}

INSTANTIATE_TEST_SUITE_P(Fat, FatLayouts, ::testing::ValuesIn(layouts),
                         [](const ::testing::TestParamInfo<layout> &i) { return std::string(i.param.name); });

}  // namespace
