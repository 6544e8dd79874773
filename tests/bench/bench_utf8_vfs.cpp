// UTF-8 validation, counting and stream decoding of a 64 KiB text, and a
// 64 KiB save into the RAM file store, each against a memmove of the same
// bytes measured in this run. "x_memmove" is time per call over that limit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench_support.h"
#include "engines/utf8.h"
#include "engines/vfs_ram.h"

namespace {

constexpr uint32_t text_bytes = 65535;

// Mixed-language text: ASCII with two-, three- and four-byte characters.
std::vector<char> sample_text() {
    static const char piece[] = "Gr\xC3\xBC\xC3\x9F" "e, \xC4\x8D" "esky \xE2\x82\xAC 42 \xF0\x9F\x98\x80 text\n";
    std::vector<char> text;
    while (text.size() + sizeof piece - 1 <= text_bytes) text.insert(text.end(), piece, piece + sizeof piece - 1);
    while (text.size() < text_bytes) text.push_back('x');
    text.push_back(0);
    return text;
}

// Best of many timed memmoves of the same size: the limit. Source and
// destination lie half a page apart modulo 4 KiB: a distance just above a
// multiple of 4 KiB sends some processors' string moves down a path many
// times slower, which would flatter every ratio.
double memmove_seconds(size_t bytes) {
    static std::vector<char> buffer(2 * bytes + 8192, 'a');
    char *from = buffer.data();
    char *to = buffer.data() + ((bytes + 4095) & ~size_t{4095}) + 2048;
    double best = 1e9;
    for (int round = 0; round < 2000; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 16; ++i) bench::kernel_move(to, from, bytes);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (took.count() / 16 < best) best = took.count() / 16;
    }
    return best;
}

// Runs one operation under the benchmark loop and reports its time per call
// as a multiple of the memmove limit measured just before.
template <typename F>
void measure(benchmark::State &state, F operation) {
    const double limit = memmove_seconds(text_bytes);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) operation();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.counters["x_memmove"] = took.count() / static_cast<double>(state.iterations()) / limit;
}

void BM_utf8_validate_n(benchmark::State &state) {
    const std::vector<char> text = sample_text();
    measure(state, [&] { benchmark::DoNotOptimize(pkr_utf8_validate_n(text.data(), text_bytes)); });
}
BENCHMARK(BM_utf8_validate_n);

void BM_utf8_count(benchmark::State &state) {
    const std::vector<char> text = sample_text();
    measure(state, [&] { benchmark::DoNotOptimize(pkr_utf8_count(text.data())); });
}
BENCHMARK(BM_utf8_count);

void BM_utf8_stream_feed(benchmark::State &state) {
    const std::vector<char> text = sample_text();
    measure(state, [&] {
        pkr_utf8_stream s = {};
        uint32_t sum = 0;
        for (uint32_t i = 0; i < text_bytes; ++i) {
            uint32_t out[2];
            const uint32_t n = pkr_utf8_stream_feed(&s, static_cast<uint8_t>(text[i]), out);
            sum += n != 0 ? out[0] : 0;
        }
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_utf8_stream_feed);

void BM_vfs_write_ram(benchmark::State &state) {
    const std::vector<char> text = sample_text();
    pkr_vfs_init();
    measure(state, [&] {
        benchmark::DoNotOptimize(
            pkr_vfs_write_ram("/home/readme.txt", reinterpret_cast<const uint8_t *>(text.data()), text_bytes));
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_vfs_write_ram);

}  // namespace
