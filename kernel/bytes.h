// Little-endian loads from byte buffers that may be unaligned (boot
// information, firmware tables); memcpy keeps them well-defined everywhere.
#pragma once

#include <stdint.h>

inline uint16_t load_u16(const uint8_t *p) {
    uint16_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline uint32_t load_u32(const uint8_t *p) {
    uint32_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline uint64_t load_u64(const uint8_t *p) {
    uint64_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// The boot information and framebuffer are handed over as 32-bit physical
// addresses; with paging off an address is a pointer.
inline const uint8_t *phys_ptr(uint32_t address) {
    return reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(address));
}
