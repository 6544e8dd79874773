// The taskbar: its band and reference points, the arcs and speaker icons, the
// language label, and the clock from the fake CMOS's registers through the
// clock module's reading to the texts shown.
#include <string.h>

#include <gtest/gtest.h>

#include "fakes/fake_platform.h"
#include "gui/look/original_look.h"
#include "look_fixture.h"

using look_test::art;
using look_test::open;
using look_test::paper;

namespace {

using picture = std::vector<std::string>;

// The band's colours as the tests expect them. A text comparison must name the colour the text
// stands on: button for the language label, band for the clock, whose time is in ink and its date
// in dim.
constexpr uint32_t band = 0x0D1A32;
constexpr uint32_t edge = 0x304668;
constexpr uint32_t button = 0x203452;
constexpr uint32_t ink = 0xE5F0F8;
constexpr uint32_t dim = 0x91A8C2;
constexpr uint32_t accent = 0x4CDEE8;

// The drawing tests show the clock's dashes.
constexpr rtc_time no_clock{};

// Run before each clock case, so that registers and scripted status A answers left by one case
// cannot reach the next. It also empties the logs of CMOS reads and port writes.
void reset_cmos() {
    memset(fake::cmos, 0, sizeof fake::cmos);
    fake::cmos_reads.clear();
    fake::cmos_script.clear();
    fake::port_writes.clear();
}

// A region of the screen compared as pixels.
std::vector<uint32_t> region(const pic::host_screen &s, int x, int y, int w, int h) {
    // Pixels are stored row by row from the top left, so two regions compare equal only when they
    // have the same number of pixels with the same colours in the same order. Where they were
    // taken from does not count, which lets tests compare different screens.
    std::vector<uint32_t> p;
    for (int r = y; r < y + h; ++r) {
        for (int c = x; c < x + w; ++c) p.push_back(s.pixel(c, r));
    }
    return p;
}

// The band starts at h - 46, which gives rows 354, 674 and 2114 for the three heights. Counting
// the untouched paper colour proves both halves: all of it is left above that row and none below
// it.
TEST(LookTaskbar, BandCoversTheBottom46RowsWithAnEdgeLine) {
    for (int h : {400, 720, 2160}) {
        pic::host_screen screen(640, h);
        ASSERT_TRUE(open(screen));
        i386_look_taskbar(640, h, 0, no_clock);
        const int yt = h - 46;
        EXPECT_TRUE(look_test::all(screen, 0, yt, 640, 1, edge)) << h;
        EXPECT_EQ(look_test::count(screen, 0, 0, 640, yt, paper), 640 * yt) << h << ": painted above the band";
        EXPECT_EQ(look_test::count(screen, 0, yt, 640, 46, paper), 0) << h << ": gap in the band";
        EXPECT_EQ(screen.pixel(3, h - 1), band) << h;
    }
}

// Draws the taskbar at two sizes and compares three strips. The left strip is measured from column
// 0, the middle one from w / 2 and the right one from w, so an element placed by a fixed column or
// a share of the width would differ. The heights differ too, moving the band's top from row 674 to
// 454.
TEST(LookTaskbar, ElementsKeepTheirDistanceFromLeftCentreAndRight) {
    reset_cmos();
    pic::host_screen narrow(1280, 720);
    ASSERT_TRUE(open(narrow));
    // Both drawings get the same clock value, because the right strip includes the clock at w - 88
    // and different texts there would break the comparison.
    i386_look_taskbar(1280, 720, 0, no_clock);
    const auto left = region(narrow, 0, 674, 240, 46);
    const auto centre = region(narrow, 640 - 82, 674, 164, 46);
    const auto right = region(narrow, 1280 - 364, 674, 364, 46);

    pic::host_screen wide(1920, 500);
    ASSERT_TRUE(open(wide));
    i386_look_taskbar(1920, 500, 0, no_clock);
    EXPECT_EQ(region(wide, 0, 454, 240, 46), left);
    EXPECT_EQ(region(wide, 960 - 82, 454, 164, 46), centre);
    EXPECT_EQ(region(wide, 1920 - 364, 454, 364, 46), right);
}

TEST(LookTaskbar, StartMarkAndTrayPanels) {
    pic::host_screen screen(1280, 720);
    ASSERT_TRUE(open(screen));
    i386_look_taskbar(1280, 720, 0, no_clock);
    const int yt = 674;
    EXPECT_TRUE(look_test::all(screen, 15, yt + 12, 3, 21, accent));  // upright
    // The foot ends on the upright's last row: 12 + 21 - 1 and 30 + 3 - 1 are both 32.
    EXPECT_TRUE(look_test::all(screen, 15, yt + 30, 13, 3, accent));  // foot
    // The ring is two circles, radius 10 and 9: two pixels thick on the axes.
    EXPECT_TRUE(look_test::all(screen, 38 + 9, yt + 22, 2, 1, accent));
    // The ring's centre is (38, yt + 22), so its outer circle of radius 10 reaches row yt + 12.
    // The pixel 8 columns right of the centre must still be band colour, as the ring is hollow.
    EXPECT_TRUE(look_test::all(screen, 38, yt + 12, 1, 2, accent));
    EXPECT_EQ(screen.pixel(38 + 8, yt + 22), band);
    // Tray panel from w - 364, 358 wide, radius 10: its top row is inset 10.
    EXPECT_TRUE(look_test::all(screen, 1280 - 354, yt + 1, 338, 1, edge));
    // The panel starts at column 916, and its top row runs from 926 to 1263, which is 358 - 2 x 10
    // = 338 pixels. Column 925 is the first one cut away by the corner.
    EXPECT_EQ(screen.pixel(1280 - 355, yt + 1), band);
    EXPECT_TRUE(look_test::all(screen, 1280 - 337, yt + 10, 1, 22, edge));  // separators
    EXPECT_TRUE(look_test::all(screen, 1280 - 300, yt + 10, 1, 22, edge));
    EXPECT_TRUE(look_test::all(screen, 1280 - 148, yt + 10, 1, 22, edge));
    EXPECT_TRUE(look_test::all(screen, 1280 - 99, yt + 10, 1, 22, edge));
    // Three-line button lines, 5 rows apart.
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(look_test::all(screen, 640 + 61, yt + 16 + 5 * k, 10, 1, ink));
}

TEST(LookTaskbar, ArcsIconIsItsNinetySixPixels) {
    pic::host_screen screen(1280, 720);
    ASSERT_TRUE(open(screen));
    i386_look_taskbar(1280, 720, 0, no_clock);
    const picture expected = {
        "                      ", "                      ", "                      ", "                      ",
        "                      ", "           #          ", "       #########      ", "     #############    ",
        "    ####   #   ####   ", "   ###  #######  ###  ", "   ##  #########  ##  ", "   ## ###  #  ### ##  ",
        "     ### ##### ###    ", "        #######       ", "          ###         ", "          ###         ",
        "          ###         ", "                      ", "                      ", "                      ",
        "                      ", "                      ",
    };
    EXPECT_EQ(art(screen, 1280 - 329, 674 + 12, 22, 22, {{ink, '#'}, {band, ' '}}), expected);
    // The picture's rows hold 1 + 9 + 13 + 9 + 13 + 13 + 11 + 11 + 7 + 3 + 3 + 3 = 96 ink pixels.
    // Counting them on the screen checks the total without going through the conversion to
    // characters.
    EXPECT_EQ(look_test::count(screen, 1280 - 329, 674 + 12, 22, 22, ink), 96);
}

TEST(LookTaskbar, SpeakerIconBodyConeAndWaves) {
    pic::host_screen screen(1280, 720);
    ASSERT_TRUE(open(screen));
    i386_look_taskbar(1280, 720, 0, no_clock);
    const picture expected = {
        "                      ", "                      ", "                      ", "                      ",
        "                 #    ", "          ##     #    ", "         ###      #   ", "        ####  #   #   ",
        "  ##########   #   #  ", "  ##########   #   #  ", "  ##########    #   # ", "  ##########    #   # ",
        "  ##########    #   # ", "  ##########   #   #  ", "  ##########   #   #  ", "        ####  #   #   ",
        "         ###      #   ", "          ##     #    ", "                 #    ", "                      ",
        "                      ", "                      ",
    };
    // The drawing is symmetric about its row 11, which lies on screen row 674 + 22, the same row
    // as the centre of the start mark's ring.
    EXPECT_EQ(art(screen, 1280 - 245, 674 + 11, 22, 22, {{ink, '#'}, {band, ' '}}), expected);
}

// The taskbar's text at (x, y) on bg must be exactly what the text routine
// draws for expected there: paint the background over it and draw expected.
void expect_text(pic::host_screen &screen, int x, int y, int cells, const char *expected, uint32_t ink_colour,
                 uint32_t bg, const char *what) {
    // The pixels must be copied before the area is painted over, since the expected text is drawn
    // on the same screen. The area is 7 pixels per character and 13 rows; anything drawn outside
    // it goes unnoticed, so cells must cover the whole text.
    const auto drawn = region(screen, x, y, 7 * cells, 13);
    i386_video_rect(x, y, 7 * cells, 13, bg);
    i386_video_text(x, y, expected, ink_colour, bg);
    EXPECT_EQ(region(screen, x, y, 7 * cells, 13), drawn) << what << ": expected \"" << expected << "\"";
}

TEST(LookTaskbar, LanguageLabelFallsBackToEnglish) {
    struct label_case {
        int language;
        const char *label;
    };
    // 3 and -1 lie just outside the known languages 0 to 2, one on each side.
    const label_case cases[] = {{0, "EN"}, {1, "DE"}, {2, "CZ"}, {3, "EN"}, {-1, "EN"}};
    for (const label_case &c : cases) {
        pic::host_screen screen(1280, 720);
        ASSERT_TRUE(open(screen));
        i386_look_taskbar(1280, 720, c.language, no_clock);
        expect_text(screen, 1280 - 133, 674 + 13, 2, c.label, accent, button, "language label");
    }
}

TEST(LookTaskbar, TextsOfTheClockAreDistinguishable) {
    // Guards the clock cases below: distinct texts must give distinct pixels.
    pic::host_screen screen(640, 400);
    ASSERT_TRUE(open(screen));
    i386_video_rect(0, 0, 100, 13, band);
    i386_video_text(0, 0, "--:--", ink, band);
    const auto dashes = region(screen, 0, 0, 35, 13);
    // Clears the dashes first, so that none of their pixels can remain and make the two texts
    // differ by themselves.
    i386_video_rect(0, 0, 100, 13, band);
    i386_video_text(0, 0, "13:45", ink, band);
    EXPECT_NE(region(screen, 0, 0, 35, 13), dashes);
}

struct clock_case {
    const char *what;
    // Raw register bytes, in the order set_clock_registers takes them. In status B, bit 0x02
    // selects 24-hour mode and bit 0x04 binary values, so the BCD cases are written in hex digits
    // and the binary ones mostly in decimal.
    uint8_t b, a, hours, minutes, day, month, year;
    std::deque<uint8_t> later_a;  // status A on the second read, when it differs
    // One bad field turns both texts into dashes, which are as long as the real texts and so fill
    // the same areas.
    const char *time, *date;
};

TEST(LookClock, ShowsTheRealTimeClockOrDashes) {
    // In 12-hour mode the hour's top bit means PM: 0x81 is 1 + 12 = 13, 0x8B is 11 + 12 = 23, but
    // 0x92 stays 12 and 0x12 without the bit becomes 0. Years count from 2000, and BCD 0xA0 gives
    // 10 x 10 + 0 = 100, past the limit of 99. In status A only bit 0x80, update in progress,
    // matters, so 0x7F still shows the time.
    const clock_case cases[] = {
        {"BCD 24-hour", 0x02, 0x00, 0x13, 0x45, 0x21, 0x12, 0x24, {}, "13:45", "21.12.2024"},
        {"BCD 12-hour 1 PM", 0x00, 0x00, 0x81, 0x07, 0x01, 0x01, 0x00, {}, "13:07", "01.01.2000"},
        {"BCD 12-hour 12 PM", 0x00, 0x00, 0x92, 0x00, 0x31, 0x10, 0x99, {}, "12:00", "31.10.2099"},
        {"BCD 12-hour 12 AM", 0x00, 0x00, 0x12, 0x59, 0x09, 0x09, 0x09, {}, "00:59", "09.09.2009"},
        {"binary 12-hour 11 PM", 0x04, 0x00, 0x8B, 45, 21, 12, 24, {}, "23:45", "21.12.2024"},
        {"binary 24-hour upper bounds", 0x06, 0x00, 23, 59, 31, 12, 99, {}, "23:59", "31.12.2099"},
        {"binary 24-hour lower bounds", 0x06, 0x00, 0, 0, 1, 1, 0, {}, "00:00", "01.01.2000"},
        {"minutes 0x60", 0x02, 0x00, 0x13, 0x60, 0x21, 0x12, 0x24, {}, "--:--", "--.--.----"},
        {"day 0", 0x02, 0x00, 0x13, 0x45, 0x00, 0x12, 0x24, {}, "--:--", "--.--.----"},
        {"month 13", 0x02, 0x00, 0x13, 0x45, 0x21, 0x13, 0x24, {}, "--:--", "--.--.----"},
        {"hour 24", 0x02, 0x00, 0x24, 0x45, 0x21, 0x12, 0x24, {}, "--:--", "--.--.----"},
        {"day 32", 0x02, 0x00, 0x13, 0x45, 0x32, 0x12, 0x24, {}, "--:--", "--.--.----"},
        {"year 100 (BCD 0xA0)", 0x02, 0x00, 0x13, 0x45, 0x21, 0x12, 0xA0, {}, "--:--", "--.--.----"},
        {"update in progress before", 0x02, 0x80, 0x13, 0x45, 0x21, 0x12, 0x24, {}, "--:--", "--.--.----"},
        {"update in progress after", 0x02, 0x00, 0x13, 0x45, 0x21, 0x12, 0x24, {0x00, 0x80}, "--:--", "--.--.----"},
        {"other bits of A are ignored", 0x02, 0x7F, 0x13, 0x45, 0x21, 0x12, 0x24, {}, "13:45", "21.12.2024"},
    };
    for (const clock_case &c : cases) {
        reset_cmos();
        fake::set_clock_registers(c.b, c.a, c.hours, c.minutes, c.day, c.month, c.year);
        // 0x0A is the index of status register A. The list holds the answers in reading order, so
        // {0x00, 0x80} lets the first check pass and reports an update at the second, when the
        // fields may have changed during the reading.
        if (!c.later_a.empty()) fake::cmos_script[0x0A] = c.later_a;
        pic::host_screen screen(1280, 720);
        ASSERT_TRUE(open(screen));
        // The registers must be set up by now, as the clock is read here and handed to the drawing
        // as a value.
        i386_look_taskbar(1280, 720, 0, rtc_read());
        expect_text(screen, 1280 - 88, 674 + 4, 5, c.time, ink, band, c.what);
        // The date covers rows 697 to 709 and the time rows 678 to 690, so the repainting done by
        // the first check leaves the date untouched.
        expect_text(screen, 1280 - 88, 674 + 23, 10, c.date, dim, band, c.what);
    }
}

}  // namespace
