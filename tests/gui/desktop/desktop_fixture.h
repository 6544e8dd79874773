// Shared pieces of the desktop's tests: the power-on state of the desktop
// globals and of the fake PC's input and log, host screens that outlive every
// case in the process, and a run of the real loop until the scripted input is
// used up.
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_platform.h"
#include "gui/desktop_entry.h"
#include "gui/desktop/desktop_internal.h"
#include "kernel/dev/platform.h"
#include "support/desktop_reset.h"
#include "support/host_screen.h"

namespace desktop_test {

// Every desktop global back to its power-on value, the screen size set, the
// fake's pending input, log and controller records dropped.
inline void power_on(int32_t width = 1280, int32_t height = 720) {
    support::reset_desktop_globals();
    w = width;
    h = height;
    mouse_x = width / 2;
    mouse_y = height / 2;
    fake::clear_input();
    fake::serial.clear();
    fake::i8042_commands.clear();
    fake::mouse_commands.clear();
    fake::i8042_mode = fake::controller_mode::answers;
    fake::i8042_config = 0x41;
    fake::after_port_write = nullptr;
}

// A host framebuffer of the given size behind the video layer. Screens are
// kept for the whole process so that the video state never points at freed
// memory when several cases share a process.
inline pic::host_screen &screen(int width, int height) {
    static std::map<std::pair<int, int>, std::unique_ptr<pic::host_screen>> screens;
    auto &slot = screens[{width, height}];
    if (!slot) slot = std::make_unique<pic::host_screen>(width, height);
    EXPECT_TRUE(slot->init());
    return *slot;
}

// The real loop, one poll after another, until the fake 8042 has stayed
// empty long enough to count as idle.
inline void run_until_idle() {
    try {
        for (;;) desktop_poll();
    } catch (const fake::idle &) {
    }
}

// The log lines written since the last power_on, with CR LF as LF.
inline std::string log() {
    std::string out;
    for (char c : fake::serial) {
        if (c != '\r') out += c;
    }
    return out;
}

// One mouse packet as the mouse sends it, into the fake 8042; dy_down grows
// down the screen.
inline void packet_move(int32_t dx, int32_t dy_down, bool left) {
    const int32_t dy = -dy_down;
    uint8_t flags = 0x08 | (left ? 0x01 : 0x00);
    if (dx < 0) flags |= 0x10;
    if (dy < 0) flags |= 0x20;
    fake::mouse_packet(flags, static_cast<uint8_t>(dx & 0xFF), static_cast<uint8_t>(dy & 0xFF));
}

// A byte as QEMU's 8042 delivers it: from the keyboard or the mouse.
struct wire_byte {
    bool aux;
    uint8_t value;
};

inline void feed(const std::vector<wire_byte> &bytes) {
    for (const wire_byte &b : bytes) {
        if (b.aux) {
            fake::mouse_byte(b.value);
        } else {
            fake::key(b.value);
        }
    }
}

// The bytes one at a time, each handled (and its frame drawn) before the
// next arrives: the loop never sees two bytes waiting.
inline void feed_each(const std::vector<wire_byte> &bytes) {
    for (const wire_byte &b : bytes) {
        feed({b});
        run_until_idle();
    }
}

}  // namespace desktop_test
