// The wallpaper (gradient, stars, hill) and the five desktop shortcuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gui/look/original_look.h"
#include "look_fixture.h"
#include "look_reference.h"

using look_test::open;
using look_test::paper;

namespace {

constexpr uint32_t star = 0xB1CDE6;
constexpr uint32_t hill = 0x0A1627;
constexpr uint32_t tile = 0x12223D;
constexpr uint32_t stroke = 0xE1EDF7;

TEST(LookWallpaper, GradientRunsFromTopToBottomColour) {
    pic::host_screen screen(1280, 720);
    ASSERT_TRUE(open(screen));
    i386_look_wallpaper(1280, 720);
    EXPECT_EQ(screen.pixel(0, 0), 0x091027u);
    EXPECT_EQ(screen.pixel(1279, 0), 0x091027u);
    EXPECT_EQ(screen.pixel(0, 360), 0x0D1833u);  // 9 + 4, 16 + 8, 39 + 12
    EXPECT_EQ(screen.pixel(0, 479), 0x0E1A36u);  // the last row above the hill
    EXPECT_EQ(look_test::count(screen, 0, 0, 1280, 720, paper), 0);
}

TEST(LookWallpaper, FirstStarsAt1280x720) {
    pic::host_screen screen(1280, 720);
    ASSERT_TRUE(open(screen));
    i386_look_wallpaper(1280, 720);
    EXPECT_TRUE(look_test::all(screen, 71, 29, 2, 2, star));
    EXPECT_TRUE(look_test::all(screen, 1266, 64, 2, 2, star));
    for (const auto &p : {std::pair{310, 360}, {549, 151}, {788, 482}, {1027, 273}}) {
        EXPECT_EQ(screen.pixel(p.first, p.second), star) << p.first << ", " << p.second;
        EXPECT_NE(screen.pixel(p.first + 1, p.second), star) << p.first << ", " << p.second << " is not 1 x 1";
        EXPECT_NE(screen.pixel(p.first, p.second + 1), star) << p.first << ", " << p.second << " is not 1 x 1";
    }
    // Every star lies in the upper three quarters: none from row 540 down.
    EXPECT_EQ(look_test::count(screen, 0, 540, 1280, 180, star), 0);
    EXPECT_GT(look_test::count(screen, 0, 0, 1280, 540, star), 150);
}

TEST(LookWallpaper, HillRowsAt1280x720) {
    pic::host_screen screen(1280, 720);
    ASSERT_TRUE(open(screen));
    i386_look_wallpaper(1280, 720);
    EXPECT_EQ(screen.pixel(639, 479), screen.pixel(0, 479));  // nothing above the apex
    EXPECT_EQ(look_test::count(screen, 0, 480, 1280, 1, hill), 1);
    EXPECT_EQ(screen.pixel(640, 480), hill);
    // Row 599 (j = 119): half = 634, columns 6 to 1274.
    EXPECT_TRUE(look_test::all(screen, 6, 599, 1269, 1, hill));
    EXPECT_NE(screen.pixel(5, 599), hill);
    EXPECT_NE(screen.pixel(1275, 599), hill);
    // From row 600 on the flanks reach both sides; the last row is clipped.
    EXPECT_TRUE(look_test::all(screen, 0, 600, 1280, 120, hill));
}

TEST(LookWallpaper, RowsBelowTheHillKeepTheGradientWhenHIsNotAMultipleOf3) {
    pic::host_screen screen(1280, 721);
    ASSERT_TRUE(open(screen));
    i386_look_wallpaper(1280, 721);
    EXPECT_EQ(look_test::count(screen, 0, 479, 1280, 1, hill), 0);
    EXPECT_EQ(screen.pixel(640, 480), hill);
    EXPECT_TRUE(look_test::all(screen, 0, 719, 1280, 1, hill));
    EXPECT_TRUE(look_test::all(screen, 0, 720, 1280, 1, 0x111F3E));
}

TEST(LookWallpaper, SameSizeSamePicture) {
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    i386_look_wallpaper(640, 400);
    const pic::image first = screen.snapshot();
    screen.clear(paper);
    i386_look_wallpaper(640, 400);
    EXPECT_TRUE(look_test::same(screen.snapshot(), first));
}

// The wallpaper leaves out the gradient under the hill and paints rows that
// repeat as one rectangle; the picture must be the one drawn row by row, for
// sizes that fill the screen, fall short of it or run past it, with heights
// of every remainder modulo 3 and hills steeper and flatter than one column
// per row, on screens whose rows are one run of memory and on padded ones.
TEST(LookWallpaper, SameAsTheRowByRowPictureForManySizes) {
    struct size_case {
        int screen_w, screen_h, w, h;
        uint32_t padding = 0;  // bytes after each row
    };
    const size_case cases[] = {
        {640, 400, 640, 400},   {640, 400, 640, 401},  {640, 400, 640, 402},   {640, 400, 639, 399},
        {640, 400, 641, 398},   {640, 400, 100, 50},   {640, 400, 1, 1},       {640, 400, 2, 2},
        {640, 400, 3, 3},       {640, 400, 5, 3},      {640, 400, 4, 5},       {640, 400, 1, 400},
        {640, 400, 5, 400},     {640, 400, 7, 700},    {640, 400, 330, 400},   {640, 400, 1000, 300},
        {640, 400, 1500, 400},  {640, 400, 2000, 1000}, {640, 400, 640, 9},    {1280, 720, 1280, 720},
        {1280, 721, 1280, 721}, {1280, 722, 1280, 722}, {1281, 720, 1281, 720}, {1920, 1080, 1920, 1080},
        {640, 400, 640, 400, 64}, {640, 400, 1000, 300, 4}, {640, 400, 330, 400, 12}, {1280, 720, 1280, 720, 256},
    };
    for (const size_case &c : cases) {
        pic::host_screen screen(c.screen_w, c.screen_h, c.padding ? 4 * c.screen_w + c.padding : 0);
        ASSERT_TRUE(open(screen));
        look_reference::wallpaper(c.w, c.h);
        const pic::image expected = screen.snapshot();
        screen.clear(paper);
        i386_look_wallpaper(c.w, c.h);
        EXPECT_TRUE(look_test::same(screen.snapshot(), expected))
            << c.w << " x " << c.h << " on " << c.screen_w << " x " << c.screen_h << " padded " << c.padding;
        // Padding is never painted.
        for (int y = 0; y < c.screen_h && c.padding; ++y) {
            for (uint32_t b = 0; b < c.padding / 4; ++b) {
                ASSERT_EQ(screen.pixels()[y * (screen.pitch() / 4) + c.screen_w + b], paper) << "row " << y;
            }
        }
    }
}

// Holes are left for shapes painted later: outside them the picture is the
// row-by-row one, inside them nothing but stars is painted. Holes of every
// kind: overlapping, cut by the screen's edges, empty, negative, across the
// hill, and more than the first look_max_holes, which are painted as usual.
TEST(LookWallpaper, AroundHolesTheRowByRowPictureAndInsideThemOnlyStars) {
    struct size_case {
        int screen_w, screen_h, w, h;
        uint32_t padding = 0;  // bytes after each row
    };
    const size_case sizes[] = {{640, 400, 640, 400}, {640, 400, 641, 401}, {640, 400, 300, 200}, {640, 400, 900, 500},
                               {640, 400, 640, 400, 40}};
    uint32_t state = 2024;
    const auto next = [&state](int32_t from, int32_t to) {
        state = state * 1103515245u + 12345u;
        return from + static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(to - from + 1));
    };
    for (const size_case &c : sizes) {
        pic::host_screen screen(c.screen_w, c.screen_h, c.padding ? 4 * c.screen_w + c.padding : 0);
        ASSERT_TRUE(open(screen));
        look_reference::wallpaper(c.w, c.h);
        const pic::image expected = screen.snapshot();
        for (int round = 0; round < 20; ++round) {
            std::vector<look_hole> holes(static_cast<size_t>(next(0, 20)));
            for (look_hole &hole : holes) {
                hole = {next(-200, 700), next(-200, 450), next(-20, 500), next(-20, 300)};
            }
            if (round == 0) holes = {{-10, -10, 2000, 2000}};  // the whole screen
            screen.clear(paper);
            i386_look_wallpaper_around(c.w, c.h, holes.data(), static_cast<int32_t>(holes.size()));
            const pic::image actual = screen.snapshot();
            std::vector<bool> in_holes(static_cast<size_t>(c.screen_w) * c.screen_h);
            for (size_t k = 0; k < std::min<size_t>(holes.size(), look_max_holes); ++k) {
                const look_hole &hole = holes[k];
                for (int y = std::max(hole.y, 0); y < std::min(hole.y + hole.h, c.screen_h); ++y) {
                    for (int x = std::max(hole.x, 0); x < std::min(hole.x + hole.w, c.screen_w); ++x) {
                        in_holes[static_cast<size_t>(y) * c.screen_w + x] = true;
                    }
                }
            }
            for (int y = 0; y < c.screen_h; ++y) {
                for (int x = 0; x < c.screen_w; ++x) {
                    if (in_holes[static_cast<size_t>(y) * c.screen_w + x]) {
                        ASSERT_TRUE(actual.at(x, y) == paper || actual.at(x, y) == star)
                            << "painted inside a hole at " << x << ", " << y << " in round " << round;
                    } else {
                        ASSERT_EQ(actual.at(x, y), expected.at(x, y))
                            << "at " << x << ", " << y << " in round " << round << " of " << c.w << " x " << c.h;
                    }
                }
            }
        }
    }
}

TEST(LookWallpaper, TinyOrEmptySizesDrawWithoutDividingByZero) {
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    i386_look_wallpaper(0, 400);
    i386_look_wallpaper(640, 0);
    i386_look_wallpaper(-5, -5);
    EXPECT_EQ(look_test::count(screen, 0, 0, 640, 400, paper), 640 * 400);
    // One row leaves no room for stars (3 x 1 / 4 = 0) and none for the hill.
    i386_look_wallpaper(1, 1);
    EXPECT_EQ(screen.pixel(0, 0), 0x091027u);
    EXPECT_EQ(look_test::count(screen, 0, 0, 640, 400, paper), 640 * 400 - 1);
    i386_look_wallpaper(2, 2);  // a one-row band of stars: y is always 0
    EXPECT_EQ(screen.pixel(1, 0), star);
}

TEST(LookIcons, FiveTilesDownTheLeftEdge) {
    pic::host_screen screen(640, 480);
    ASSERT_TRUE(open(screen));
    i386_look_icons(0);
    for (int i = 0; i < 5; ++i) {
        const int top = 39 + 90 * i;
        // Radius 10: the top row spans columns 38 to 69, row 49 the whole tile.
        EXPECT_TRUE(look_test::all(screen, 38, top, 32, 1, tile)) << i;
        EXPECT_EQ(screen.pixel(37, top), paper) << i;
        EXPECT_EQ(screen.pixel(70, top), paper) << i;
        EXPECT_EQ(screen.pixel(28, top + 24), tile) << i;
        EXPECT_EQ(screen.pixel(79, top + 24), tile) << i;
        EXPECT_EQ(screen.pixel(27, top + 24), paper) << i;
        EXPECT_EQ(screen.pixel(80, top + 24), paper) << i;
        EXPECT_GT(look_test::count(screen, 28, top, 52, 48, stroke), 40) << i << ": no drawing";
        EXPECT_GT(look_test::count(screen, 27, 93 + 90 * i, 70, 13, stroke), 0) << i << ": no label";
    }
    // Spot checks of the drawings: the screen's outline, the bin's ribs, the
    // installer's arrow and the media ring's top.
    EXPECT_TRUE(look_test::all(screen, 40, 47, 27, 1, stroke));
    EXPECT_TRUE(look_test::all(screen, 51, 237, 1, 11, stroke));
    EXPECT_TRUE(look_test::all(screen, 54, 326, 2, 13, stroke));
    EXPECT_EQ(screen.pixel(54, 407), stroke);
    EXPECT_EQ(screen.pixel(54, 408), tile);
}

pic::image icons_in(int language) {
    pic::host_screen screen(640, 480);
    EXPECT_TRUE(open(screen));
    i386_look_icons(language);
    return screen.snapshot();
}

TEST(LookIcons, LabelsFollowTheLanguageWithEnglishAsFallback) {
    const pic::image english = icons_in(0);
    EXPECT_TRUE(look_test::same(icons_in(3), english));
    EXPECT_TRUE(look_test::same(icons_in(-1), english));
    const pic::image german = icons_in(1);
    const pic::image czech = icons_in(2);
    EXPECT_TRUE(look_test::differ(german, english));
    EXPECT_TRUE(look_test::differ(czech, english));
    EXPECT_TRUE(look_test::differ(czech, german));
}

TEST(LookIcons, LabelsAreDrawnAtColumn27UnderEachTile) {
    const char *const english[] = {"This PC", "Files", "Trash", "Installer", "Media"};
    const char *const german[] = {"Dieser PC", "Dateien", "Papierkorb", "Installer", "Medien"};
    const char *const czech[] = {"Tento PC", "Soubory", "Koš", "Instalátor", "Média"};
    const char *const *tables[] = {english, german, czech};
    for (int language = 0; language < 3; ++language) {
        pic::host_screen screen(640, 480);
        ASSERT_TRUE(open(screen));
        i386_look_icons(language);
        const pic::image drawn = screen.snapshot();
        // Redraw the tiles and drawings alone, then the expected labels.
        screen.clear(paper);
        i386_look_icons(language);
        for (int i = 0; i < 5; ++i) i386_video_rect(0, 93 + 90 * i, 640, 13, paper);
        for (int i = 0; i < 5; ++i) i386_video_text(27, 93 + 90 * i, tables[language][i], stroke, 0x0A1027);
        EXPECT_TRUE(look_test::same(screen.snapshot(), drawn)) << "language " << language;
    }
}

}  // namespace
