// The start menu: its place above the taskbar, its texts per language and
// its independence of the screen width.
#include <gtest/gtest.h>

#include "gui/look/look_primitives.h"
#include "gui/look/original_look.h"
#include "look_fixture.h"

using look_test::open;
using look_test::paper;

namespace {

constexpr uint32_t shadow = 0x040A18;
constexpr uint32_t border = 0x304668;
constexpr uint32_t panel = 0x172846;
constexpr uint32_t search = 0x0C1B34;
constexpr uint32_t tile = 0x1B2C49;
constexpr uint32_t power = 0x203452;
constexpr uint32_t accent = 0x4CDEE8;
constexpr uint32_t ink = 0xE8F0F8;

TEST(LookStart, PanelTopRowFollowsTheScreenHeight) {
    struct height_case {
        int h, top;
    };
    for (const height_case &c : {height_case{720, 360}, height_case{400, 40}, height_case{2160, 1800}}) {
        pic::host_screen screen(640, c.h);
        ASSERT_TRUE(open(screen));
        i386_look_start(640, c.h, 0);
        // Radius 15: the top row spans columns 31 to 390.
        EXPECT_TRUE(look_test::all(screen, 31, c.top, 360, 1, border)) << c.h;
        EXPECT_EQ(screen.pixel(30, c.top), paper) << c.h;
        EXPECT_EQ(screen.pixel(391, c.top), paper) << c.h;
        EXPECT_EQ(look_test::count(screen, 0, 0, 640, c.top, paper), 640 * c.top) << c.h << ": above the top row";
        // The last panel row is top + 305; the shadow reaches top + 312, and
        // the bottom 47 rows stay free for the taskbar.
        EXPECT_EQ(screen.pixel(200, c.top + 305), border) << c.h;
        EXPECT_EQ(screen.pixel(200, c.top + 306), shadow) << c.h;
        EXPECT_EQ(screen.pixel(200, c.top + 312), shadow) << c.h;
        EXPECT_EQ(look_test::count(screen, 0, c.top + 313, 640, 47, paper), 640 * 47) << c.h;
        EXPECT_EQ(screen.pixel(17, c.top + 150), panel) << c.h;
    }
}

TEST(LookStart, WidthArgumentHasNoEffect) {
    pic::host_screen screen(1280, 720);
    ASSERT_TRUE(open(screen));
    i386_look_start(640, 720, 0);
    const pic::image narrow = screen.snapshot();
    screen.clear(paper);
    i386_look_start(3840, 720, 0);
    EXPECT_TRUE(look_test::same(screen.snapshot(), narrow));
    screen.clear(paper);
    i386_look_start(0, 720, 0);
    EXPECT_TRUE(look_test::same(screen.snapshot(), narrow));
}

TEST(LookStart, ElementsAtTheirPlaces) {
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    i386_look_start(640, 400, 0);
    const int y0 = 40;
    EXPECT_TRUE(look_test::all(screen, 35, y0 + 17, 3, 20, accent));  // emblem upright
    EXPECT_TRUE(look_test::all(screen, 35, y0 + 34, 12, 3, accent));  // emblem foot
    EXPECT_EQ(screen.pixel(59, y0 + 17), accent);                     // emblem ring top
    EXPECT_EQ(screen.pixel(49 + 7, y0 + 78), ink);                     // magnifier
    EXPECT_TRUE(look_test::all(screen, 54, y0 + 84, 6, 1, ink));       // its handle
    EXPECT_EQ(screen.pixel(36, y0 + 78), search);                      // inside the search box
    EXPECT_TRUE(look_test::all(screen, 34, y0 + 253, 354, 1, border)); // separator
    EXPECT_EQ(screen.pixel(53, y0 + 268), ink);                        // avatar top
    EXPECT_EQ(screen.pixel(205, y0 + 276), power);                     // restart
    EXPECT_EQ(screen.pixel(305, y0 + 276), power);                     // power off
    EXPECT_EQ(screen.pixel(297, y0 + 276), panel);                     // the gap between them
    for (int i = 0; i < 4; ++i) {
        // Pinned tile i: columns 34 + 88i to 111 + 88i, rows y0 + 143 to y0 + 208.
        EXPECT_EQ(screen.pixel(34 + 88 * i, y0 + 175), tile) << i;
        EXPECT_EQ(screen.pixel(111 + 88 * i, y0 + 175), tile) << i;
        EXPECT_EQ(screen.pixel(112 + 88 * i, y0 + 175), panel) << i;
        EXPECT_GT(look_test::count(screen, 34 + 88 * i, y0 + 143, 78, 44, accent), 30) << i << ": no icon";
        // Tool button i: a panel over columns 34 + 89i to 117 + 89i.
        EXPECT_EQ(screen.pixel(34 + 89 * i, y0 + 237), border) << i;
        EXPECT_EQ(screen.pixel(117 + 89 * i, y0 + 237), border) << i;
        EXPECT_EQ(screen.pixel(35 + 89 * i, y0 + 237), tile) << i;
    }
}

struct menu_language {
    int language;
    const char *search;
    const char *apps;
    const char *pinned[4];
    const char *tools_heading;
    const char *tools[4];
    const char *restart, *power_off;
};

struct pinned {
    void (*draw)(int32_t, int32_t, int32_t, rgb_colour, rgb_colour);
    int x, dy;
};
const pinned pinned_icons[] = {
    {icon_folder_line, 59, 151}, {icon_globe_line, 147, 149}, {icon_settings_line, 235, 149},
    {icon_terminal_line, 323, 149}};

// Paints a text's area (wide enough for the longest text of any language,
// all on flat background) and draws the expected text there.
void redraw(int x, int y, int cells, const char *text, uint32_t bg) {
    i386_video_rect(x, y, 7 * cells, 13, bg);
    i386_video_text(x, y, text, ink, bg);
}

// The menu with every text painted over and drawn again from the expected
// table. A pinned tile is redrawn whole, in tile order, because a long label
// runs under the next tile.
void redraw_texts(const menu_language &t, int y0) {
    redraw(77, y0 + 23, 9, "Pelkor OS", panel);
    redraw(67, y0 + 74, 31, t.search, search);
    redraw(34, y0 + 119, 8, t.apps, panel);
    for (int i = 0; i < 4; ++i) {
        fill_rounded_rect(34 + 88 * i, y0 + 143, 78, 66, 10, tile);
        pinned_icons[i].draw(pinned_icons[i].x, y0 + pinned_icons[i].dy, 28, accent, tile);
        i386_video_text(41 + 88 * i, y0 + 189, t.pinned[i], ink, tile);
    }
    redraw(34, y0 + 210, 9, t.tools_heading, panel);
    for (int i = 0; i < 4; ++i) redraw(41 + 89 * i, y0 + 232, 10, t.tools[i], tile);
    redraw(68, y0 + 272, 4, "User", tile);
    redraw(209, y0 + 271, 8, t.restart, power);
    redraw(309, y0 + 271, 11, t.power_off, power);
}

TEST(LookStart, PinnedIconsAreTheLineIconsAtSize28) {
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    i386_look_start(640, 400, 0);
    const pic::image drawn = screen.snapshot();
    for (const pinned &p : pinned_icons) {
        i386_video_rect(p.x, 40 + p.dy, 28, 28, tile);
        p.draw(p.x, 40 + p.dy, 28, accent, tile);
    }
    EXPECT_TRUE(look_test::same(screen.snapshot(), drawn));
}

TEST(LookStart, TextsOfEachLanguage) {
    const menu_language english = {0,       "Search apps, files and settings", "Apps",
                                   {"Files", "Browser", "Settings", "Terminal"},
                                   "Tools", {"Notes", "Editor", "Tasks", "Firewall"},
                                   "Restart", "Power off"};
    const menu_language german = {1,           "Apps und Dateien", "Apps",
                                  {"Dateien", "Browser", "Einstellungen", "Terminal"},
                                  "Werkzeuge", {"Notizen", "Editor", "Tasks", "Firewall"},
                                  "Neustart",  "Ausschalten"};
    const menu_language czech = {2,          "Hledat aplikace", "Aplikace",
                                 {"Soubory", "Prohlížeč", "Nastavení", "Terminál"},
                                 "Nástroje", {"Poznámky", "Editor", "Úlohy", "Firewall"},
                                 "Restart",  "Vypnout"};
    for (const menu_language &t : {english, german, czech}) {
        pic::host_screen screen(640, 400);
        ASSERT_TRUE(open(screen));
        i386_look_start(640, 400, t.language);
        const pic::image drawn = screen.snapshot();
        redraw_texts(t, 40);
        EXPECT_TRUE(look_test::same(screen.snapshot(), drawn)) << "language " << t.language;
    }
}

TEST(LookStart, GermanSettingsLabelRunsUnderTheNextTile) {
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    i386_look_start(640, 400, 1);
    // "Einstellungen" spans columns 217 to 307; tile 3 covers it from 298
    // (its own label starts at 305).
    EXPECT_GT(look_test::count(screen, 288, 40 + 189, 10, 13, ink), 0);
    EXPECT_EQ(look_test::count(screen, 298, 40 + 189, 7, 10, ink), 0);
}

TEST(LookStart, OtherLanguagesShowEnglish) {
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    i386_look_start(640, 400, 0);
    const pic::image english = screen.snapshot();
    for (int language : {3, -1, 99}) {
        screen.clear(paper);
        i386_look_start(640, 400, language);
        EXPECT_TRUE(look_test::same(screen.snapshot(), english)) << language;
    }
    screen.clear(paper);
    i386_look_start(640, 400, 2);
    EXPECT_TRUE(look_test::differ(screen.snapshot(), english));
}

}  // namespace
