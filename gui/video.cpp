// The video state: the loader's framebuffer as judged once at boot, the
// colour packing into its pixel layout, clipped rectangle fills and the text
// routine over the UI font. Nothing here ever reads video memory back.
#include "video.h"

#include "engines/utf8.h"
#include "kernel/bytes.h"
#include "kernel/platform.h"

namespace {

// Written only by a successful i386_video_init; pixels 0 means "not yet".
uint32_t pixels;
int32_t width;
int32_t height;
uint32_t pitch;
uint8_t red_pos, green_pos, blue_pos;
uint8_t red_bits, green_bits, blue_bits;
// All three fields 8 bits wide: packing only moves each component into place.
bool byte_fields;

constexpr uint32_t tag_framebuffer = 8;
constexpr uint32_t framebuffer_tag_min = 38;  // up to and including the blue mask size
constexpr uint64_t one_mib = 0x100000;
constexpr uint64_t four_gib = 0x100000000ull;

constexpr uint32_t cell_w = 7;
constexpr uint32_t cell_h = 13;
constexpr int32_t line_step = 16;
constexpr uint32_t first_glyph = 0x20;
constexpr uint32_t last_glyph = 0x17F;
// A glyph record: 7 x 13 four-bit values and one unused value, two to a byte.
static_assert(ui_font_glyphs == last_glyph - first_glyph + 1);
static_assert(ui_font_glyph_bytes * 2 == cell_w * cell_h + 1);
static_assert(sizeof ui_font_pixels_0 == 352 * 46);

// Offsets inside the multiboot2 framebuffer tag.
constexpr uint32_t fb_address = 8;
constexpr uint32_t fb_pitch = 16;
constexpr uint32_t fb_width = 20;
constexpr uint32_t fb_height = 24;
constexpr uint32_t fb_bpp = 28;
constexpr uint32_t fb_type = 29;
constexpr uint32_t fb_red_pos = 32;

bool field_fits(uint8_t pos, uint8_t bits) { return bits >= 1 && bits <= 8 && pos + bits <= 32; }

// Judges the first framebuffer tag that is long enough to hold the colour
// fields; stores it only when every test passes.
int accept(const uint8_t *tag) {
    const uint64_t address = load_u64(tag + fb_address);
    const uint32_t row_bytes = load_u32(tag + fb_pitch);
    const uint32_t w = load_u32(tag + fb_width);
    const uint32_t h = load_u32(tag + fb_height);
    if (tag[fb_type] != 1 || tag[fb_bpp] != 32) return 0;
    if (w < 640 || w > 3840 || h < 400 || h > 2160) return 0;
    if (row_bytes < 4 * w) return 0;
    // The end, address + pitch x height, must not pass 4 GiB; the product
    // fits in 64 bits and the address is checked first, so nothing wraps.
    const uint64_t bytes = static_cast<uint64_t>(row_bytes) * h;
    if (address < one_mib || address > four_gib || bytes > four_gib - address) return 0;
    const uint8_t *f = tag + fb_red_pos;  // red pos, red bits, green pos, green bits, blue pos, blue bits
    if (!field_fits(f[0], f[1]) || !field_fits(f[2], f[3]) || !field_fits(f[4], f[5])) return 0;

    pixels = static_cast<uint32_t>(address);
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    pitch = row_bytes;
    red_pos = f[0];
    red_bits = f[1];
    green_pos = f[2];
    green_bits = f[3];
    blue_pos = f[4];
    blue_bits = f[5];
    byte_fields = f[1] == 8 && f[3] == 8 && f[5] == 8;
    return 1;
}

uint32_t field(uint32_t component, uint8_t bits, uint8_t pos) {
    return (component * ((1u << bits) - 1) + 127) / 255 << pos;
}

uint32_t packed(rgb_colour colour) {
    // Every rectangle packs its colour; the usual layout needs no rounding.
    if (byte_fields) {
        return ((colour >> 16 & 0xFF) << red_pos) | ((colour >> 8 & 0xFF) << green_pos) | ((colour & 0xFF) << blue_pos);
    }
    return field((colour >> 16) & 0xFF, red_bits, red_pos) | field((colour >> 8) & 0xFF, green_bits, green_pos) |
           field(colour & 0xFF, blue_bits, blue_pos);
}

uint32_t *row_start(uint32_t y) {
    return reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(pixels + y * pitch));
}

// Writes value to columns left..right-1 of rows top..bottom-1, already
// clipped to the screen and not empty.
void fill_clipped(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, uint32_t value) {
    uint32_t *row = row_start(top) + left;
    const uint32_t count = right - left;
    // Whole rows of a framebuffer without padding are one run of memory: one
    // store loop for all of them (the wallpaper, the taskbar band).
    if (count == static_cast<uint32_t>(width) && pitch == 4 * count) {
        pc_fill32(row, value, count * (bottom - top));
        return;
    }
    // Narrow rectangles (a window's sides, a shadow's edge, a dot) are stored
    // directly: a call per row would cost more than the row's few pixels.
    if (count <= 4) {
        for (uint32_t y = top; y < bottom; ++y) {
            for (uint32_t c = 0; c < count; ++c) row[c] = value;
            row = reinterpret_cast<uint32_t *>(reinterpret_cast<uintptr_t>(row) + pitch);
        }
        return;
    }
    for (uint32_t y = top; y < bottom; ++y) {
        pc_fill32(row, value, count);
        row = reinterpret_cast<uint32_t *>(reinterpret_cast<uintptr_t>(row) + pitch);
    }
}

// Fills columns left..right-1 of rows top..bottom-1 after clipping; the edges
// are 64-bit so that no caller's x + w can wrap.
void fill(int64_t left, int64_t top, int64_t right, int64_t bottom, rgb_colour colour) {
    if (pixels == 0) return;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (right > width) right = width;
    if (bottom > height) bottom = height;
    if (right <= left || bottom <= top) return;
    fill_clipped(static_cast<uint32_t>(left), static_cast<uint32_t>(top), static_cast<uint32_t>(right),
                 static_cast<uint32_t>(bottom), packed(colour));
}

// The pixel values of one text call by coverage level: 15 is the ink, 1 to
// 14 are mixed towards bg the first time the level is met. Until then a
// level holds not_made, which no packed pixel equals: the three fields have
// at most 24 bits between them.
constexpr uint32_t not_made = 0xFFFFFFFFu;

struct ink_levels {
    rgb_colour fg, bg;
    uint32_t value[16];
};

uint32_t make_level(ink_levels &levels, uint32_t v) {
    rgb_colour out = 0;
    for (uint32_t shift = 0; shift <= 16; shift += 8) {
        const uint32_t f = (levels.fg >> shift) & 0xFF;
        const uint32_t b = (levels.bg >> shift) & 0xFF;
        out |= (f * v + b * (15 - v) + 7) / 15 << shift;
    }
    levels.value[v] = packed(out);
    return levels.value[v];
}

// One glyph cell whose top-left pixel is row[0]. Only inked pixels are
// visited, through a mask with one bit per non-zero coverage value; a row's
// pixels are each written once, so taking them right to left changes nothing.
void draw_glyph(uint32_t *row, const uint8_t *glyph, ink_levels &levels) {
    for (uint32_t r = 0; r < cell_h; ++r) {
        // The row's seven values, column c in bits 28 - 4c to 31 - 4c.
        const uint8_t *b = glyph + (r * cell_w >> 1);
        uint32_t bits = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
                        (static_cast<uint32_t>(b[2]) << 8) | b[3];
        if ((r * cell_w) & 1) bits <<= 4;
        bits &= 0xFFFFFFF0u;
        // Bit 28 - 4c set when column c has ink; most glyphs leave their top
        // and bottom rows empty.
        uint32_t inked = bits == 0 ? 0 : (bits | bits >> 1 | bits >> 2 | bits >> 3) & 0x11111110u;
        while (inked != 0) {
            const uint32_t at = static_cast<uint32_t>(__builtin_ctz(inked));
            inked &= inked - 1;
            const uint32_t v = (bits >> at) & 0xF;
            uint32_t value = levels.value[v];
            if (value == not_made) value = make_level(levels, v);
            row[(28 - at) >> 2] = value;
        }
        row = reinterpret_cast<uint32_t *>(reinterpret_cast<uintptr_t>(row) + pitch);
    }
}

// One character from s; sets *length to the bytes it used. A two- or
// three-byte UTF-8 form decodes; any other byte reads as Latin-1.
uint32_t decode(const uint8_t *s, uint32_t *length) {
    const uint8_t b0 = s[0];
    if (b0 >= 0xC2 && b0 <= 0xDF && pkr_utf8_continuation(s[1])) {
        *length = 2;
        return (static_cast<uint32_t>(b0 & 0x1F) << 6) | (s[1] & 0x3F);
    }
    // s[2] is read only when s[1] is a continuation byte, so never past the NUL.
    if (b0 >= 0xE0 && b0 <= 0xEF && pkr_utf8_continuation(s[1]) && pkr_utf8_continuation(s[2])) {
        *length = 3;
        return (static_cast<uint32_t>(b0 & 0x0F) << 12) | (static_cast<uint32_t>(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    }
    *length = 1;
    return b0;
}

}  // namespace

int i386_video_init(uint32_t boot_info) {
    if (boot_info == 0 || boot_info % 8 != 0) return 0;
    const uint8_t *info = phys_ptr(boot_info);
    const uint32_t total = load_u32(info);
    if (!info_size_sane(total)) return 0;
    const uint8_t *tag = first_tag(info, total, tag_framebuffer, framebuffer_tag_min);
    return tag != nullptr ? accept(tag) : 0;
}

int i386_video_width() { return pixels ? width : 0; }
int i386_video_height() { return pixels ? height : 0; }
uint32_t i386_video_framebuffer_bytes() { return pixels ? pitch * static_cast<uint32_t>(height) : 0; }

// The hot path of every frame: clipped in 32 bits. With w and h positive an
// edge can only overflow upwards, and then it lies past the screen anyway.
void i386_video_rect(int32_t x, int32_t y, int32_t w, int32_t h, rgb_colour colour) {
    if (pixels == 0 || w <= 0 || h <= 0) return;
    int32_t right, bottom;
    if (__builtin_add_overflow(x, w, &right) || right > width) right = width;
    if (__builtin_add_overflow(y, h, &bottom) || bottom > height) bottom = height;
    const int32_t left = x > 0 ? x : 0;
    const int32_t top = y > 0 ? y : 0;
    if (right <= left || bottom <= top) return;
    fill_clipped(static_cast<uint32_t>(left), static_cast<uint32_t>(top), static_cast<uint32_t>(right),
                 static_cast<uint32_t>(bottom), packed(colour));
}

// Top, bottom, left, right, as four fills. A rectangle with no area has no
// outline either.
void i386_video_border(int32_t x, int32_t y, int32_t w, int32_t h, rgb_colour colour) {
    if (w <= 0 || h <= 0) return;
    const int64_t right = static_cast<int64_t>(x) + w;
    const int64_t bottom = static_cast<int64_t>(y) + h;
    fill(x, y, right, static_cast<int64_t>(y) + 1, colour);
    fill(x, bottom - 1, right, bottom, colour);
    fill(x, y, static_cast<int64_t>(x) + 1, bottom, colour);
    fill(right - 1, y, right, bottom, colour);
}

void i386_video_serial_info() {}

void i386_video_text(int32_t x, int32_t y, const char *text, rgb_colour fg, rgb_colour bg) {
    if (pixels == 0 || text == nullptr) return;
    ink_levels levels;
    levels.fg = fg;
    levels.bg = bg;
    for (uint32_t &value : levels.value) value = not_made;
    levels.value[15] = packed(fg);

    // The pen is 64-bit so that neither the advance nor a line feed can wrap.
    int64_t px = x;
    int64_t py = y;
    const uint8_t *s = reinterpret_cast<const uint8_t *>(text);
    while (*s != 0) {
        if (*s == 0x0A) {
            px = x;
            py += line_step;
            ++s;
            continue;
        }
        uint32_t length;
        uint32_t c = decode(s, &length);
        s += length;
        if (c < first_glyph || c > last_glyph) c = '?';

        if (px >= 0 && py >= 0 && px + cell_w <= width && py + cell_h <= height) {
            draw_glyph(row_start(static_cast<uint32_t>(py)) + px,
                       ui_font_pixels_0 + (c - first_glyph) * ui_font_glyph_bytes, levels);
        }
        px += cell_w;
    }
}
