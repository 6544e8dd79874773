// PS/2 input: byte streams through the fake 8042 into the classification,
// written down as the events they complete, and the mouse set-up against
// a controller that answers, one that is stuck and one that never
// acknowledges.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_fixture.h"

namespace {

using desktop_test::feed;
using desktop_test::log;
using desktop_test::power_on;
using desktop_test::wire_byte;

constexpr bool K = false;  // keyboard byte
constexpr bool M = true;   // mouse byte

// Reads the fake 8042 as the loop does and writes each completed event as
// "key 1e" or "mouse 99,100 press"; mouse events update the pointer and
// button state as the mouse actions would.
std::string events() {
    std::string out;
    while (fake::input_pending()) {
        const uint8_t status = pc_inb(0x64);
        const uint8_t byte = pc_inb(0x60);
        input_event e{};
        const input_kind kind =
            classify_input((status & 0x20) ? i8042_source::mouse : i8042_source::keyboard, byte, &e);
        char text[64];
        if (kind == input_kind::key) {
            snprintf(text, sizeof text, "key %02x ", e.scancode);
            out += text;
        } else if (kind == input_kind::mouse) {
            const char *action = e.button == button_action::press  ? "press"
                                 : e.button == button_action::hold ? "hold"
                                                                    : "release";
            snprintf(text, sizeof text, "mouse %d,%d %s ", e.x, e.y, action);
            out += text;
            mouse_x = e.x;
            mouse_y = e.y;
            mouse_last_left = e.left;
        }
    }
    if (!out.empty()) out.pop_back();
    return out;
}

struct stream_case {
    const char *name;
    int32_t start_x, start_y;
    std::vector<wire_byte> bytes;
    const char *events;
    int32_t ctrl_after;
};

TEST(DesktopInput, ByteStreamsBecomeEvents) {
    const std::vector<stream_case> cases = {
        {"x sign set: one pixel left with the button down", 100, 100, {{M, 0x19}, {M, 0xFF}, {M, 0x00}},
         "mouse 99,100 press", 0},
        {"no sign: 255 pixels right", 100, 100, {{M, 0x09}, {M, 0xFF}, {M, 0x00}}, "mouse 355,100 press", 0},
        {"positive y moves up the screen", 100, 100, {{M, 0x08}, {M, 0x00}, {M, 0x05}}, "mouse 100,95 release", 0},
        {"y sign: down the screen", 100, 100, {{M, 0x28}, {M, 0x00}, {M, 0xFC}}, "mouse 100,104 release", 0},
        {"a held button after a press is a hold, then a release",
         100,
         100,
         {{M, 0x09}, {M, 0x01}, {M, 0x00}, {M, 0x09}, {M, 0x01}, {M, 0x00}, {M, 0x08}, {M, 0x00}, {M, 0x00}},
         "mouse 101,100 press mouse 102,100 hold mouse 102,100 release",
         0},
        {"overflow bits drop the packet and keep the button",
         100,
         100,
         {{M, 0x09}, {M, 0x00}, {M, 0x00}, {M, 0x48}, {M, 0x10}, {M, 0x00}, {M, 0x88}, {M, 0x10}, {M, 0x00},
          {M, 0x09}, {M, 0x02}, {M, 0x00}},
         "mouse 100,100 press mouse 102,100 hold",
         0},
        {"a stream joined mid-packet waits for a byte with the sync bit",
         100,
         100,
         {{M, 0x05}, {M, 0x00}, {M, 0x08}, {M, 0x05}, {M, 0x00}},
         "mouse 105,100 release",
         0},
        {"clamped at the left and top edges", 0, 0, {{M, 0x18}, {M, 0xF0}, {M, 0x10}}, "mouse 0,0 release", 0},
        {"clamped at the right and bottom edges", 1279, 719, {{M, 0x28}, {M, 0x10}, {M, 0xF0}},
         "mouse 1279,719 release", 0},
        {"right Ctrl through 0xE0 sets Ctrl", 0, 0, {{K, 0xE0}, {K, 0x1D}}, "", 1},
        {"right Ctrl released clears it", 0, 0, {{K, 0xE0}, {K, 0x1D}, {K, 0xE0}, {K, 0x9D}}, "", 0},
        {"extended cursor key acts as its keypad twin", 0, 0, {{K, 0xE0}, {K, 0x4B}, {K, 0xE0}, {K, 0xCB}},
         "key 4b", 0},
        {"Shift and a letter: both presses, releases dropped",
         0,
         0,
         {{K, 0x2A}, {K, 0x1E}, {K, 0x9E}, {K, 0xAA}},
         "key 2a key 1e",
         0},
        {"a held key repeats its press", 0, 0, {{K, 0x1E}, {K, 0x1E}, {K, 0x9E}}, "key 1e key 1e", 0},
        {"keyboard and mouse bytes interleaved",
         100,
         100,
         {{M, 0x08}, {K, 0x1F}, {M, 0x01}, {K, 0x9F}, {M, 0x00}},
         "key 1f mouse 101,100 release",
         0},
    };
    for (const stream_case &c : cases) {
        SCOPED_TRACE(c.name);
        power_on(1280, 720);
        mouse_ready = 1;
        mouse_x = c.start_x;
        mouse_y = c.start_y;
        feed(c.bytes);
        EXPECT_EQ(events(), c.events);
        EXPECT_EQ(ctrl_pressed, c.ctrl_after);
        EXPECT_EQ(mouse_stage, 0);
    }
    EXPECT_EQ(keymap[0x1E], 'a');
}

// With the mouse off its bytes are read and dropped: the scan code of S
// arriving as a mouse byte must not toggle the menu.
TEST(DesktopInput, MouseBytesWhileTheMouseIsOffNeverReachTheKeyboard) {
    power_on(1280, 720);
    feed({{M, 0x1F}, {M, 0x09}, {M, 0x1F}, {M, 0x1F}, {M, 0x01}});
    desktop_test::run_until_idle();
    EXPECT_EQ(menu, 0);
    EXPECT_EQ(frames_drawn, 0u);
    EXPECT_EQ(mouse_stage, 0);
    EXPECT_EQ(mouse_x, 640);
    EXPECT_FALSE(fake::input_pending());

    // The same byte from the keyboard does.
    feed({{K, 0x1F}});
    desktop_test::run_until_idle();
    EXPECT_EQ(menu, 1);
    EXPECT_EQ(frames_drawn, 1u);
}

TEST(DesktopInput, MouseInitWithAnAnsweringController) {
    power_on();
    fake::i8042_config = 0x61;  // auxiliary clock disabled, keyboard interrupt on
    mouse_init();
    EXPECT_EQ(fake::i8042_commands, (std::vector<uint8_t>{0xA8, 0x20, 0x60, 0xD4, 0xD4}));
    EXPECT_EQ(fake::i8042_config, 0x43);  // bit 5 cleared, bit 1 set, the rest kept
    EXPECT_EQ(fake::mouse_commands, (std::vector<uint8_t>{0xF6, 0xF4}));
    EXPECT_EQ(mouse_ready, 1);
    EXPECT_EQ(log(), "[boot32] ps2-mouse-ready\n");
    EXPECT_FALSE(fake::input_pending());
}

// A byte already waiting in the controller's output buffer when a step of the
// set-up begins (a key pressed or released while the desktop starts) must not
// be taken for the configuration byte: written back, a scan code such as 0x1E
// turns the keyboard's clock off until reboot.
TEST(DesktopInput, MouseInitIgnoresBytesWaitingAtEachStep) {
    struct waiting_case {
        const char *name;
        int after_write;  // the controller write it follows; -1: waiting before the set-up
        std::vector<wire_byte> bytes;
    };
    // The set-up writes A8, 20, 60, the configuration, then D4 F6 and D4 F4.
    const waiting_case cases[] = {
        {"a key waiting before the set-up", -1, {{K, 0x1E}}},
        {"a key waiting when the configuration is asked for", 0, {{K, 0x1E}}},
        {"a key release waiting when the configuration is asked for", 0, {{K, 0x9E}}},
        {"a key pressed and released before it", 0, {{K, 0x1F}, {K, 0x9F}}},
        {"a burst of sixteen key bytes before it", 0, std::vector<wire_byte>(16, {K, 0x1E})},
        {"a mouse byte waiting when the configuration is asked for", 0, {{M, 0x08}}},
        {"a key arriving behind the controller's answer", 1, {{K, 0x1E}}},
        {"a key waiting when the configuration is written", 2, {{K, 0x1E}}},
        {"a key waiting before the mouse's defaults", 3, {{K, 0x1E}}},
        {"a key waiting before the defaults byte", 4, {{K, 0x1E}}},
        {"a key behind the defaults' acknowledgement", 5, {{K, 0x1E}}},
        {"a key waiting before the reporting byte", 6, {{K, 0x1E}}},
        {"a key behind the last acknowledgement", 7, {{K, 0x1E}}},
    };
    for (const waiting_case &c : cases) {
        SCOPED_TRACE(c.name);
        power_on();
        int writes = 0;
        fake::after_port_write = [&](uint16_t port, uint8_t) {
            if (port != 0x60 && port != 0x64) return;
            if (writes++ == c.after_write) feed(c.bytes);
        };
        if (c.after_write < 0) feed(c.bytes);
        mouse_init();
        fake::after_port_write = nullptr;
        EXPECT_EQ(fake::i8042_commands, (std::vector<uint8_t>{0xA8, 0x20, 0x60, 0xD4, 0xD4}));
        EXPECT_EQ(fake::i8042_config, 0x43);  // QEMU's 0x41 with the auxiliary interrupt bit
        EXPECT_EQ(fake::mouse_commands, (std::vector<uint8_t>{0xF6, 0xF4}));
        EXPECT_EQ(mouse_ready, 1);
        EXPECT_EQ(log(), "[boot32] ps2-mouse-ready\n");

        // The keyboard still works: S opens the start menu.
        feed({{K, 0x1F}, {K, 0x9F}});
        desktop_test::run_until_idle();
        EXPECT_EQ(menu, 1);
    }
}

TEST(DesktopInput, MouseInitGivesUpQuietly) {
    struct failing_case {
        const char *name;
        fake::controller_mode mode;
        std::vector<uint8_t> commands;
        std::vector<uint8_t> to_mouse;
    };
    const failing_case cases[] = {
        {"input buffer never empties", fake::controller_mode::input_stuck, {}, {}},
        {"mouse never acknowledges", fake::controller_mode::never_acks, {0xA8, 0x20, 0x60, 0xD4}, {0xF6}},
    };
    for (const failing_case &c : cases) {
        SCOPED_TRACE(c.name);
        power_on();
        fake::i8042_mode = c.mode;
        mouse_init();
        EXPECT_EQ(fake::i8042_commands, c.commands);
        EXPECT_EQ(fake::mouse_commands, c.to_mouse);
        EXPECT_EQ(mouse_ready, 0);
        EXPECT_EQ(log(), "");

        // Keyboard-only from then on: mouse bytes are dropped, keys work.
        fake::i8042_mode = fake::controller_mode::answers;
        feed({{M, 0x09}, {M, 0x10}, {M, 0x00}, {K, 0x1F}});
        desktop_test::run_until_idle();
        EXPECT_EQ(mouse_x, 640);
        EXPECT_EQ(mouse_last_left, 0);
        EXPECT_EQ(menu, 1);
    }
}

// A mouse that answers with other bytes before its acknowledgement: they are
// dropped, and the wait is bounded.
TEST(DesktopInput, MouseWriteSkipsBytesBeforeTheAcknowledgement) {
    power_on();
    fake::mouse_byte(0xAA);
    fake::mouse_byte(0x00);
    EXPECT_EQ(mouse_write(0xF4), 1);
    EXPECT_FALSE(fake::input_pending());

    fake::i8042_mode = fake::controller_mode::never_acks;
    EXPECT_EQ(mouse_write(0xF4), 0);
    fake::i8042_mode = fake::controller_mode::input_stuck;
    EXPECT_EQ(command(0xA8), 0);
    EXPECT_EQ(controller_write(0x00), 0);
}

}  // namespace
