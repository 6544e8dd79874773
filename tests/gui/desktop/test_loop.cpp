// The desktop's start-up lines and figures, the key dispatch row by row
// through the real loop, and the redraw policy: frames are counted, and bytes
// that complete no event draw none.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_fixture.h"

namespace {

using desktop_test::feed;
using desktop_test::log;
using desktop_test::power_on;
using desktop_test::run_until_idle;
using desktop_test::wire_byte;

// First field of a wire_byte: the device the fake 8042 says the byte came from, so keyboard and
// mouse bytes can be mixed in one stream.
constexpr bool K = false;
constexpr bool M = true;

// One machine to start up on. The first word of leaf0 is the highest CPUID leaf the processor
// reports, and the first word of leaf16 carries the clock in its low 16 bits: 0xABCD0BB8 must give
// 0x0BB8, that is 3000 MHz, with the upper half ignored.
struct startup_case {
    const char *name;
    uint32_t installed_mib;
    std::vector<uint32_t> leaf0;
    std::vector<uint32_t> leaf16;
    uint32_t cpu_mhz;
    const char *memory_lines;
    // Last and defaulted, so that a row names it just when the processor has no CPUID; the leaves
    // given in such a row must then go unread and the clock stay 0.
    bool cpuid_present = true;
};

TEST(DesktopStartup, LogsItsLinesInOrderWithTheFigures) {
    const startup_case cases[] = {
        {"SMBIOS data, CPUID below leaf 0x16", 2048, {4, 0, 0, 0}, {}, 0,
         "[boot32] installed-ram-mib=2048\n[boot32] installed-ram-smbios-ready\n"},
        {"no SMBIOS data, CPUID leaf 0x16 present", 0, {0x16, 0, 0, 0}, {0xABCD0BB8, 0, 0, 0}, 3000,
         "[boot32] installed-ram-unknown-no-smbios\n"},
        {"highest leaf above 0x16", 65536, {0x1F, 0, 0, 0}, {0x00000A28, 0, 0, 0}, 2600,
         "[boot32] installed-ram-mib=65536\n[boot32] installed-ram-smbios-ready\n"},
        {"leaf 0x15 is not enough", 0, {0x15, 0, 0, 0}, {0x00000A28, 0, 0, 0}, 0,
         "[boot32] installed-ram-unknown-no-smbios\n"},
        {"no CPUID at all (a 386): no leaves, so no clock", 0, {0x16, 0, 0, 0}, {0x00000A28, 0, 0, 0}, 0,
         "[boot32] installed-ram-unknown-no-smbios\n", false},
    };
    for (const startup_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Power-on without a screen; the one supplied next has to be in place before
        // desktop_start, which reports its size and draws the first frame on it.
        power_on(0, 0);
        desktop_test::screen(1280, 720);
        // Both leaves are assigned for every row, even when empty, so a clock figure cannot carry
        // over from the row before.
        fake::cpuid_leaves[0] = c.leaf0;
        fake::cpuid_leaves[0x16] = c.leaf16;
        fake::cpuid_present = c.cpuid_present;
        desktop_start(2046, 1183744, c.installed_mib);
        const std::string expected = std::string("[boot32] static-kernel-bytes=1183744\n") +
                                     "[boot32] framebuffer-device-bytes=3686400\n" + c.memory_lines +
                                     "[boot32] memory-report-static-kernel-ready\n"
                                     "[boot32] shared-x86-64-editor-ready\n"
                                     "[boot32] notes-page-ready\n"
                                     "[boot32] language=en\n"
                                     "[boot32] ps2-mouse-ready\n"
                                     // No memory map was recorded: no room for a frame in RAM.
                                     "[boot32] frame-direct-low-memory\n"
                                     "[boot32] native-gui-desktop-ready\n"
                                     "[boot32] gui-64bit-parity=partial; core apps still porting\n";
        // The whole log is compared, so a line that is missing, extra or out of order fails, not
        // just a wrong figure.
        EXPECT_EQ(log(), expected);
        EXPECT_EQ(measuring_mib, 2046u);
        EXPECT_EQ(kernel_static_bytes, 1183744u);
        EXPECT_EQ(installed_memory_mib, c.installed_mib);
        // 1280 x 720 pixels at 4 bytes each.
        EXPECT_EQ(framebuffer_device_bytes, 3686400u);
        EXPECT_EQ(cpu_mhz, c.cpu_mhz);
        EXPECT_EQ(w, 1280);
        EXPECT_EQ(h, 720);
        // The pointer starts at the centre of the screen, 1280 / 2 and 720 / 2.
        EXPECT_EQ(mouse_x, 640);
        EXPECT_EQ(mouse_y, 360);
        EXPECT_EQ(mouse_ready, 1);
        EXPECT_EQ(frames_drawn, 1u);
    }
}

// The first frame and the mouse both depend on the controller; a mouse that
// never answers leaves the ready line out and the rest unchanged.
TEST(DesktopStartup, KeyboardOnlyWhenTheMouseNeverAcknowledges) {
    power_on(0, 0);
    desktop_test::screen(800, 600);
    // The mouse set-up gives up at the first byte that is not acknowledged, so mouse_ready stays 0
    // and start-up carries on to its last line.
    fake::i8042_mode = fake::controller_mode::never_acks;
    desktop_start(126, 1024, 0);
    EXPECT_EQ(log(),
              "[boot32] static-kernel-bytes=1024\n"
              "[boot32] framebuffer-device-bytes=1920000\n"
              "[boot32] installed-ram-unknown-no-smbios\n"
              "[boot32] memory-report-static-kernel-ready\n"
              "[boot32] shared-x86-64-editor-ready\n"
              "[boot32] notes-page-ready\n"
              "[boot32] language=en\n"
              "[boot32] frame-direct-low-memory\n"
              "[boot32] native-gui-desktop-ready\n"
              "[boot32] gui-64bit-parity=partial; core apps still porting\n");
    EXPECT_EQ(mouse_ready, 0);
    // The pointer is centred even with no mouse to move it: 800 / 2 and 600 / 2.
    EXPECT_EQ(mouse_x, 400);
    EXPECT_EQ(mouse_y, 300);
    EXPECT_EQ(frames_drawn, 1u);
}

// The real entry point: start-up, then the loop on the scripted input until
// the controller stays empty.
TEST(DesktopStartup, RunStartsThenPollsForEver) {
    power_on(0, 0);
    desktop_test::screen(1280, 720);
    // The loop does not return by itself; the exception the fake throws when input has run dry is
    // what brings control back to the test.
    EXPECT_THROW(i386_desktop_run(2046, 1183744, 2048, desktop_firmware_bios), fake::idle);
    // No input was scripted, so the one frame is start-up's own and the idle loop added none.
    EXPECT_EQ(frames_drawn, 1u);
    EXPECT_NE(log().find("[boot32] gui-64bit-parity=partial; core apps still porting\n"), std::string::npos);
}

// ---- key dispatch ---------------------------------------------------------------

struct dispatch_case {
    const char *name;
    // Sets up windows and menu before the keys. It is a plain function pointer, so the lambdas in
    // the rows cannot capture anything.
    void (*prepare)();
    std::vector<wire_byte> keys;
    // Frames counted since power-on. Opening windows in prepare adds none, so the figure belongs
    // to the keys alone.
    uint32_t frames;
    int32_t menu_after;
    // The focused window afterwards, -1 when none is left.
    int32_t app_after;
    const char *log;
};

// The order matters: the Terminal, opened last, has the focus, and closing it hands the focus back
// to Files.
void two_windows_menu_open() {
    open_app(app_files);
    open_app(app_terminal);
    menu = 1;
}

TEST(DesktopDispatch, KeyRowsAndTheFramesTheyDraw) {
    const std::vector<dispatch_case> cases = {
        {"Esc with the menu open only closes the menu", two_windows_menu_open, {{K, 0x01}}, 1, 0, app_terminal,
         ""},
        {"a second Esc closes the focused window, a third the next",
         two_windows_menu_open,
         {{K, 0x01}, {K, 0x81}, {K, 0x01}, {K, 0x81}, {K, 0x01}, {K, 0x81}},
         3,
         0,
         -1,
         "[boot32] window-close\n[boot32] window-close\n"},
        {"Esc with nothing focused still draws", [] {}, {{K, 0x01}}, 1, 0, -1, ""},
        {"Enter and Backspace with no focus draw and change nothing", [] {}, {{K, 0x1C}, {K, 0x0E}}, 2, 0, -1, ""},
        {"Enter and Backspace with This PC focused draw", [] { open_app(app_this_pc); }, {{K, 0x1C}, {K, 0x0E}}, 2,
         0, app_this_pc, ""},
        {"S toggles the menu with no focus", [] {}, {{K, 0x1F}, {K, 0x9F}, {K, 0x1F}}, 2, 0, -1, ""},
        {"S with Ctrl held still toggles the menu", [] {}, {{K, 0x1D}, {K, 0x1F}}, 1, 1, -1, ""},
        {"S with a window focused does nothing", [] { open_app(app_files); }, {{K, 0x1F}}, 0, 0, app_files, ""},
        {"S with the menu open and no focus closes it", [] { menu = 1; }, {{K, 0x1F}}, 1, 0, -1, ""},
        {"letters with Settings focused draw no frame",
         [] { open_app(app_settings); },
         {{K, 0x1E}, {K, 0x1F}, {K, 0x10}, {K, 0x39}, {K, 0x48}},
         0,
         0,
         app_settings,
         ""},
        {"with the menu open other keys still go to the focused window",
         [] {
             // S must do nothing here although the menu is open, because Settings has the focus;
             // the row's single frame comes from Enter, and the menu stays open.
             open_app(app_settings);
             menu = 1;
         },
         {{K, 0x1F}, {K, 0x1C}},
         1,
         1,
         app_settings,
         ""},
        {"a key with no row is ignored without focus", [] {}, {{K, 0x1E}, {K, 0x3B}}, 0, 0, -1, ""},
    };
    for (const dispatch_case &c : cases) {
        SCOPED_TRACE(c.name);
        power_on(1280, 720);
        c.prepare();
        // Drops whatever prepare logged, so that the expected text holds just the lines the keys
        // cause.
        fake::serial.clear();
        desktop_test::feed_each(c.keys);
        EXPECT_EQ(frames_drawn, c.frames);
        EXPECT_EQ(menu, c.menu_after);
        EXPECT_EQ(app, c.app_after);
        EXPECT_EQ(log(), c.log);
    }
}

// Bytes that complete no event: releases, the 0xE0 prefix, Ctrl, partial
// and overflowing mouse packets, a packet that does not move the pointer.
TEST(DesktopDispatch, BytesThatCompleteNoVisibleChangeDrawNoFrame) {
    power_on(1280, 720);
    // With the mouse off its bytes would be dropped before they reached the packet stages this
    // test is about.
    mouse_ready = 1;
    feed({{K, 0x9E}, {K, 0xE0}, {K, 0x1D}, {K, 0xE0}, {K, 0x9D}, {M, 0x48}, {M, 0x05}, {M, 0x00}, {M, 0x08},
          {M, 0x00}, {M, 0x00}, {M, 0x08}});
    run_until_idle();
    EXPECT_EQ(frames_drawn, 0u);
    // The last byte fed, 0x08, opened a new packet that still waits for its two movement bytes.
    EXPECT_EQ(mouse_stage, 1);

    // Completing the packet with a movement draws one frame.
    feed({{M, 0x03}, {M, 0x00}});
    // The two bytes finish that packet with x = 3 and y = 0, moving the pointer from the centre,
    // 640, to 643.
    run_until_idle();
    EXPECT_EQ(frames_drawn, 1u);
    EXPECT_EQ(mouse_x, 643);
}

// State and drawing are separate: S still opens the menu, but the frames that Esc and S would
// otherwise draw are left out.
TEST(DesktopDispatch, NoFrameWithoutAScreen) {
    power_on(0, 0);
    feed({{K, 0x01}, {K, 0x1F}});
    run_until_idle();
    EXPECT_EQ(frames_drawn, 0u);
    EXPECT_EQ(menu, 1);
}

}  // namespace
