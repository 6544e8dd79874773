// The editor page, drawn for every key and pointer move while an editor
// window is open: a window full of text at the default size (85 x 17 cells)
// and maximised on 1280 x 720 (174 x 31), against two limits measured in the
// same run: the kernel's fill of the window's area ("x_fill") and the same lines
// drawn as whole texts by the text routine alone ("x_lines", the cost of
// the glyphs without any layout).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "gui/desktop/desktop_internal.h"

namespace {

constexpr int screen_w = 1280;
constexpr int screen_h = 720;

// Lines of prose, with a few two-byte letters, each exactly as long as the
// window's columns so that every cell of every line is used.
std::vector<std::string> full_lines(int columns, int lines) {
    const std::string words = "Pelkor notes: Größe, Straße, Poznámky, koš; the quick brown fox jumps over ";
    std::vector<std::string> out;
    size_t at = 0;
    for (int l = 0; l < lines; ++l) {
        std::string line;
        for (int c = 0; c < columns; ++c) {
            // One whole character of the words at a time.
            size_t n = 1;
            while (at + n < words.size() && (static_cast<uint8_t>(words[at + n]) & 0xC0) == 0x80) ++n;
            line += words.substr(at, n);
            at = (at + n) % words.size();
        }
        out.push_back(line);
    }
    return out;
}

void page_benchmark(benchmark::State &state, const desktop_window &win) {
    uint32_t *framebuffer = bench::open_screen(screen_w, screen_h);
    w = screen_w;
    h = screen_h;
    const int columns = (win.width - 44) / 7;
    const int lines = (win.height - 164) / 16;
    const std::vector<std::string> text = full_lines(columns, lines);
    // Each line fills its row exactly, so the layout wraps it: no line feeds.
    std::string joined;
    for (const std::string &line : text) joined += line;
    memcpy(notes32.text, joined.data(), joined.size());
    notes32.text[joined.size()] = 0;
    notes32.length = static_cast<uint32_t>(joined.size());
    notes32.cursor = notes32.length / 2;

    const size_t row_pixels = static_cast<size_t>(win.width);
    double page = 0, fill = 0, glyphs_only = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        editor_page(app_notes, win);
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        for (int y = win.y; y < win.y + win.height; ++y) {
            bench::kernel_fill(framebuffer + static_cast<size_t>(y) * screen_w + win.x, 0x142340, row_pixels);
        }
        const auto t2 = std::chrono::steady_clock::now();
        for (int l = 0; l < lines; ++l) i386_video_text(win.x + 22, win.y + 116 + 16 * l, text[l].c_str(), 0xE5F0F8, 0x142340);
        benchmark::ClobberMemory();
        const auto t3 = std::chrono::steady_clock::now();
        page += bench::seconds(t0, t1);
        fill += bench::seconds(t1, t2);
        glyphs_only += bench::seconds(t2, t3);
        state.SetIterationTime(bench::seconds(t0, t1));
    }
    state.counters["x_fill"] = benchmark::Counter(page / fill);
    state.counters["x_lines"] = benchmark::Counter(page / glyphs_only);
}

void BM_editor_page_default_window(benchmark::State &state) {
    desktop_window win{};
    win.x = 180;
    win.y = 90;
    win.width = 640;
    win.height = 450;
    page_benchmark(state, win);
}
BENCHMARK(BM_editor_page_default_window)->UseManualTime();

void BM_editor_page_maximised(benchmark::State &state) {
    desktop_window win{};
    win.x = 6;
    win.y = 6;
    win.width = 1268;
    win.height = 662;
    page_benchmark(state, win);
}
BENCHMARK(BM_editor_page_maximised)->UseManualTime();

}  // namespace
