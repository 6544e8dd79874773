// Shared pieces of the page tests: the figures a 2 GiB QEMU machine reports,
// the two RAM files of the desktop's start-up, a window drawn the way the
// frame draws it, and the check that a text was drawn at its place in its
// colours, against a render of that text alone on the same background.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "engines/vfs_ram.h"
#include "gui/look/original_look.h"
#include "support/picture.h"

namespace pages_test {

// The window body of the frame: what lies under every page text that is
// not on a panel.
constexpr uint32_t window_body = 0x13223F;
constexpr uint32_t page_blend = 0x142340;
constexpr uint32_t put_num_blend = 0x1B2C49;

constexpr uint32_t body = 0xE5F0F8;
constexpr uint32_t muted = 0x91A8C2;
constexpr uint32_t accent_0 = 0x53D4F0;
constexpr uint32_t accent_1 = 0x92E6B3;

// usable 2046 MiB, installed 2048 MiB, 2.4 GHz, a 1183744-byte kernel and a
// 1280 x 720 framebuffer.
inline void set_figures() {
    measuring_mib = 2046;
    installed_memory_mib = 2048;
    cpu_mhz = 2400;
    kernel_static_bytes = 1183744;
    framebuffer_device_bytes = 1280 * 720 * 4;
}

// The RAM file store as the desktop's start-up leaves it.
inline void start_files() {
    pkr_vfs_init();
    const char readme[] = "Pelkor OS\n";
    ASSERT_EQ(pkr_vfs_create_ram("/home/readme.txt", reinterpret_cast<const uint8_t *>(readme), sizeof readme - 1), 1);
    ASSERT_EQ(pkr_vfs_create_ram("/home/notes.txt", nullptr, 0), 1);
}

// The desktop's power-on state on a 1280 x 720 host screen, with the figures
// and files above.
inline pic::host_screen &start(int32_t width = 1280, int32_t height = 720) {
    desktop_test::power_on(width, height);
    pic::host_screen &screen = desktop_test::screen(width, height);
    set_figures();
    start_files();
    return screen;
}

// One window as the frame draws it, its page included, on a screen of the
// window body's colour, so that every text of the page, also one outside
// the window, lies on that colour or on its panel.
inline pic::image draw_window(pic::host_screen &screen, int32_t id, const desktop_window &win) {
    screen.clear(window_body);
    i386_look_window_frame(win.x, win.y, win.width, win.height, app_label(id), frame_icon_kinds[id]);
    if (id == app_terminal) {
        terminal_page(win);
    } else {
        app_page(id, win);
    }
    return screen.snapshot();
}

// Characters the text routine draws for valid UTF-8: one per lead byte.
inline int cells(const char *text) {
    int n = 0;
    for (; *text; ++text) n += (static_cast<uint8_t>(*text) & 0xC0) != 0x80;
    return n;
}

// The text's cells with a margin of two pixels, and one more cell to the
// right, so a text drawn a pixel off, cut or running on does not match.
struct region {
    int x, y, width, height;
};
inline region around(int32_t x, int32_t y, const char *text) { return {x - 2, y - 2, 7 * cells(text) + 9, 17}; }

// Whether page shows text at (x, y) in fg, mixed towards blend, on under:
// the region is painted with under and the text drawn alone on the screen,
// then compared pixel for pixel with page. The screen is left changed.
inline ::testing::AssertionResult shows(pic::host_screen &screen, const pic::image &page, int32_t x, int32_t y,
                                        const char *text, uint32_t fg, uint32_t blend, uint32_t under) {
    const region r = around(x, y, text);
    i386_video_rect(r.x, r.y, r.width, r.height, under);
    i386_video_text(x, y, text, fg, blend);
    int differing = 0, first_x = 0, first_y = 0;
    for (int py = r.y; py < r.y + r.height; ++py) {
        for (int px = r.x; px < r.x + r.width; ++px) {
            if (px < 0 || py < 0 || px >= page.width || py >= page.height) continue;
            if (screen.pixel(px, py) != page.at(px, py) && differing++ == 0) {
                first_x = px;
                first_y = py;
            }
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    char where[160];
    snprintf(where, sizeof where, "%d pixels differ, the first at (%d, %d): %06X, expected %06X", differing, first_x,
             first_y, page.at(first_x, first_y), screen.pixel(first_x, first_y));
    return ::testing::AssertionFailure() << "\"" << text << "\" at (" << x << ", " << y << ") in " << std::hex << fg
                                         << " on " << under << ": " << where;
}

}  // namespace pages_test
