// The in-guest benchmark. The bench image is the kernel's own objects linked
// with --wrap on i386_video_init and i386_desktop_run: the boot path runs
// unchanged, then this starts the desktop as usual and, instead of its loop,
// times repaints of each scene against full-screen fills by the kernel's
// pc_fill32, in turn, with the time-stamp counter. Each round writes one line
// per scene to COM1:
//   [bench] 1280x720 busy round=1 x_fill=2.21
// and "[bench] done" ends the run.
#include <stdint.h>

#include "gui/desktop/desktop_internal.h"
#include "gui/video.h"
#include "kernel/dev/bytes.h"
#include "kernel/dev/console.h"
#include "kernel/dev/platform.h"
#include "platform_bench.h"

extern "C" int __real__Z15i386_video_initj(uint32_t boot_info);

namespace {

constexpr uint32_t rounds = 5;
constexpr uint32_t repaints = 16;  // per scene and round, each against one fill

uint32_t *screen;  // the framebuffer, as the video layer accepted it

void no_windows() {
    for (desktop_window &win : windows32) win = desktop_window{};
    app = -1;
    menu = 0;
}

// Opens a window and moves it by (240, 70) from where it opens, as a person
// would to see the one below (Settings lands at (420, 160) on 1280 x 720).
void open_moved(int32_t id) {
    open_app(id);
    windows32[id].x += 240;
    windows32[id].y += 70;
}

void empty_scene() {}

void busy_scene() {
    open_app(app_files);
    open_moved(app_settings);
    menu = 1;
}

void editors_scene() {
    open_app(app_text_editor);
    open_moved(app_notes);
    menu = 1;
}

struct scene {
    const char *name;
    void (*prepare)();
};

constexpr scene scenes[] = {
    {"empty", empty_scene},
    {"busy", busy_scene},
    {"editors", editors_scene},
};

void log_number(uint32_t value) {
    char digits[12];
    uintstr(digits, value);
    i386_log32(digits);
}

// frame / fill in hundredths, in 32-bit arithmetic (the image has no 64-bit
// division): both sums are scaled down alike until the product fits.
uint32_t hundredths(uint64_t frame, uint64_t fill) {
    while (frame >= (1u << 25) || fill >= (1u << 25)) {
        frame >>= 1;
        fill >>= 1;
    }
    if (fill == 0) return 0;
    return (static_cast<uint32_t>(frame) * 100 + static_cast<uint32_t>(fill) / 2) / static_cast<uint32_t>(fill);
}

void measure(const scene &s, uint32_t round) {
    no_windows();
    s.prepare();
    const uint32_t words = i386_video_framebuffer_bytes() / 4;
    redraw();  // once untimed, so the first timed frame meets warm tables
    uint64_t frames = 0, fills = 0;
    uint32_t colour = 0x00102030;
    for (uint32_t i = 0; i < repaints; ++i) {
        const uint64_t t0 = pc_cycles();
        redraw();
        const uint64_t t1 = pc_cycles();
        pc_fill32(screen, colour++, words);
        const uint64_t t2 = pc_cycles();
        frames += t1 - t0;
        fills += t2 - t1;
    }
    const uint32_t ratio = hundredths(frames, fills);
    i386_log32("[bench] ");
    log_number(static_cast<uint32_t>(w));
    i386_log32("x");
    log_number(static_cast<uint32_t>(h));
    i386_log32(" ");
    i386_log32(s.name);
    i386_log32(" round=");
    log_number(round);
    i386_log32(" x_fill=");
    log_number(ratio / 100);
    i386_log32(ratio % 100 < 10 ? ".0" : ".");
    log_number(ratio % 100);
    i386_log32("\n");
}

}  // namespace

// The boot path's video step, which also keeps the framebuffer's address.
extern "C" int __wrap__Z15i386_video_initj(uint32_t boot_info) {
    const int accepted = __real__Z15i386_video_initj(boot_info);
    if (accepted) {
        const uint8_t *info = phys_ptr(boot_info);
        const uint8_t *tag = first_tag(info, load_u32(info), tag_framebuffer, 16);
        screen = reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(load_u64(tag + 8)));
    }
    return accepted;
}

extern "C" [[noreturn]] void __wrap__Z16i386_desktop_runjjjj(uint32_t usable_mib, uint32_t image_bytes,
                                                             uint32_t installed_mib, uint32_t) {
    desktop_start(usable_mib, image_bytes, installed_mib);
    for (uint32_t round = 1; round <= rounds; ++round) {
        for (const scene &s : scenes) measure(s, round);
    }
    i386_log32("[bench] done\n");
    for (;;) pc_halt();
}
