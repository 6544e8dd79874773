// Editor worst cases: insert, backspace, undo and redo at the start of a
// 65535-byte document with a full 128-entry history and an almost full pool,
// set up so that every operation also compares the whole text with the saved
// copy. Each figure is given as a ratio to the kernel's forward memmove of
// the document size measured in the same run; the time column is the
// operation's own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/bench_support.h"
#include "engines/editor.h"
#include "engines/vfs_ram.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr uint32_t document_bytes = 65535;

pkr_editor work;
pkr_editor before_insert, before_redo, before_backspace;

std::string document() {
    std::string x;
    for (uint32_t i = 0; x.size() < document_bytes; ++i) x += (i % 64 == 63) ? '\n' : static_cast<char>('a' + i % 26);
    return x;
}

void snapshot(pkr_editor &to) { __builtin_memcpy(&to, &work, sizeof work); }

// Builds the starting records once.
void prepare() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    const std::string x = document();
    pkr_vfs_init();
    pkr_vfs_write_ram("/bench.txt", reinterpret_cast<const uint8_t *>(x.data()), document_bytes);
    pkr_editor_open(&work, "/bench.txt");
    // 127 edits of 1024 pool bytes that leave the text as it was.
    for (uint32_t i = 0; i < 127; ++i) {
        uint32_t at = 1024 + i * 256;
        pkr_editor_set_cursor(&work, at, 0);
        pkr_editor_set_cursor(&work, at + 512, 1);
        pkr_editor_paste(&work, x.data() + at, 512);
    }
    pkr_editor_set_cursor(&work, 1, 0);
    pkr_editor_backspace(&work);
    // Text is the document minus its first byte, the saved copy the whole
    // document: inserting that byte back compares all 65535 bytes.
    snapshot(before_insert);
    pkr_editor_insert(&work, static_cast<uint8_t>(x[0]));
    pkr_editor_undo(&work);
    snapshot(before_redo);
    __builtin_memcpy(&work, &before_insert, sizeof work);
    pkr_editor_save(&work);
    pkr_editor_insert(&work, static_cast<uint8_t>(x[0]));
    // Saved copy without the first byte: backspace and undo at offset 1 make
    // the text equal to it again.
    snapshot(before_backspace);
    if (work.history_count != 128 || work.length != document_bytes || work.pool_used < 129000) std::abort();
    // Each measured operation must end on a clean text, after a full compare.
    const struct {
        const pkr_editor *start;
        int (*op)(pkr_editor *);
    } checks[] = {
        {&before_insert, [](pkr_editor *ed) { return pkr_editor_insert(ed, 'a'); }},
        {&before_redo, pkr_editor_redo},
        {&before_backspace, pkr_editor_backspace},
        {&before_backspace, pkr_editor_undo},
    };
    for (const auto &c : checks) {
        __builtin_memcpy(&work, c.start, sizeof work);
        if (!c.op(&work) || work.dirty != 0) std::abort();
    }
}

// Mean nanoseconds of the kernel's memmove of the document size, shifted
// down by one byte (the forward direction) as a deleting splice does.
double memmove_ns() {
    static char buffer[document_bytes + 64];
    constexpr int reps = 4000;
    for (int i = 0; i < 200; ++i) bench::kernel_move(buffer, buffer + 1, document_bytes);
    auto t0 = clock_type::now();
    for (int i = 0; i < reps; ++i) bench::kernel_move(buffer, buffer + 1, document_bytes);
    auto t1 = clock_type::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / reps;
}

template <typename Op>
void run(benchmark::State &state, const pkr_editor &start, Op op) {
    prepare();
    double limit = memmove_ns();
    double total = 0;
    for (auto _ : state) {
        __builtin_memcpy(&work, &start, sizeof work);
        auto t0 = clock_type::now();
        int changed = op(&work);
        auto t1 = clock_type::now();
        benchmark::DoNotOptimize(changed);
        if (!changed) state.SkipWithError("operation refused");
        double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
        total += ns;
        state.SetIterationTime(ns * 1e-9);
    }
    double per_op = total / static_cast<double>(state.iterations());
    state.counters["x_memmove"] = per_op / limit;
}

void bm_insert(benchmark::State &state) {
    run(state, before_insert, [](pkr_editor *ed) { return pkr_editor_insert(ed, 'a'); });
}

void bm_backspace(benchmark::State &state) { run(state, before_backspace, pkr_editor_backspace); }

void bm_undo(benchmark::State &state) { run(state, before_backspace, pkr_editor_undo); }

void bm_redo(benchmark::State &state) { run(state, before_redo, pkr_editor_redo); }

BENCHMARK(bm_insert)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_backspace)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_undo)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_redo)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
