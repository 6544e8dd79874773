// The tool-made images and the disk in memory for the FAT engine's tests.
#include "fat_images.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sstream>

namespace fat_test {

namespace {

int disk_read(void *ctx, uint32_t lba, uint32_t count, uint8_t *out) {
    auto *d = static_cast<mem_disk *>(ctx);
    if (static_cast<uint64_t>(lba) + count > d->bytes.size() / 512) {
        d->out_of_bounds = true;
        return -1;
    }
    if (d->fail_reads) return -1;
    memcpy(out, d->bytes.data() + static_cast<size_t>(lba) * 512, static_cast<size_t>(count) * 512);
    return 0;
}

int disk_write(void *ctx, uint32_t lba, uint32_t count, const uint8_t *in) {
    auto *d = static_cast<mem_disk *>(ctx);
    ++d->write_calls;
    if (static_cast<uint64_t>(lba) + count > d->bytes.size() / 512 || d->read_only) {
        d->out_of_bounds = d->out_of_bounds || !d->read_only;
        return -1;
    }
    if (d->fail_writes) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        if (d->write_budget == 0) {
            d->cut_off = true;
            return -1;
        }
        if (d->write_budget > 0) --d->write_budget;
        memcpy(d->bytes.data() + static_cast<size_t>(lba + i) * 512, in + static_cast<size_t>(i) * 512, 512);
        ++d->sectors_written;
    }
    return 0;
}

int disk_sync(void *ctx) {
    auto *d = static_cast<mem_disk *>(ctx);
    ++d->syncs;
    return d->cut_off ? -1 : 0;
}

std::string quote(const std::string &s) { return "'" + s + "'"; }

}  // namespace

pkr_disk mem_disk::disk() {
    return pkr_disk{this, static_cast<uint32_t>(bytes.size() / 512), read_only, disk_read, disk_write, disk_sync};
}

temp_dir::temp_dir() {
    char name[] = "/tmp/pkr-fat-XXXXXX";
    if (!mkdtemp(name)) ADD_FAILURE() << "mkdtemp failed";
    path = name;
}

temp_dir::~temp_dir() { sh("rm -rf " + quote(path)); }

int sh(const std::string &command, std::string *out) {
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::string s;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) s.append(buf, n);
    const int status = pclose(p);
    if (out) *out = s;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> load(const std::string &path) {
    std::vector<uint8_t> bytes;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buf[65536];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
        fclose(f);
    } else {
        ADD_FAILURE() << "cannot read " << path;
    }
    return bytes;
}

void store(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << path;
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
}

std::string text(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }
std::vector<uint8_t> bytes_of(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> pattern(uint32_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    uint32_t x = seed * 2654435761u + 12345;
    for (uint32_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345;
        out[i] = static_cast<uint8_t>('a' + (x >> 16) % 26);
        if (i % 61 == 60) out[i] = '\n';
    }
    return out;
}

void mkfs(const std::string &path, uint32_t kib, int fat_bits, const std::string &label, const std::string &options) {
    std::string out;
    const std::string cmd = "mkfs.fat -C -F " + std::to_string(fat_bits) + (label.empty() ? "" : " -n " + label) +
                            " " + options + " " + quote(path) + " " + std::to_string(kib);
    ASSERT_EQ(sh(cmd, &out), 0) << cmd << "\n" << out;
}

void put(const std::string &path, const std::string &name, const std::vector<uint8_t> &bytes, uint64_t offset) {
    const std::string source = path + ".put";
    store(source, bytes);
    std::string image = quote(path) + (offset ? "@@" + std::to_string(offset) : "");
    std::string out;
    // Make each directory on the way, then copy.
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        sh("MTOOLS_SKIP_CHECK=1 mmd -D s -i " + image + " ::" + quote(name.substr(0, slash)));
    const std::string cmd = "MTOOLS_SKIP_CHECK=1 mcopy -o -i " + image + " " + quote(source) + " ::" + quote(name);
    ASSERT_EQ(sh(cmd, &out), 0) << cmd << "\n" << out;
    sh("rm -f " + quote(source));
}

namespace {

disk_image wrap(const temp_dir &dir, const std::string &volume, const std::string &table_cmd) {
    disk_image d;
    const std::vector<uint8_t> vol = load(volume);
    d.first = 2048;
    d.sectors = static_cast<uint32_t>(vol.size() / 512);
    // The bytes around the volume hold a pattern, so a stray write shows.
    std::vector<uint8_t> disk((d.first + d.sectors + 2048) * 512ull);
    for (size_t i = 0; i < disk.size(); ++i) disk[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    const std::string path = dir.file("disk.img");
    store(path, disk);
    std::string out;
    const std::string cmd = table_cmd + " " + quote(path);
    EXPECT_EQ(sh(cmd, &out), 0) << cmd << "\n" << out;
    d.bytes = load(path);
    memcpy(d.bytes.data() + d.first * 512ull, vol.data(), vol.size());
    return d;
}

}  // namespace

disk_image in_mbr(const temp_dir &dir, const std::string &volume, const std::string &type) {
    const uint64_t sectors = load(volume).size() / 512;
    return wrap(dir, volume, "printf 'label: dos\\nstart=2048, size=" + std::to_string(sectors) + ", type=" + type +
                                 "\\n' | sfdisk -q --no-reread");
}

disk_image in_gpt(const temp_dir &dir, const std::string &volume) {
    const uint64_t sectors = load(volume).size() / 512;
    return wrap(dir, volume, "sgdisk -o -n 1:2048:+" + std::to_string(sectors) + " -t 1:0700");
}

std::string volume_file(const temp_dir &dir, const std::vector<uint8_t> &disk, uint32_t first, uint32_t sectors,
                        const std::string &name) {
    const std::string path = dir.file(name);
    store(path, std::vector<uint8_t>(disk.begin() + first * 512ull, disk.begin() + (first + sectors) * 512ull));
    return path;
}

int fsck(const std::string &volume, std::string *out) { return sh("fsck.fat -n " + quote(volume), out); }

std::vector<std::string> unexpected_fsck_lines(const std::string &out) {
    static const char *allowed[] = {"fsck.fat ", "FATs differ", "  Using first FAT", "Reclaimed ",
                                    "Free cluster summary", "Leaving filesystem unchanged", "  Auto-correcting",
                                    "Perform changes"};
    std::vector<std::string> bad;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        bool ok = line.find(": ") != std::string::npos && line.find(" files, ") != std::string::npos;
        for (const char *a : allowed) ok = ok || line.rfind(a, 0) == 0;
        if (!ok) bad.push_back(line);
    }
    return bad;
}

std::vector<uint8_t> mcopy_out(const std::string &volume, const std::string &name) {
    const std::string target = volume + ".out";
    std::string out;
    const std::string cmd = "MTOOLS_SKIP_CHECK=1 mcopy -n -i " + quote(volume) + " ::" + quote(name) + " " + quote(target);
    EXPECT_EQ(sh(cmd, &out), 0) << cmd << "\n" << out;
    std::vector<uint8_t> bytes = load(target);
    sh("rm -f " + quote(target));
    return bytes;
}

std::vector<uint32_t> links_to_nowhere(const std::vector<uint8_t> &disk, uint32_t first) {
    const uint8_t *b = disk.data() + first * 512ull;
    auto u16 = [&](uint32_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8); };
    auto u32 = [&](uint32_t at) { return u16(at) | u16(at + 2) << 16; };
    const uint32_t fat_size = u16(22) ? u16(22) : u32(36);
    const uint32_t total = u16(19) ? u16(19) : u32(32);
    const uint32_t root = (u16(17) * 32 + 511) / 512;
    const uint32_t data = u16(14) + b[16] * fat_size + root;
    const uint32_t clusters = (total - data) / b[13];
    const int bits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
    const uint8_t *fat = b + u16(14) * 512;
    auto get = [&](uint32_t c) -> uint32_t {
        if (bits == 12) {
            const uint32_t raw = fat[c + c / 2] | fat[c + c / 2 + 1] << 8;
            return c & 1 ? raw >> 4 : raw & 0xFFF;
        }
        if (bits == 16) return fat[2 * c] | fat[2 * c + 1] << 8;
        return (fat[4 * c] | fat[4 * c + 1] << 8 | fat[4 * c + 2] << 16 | static_cast<uint32_t>(fat[4 * c + 3]) << 24) &
               0x0FFFFFFF;
    };
    const uint32_t reserved_from = bits == 12 ? 0xFF0 : bits == 16 ? 0xFFF0 : 0x0FFFFFF0;
    std::vector<uint32_t> bad;
    for (uint32_t c = 2; c < clusters + 2; ++c) {
        const uint32_t next = get(c);
        if (next == 0 || next >= reserved_from) continue;
        if (next < 2 || next >= clusters + 2 || get(next) == 0) bad.push_back(c);
    }
    return bad;
}

}  // namespace fat_test
