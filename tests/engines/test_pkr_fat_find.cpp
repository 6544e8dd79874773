// Finding the save volume: wherever the tools put a FAT volume labelled
// PELKOR (whole device, MBR, GPT, the ISO's appended partition) it is found
// and read; no label, two labels and malformed boot sectors are told apart.
#include <gtest/gtest.h>
#include <string.h>

#include "engines/pkr_fat.h"
#include "support/fat_images.h"

using namespace fat_test;

namespace {

const std::vector<uint8_t> notes = bytes_of("notes on the stick\n");

// The volume file: FAT12 of 8 MiB labelled as asked, with home/notes.txt.
std::string make_volume(const temp_dir &dir, const std::string &name, const std::string &label, int bits = 12,
                        uint32_t kib = 8192) {
    const std::string v = dir.file(name);
    mkfs(v, kib, bits, label);
    put(v, "home/notes.txt", notes);
    return v;
}

// Where a FAT12/16 volume's fixed root directory starts, from its boot sector.
uint32_t root_offset(const std::vector<uint8_t> &vol) {
    return (vol[14] + (vol[15] << 8) + vol[16] * (vol[22] + (vol[23] << 8))) * 512;
}

struct found {
    int result;
    pkr_fat_volume vol;
};

found find_in(std::vector<uint8_t> bytes) {
    mem_disk disk;
    disk.bytes = std::move(bytes);
    const pkr_disk dev = disk.disk();
    found f{};
    f.result = pkr_fat_find(&f.vol, &dev);
    if (f.result == pkr_fs_ok) {
        uint8_t out[64];
        uint32_t size = 0;
        EXPECT_EQ(pkr_fat_read(&f.vol, "home/notes.txt", out, sizeof out, &size), pkr_fs_ok);
        EXPECT_EQ(std::vector<uint8_t>(out, out + size), notes);
    }
    EXPECT_EQ(disk.write_calls, 0u);
    EXPECT_FALSE(disk.out_of_bounds);
    return f;
}

std::vector<uint8_t> iso(const temp_dir &dir, std::string cmd) {
    sh("mkdir -p '" + dir.file("tree/boot/grub") + "' && echo kernel > '" + dir.file("tree/boot/k") + "'");
    cmd.replace(cmd.find("TREE"), 4, dir.file("tree"));
    std::string out;
    EXPECT_EQ(sh(cmd, &out), 0) << cmd << "\n" << out;
    return load(dir.file("out.iso"));
}

TEST(FatFind, FindsTheVolumeWhereverTheToolsPutIt) {
    struct placement {
        const char *name;
        uint8_t source;
        uint32_t first;  // 0: whatever the tool chose
    };
    temp_dir dir;
    const std::string v = make_volume(dir, "fat.img", "PELKOR");
    const std::string v16 = make_volume(dir, "fat16.img", "PELKOR", 16, 16384);
    // The types FAT volumes carry, and the data types other systems give them.
    for (const char *type : {"1", "6", "c", "e", "ef", "7", "83"}) {
        SCOPED_TRACE(type);
        const found f = find_in(in_mbr(dir, std::string(type) == "6" ? v16 : v, type).bytes);
        ASSERT_EQ(f.result, pkr_fs_ok);
        EXPECT_EQ(f.vol.first, 2048u);
        EXPECT_EQ(f.vol.source, pkr_part_mbr);
    }
    {
        const found f = find_in(in_gpt(dir, v).bytes);
        ASSERT_EQ(f.result, pkr_fs_ok);
        EXPECT_EQ(f.vol.first, 2048u);
        EXPECT_EQ(f.vol.source, pkr_part_gpt);
    }
    {
        const found f = find_in(load(v));
        ASSERT_EQ(f.result, pkr_fs_ok);
        EXPECT_EQ(f.vol.first, 0u);
        EXPECT_EQ(f.vol.source, pkr_part_whole);
    }
    // The ISO with the volume appended as a partition: an MBR, a GPT, and
    // grub-mkrescue's hybrid of both with its EFI partition in front.
    struct iso_case {
        const char *name, *command;
        uint8_t source;
    } isos[] = {
        {"xorriso mbr", "xorriso -as mkisofs -o OUT -append_partition 2 0x0c FAT TREE", pkr_part_mbr},
        {"xorriso gpt", "xorriso -as mkisofs -o OUT -appended_part_as_gpt -append_partition 2 0x0c FAT TREE",
         pkr_part_gpt},
        {"grub-mkrescue", "grub-mkrescue -o OUT TREE -- -append_partition 3 0x0c FAT", pkr_part_gpt},
    };
    for (const iso_case &c : isos) {
        SCOPED_TRACE(c.name);
        std::string cmd = c.command;
        cmd.replace(cmd.find("OUT"), 3, dir.file("out.iso"));
        cmd.replace(cmd.find("FAT"), 3, v);
        const std::vector<uint8_t> image = iso(dir, cmd);
        const found f = find_in(image);
        ASSERT_EQ(f.result, pkr_fs_ok);
        EXPECT_EQ(f.vol.source, c.source);
        // The volume is the one appended, byte for byte at its start.
        const std::vector<uint8_t> fat = load(v);
        ASSERT_LE((f.vol.first + 1) * 512ull, image.size());
        EXPECT_EQ(memcmp(image.data() + f.vol.first * 512ull, fat.data(), 512), 0);
    }
}

TEST(FatFind, LabelsDecideWhichVolumeIsOurs) {
    temp_dir dir;
    EXPECT_EQ(find_in(in_mbr(dir, make_volume(dir, "a.img", "")).bytes).result, pkr_fs_no_volume);
    EXPECT_EQ(find_in(in_mbr(dir, make_volume(dir, "b.img", "OTHER")).bytes).result, pkr_fs_no_volume);
    EXPECT_EQ(find_in(in_mbr(dir, make_volume(dir, "c.img", "PELKOR2")).bytes).result, pkr_fs_no_volume);
    // A partition type nothing formats FAT on is not looked into.
    EXPECT_EQ(find_in(in_mbr(dir, make_volume(dir, "d.img", "PELKOR"), "82").bytes).result, pkr_fs_no_volume);

    // The root directory's label entry is what other systems show, so it
    // wins over the boot sector's field.
    const std::string v = make_volume(dir, "e.img", "PELKOR");
    std::vector<uint8_t> vol = load(v);
    const uint32_t root = root_offset(vol);
    ASSERT_EQ(memcmp(vol.data() + root, "PELKOR     ", 11), 0) << "mkfs.fat writes the label entry first";
    ASSERT_EQ(vol[root + 11], 0x08);
    std::vector<uint8_t> renamed = vol;
    memcpy(renamed.data() + root, "OTHER      ", 11);
    EXPECT_EQ(find_in(renamed).result, pkr_fs_no_volume);
    std::vector<uint8_t> boot_other = vol;
    memcpy(boot_other.data() + 43, "OTHER      ", 11);
    EXPECT_EQ(find_in(boot_other).result, pkr_fs_ok);
    // Without a label entry the boot sector's field is the label.
    std::vector<uint8_t> no_entry = vol;
    no_entry[root] = 0xE5;
    EXPECT_EQ(find_in(no_entry).result, pkr_fs_ok);
    memcpy(no_entry.data() + 43, "OTHER      ", 11);
    EXPECT_EQ(find_in(no_entry).result, pkr_fs_no_volume);
}

TEST(FatFind, TwoVolumesLabelledPelkorAreNeitherUsed) {
    temp_dir dir;
    const std::string a = make_volume(dir, "a.img", "PELKOR"), b = make_volume(dir, "b.img", "PELKOR");
    const std::string c = make_volume(dir, "c.img", "OTHER");
    for (const std::string &second : {b, c}) {
        const std::vector<uint8_t> va = load(a), vb = load(second);
        std::vector<uint8_t> disk((2048 + 2 * 16384 + 2048) * 512ull, 0);
        store(dir.file("two.img"), disk);
        ASSERT_EQ(sh("printf 'label: dos\\nstart=2048, size=16384, type=c\\nstart=18432, size=16384, type=c\\n' | "
                     "sfdisk -q --no-reread '" + dir.file("two.img") + "'"),
                  0);
        disk = load(dir.file("two.img"));
        memcpy(disk.data() + 2048 * 512ull, va.data(), va.size());
        memcpy(disk.data() + 18432 * 512ull, vb.data(), vb.size());
        const found f = find_in(disk);
        if (second == b) {
            EXPECT_EQ(f.result, pkr_fs_two_volumes);
        } else {
            EXPECT_EQ(f.result, pkr_fs_ok);
            EXPECT_EQ(f.vol.first, 2048u);
        }
    }
}

// Boot-sector fields as offsets and values to plant.
struct boot_fault {
    const char *name;
    uint32_t offset;
    uint32_t bytes;
    uint32_t value;
};

TEST(FatFind, MalformedBootSectorsAreCorruptNotOurs) {
    temp_dir dir;
    const std::string v12 = make_volume(dir, "a.img", "PELKOR");
    const std::string v32 = dir.file("b.img");
    mkfs(v32, 40960, 32, "PELKOR", "-s 1");
    put(v32, "home/notes.txt", notes);
    const boot_fault faults12[] = {
        {"no 0x55 0xAA signature", 510, 2, 0},
        {"1024 bytes per sector", 11, 2, 1024},
        {"zero sectors per cluster", 13, 1, 0},
        {"three sectors per cluster", 13, 1, 3},
        {"no reserved sector", 14, 2, 0},
        {"no FAT", 16, 1, 0},
        {"FATs past the end", 22, 2, 9000},
        {"more sectors than the partition", 19, 2, 16385},
        {"a FAT too small for the clusters", 22, 2, 2},
        {"a cluster count of FAT16 in a FAT12 layout", 13, 1, 1},
        {"a FAT32 layout on FAT12", 22, 2, 0},
        {"no jump", 0, 1, 0},
    };
    const boot_fault faults32[] = {
        {"a FAT16 cluster count in a FAT32 layout", 13, 1, 2},
        {"root cluster past the end", 44, 4, 0x00100000},
        {"root entries on FAT32", 17, 2, 512},
    };
    for (int which = 0; which < 2; ++which) {
        const std::vector<uint8_t> clean = load(which ? v32 : v12);
        const disk_image placed = in_mbr(dir, which ? v32 : v12);
        for (const boot_fault &f : which ? std::vector<boot_fault>(std::begin(faults32), std::end(faults32))
                                         : std::vector<boot_fault>(std::begin(faults12), std::end(faults12))) {
            SCOPED_TRACE(f.name);
            std::vector<uint8_t> disk = placed.bytes;
            for (uint32_t i = 0; i < f.bytes; ++i)
                disk[placed.first * 512ull + f.offset + i] = static_cast<uint8_t>(f.value >> (8 * i));
            EXPECT_EQ(find_in(disk).result, pkr_fs_corrupt);
        }
    }
    // The first FAT entry no longer repeats the media byte.
    const std::vector<uint8_t> vol = load(v12);
    disk_image placed = in_mbr(dir, v12);
    placed.bytes[placed.first * 512ull + (vol[14] + (vol[15] << 8)) * 512] = 0xF0;
    EXPECT_EQ(find_in(placed.bytes).result, pkr_fs_corrupt);
}

}  // namespace
