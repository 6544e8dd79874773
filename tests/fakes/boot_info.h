// Builds multiboot2 boot-information blocks for tests: tags are appended in
// order, each padded to 8 bytes, and the total size is filled in at the end.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

namespace fake {

struct mmap_entry {
    uint64_t base;
    uint64_t length;
    uint32_t type;
};

// The machine QEMU describes for -m 128.
inline std::vector<mmap_entry> qemu_128_mib_map() {
    return {{0, 0x9FC00, 1},          {0x9FC00, 0x400, 2},        {0xF0000, 0x10000, 2},
            {0x100000, 0x7EE0000, 1}, {0x7FE0000, 0x20000, 2}, {0xFFFC0000, 0x40000, 2}};
}

struct framebuffer_tag {
    uint64_t address = 0;
    uint32_t pitch = 1280 * 4;
    uint32_t width = 1280;
    uint32_t height = 720;
    uint8_t bpp = 32;
    uint8_t type = 1;
    uint8_t red_pos = 16, red_bits = 8, green_pos = 8, green_bits = 8, blue_pos = 0, blue_bits = 8;
    uint32_t tag_size = 38;  // what GRUB sends for an RGB framebuffer
};

class boot_info {
public:
    boot_info() { bytes_.resize(8, 0); }

    // A tag with an exact size field; the payload is padded or cut to fit.
    boot_info &tag(uint32_t type, uint32_t size, const std::vector<uint8_t> &payload = {}) {
        const size_t at = bytes_.size();
        bytes_.resize(at + 8 + ((size > 8 ? size - 8 : 0) + 7) / 8 * 8, 0);
        put32(at, type);
        put32(at + 4, size);
        for (size_t i = 0; i < payload.size() && 8 + i < size; ++i) bytes_[at + 8 + i] = payload[i];
        return *this;
    }

    boot_info &mmap(const std::vector<mmap_entry> &entries, uint32_t entry_size = 24) {
        std::vector<uint8_t> p(8 + entries.size() * entry_size, 0);
        set32(p, 0, entry_size);
        for (size_t i = 0; i < entries.size(); ++i) {
            const size_t e = 8 + i * entry_size;
            set64(p, e, entries[i].base);
            if (entry_size >= 16) set64(p, e + 8, entries[i].length);
            if (entry_size >= 20) set32(p, e + 16, entries[i].type);
        }
        return tag(6, static_cast<uint32_t>(8 + p.size()), p);
    }

    boot_info &framebuffer(const framebuffer_tag &fb) {
        std::vector<uint8_t> p(32, 0);
        set64(p, 0, fb.address);
        set32(p, 8, fb.pitch);
        set32(p, 12, fb.width);
        set32(p, 16, fb.height);
        p[20] = fb.bpp;
        p[21] = fb.type;
        p[24] = fb.red_pos;
        p[25] = fb.red_bits;
        p[26] = fb.green_pos;
        p[27] = fb.green_bits;
        p[28] = fb.blue_pos;
        p[29] = fb.blue_bits;
        return tag(8, fb.tag_size, p);
    }

    boot_info &smbios(const std::vector<uint8_t> &table, uint8_t major = 2, uint8_t minor = 8) {
        std::vector<uint8_t> p(8, 0);
        p[0] = major;
        p[1] = minor;
        p.insert(p.end(), table.begin(), table.end());
        return tag(13, static_cast<uint32_t>(8 + p.size()), p);
    }

    boot_info &end() { return tag(0, 8); }

    // Finishes the block; total overrides the total-size field when non-zero.
    uint32_t address(uint32_t total = 0) {
        storage_.assign((bytes_.size() + 16) / 8, 0);
        memcpy(storage_.data(), bytes_.data(), bytes_.size());
        const uint32_t t = total ? total : static_cast<uint32_t>(bytes_.size());
        memcpy(storage_.data(), &t, 4);
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(storage_.data()));
    }

    size_t size() const { return bytes_.size(); }

private:
    void put32(size_t at, uint32_t v) { memcpy(&bytes_[at], &v, 4); }
    static void set32(std::vector<uint8_t> &p, size_t at, uint32_t v) { memcpy(&p[at], &v, 4); }
    static void set64(std::vector<uint8_t> &p, size_t at, uint64_t v) { memcpy(&p[at], &v, 8); }

    std::vector<uint8_t> bytes_;
    std::vector<uint64_t> storage_;  // 8-byte aligned copy handed to the code
};

}  // namespace fake
