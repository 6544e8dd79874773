// One whole desktop frame at 1280 x 720, against the kernel's fill of the
// whole screen measured in the same run: the empty desktop (wallpaper, icons,
// taskbar, pointer), a busy one (two overlapping windows with their taskbar
// slots and the start menu open) and the two editors. "x_fill" is time per
// frame over that limit; the frame is repainted for every key and pointer
// move, so it must stay within a few fills. Frames and fills alternate, so
// that both meet the same caches and the same load from the rest of the
// machine.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "fakes/fake_platform.h"
#include "gui/desktop/desktop_internal.h"
#include "support/desktop_reset.h"

namespace {

constexpr int screen_w = 1280;
constexpr int screen_h = 720;
constexpr size_t screen_pixels = static_cast<size_t>(screen_w) * screen_h;

void reset_desktop() {
    support::reset_desktop_globals();
    w = screen_w;
    h = screen_h;
    mouse_x = 700;
    mouse_y = 400;
}

template <typename F>
void measure(benchmark::State &state, F prepare) {
    uint32_t *screen = bench::open_screen(screen_w, screen_h);
    fake::set_clock(2024, 12, 21, 13, 45);
    reset_desktop();
    prepare();
    const bench::against_fill t = bench::alternate_with_fill(state, screen, screen_pixels, redraw, [] {
        // The fake PC records every port access; keep its logs from growing.
        fake::port_writes.clear();
        fake::cmos_reads.clear();
        fake::serial.clear();
    });
    state.counters["x_fill"] = benchmark::Counter(t.calls / t.fills);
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

// Both editors with their documents, Notes moved as Settings is above, and
// the start menu: the scene the in-guest benchmark also times.
void BM_editors_desktop(benchmark::State &state) {
    measure(state, [] {
        editor_start_documents();
        open_app(app_text_editor);
        open_app(app_notes);
        windows32[app_notes].x = 420;
        windows32[app_notes].y = 160;
        menu = 1;
    });
}
BENCHMARK(BM_editors_desktop)->UseManualTime();

}  // namespace
