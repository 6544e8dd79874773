// The boot information as the boot path and the video layer read it: physical
// addresses as pointers, and the multiboot2 block's size rule and tag walk.
// The little-endian loads themselves are engines/bytes.h.
#pragma once

#include <stdint.h>

#include "engines/bytes.h"

// The boot information and framebuffer are handed over as 32-bit physical
// addresses; with paging off an address is a pointer.
inline const uint8_t *phys_ptr(uint32_t address) {
    return reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(address));
}

// A block smaller than its header and one tag or over 16 MiB is not walked.
inline constexpr uint32_t min_info_size = 16;
inline constexpr uint32_t max_info_size = 0x1000000;
inline constexpr uint32_t tag_end = 0;

inline bool info_size_sane(uint32_t total) { return total >= min_info_size && total <= max_info_size; }

// Tags start on 8-byte boundaries.
inline uint32_t align8(uint32_t n) { return (n + 7) & ~7u; }

// The first tag of the type that is at least min_size bytes long, or null
// when a tag's size is bad or the end tag or the block's end comes first.
inline const uint8_t *first_tag(const uint8_t *info, uint32_t total, uint32_t type, uint32_t min_size) {
    for (uint32_t offset = 8; offset + 8 <= total;) {
        const uint32_t tag_type = load_u32(info + offset);
        const uint32_t size = load_u32(info + offset + 4);
        if (size < 8 || size > total - offset) return nullptr;
        if (tag_type == tag_end) return nullptr;
        if (tag_type == type && size >= min_size) return info + offset;
        offset += align8(size);
    }
    return nullptr;
}

// The multiboot2 framebuffer tag (type 8): offsets of the fields read, and the
// size up to and including the blue mask size, below which a tag is not judged.
inline constexpr uint32_t tag_framebuffer = 8;
inline constexpr uint32_t framebuffer_tag_min = 38;
inline constexpr uint32_t fb_address = 8;
inline constexpr uint32_t fb_pitch = 16;
inline constexpr uint32_t fb_width = 20;
inline constexpr uint32_t fb_height = 24;
inline constexpr uint32_t fb_bpp = 28;
inline constexpr uint32_t fb_type = 29;
inline constexpr uint32_t fb_red_pos = 32;
