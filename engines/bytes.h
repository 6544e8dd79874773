// Little-endian loads and stores on byte buffers that may be unaligned (boot
// information, firmware tables, the firewall's configuration image); memcpy
// keeps them well-defined everywhere. Both builds run on little-endian x86.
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

inline void store_u16(uint8_t *p, uint16_t v) { __builtin_memcpy(p, &v, sizeof v); }

inline void store_u32(uint8_t *p, uint32_t v) { __builtin_memcpy(p, &v, sizeof v); }
