// Shared pieces of the editor view's tests: a desktop started on a host
// screen, editor records set to a given text, a page drawn alone on a cleared
// screen, and questions about the picture (which glyphs stand in a cell,
// where the caret is).
#pragma once

#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "engines/editor.h"
#include "engines/vfs_ram.h"

namespace editor_test {

constexpr const char *readme =
    "Pelkor OS 32-bit.\nOriginal shared UTF-8 editor from x86-64.\nCtrl+S saves to RAM, not to disk.\n";
constexpr const char *notes = "Pelkor OS / Notes\n\nYour notes are temporary until USB storage is ported.\n";

constexpr rgb_colour page = 0x142340;
constexpr rgb_colour body = 0xE5F0F8;
constexpr rgb_colour muted = 0x91A8C2;
constexpr rgb_colour accent = 0x53D4F0;

// The two editor records and the file store as at power-on.
inline void power_on_documents() {
    memset(&editor32, 0, sizeof editor32);
    memset(&notes32, 0, sizeof notes32);
    memset(files, 0, sizeof files);
    locked = 0;
}

// The desktop after its whole start-up on a host screen, with the start-up's
// log and frame forgotten.
inline void start_desktop(int width = 1280, int height = 720) {
    power_on_documents();
    desktop_test::power_on(0, 0);
    desktop_test::screen(width, height);
    desktop_start(2046, 1183744, 2048);
    fake::serial.clear();
    frames_drawn = 0;
}

// A copy of a record, to compare with after a key or click.
inline std::unique_ptr<pkr_editor> copy_of(const pkr_editor &ed) { return std::make_unique<pkr_editor>(ed); }

inline bool same(const pkr_editor &a, const pkr_editor &b) { return memcmp(&a, &b, sizeof a) == 0; }

inline std::string text_of(const pkr_editor &ed) { return std::string(ed.text, ed.length); }

// The record holding exactly these bytes, cursor at the given offset; the
// layout reads nothing else but path and dirty.
inline void set_text(pkr_editor &ed, const std::string &bytes, uint32_t cursor) {
    memcpy(ed.text, bytes.data(), bytes.size());
    ed.text[bytes.size()] = 0;
    ed.length = static_cast<uint32_t>(bytes.size());
    ed.cursor = ed.anchor = cursor;
    ed.selecting = 0;
}

inline desktop_window window_at(int32_t x, int32_t y, int32_t width, int32_t height) {
    desktop_window win{};
    win.x = x;
    win.y = y;
    win.width = width;
    win.height = height;
    win.open = 1;
    return win;
}

// The page's texts are mixed towards the text area's colour, so the page is
// drawn alone on a screen of that colour.
inline constexpr rgb_colour backdrop = page;

// The page of app id alone on a cleared screen.
inline pic::image page_picture(pic::host_screen &screen, int32_t id, const desktop_window &win) {
    screen.clear(backdrop);
    editor_page(id, win);
    return screen.snapshot();
}

// Whether the cells from (x, y) show exactly what i386_video_text draws for
// text on the text area's colour, over `cells` cells. The reference is drawn
// on the screen's top-left corner after the picture was taken.
inline ::testing::AssertionResult shows(pic::host_screen &screen, const pic::image &img, int x, int y,
                                        const char *text, int cells = 1, rgb_colour ink = body) {
    const int width = 7 * cells;
    i386_video_rect(0, 0, width + 28, 13, page);
    i386_video_text(0, 0, text, ink, page);
    for (int r = 0; r < 13; ++r) {
        for (int c = 0; c < width; ++c) {
            if (img.at(x + c, y + r) != screen.pixel(c, r)) {
                return ::testing::AssertionFailure()
                       << "\"" << text << "\" is not at (" << x << ", " << y << "): pixel (" << x + c << ", "
                       << y + r << ") differs";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Whether the 7 x 13 cell at (x, y), or its top rows, is bare text-area colour.
inline ::testing::AssertionResult blank(const pic::image &img, int x, int y, int rows = 13) {
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < 7; ++c) {
            if (img.at(x + c, y + r) != page) {
                return ::testing::AssertionFailure() << "ink at (" << x + c << ", " << y + r << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

struct box {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const box &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const box &b) {
    return out << "(" << b.x << ", " << b.y << ", " << b.width << " x " << b.height << ")";
}

// The smallest box around every pixel of the colour inside the area; empty
// when there is none. The accent colour on an editor page is the caret's.
inline box pixels_of(const pic::image &img, rgb_colour colour, const box &area) {
    int x0 = area.x + area.width, y0 = area.y + area.height, x1 = -1, y1 = -1;
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
            if (img.at(x, y) != colour) continue;
            x0 = x < x0 ? x : x0;
            y0 = y < y0 ? y : y0;
            x1 = x > x1 ? x : x1;
            y1 = y > y1 ? y : y1;
        }
    }
    if (x1 < 0) return box{};
    return box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The caret of a page drawn in window win: the accent pixels inside the
// window, which must form one solid 1 x 13 bar.
inline box caret_of(const pic::image &img, const desktop_window &win) {
    const box found = pixels_of(img, accent, box{win.x, win.y, win.width, win.height});
    int count = 0;
    for (int y = found.y; y < found.y + found.height; ++y) {
        for (int x = found.x; x < found.x + found.width; ++x) count += img.at(x, y) == accent;
    }
    EXPECT_EQ(count, found.width * found.height) << "the accent pixels are not one solid bar";
    return found;
}

}  // namespace editor_test
