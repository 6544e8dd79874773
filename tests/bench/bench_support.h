// Shared pieces of the benchmarks: memory below 4 GiB for the fake
// framebuffer and boot information, and the physical limits every figure is
// reported against (a plain fill, a memmove).
#pragma once

#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include <cstdlib>

namespace bench {

// The video state keeps 32-bit addresses, so a 64-bit host maps its fake
// framebuffer into the low 2 GiB.
inline void *alloc_low(size_t bytes) {
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (p == MAP_FAILED) std::abort();
    return p;
}

// A plain fill of count 32-bit words: the limit any rectangle fill is held to.
// Never inlined or cloned: a store loop this tight runs at a speed that depends on where
// it lands in the code, so the limit is one function, the same for every
// caller, compiled like the host's pc_fill32 stand-in.
__attribute__((noipa)) inline void plain_fill(uint32_t *p, uint32_t value, size_t count) {
    for (size_t i = 0; i < count; ++i) p[i] = value;
    asm volatile("" : : "r"(p) : "memory");
}

inline void plain_move(void *to, const void *from, size_t bytes) {
    memmove(to, from, bytes);
    asm volatile("" : : "r"(to) : "memory");
}

}  // namespace bench
