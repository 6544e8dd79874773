// The frame in RAM against today's frame drawn straight into the screen, per
// event, at 1280 x 720 and 1920 x 1080. Each iteration sets the state before
// the event, shows it, makes the event and times the repaint: once drawn
// straight into the framebuffer, once drawn in RAM and presented, with a
// kernel fill of the whole screen between them; then, the frame in RAM kept,
// the state before is drawn again and the event timed once more. Figures:
//   x_fill_direct, x_fill_ram  the repaint over the fill;
//   x_ram_direct               RAM and present over the direct repaint;
//   x_ram_direct_session       the same once more, right after a frame
//                              that went back to the state before (the
//                              caches as a session's next event finds them,
//                              not as the first frame of a state leaves
//                              them), over the direct repaint;
//   x_sent_changed             pixels the present stored into the screen
//                              (counted at the kernel's pc_video_copy) over
//                              the pixels that really differ between the
//                              frames before and after: 1 is the limit;
//   px_changed                 those pixels;
//   mc_*                       a real PC's frame in millions of cycles:
//                              the measured work plus every pixel stored
//                              into the screen at 200 cycles (uncached, as
//                              firmware leaves it) or 1 (write-combining).
//                              Direct, every pixel of the screen is stored
//                              at least once (the wallpaper covers it), so
//                              "direct" counts that many: a floor.
#include <stdint.h>
#include <string.h>
#include <x86intrin.h>

#include <chrono>
#include <vector>

#include "bench_support.h"
#include "fakes/fake_platform.h"
#include "gui/desktop/desktop_internal.h"
#include "support/desktop_reset.h"
#include "tests/bench/frame_events.h"

extern "C" void __real_kernel_pc_video_copy(uint32_t *screen, const uint32_t *from, uint32_t count);

namespace {

uint64_t pixels_sent = 0;

}  // namespace

// The kernel's own copy into the screen, counted on its way.
extern "C" void __wrap_kernel_pc_video_copy(uint32_t *screen, const uint32_t *from, uint32_t count) {
    pixels_sent += count;
    __real_kernel_pc_video_copy(screen, from, count);
}

namespace {

// One boot block per size: the framebuffer tag and a memory map whose one
// usable range is RAM for the frame; the screens stay for the process.
struct bench_screen {
    int32_t w, h;
    uint32_t *pixels;
    uint8_t *ram;
    uint32_t info;
};

bench_screen &open(int32_t width, int32_t height) {
    static bench_screen screens[2];
    bench_screen &s = screens[width == 1280 ? 0 : 1];
    if (s.pixels != nullptr) return s;
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    s.w = width;
    s.h = height;
    s.pixels = static_cast<uint32_t *>(bench::alloc_frame(bytes));
    s.ram = static_cast<uint8_t *>(bench::alloc_frame(2 * bytes));
    uint8_t *info = static_cast<uint8_t *>(bench::alloc_pages(4096));
    memset(info, 0, 128);
    bench::put32(info + 8, 8);  // framebuffer tag
    bench::put32(info + 12, 38);
    const uint64_t address = reinterpret_cast<uintptr_t>(s.pixels);
    memcpy(info + 16, &address, 8);
    bench::put32(info + 24, static_cast<uint32_t>(width) * 4);
    bench::put32(info + 28, static_cast<uint32_t>(width));
    bench::put32(info + 32, static_cast<uint32_t>(height));
    info[36] = 32;
    info[37] = 1;
    info[40] = 16, info[41] = 8, info[42] = 8, info[43] = 8, info[44] = 0, info[45] = 8;
    bench::put32(info + 48, 0);  // end tag
    bench::put32(info + 52, 8);
    bench::put32(info + 0, 56);
    s.info = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info));
    return s;
}

void straight(bench_screen &s) {
    if (i386_video_init(s.info) != 1) std::abort();
}

void in_ram(bench_screen &s) {
    straight(s);
    const uint32_t bytes = i386_video_frame_bytes();
    if (i386_video_frame_memory(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s.ram)), bytes) != 1) std::abort();
}

void fresh(int32_t width, int32_t height) {
    support::reset_desktop_globals();
    w = width;
    h = height;
    mouse_x = 700;
    mouse_y = 400;
    editor_start_documents();
    fake::port_writes.clear();
    fake::cmos_reads.clear();
    fake::serial.clear();
}

using frame_events::event;

void notes_open() {
    open_app(app_notes);
    mouse_x = 900;
    mouse_y = 600;
}
void files_open() {
    open_app(app_files);
    mouse_x = 400;
    mouse_y = 300;
}
void busy() {
    open_app(app_files);
    open_app(app_settings);
    windows32[app_settings].x = 420;
    windows32[app_settings].y = 160;
    menu = 1;
}
void editors() {
    open_app(app_text_editor);
    open_app(app_notes);
    windows32[app_notes].x = 420;
    windows32[app_notes].y = 160;
    menu = 1;
}
void nothing() {}

const event events[] = {
    {"notes_key", notes_open, frame_events::notes_key},
    {"move_over_wallpaper", nothing, frame_events::pointer_move},
    {"move_over_window", files_open, frame_events::pointer_move},
    {"open_start_menu", nothing, frame_events::start_menu},
    {"drag_10px", files_open, frame_events::drag_10px},
    {"open_app", nothing, frame_events::open_settings},
    // The two scenes repainted for a click that changes nothing on a page:
    // every window is drawn again, and the present finds nothing to send.
    {"busy_scene", busy, [] { frame_pages_touched = 1; }},
    {"editors_scene", editors, [] { frame_pages_touched = 1; }},
    // The same with the language switched: the whole frame again.
    {"busy_scene_language", busy,
     [] {
         frame_pages_touched = 1;
         gui_language = 1;
     }},
};

double tsc_per_second() {
    static double rate = 0;
    if (rate != 0) return rate;
    const auto t0 = std::chrono::steady_clock::now();
    const uint64_t c0 = __rdtsc();
    while (bench::seconds(t0, std::chrono::steady_clock::now()) < 0.05) {
    }
    rate = static_cast<double>(__rdtsc() - c0) / bench::seconds(t0, std::chrono::steady_clock::now());
    return rate;
}

// Pixels that differ between the frames before and after the event.
uint64_t changed_pixels(bench_screen &s, const event &e) {
    const size_t n = static_cast<size_t>(s.w) * s.h;
    straight(s);
    fresh(s.w, s.h);
    e.before();
    redraw();
    std::vector<uint32_t> first(s.pixels, s.pixels + n);
    e.change();
    redraw();
    uint64_t changed = 0;
    for (size_t i = 0; i < n; ++i) changed += first[i] != s.pixels[i];
    return changed;
}

void BM_frame(benchmark::State &state, const event &e, int32_t width, int32_t height) {
    bench_screen &s = open(width, height);
    fake::set_clock(2024, 12, 21, 13, 45);
    const uint64_t changed = changed_pixels(s, e);
    const size_t n = static_cast<size_t>(width) * height;
    double direct = 0, ram = 0, fills = 0, session = 0;
    uint64_t sent = 0;
    uint32_t colour = 0x00102030;
    for (auto _ : state) {
        straight(s);
        fresh(width, height);
        e.before();
        redraw();
        e.change();
        const auto t0 = std::chrono::steady_clock::now();
        redraw();
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        bench::kernel_fill(s.pixels, colour++, n);
        const auto t2 = std::chrono::steady_clock::now();
        in_ram(s);
        fresh(width, height);
        e.before();
        redraw();  // the screen shows the state before, the copy knows it
        e.change();
        const uint64_t sent_before = pixels_sent;
        const auto t3 = std::chrono::steady_clock::now();
        redraw();
        benchmark::ClobberMemory();
        const auto t4 = std::chrono::steady_clock::now();
        const uint64_t sent_now = pixels_sent - sent_before;
        sent += sent_now;
        // Back to the state before, drawn as a frame of a session: the frame
        // in RAM keeps what it showed, so only what differs is redrawn.
        fresh(width, height);
        frame_last_known = 1;
        e.before();
        frame_pages_touched = 1;
        redraw();
        e.change();
        const uint64_t sent_session = pixels_sent;
        const auto t5 = std::chrono::steady_clock::now();
        redraw();
        benchmark::ClobberMemory();
        const auto t6 = std::chrono::steady_clock::now();
        session += bench::seconds(t5, t6);
        // The same event from the same picture: the same pixels go.
        if (pixels_sent - sent_session != sent_now) {
            state.SkipWithError("the event after a session's frame sent other pixels");
            break;
        }
        direct += bench::seconds(t0, t1);
        fills += bench::seconds(t1, t2);
        ram += bench::seconds(t3, t4);
        state.SetIterationTime(bench::seconds(t3, t4));
    }
    const double runs = static_cast<double>(state.iterations());
    if (runs == 0) return;
    state.counters["fill_us"] = benchmark::Counter(fills * 1e6 / runs);
    state.counters["x_fill_direct"] = benchmark::Counter(direct / fills);
    state.counters["x_fill_ram"] = benchmark::Counter(ram / fills);
    state.counters["x_ram_direct"] = benchmark::Counter(ram / direct);
    state.counters["x_ram_direct_session"] = benchmark::Counter(session / direct);
    const double per_event = static_cast<double>(sent) / runs;
    if (changed != 0) state.counters["x_sent_changed"] = benchmark::Counter(per_event / static_cast<double>(changed));
    state.counters["px_changed"] = benchmark::Counter(static_cast<double>(changed));
    if (width == 1920) {
        const double cycles = tsc_per_second() / 1e6;
        const double direct_work = direct / runs * cycles, ram_work = ram / runs * cycles;
        const double screen = static_cast<double>(n) / 1e6;
        state.counters["mc_direct_uncached"] = benchmark::Counter(direct_work + screen * 200);
        state.counters["mc_ram_uncached"] = benchmark::Counter(ram_work + per_event / 1e6 * 200);
        state.counters["mc_direct_wc"] = benchmark::Counter(direct_work + screen);
        state.counters["mc_ram_wc"] = benchmark::Counter(ram_work + per_event / 1e6);
    }
}

const int registered = [] {
    for (const event &e : events) {
        for (const auto &[width, height] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
            const std::string name = std::string("BM_frame/") + e.name + "/" + std::to_string(width) + "x" +
                                     std::to_string(height);
            // A set number of events: each costs three untimed whole frames
            // beside the two timed ones, which a time limit would not count.
            benchmark::RegisterBenchmark(name.c_str(), BM_frame, e, width, height)->UseManualTime()->Iterations(80);
        }
    }
    return 0;
}();

}  // namespace
