// The kernel's memmove upwards over itself (destination above an overlapping
// source: the editor's insert, which shifts the rest of the text up), against
// the same move back down, forward, timed in turn in the same run.
// "x_forward" is the upward move's time over the downward one's, for
// 64 KiB at distances from one byte up to more than half the size (around
// the 4 KiB pieces the move up is made of), and for a short move.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_support.h"

namespace {

void BM_memmove_up(benchmark::State &state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    const size_t distance = static_cast<size_t>(state.range(1));
    // Page-aligned, as the editor's text need not be but so that every run
    // meets the same placement.
    static unsigned char *buffer = static_cast<unsigned char *>(bench::alloc_pages(2 << 20));
    for (size_t i = 0; i < bytes + distance; ++i) buffer[i] = static_cast<unsigned char>(i * 7);
    double up = 0, down = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        bench::kernel_move(buffer + distance, buffer, bytes);
        const auto t1 = std::chrono::steady_clock::now();
        bench::kernel_move(buffer, buffer + distance, bytes);
        const auto t2 = std::chrono::steady_clock::now();
        up += bench::seconds(t0, t1);
        down += bench::seconds(t1, t2);
        state.SetIterationTime(bench::seconds(t0, t1));
    }
    state.counters["x_forward"] = benchmark::Counter(up / down);
}
BENCHMARK(BM_memmove_up)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->ArgNames({"bytes", "distance"})
    ->Args({65536, 1})
    ->Args({65536, 3})
    ->Args({65536, 64})
    ->Args({65536, 2047})
    ->Args({65536, 4096})
    ->Args({65536, 4097})
    ->Args({65536, 40000})
    ->Args({256, 1});

}  // namespace
