// Shared pieces of the benchmarks: the fake framebuffer and boot
// information, the screen, and the limits every figure is reported against:
// the kernel's own full-screen fill and memmove.
#pragma once

#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "gui/video.h"

// The kernel's own routines from kernel/dev/platform_pc.cpp, compiled with its
// flags under these names (the measured code calls them too).
extern "C" {
void kernel_pc_fill32(uint32_t *destination, uint32_t value, uint32_t count);
void *kernel_memmove(void *destination, const void *source, size_t count);
void *kernel_memcpy(void *destination, const void *source, size_t count);
}

namespace bench {

// Page-aligned memory, as a framebuffer is.
inline void *alloc_pages(size_t bytes) {
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    return p;
}

// Memory for a whole screen or frame, in 2 MiB pages where the host gives
// them: the kernel runs unpaged, so a frame's rows cost it no page walks,
// and 4 KiB pages would charge the bench one per row and buffer.
inline void *alloc_frame(size_t bytes) {
    constexpr size_t large = 2 << 20;
    const size_t rounded = (bytes + large - 1) / large * large;
    uint8_t *p = static_cast<uint8_t *>(alloc_pages(rounded + large));
    uint8_t *aligned = p + (large - reinterpret_cast<uintptr_t>(p) % large) % large;
    madvise(aligned, rounded, MADV_HUGEPAGE);
    return aligned;
}

// The kernel's pc_fill32 (rep stosl) of count 32-bit words: the limit any
// rectangle fill is held to.
inline void kernel_fill(uint32_t *p, uint32_t value, size_t count) {
    kernel_pc_fill32(p, value, static_cast<uint32_t>(count));
    asm volatile("" : : "r"(p) : "memory");
}

// The kernel's memmove: the limit of every copy.
inline void kernel_move(void *to, const void *from, size_t bytes) {
    kernel_memmove(to, from, bytes);
    asm volatile("" : : "r"(to) : "memory");
}

inline double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

inline void put32(uint8_t *p, uint32_t v) { memcpy(p, &v, 4); }

// Opens a 32-bit RGB screen of width x height through a boot block with one
// framebuffer tag and the end tag, all below 4 GiB so the addresses fit the
// video state; the first call's screen serves every later one.
inline uint32_t *open_screen(uint32_t width, uint32_t height) {
    static uint32_t *pixels;
    if (pixels) return pixels;
    pixels = static_cast<uint32_t *>(alloc_pages(static_cast<size_t>(width) * height * 4));
    uint8_t *info = static_cast<uint8_t *>(alloc_pages(4096));
    memset(info, 0, 64);
    put32(info + 0, 8 + 40 + 8);
    put32(info + 8, 8);  // framebuffer tag
    put32(info + 12, 38);
    const uint64_t address = reinterpret_cast<uintptr_t>(pixels);
    memcpy(info + 16, &address, 8);
    put32(info + 24, width * 4);
    put32(info + 28, width);
    put32(info + 32, height);
    info[36] = 32;  // bits per pixel
    info[37] = 1;   // direct RGB
    info[40] = 16;
    info[41] = 8;
    info[42] = 8;
    info[43] = 8;
    info[44] = 0;
    info[45] = 8;
    put32(info + 48, 0);  // end tag
    put32(info + 52, 8);
    if (i386_video_init(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info))) != 1) std::abort();
    return pixels;
}

// The summed times of the measured calls and of the kernel fills between them.
struct against_fill {
    double calls = 0;
    double fills = 0;
};

// Runs draw and a kernel fill of the count pixels at screen in turn, so that
// both meet the same caches and the same load from the rest of the machine;
// each iteration's time is draw's. between runs untimed after each fill.
template <typename Draw, typename Between>
against_fill alternate_with_fill(benchmark::State &state, uint32_t *screen, size_t count, Draw draw,
                                 Between between) {
    against_fill sums;
    uint32_t colour = 0x00102030u;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        draw();
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        kernel_fill(screen, colour++, count);
        const auto t2 = std::chrono::steady_clock::now();
        sums.calls += seconds(t0, t1);
        sums.fills += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
        between();
    }
    // The limit's own speed: a process whose fill runs fast shows higher
    // ratios for the same calls.
    if (state.iterations() > 0) {
        state.counters["fill_us"] = benchmark::Counter(sums.fills * 1e6 / static_cast<double>(state.iterations()));
    }
    return sums;
}

template <typename Draw>
against_fill alternate_with_fill(benchmark::State &state, uint32_t *screen, size_t count, Draw draw) {
    return alternate_with_fill(state, screen, count, draw, [] {});
}

}  // namespace bench
