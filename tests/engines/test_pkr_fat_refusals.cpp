// What the FAT engine refuses, and that a refusal leaves the volume as it
// was: corrupt chains, a read-only device, a full volume or directory,
// failing I/O, names that are no short names, a file that is too long.
#include <gtest/gtest.h>
#include <string.h>

#include "engines/pkr_fat.h"
#include "support/fat_images.h"

using namespace fat_test;

namespace {

// A FAT12 volume on the whole device (mkfs.fat's 8 MiB: 2 KiB clusters),
// with the files mcopy put on it, mounted.
struct fat12_volume {
    temp_dir dir;
    mem_disk disk;
    pkr_disk dev{};
    pkr_fat_volume vol{};

    explicit fat12_volume(const std::vector<std::pair<std::string, std::vector<uint8_t>>> &files,
                          uint32_t kib = 8192, const std::string &options = "") {
        const std::string v = dir.file("fat.img");
        mkfs(v, kib, 12, "PELKOR", options);
        for (const auto &f : files) put(v, f.first, f.second);
        disk.bytes = load(v);
        dev = disk.disk();
        EXPECT_EQ(pkr_fat_find(&vol, &dev), pkr_fs_ok);
    }
    uint32_t u16(uint32_t at) const { return disk.bytes[at] | disk.bytes[at + 1] << 8; }
    uint32_t fat_offset() const { return u16(14) * 512; }
    uint32_t fat_bytes() const { return u16(22) * 512; }
    // The start cluster of a file in the root directory.
    uint32_t start_of(const char name[11]) const {
        const uint32_t root = fat_offset() + disk.bytes[16] * fat_bytes();
        for (uint32_t at = root; at < root + u16(17) * 32; at += 32)
            if (memcmp(disk.bytes.data() + at, name, 11) == 0) return u16(at + 26);
        ADD_FAILURE() << "no entry " << name;
        return 0;
    }
    uint32_t get(uint32_t c) const {
        const uint32_t at = fat_offset() + c + c / 2;
        const uint32_t raw = u16(at);
        return c & 1 ? raw >> 4 : raw & 0xFFF;
    }
    // Sets a FAT12 entry in both copies.
    void set(uint32_t c, uint32_t value) {
        for (uint32_t copy = 0; copy < 2; ++copy) {
            uint8_t *p = disk.bytes.data() + fat_offset() + copy * fat_bytes() + c + c / 2;
            if (c & 1) {
                p[0] = static_cast<uint8_t>((p[0] & 0x0F) | (value & 0x0F) << 4);
                p[1] = static_cast<uint8_t>(value >> 4);
            } else {
                p[0] = static_cast<uint8_t>(value);
                p[1] = static_cast<uint8_t>((p[1] & 0xF0) | (value >> 8 & 0x0F));
            }
        }
    }
    int read(const char *path, std::vector<uint8_t> *out) {
        out->assign(70000, 0);
        uint32_t size = 0;
        const int r = pkr_fat_read(&vol, path, out->data(), static_cast<uint32_t>(out->size()), &size);
        out->resize(r == pkr_fs_ok ? size : 0);
        return r;
    }
    int save(const char *path, const std::vector<uint8_t> &data) {
        return pkr_fat_save(&vol, path, data.data(), static_cast<uint32_t>(data.size()), 0);
    }
};

TEST(FatRefusals, CorruptChainsAreNeitherReadNorSavedOver) {
    // LOOP.TXT spans three clusters; each case breaks one link.
    struct chain_fault {
        const char *name;
        uint32_t which;  // 0, 1: the first or second cluster's entry
        int32_t value;   // -1: points back at the first cluster
    } faults[] = {
        {"a loop back to the start", 1, -1},
        {"a link to a free cluster", 1, 0},
        {"a link to the reserved cluster 1", 1, 1},
        {"a link past the last cluster", 1, 4083},
        {"a reserved value", 1, 0xFF6},
        {"the bad-cluster mark", 1, 0xFF7},
        {"an end after one of three clusters", 0, 0xFFF},
    };
    const std::vector<uint8_t> data = pattern(5000, 4);
    for (const chain_fault &f : faults) {
        SCOPED_TRACE(f.name);
        fat12_volume v({{"loop.txt", data}});
        const uint32_t first = v.start_of("LOOP    TXT");
        uint32_t c = first;
        for (uint32_t i = 0; i < f.which; ++i) c = v.get(c);
        v.set(c, f.value < 0 ? first : static_cast<uint32_t>(f.value));
        std::vector<uint8_t> out;
        EXPECT_EQ(v.read("loop.txt", &out), pkr_fs_bad_chain);
        const std::vector<uint8_t> before = v.disk.bytes;
        EXPECT_EQ(v.save("loop.txt", bytes_of("new")), pkr_fs_bad_chain);
        EXPECT_EQ(v.disk.write_calls, 0u);
        EXPECT_TRUE(v.disk.bytes == before);
    }
    // A chain longer than the size needs is read (fsck trims such chains).
    fat12_volume v({{"loop.txt", data}});
    std::vector<uint8_t> out;
    ASSERT_EQ(v.read("loop.txt", &out), pkr_fs_ok);
    EXPECT_EQ(out, data);
}

TEST(FatRefusals, ADirectoryWhoseClusterTheFatCallsFreeIsNotWrittenInto) {
    fat12_volume v({{"home/notes.txt", bytes_of("old\n")}});
    const uint32_t home = v.start_of("HOME       ");
    v.set(home, 0);
    std::vector<uint8_t> out;
    EXPECT_EQ(v.read("home/notes.txt", &out), pkr_fs_bad_chain);
    // A new file would go into the directory's cluster, and the directory
    // into a cluster the allocator sees as free: both refused.
    EXPECT_EQ(v.save("home/readme.txt", bytes_of("new")), pkr_fs_bad_chain);
    EXPECT_EQ(v.save("home/notes.txt", bytes_of("new")), pkr_fs_bad_chain);
    EXPECT_EQ(v.disk.write_calls, 0u);
}

TEST(FatRefusals, ReadOnlyDeviceIsReadButNeverWritten) {
    fat12_volume v({{"home/notes.txt", bytes_of("kept\n")}});
    v.disk.read_only = true;
    v.dev.read_only = true;
    std::vector<uint8_t> out;
    ASSERT_EQ(v.read("home/notes.txt", &out), pkr_fs_ok);
    EXPECT_EQ(out, bytes_of("kept\n"));
    EXPECT_EQ(v.save("home/notes.txt", bytes_of("new")), pkr_fs_read_only);
    EXPECT_EQ(v.save("home/other.txt", bytes_of("new")), pkr_fs_read_only);
    EXPECT_EQ(v.disk.write_calls, 0u);
}

TEST(FatRefusals, FullVolumeKeepsTheOldFile) {
    // A 1 MiB volume filled to its last free cluster by mcopy.
    temp_dir probe;
    mkfs(probe.file("p.img"), 1024, 12, "PELKOR");
    std::string out;
    sh("MTOOLS_SKIP_CHECK=1 mdir -i '" + probe.file("p.img") + "' ::", &out);
    std::string digits;
    for (char ch : out.substr(0, out.find("bytes free"))) {
        if (ch >= '0' && ch <= '9') digits += ch;
        else if (ch != ' ') digits.clear();
    }
    const uint32_t free_bytes = static_cast<uint32_t>(std::stoul(digits));
    const uint32_t cluster = 2048;  // mkfs.fat's choice at 1 MiB
    fat12_volume v({{"home/notes.txt", bytes_of("old\n")}, {"filler.bin", pattern(free_bytes - 3 * cluster, 5)}},
                   1024);
    // One free cluster is left: a two-cluster save does not fit, and nothing changes.
    const std::vector<uint8_t> before = v.disk.bytes;
    EXPECT_EQ(v.save("home/notes.txt", pattern(cluster + 1, 6)), pkr_fs_full);
    EXPECT_TRUE(v.disk.bytes == before);
    std::vector<uint8_t> read;
    ASSERT_EQ(v.read("home/notes.txt", &read), pkr_fs_ok);
    EXPECT_EQ(read, bytes_of("old\n"));
    // A one-cluster save still fits (the old cluster is freed after).
    EXPECT_EQ(v.save("home/notes.txt", pattern(cluster, 6)), pkr_fs_ok);
    ASSERT_EQ(v.read("home/notes.txt", &read), pkr_fs_ok);
    EXPECT_EQ(read, pattern(cluster, 6));
}

TEST(FatRefusals, FullRootDirectoryRefusesANewDirectory) {
    // A root of 16 entries: the label and 15 files.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (int i = 0; i < 15; ++i) files.push_back({"f" + std::to_string(i) + ".txt", bytes_of("x")});
    fat12_volume v(files, 8192, "-a -r 16");
    const std::vector<uint8_t> before = v.disk.bytes;
    EXPECT_EQ(v.save("home/notes.txt", bytes_of("new")), pkr_fs_full);
    EXPECT_TRUE(v.disk.bytes == before);
}

TEST(FatRefusals, FailingIoIsReportedAndTheOldFileStays) {
    fat12_volume v({{"home/notes.txt", bytes_of("old\n")}});
    v.disk.fail_writes = true;
    EXPECT_EQ(v.save("home/notes.txt", pattern(9000, 1)), pkr_fs_io_error);
    v.disk.fail_writes = false;
    std::vector<uint8_t> out;
    ASSERT_EQ(v.read("home/notes.txt", &out), pkr_fs_ok);
    EXPECT_EQ(out, bytes_of("old\n"));
    v.disk.fail_reads = true;
    EXPECT_EQ(v.read("home/notes.txt", &out), pkr_fs_io_error);
    EXPECT_EQ(v.save("home/notes.txt", bytes_of("x")), pkr_fs_io_error);
    pkr_fat_volume again{};
    EXPECT_EQ(pkr_fat_find(&again, &v.dev), pkr_fs_io_error);
}

TEST(FatRefusals, NamesAndSizesOutsideTheEngine) {
    fat12_volume v({{"home/notes.txt", bytes_of("old\n")}, {"readme", bytes_of("r")}});
    std::vector<uint8_t> out;
    // Paths that are no 8.3 short names, or go deeper than one directory.
    for (const char *path : {"home/toolongname.txt", "home/notes.text", "home/no:tes.txt", "a/b/c.txt", "home/",
                             "", "home/Notes.txt", "home/.txt"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(v.read(path, &out), pkr_fs_missing);
        EXPECT_EQ(v.save(path, bytes_of("x")), pkr_fs_missing);
    }
    EXPECT_EQ(v.read("home/readme.txt", &out), pkr_fs_missing);
    EXPECT_EQ(v.read("nothere/notes.txt", &out), pkr_fs_missing);
    // A file where the directory should be.
    EXPECT_EQ(v.read("readme/notes.txt", &out), pkr_fs_missing);
    EXPECT_EQ(v.save("readme/notes.txt", bytes_of("x")), pkr_fs_corrupt);
    // More clusters than a save may take.
    const std::vector<uint8_t> huge(pkr_fat_max_chain * 2048 + 1, 'x');
    EXPECT_EQ(v.save("home/notes.txt", huge), pkr_fs_too_long);
    EXPECT_EQ(v.disk.write_calls, 0u);
    EXPECT_EQ(v.save("home/notes.txt", std::vector<uint8_t>(pkr_fat_max_chain * 2048, 'y')), pkr_fs_ok);
}

TEST(FatRefusals, ALongNameInFrontOfTheEntryStillNamesTheSavedFile) {
    // mcopy gives "Notes.txt" a long-name entry in front of NOTES.TXT.
    fat12_volume v({{"home/Notes.txt", bytes_of("old\n")}});
    const std::vector<uint8_t> data = pattern(3000, 2);
    ASSERT_EQ(v.save("home/notes.txt", data), pkr_fs_ok);
    const std::string file = v.dir.file("after.img");
    store(file, v.disk.bytes);
    EXPECT_EQ(mcopy_out(file, "home/Notes.txt"), data);
    std::string out;
    EXPECT_EQ(fsck(file, &out), 0) << out;
    ASSERT_EQ(sh("MTOOLS_SKIP_CHECK=1 mdir -b -i '" + file + "' ::/home", &out), 0);
    EXPECT_NE(out.find("::/home/Notes.txt"), std::string::npos) << out;
}

}  // namespace
