// One wallpaper, one taskbar, one window frame and one start menu at
// 1280 x 720, each against the kernel's fill of the whole screen measured in this
// run. "x_fill" is time per call over that limit: the wallpaper paints every
// pixel, so it cannot go below about 1; the others paint a part of the screen.
// Calls and fills alternate, so that both meet the same caches and the same
// load from the rest of the machine.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "fakes/fake_platform.h"
#include "gui/look/original_look.h"

namespace {

constexpr int screen_w = 1280;
constexpr int screen_h = 720;
constexpr size_t screen_pixels = static_cast<size_t>(screen_w) * screen_h;

template <typename F>
void measure(benchmark::State &state, F draw) {
    uint32_t *screen = bench::open_screen(screen_w, screen_h);
    const bench::against_fill t = bench::alternate_with_fill(state, screen, screen_pixels, draw);
    state.counters["x_fill"] = benchmark::Counter(t.calls / t.fills);
}

void BM_kernel_fill(benchmark::State &state) {
    measure(state, [] { bench::kernel_fill(bench::open_screen(screen_w, screen_h), 0x00405060u, screen_pixels); });
}
BENCHMARK(BM_kernel_fill)->UseManualTime();

void BM_wallpaper(benchmark::State &state) {
    measure(state, [] { i386_look_wallpaper(screen_w, screen_h); });
}
BENCHMARK(BM_wallpaper)->UseManualTime();

void BM_taskbar(benchmark::State &state) {
    fake::cmos[0x0B] = 0x02;
    measure(state, [] {
        i386_look_taskbar(screen_w, screen_h, 0, rtc_read());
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
