// One whole desktop frame at 1280 x 720, against a plain fill of the whole
// screen measured in the same run: the empty desktop (wallpaper, icons,
// taskbar, pointer) and a busy one (two overlapping windows with their taskbar
// slots and the start menu open). "x_fill" is time per frame over that limit;
// the frame is repainted for every key and pointer move, so it must stay
// within a few fills. Frames and fills alternate, so that both meet the same
// caches and the same load from the rest of the machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "bench_support.h"
#include "fakes/fake_platform.h"
#include "gui/desktop/desktop.h"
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
    put32(info + 8, 8);  // framebuffer tag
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
    // A readable 24-hour BCD clock, as QEMU gives it.
    fake::cmos[0x0B] = 0x02;
    fake::cmos[0x04] = 0x13;
    fake::cmos[0x02] = 0x45;
    fake::cmos[0x07] = 0x21;
    fake::cmos[0x08] = 0x12;
    fake::cmos[0x09] = 0x24;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void reset_desktop() {
    for (desktop_window &win : windows32) win = desktop_window{};
    app = -1;
    top_z = 0;
    menu = 0;
    w = screen_w;
    h = screen_h;
    mouse_x = 700;
    mouse_y = 400;
}

template <typename F>
void measure(benchmark::State &state, F prepare) {
    open_screen();
    reset_desktop();
    prepare();
    double frames = 0, fills = 0;
    uint32_t colour = 0x00102030u;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        redraw();
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        bench::plain_fill(framebuffer, colour++, screen_pixels);
        const auto t2 = std::chrono::steady_clock::now();
        frames += seconds(t0, t1);
        fills += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
        // The fake PC records every port access; keep its logs from growing.
        fake::port_writes.clear();
        fake::cmos_reads.clear();
        fake::serial.clear();
    }
    state.counters["fill_us"] = benchmark::Counter(fills / static_cast<double>(state.iterations()) * 1e6);
    state.counters["x_fill"] = benchmark::Counter(frames / fills);
}

void BM_empty_desktop(benchmark::State &state) {
    measure(state, [] {});
}
BENCHMARK(BM_empty_desktop)->UseManualTime();

void BM_busy_desktop(benchmark::State &state) {
    measure(state, [] {
        open_app(app_files);
        open_app(app_settings);
        windows32[app_settings].x = 420;
        windows32[app_settings].y = 160;
        menu = 1;
    });
}
BENCHMARK(BM_busy_desktop)->UseManualTime();

}  // namespace
