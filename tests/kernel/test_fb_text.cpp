// The text console copied into a framebuffer the desktop refused: which
// framebuffers it takes, and that what it paints is the VGA cells in the UI
// font, exactly as the video layer's own text routine draws them at 32 bits,
// packed into each depth; and the bytes of a few pixels at each layout,
// worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fakes/boot_info.h"
#include "fakes/fake_platform.h"
#include "gui/video.h"
#include "kernel/dev/console.h"
#include "kernel/fb_text.h"
#include "kernel/kernel.h"

namespace {

// The RGB colours that stand for VGA attribute 0x1F on the framebuffer.
constexpr uint32_t shell_blue = 0x0000AA;
constexpr uint32_t shell_white = 0xFFFFFF;

struct screen {
    fake::framebuffer_tag tag;
    std::vector<uint8_t> pixels;
    fake::boot_info info;
    uint32_t boot_info = 0;

    // Ends the copy before the members are destroyed; otherwise the next console output would be
    // painted into freed memory.
    ~screen() { fb_text_stop(); }

    screen(uint32_t w, uint32_t h, uint8_t bpp, uint8_t type = 1) {
        tag.width = w;
        tag.height = h;
        tag.bpp = bpp;
        tag.type = type;
        // Rounded up to whole bytes, so 15 bits take 2 bytes.
        const uint32_t bytes = (bpp + 7) / 8u;
        tag.pitch = w * bytes + 12;  // padding at each row's end must stay untouched
        // The position and width of each colour: 5-6-5 at 16 bits and 5-5-5 at 15. The 24 and
        // 32-bit screens keep the tag's own defaults.
        if (bpp == 16) tag = with_fields(tag, 11, 5, 5, 6, 0, 5);
        if (bpp == 15) tag = with_fields(tag, 10, 5, 5, 5, 0, 5);
        // 0x5A marks bytes that nobody has written; the padding and refusal checks look for it.
        pixels.assign(static_cast<size_t>(tag.pitch) * h, 0x5A);
        tag.address = reinterpret_cast<uintptr_t>(pixels.data());
    }

    static fake::framebuffer_tag with_fields(fake::framebuffer_tag t, uint8_t rp, uint8_t rb, uint8_t gp,
                                             uint8_t gb, uint8_t bp, uint8_t bb) {
        t.red_pos = rp;
        t.red_bits = rb;
        t.green_pos = gp;
        t.green_bits = gb;
        t.blue_pos = bp;
        t.blue_bits = bb;
        return t;
    }

    // Adds the tags and closes the block, so it can be called only once per screen. Changes to tag
    // must come before it.
    int start() {
        boot_info = info.mmap(fake::qemu_128_mib_map()).framebuffer(tag).end().address();
        return fb_text_start(boot_info);
    }

    // Puts the pixel together with its lowest byte first: the bytes 0x1F, 0xF8 give 0xF81F.
    uint32_t pixel(uint32_t x, uint32_t y) const {
        const uint32_t bytes = (tag.bpp + 7) / 8u;
        uint32_t v = 0;
        for (uint32_t i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(pixels[y * tag.pitch + x * bytes + i]) << (8 * i);
        return v;
    }

    // A colour as the packing rule defines it: each component the nearest of
    // its field's levels to c / 255 (c * (2^bits - 1) / 255 is never a tie).
    uint32_t pack(uint32_t rgb) const {
        auto f = [](uint32_t c, uint8_t pos, uint8_t bits) {
            return static_cast<uint32_t>(std::lround(c * ((1u << bits) - 1) / 255.0)) << pos;
        };
        return f(rgb >> 16 & 0xFF, tag.red_pos, tag.red_bits) | f(rgb >> 8 & 0xFF, tag.green_pos, tag.green_bits) |
               f(rgb & 0xFF, tag.blue_pos, tag.blue_bits);
    }

    std::vector<uint8_t> bytes_at(uint32_t x, uint32_t y) const {
        const uint32_t bytes = (tag.bpp + 7) / 8u;
        const auto at = pixels.begin() + y * tag.pitch + x * bytes;
        return std::vector<uint8_t>(at, at + bytes);
    }
};

// The VGA cells drawn by the video layer's text routine on a 32-bit screen of
// the same size: the picture the copy must show.
std::vector<uint32_t> reference(uint32_t w, uint32_t h) {
    // Pixels outside the grid, and those of cells cut by the screen's edge, stay black.
    std::vector<uint32_t> out(static_cast<size_t>(w) * h, 0);
    fake::framebuffer_tag t;
    // A small screen is enlarged so that the whole 560x400 grid fits and no cell is cut while it
    // is drawn.
    t.width = w < 640 ? 640 : w;
    t.height = h < 400 ? 400 : h;
    t.pitch = t.width * 4;
    std::vector<uint32_t> big(static_cast<size_t>(t.width) * t.height, 0);
    t.address = reinterpret_cast<uintptr_t>(big.data());
    fake::boot_info b;
    EXPECT_EQ(i386_video_init(b.mmap(fake::qemu_128_mib_map()).framebuffer(t).end().address()), 1);
    // The grid is 80 cells of 7 pixels by 25 cells of 16, centred. On a screen smaller than the
    // grid both margins are negative: 320x200 gives -120 and -100.
    const int left = (static_cast<int>(w) - 560) / 2, top = (static_cast<int>(h) - 400) / 2;
    // The big screen holds the grid where the small one does, shifted in by
    // the same margin, so every cell wholly on the small screen is drawn.
    const int dx = static_cast<int>(t.width - w) / 2, dy = static_cast<int>(t.height - h) / 2;
    for (int r = 0; r < 25; ++r) {
        i386_video_rect(left + dx, top + dy + r * 16, 560, 16, shell_blue);
        // vga_row gives characters without attributes, so the picture assumes every cell has the
        // shell's two colours.
        std::string text = fake::vga_row(r);
        i386_video_text(left + dx, top + dy + r * 16, text.c_str(), shell_white, shell_blue);
    }
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // Position within the grid. The test for negative values has to come before the
            // divisions, which round toward zero and would place -3 in cell 0.
            const int cx = static_cast<int>(x) - left, cy = static_cast<int>(y) - top;
            // Only cells wholly on the screen count. At 320x200, x = 0 falls in column 17, which
            // starts at -1 and is left out; column 18 starts at 6 and is the first one shown.
            const bool whole_cell = cx >= 0 && cy >= 0 && cx < 560 && cy < 400 && left + (cx / 7) * 7 >= 0 &&
                                    top + (cy / 16) * 16 >= 0 && left + (cx / 7 + 1) * 7 <= static_cast<int>(w) &&
                                    top + (cy / 16 + 1) * 16 <= static_cast<int>(h);
            // The mask drops the fourth byte of the 32-bit pixel, which holds no colour.
            if (whole_cell) out[y * w + x] = big[(y + dy) * t.width + x + dx] & 0xFFFFFF;
        }
    }
    return out;
}

// Builds the expected picture from the VGA cells as they are at the time of the call, so it must
// come after all console output.
void expect_shows_cells(const screen &s) {
    const std::vector<uint32_t> want = reference(s.tag.width, s.tag.height);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < s.tag.height; ++y) {
        for (uint32_t x = 0; x < s.tag.width; ++x) {
            // Every wrong pixel is counted, but only the first five are printed, which keeps a
            // completely wrong screen from flooding the output.
            if (s.pixel(x, y) != s.pack(want[y * s.tag.width + x]) && wrong++ < 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << s.pixel(x, y) << " not "
                              << s.pack(want[y * s.tag.width + x]);
            }
        }
        const uint32_t bytes = (s.tag.bpp + 7) / 8u;
        // The 12 padding bytes at the end of the row must still hold the fill value.
        for (uint32_t i = s.tag.width * bytes; i < s.tag.pitch; ++i) ASSERT_EQ(s.pixels[y * s.tag.pitch + i], 0x5A);
    }
    EXPECT_EQ(wrong, 0u);
}

struct depth_case {
    const char *name;
    uint32_t width, height;
    uint8_t bpp;
};

class FbTextDepths : public ::testing::TestWithParam<depth_case> {};

TEST_P(FbTextDepths, ShowsTheCellsWrittenBeforeAndAfterStart) {
    screen s(GetParam().width, GetParam().height, GetParam().bpp);
    cls();
    puts32("[boot32] native i386 entry\n[boot32] text-fallback (NOT 64-bit, NOT Linux)\n\npelkor32> ");
    // Text already on the console must be painted by the start itself, and later text as it is
    // written.
    ASSERT_EQ(s.start(), 1);
    puts32("help\nCommands: help, version, mem, cpu, clear, reboot\npelkor32> ab");
    // The blanked cell must be repainted too, or the b would remain on the framebuffer.
    print_char('\b');
    expect_shows_cells(s);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FbTextDepths,
    ::testing::Values(depth_case{"gop_1280x720x32", 1280, 720, 32}, depth_case{"svga_800x600x16", 800, 600, 16},
                      depth_case{"xga_1024x768x24", 1024, 768, 24}, depth_case{"vesa_640x480x15", 640, 480, 15},
                      depth_case{"grid_exactly_560x400x32", 560, 400, 32},
                      depth_case{"smaller_than_the_grid_320x200x16", 320, 200, 16}),
    [](const auto &info) { return std::string(info.param.name); });

// The levels of white ink at coverage v over black, worked out by hand: each
// component is 17 v, which at 5 bits is round(31 v / 15) and at 6 bits
// round(63 v / 15). A truncating packer falls a level short at v = 3 (6 bits)
// and v = 8 (5 bits); the VGA brown 0xAA5500 has 0xAA (5 bits: 21, not 20)
// and 0x55 (5 bits: 10, not 11).
struct layout_case {
    const char *name;
    uint8_t bpp;
    uint8_t red_pos, red_bits, green_pos, green_bits, blue_pos, blue_bits;
    std::vector<uint8_t> brown;     // a blank cell on the brown background
    std::vector<uint8_t> coverage3;  // white ink at coverage 3: 0x333333
    std::vector<uint8_t> coverage8;  // white ink at coverage 8: 0x888888
};

class FbTextPacking : public ::testing::TestWithParam<layout_case> {};

// A pixel of glyph c at coverage v, found in the generator's ink runs.
bool find_coverage(uint32_t v, uint32_t *c, uint32_t *col, uint32_t *row) {
    for (*c = '!'; *c <= '~'; ++*c) {
        const uint32_t g = *c - ui_font_first_glyph;
        for (uint32_t i = ui_font_ink_from[g]; i < ui_font_ink_from[g + 1]; ++i) {
            if (ui_font_ink[i][1] == v) {
                *col = ui_font_ink[i][0] % ui_font_cell_w;
                *row = ui_font_ink[i][0] / ui_font_cell_w;
                return true;
            }
        }
    }
    return false;
}

TEST_P(FbTextPacking, WritesEachComponentAtItsNearestLevel) {
    const layout_case &c = GetParam();
    screen s(560, 400, c.bpp);  // the grid exactly: cell n of row 0 at x = 7 n
    s.tag = screen::with_fields(s.tag, c.red_pos, c.red_bits, c.green_pos, c.green_bits, c.blue_pos, c.blue_bits);
    uint32_t glyph3, col3, row3, glyph8, col8, row8;
    ASSERT_TRUE(find_coverage(3, &glyph3, &col3, &row3));
    ASSERT_TRUE(find_coverage(8, &glyph8, &col8, &row8));
    cls();
    console_cells[0] = 0x6000 | ' ';  // brown background, black ink
    console_cells[1] = static_cast<uint16_t>(0x0F00 | glyph3);  // white on black
    console_cells[2] = static_cast<uint16_t>(0x0F00 | glyph8);
    ASSERT_EQ(s.start(), 1);
    EXPECT_EQ(s.bytes_at(3, 5), c.brown);
    EXPECT_EQ(s.bytes_at(7 + col3, row3), c.coverage3);
    EXPECT_EQ(s.bytes_at(14 + col8, row8), c.coverage8);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FbTextPacking,
    ::testing::Values(
        layout_case{"rgb555", 15, 10, 5, 5, 5, 0, 5, {0x40, 0x55}, {0xC6, 0x18}, {0x31, 0x46}},
        layout_case{"rgb565", 16, 11, 5, 5, 6, 0, 5, {0xA0, 0xAA}, {0xA6, 0x31}, {0x51, 0x8C}},
        layout_case{"bgr565", 16, 0, 5, 5, 6, 11, 5, {0xB5, 0x02}, {0xA6, 0x31}, {0x51, 0x8C}},
        layout_case{"rgb888", 24, 16, 8, 8, 8, 0, 8, {0x00, 0x55, 0xAA}, {0x33, 0x33, 0x33}, {0x88, 0x88, 0x88}},
        layout_case{"bgr888", 24, 0, 8, 8, 8, 16, 8, {0xAA, 0x55, 0x00}, {0x33, 0x33, 0x33}, {0x88, 0x88, 0x88}},
        layout_case{"xrgb8888", 32, 16, 8, 8, 8, 0, 8, {0x00, 0x55, 0xAA, 0x00}, {0x33, 0x33, 0x33, 0x00},
                    {0x88, 0x88, 0x88, 0x00}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FbText, ScrollingShowsTheLast25Rows) {
    screen s(800, 600, 16);
    cls();
    ASSERT_EQ(s.start(), 1);
    for (int i = 0; i < 30; ++i) puts32(("line " + std::to_string(i) + "\n").c_str());
    ASSERT_EQ(fake::vga_row(0).substr(0, 7), "line 6 ");
    expect_shows_cells(s);
}

TEST(FbText, ClearBlanksTheGrid) {
    screen s(1024, 768, 24);
    cls();
    puts32("some text\n");
    ASSERT_EQ(s.start(), 1);
    cls();
    puts32("pelkor32> ");
    expect_shows_cells(s);
}

struct refusal_case {
    const char *name;
    fake::framebuffer_tag (*change)(fake::framebuffer_tag);
};

class FbTextRefuses : public ::testing::TestWithParam<refusal_case> {};

TEST_P(FbTextRefuses, LeavesTheFramebufferAlone) {
    screen s(800, 600, 32);
    // Changed after the buffer was made from the valid values, so every case still has real pixels
    // to check.
    s.tag = GetParam().change(s.tag);
    cls();
    EXPECT_EQ(s.start(), 0);
    puts32("pelkor32> ");
    // Checked after more console output as well, since a refused framebuffer must not be painted
    // later either.
    for (uint8_t b : s.pixels) ASSERT_EQ(b, 0x5A);
}

// Each change breaks one rule. A pitch of 3199 is one byte less than 800 pixels need. 0x3FFF rows
// of 0x40000 bytes make 0xFFFC0000, which is below 4 GiB by itself and passes it only once the
// buffer's address is added. A red field of 8 bits at position 11 ends at bit 19 of a 16-bit
// pixel. A tag of 37 bytes ends one byte before its last colour field does.
INSTANTIATE_TEST_SUITE_P(
    Tags, FbTextRefuses,
    ::testing::Values(
        refusal_case{"indexed_colour", [](fake::framebuffer_tag t) { t.type = 0; return t; }},
        refusal_case{"ega_text", [](fake::framebuffer_tag t) { t.type = 2; return t; }},
        refusal_case{"eight_bits", [](fake::framebuffer_tag t) { t.bpp = 8; return t; }},
        refusal_case{"twelve_bits", [](fake::framebuffer_tag t) { t.bpp = 12; return t; }},
        refusal_case{"pitch_below_a_row", [](fake::framebuffer_tag t) { t.pitch = t.width * 4 - 1; return t; }},
        refusal_case{"zero_width", [](fake::framebuffer_tag t) { t.width = 0; return t; }},
        refusal_case{"address_above_4_gib", [](fake::framebuffer_tag t) { t.address += 1ull << 32; return t; }},
        refusal_case{"end_past_4_gib", [](fake::framebuffer_tag t) { t.height = 0x3FFF; t.pitch = 0x40000; return t; }},
        refusal_case{"field_past_the_pixel",
                     [](fake::framebuffer_tag t) { t.bpp = 16; t.pitch = 1600; t.red_pos = 11; t.red_bits = 8; return t; }},
        refusal_case{"tag_too_short", [](fake::framebuffer_tag t) { t.tag_size = 37; return t; }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FbText, NoFramebufferTagIsRefused) {
    fake::boot_info b;
    cls();
    EXPECT_EQ(fb_text_start(b.mmap(fake::qemu_128_mib_map()).end().address()), 0);
    puts32("pelkor32> ");  // and the console still works without it
    EXPECT_EQ(fake::vga_row(0).substr(0, 10), "pelkor32> ");
}

}  // namespace

namespace {

// The boot path's choice after the desktop refused: the copy, or on a UEFI
// machine without one, a line saying that nothing can be shown.
struct fallback_case {
    const char *name;
    bool uefi;
    uint8_t bpp;  // 0: no framebuffer tag
    // Expected only on UEFI without a copy; a BIOS machine still has its VGA text screen.
    bool says_nothing_shown;
    bool painted;
};

class FbTextBoot : public ::testing::TestWithParam<fallback_case> {};

TEST_P(FbTextBoot, ShellIsSeenOrTheLogSaysWhy) {
    const fallback_case &c = GetParam();
    // The buffer exists even when no tag describes it, so the test can show that it was left
    // untouched.
    screen s(800, 600, c.bpp ? c.bpp : 32);
    // The tags are added by hand because start() would begin the copy itself, and here that choice
    // belongs to the boot path.
    s.info.mmap(fake::qemu_128_mib_map());
    if (c.uefi) {
        const uint64_t system_table = 0x7F5EB018;  // nothing there: installed memory stays unknown
        std::vector<uint8_t> p(8);
        memcpy(p.data(), &system_table, 8);
        // Tag 12 carries the 64-bit EFI system table pointer: 8 bytes of header and 8 of address
        // make 16. Its presence is what makes this a UEFI boot.
        s.info.tag(12, 16, p);
    }
    if (c.bpp) s.info.framebuffer(s.tag);
    fake::serial.clear();
    // The walk adds to these totals and only the first fault is kept, so values from an earlier
    // boot would spoil the 126 MiB line.
    first_boot_error = mmap_entries = max_addr_lo = 0;
    usable_bytes = installed_bytes = 0;
    try {
        // Only the idle shell is expected; a halt is not caught and fails the test.
        kernel_main32(multiboot2_boot_magic, s.info.end().address());
    } catch (const fake::idle &) {
    }
    const std::string line = "[boot32] uefi-no-framebuffer (nothing can be shown; text shell on serial only)\r\n";
    const std::string fallback = "[boot32] text-fallback (NOT 64-bit, NOT Linux)\r\n";
    const std::string mmap_line = "usable-ram-mib=126\r\n";
    // The lines are searched as one string, so nothing may come between them, and an unwanted UEFI
    // line fails the BIOS cases.
    const std::string expected = mmap_line + (c.says_nothing_shown ? line : "") + fallback;
    EXPECT_NE(fake::serial.find(expected), std::string::npos) << fake::serial;
    bool touched = false;
    for (uint8_t b : s.pixels) touched = touched || b != 0x5A;
    EXPECT_EQ(touched, c.painted);
    if (c.painted) expect_shows_cells(s);
}

INSTANTIATE_TEST_SUITE_P(
    Boots, FbTextBoot,
    ::testing::Values(fallback_case{"uefi_without_framebuffer", true, 0, true, false},
                      fallback_case{"uefi_with_8_bit_framebuffer", true, 8, true, false},
                      fallback_case{"uefi_with_16_bit_framebuffer", true, 16, false, true},
                      fallback_case{"bios_without_framebuffer", false, 0, false, false},
                      fallback_case{"bios_with_24_bit_framebuffer", false, 24, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
