// Outlines, circles, rounded fills, the rounded panel and the line icons,
// checked pixel by pixel on a host screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "gui/look/look_primitives.h"
#include "gui/look/original_look.h"
#include "look_fixture.h"
#include "look_reference.h"

using look_test::art;
using look_test::open;
using look_test::paper;

namespace {

constexpr uint32_t ink = 0xE1EDF7;
constexpr uint32_t back = 0x12223D;

using picture = std::vector<std::string>;

struct circle_case {
    int r;
    picture expected;  // 7 x 7 around the centre
};

TEST(LookCircle, MidpointRingsOfRadiusZeroToThreeAndNegative) {
    const circle_case cases[] = {
        {-1, {".......", ".......", ".......", ".......", ".......", ".......", "......."}},
        {0, {".......", ".......", ".......", ".......", ".......", ".......", "......."}},
        {1, {".......", ".......", "...#...", "..#.#..", "...#...", ".......", "......."}},
        {2, {".......", "..###..", ".#...#.", ".#...#.", ".#...#.", "..###..", "......."}},
        {3, {"..###..", ".#...#.", "#.....#", "#.....#", "#.....#", ".#...#.", "..###.."}},
    };
    for (const circle_case &c : cases) {
        pic::host_screen screen(640, 400);
        ASSERT_TRUE(open(screen));
        draw_circle_outline(100, 50, c.r, ink);
        EXPECT_EQ(art(screen, 97, 47, 7, 7, {{ink, '#'}}), c.expected) << "radius " << c.r;
        EXPECT_EQ(look_test::count(screen, 0, 0, 640, 400, ink), look_test::count(screen, 97, 47, 7, 7, ink))
            << "radius " << c.r << " painted outside its ring";
    }
}

TEST(LookCircle, ClipsAtTheScreenEdgeWithoutWrapping) {
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    draw_circle_outline(0, 0, 3, ink);
    EXPECT_EQ(art(screen, 0, 0, 4, 4, {{ink, '#'}}), (picture{"...#", "...#", "..#.", "##.."}));
    EXPECT_EQ(look_test::count(screen, 0, 0, 640, 400, ink), 5);
}

// Left inset of each row of a rounded fill at (10, 10), checked against its
// mirror on the right.
std::vector<int> row_insets(const pic::host_screen &screen, int w, int h) {
    std::vector<int> insets;
    for (int row = 0; row < h; ++row) {
        int first = -1, last = -1;
        for (int c = 0; c < w; ++c) {
            if (screen.pixel(10 + c, 10 + row) == ink) {
                if (first < 0) first = c;
                last = c;
            }
        }
        if (first < 0) {
            insets.push_back(w / 2);  // an empty row: both insets meet in the middle
            continue;
        }
        EXPECT_EQ(w - 1 - last, first) << "row " << row << " is not symmetric";
        for (int c = first; c <= last; ++c) EXPECT_EQ(screen.pixel(10 + c, 10 + row), ink) << "gap in row " << row;
        insets.push_back(first);
    }
    return insets;
}

struct inset_case {
    int r;
    std::vector<int> top;  // the first r rows; the bottom rows mirror them
};

TEST(LookRoundedRect, CornerInsetsOfEveryRadiusInUse) {
    const inset_case cases[] = {
        {3, {3, 1, 1}},
        {4, {4, 2, 1, 1}},
        {5, {5, 2, 1, 1, 1}},
        {6, {6, 3, 2, 1, 1, 1}},
        {7, {7, 4, 3, 2, 1, 1, 1}},
        {8, {8, 5, 3, 2, 2, 1, 1, 1}},
        {9, {9, 5, 4, 3, 2, 1, 1, 1, 1}},
        {10, {10, 6, 4, 3, 2, 2, 1, 1, 1, 1}},
        {11, {11, 7, 5, 4, 3, 2, 2, 1, 1, 1, 1}},
        {12, {12, 8, 6, 5, 4, 3, 2, 2, 1, 1, 1, 1}},
        {14, {14, 9, 7, 6, 5, 4, 3, 2, 2, 1, 1, 1, 1, 1}},
        {15, {15, 10, 8, 6, 5, 4, 3, 3, 2, 2, 1, 1, 1, 1, 1}},
    };
    constexpr int size = 40;
    for (const inset_case &c : cases) {
        pic::host_screen screen(640, 400);
        ASSERT_TRUE(open(screen));
        fill_rounded_rect(10, 10, size, size, c.r, ink);
        std::vector<int> expected(size, 0);
        for (int i = 0; i < c.r; ++i) {
            expected[i] = c.top[i];
            expected[size - 1 - i] = c.top[i];
        }
        EXPECT_EQ(row_insets(screen, size, size), expected) << "radius " << c.r;
        EXPECT_EQ(screen.pixel(9, 30), paper);
        EXPECT_EQ(screen.pixel(50, 30), paper);
        EXPECT_EQ(screen.pixel(30, 9), paper);
        EXPECT_EQ(screen.pixel(30, 50), paper);
    }
}

struct clamp_case {
    const char *what;
    int w, h, r;
    std::vector<int> insets;
};

TEST(LookRoundedRect, RadiusIsClampedToHalfTheSmallerSide) {
    const clamp_case cases[] = {
        {"12 x 10, r 5", 12, 10, 5, {5, 2, 1, 1, 1, 1, 1, 1, 2, 5}},
        {"12 x 10, r 20 clamps to 5", 12, 10, 20, {5, 2, 1, 1, 1, 1, 1, 1, 2, 5}},
        {"4 wide, r 10 clamps to 2: empty end rows", 4, 8, 10, {2, 1, 0, 0, 0, 0, 1, 2}},
        {"r 0 is a plain rectangle", 6, 4, 0, {0, 0, 0, 0}},
        {"negative r is a plain rectangle", 6, 4, -3, {0, 0, 0, 0}},
        {"a low box clamps to h / 2", 30, 5, 10, {2, 1, 0, 1, 2}},
    };
    for (const clamp_case &c : cases) {
        pic::host_screen screen(640, 400);
        ASSERT_TRUE(open(screen));
        fill_rounded_rect(10, 10, c.w, c.h, c.r, ink);
        EXPECT_EQ(row_insets(screen, c.w, c.h), c.insets) << c.what;
        EXPECT_EQ(look_test::count(screen, 0, 0, 640, 400, ink), look_test::count(screen, 10, 10, c.w, c.h, ink))
            << c.what;
    }
}

TEST(LookRoundedRect, NothingForEmptyOrNegativeSizes) {
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    fill_rounded_rect(10, 10, 0, 10, 3, ink);
    fill_rounded_rect(10, 10, 10, 0, 3, ink);
    fill_rounded_rect(10, 10, -5, 10, 3, ink);
    fill_rounded_rect(10, 10, 10, -5, 3, ink);
    EXPECT_EQ(look_test::count(screen, 0, 0, 640, 400, paper), 640 * 400);
}

TEST(LookPanel, BorderShowsAroundTheInnerFill) {
    constexpr uint32_t fill = 0x203452, edge = 0x304668;
    const std::map<uint32_t, char> legend = {{fill, 'f'}, {edge, 'b'}};
    struct panel_case {
        const char *what;
        int w, h, r;
        picture expected;
    };
    const panel_case cases[] = {
        {"w 2, r 3: only the border shape, its radius clamped to 1", 2, 4, 3, {"..", "bb", "bb", ".."}},
        {"h 2: only the border shape", 4, 2, 0, {"bbbb", "bbbb"}},
        {"r 0: square inside and out", 5, 4, 0, {"bbbbb", "bfffb", "bfffb", "bbbbb"}},
        {"r 1: the inner radius is 0", 5, 4, 1, {".bbb.", "bfffb", "bfffb", ".bbb."}},
        {"r 3", 8, 8, 3,
         {"...bb...", ".bbffbb.", ".bffffb.", "bffffffb", "bffffffb", ".bffffb.", ".bbffbb.", "...bb..."}},
    };
    for (const panel_case &c : cases) {
        pic::host_screen screen(640, 400);
        ASSERT_TRUE(open(screen));
        i386_look_rounded_panel(20, 20, c.w, c.h, c.r, fill, edge);
        EXPECT_EQ(art(screen, 20, 20, c.w, c.h, legend), c.expected) << c.what;
        EXPECT_EQ(look_test::count(screen, 0, 0, 640, 400, paper), 640 * 400 - c.w * c.h +
                                                                       look_test::count(screen, 20, 20, c.w, c.h, paper))
            << c.what;
    }
}

TEST(LookBorderRect, FourOnePixelSides) {
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    border_rect(5, 5, 4, 3, ink);
    border_rect(20, 5, 1, 1, ink);
    EXPECT_EQ(art(screen, 5, 5, 4, 3, {{ink, '#'}}), (picture{"####", "#..#", "####"}));
    EXPECT_EQ(art(screen, 19, 4, 3, 3, {{ink, '#'}}), (picture{"...", ".#.", "..."}));
}

// ---- line icons --------------------------------------------------------------

using icon_fn = void (*)(int32_t, int32_t, int32_t, rgb_colour, rgb_colour);

struct icon_case {
    const char *name;
    icon_fn draw;
    bool folder;  // background only three quarters of s high
};

TEST(LookIcons, StrokesStayInsideTheBackgroundAtEverySizeInUse) {
    const icon_case icons[] = {
        {"folder", icon_folder_line, true},
        {"globe", icon_globe_line, false},
        {"terminal", icon_terminal_line, false},
        {"settings", icon_settings_line, false},
    };
    for (const icon_case &icon : icons) {
        for (int s : {22, 27, 28, 34}) {
            pic::host_screen screen(640, 400);
            ASSERT_TRUE(open(screen));
            icon.draw(50, 60, s, ink, back);
            const int h = icon.folder ? 3 * s / 4 : s;
            const int inside = look_test::count(screen, 50, 60, s, h, ink) + look_test::count(screen, 50, 60, s, h, back);
            EXPECT_EQ(inside, s * h) << icon.name << " " << s << ": background not wholly painted";
            EXPECT_EQ(look_test::count(screen, 0, 0, 640, 400, paper), 640 * 400 - s * h)
                << icon.name << " " << s << ": painted outside its background";
            EXPECT_GT(look_test::count(screen, 50, 60, s, h, ink), s) << icon.name << " " << s << ": no strokes";
            EXPECT_EQ(look_test::count(screen, 50, 60, s, 1, ink), 0) << icon.name << " " << s << ": top row";
        }
    }
}

TEST(LookIcons, FolderAt22) {
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    icon_folder_line(10, 10, 22, ink, back);
    EXPECT_EQ(art(screen, 10, 10, 22, 17, {{ink, '#'}, {back, ' '}}), (picture{
                                                                          "                      ",
                                                                          "     #######          ",
                                                                          "     #######          ",
                                                                          "     ##    #####      ",
                                                                          "     ##    #####      ",
                                                                          "  ##################  ",
                                                                          "  ##################  ",
                                                                          "  ##              ##  ",
                                                                          "  ##              ##  ",
                                                                          "  ##              ##  ",
                                                                          "  ##              ##  ",
                                                                          "  ##              ##  ",
                                                                          "  ##              ##  ",
                                                                          "  ##################  ",
                                                                          "  ##################  ",
                                                                          "                      ",
                                                                          "......................",
                                                                      }));
}

TEST(LookIcons, TerminalAt22) {
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    icon_terminal_line(10, 10, 22, ink, back);
    const picture rows = art(screen, 10, 10, 22, 22, {{ink, '#'}, {back, ' '}});
    const picture prompt(rows.begin() + 7, rows.begin() + 15);
    EXPECT_EQ(prompt, (picture{
                          "   #####              ",
                          "   #####              ",
                          "        #             ",
                          "       #              ",
                          "      #               ",
                          "     #                ",
                          "           #######    ",
                          "           #######    ",
                      }));
    EXPECT_EQ(look_test::count(screen, 10, 10, 22, 22, ink), 28);
}

TEST(LookIcons, GlobeAndGearAreBuiltOnTheirCentre) {
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    icon_globe_line(100, 100, 28, ink, back);
    // Outer ring radius 12 and inner radius 6 around (114, 114); meridian and
    // equator from offset 3 for 23 pixels.
    EXPECT_EQ(screen.pixel(114, 102), ink);
    EXPECT_EQ(screen.pixel(114 + 12, 114 - 1), ink);
    EXPECT_EQ(screen.pixel(114 + 6, 114 + 1), ink);
    EXPECT_EQ(screen.pixel(114 + 3, 114 + 3), back);  // inside the inner ring
    EXPECT_EQ(screen.pixel(114 + 9, 114 + 2), back);  // between the rings
    EXPECT_TRUE(look_test::all(screen, 114, 103, 1, 23, ink));
    EXPECT_TRUE(look_test::all(screen, 103, 114, 23, 1, ink));
    EXPECT_EQ(screen.pixel(114, 101), back);
    EXPECT_EQ(screen.pixel(114, 127), back);

    icon_settings_line(200, 100, 28, ink, back);
    EXPECT_TRUE(look_test::all(screen, 213, 102, 2, 5, ink));   // top spoke
    EXPECT_TRUE(look_test::all(screen, 213, 121, 2, 5, ink));   // bottom spoke
    EXPECT_TRUE(look_test::all(screen, 202, 113, 5, 2, ink));   // left spoke
    EXPECT_TRUE(look_test::all(screen, 221, 113, 5, 2, ink));   // right spoke
    EXPECT_EQ(screen.pixel(214 + 5, 114), back);  // between the rings
    EXPECT_EQ(screen.pixel(214 + 7, 114), ink);   // outer ring, radius 7
    EXPECT_EQ(screen.pixel(214, 114 - 3), ink);   // inner ring, radius 3
    EXPECT_EQ(screen.pixel(214 - 3, 114), ink);
    EXPECT_EQ(screen.pixel(214, 114), back);
}

}  // namespace

namespace {

// The panel paints its border only where the inner fill does not go; the
// picture must equal the two fills painted whole, one after the other.
TEST(LookPanel, SameAsItsTwoFillsPaintedInOrder) {
    constexpr uint32_t fill = 0x203452, edge = 0x304668;
    pic::host_screen expected(640, 400), actual(640, 400);
    for (int w : {0, 1, 2, 3, 4, 5, 8, 17, 40}) {
        for (int h : {0, 1, 2, 3, 6, 9, 31}) {
            for (int r : {-1, 0, 1, 2, 3, 7, 10, 30}) {
                for (int x : {5, -3}) {
                    ASSERT_TRUE(open(expected));
                    if (w > 0 && h > 0) fill_rounded_rect(x, x, w, h, r, edge);
                    if (w > 2 && h > 2) fill_rounded_rect(x + 1, x + 1, w - 2, h - 2, (r > 1 ? r : 1) - 1, fill);
                    ASSERT_TRUE(open(actual));
                    i386_look_rounded_panel(x, x, w, h, r, fill, edge);
                    ASSERT_TRUE(look_test::same(actual.snapshot(), expected.snapshot()))
                        << "w " << w << " h " << h << " r " << r << " at " << x;
                }
            }
        }
    }
}

TEST(LookRoundedRect, VisiblePartLeavesExactlyTheLaterShapes) {
    // A shape painted around two later ones, which are then painted whole.
    pic::host_screen expected(640, 400), actual(640, 400);
    const rounded_shape shapes[] = {rounded(20, 20, 60, 40, 12), rounded(30, 10, 30, 70, 5),
                                    rounded(50, 40, 50, 10, 3), rounded(90, 20, 10, 10, 0)};
    for (const rounded_shape &first : shapes) {
        for (const rounded_shape &second : shapes) {
            const rounded_shape later[] = {second, rounded(10, 30, 100, 3, 1)};
            ASSERT_TRUE(open(expected));
            fill_rounded_rect(first.x, first.y, first.w, first.h, first.r, ink);
            fill_rounded_rect(second.x, second.y, second.w, second.h, second.r, back);
            fill_rounded_rect(10, 30, 100, 3, 1, 0x304668);
            ASSERT_TRUE(open(actual));
            fill_rounded_visible(first, later, 2, ink);
            fill_rounded_rect(second.x, second.y, second.w, second.h, second.r, back);
            fill_rounded_rect(10, 30, 100, 3, 1, 0x304668);
            EXPECT_TRUE(look_test::same(actual.snapshot(), expected.snapshot()));
            // What the later shapes cover was never painted in ink.
            ASSERT_TRUE(open(actual));
            fill_rounded_visible(first, later, 2, ink);
            EXPECT_EQ(look_test::count(actual, 10, 30, 100, 3, ink), 0);
        }
    }
}

}  // namespace

// ---- the faster drawing against one rectangle per row ----------------------

namespace {

// The pixels of the box x0..x1 - 1, y0..y1 - 1 that lie on the screen.
std::vector<uint32_t> region(const pic::host_screen &s, int x0, int y0, int x1, int y1) {
    std::vector<uint32_t> out;
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < s.height(); ++y) {
        for (int x = x0 < 0 ? 0 : x0; x < x1 && x < s.width(); ++x) out.push_back(s.pixel(x, y));
    }
    return out;
}

// A small deterministic sequence, so that a failing case can be replayed.
struct sequence {
    uint32_t state;
    int32_t next(int32_t from, int32_t to) {  // from..to inclusive
        state = state * 1103515245u + 12345u;
        return from + static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(to - from + 1));
    }
};

// Circles painted as runs of pixels: the single points of every step, for
// every radius up to well past those in use, inside the screen and cut by
// each edge.
TEST(LookCircle, SameAsEightSinglePointsAStepForEveryRadiusAndPlace) {
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    const std::pair<int, int> centres[] = {{200, 200}, {3, 100}, {100, 2}, {637, 397}, {-5, -5}, {650, 200}};
    for (int r = -1; r <= 70; ++r) {
        for (const auto &[cx, cy] : centres) {
            i386_video_rect(cx - r - 1, cy - r - 1, 2 * r + 3, 2 * r + 3, paper);
            look_reference::circle_outline(cx, cy, r, ink);
            const std::vector<uint32_t> expected = region(screen, cx - r - 1, cy - r - 1, cx + r + 2, cy + r + 2);
            i386_video_rect(cx - r - 1, cy - r - 1, 2 * r + 3, 2 * r + 3, paper);
            draw_circle_outline(cx, cy, r, ink);
            ASSERT_EQ(region(screen, cx - r - 1, cy - r - 1, cx + r + 2, cy + r + 2), expected)
                << "radius " << r << " at " << cx << ", " << cy;
        }
    }
}

// Every size, radius and position, inside the screen and cut by each edge.
TEST(LookRoundedRect, SameAsOneRectanglePerRowForEverySizeRadiusAndPlace) {
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    const int sizes[] = {1, 2, 3, 4, 5, 6, 7, 9, 12, 17, 24, 31, 50, 90};
    const int radii[] = {-2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 20, 45, 1000};
    const std::pair<int, int> places[] = {{100, 100}, {-7, 50}, {50, -9}, {600, 370}, {-40, -40}, {630, 10}};
    uint32_t colour = 0x102030;
    for (int w : sizes) {
        for (int h : sizes) {
            for (int r : radii) {
                for (const auto &[x, y] : places) {
                    colour = (colour * 69069u + 1u) & 0xFFFFFF;
                    i386_video_rect(x - 1, y - 1, w + 2, h + 2, paper);
                    look_reference::rounded_rect(x, y, w, h, r, colour);
                    const std::vector<uint32_t> expected = region(screen, x - 1, y - 1, x + w + 1, y + h + 1);
                    i386_video_rect(x - 1, y - 1, w + 2, h + 2, paper);
                    fill_rounded_rect(x, y, w, h, r, colour);
                    ASSERT_EQ(region(screen, x - 1, y - 1, x + w + 1, y + h + 1), expected)
                        << w << " x " << h << ", r " << r << " at " << x << ", " << y;
                }
            }
        }
    }
}

// A shape painted around later shapes, which are then painted whole, gives
// the picture of all of them painted whole in order: window frames and
// panels as they are drawn, then shapes at random, also more of them than
// one call subtracts.
TEST(LookRoundedRect, VisiblePartThenTheLaterShapesEqualsAllShapesPaintedWhole) {
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    struct scene {
        int32_t count;
        int32_t x[15], y[15], w[15], h[15], r[15];
    };
    std::vector<scene> scenes;
    for (int w : {0, 1, 2, 3, 5, 30, 97}) {
        for (int h : {1, 2, 3, 4, 40, 61}) {
            for (const auto &[x, y] : {std::pair{200, 150}, {-20, 30}, {600, 380}}) {
                // A window frame: far shadow, near shadow, outline, body.
                scenes.push_back({4, {x + 7, x + 4, x, x + 1}, {y + 9, y + 5, y, y + 1}, {w, w, w, w - 2},
                                  {h, h, h, h - 2}, {12, 12, 12, 11}});
                // A rounded panel: border around its inner fill.
                scenes.push_back({2, {x, x + 1}, {y, y + 1}, {w, w - 2}, {h, h - 2}, {7, 6}});
            }
        }
    }
    sequence random{12345};
    for (int n = 0; n < 3000; ++n) {
        // Near each other, anywhere on the screen or off its edges.
        // Up to two more later shapes than one call subtracts.
        scene s{n % 3 == 0 ? random.next(5, max_later_shapes + 3) : random.next(1, 4), {}, {}, {}, {}, {}};
        const int32_t x = random.next(-60, 630), y = random.next(-60, 390);
        for (int k = 0; k < s.count; ++k) {
            s.x[k] = x + random.next(-25, 25);
            s.y[k] = y + random.next(-25, 25);
            s.w[k] = random.next(0, 70);
            s.h[k] = random.next(0, 70);
            s.r[k] = random.next(-2, 40);
        }
        scenes.push_back(s);
    }
    uint32_t colours[15] = {ink, back, 0x304668, 0x070E1D};
    for (int k = 4; k < 15; ++k) colours[k] = 0x101010u * static_cast<uint32_t>(k);
    for (const scene &s : scenes) {
        int x0 = s.x[0], y0 = s.y[0], x1 = s.x[0] + s.w[0], y1 = s.y[0] + s.h[0];
        for (int k = 1; k < s.count; ++k) {
            x0 = std::min(x0, s.x[k]);
            y0 = std::min(y0, s.y[k]);
            x1 = std::max(x1, s.x[k] + s.w[k]);
            y1 = std::max(y1, s.y[k] + s.h[k]);
        }
        i386_video_rect(x0, y0, x1 - x0, y1 - y0, paper);
        for (int k = 0; k < s.count; ++k) look_reference::rounded_rect(s.x[k], s.y[k], s.w[k], s.h[k], s.r[k], colours[k]);
        const std::vector<uint32_t> expected = region(screen, x0, y0, x1, y1);
        i386_video_rect(x0, y0, x1 - x0, y1 - y0, paper);
        rounded_shape later[14];
        for (int k = 1; k < s.count; ++k) later[k - 1] = rounded(s.x[k], s.y[k], s.w[k], s.h[k], s.r[k]);
        fill_rounded_visible(rounded(s.x[0], s.y[0], s.w[0], s.h[0], s.r[0]), later, s.count - 1, colours[0]);
        for (int k = 1; k < s.count; ++k) look_reference::rounded_rect(s.x[k], s.y[k], s.w[k], s.h[k], s.r[k], colours[k]);
        ASSERT_EQ(region(screen, x0, y0, x1, y1), expected)
            << "first shape " << s.x[0] << ", " << s.y[0] << ", " << s.w[0] << " x " << s.h[0] << ", r " << s.r[0]
            << " with " << s.count - 1 << " later";
    }
}

}  // namespace

namespace {

// Shapes reaching far past the screen, where the run work needs 64 bits: a
// shape or a later one beyond 2^28 pixels out, its rows cut as the plain
// row-by-row drawing cuts them.
TEST(LookRoundedRect, VisiblePartOfShapesReachingFarOffTheScreen) {
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    constexpr int32_t far = 1 << 29;
    const rounded_shape shapes[] = {
        rounded(-far, 100, 2 * far, 60, 25),         // both sides far off
        rounded(300, 50, INT32_MAX - 300, 90, 40),   // right edge near 2^31
        rounded(-far, -3, far + 400, 40, 1000),      // left far off, top cut
        rounded(100, 120, 200, 80, 12),              // near the screen
    };
    for (const rounded_shape &first : shapes) {
        for (const rounded_shape &second : shapes) {
            const rounded_shape later[] = {second, rounded(250, 60, 100, 100, 10)};
            screen.clear(paper);
            look_reference::rounded_rect(first.x, first.y, first.w, first.h, first.r, ink);
            look_reference::rounded_rect(second.x, second.y, second.w, second.h, second.r, back);
            look_reference::rounded_rect(250, 60, 100, 100, 10, 0x304668);
            const pic::image expected = screen.snapshot();
            screen.clear(paper);
            fill_rounded_visible(first, later, 2, ink);
            look_reference::rounded_rect(second.x, second.y, second.w, second.h, second.r, back);
            look_reference::rounded_rect(250, 60, 100, 100, 10, 0x304668);
            ASSERT_TRUE(look_test::same(screen.snapshot(), expected))
                << first.x << ", " << first.y << ", " << first.w << " x " << first.h << " under " << second.x;
        }
    }
    // Shapes whose right or bottom edge lies past 2^31 start off the screen:
    // nothing is drawn, and no sum wraps onto it.
    screen.clear(paper);
    fill_rounded_rect(INT32_MAX - 10, 10, 1000, 50, 400, ink);
    fill_rounded_rect(10, INT32_MAX - 20, 50, 1000, 20, ink);
    EXPECT_EQ(look_test::count(screen, 0, 0, 640, 400, ink), 0);
}

}  // namespace

namespace {

// The panel's border is worked out from the spans of its two shapes: it must
// give the pixels of both shapes painted row by row, for every size and
// radius (also past the radii whose insets a shape keeps), inside the screen,
// cut by each edge and corner, and reaching far off the screen.
TEST(LookPanel, SameAsBothShapesPaintedRowByRowForEverySizeRadiusAndPlace) {
    constexpr uint32_t fill = 0x203452, edge = 0x304668;
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    const int sizes[] = {1, 2, 3, 4, 5, 6, 7, 9, 12, 17, 24, 25, 31, 50, 90};
    const int radii[] = {-1, 0, 1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 15, 20, 32, 33, 34, 45, 1000};
    const std::pair<int, int> places[] = {{100, 100}, {-7, 50}, {50, -9}, {600, 370}, {-40, -40}, {630, 10}, {5, 395}};
    for (int w : sizes) {
        for (int h : sizes) {
            for (int r : radii) {
                for (const auto &[x, y] : places) {
                    i386_video_rect(x - 1, y - 1, w + 2, h + 2, paper);
                    look_reference::rounded_rect(x, y, w, h, r, edge);
                    if (w > 2 && h > 2) look_reference::rounded_rect(x + 1, y + 1, w - 2, h - 2, (r > 1 ? r : 1) - 1, fill);
                    const std::vector<uint32_t> expected = region(screen, x - 1, y - 1, x + w + 1, y + h + 1);
                    i386_video_rect(x - 1, y - 1, w + 2, h + 2, paper);
                    i386_look_rounded_panel(x, y, w, h, r, fill, edge);
                    ASSERT_EQ(region(screen, x - 1, y - 1, x + w + 1, y + h + 1), expected)
                        << w << " x " << h << ", r " << r << " at " << x << ", " << y;
                }
            }
        }
    }
    constexpr int32_t far = 1 << 29;
    const rounded_shape far_panels[] = {
        {-far, 100, 2 * far, 60, 25},
        {300, 50, INT32_MAX - 300, 90, 40},
        {-far, -3, far + 400, 40, 1000},
    };
    for (const rounded_shape &p : far_panels) {
        screen.clear(paper);
        look_reference::rounded_rect(p.x, p.y, p.w, p.h, p.r, edge);
        look_reference::rounded_rect(p.x + 1, p.y + 1, p.w - 2, p.h - 2, p.r - 1, fill);
        const pic::image expected = screen.snapshot();
        screen.clear(paper);
        i386_look_rounded_panel(p.x, p.y, p.w, p.h, p.r, fill, edge);
        ASSERT_TRUE(look_test::same(screen.snapshot(), expected)) << p.x << ", " << p.y << ", " << p.w << " x " << p.h;
    }
}

}  // namespace

namespace {

// The covers handed on are those whose rectangles share a pixel with the
// shape's box, in their order, at most max_later_shapes of them: touching
// edges, empty covers and far-off covers are left out.
TEST(LookCovers, MeetingAreTheFirstCoversSharingAPixelWithTheBox) {
    const rounded_shape box = rounded(100, 50, 200, 100, 12);
    struct cover_case {
        look_hole cover;
        bool meets;
    };
    const cover_case cases[] = {
        {{90, 40, 11, 11}, true},        // shares the box's top left pixel
        {{90, 40, 10, 200}, false},      // ends just left of it
        {{300, 60, 5, 5}, false},        // starts just right of it
        {{299, 149, 1, 1}, true},        // its bottom right pixel
        {{150, 150, 10, 10}, false},     // starts just below it
        {{150, 20, 10, 30}, false},      // ends just above it
        {{150, 80, 0, 10}, false},       // empty
        {{150, 80, 10, -3}, false},      // empty
        {{-1000, -1000, 5000, 5000}, true},
        {{INT32_MAX - 5, 60, 5, 5}, false},
    };
    look_hole covers[look_count(cases)];
    std::vector<int32_t> expected;
    for (uint32_t k = 0; k < look_count(cases); ++k) {
        covers[k] = cases[k].cover;
        if (cases[k].meets) expected.push_back(cases[k].cover.x);
    }
    rounded_shape out[max_later_shapes];
    const int32_t n = covers_meeting(box, covers, look_count(cases), out);
    std::vector<int32_t> got;
    for (int32_t k = 0; k < n; ++k) {
        got.push_back(out[k].x);
        EXPECT_EQ(out[k].r, 0);
    }
    EXPECT_EQ(got, expected);
    // More meeting covers than one call leaves out: the first ones.
    // Every third cover misses, so 16 of the 24 meet.
    constexpr int32_t offered = 2 * max_later_shapes;
    look_hole many[offered];
    std::vector<int32_t> first;
    for (int32_t k = 0; k < offered; ++k) {
        const bool misses = k % 3 == 2;
        many[k] = {misses ? 20 : 110 + k, 60, 5, 3};
        if (!misses && static_cast<int32_t>(first.size()) < max_later_shapes) first.push_back(110 + k);
    }
    const int32_t m = covers_meeting(box, many, offered, out);
    got.clear();
    for (int32_t k = 0; k < m; ++k) got.push_back(out[k].x);
    EXPECT_EQ(got, first);
}

// A panel whose fill leaves out covers, with the covers then painted, is the
// panel painted whole with the covers over it.
TEST(LookCovers, PanelAroundCoversEqualsTheWholePanelWithTheCoversOver) {
    sequence random{4321};
    pic::host_screen screen(640, 400);
    for (int round = 0; round < 300; ++round) {
        const int x = random.next(-80, 600), y = random.next(-80, 380), w = random.next(-2, 250);
        const int h = random.next(-2, 200), r = random.next(-1, 20);
        std::vector<look_hole> covers(static_cast<size_t>(random.next(0, max_later_shapes + 3)));
        for (look_hole &c : covers) {
            c = {x + random.next(-40, 240), y + random.next(-40, 190), random.next(-5, 120), random.next(-5, 90)};
        }
        const auto paint_covers = [&] {
            for (size_t k = 0; k < covers.size(); ++k) {
                i386_video_rect(covers[k].x, covers[k].y, covers[k].w, covers[k].h, 0x102030 + static_cast<uint32_t>(k));
            }
        };
        ASSERT_TRUE(open(screen));
        i386_look_rounded_panel(x, y, w, h, r, back, ink);
        paint_covers();
        const pic::image expected = screen.snapshot();
        ASSERT_TRUE(open(screen));
        i386_look_rounded_panel_around(x, y, w, h, r, back, ink, covers.data(), static_cast<int32_t>(covers.size()));
        paint_covers();
        ASSERT_TRUE(look_test::same(screen.snapshot(), expected)) << "round " << round;
    }
}

}  // namespace
