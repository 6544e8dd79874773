// One wallpaper, one taskbar, one window frame and one start menu at
// 1280 x 720, each against a plain fill of the whole screen measured in this
// run. "x_fill" is time per call over that limit: the wallpaper paints every
// pixel, so it cannot go below about 1; the others paint a part of the screen.
// Calls and fills alternate, so that both meet the same caches and the same
// load from the rest of the machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "bench_support.h"
#include "fakes/fake_platform.h"
#include "gui/original_look.h"
#include "gui/video.h"

namespace {

constexpr int screen_w = 1280;
constexpr int screen_h = 720;
constexpr size_t screen_pixels = static_cast<size_t>(screen_w) * screen_h;

uint32_t *framebuffer;

void put32(uint8_t *p, uint32_t v) { memcpy(p, &v, 4); }

// A boot block with one 32-bit RGB framebuffer tag and the end tag, both the
// block and the pixels below 4 GiB so their addresses fit the video state.
void open_screen() {
    if (framebuffer) return;
    framebuffer = static_cast<uint32_t *>(bench::alloc_low(screen_pixels * 4));
    uint8_t *info = static_cast<uint8_t *>(bench::alloc_low(4096));
    memset(info, 0, 64);
    put32(info + 0, 8 + 40 + 8);
    put32(info + 8, 8);    // framebuffer tag
    put32(info + 12, 38);
    const uint64_t address = reinterpret_cast<uintptr_t>(framebuffer);
    memcpy(info + 16, &address, 8);
    put32(info + 24, screen_w * 4);
    put32(info + 28, screen_w);
    put32(info + 32, screen_h);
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
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

template <typename F>
void measure(benchmark::State &state, F draw) {
    open_screen();
    double calls = 0, fills = 0;
    uint32_t colour = 0x00102030u;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        draw();
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        bench::plain_fill(framebuffer, colour++, screen_pixels);
        const auto t2 = std::chrono::steady_clock::now();
        calls += seconds(t0, t1);
        fills += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
    }
    state.counters["fill_us"] = benchmark::Counter(fills / static_cast<double>(state.iterations()) * 1e6);
    state.counters["x_fill"] = benchmark::Counter(calls / fills);
}

void BM_plain_fill(benchmark::State &state) {
    measure(state, [] { bench::plain_fill(framebuffer, 0x00405060u, screen_pixels); });
}
BENCHMARK(BM_plain_fill)->UseManualTime();

void BM_wallpaper(benchmark::State &state) {
    measure(state, [] { i386_look_wallpaper(screen_w, screen_h); });
}
BENCHMARK(BM_wallpaper)->UseManualTime();

void BM_taskbar(benchmark::State &state) {
    fake::cmos[0x0B] = 0x02;
    measure(state, [] {
        i386_look_taskbar(screen_w, screen_h, 0);
        // The fake CMOS records every access; keep its logs from growing.
        fake::port_writes.clear();
        fake::cmos_reads.clear();
    });
}
BENCHMARK(BM_taskbar)->UseManualTime();

void BM_window_frame(benchmark::State &state) {
    measure(state, [] { i386_look_window_frame(200, 80, 800, 520, "Text Editor", 0); });
}
BENCHMARK(BM_window_frame)->UseManualTime();

void BM_start_menu(benchmark::State &state) {
    measure(state, [] { i386_look_start(screen_w, screen_h, 0); });
}
BENCHMARK(BM_start_menu)->UseManualTime();

}  // namespace
