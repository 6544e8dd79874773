// The window frame and the mouse pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "gui/look/look_primitives.h"
#include "gui/look/original_look.h"
#include "look_fixture.h"

using look_test::art;
using look_test::open;
using look_test::paper;

namespace {

using picture = std::vector<std::string>;

// The colours the frame must come out in. They differ from one another and from paper, so a pixel
// read back tells which layer was painted last there.
constexpr uint32_t far_shadow = 0x040A17;
constexpr uint32_t near_shadow = 0x070E1D;
constexpr uint32_t outline = 0x304668;
constexpr uint32_t body = 0x13223F;
constexpr uint32_t icon = 0x4CDEE8;
constexpr uint32_t glyph = 0xEAF0F8;

// The body maps to a space, not to '.', so a gap inside a glyph's picture asserts that the body
// shows through. Unpainted paper would read '.', and a colour not listed here '?'.
const std::map<uint32_t, char> frame_legend = {{far_shadow, 'f'}, {near_shadow, 'n'}, {outline, 'o'},
                                               {body, ' '},       {icon, 'i'},        {glyph, 'g'}};

// The frame spans columns 100 to 499, so r = 100 + 400 is the first column past it. The button
// glyphs are placed from r and the top edge, the corner lines from r and the bottom edge.
TEST(LookFrame, ButtonGlyphsAndCornerLinesHangFromTheRightEdge) {
    pic::host_screen screen(1280, 720);
    ASSERT_TRUE(open(screen));
    i386_look_window_frame(100, 100, 400, 300, "", 0);
    const int r = 500;
    EXPECT_TRUE(look_test::all(screen, r - 79, 122, 12, 1, glyph));  // minimise
    EXPECT_EQ(art(screen, r - 54, 111, 12, 11, frame_legend),
              (picture{"gggggggggggg", "g          g", "g          g", "g          g", "g          g", "g          g",
                       "g          g", "g          g", "g          g", "g          g", "gggggggggggg"}));
    // Two diagonals in columns r - 25 to r - 17 that share the middle pixel, r - 21 in row 118.
    EXPECT_EQ(art(screen, r - 25, 114, 9, 9, frame_legend),
              (picture{"g       g", " g     g ", "  g   g  ", "   g g   ", "    g    ", "   g g   ", "  g   g  ",
                       " g     g ", "g       g"}));
    // The bottom edge is y + h = 400, so the three lines lie in rows 387, 391 and 395. They are 2,
    // 6 and 10 pixels long and all end at column r - 6.
    EXPECT_EQ(art(screen, r - 15, 400 - 13, 10, 9, frame_legend),
              (picture{"        oo", "          ", "          ", "          ", "    oooooo", "          ", "          ",
                       "          ", "oooooooooo"}));
    // Separator under the title bar, from x + 1 for w - 2 pixels.
    EXPECT_TRUE(look_test::all(screen, 101, 136, 398, 1, outline));
    // The rows above and below are body again, so the separator at y + 36 is exactly one pixel
    // thick.
    EXPECT_EQ(screen.pixel(101, 135), body);
    EXPECT_EQ(screen.pixel(101, 137), body);
}

TEST(LookFrame, BodyOverOutlineOverTwoShadows) {
    pic::host_screen screen(1280, 720);
    ASSERT_TRUE(open(screen));
    i386_look_window_frame(100, 100, 400, 300, "", 0);
    // Along the middle row: outline at x, body inside, outline at R - 1, then
    // the near shadow for 4 columns and the far shadow for 3.
    EXPECT_EQ(art(screen, 99, 250, 1, 1, frame_legend)[0], ".");
    EXPECT_EQ(screen.pixel(100, 250), outline);
    EXPECT_TRUE(look_test::all(screen, 101, 250, 398, 1, body));
    // The near shadow is the frame's shape moved by (4, 5), the far one by (7, 9). Past the
    // outline at 499 the near shadow shows in 500 to 503, the far one in 504 to 506, and 507 is
    // paper.
    EXPECT_EQ(art(screen, 499, 250, 9, 1, frame_legend)[0], "onnnnfff.");
    // Below the bottom edge: near shadow to row 404, far shadow to 408.
    EXPECT_EQ(screen.pixel(300, 399), outline);
    EXPECT_TRUE(look_test::all(screen, 300, 400, 1, 5, near_shadow));
    EXPECT_TRUE(look_test::all(screen, 300, 405, 1, 4, far_shadow));
    EXPECT_EQ(screen.pixel(300, 409), paper);
    // The rounded corner: radius 12 outline, radius 11 body.
    EXPECT_EQ(screen.pixel(100 + 11, 100), paper);
    // In a shape's top row the inset is the whole radius. The outline therefore starts at 100 +
    // 12, and the body, one pixel in with radius 11, at 101 + 11, which is the same column one row
    // lower.
    EXPECT_EQ(screen.pixel(100 + 12, 100), outline);
    EXPECT_EQ(screen.pixel(100 + 12, 101), body);
}

// With w = 0 the right edge is x itself, so the buttons and corner lines land to the left of
// column 300 while the icon and title stay to its right. The outline count of 18 is 10 + 6 + 2.
TEST(LookFrame, ZeroWidthStillDrawsIconTitleGlyphsAndCornerLines) {
    pic::host_screen screen(1280, 720);
    ASSERT_TRUE(open(screen));
    i386_look_window_frame(300, 100, 0, 200, "Files", 0);
    EXPECT_EQ(look_test::count(screen, 0, 0, 1280, 720, far_shadow), 0);
    EXPECT_EQ(look_test::count(screen, 0, 0, 1280, 720, near_shadow), 0);
    // The only outline pixels are the three corner lines (no separator).
    EXPECT_EQ(look_test::count(screen, 0, 0, 1280, 720, outline), 18);
    EXPECT_TRUE(look_test::all(screen, 300 - 15, 295, 10, 1, outline));
    EXPECT_TRUE(look_test::all(screen, 300 - 11, 291, 6, 1, outline));
    EXPECT_TRUE(look_test::all(screen, 300 - 7, 287, 2, 1, outline));
    EXPECT_TRUE(look_test::all(screen, 300 - 79, 122, 12, 1, glyph));
    EXPECT_EQ(screen.pixel(300 + 23, 100 + 10), icon);  // the circle's top
    // Only the presence of title pixels is checked, so the test doesn't depend on letter shapes.
    // The button glyphs can't be counted by mistake, as they all lie left of column 300 here.
    EXPECT_GT(look_test::count(screen, 342, 108, 35, 13, glyph), 0);  // the title
}

// Radius 1 insets the first and last row by 1 on both sides, which leaves 2 - 2 = 0 pixels there.
// Rows 101 to 148 remain, and each shadow has the same 48 rows at its own offset.
TEST(LookFrame, TwoPixelsWideGetsShadowsAndOutlineButNoBody) {
    pic::host_screen screen(1280, 720);
    ASSERT_TRUE(open(screen));
    i386_look_window_frame(300, 100, 2, 50, "", 0);
    // Radius clamped to 1: the end rows of each shape are empty.
    EXPECT_EQ(look_test::count(screen, 0, 0, 1280, 720, body), 0);
    EXPECT_EQ(look_test::count(screen, 300, 100, 2, 1, outline), 0);
    EXPECT_TRUE(look_test::all(screen, 300, 101, 2, 48, outline));
    EXPECT_EQ(look_test::count(screen, 300, 149, 2, 1, outline), 0);
    EXPECT_TRUE(look_test::all(screen, 304, 106, 2, 48, near_shadow));
    EXPECT_TRUE(look_test::all(screen, 307, 110, 2, 48, far_shadow));
    // 48 rows of 2 outline pixels make 96, and the corner lines add 18. Those lines end at column
    // 302 - 6 = 296, so they don't overlap the outline at 300 and 301. A separator would be w - 2
    // = 0 wide and adds nothing.
    EXPECT_EQ(look_test::count(screen, 0, 0, 1280, 720, outline), 96 + 18);
}

// Draws the same frame on a fresh screen each time, so two of these pictures can differ only
// through the icon kind.
pic::image frame_with_icon(int kind) {
    pic::host_screen screen(640, 400);
    // An ASSERT macro returns without a value and can't be used in a function that returns a
    // picture, hence EXPECT.
    EXPECT_TRUE(open(screen));
    i386_look_window_frame(50, 50, 300, 200, "Files", kind);
    return screen.snapshot();
}

// Kinds 1, 2 and 3 have icons of their own. Other values, tried here on both sides of that range,
// must fall back to the circle that kind 0 gives.
TEST(LookFrame, IconKindChoosesFolderTerminalSettingsOrCircle) {
    const pic::image circle = frame_with_icon(0);
    EXPECT_TRUE(look_test::same(frame_with_icon(4), circle));
    EXPECT_TRUE(look_test::same(frame_with_icon(-1), circle));
    EXPECT_TRUE(look_test::same(frame_with_icon(11), circle));
    const pic::image folder = frame_with_icon(1), terminal = frame_with_icon(2), settings = frame_with_icon(3);
    EXPECT_TRUE(look_test::differ(folder, circle));
    EXPECT_TRUE(look_test::differ(terminal, circle));
    EXPECT_TRUE(look_test::differ(settings, circle));
    EXPECT_TRUE(look_test::differ(folder, terminal));
    EXPECT_TRUE(look_test::differ(terminal, settings));

    // Each icon is the 22-pixel line icon at its place in the title bar.
    struct placed {
        int kind;
        void (*draw)(int32_t, int32_t, int32_t, rgb_colour, rgb_colour);
        int x, y;
    };
    for (const placed &p : {placed{1, icon_folder_line, 62, 59}, placed{2, icon_terminal_line, 62, 58},
                            placed{3, icon_settings_line, 62, 58}}) {
        pic::host_screen screen(640, 400);
        ASSERT_TRUE(open(screen));
        i386_look_window_frame(50, 50, 300, 200, "Files", 0);
        // The circle has its centre at (50 + 23, 50 + 19) and radius 9, so it fills columns 64 to
        // 82 and rows 60 to 78, which are 19 each way. Any pixel left of it would make the
        // comparison below fail.
        i386_video_rect(64, 60, 19, 19, body);  // wipe the circle
        p.draw(p.x, p.y, 22, icon, body);
        EXPECT_TRUE(look_test::same(screen.snapshot(), frame_with_icon(p.kind))) << "kind " << p.kind;
    }
}

TEST(LookFrame, TitleIsTextAt42x8OnTheBody) {
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    i386_look_window_frame(50, 50, 300, 200, "Soubory", 0);
    // The picture is taken before the clear because the same screen is used again for the frame
    // with its title written separately, at 50 + 42 and 50 + 8.
    const pic::image drawn = screen.snapshot();
    screen.clear(paper);
    i386_look_window_frame(50, 50, 300, 200, "", 0);
    i386_video_text(92, 58, "Soubory", glyph, body);
    EXPECT_TRUE(look_test::same(screen.snapshot(), drawn));
}

// The first frame runs off the top left, the second off the bottom right. If columns wrapped,
// column -1 of row 1 would land on (639, 0), and column 640 of row 398 on (0, 399), so these two
// pixels must stay paper.
TEST(LookFrame, DraggedOffScreenIsClippedWithoutWrapping) {
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    i386_look_window_frame(-200, -20, 300, 200, "Files", 1);
    i386_look_window_frame(540, 300, 300, 200, "Files", 2);
    EXPECT_EQ(screen.pixel(639, 0), paper);
    EXPECT_EQ(screen.pixel(0, 399), paper);
    // The first frame ends before column 100, so its near shadow shows in 100 to 103, and this is
    // the last of those columns.
    EXPECT_EQ(screen.pixel(100 + 3, 100), near_shadow);
    EXPECT_EQ(screen.pixel(540, 350), outline);
}

// The frame paints each shadow only where the shapes above leave it; the
// picture must equal the four fills painted whole, in order, with the rest of
// the frame on top.
TEST(LookFrame, SameAsShadowsOutlineAndBodyPaintedWhole) {
    pic::host_screen expected(640, 400), actual(640, 400);
    // The sizes sit around the limits: nothing or no body up to 2, a clamped radius below 24, and
    // straight edges between the corners above it. Height 37 is the first whose rows include the
    // separator at y + 36. The three positions are on the screen, over its top left and over its
    // bottom right.
    for (int w : {0, 1, 2, 3, 5, 13, 24, 25, 26, 60, 300}) {
        for (int h : {0, 1, 2, 3, 5, 24, 25, 37, 200}) {
            for (const auto &at : {std::pair{40, 40}, {-10, -20}, {600, 370}}) {
                const int x = at.first, y = at.second, r = x + w;
                ASSERT_TRUE(open(expected));
                if (w > 0 && h > 0) {
                    fill_rounded_rect(x + 7, y + 9, w, h, 12, far_shadow);
                    fill_rounded_rect(x + 4, y + 5, w, h, 12, near_shadow);
                    fill_rounded_rect(x, y, w, h, 12, outline);
                }
                if (w > 2 && h > 2) fill_rounded_rect(x + 1, y + 1, w - 2, h - 2, 11, body);
                // Not guarded by h: a frame lower than 37 rows still gets its separator, below its
                // own body. A width of 2 or less makes it zero or negative, and then nothing may
                // appear.
                i386_video_rect(x + 1, y + 36, w - 2, 1, outline);
                draw_circle_outline(x + 23, y + 19, 9, icon);
                i386_video_rect(r - 79, y + 22, 12, 1, glyph);
                border_rect(r - 54, y + 11, 12, 11, glyph);
                // The two strokes of the cross meet at k = 4, where both give column r - 21.
                for (int k = 0; k < 9; ++k) {
                    i386_video_rect(r - 25 + k, y + 14 + k, 1, 1, glyph);
                    i386_video_rect(r - 17 - k, y + 14 + k, 1, 1, glyph);
                }
                // The corner lines come last because they can cross the icon in small frames. At
                // 25 x 24 this one covers x + 10 to x + 19 in row y + 19, including the circle's
                // leftmost pixel at x + 14.
                i386_video_rect(r - 15, y + h - 5, 10, 1, outline);
                i386_video_rect(r - 11, y + h - 9, 6, 1, outline);
                i386_video_rect(r - 7, y + h - 13, 2, 1, outline);
                ASSERT_TRUE(open(actual));
                i386_look_window_frame(x, y, w, h, "", 0);
                ASSERT_TRUE(look_test::same(actual.snapshot(), expected.snapshot()))
                    << "w " << w << " h " << h << " at " << x << ", " << y;
            }
        }
    }
}

// ---- covers: what a later layer certainly paints ----------------------------

// Every pixel of a claimed cover comes out the same over two backgrounds.
::testing::AssertionResult paints_all_of(const look_hole &cover, const std::function<void()> &draw) {
    // The screens are kept between calls, and each call accepts and clears them anew. Drawing goes
    // to the screen accepted last, so a is captured before b takes over.
    static pic::host_screen a(640, 400), b(640, 400);
    if (!open(a)) return ::testing::AssertionFailure() << "no screen";
    draw();
    const pic::image first = a.snapshot();
    if (!b.init()) return ::testing::AssertionFailure() << "no screen";
    // A pixel that draw leaves alone keeps paper on one screen and this colour on the other, so it
    // shows up as a difference. That is why b is not set up with open, which would clear it to
    // paper too.
    b.clear(0x00FF01);
    draw();
    const pic::image second = b.snapshot();
    // Covers may reach past the screen, so only the visible part is compared. An empty cover has
    // no pixels to check and passes.
    for (int y = std::max(cover.y, 0); y < std::min(cover.y + cover.h, 400); ++y) {
        for (int x = std::max(cover.x, 0); x < std::min(cover.x + cover.w, 640); ++x) {
            if (first.at(x, y) != second.at(x, y)) {
                return ::testing::AssertionFailure() << "pixel " << x << ", " << y << " is not painted";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(LookCovers, FramesTheMenuAndTheTaskbarPaintAllTheyClaimToCover) {
    for (int w : {0, 2, 3, 24, 25, 100, 700}) {
        for (int h : {0, 2, 3, 24, 25, 37, 500}) {
            for (const auto &at : {std::pair{40, 40}, {-10, -20}, {600, 370}}) {
                const look_hole cover = i386_look_window_cover(at.first, at.second, w, h);
                EXPECT_TRUE(paints_all_of(cover, [&] { i386_look_window_frame(at.first, at.second, w, h, "", 0); }))
                    << "frame " << w << " x " << h << " at " << at.first << ", " << at.second;
            }
        }
    }
    // An empty claim would pass these checks, so the exact rectangles are stated further down.
    EXPECT_TRUE(paints_all_of(i386_look_start_cover(400), [] { i386_look_start(640, 400, 0); }));
    EXPECT_TRUE(paints_all_of(i386_look_taskbar_cover(640, 400), [] { i386_look_taskbar(640, 400, 0, rtc_time{}); }));
    // And they claim what they should: of the body's rows and columns between
    // the corners the larger part, and the band.
    const look_hole frame = i386_look_window_cover(100, 50, 300, 200);
    // Leaving out the corner columns gives 276 x 200 = 55200 pixels, leaving out the corner rows
    // 300 x 176 = 52800, so the columns win. For the tall frame below it is the other way round.
    EXPECT_EQ(std::vector<int>({frame.x, frame.y, frame.w, frame.h}), std::vector<int>({112, 50, 276, 200}));
    const look_hole tall = i386_look_window_cover(100, 50, 200, 300);
    EXPECT_EQ(std::vector<int>({tall.x, tall.y, tall.w, tall.h}), std::vector<int>({100, 62, 200, 276}));
    const look_hole menu = i386_look_start_cover(400);
    EXPECT_EQ(std::vector<int>({menu.x, menu.y, menu.w, menu.h}), std::vector<int>({31, 40, 360, 306}));
    const look_hole band = i386_look_taskbar_cover(640, 400);
    EXPECT_EQ(std::vector<int>({band.x, band.y, band.w, band.h}), std::vector<int>({0, 354, 640, 46}));
}

// A frame whose body leaves out covers, with the covers then painted, is the
// frame painted whole with the covers over it: covers of every kind, over
// the body, the title bar, the shadows, off the screen, empty.
TEST(LookCovers, FrameAroundCoversEqualsTheWholeFrameWithTheCoversOver) {
    // A fixed seed makes every run draw the same rounds, so the round number in a failure is
    // enough to find the case again.
    uint32_t state = 99;
    const auto next = [&state](int32_t from, int32_t to) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the lowest 8 are
        // dropped. Both ends are included: next(0, 5) takes the remainder by 6.
        return from + static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(to - from + 1));
    };
    pic::host_screen screen(640, 400);
    for (int round = 0; round < 100; ++round) {
        const int x = next(-100, 560), y = next(-100, 350), w = next(-2, 400), h = next(-2, 300);
        std::vector<look_hole> covers(static_cast<size_t>(next(0, 5)));
        // Covers are placed relative to the frame so that many of them meet it. Sizes down to -5
        // bring in empty ones.
        for (look_hole &c : covers) c = {x + next(-50, 300), y + next(-50, 250), next(-5, 300), next(-5, 200)};
        const auto paint_covers = [&] {
            for (size_t k = 0; k < covers.size(); ++k) {
                // Each cover has its own colour, so where covers overlap the picture also depends
                // on their order, which is the same in both passes.
                i386_video_rect(covers[k].x, covers[k].y, covers[k].w, covers[k].h, 0x102030 + static_cast<uint32_t>(k));
            }
        };
        ASSERT_TRUE(open(screen));
        i386_look_window_frame(x, y, w, h, "Files", 1);
        paint_covers();
        const pic::image expected = screen.snapshot();
        ASSERT_TRUE(open(screen));
        // Whatever the frame leaves out must lie under a cover. The covers painted next hide those
        // pixels, while one skipped outside them would still show paper and differ from the
        // expected picture.
        i386_look_window_frame_around(x, y, w, h, "Files", 1, covers.data(), static_cast<int32_t>(covers.size()));
        paint_covers();
        ASSERT_TRUE(look_test::same(screen.snapshot(), expected)) << "round " << round;
    }
}

// ---- the pointer -------------------------------------------------------------

const picture pointer = {
    "o...........", "o...........", "oo..........", "oo..........", "ofo.........", "ofo.........",
    "offo........", "offo........", "offfo.......", "offfofo.....", "offffoo.....", "offffoo.....",
    "offfffo.....", "offfffoffo..", "...offoffo..", "...offoffo..", "...offoffo..", "......offo..",
};

TEST(LookCursor, EightyEightPixelMaskLeavesTheRestOfItsCellAlone) {
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    i386_look_cursor_draw(100, 50);
    const std::map<uint32_t, char> legend = {{0x080808, 'o'}, {0xFAFAFA, 'f'}};
    EXPECT_EQ(art(screen, 100, 50, 12, 18, legend), pointer);
    // Counted over the whole screen, so this also shows that nothing is painted outside the 12 x
    // 18 cell.
    EXPECT_EQ(look_test::count(screen, 0, 0, 640, 400, paper), 640 * 400 - 88);
}

TEST(LookCursor, ClippedAtTheScreenEdges) {
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    // Only the mask's top left pixel, an outline one, is still on the screen.
    i386_look_cursor_draw(639, 399);
    EXPECT_EQ(screen.pixel(639, 399), 0x080808u);
    EXPECT_EQ(look_test::count(screen, 0, 0, 640, 400, paper), 640 * 400 - 1);

    screen.clear(paper);
    i386_look_cursor_draw(-3, -13);  // rows 13 to 17, columns 3 to 11 on screen
    const std::map<uint32_t, char> legend = {{0x080808, 'o'}, {0xFAFAFA, 'f'}};
    EXPECT_EQ(art(screen, 0, 0, 9, 5, legend),
              (picture{"fffoffo..", "offoffo..", "offoffo..", "offoffo..", "...offo.."}));
    // The visible rows hold 7 + 7 + 7 + 7 + 4 = 32 mask pixels.
    EXPECT_EQ(look_test::count(screen, 0, 0, 640, 400, paper), 640 * 400 - 32);
}

}  // namespace
