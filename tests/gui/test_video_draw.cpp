// Colour packing, clipped rectangles and borders on a host framebuffer.
#include <stdint.h>

#include <algorithm>
#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/boot_info.h"
#include "gui/video.h"
#include "support/fresh_process.h"
#include "support/host_screen.h"

namespace {

constexpr uint32_t background = 0x00123456;
constexpr uint32_t ink = 0x00F0A030;

// A framebuffer with any pixel layout; pixels are read back raw, all 32 bits.
struct layout_screen {
    std::vector<uint32_t> memory = std::vector<uint32_t>(640 * 400, 0xDEADBEEF);
    fake::boot_info info;

    explicit layout_screen(const fake::framebuffer_tag &layout) {
        fake::framebuffer_tag fb = layout;
        fb.address = reinterpret_cast<uintptr_t>(memory.data());
        fb.width = 640;
        fb.height = 400;
        fb.pitch = 640 * 4;
        info.framebuffer(fb).end();
        EXPECT_EQ(i386_video_init(info.address()), 1);
    }
    uint32_t packed(rgb_colour colour) {
        i386_video_rect(3, 2, 1, 1, colour);
        return memory[2 * 640 + 3];
    }
};

fake::framebuffer_tag five_six_five() {
    fake::framebuffer_tag fb;
    fb.red_pos = 11, fb.red_bits = 5, fb.green_pos = 5, fb.green_bits = 6, fb.blue_pos = 0, fb.blue_bits = 5;
    return fb;
}

TEST(VideoPacking, FiveSixFiveRoundsEachComponentToTheNearestLevel) {
    layout_screen s(five_six_five());
    EXPECT_EQ(s.packed(0x00FFFFFF), 0xFFFFu);
    EXPECT_EQ(s.packed(0x00000000), 0x0000u);
    EXPECT_EQ(s.packed(0x00FF0000), 0xF800u);
    EXPECT_EQ(s.packed(0x0000FF00), 0x07E0u);
    EXPECT_EQ(s.packed(0x000000FF), 0x001Fu);
    // 128 of 255 is level 16 of 31 and 32 of 63.
    EXPECT_EQ(s.packed(0x00808080), (16u << 11) | (32u << 5) | 16u);
    // 4 of 255 rounds down to 0 in 5 bits, 8 rounds up to 1.
    EXPECT_EQ(s.packed(0x00040808), (0u << 11) | (2u << 5) | 1u);
    EXPECT_EQ(s.packed(0xFF000000), 0x0000u);
}

TEST(VideoPacking, UsualLayoutPassesTheColourThroughAndClearsTheTopByte) {
    layout_screen s{fake::framebuffer_tag{}};
    EXPECT_EQ(s.packed(0x80FF0000), 0x00FF0000u);
    EXPECT_EQ(s.packed(0xFF123456), 0x00123456u);
    EXPECT_EQ(s.packed(0x00FFFFFF), 0x00FFFFFFu);
}

TEST(VideoPacking, FieldsGoWhereTheLayoutPutsThem) {
    fake::framebuffer_tag bgr;
    bgr.red_pos = 0, bgr.green_pos = 8, bgr.blue_pos = 16;
    layout_screen s(bgr);
    EXPECT_EQ(s.packed(0x00123456), 0x00563412u);
    fake::framebuffer_tag high;
    high.red_pos = 24, high.green_pos = 16, high.blue_pos = 8;
    layout_screen t(high);
    EXPECT_EQ(t.packed(0x00123456), 0x12345600u);
}

TEST(VideoPacking, OnlyAllEightBitFieldsPassComponentsThrough) {
    // Two fields of 8 bits and one of 7: the 7-bit one still rounds.
    fake::framebuffer_tag mixed;
    mixed.blue_bits = 7;
    layout_screen s(mixed);
    EXPECT_EQ(s.packed(0x00FFFFFF), 0x00FFFF7Fu);
    EXPECT_EQ(s.packed(0x00123480), 0x00123440u);  // (128 x 127 + 127) / 255 = 64
}

TEST(VideoDrawing, NothingIsDrawnBeforeInit) {
    if (!support::first_case_in_process()) GTEST_SKIP() << "an accepted surface stays for the whole process";
    // With no surface the drawing calls must not touch memory at all: any
    // store would go through a null framebuffer address and crash.
    i386_video_rect(0, 0, 100, 100, ink);
    i386_video_border(0, 0, 100, 100, ink);
    i386_video_run(0, 0, 1000, ink);
    i386_video_text(0, 0, "Pelkor", ink, background);
    fake::framebuffer_tag refused;
    refused.bpp = 24;
    fake::boot_info info;
    info.framebuffer(refused).end();
    EXPECT_EQ(i386_video_init(info.address()), 0);
    i386_video_rect(0, 0, 100, 100, ink);
    i386_video_text(0, 0, "Pelkor", ink, background);
    EXPECT_EQ(i386_video_width(), 0);
}

struct box {
    int left, top, right, bottom;  // right and bottom exclusive; empty when right <= left
};

// Every pixel inside the box has the ink, every other one the background.
::testing::AssertionResult only_box_filled(const pic::host_screen &s, box b) {
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) {
            const bool inside = x >= b.left && x < b.right && y >= b.top && y < b.bottom;
            const uint32_t want = inside ? ink : background;
            if (s.pixel(x, y) != want) {
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex
                                                     << s.pixel(x, y) << ", not " << want;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

struct rect_case {
    int32_t x, y, w, h;
    box filled;
};

class VideoRect : public ::testing::TestWithParam<rect_case> {};

TEST_P(VideoRect, FillsExactlyTheClippedRectangle) {
    pic::host_screen s(640, 400);
    ASSERT_TRUE(s.init());
    s.clear(background);
    const rect_case &c = GetParam();
    i386_video_rect(c.x, c.y, c.w, c.h, ink);
    EXPECT_TRUE(only_box_filled(s, c.filled)) << "rect " << c.x << ", " << c.y << ", " << c.w << ", " << c.h;
}

constexpr box none{0, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(Video, VideoRect, ::testing::Values(
    rect_case{10, 20, 30, 5, {10, 20, 40, 25}},
    rect_case{-10, 7, 15, 3, {0, 7, 5, 10}},           // cut at the left edge
    rect_case{5, -4, 2, 6, {5, 0, 7, 2}},              // cut at the top
    rect_case{630, 100, 20, 2, {630, 100, 640, 102}},  // cut at the right
    rect_case{0, 395, 3, 10, {0, 395, 3, 400}},        // cut at the bottom
    rect_case{-5, -5, 10000, 10000, {0, 0, 640, 400}},
    rect_case{-20, 0, 20, 10, none},                   // wholly left
    rect_case{0, -10, 10, 10, none},                   // wholly above
    rect_case{640, 0, 10, 10, none},                   // wholly right
    rect_case{0, 400, 10, 10, none},                   // wholly below
    rect_case{639, 399, 1, 1, {639, 399, 640, 400}},
    rect_case{10, 10, 0, 5, none},
    rect_case{10, 10, 5, 0, none},
    rect_case{10, 10, -5, 5, none},
    rect_case{10, 10, 5, -5, none},
    rect_case{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, none},
    // x + w beyond 2^31 must still clip at the right edge, not wrap.
    rect_case{100, 200, INT32_MAX, 1, {100, 200, 640, 201}},
    rect_case{INT32_MAX, 0, INT32_MAX, 10, none}));

TEST(VideoDrawing, RectangleLeavesThePaddingOfEachRowAlone) {
    pic::host_screen s(640, 400, 640 * 4 + 64);
    ASSERT_TRUE(s.init());
    for (size_t i = 0; i < static_cast<size_t>(s.pitch() / 4) * 400; ++i) s.pixels()[i] = background;
    i386_video_rect(-1, -1, 1000, 1000, ink);
    for (int y = 0; y < 400; ++y) {
        for (uint32_t x = 0; x < s.pitch() / 4; ++x) {
            ASSERT_EQ(s.pixels()[y * (s.pitch() / 4) + x], x < 640 ? ink : background) << x << ", " << y;
        }
    }
}

// Rectangles of every kind (inside, clipped on each side, whole rows, one
// pixel, huge) painted over each other, on a framebuffer without padding and
// on one with it: each pixel must hold the colour of the last rectangle that
// covers it, as worked out here one pixel at a time, and the edges of each
// rectangle are looked at as soon as it is drawn.
TEST(VideoDrawing, OverlappingRectanglesMatchAPixelByPixelReckoning) {
    const int32_t xs[] = {INT32_MIN, -700, -1, 0, 1, 37, 320, 638, 639, 640, 641, INT32_MAX};
    // Widths 1 to 4, each stored its own way, and either side of where the
    // fill changes its store loop (5 and 128).
    const int32_t ws[] = {-1, 0, 1, 2, 3, 4, 5, 39, 127, 128, 129, 639, 640, 641, 1400, INT32_MAX};
    const int32_t ys[] = {INT32_MIN, -401, -2, 0, 3, 200, 399, 400, INT32_MAX};
    const int32_t hs[] = {0, 1, 2, 17, 399, 400, 1000, INT32_MAX};
    for (uint32_t pitch : {640u * 4, 640u * 4 + 12}) {
        pic::host_screen s(640, 400, pitch);
        ASSERT_TRUE(s.init());
        const uint32_t stride = pitch / 4;
        std::vector<uint32_t> want(static_cast<size_t>(stride) * 400, background);
        for (size_t i = 0; i < want.size(); ++i) s.pixels()[i] = background;
        uint32_t colour = 0x010203;
        for (int32_t x : xs) {
            for (int32_t w : ws) {
                for (int32_t y : ys) {
                    for (int32_t h : hs) {
                        colour = (colour * 1103515245u + 12345u) & 0xFFFFFF;
                        i386_video_rect(x, y, w, h, colour);
                        if (w <= 0 || h <= 0) continue;
                        const int64_t left = x < 0 ? 0 : x, top = y < 0 ? 0 : y;
                        const int64_t right = std::min<int64_t>(int64_t{x} + w, 640);
                        const int64_t bottom = std::min<int64_t>(int64_t{y} + h, 400);
                        for (int64_t r = top; r < bottom; ++r) {
                            for (int64_t c = left; c < right; ++c) want[r * stride + c] = colour;
                        }
                        // Later rectangles paint over most of this one: look
                        // now at its edges, inside and outside.
                        const auto check = [&](int64_t r, int64_t c) {
                            if (r < 0 || r >= 400 || c < 0 || c >= 640) return ::testing::AssertionSuccess();
                            if (s.pixels()[r * stride + c] == want[r * stride + c]) return ::testing::AssertionSuccess();
                            return ::testing::AssertionFailure() << "rect " << x << ", " << y << ", " << w << ", " << h
                                                                 << " at " << c << ", " << r;
                        };
                        for (int64_t c = left - 1; c <= right; ++c) {
                            for (const int64_t r : {top - 1, top, bottom - 1, bottom}) ASSERT_TRUE(check(r, c));
                        }
                        for (int64_t r = top - 1; r <= bottom; ++r) {
                            for (const int64_t c : {left - 1, left, right - 1, right}) ASSERT_TRUE(check(r, c));
                        }
                    }
                }
            }
        }
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(s.pixels()[i], want[i]) << "pitch " << pitch << ", word " << i;
        }
    }
}

// Runs in reading order painted over each other: from inside a row, from a
// row's first or last column, across one and many row ends, up to and past
// the screen's end, from rows above the screen and below it, with columns
// off the screen (nothing drawn), empty and huge counts. Each pixel must
// hold the colour of the last run that covers it, counted one place at a
// time; padded rows must keep their padding, whole rows or not.
TEST(VideoRun, OverlappingRunsMatchAPlaceByPlaceReckoning) {
    const int32_t xs[] = {INT32_MIN, -1, 0, 1, 3, 320, 636, 639, 640, INT32_MAX};
    const int32_t ys[] = {INT32_MIN, -401, -2, -1, 0, 1, 200, 398, 399, 400, INT32_MAX};
    const int32_t counts[] = {INT32_MIN, -1, 0, 1, 2, 4, 5, 127, 128, 639, 640, 641, 1280, 1281, 2000, 12801,
                              256000, INT32_MAX};
    for (uint32_t pitch : {640u * 4, 640u * 4 + 12}) {
        pic::host_screen s(640, 400, pitch);
        ASSERT_TRUE(s.init());
        const uint32_t stride = pitch / 4;
        std::vector<uint32_t> want(static_cast<size_t>(stride) * 400, background);
        for (size_t i = 0; i < want.size(); ++i) s.pixels()[i] = background;
        uint32_t colour = 0x040506;
        for (int32_t x : xs) {
            for (int32_t y : ys) {
                for (int32_t count : counts) {
                    colour = (colour * 1103515245u + 12345u) & 0xFFFFFF;
                    i386_video_run(x, y, count, colour);
                    if (x < 0 || x >= 640 || count <= 0) continue;
                    const int64_t first = std::max<int64_t>(int64_t{y} * 640 + x, 0);
                    const int64_t end = std::min<int64_t>(int64_t{y} * 640 + x + count, 640 * 400);
                    for (int64_t place = first; place < end; ++place) {
                        want[(place / 640) * stride + place % 640] = colour;
                    }
                    // Later runs paint over most of this one: look at both
                    // of its ends now, a row and more either side.
                    for (const int64_t around : {first, end}) {
                        for (int64_t place = std::max<int64_t>(around - 700, 0);
                             place < std::min<int64_t>(around + 700, 640 * 400); ++place) {
                            const size_t word = static_cast<size_t>((place / 640) * stride + place % 640);
                            ASSERT_EQ(s.pixels()[word], want[word])
                                << "run " << x << ", " << y << ", " << count << " at place " << place;
                        }
                    }
                }
            }
        }
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(s.pixels()[i], want[i]) << "pitch " << pitch << ", word " << i;
        }
    }
}

// Every width from one pixel to past the string-store threshold, each a
// different mix of whole blocks and rest, at a row's start, inside and at
// its end, on padded and unpadded rows: the rectangle and nothing next to it.
TEST(VideoDrawing, EveryNarrowWidthFillsExactlyItsColumns) {
    for (uint32_t pitch : {640u * 4, 640u * 4 + 20}) {
        pic::host_screen s(640, 400, pitch);
        ASSERT_TRUE(s.init());
        s.clear(background);
        const uint32_t stride = pitch / 4;
        for (int32_t w = 1; w <= 140; ++w) {
            for (const int32_t x : {0, 3, 640 - w}) {
                const int32_t y = 10 + (w % 7) * 50, h = 1 + w % 3;
                i386_video_rect(x, y, w, h, ink);
                for (int32_t r = y - 1; r <= y + h; ++r) {
                    for (int32_t c = x - 1; c <= x + w && c < static_cast<int32_t>(stride); ++c) {
                        if (c < 0) continue;
                        const bool inside = r >= y && r < y + h && c >= x && c < x + w;
                        ASSERT_EQ(s.pixels()[r * stride + c], inside ? ink : background)
                            << "width " << w << " at " << x << ", " << y << ": pixel " << c << ", " << r;
                    }
                }
                i386_video_rect(x, y, w, h, background);
            }
        }
    }
}

// The pixels an outline should cover, as a picture to compare with.
pic::image outline(const std::vector<box> &sides) {
    pic::image img;
    img.width = 640;
    img.height = 400;
    img.pixels.assign(640 * 400, background);
    for (const box &b : sides) {
        for (int y = b.top; y < b.bottom; ++y) {
            for (int x = b.left; x < b.right; ++x) img.pixels[y * 640 + x] = ink;
        }
    }
    return img;
}

TEST(VideoDrawing, BorderDrawsTheOnePixelOutline) {
    struct border_case {
        int32_t x, y, w, h;
        std::vector<box> sides;
    };
    const border_case cases[] = {
        {10, 20, 8, 5, {{10, 20, 18, 21}, {10, 24, 18, 25}, {10, 20, 11, 25}, {17, 20, 18, 25}}},
        {30, 40, 1, 6, {{30, 40, 31, 46}}},  // one column
        {30, 40, 6, 1, {{30, 40, 36, 41}}},  // one row
        {50, 60, 2, 2, {{50, 60, 52, 62}}},  // the square filled
        {-3, 398, 10, 10, {{0, 398, 7, 399}, {6, 398, 7, 400}}},  // clipped: top row and right column
        {100, 100, 0, 5, {}},
        {100, 100, 5, 0, {}},
        {100, 100, -4, 5, {}},
        {100, 100, 5, -4, {}},
    };
    for (const border_case &c : cases) {
        pic::host_screen s(640, 400);
        ASSERT_TRUE(s.init());
        s.clear(background);
        i386_video_border(c.x, c.y, c.w, c.h, ink);
        EXPECT_EQ(s.snapshot().pixels, outline(c.sides).pixels) << c.x << ", " << c.y << ", " << c.w << ", " << c.h;
    }
}

}  // namespace

// ---- what a later layer paints over ---------------------------------------------

namespace {

// A small deterministic sequence, so that a failing case can be replayed.
struct sequence {
    uint32_t state;
    int32_t next(int32_t from, int32_t to) {  // from..to inclusive
        state = state * 1103515245u + 12345u;
        return from + static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(to - from + 1));
    }
};

// Rectangles, runs and texts drawn with hidden boxes, then the boxes painted over,
// give the picture of drawing everything and then painting the boxes: for
// boxes inside the screen and cut by its edges, overlapping each other and
// the shapes at every side.
TEST(VideoHidden, DrawingUnderHiddenBoxesEndsInTheSamePicture) {
    pic::host_screen expected(640, 400), actual(640, 400);
    sequence random{2024};
    for (int n = 0; n < 400; ++n) {
        video_box boxes[4];
        const int32_t count = random.next(1, 4);
        for (video_box &b : boxes) {
            b = {random.next(-60, 620), random.next(-60, 380), random.next(-5, 300), random.next(-5, 200)};
        }
        struct shape {
            int32_t x, y, w, h;
            uint32_t colour;
        } shapes[12];
        for (shape &s : shapes) {
            s = {random.next(-50, 630), random.next(-50, 390), random.next(0, 200), random.next(0, 150),
                 static_cast<uint32_t>(random.next(0, 0xFFFFFF))};
        }
        for (int pass = 0; pass < 2; ++pass) {
            pic::host_screen &s = pass == 0 ? expected : actual;
            ASSERT_TRUE(s.init());
            s.clear(background);
            i386_video_hidden(boxes, pass == 0 ? 0 : count);
            for (const shape &sh : shapes) {
                i386_video_rect(sh.x, sh.y, sh.w, sh.h, sh.colour);
                i386_video_text(sh.x, sh.y, "Ag\xC3\xA9 x\nW_", sh.colour ^ 0xFFFFFF, sh.colour);
                // A run from the shape's corner over w rows' worth of places.
                if (sh.x >= 0 && sh.x < 640) i386_video_run(sh.x, sh.y, sh.w * 640 + sh.h, sh.colour ^ 0x0F0F0F);
            }
            i386_video_hidden(nullptr, 0);
            for (int32_t k = 0; k < count; ++k) i386_video_rect(boxes[k].x, boxes[k].y, boxes[k].w, boxes[k].h, ink);
        }
        ASSERT_EQ(actual.snapshot().pixels, expected.snapshot().pixels) << "case " << n;
    }
}

// What lies under a hidden box is not drawn: a rectangle inside one, the rows
// of one crossing its top, the columns of one crossing its side and a text
// inside one leave the screen alone there; count 0 draws everything again.
TEST(VideoHidden, LeavesOutOnlyWhatTheBoxesCover) {
    pic::host_screen s(640, 400);
    ASSERT_TRUE(s.init());
    s.clear(background);
    const video_box box = {100, 100, 200, 100};
    i386_video_hidden(&box, 1);
    i386_video_rect(120, 120, 50, 50, ink);  // inside
    i386_video_rect(150, 80, 40, 60, ink);   // crossing the top
    i386_video_rect(280, 150, 60, 20, ink);  // crossing the right side
    i386_video_text(110, 110, "Hidden", ink, background);
    for (int y = 100; y < 200; ++y) {
        for (int x = 100; x < 300; ++x) ASSERT_EQ(s.pixel(x, y), background) << x << ", " << y;
    }
    EXPECT_EQ(s.pixel(150, 80), ink);
    EXPECT_EQ(s.pixel(189, 99), ink);
    EXPECT_EQ(s.pixel(300, 150), ink);
    EXPECT_EQ(s.pixel(339, 169), ink);
    i386_video_hidden(nullptr, 0);
    i386_video_rect(120, 120, 1, 1, ink);
    EXPECT_EQ(s.pixel(120, 120), ink);
    // A screen accepted afresh starts with nothing hidden.
    i386_video_hidden(&box, 1);
    ASSERT_TRUE(s.init());
    i386_video_rect(130, 130, 1, 1, ink);
    EXPECT_EQ(s.pixel(130, 130), ink);
}

}  // namespace
