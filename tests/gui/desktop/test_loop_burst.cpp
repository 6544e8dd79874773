// Bursts of input: bytes that wait at the controller together are handled in
// full and painted once, and the screen, the log and the state after the
// burst are those after the same bytes handled one at a time.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "editor_view_fixture.h"

namespace {

using desktop_test::wire_byte;

// The first member of a wire_byte says which device sent it: false for the keyboard, true for the
// mouse. The two streams share one vector, so their order against each other is kept.
constexpr bool K = false;
constexpr bool M = true;

// What a person's keys and mouse put into the controller.
struct script {
    std::vector<wire_byte> bytes;

    // Adds the press and the release of one key; the release is the same scancode with bit 7 set,
    // so 0x23 goes in as 0x23, 0xA3.
    script &key(uint8_t code) {
        bytes.push_back({K, code});
        bytes.push_back({K, static_cast<uint8_t>(code | 0x80)});
        return *this;
    }
    // Holds Ctrl (0x1D) around the whole keystroke and lets go last: ctrl(0x1F) adds 0x1D, 0x1F,
    // 0x9F, 0x9D.
    script &ctrl(uint8_t code) {
        bytes.push_back({K, 0x1D});
        key(code);
        bytes.push_back({K, 0x9D});
        return *this;
    }
    // One packet; dy_down grows down the screen as QEMU sends it.
    script &mouse(int dx, int dy_down, bool left) {
        // A PS/2 mouse counts upward movement as positive, so the screen direction is negated
        // before the sign flag is chosen.
        const int dy = -dy_down;
        // Bit 3 is set in the first byte of a PS/2 packet; 0x10 and 0x20 are the ninth, sign bits
        // of dx and dy. mouse(-100, 100, false) gives 0x38, 0x9C, 0x9C. Deltas must stay within
        // nine bits.
        uint8_t flags = 0x08 | (left ? 0x01 : 0x00);
        if (dx < 0) flags |= 0x10;
        if (dy < 0) flags |= 0x20;
        bytes.push_back({M, flags});
        bytes.push_back({M, static_cast<uint8_t>(dx & 0xFF)});
        bytes.push_back({M, static_cast<uint8_t>(dy & 0xFF)});
        return *this;
    }
    script &click() { return mouse(0, 0, true).mouse(0, 0, false); }
};

struct outcome {
    pic::image screen;
    std::string log;
    uint32_t frames;
    std::string notes;
    std::string terminal;
    int32_t files_x, files_y;
};

outcome run(void (*prepare)(), const std::vector<wire_byte> &bytes, bool one_at_a_time) {
    editor_test::start_desktop();
    // Both runs of a case get the same fixed time, so a picture that depends on the clock cannot
    // differ between them.
    fake::set_clock(2025, 3, 14, 9, 41);
    mouse_ready = 1;
    prepare();
    // prepare may open an app, which logs; the log and the frame count start from zero here so
    // that they cover the input bytes alone.
    fake::serial.clear();
    frames_drawn = 0;
    if (one_at_a_time) {
        desktop_test::feed_each(bytes);
    } else {
        desktop_test::feed(bytes);
        desktop_test::run_until_idle();
    }
    // Everything is copied out by value, because the next run starts the desktop again over the
    // same globals.
    return {desktop_test::screen(1280, 720).snapshot(),
            desktop_test::log(),
            frames_drawn,
            std::string(notes32.text, notes32.length),
            term_out,
            windows32[app_files].x,
            windows32[app_files].y};
}

void nothing() {}
void notes_focused() { open_app(app_notes); }
void terminal_focused() { open_app(app_terminal); }
void files_open() { open_app(app_files); }

struct burst_case {
    const char *name;
    void (*prepare)();
    script input;
};

TEST(DesktopBurst, ABurstEndsOnTheScreenOfTheSameBytesOneAtATime) {
    // In the interleaved case the key bytes fall inside the mouse packets: the mouse bytes alone
    // are 08 05 00 and 28 05 FB, five right, then five right and five down. The last case ends in
    // a packet with the X overflow bit (0x48), after earlier bytes that do call for a frame.
    const burst_case cases[] = {
        {"typing into Notes, then Enter, Backspace, an arrow, Ctrl+S and Ctrl+Z",
         notes_focused,
         script{}
             .key(0x23).key(0x12).key(0x26).key(0x26).key(0x18).key(0x39).key(0x11).key(0x18)
             .key(0x13).key(0x26).key(0x20).key(0x1C).key(0x0E).key(0x4B).ctrl(0x1F).ctrl(0x2C)},
        {"a command in the Terminal", terminal_focused, script{}.key(0x32).key(0x12).key(0x32).key(0x1C)},
        {"the start menu toggled three times", nothing, script{}.key(0x1F).key(0x1F).key(0x1F)},
        {"the pointer across the screen and back",
         nothing,
         script{}.mouse(100, 50, false).mouse(100, 50, false).mouse(-100, -100, false).mouse(-100, 90, false)},
        {"a click on the start button, then on a menu tile",
         nothing,
         script{}.mouse(-100, 100, false).mouse(-100, 100, false).mouse(-100, 100, false).mouse(-100, 100, false)
             .mouse(-100, 100, false).mouse(-100, 100, false).mouse(-100, 100, false).mouse(-10, 10, false)
             .click().mouse(60, -180, false).click()},
        {"Files dragged by its title bar",
         files_open,
         script{}.mouse(-100, -100, false).mouse(-100, -100, false).mouse(-100, -60, false).mouse(0, 0, true)
             .mouse(50, 30, true).mouse(50, 30, true).mouse(0, 0, false)},
        {"keys and mouse packets interleaved, as QEMU delivers them",
         terminal_focused,
         {{{K, 0x32}, {M, 0x08}, {K, 0xB2}, {M, 0x05}, {K, 0x12}, {M, 0x00}, {K, 0x92}, {M, 0x28},
           {M, 0x05}, {K, 0x32}, {M, 0xFB}, {K, 0xB2}}}},
        {"a burst that ends in bytes that draw nothing",
         nothing,
         {{{K, 0x1F}, {K, 0x9F}, {M, 0x08}, {M, 0x10}, {M, 0x00}, {K, 0xE0}, {K, 0x1D}, {K, 0xE0}, {K, 0x9D},
           {M, 0x48}, {M, 0x10}, {M, 0x00}}}},
    };
    for (const burst_case &c : cases) {
        SCOPED_TRACE(c.name);
        const outcome each = run(c.prepare, c.input.bytes, true);
        const outcome burst = run(c.prepare, c.input.bytes, false);
        // Guards the comparison: the input must cost several frames byte by byte, otherwise a
        // single frame for the burst would prove nothing.
        EXPECT_GT(each.frames, 1u);
        EXPECT_EQ(burst.frames, 1u);
        EXPECT_TRUE(burst.screen.pixels == each.screen.pixels) << "the screens differ";
        EXPECT_EQ(burst.log, each.log);
        EXPECT_EQ(burst.notes, each.notes);
        EXPECT_EQ(burst.terminal, each.terminal);
        EXPECT_EQ(burst.files_x, each.files_x);
        EXPECT_EQ(burst.files_y, each.files_y);
    }
}

// The loop stops for a frame as soon as the controller runs dry, even in the
// middle of a mouse packet: the next bytes start a new burst.
TEST(DesktopBurst, EachPauseInTheInputGetsItsFrame) {
    editor_test::start_desktop();
    mouse_ready = 1;
    const script two = script{}.key(0x1F).mouse(10, 0, false);
    desktop_test::feed(two.bytes);
    desktop_test::feed({{M, 0x08}});  // the first byte of a third event
    desktop_test::run_until_idle();
    // Six bytes waited: two for the key, three for a whole packet and one of the next. They share
    // one frame.
    EXPECT_EQ(frames_drawn, 1u);
    EXPECT_EQ(menu, 1);
    // The lone byte is still held after the frame, so the packet can be completed later.
    EXPECT_EQ(mouse_stage, 1);
    EXPECT_EQ(frame_due, 0);

    desktop_test::feed({{M, 0x05}, {M, 0x00}});
    desktop_test::run_until_idle();
    EXPECT_EQ(frames_drawn, 2u);
    // 10 from the first packet and 5 from the one split across the pause, counted from the middle
    // of the 1280-pixel screen.
    EXPECT_EQ(mouse_x, 640 + 15);
}

}  // namespace
