// Disk images for the FAT engine's tests, made by the real tools (mkfs.fat,
// mtools, sfdisk, sgdisk, xorriso) in a temporary directory, and a disk in
// memory that can fail or stop writing after a given number of sectors.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "engines/pkr_disk.h"

namespace fat_test {

// An image held in memory as a pkr_disk. Writes go sector by sector; once
// write_budget sectors are written every later write fails, as if the power
// was cut in the middle of a transfer.
struct mem_disk {
    std::vector<uint8_t> bytes;
    bool read_only = false;
    long write_budget = -1;  // -1: no limit
    bool cut_off = false;    // a write was refused for the budget: syncs fail too
    bool fail_reads = false;
    bool fail_writes = false;
    uint32_t sectors_written = 0;
    uint32_t write_calls = 0;
    uint32_t syncs = 0;
    bool out_of_bounds = false;  // the engine asked for a sector past the end
    pkr_disk disk();
};

// A directory under /tmp removed with everything in it when the object goes.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    std::string file(const std::string &name) const { return path + "/" + name; }
};

// Runs a shell command; returns its exit status, its output (with stderr) in *out.
int sh(const std::string &command, std::string *out = nullptr);
std::vector<uint8_t> load(const std::string &path);
void store(const std::string &path, const std::vector<uint8_t> &bytes);
std::string text(const std::vector<uint8_t> &bytes);
std::vector<uint8_t> bytes_of(const std::string &s);
// Text of n bytes that differs from position to position (and by seed).
std::vector<uint8_t> pattern(uint32_t n, uint32_t seed);

// mkfs.fat -C of kib KiB into path with the given FAT size and label and
// any further options; fails the test when mkfs.fat does.
void mkfs(const std::string &path, uint32_t kib, int fat_bits, const std::string &label,
          const std::string &options = "");
// mcopy of bytes to ::name (directories made as needed) on the volume at
// path (byte offset within it).
void put(const std::string &path, const std::string &name, const std::vector<uint8_t> &bytes, uint64_t offset = 0);

// A whole disk: the volume file placed at 1 MiB into a disk whose other
// bytes are a pattern, with a partition table written by sfdisk (mbr, with
// the given type id) or sgdisk (gpt, basic data). first is the volume's first sector.
struct disk_image {
    std::vector<uint8_t> bytes;
    uint32_t first = 0;
    uint32_t sectors = 0;
};
disk_image in_mbr(const temp_dir &dir, const std::string &volume, const std::string &type = "c");
disk_image in_gpt(const temp_dir &dir, const std::string &volume);

// The volume's bytes of a disk image, written to a file for the tools.
std::string volume_file(const temp_dir &dir, const std::vector<uint8_t> &disk, uint32_t first, uint32_t sectors,
                        const std::string &name = "vol.img");

// fsck.fat -n of a volume file: its exit status and output.
int fsck(const std::string &volume, std::string *out);
// The lines of fsck.fat -n output that a cut save may not leave (anything
// but the banner, lost clusters, differing FAT copies, the free count).
std::vector<std::string> unexpected_fsck_lines(const std::string &out);

// The bytes of ::name on a volume file as mcopy copies them out; the test fails when mcopy does.
std::vector<uint8_t> mcopy_out(const std::string &volume, const std::string &name);

// Clusters whose FAT entry (in the first FAT of the volume at `first` in
// disk) links to a free cluster or past the last one: a chain that leads
// there could one day run into a file that takes the free cluster.
std::vector<uint32_t> links_to_nowhere(const std::vector<uint8_t> &disk, uint32_t first);

}  // namespace fat_test
