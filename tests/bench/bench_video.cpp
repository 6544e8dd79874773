// The two drawing calls every frame is made of, against the kernel's fill of the
// same memory measured in the same run: a full-screen rectangle at 1280 x 720
// and a screen of text.
#include <stdint.h>
#include <string.h>

#include <benchmark/benchmark.h>

#include "bench_support.h"

namespace {

constexpr int width = 1280;
constexpr int height = 720;
constexpr size_t pixels = static_cast<size_t>(width) * height;

void BM_video_rect_full_screen(benchmark::State &state) {
    uint32_t *screen = bench::open_screen(width, height);
    uint32_t colour = 0x203040;
    const bench::against_fill t =
        bench::alternate_with_fill(state, screen, pixels, [&] { i386_video_rect(0, 0, width, height, colour++); });
    state.counters["x_fill"] = benchmark::Counter(t.calls / t.fills);
}
BENCHMARK(BM_video_rect_full_screen)->UseManualTime();

// 45 lines of 182 cells: the desktop's texts, Czech and German included.
constexpr const char *line =
    "Nainstalovaná RAM: 126 MiB  Správce úloh  Prohlížeč  Größe Straße  Installed RAM: N/A (no SMBIOS)  "
    "Text Editor  Poznámky  Koš  Einstellungen  Terminál (základní port)  Vytížení CPU: měření";

void BM_video_text_screen(benchmark::State &state) {
    constexpr int lines = height / 16;
    constexpr int cells = width / 7;
    // Count the glyphs that fit on one line.
    int per_line = 0;
    for (const uint8_t *p = reinterpret_cast<const uint8_t *>(line); *p; ++p) per_line += (*p & 0xC0) != 0x80;
    if (per_line > cells) per_line = cells;
    const bench::against_fill t = bench::alternate_with_fill(state, bench::open_screen(width, height), pixels, [] {
        for (int i = 0; i < lines; ++i) i386_video_text(0, i * 16, line, 0xE8F0F8, 0x142340);
    });
    const double glyphs = static_cast<double>(lines) * per_line * state.iterations();
    // Time per pixel of a glyph cell (7 x 13) against time per filled pixel.
    state.counters["x_fill_per_cell_pixel"] =
        benchmark::Counter((t.calls / (glyphs * 91)) / (t.fills / (static_cast<double>(pixels) * state.iterations())));
}
BENCHMARK(BM_video_text_screen)->UseManualTime();

}  // namespace
