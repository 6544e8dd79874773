// The two drawing calls every frame is made of, against a plain fill of the
// same memory measured in the same run: a full-screen rectangle at 1280 x 720
// and a screen of text.
#include <stdint.h>
#include <string.h>

#include <chrono>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "gui/video.h"

namespace {

constexpr int width = 1280;
constexpr int height = 720;
constexpr size_t pixels = static_cast<size_t>(width) * height;

uint32_t *framebuffer;

// A boot-information block below 4 GiB with one 32-bit RGB framebuffer tag.
void start_video() {
    if (framebuffer) return;
    framebuffer = static_cast<uint32_t *>(bench::alloc_low(pixels * 4));
    uint8_t *info = static_cast<uint8_t *>(bench::alloc_low(4096));
    const uint32_t total = 8 + 40 + 8;
    memset(info, 0, 64);
    memcpy(info, &total, 4);
    const uint32_t tag[2] = {8, 38};
    memcpy(info + 8, tag, 8);
    const uint64_t address = reinterpret_cast<uintptr_t>(framebuffer);
    const uint32_t geometry[3] = {width * 4, width, height};
    memcpy(info + 16, &address, 8);
    memcpy(info + 24, geometry, 12);
    const uint8_t format[10] = {32, 1, 0, 0, 16, 8, 8, 8, 0, 8};
    memcpy(info + 36, format, 10);
    if (i386_video_init(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info))) != 1) std::abort();
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Rectangle and plain fill alternate, so both see the same caches.
void BM_video_rect_full_screen(benchmark::State &state) {
    start_video();
    double rect = 0, fill = 0;
    uint32_t colour = 0x203040;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        i386_video_rect(0, 0, width, height, colour);
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        bench::plain_fill(framebuffer, colour, pixels);
        const auto t2 = std::chrono::steady_clock::now();
        rect += seconds(t0, t1);
        fill += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
        ++colour;
    }
    state.counters["Mpixel_per_s"] = benchmark::Counter(pixels * state.iterations() / rect / 1e6);
    state.counters["ratio_to_fill"] = benchmark::Counter(rect / fill);
}
BENCHMARK(BM_video_rect_full_screen)->UseManualTime();

// 45 lines of 182 cells: the desktop's texts, Czech and German included.
constexpr const char *line =
    "Nainstalovaná RAM: 126 MiB  Správce úloh  Prohlížeč  Größe Straße  Installed RAM: N/A (no SMBIOS)  "
    "Text Editor  Poznámky  Koš  Einstellungen  Terminál (základní port)  Vytížení CPU: měření";

void BM_video_text_screen(benchmark::State &state) {
    start_video();
    constexpr int lines = height / 16;
    constexpr int cells = width / 7;
    // Count the glyphs that fit on one line.
    int per_line = 0;
    for (const uint8_t *p = reinterpret_cast<const uint8_t *>(line); *p; ++p) per_line += (*p & 0xC0) != 0x80;
    if (per_line > cells) per_line = cells;
    double text = 0, fill = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < lines; ++i) i386_video_text(0, i * 16, line, 0xE8F0F8, 0x142340);
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        bench::plain_fill(framebuffer, 0x142340, pixels);
        const auto t2 = std::chrono::steady_clock::now();
        text += seconds(t0, t1);
        fill += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
    }
    const double glyphs = static_cast<double>(lines) * per_line * state.iterations();
    state.counters["Mglyph_per_s"] = benchmark::Counter(glyphs / text / 1e6);
    // Time per pixel of a glyph cell (7 x 13) against time per filled pixel.
    state.counters["cell_pixel_ratio_to_fill"] =
        benchmark::Counter((text / (glyphs * 91)) / (fill / (static_cast<double>(pixels) * state.iterations())));
}
BENCHMARK(BM_video_text_screen)->UseManualTime();

}  // namespace
