// The text routine and the UI font: decoding, placement, clipping, the
// coverage mix, the font table's metrics and a reference picture of the font.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/boot_info.h"
#include "gui/video.h"
#include "support/host_screen.h"
#include "support/picture.h"

namespace {

constexpr uint32_t fg = 0x00FFFFFF;
constexpr uint32_t bg = 0x00000000;
constexpr uint32_t paper = 0x00406080;  // what is on the screen before the text

std::vector<uint32_t> code_points(const char *s);

uint32_t coverage(uint32_t c, int col, int row) {
    const uint32_t n = static_cast<uint32_t>(row * 7 + col);
    const uint8_t pair = ui_font_pixels_0[(c - 0x20) * ui_font_glyph_bytes + n / 2];
    return n % 2 ? pair & 0x0F : pair >> 4;
}

// Draws the text (kept in memory of exactly its length plus the NUL, so a
// read past the NUL is caught) on a fresh 640 x 400 screen.
pic::image drawn(int32_t x, int32_t y, const std::string &text, uint32_t ink = fg, uint32_t under = bg) {
    pic::host_screen s(640, 400);
    EXPECT_TRUE(s.init());
    s.clear(paper);
    std::vector<char> exact(text.begin(), text.end());
    exact.push_back('\0');
    i386_video_text(x, y, exact.data(), ink, under);
    return s.snapshot();
}

struct placed {
    int32_t x, y;
    const char *glyph;  // one character, UTF-8
};

// The picture the glyphs make when each is drawn on its own.
pic::image glyphs_at(const std::vector<placed> &glyphs) {
    pic::host_screen s(640, 400);
    EXPECT_TRUE(s.init());
    s.clear(paper);
    for (const placed &g : glyphs) i386_video_text(g.x, g.y, g.glyph, fg, bg);
    return s.snapshot();
}

// Two pictures of the same screen, pixel for pixel.
::testing::AssertionResult same(const pic::image &a, const pic::image &b) {
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        if (a.pixels[i] != b.pixels[i]) {
            return ::testing::AssertionFailure() << "pixel (" << i % a.width << ", " << i / a.width << ") is "
                                                 << std::hex << a.pixels[i] << ", not " << b.pixels[i];
        }
    }
    return ::testing::AssertionSuccess();
}

bool blank_picture(const pic::image &img) {
    for (uint32_t p : img.pixels) {
        if (p != paper) return false;
    }
    return true;
}

TEST(VideoText, DrawsNothingForEmptyOrNullText) {
    EXPECT_TRUE(blank_picture(drawn(10, 10, "")));
    pic::host_screen s(640, 400);
    ASSERT_TRUE(s.init());
    s.clear(paper);
    i386_video_text(10, 10, nullptr, fg, bg);
    EXPECT_TRUE(blank_picture(s.snapshot()));
}

TEST(VideoText, LineFeedStartsTheNextLineSixteenRowsDownAtTheFirstX) {
    EXPECT_TRUE(same(drawn(30, 40, "A\nB"), glyphs_at({{30, 40, "A"}, {30, 56, "B"}})));
    EXPECT_TRUE(same(drawn(30, 40, "AB\n\nC"), glyphs_at({{30, 40, "A"}, {37, 40, "B"}, {30, 72, "C"}})));
}

// Each case: the text and the glyphs it must give, one cell apart; a marker
// drawn after the text shows where the pen ended.
struct decode_case {
    const char *name;
    std::string text;
    std::vector<const char *> glyphs;
};

class VideoDecoding : public ::testing::TestWithParam<decode_case> {};

void PrintTo(const decode_case &c, std::ostream *os) { *os << c.name; }

TEST_P(VideoDecoding, DrawsOneGlyphPerDecodedCharacter) {
    const decode_case &c = GetParam();
    std::vector<placed> expected;
    int32_t x = 20;
    for (const char *g : c.glyphs) {
        expected.push_back({x, 30, g});
        x += 7;
    }
    expected.push_back({x, 30, "#"});
    EXPECT_TRUE(same(drawn(20, 30, c.text + "#"), glyphs_at(expected)));
}

INSTANTIATE_TEST_SUITE_P(Video, VideoDecoding, ::testing::Values(
    decode_case{"Kos", "Koš", {"K", "o", "š"}},                                  // pen +21
    decode_case{"Ulohy", "Úlohy", {"Ú", "l", "o", "h", "y"}},                   // +35
    decode_case{"Prohlizec", "Prohlížeč", {"P", "r", "o", "h", "l", "í", "ž", "e", "č"}},  // +63
    decode_case{"LoneLeadByteReadsAsLatin1", "\xC3" "A", {"Ã", "A"}},
    decode_case{"LeadByteBeforeTheNul", "A\xC3", {"A", "Ã"}},
    decode_case{"C1ByteIsTheBox", "\x80", {"\u0080"}},
    decode_case{"TabAndCarriageReturnAreQuestionMarks", "\t\r", {"?", "?"}},
    decode_case{"EuroSignIsOneQuestionMark", "\xE2\x82\xAC", {"?"}},
    decode_case{"FourByteSequenceIsFourLatin1Glyphs", "\xF0\x9F\x98\x80", {"ð", "\u009F", "\u0098", "\u0080"}},
    decode_case{"ThreeByteFormWithABadLastByte", "\xE2\x82" "A", {"â", "\u0082", "A"}},
    decode_case{"ThreeByteFormCutByTheNul", "\xE2\x82", {"â", "\u0082"}},
    decode_case{"OverlongTwoByteFormIsLatin1", "\xC0\x80", {"À", "\u0080"}},
    decode_case{"ThreeByteFormBelowTheSpaceIsOneQuestionMark", "\xE0\x80\x80", {"?"}},
    decode_case{"SurrogateIsOneQuestionMark", "\xED\xA0\x80", {"?"}},
    decode_case{"LastCodePointOfTheFont", "\xC5\xBF", {"ſ"}},
    decode_case{"FirstCodePointPastTheFont", "\xC6\x80", {"?"}}),
    [](const ::testing::TestParamInfo<decode_case> &info) { return std::string(info.param.name); });

TEST(VideoText, DrawsOnlyCellsWhollyOnTheScreen) {
    // The first cell at x = -3 is cut, the next one at x = 4 is not.
    EXPECT_TRUE(same(drawn(-3, 10, "AB"), glyphs_at({{4, 10, "B"}})));
    EXPECT_TRUE(same(drawn(-1, 10, "AB"), glyphs_at({{6, 10, "B"}})));
    // Last columns: a cell at width - 7 fits, one at width - 6 does not.
    EXPECT_TRUE(same(drawn(633, 10, "A"), glyphs_at({{633, 10, "A"}})));
    EXPECT_FALSE(blank_picture(drawn(633, 10, "A")));
    EXPECT_TRUE(blank_picture(drawn(634, 10, "A")));
    EXPECT_TRUE(same(drawn(627, 10, "AB"), glyphs_at({{627, 10, "A"}})));
    // Last rows: a cell at height - 13 fits, one at height - 12 does not.
    EXPECT_TRUE(same(drawn(10, 387, "A"), glyphs_at({{10, 387, "A"}})));
    EXPECT_FALSE(blank_picture(drawn(10, 387, "A")));
    EXPECT_TRUE(blank_picture(drawn(10, 388, "A")));
    EXPECT_TRUE(blank_picture(drawn(10, -1, "A")));
    // A line cut at the top still puts the next line where it belongs.
    EXPECT_TRUE(same(drawn(10, -10, "A\nB"), glyphs_at({{10, 6, "B"}})));
}

TEST(VideoText, PenNeverWrapsFarOffTheScreen) {
    EXPECT_TRUE(blank_picture(drawn(INT32_MAX - 3, 10, "AB")));
    EXPECT_TRUE(blank_picture(drawn(10, INT32_MAX - 3, "A\nB")));
    EXPECT_TRUE(same(drawn(10, INT32_MIN, "A\nB"), glyphs_at({})));
}

// A pixel of the glyph for c with the given coverage, or false.
bool find_coverage(uint32_t c, uint32_t v, int &col, int &row) {
    for (row = 0; row < 13; ++row) {
        for (col = 0; col < 7; ++col) {
            if (coverage(c, col, row) == v) return true;
        }
    }
    return false;
}

TEST(VideoText, PartialCoverageMixesInkWithTheStatedBackground) {
    // Find a glyph with a pixel of coverage 8: (255 x 8 + 7) / 15 = 136.
    int col = 0, row = 0;
    uint32_t c = 0x21;
    while (c < 0x180 && !find_coverage(c, 8, col, row)) ++c;
    ASSERT_LT(c, 0x180u);
    std::string text;
    text += c < 0x80 ? static_cast<char>(c) : '?';
    if (c >= 0x80) text = std::string{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    EXPECT_EQ(drawn(50, 60, text).at(50 + col, 60 + row), 0x888888u);
    // Each component separately: fg 0x00FF40, bg 0xFF0020 at coverage 8
    // gives red (0 x 8 + 255 x 7 + 7) / 15 = 119, green 136, blue
    // (64 x 8 + 32 x 7 + 7) / 15 = 49.
    EXPECT_EQ(drawn(50, 60, text, 0x0000FF40, 0x00FF0020).at(50 + col, 60 + row), 0x778831u);
}

// (f x v + b x (15 - v) + 7) / 15 for each component.
uint32_t mix(uint32_t f, uint32_t b, uint32_t v) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        out |= (((f >> shift) & 0xFF) * v + ((b >> shift) & 0xFF) * (15 - v) + 7) / 15 << shift;
    }
    return out;
}

TEST(VideoText, EveryCoverageLevelGetsItsOwnMix) {
    constexpr uint32_t ink = 0x00C08040, under = 0x00102030;
    uint32_t levels = 0;
    for (const char *g : {"W", "@", "&", "%", "g", "\xC5\xA1"}) {  // the last is š
        const pic::image img = drawn(100, 100, g, ink, under);
        const uint32_t c = code_points(g)[0];
        for (int row = 0; row < 13; ++row) {
            for (int col = 0; col < 7; ++col) {
                const uint32_t v = coverage(c, col, row);
                const uint32_t want = v == 0 ? paper : v == 15 ? ink : mix(ink, under, v);
                EXPECT_EQ(img.at(100 + col, 100 + row), want) << g << " " << col << ", " << row << " v " << v;
                levels |= 1u << v;
            }
        }
    }
    EXPECT_EQ(levels, 0xFFFFu) << "the glyphs should show every coverage level";
}

TEST(VideoText, TheBoxGlyphIsTheOutlineFromRowTwoToRowEleven) {
    const pic::image img = drawn(200, 100, "\x7F", 0x00ABCDEF, bg);
    for (int row = 0; row < 13; ++row) {
        for (int col = 0; col < 7; ++col) {
            const bool edge = row >= 2 && row <= 11 && (row == 2 || row == 11 || col == 0 || col == 6);
            EXPECT_EQ(img.at(200 + col, 100 + row), edge ? 0xABCDEFu : paper) << col << ", " << row;
        }
    }
}

TEST(VideoText, InkIsPackedIntoTheScreensLayout) {
    std::vector<uint32_t> memory(640 * 400, 0);
    fake::framebuffer_tag fb;
    fb.address = reinterpret_cast<uintptr_t>(memory.data());
    fb.width = 640, fb.height = 400, fb.pitch = 640 * 4;
    fb.red_pos = 11, fb.red_bits = 5, fb.green_pos = 5, fb.green_bits = 6, fb.blue_pos = 0, fb.blue_bits = 5;
    fake::boot_info info;
    info.framebuffer(fb).end();
    ASSERT_EQ(i386_video_init(info.address()), 1);
    i386_video_text(0, 0, "\x7F", 0x00FFFFFF, 0);
    EXPECT_EQ(memory[2 * 640 + 0], 0xFFFFu);
    EXPECT_EQ(memory[5 * 640 + 3], 0u);
}

// ---- against a plain drawing --------------------------------------------------

// The text routine as plainly as it can be said: each character decoded in
// turn, its cell placed with a 64-bit pen, and every pixel of its glyph
// record mixed on its own and drawn as a 1 x 1 rectangle (packed by the video
// layer). Nothing may be hidden while it draws; it leaves out the cells that
// lie wholly under one of the given boxes itself.
void plain_text(int32_t x, int32_t y, const std::string &text, uint32_t ink, uint32_t under,
                const std::vector<video_box> &hidden) {
    const int64_t w = i386_video_width(), h = i386_video_height();
    const auto cont = [](uint8_t b) { return (b & 0xC0) == 0x80; };
    const uint8_t *s = reinterpret_cast<const uint8_t *>(text.c_str());
    int64_t px = x, py = y;
    while (*s != 0) {
        if (*s == 0x0A) {
            px = x;
            py += 16;
            ++s;
            continue;
        }
        uint32_t c = s[0];
        if (s[0] >= 0xC2 && s[0] <= 0xDF && cont(s[1])) {
            c = (s[0] & 0x1Fu) << 6 | (s[1] & 0x3Fu);
            s += 2;
        } else if (s[0] >= 0xE0 && s[0] <= 0xEF && cont(s[1]) && cont(s[2])) {
            c = (s[0] & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
            s += 3;
        } else {
            s += 1;
        }
        if (c < 0x20 || c > 0x17F) c = '?';
        bool shown = px >= 0 && py >= 0 && px + 7 <= w && py + 13 <= h;
        for (const video_box &b : hidden) {
            const int64_t x0 = std::max<int64_t>(b.x, 0), y0 = std::max<int64_t>(b.y, 0);
            const int64_t x1 = std::min<int64_t>(int64_t{b.x} + b.w, w), y1 = std::min<int64_t>(int64_t{b.y} + b.h, h);
            if (px >= x0 && px + 7 <= x1 && py >= y0 && py + 13 <= y1) shown = false;
        }
        for (int row = 0; shown && row < 13; ++row) {
            for (int col = 0; col < 7; ++col) {
                const uint32_t v = coverage(c, col, row);
                if (v != 0) i386_video_rect(int32_t(px + col), int32_t(py + row), 1, 1, mix(ink, under, v));
            }
        }
        px += 7;
    }
}

// A framebuffer of any size, pitch and pixel layout, read back raw.
struct raw_screen {
    std::vector<uint32_t> memory;
    fake::boot_info info;

    raw_screen(const fake::framebuffer_tag &layout) : memory(layout.pitch / 4 * layout.height) {
        fake::framebuffer_tag fb = layout;
        fb.address = reinterpret_cast<uintptr_t>(memory.data());
        info.framebuffer(fb).end();
    }
    bool init() { return i386_video_init(info.address()) == 1; }
    void clear() { std::fill(memory.begin(), memory.end(), 0xA5C3E1F7u); }  // the padding too
};

fake::framebuffer_tag layout(uint32_t w, uint32_t h, uint32_t pitch, std::vector<uint8_t> fields) {
    fake::framebuffer_tag fb;
    fb.width = w, fb.height = h, fb.pitch = pitch;
    fb.red_pos = fields[0], fb.red_bits = fields[1], fb.green_pos = fields[2], fb.green_bits = fields[3];
    fb.blue_pos = fields[4], fb.blue_bits = fields[5];
    return fb;
}

// Text of every kind the decoder meets: letters, line feeds, control bytes,
// two- and three-byte forms inside and past the font, four-byte forms, stray
// continuation bytes and lead bytes without theirs.
std::string random_text(std::mt19937 &random) {
    const auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(random); };
    std::string text;
    const uint32_t pieces = pick(0, 20);
    for (uint32_t n = 0; n < pieces; ++n) {
        const uint32_t kind = pick(0, 11);
        if (kind < 4) {
            text += static_cast<char>(pick(0x20, 0x7E));
        } else if (kind == 4) {
            text += '\n';
        } else if (kind == 5) {
            text += static_cast<char>(pick(0x01, 0x1F));
        } else if (kind == 6 || kind == 7) {
            const uint32_t c = pick(0x80, kind == 6 ? 0x17F : 0x7FF);
            text += static_cast<char>(0xC0 | c >> 6);
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (kind == 8) {
            const uint32_t c = pick(0, 0xFFFF);
            text += static_cast<char>(0xE0 | c >> 12);
            text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (kind == 9) {
            text += "\xF0\x9F\x98\x80";
        } else {
            text += static_cast<char>(pick(0x80, 0xFF));
        }
    }
    return text;
}

// Many texts at many places, in colours that come back and colours that are
// new, some under hidden boxes, on screens of several sizes, pitches and
// layouts in turn (each accepted afresh after the others): every picture is
// the plain drawing's, pixel for pixel, the row padding included.
TEST(VideoTextPlain, EveryTextIsThePlainDrawing) {
    const fake::framebuffer_tag screens[] = {
        layout(640, 400, 640 * 4, {16, 8, 8, 8, 0, 8}),
        layout(800, 600, 800 * 4 + 36, {16, 8, 8, 8, 0, 8}),
        layout(640, 480, 640 * 4, {11, 5, 5, 6, 0, 5}),
        layout(720, 400, 736 * 4, {0, 8, 8, 8, 16, 8}),
        layout(640, 400, 640 * 4, {16, 8, 8, 8, 0, 8}),
    };
    std::mt19937 random(2026);
    const auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(random); };
    // A few pairs come back again and again, as a frame's palette does.
    std::vector<uint32_t> palette;
    for (int k = 0; k < 6; ++k) palette.push_back(static_cast<uint32_t>(pick(0, 0xFFFFFF)));
    for (const fake::framebuffer_tag &fb : screens) {
        raw_screen screen(fb);
        ASSERT_TRUE(screen.init());
        const int32_t w = static_cast<int32_t>(fb.width), h = static_cast<int32_t>(fb.height);
        for (int n = 0; n < 150; ++n) {
            const std::string text = random_text(random);
            const auto place = [&](int32_t size) -> int32_t {
                switch (pick(0, 9)) {
                case 0: return INT32_MIN + static_cast<int32_t>(pick(0, 40));
                case 1: return INT32_MAX - static_cast<int32_t>(pick(0, 40));
                case 2: return size - static_cast<int32_t>(pick(0, 20));
                default: return static_cast<int32_t>(pick(-40, size));
                }
            };
            const int32_t x = place(w), y = place(h);
            const bool again = pick(0, 2) != 0;
            const uint32_t ink = again ? palette[pick(0, 5)] : static_cast<uint32_t>(pick(0, 0xFFFFFFFF));
            const uint32_t under = again ? palette[pick(0, 5)] : static_cast<uint32_t>(pick(0, 0xFFFFFFFF));
            std::vector<video_box> hidden;
            if (pick(0, 3) == 0) {
                for (int64_t k = pick(1, 3); k > 0; --k) {
                    hidden.push_back({static_cast<int32_t>(pick(-20, w)), static_cast<int32_t>(pick(-20, h)),
                                      static_cast<int32_t>(pick(0, 200)), static_cast<int32_t>(pick(0, 120))});
                }
            }
            screen.clear();
            i386_video_hidden(hidden.data(), static_cast<int32_t>(hidden.size()));
            i386_video_text(x, y, text.c_str(), ink, under);
            i386_video_hidden(nullptr, 0);
            const std::vector<uint32_t> actual = screen.memory;
            screen.clear();
            plain_text(x, y, text, ink, under, hidden);
            ASSERT_TRUE(actual == screen.memory)
                << fb.width << " x " << fb.height << " case " << n << " at " << x << ", " << y << " ink " << std::hex
                << ink << " under " << under;
        }
    }
}

// Colour pairs that share their ink or their background, drawn in turn with
// one pair that comes back between them, each get their own mixes: nothing
// of one call's colours is left over for the next.
TEST(VideoTextPlain, PairsDrawnInTurnKeepTheirOwnMixes) {
    pic::host_screen s(640, 400);
    ASSERT_TRUE(s.init());
    constexpr uint32_t ink = 0x00E5F0F8, under = 0x00203452;
    const auto check = [&](uint32_t f, uint32_t b) -> ::testing::AssertionResult {
        s.clear(paper);
        i386_video_text(100, 100, "&", f, b);
        for (int row = 0; row < 13; ++row) {
            for (int col = 0; col < 7; ++col) {
                const uint32_t v = coverage('&', col, row);
                const uint32_t want = v == 0 ? paper : mix(f, b, v);
                if (s.pixel(100 + col, 100 + row) != want) {
                    return ::testing::AssertionFailure() << "ink " << std::hex << f << " under " << b << " at "
                                                         << std::dec << col << ", " << row;
                }
            }
        }
        return ::testing::AssertionSuccess();
    };
    for (uint32_t k = 1; k <= 300; ++k) {
        ASSERT_TRUE(check(ink, under));
        ASSERT_TRUE(check(ink, under ^ k * 0x010305u));
        ASSERT_TRUE(check(ink, under));
        ASSERT_TRUE(check(ink ^ k * 0x030501u, under));
    }
}

// One call's glyphs in the order of how few coverage levels they hold, so
// that each meets levels the ones before it never needed, on two lines and
// in pairs of many kinds: every pixel is the plain drawing's.
TEST(VideoTextPlain, LevelsFirstMetLateInACallAreMixedForIt) {
    pic::host_screen s(640, 400);
    ASSERT_TRUE(s.init());
    std::vector<uint32_t> order;
    for (uint32_t c = 0x21; c < 0x7F; ++c) order.push_back(c);
    std::stable_sort(order.begin(), order.end(), [](uint32_t a, uint32_t b) {
        return __builtin_popcount(ui_font_ink_levels[a - 0x20]) < __builtin_popcount(ui_font_ink_levels[b - 0x20]);
    });
    std::string text;
    for (size_t k = 0; k < order.size(); ++k) {
        if (k == 40) text += '\n';
        text += static_cast<char>(order[k]);
    }
    const uint32_t pairs[][2] = {{0x00E5F0F8, 0x00203452}, {0x00000000, 0x00FFFFFF}, {0x00FF0000, 0x0000FF00},
                                 {0x00808080, 0x00808080}, {0x00123456, 0x00FEDCBA}};
    for (const auto &pair : pairs) {
        s.clear(paper);
        i386_video_text(2, 3, text.c_str(), pair[0], pair[1]);
        const pic::image actual = s.snapshot();
        s.clear(paper);
        plain_text(2, 3, text, pair[0], pair[1], {});
        EXPECT_TRUE(same(actual, s.snapshot())) << "ink " << std::hex << pair[0] << " under " << pair[1];
    }
}

// A cell is left out only when a hidden box covers it wholly: one that fits
// exactly at any side of a box is, one a pixel further out is drawn; a box
// cut by the screen's edge covers up to that edge.
struct hidden_case {
    const char *name;
    video_box box;
    int32_t x, y;
    bool hidden;
};

class VideoTextHidden : public ::testing::TestWithParam<hidden_case> {};

void PrintTo(const hidden_case &c, std::ostream *os) { *os << c.name; }

TEST_P(VideoTextHidden, LeavesOutOnlyCellsWhollyUnderABox) {
    const hidden_case &c = GetParam();
    pic::host_screen s(640, 400);
    ASSERT_TRUE(s.init());
    s.clear(paper);
    i386_video_hidden(&c.box, 1);
    i386_video_text(c.x, c.y, "@", fg, bg);
    i386_video_hidden(nullptr, 0);
    const pic::image img = s.snapshot();
    EXPECT_TRUE(same(img, c.hidden ? glyphs_at({}) : glyphs_at({{c.x, c.y, "@"}})));
}

INSTANTIATE_TEST_SUITE_P(Video, VideoTextHidden, ::testing::Values(
    hidden_case{"AtTheTopLeftCorner", {100, 100, 70, 26}, 100, 100, true},
    hidden_case{"AtTheBottomRightCorner", {100, 100, 70, 26}, 163, 113, true},
    hidden_case{"APixelPastTheRight", {100, 100, 70, 26}, 164, 105, false},
    hidden_case{"APixelPastTheBottom", {100, 100, 70, 26}, 120, 114, false},
    hidden_case{"APixelPastTheLeft", {100, 100, 70, 26}, 99, 105, false},
    hidden_case{"APixelPastTheTop", {100, 100, 70, 26}, 120, 99, false},
    hidden_case{"ExactlyTheCell", {50, 60, 7, 13}, 50, 60, true},
    hidden_case{"OneRowShort", {50, 60, 7, 12}, 50, 60, false},
    hidden_case{"OneColumnShort", {50, 60, 6, 13}, 50, 60, false},
    hidden_case{"CutByTheLeftAndTopEdges", {-30, -30, 40, 45}, 0, 0, true},
    hidden_case{"CutByTheRightAndBottomEdges", {600, 380, 100, 100}, 633, 387, true}),
    [](const ::testing::TestParamInfo<hidden_case> &info) { return std::string(info.param.name); });

// Along one line a box leaves out exactly the cells inside it, and a second
// box beside it its own: the cells between and beyond them are drawn.
TEST(VideoTextPlain, ALineRunsInAndOutOfHiddenBoxes) {
    pic::host_screen s(640, 400);
    ASSERT_TRUE(s.init());
    const std::vector<video_box> boxes = {{100, 40, 70, 30}, {191, 38, 28, 60}, {0, 300, 640, 100}};
    const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ\nabcdefghijklmnopqrstuvwxyz";
    for (int32_t y : {40, 41, 44, 45, 57, 58}) {
        s.clear(paper);
        i386_video_hidden(boxes.data(), static_cast<int32_t>(boxes.size()));
        i386_video_text(93, y, text.c_str(), fg, bg);
        i386_video_hidden(nullptr, 0);
        const pic::image actual = s.snapshot();
        s.clear(paper);
        plain_text(93, y, text, fg, bg, boxes);
        EXPECT_TRUE(same(actual, s.snapshot())) << "line at " << y;
    }
}

// The same colours after a screen of another pitch and pixel layout is
// accepted are packed and placed for the new screen.
TEST(VideoTextPlain, AScreenAcceptedAfreshGetsItsOwnInkAndPlaces) {
    raw_screen wide(layout(800, 600, 800 * 4 + 64, {16, 8, 8, 8, 0, 8}));
    raw_screen narrow(layout(640, 400, 640 * 4, {11, 5, 5, 6, 0, 5}));
    constexpr uint32_t ink = 0x00C08040, under = 0x00102030;
    for (int round = 0; round < 2; ++round) {
        for (raw_screen *s : {&wide, &narrow}) {
            ASSERT_TRUE(s->init());
            s->clear();
            i386_video_text(3, 5, "W@&%g\xC5\xA1\nAb", ink, under);
            const std::vector<uint32_t> actual = s->memory;
            s->clear();
            plain_text(3, 5, "W@&%g\xC5\xA1\nAb", ink, under, {});
            ASSERT_TRUE(actual == s->memory) << "round " << round << ", " << (s == &wide ? "wide" : "narrow");
        }
    }
}

// ---- the font table --------------------------------------------------------------

// Rows of the glyph for c that hold any ink.
std::vector<int> inked_rows(uint32_t c) {
    std::vector<int> rows;
    for (int row = 0; row < 13; ++row) {
        for (int col = 0; col < 7; ++col) {
            if (coverage(c, col, row) != 0) {
                rows.push_back(row);
                break;
            }
        }
    }
    return rows;
}

// Decodes a UTF-8 string of two-byte and one-byte characters.
std::vector<uint32_t> code_points(const char *s) {
    std::vector<uint32_t> out;
    for (const uint8_t *p = reinterpret_cast<const uint8_t *>(s); *p;) {
        if (*p >= 0xC0) {
            out.push_back(((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu));
            p += 2;
        } else {
            out.push_back(*p++);
        }
    }
    return out;
}

::testing::AssertionResult ink_within(const char *letters, int first, int last) {
    for (uint32_t c : code_points(letters)) {
        const std::vector<int> rows = inked_rows(c);
        if (rows.empty()) return ::testing::AssertionFailure() << "U+" << std::hex << c << " is blank";
        if (rows.front() < first || rows.back() > last) {
            return ::testing::AssertionFailure() << "U+" << std::hex << c << " has ink in rows " << std::dec
                                                 << rows.front() << " to " << rows.back();
        }
    }
    return ::testing::AssertionSuccess();
}

constexpr const char *accented_capitals = "ÄÖÜÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ";
constexpr const char *accented_small = "äöüáčéěíňóřšúůýž";

TEST(UiFont, GlyphsFollowTheMetrics) {
    EXPECT_TRUE(ink_within("ABCDEFGHIKLMNOPRSTUVWXYZ0123456789", 2, 9));  // cap height, baseline
    EXPECT_TRUE(ink_within("JQ", 2, 11));
    EXPECT_TRUE(ink_within("acemnorsuvwxz", 4, 9));  // x-height
    EXPECT_TRUE(ink_within("bdhkl", 1, 9));          // ascenders
    EXPECT_TRUE(ink_within("gpqy", 4, 11));          // descenders
    EXPECT_TRUE(ink_within("j", 1, 11));
    EXPECT_TRUE(ink_within(accented_capitals, 0, 9));
    EXPECT_TRUE(ink_within(accented_small, 1, 11));
    EXPECT_TRUE(ink_within("ßďť", 1, 9));
    // Accents over capitals use rows 0-1 and leave the letter its 8 rows.
    for (uint32_t c : code_points(accented_capitals)) EXPECT_EQ(inked_rows(c).front(), 0) << std::hex << c;
    for (uint32_t c : code_points(accented_small)) EXPECT_LT(inked_rows(c).front(), 4) << std::hex << c;
    EXPECT_TRUE(ink_within("_", 12, 12));
}

TEST(UiFont, OnlyTheUnderscoreAndCommasBelowReachRowTwelve) {
    const std::vector<uint32_t> allowed = code_points("_ĢģĶķĻļŅņŖŗ");
    for (uint32_t c = 0x20; c < 0x180; ++c) {
        const std::vector<int> rows = inked_rows(c);
        const bool may = std::find(allowed.begin(), allowed.end(), c) != allowed.end();
        if (!rows.empty() && !may) {
            EXPECT_LT(rows.back(), 12) << "U+" << std::hex << c;
        }
    }
}

TEST(UiFont, BlankAndBoxGlyphsAreExact) {
    for (uint32_t c : {0x20u, 0xA0u, 0xADu}) EXPECT_TRUE(inked_rows(c).empty()) << std::hex << c;
    for (uint32_t c = 0x7F; c <= 0x9F; ++c) {
        for (int row = 0; row < 13; ++row) {
            for (int col = 0; col < 7; ++col) {
                const bool edge = row >= 2 && row <= 11 && (row == 2 || row == 11 || col == 0 || col == 6);
                ASSERT_EQ(coverage(c, col, row), edge ? 15u : 0u) << std::hex << c << " " << col << ", " << row;
            }
        }
    }
}

TEST(UiFont, TheNinetySecondValueOfEveryRecordIsZero) {
    for (uint32_t g = 0; g < ui_font_glyphs; ++g) {
        EXPECT_EQ(ui_font_pixels_0[g * ui_font_glyph_bytes + 45] & 0x0F, 0) << "record " << g;
    }
}

// The text routine draws from the generator's lists of inked pixels and
// mixes only the levels a glyph's mask names: each glyph's list must say
// exactly what its record says, in row order, and its mask every level the
// record holds and no other.
TEST(UiFont, InkListsHoldTheGlyphRecordsValues) {
    EXPECT_EQ(ui_font_ink_from[0], 0);
    for (uint32_t c = 0x20; c < 0x180; ++c) {
        const uint32_t g = c - 0x20;
        ASSERT_LE(ui_font_ink_from[g], ui_font_ink_from[g + 1]) << "U+" << std::hex << c;
        uint32_t at = ui_font_ink_from[g];
        uint32_t levels = 0;
        for (int row = 0; row < 13; ++row) {
            for (int col = 0; col < 7; ++col) {
                const uint32_t v = coverage(c, col, row);
                if (v == 0) continue;
                levels |= 1u << v;
                ASSERT_LT(at, ui_font_ink_from[g + 1]) << "U+" << std::hex << c << " lacks " << col << ", " << row;
                EXPECT_EQ(ui_font_ink[at][0], row * 7 + col) << "U+" << std::hex << c;
                EXPECT_EQ(ui_font_ink[at][1], v) << "U+" << std::hex << c << " at " << col << ", " << row;
                ++at;
            }
        }
        EXPECT_EQ(at, ui_font_ink_from[g + 1]) << "U+" << std::hex << c << " lists more pixels than it inks";
        EXPECT_EQ(ui_font_ink_levels[g], levels) << "U+" << std::hex << c;
    }
}

TEST(UiFont, NoTwoLettersLookTheSame) {
    std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789ß";
    letters += accented_capitals;
    letters += accented_small;
    const std::vector<uint32_t> cs = code_points(letters.c_str());
    for (size_t i = 0; i < cs.size(); ++i) {
        EXPECT_FALSE(inked_rows(cs[i]).empty()) << std::hex << cs[i];
        for (size_t j = i + 1; j < cs.size(); ++j) {
            const uint8_t *a = ui_font_pixels_0 + (cs[i] - 0x20) * ui_font_glyph_bytes;
            const uint8_t *b = ui_font_pixels_0 + (cs[j] - 0x20) * ui_font_glyph_bytes;
            EXPECT_NE(memcmp(a, b, ui_font_glyph_bytes), 0) << std::hex << cs[i] << " and " << cs[j];
        }
    }
}

// All 352 glyphs, 32 to a row, dark on light and light on dark.
TEST(UiFont, MatchesTheReferenceSheet) {
    pic::host_screen s(640, 400);
    ASSERT_TRUE(s.init());
    s.clear(0x00F2F4F7);
    i386_video_rect(0, 200, 640, 200, 0x00142340);
    for (uint32_t g = 0; g < ui_font_glyphs; ++g) {
        const uint32_t c = 0x20 + g;
        char text[3] = {static_cast<char>(c), 0, 0};
        if (c >= 0x80) {
            text[0] = static_cast<char>(0xC0 | (c >> 6));
            text[1] = static_cast<char>(0x80 | (c & 0x3F));
        }
        const int32_t x = 8 + static_cast<int32_t>(g % 32) * 9;
        const int32_t y = 8 + static_cast<int32_t>(g / 32) * 16;
        i386_video_text(x, y, text, 0x001A2230, 0x00F2F4F7);
        i386_video_text(x + 320 - 8 + 16, y, text, 0x00000000, 0x00F2F4F7);
        i386_video_text(x, y + 200, text, 0x00E8F0F8, 0x00142340);
        i386_video_text(x + 320 - 8 + 16, y + 200, text, 0x0053D4F0, 0x00142340);
    }
    EXPECT_TRUE(pic::matches_reference(s.snapshot(), "gui/reference/font_sheet.png"));
}

}  // namespace
