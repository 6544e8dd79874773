// The in-guest benchmark. The bench image is the kernel's own objects linked
// with --wrap on i386_video_init and i386_desktop_run: the boot path runs
// unchanged, then this starts the desktop as usual and, instead of its loop,
// times repaints of each scene against full-screen fills by the kernel's
// pc_fill32, in turn, with the time-stamp counter, drawn straight to the
// screen as today (x_fill) and in RAM with the present step (x_ram); then
// each event's frame both ways, with the pixels the present stored into the
// screen and the pixels that really changed. Each round writes one line per
// scene and event to COM1:
//   [bench] 1280x720 busy round=1 x_fill=2.21 x_ram=1.30
//   [bench] 1280x720 notes_key round=1 direct=2.01 ram=1.10 sent=1862 changed=1862
// and "[bench] done" ends the run.
#include <stdint.h>

#include "gui/desktop/desktop_internal.h"
#include "gui/video.h"
#include "kernel/dev/bytes.h"
#include "kernel/dev/console.h"
#include "kernel/dev/platform.h"
#include "kernel/dev/rtc.h"
#include "platform_bench.h"
#include "tests/bench/frame_events.h"

extern "C" int __real__Z15i386_video_initj(uint32_t boot_info);
extern "C" int __real__Z10i386_carvejPj(uint32_t bytes, uint32_t *address);
extern "C" void __real__Z13pc_video_copyPjPKjj(uint32_t *screen, const uint32_t *from, uint32_t count);

namespace {

constexpr uint32_t rounds = 5;
constexpr uint32_t repaints = 16;  // per scene and round, each against one fill

uint32_t *screen;  // the framebuffer, as the video layer accepted it
uint32_t boot_info_address;
uint32_t frame_ram;      // the RAM the start-up carved for the frame, 0 for none
uint32_t pixels_sent;    // stored into the screen by the present step
// The frame before an event, to count the pixels it changes.
uint32_t before_frame[1920 * 1080];

// The screen drawn straight into, as today, or the frame in RAM.
void straight() { __real__Z15i386_video_initj(boot_info_address); }
bool in_ram() {
    straight();
    return frame_ram != 0 && i386_video_frame_memory(frame_ram, i386_video_frame_bytes()) == 1;
}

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

void log_ratio(const char *name, uint32_t ratio) {
    i386_log32(name);
    log_number(ratio / 100);
    i386_log32(ratio % 100 < 10 ? ".0" : ".");
    log_number(ratio % 100);
}

void log_head(const char *name, uint32_t round) {
    i386_log32("[bench] ");
    log_number(static_cast<uint32_t>(w));
    i386_log32("x");
    log_number(static_cast<uint32_t>(h));
    i386_log32(" ");
    i386_log32(name);
    i386_log32(" round=");
    log_number(round);
}

// Repaints of the scene, each for a click that changes nothing on a page,
// against fills: drawn straight to the screen, then in RAM and presented.
uint32_t repaints_over_fills(const scene &s, bool ram) {
    if (ram) {
        in_ram();
    } else {
        straight();
    }
    no_windows();
    s.prepare();
    frame_last_known = 0;
    const uint32_t words = i386_video_framebuffer_bytes() / 4;
    redraw();  // once untimed, so the first timed frame meets warm tables
    uint64_t frames = 0, fills = 0;
    uint32_t colour = 0x00102030;
    for (uint32_t i = 0; i < repaints; ++i) {
        frame_pages_touched = 1;
        const uint64_t t0 = pc_cycles();
        redraw();
        const uint64_t t1 = pc_cycles();
        pc_fill32(screen, colour++, words);
        const uint64_t t2 = pc_cycles();
        frames += t1 - t0;
        fills += t2 - t1;
    }
    return hundredths(frames, fills);
}

void measure(const scene &s, uint32_t round) {
    const uint32_t direct = repaints_over_fills(s, false);
    const uint32_t ram = repaints_over_fills(s, true);
    log_head(s.name, round);
    log_ratio(" x_fill=", direct);
    log_ratio(" x_ram=", ram);
    i386_log32("\n");
}

using frame_events::event;

void notes_open() {
    open_app(app_notes);
    mouse_x = w * 7 / 10;
    mouse_y = h * 5 / 6;
}
void files_open() {
    open_app(app_files);
    mouse_x = windows32[app_files].x + 200;
    mouse_y = windows32[app_files].y + 200;
}

constexpr event events[] = {
    {"notes_key", notes_open, frame_events::notes_key},
    {"move_over_wallpaper", empty_scene, frame_events::pointer_move},
    {"move_over_window", files_open, frame_events::pointer_move},
    {"open_start_menu", empty_scene, frame_events::start_menu},
    {"drag_10px", files_open, frame_events::drag_10px},
    {"open_app", empty_scene, frame_events::open_settings},
};

// The same state for each of an event's runs: the documents as the start-up
// makes them, from cleared editor records.
void fresh(const event &e) {
    no_windows();
    __builtin_memset(&editor32, 0, sizeof editor32);
    __builtin_memset(&notes32, 0, sizeof notes32);
    editor_start_documents();
    mouse_x = w / 2 + 60;
    mouse_y = h / 2 + 40;
    frame_last_known = 0;
    e.before();
}

bool same_time(const rtc_time &a, const rtc_time &b) {
    return a.valid == b.valid && a.minutes == b.minutes && a.hours == b.hours;
}

void measure_event(const event &e, uint32_t round) {
    // The guest's clock runs: a minute turning (or a reading caught mid-
    // update) between the frames changes the clock too, in one run and not
    // the other. Such rounds say so and their pixels are not compared.
    const rtc_time start = rtc_read();
    const uint32_t words = i386_video_framebuffer_bytes() / 4;
    const uint32_t count = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
    // The pixels that really change, drawn straight to the screen.
    straight();
    fresh(e);
    redraw();
    for (uint32_t i = 0; i < count; ++i) before_frame[i] = screen[i];
    e.change();
    redraw();
    uint32_t changed = 0;
    for (uint32_t i = 0; i < count; ++i) changed += before_frame[i] != screen[i];
    // Today's frame for the event, a fill, then the frame in RAM.
    fresh(e);
    redraw();
    e.change();
    const uint64_t t0 = pc_cycles();
    redraw();
    const uint64_t t1 = pc_cycles();
    pc_fill32(screen, 0x00102030, words);
    const uint64_t t2 = pc_cycles();
    in_ram();
    fresh(e);
    redraw();
    e.change();
    const uint32_t sent_before = pixels_sent;
    const uint64_t t3 = pc_cycles();
    redraw();
    const uint64_t t4 = pc_cycles();
    log_head(e.name, round);
    log_ratio(" direct=", hundredths(t1 - t0, t2 - t1));
    log_ratio(" ram=", hundredths(t4 - t3, t2 - t1));
    i386_log32(" sent=");
    log_number(pixels_sent - sent_before);
    i386_log32(" changed=");
    log_number(changed);
    const rtc_time end = rtc_read();
    i386_log32(same_time(start, end) ? "\n" : " clock=moved\n");
}

}  // namespace

// The start-up's carve, whose memory the bench hands the video layer again
// each time it switches to the frame in RAM.
extern "C" int __wrap__Z10i386_carvejPj(uint32_t bytes, uint32_t *address) {
    const int taken = __real__Z10i386_carvejPj(bytes, address);
    if (taken) frame_ram = *address;
    return taken;
}

// The kernel's copy into the screen, counted on its way.
extern "C" void __wrap__Z13pc_video_copyPjPKjj(uint32_t *to, const uint32_t *from, uint32_t count) {
    pixels_sent += count;
    __real__Z13pc_video_copyPjPKjj(to, from, count);
}

// The boot path's video step, which also keeps the framebuffer's address.
extern "C" int __wrap__Z15i386_video_initj(uint32_t boot_info) {
    boot_info_address = boot_info;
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
        if (static_cast<uint32_t>(w) * static_cast<uint32_t>(h) <= sizeof before_frame / 4) {
            for (const event &e : events) measure_event(e, round);
        }
    }
    i386_log32("[bench] done\n");
    for (;;) pc_halt();
}
