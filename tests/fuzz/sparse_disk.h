// A disk for the file-system fuzz targets, read from a compact input: the
// device's size in sectors (4 bytes), then any number of (sector number,
// 512 bytes) records; every other sector reads as zeros. So a FAT32 image
// of 40 MiB that the tools made is a few KiB of input. The disk traps on
// any access past its end and records which sectors were written.
#pragma once

#include <string.h>

#include <map>
#include <vector>

#include "engines/pkr_disk.h"

namespace fuzz {

struct sparse_disk {
    uint32_t sectors = 0;
    std::map<uint32_t, std::vector<uint8_t>> data;
    std::vector<uint32_t> written;
    uint32_t reads = 0;

    // Reads the input; false when it is too short for the size field.
    bool parse(const uint8_t *in, size_t size) {
        if (size < 4) return false;
        memcpy(&sectors, in, 4);
        for (size_t at = 4; at + 4 + 512 <= size && data.size() < 4096; at += 4 + 512) {
            uint32_t lba;
            memcpy(&lba, in + at, 4);
            if (lba < sectors) data[lba].assign(in + at + 4, in + at + 4 + 512);
        }
        return true;
    }

    static int read(void *ctx, uint32_t lba, uint32_t count, uint8_t *out) {
        auto *d = static_cast<sparse_disk *>(ctx);
        if (count == 0 || lba >= d->sectors || count > d->sectors - lba) __builtin_trap();
        if (++d->reads > 2000000) __builtin_trap();  // a walk that does not end
        for (uint32_t i = 0; i < count; ++i) {
            auto it = d->data.find(lba + i);
            if (it == d->data.end()) memset(out + 512 * i, 0, 512);
            else memcpy(out + 512 * i, it->second.data(), 512);
        }
        return 0;
    }

    static int write(void *ctx, uint32_t lba, uint32_t count, const uint8_t *in) {
        auto *d = static_cast<sparse_disk *>(ctx);
        if (count == 0 || lba >= d->sectors || count > d->sectors - lba) __builtin_trap();
        for (uint32_t i = 0; i < count; ++i) {
            d->data[lba + i].assign(in + 512 * i, in + 512 * (i + 1));
            d->written.push_back(lba + i);
        }
        return 0;
    }

    static int sync(void *) { return 0; }

    pkr_disk disk(bool read_only = false) { return pkr_disk{this, sectors, read_only, read, write, sync}; }
};

}  // namespace fuzz
