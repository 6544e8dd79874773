// The desktop with its frame in RAM against the same desktop drawn straight
// into the framebuffer: each session runs twice from power-on, once each
// way, and after every event the screen the present step wrote must equal
// the directly drawn one. The RAM run's framebuffer is read-only but inside
// the fake platform's pc_video_copy, which counts every pixel it stores, so
// the count is of what reached the screen; it must be the pixels that
// really changed between the two direct frames, and every pixel for the
// first frame, which finds the screen holding a pattern.
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "gui/video.h"
#include "kernel/dev/ram_carve.h"
#include "kernel/dev/i8042.h"

namespace {

using desktop_test::log;
using desktop_test::packet_move;
using desktop_test::run_until_idle;

constexpr int32_t W = 1280;
constexpr int32_t H = 720;
constexpr size_t screen_bytes = static_cast<size_t>(W) * H * 4;

void *pages(size_t bytes) {
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) abort();
    return p;
}

// One thing a user does: a key (press and release), a pointer move to a
// place, the left button down or up, or the clock reaching a minute.
struct step {
    // toolbar: a click on button b of window a's editor toolbar, wherever
    // the window is by then.
    enum kind_t { key, move, press, release, minute, toolbar } kind;
    int32_t a = 0, b = 0;
};

// After each event: a digest of the screen, and the pixels that changed
// (direct) or reached the screen (in RAM).
struct event_record {
    uint64_t digest;
    uint64_t pixels;
};

uint64_t digest(const uint32_t *p) {
    uint64_t d = 1469598103934665603ull;
    for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i) d = (d ^ (p[i] & 0xFFFFFF)) * 1099511628211ull;
    return d;
}

// The two ways of drawing, each on its own screen and boot block.
struct run_state {
    uint32_t *screen;
    std::vector<uint32_t> previous;  // the direct run's last frame
    bool in_ram;
    std::vector<event_record> records;
    uint64_t copied_before = 0;

    void record() {
        uint64_t pixels = 0;
        if (in_ram) {
            pixels = fake::video_pixels_copied - copied_before;
            copied_before = fake::video_pixels_copied;
        } else {
            for (size_t i = 0; i < previous.size(); ++i) pixels += (previous[i] & 0xFFFFFF) != (screen[i] & 0xFFFFFF);
            memcpy(previous.data(), screen, screen_bytes);
        }
        records.push_back({digest(screen), pixels});
    }
};

void play(const std::vector<step> &steps, run_state &run);

void play_one(const step &s, run_state &run, bool &left) {
    if (s.kind == step::toolbar) {
        const screen_rect r = editor_toolbar_button(windows32[s.a], s.b);
        play({{step::move, r.x + r.width / 2, r.y + r.height / 2}, {step::press}, {step::release}}, run);
        return;
    }
    {
        switch (s.kind) {
        case step::key:
            fake::key(static_cast<uint8_t>(s.a));
            run_until_idle();
            run.record();
            fake::key(static_cast<uint8_t>(s.a | scan_release));
            break;
        case step::move:
            // Packets of at most 100 pixels a step, each its own event.
            for (int n = 0; n < 40 && (mouse_x != s.a || mouse_y != s.b); ++n) {
                const int32_t dx = std::max(-100, std::min(100, s.a - mouse_x));
                const int32_t dy = std::max(-100, std::min(100, s.b - mouse_y));
                packet_move(dx, dy, left);
                run_until_idle();
                if (mouse_x != s.a || mouse_y != s.b) run.record();
            }
            break;
        case step::press:
        case step::release:
            left = s.kind == step::press;
            packet_move(0, 0, left);
            break;
        case step::minute:
            fake::set_clock(2024, 12, 21, 13, s.a);
            return;  // shown by the next frame
        case step::toolbar: break;
        }
        run_until_idle();
        run.record();
    }
}

void play(const std::vector<step> &steps, run_state &run) {
    static bool left = false;
    for (const step &s : steps) play_one(s, run, left);
}

// The session from power-on: the real start-up on a patterned screen, then
// the steps. In RAM, the framebuffer is guarded once the start-up has drawn.
std::vector<event_record> run_session(const std::vector<step> &steps, bool in_ram) {
    static uint32_t *direct_screen = static_cast<uint32_t *>(pages(screen_bytes));
    static uint32_t *ram_screen = static_cast<uint32_t *>(pages(screen_bytes));
    constexpr size_t carve_bytes = 2 * screen_bytes + 0x10000;
    static uint8_t *carve = static_cast<uint8_t *>(pages(carve_bytes));
    static fake::boot_info info;
    static uint32_t info_address = 0;

    run_state run{in_ram ? ram_screen : direct_screen, {}, in_ram, {}};
    fake::unguard_screen();
    for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i) run.screen[i] = 0xA5000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    // RAM holds anything at power-on; here each half holds the first frame
    // the direct run drew, so a present that took the RAM for what the
    // screen shows would send nothing and leave the pattern.
    static std::vector<uint32_t> first_direct_frame;
    memset(carve, 0, carve_bytes);
    if (in_ram && !first_direct_frame.empty()) {
        memcpy(carve, first_direct_frame.data(), screen_bytes);
        memcpy(carve + screen_bytes, first_direct_frame.data(), screen_bytes);
    }
    if (info_address == 0) {
        info = fake::boot_info();
        const uint64_t base = reinterpret_cast<uintptr_t>(carve);
        info.mmap({{0, 0x9FC00, 1}, {base, carve_bytes, 1}});
        fake::framebuffer_tag fb;
        fb.address = reinterpret_cast<uintptr_t>(ram_screen);
        info.framebuffer(fb).end();
        info_address = info.address();
    }
    desktop_test::power_on(0, 0);
    fake::set_clock(2024, 12, 21, 13, 45);
    i386_carve_forget();
    if (in_ram) {
        EXPECT_EQ(i386_video_init(info_address), 1);
        i386_carve_boot_info(info_address);
    } else {
        fake::framebuffer_tag fb;
        fb.address = reinterpret_cast<uintptr_t>(direct_screen);
        static fake::boot_info direct_info;
        static const uint32_t direct_address = direct_info.framebuffer(fb).end().address();
        EXPECT_EQ(i386_video_init(direct_address), 1);
    }
    if (in_ram) fake::guard_screen(ram_screen, screen_bytes);
    run.copied_before = fake::video_pixels_copied;
    run.previous.assign(static_cast<size_t>(W) * H, 0);
    memcpy(run.previous.data(), run.screen, screen_bytes);
    desktop_start(2046, 1183744, 2048);
    EXPECT_EQ(i386_video_in_ram(), in_ram ? 1 : 0);
    EXPECT_EQ(log().find("frame-direct-low-memory") == std::string::npos, in_ram) << log();
    run.record();
    if (!in_ram) first_direct_frame.assign(run.screen, run.screen + static_cast<size_t>(W) * H);
    play(steps, run);
    fake::unguard_screen();
    return run.records;
}

void compare_runs(const std::vector<step> &steps) {
    const std::vector<event_record> direct = run_session(steps, false);
    const std::vector<event_record> in_ram = run_session(steps, true);
    ASSERT_EQ(direct.size(), in_ram.size());
    ASSERT_FALSE(direct.empty());
    // The first frame replaces whatever the screen showed: every pixel.
    EXPECT_EQ(in_ram[0].pixels, static_cast<uint64_t>(W) * H);
    uint64_t changed = 0;
    for (size_t i = 0; i < direct.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        EXPECT_EQ(in_ram[i].digest, direct[i].digest);
        if (i > 0) {
            EXPECT_EQ(in_ram[i].pixels, direct[i].pixels);
            changed += direct[i].pixels;
        }
        if (::testing::Test::HasFailure()) return;
    }
    // A session in which nothing changed would show nothing.
    EXPECT_GT(changed, 0u);
}

constexpr int32_t tray_language_x = 1150, tray_y = 696;
constexpr int32_t taskbar_y = H - 20;

std::vector<step> click(int32_t x, int32_t y) { return {{step::move, x, y}, {step::press}, {step::release}}; }

std::vector<step> type(const std::vector<uint8_t> &scancodes) {
    std::vector<step> out;
    for (uint8_t c : scancodes) out.push_back({step::key, c});
    return out;
}

std::vector<step> operator+(std::vector<step> a, const std::vector<step> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr uint8_t key_a = 0x1E, key_b = 0x30, key_1 = 0x02, key_space = 0x39, key_ctrl = 0x1D;

TEST(FrameInRam, EveryAppOpenedTypedIntoAndClosed) {
    std::vector<step> s;
    // The desktop shortcuts: This PC, Files, Trash, Installer, Media.
    for (int i = 0; i < 5; ++i) s = s + click(70, 78 + 90 * i) + type({key_a, scan_esc});
    // The pinned buttons: Files, Browser, Terminal, Settings.
    for (int32_t x : {80, 125, 168, 212}) s = s + click(x, taskbar_y) + type({key_a, key_1, scan_enter, scan_esc});
    // The start menu's tools: Notes, Editor, Tasks, Firewall.
    for (int i = 0; i < 4; ++i) {
        s = s + click(30, taskbar_y) + click(34 + 89 * i + 10, H - 130) + type({key_b, key_space, scan_backspace});
    }
    compare_runs(s);
}

TEST(FrameInRam, NotesLanguagesAccentDragsAndTheClock) {
    std::vector<step> s = type({scan_s}) + type({scan_s});           // the menu by key, open and shut
    s = s + click(30, taskbar_y) + click(34 + 10, H - 130);          // Notes
    s = s + type({key_a, key_b, key_space, key_1, scan_backspace, scan_enter});
    s = s + type({key_ctrl, 0x1F});                                  // Ctrl+S
    s = s + type({key_ctrl | scan_release, 0x2C});                   // Ctrl up, Z types
    s = s + click(tray_language_x, tray_y) + click(tray_language_x, tray_y) + click(tray_language_x, tray_y);
    s = s + std::vector<step>{{step::minute, 46}} + type({key_a});   // the clock moves on
    // Notes by its title bar: 10 pixels right, then across the screen.
    s = s + std::vector<step>{{step::move, 500, 105}, {step::press}, {step::move, 510, 105},
                              {step::move, 900, 300}, {step::release}};
    s = s + click(212, taskbar_y);                                   // Settings
    s = s + std::vector<step>{{step::move, 10, 10}, {step::move, 1270, 700}, {step::move, 640, 360}};
    s = s + std::vector<step>{{step::minute, 47}, {step::move, 641, 361}};
    compare_runs(s);
}

// Saves change the Files page beside the editor that saves.
TEST(FrameInRam, EditorSavesWithFilesOpen) {
    // Files at the left edge and the editor dragged to the right, clear of
    // it, the list in sight: Save as adds a name that only Files' own redraw
    // shows.
    std::vector<step> s = click(80, taskbar_y);
    s = s + std::vector<step>{{step::move, 400, 105}, {step::press}, {step::move, 220, 215}, {step::release}};
    s = s + click(30, taskbar_y) + click(34 + 89 + 10, H - 130);           // the Text Editor
    s = s + std::vector<step>{{step::move, 400, 105}, {step::press}, {step::move, 900, 105}, {step::release}};
    s = s + type({key_a, key_b, key_space});
    s = s + std::vector<step>{{step::toolbar, app_text_editor, 0}, {step::toolbar, app_text_editor, 3}};
    s = s + type({key_1}) + std::vector<step>{{step::toolbar, app_text_editor, 1}, {step::toolbar, app_text_editor, 2}};
    s = s + type({key_ctrl, 0x1F, static_cast<uint8_t>(key_ctrl | scan_release)});
    compare_runs(s);
}

TEST(FrameInRam, RandomSession) {
    std::mt19937 random(20241221);
    const uint8_t keys[] = {key_a, key_b, key_1, key_space, scan_backspace, scan_enter, scan_esc, scan_s, key_ctrl,
                            static_cast<uint8_t>(key_ctrl | scan_release), 0x1F, 0x2C, 0x15};
    auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
    std::vector<step> s;
    for (int n = 0; n < 140; ++n) {
        switch (pick(8)) {
        case 0:
        case 1: s.push_back({step::key, keys[pick(sizeof keys)]}); break;
        case 2: s.push_back({step::move, pick(W), pick(H)}); break;
        case 3:
        case 4: s = s + click(pick(W), pick(H)); break;
        case 5: s = s + click(pick(400), H - 1 - pick(40)); break;  // the taskbar and the menu above it
        case 6: {
            const int32_t x = pick(W), y = pick(H);
            s = s + std::vector<step>{{step::move, x, y}, {step::press}, {step::move, x + pick(200) - 100, y + pick(200) - 100},
                                      {step::release}};
            break;
        }
        case 7: s.push_back({step::minute, pick(60)}); break;
        }
    }
    compare_runs(s);
}

}  // namespace
