// The video state: the loader's framebuffer as judged once at boot, the
// colour packing into its pixel layout, clipped rectangle fills and the text
// routine over the UI font. Nothing here ever reads video memory back: with
// a frame in RAM the drawing lands there, and the present step sends the
// screen only the pixels that differ from its copy of what the screen shows.
#include "video.h"

#include "engines/utf8.h"
#include "kernel/dev/bytes.h"
#include "kernel/dev/paging.h"
#include "kernel/dev/pci.h"
#include "kernel/dev/platform.h"

namespace {

// Written only by a successful i386_video_init; pixels 0 means "not yet".
// pixels is where the drawing lands: the framebuffer itself, or the frame in
// RAM once i386_video_frame_memory gave it one.
uint32_t pixels;
uint32_t screen;  // the framebuffer, as accepted
// The frame in RAM: a copy of what the screen shows, row for row as the
// framebuffer is laid out; 0 while drawing goes straight to the screen.
// Until the first present it is unknown: the screen may show anything.
uint32_t shadow;
bool shadow_known;
// Where drawing may land, [clip_x0, clip_x1) x [clip_y0, clip_y1): the whole
// screen but while the frame in RAM is redrawn piecewise (i386_video_clip).
int32_t clip_x0, clip_y0, clip_x1, clip_y1;
bool clipping;
// The areas drawn since the last present, which it compares; full_present
// when any was the whole screen or they did not fit.
constexpr int32_t max_areas = 8;
int32_t area_count;
int32_t area_x0[max_areas], area_y0[max_areas], area_x1[max_areas], area_y1[max_areas];
bool full_present;
bool fresh_frame;  // nothing limited since the last present
int32_t width;
int32_t height;
uint32_t pitch;
uint8_t red_pos, green_pos, blue_pos;
uint8_t red_bits, green_bits, blue_bits;
// All three fields 8 bits wide: packing only moves each component into place.
bool byte_fields;
// Red, green and blue at 16, 8 and 0, 8 bits each: the pixel is the colour.
bool colour_layout;

// What the caller paints over later (i386_video_hidden), as column and row
// ranges [x0, x1) and [y0, y1).
int32_t hidden_count;
int32_t hidden_x0[video_max_hidden], hidden_x1[video_max_hidden];
int32_t hidden_y0[video_max_hidden], hidden_y1[video_max_hidden];

constexpr uint64_t one_mib = 0x100000;
constexpr uint64_t four_gib = 0x100000000ull;

constexpr uint32_t cell_w = ui_font_cell_w;
constexpr uint32_t cell_h = ui_font_cell_h;
constexpr int32_t line_step = ui_font_line_step;
constexpr uint32_t first_glyph = ui_font_first_glyph;
constexpr uint32_t last_glyph = ui_font_last_glyph;
// A glyph record: 7 x 13 four-bit values and one unused value, two to a byte.
static_assert(ui_font_glyphs == last_glyph - first_glyph + 1);
static_assert(ui_font_glyph_bytes * 2 == cell_w * cell_h + 1);
static_assert(sizeof ui_font_pixels_0 == 352 * 46);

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
    // The end, address + pitch x height, must not wrap; past 4 GiB the
    // framebuffer is reached through the device window (below).
    const uint64_t bytes = static_cast<uint64_t>(row_bytes) * h;
    if (address < one_mib || bytes > ~0ull - address) return 0;
    const uint8_t *f = tag + fb_red_pos;  // red pos, red bits, green pos, green bits, blue pos, blue bits
    if (!field_fits(f[0], f[1]) || !field_fits(f[2], f[3]) || !field_fits(f[4], f[5])) return 0;
    // A loader can hand over a mode larger than the display device's memory;
    // what follows that memory is other devices' registers.
    uint64_t room = 0;
    if (i386_pci_display_room(address, &room) && bytes > room) return 0;
    uint32_t mapped = static_cast<uint32_t>(address);
    if (address + bytes > four_gib && !i386_mmio_map(address, bytes, &mapped)) return 0;

    pixels = mapped;
    screen = mapped;
    shadow = 0;
    shadow_known = false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    clip_x0 = clip_y0 = 0;
    clip_x1 = width;
    clip_y1 = height;
    clipping = false;
    area_count = 0;
    full_present = true;
    fresh_frame = true;
    pitch = row_bytes;
    red_pos = f[0];
    red_bits = f[1];
    green_pos = f[2];
    green_bits = f[3];
    blue_pos = f[4];
    blue_bits = f[5];
    byte_fields = f[1] == 8 && f[3] == 8 && f[5] == 8;
    colour_layout = byte_fields && f[0] == 16 && f[2] == 8 && f[4] == 0;
    // Hidden boxes were cut to the screen they were given for.
    hidden_count = 0;
    return 1;
}

uint32_t field(uint32_t component, uint8_t bits, uint8_t pos) {
    return (component * ((1u << bits) - 1) + 127) / 255 << pos;
}

// Any layout but the most usual one; kept out of line so that the callers'
// hot paths keep their registers.
[[gnu::noinline]] uint32_t packed_fields(rgb_colour colour) {
    if (byte_fields) {
        return ((colour >> 16 & 0xFF) << red_pos) | ((colour >> 8 & 0xFF) << green_pos) | ((colour & 0xFF) << blue_pos);
    }
    return field((colour >> 16) & 0xFF, red_bits, red_pos) | field((colour >> 8) & 0xFF, green_bits, green_pos) |
           field(colour & 0xFF, blue_bits, blue_pos);
}

inline uint32_t packed(rgb_colour colour) {
    // Every rectangle packs its colour; the most usual layout needs not even
    // a shift.
    return __builtin_expect(colour_layout, true) ? colour & 0xFFFFFF : packed_fields(colour);
}

uint32_t *row_start(uint32_t y) {
    return reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(pixels + y * pitch));
}

// The row below p. The pitch is read once per fill by the callers: a pixel
// store could alias the global, so the compiler would read it every row.
inline uint32_t *below(uint32_t *p, uint32_t step) {
    return reinterpret_cast<uint32_t *>(reinterpret_cast<uintptr_t>(p) + step);
}

// Writes value to columns left..right-1 of rows top..bottom-1, already
// clipped to the screen and not empty.
[[gnu::always_inline]] inline void fill_clipped(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom,
                                              uint32_t value) {
    uint32_t *row = row_start(top) + left;
    const uint32_t count = right - left;
    const uint32_t step = pitch;
    uint32_t rows = bottom - top;
    // Whole rows of a framebuffer without padding are one run of memory: one
    // store loop for all of them (the wallpaper, the taskbar band).
    if (count == static_cast<uint32_t>(width) && step == 4 * count) {
        pc_fill32(row, value, count * rows);
        return;
    }
    // Columns of one to four pixels (a window's sides, a shadow's edge, a
    // star) are most of the calls: that many stores a row and no inner loop.
    switch (count) {
        case 1:
            do {
                row[0] = value;
                row = below(row, step);
            } while (--rows != 0);
            return;
        case 2:
            do {
                row[0] = value;
                row[1] = value;
                row = below(row, step);
            } while (--rows != 0);
            return;
        case 3:
            do {
                row[0] = value;
                row[1] = value;
                row[2] = value;
                row = below(row, step);
            } while (--rows != 0);
            return;
        case 4:
            do {
                row[0] = value;
                row[1] = value;
                row[2] = value;
                row[3] = value;
                row = below(row, step);
            } while (--rows != 0);
            return;
        default:
            break;
    }
    // Rows under 128 pixels (a button, a title bar's end) are stored
    // directly: below that a string store's start-up costs more than the
    // stores, on current CPUs as under the emulator.
    if (count < 128) {
        // Sixteen stores a step, then a jump into the last fifteen for the
        // rest: one store a pixel, nearly, and no loop over the remainder.
        const uint32_t blocks = count / 16;
        const uint32_t rest = count % 16;
        do {
            uint32_t *p = row;
            for (uint32_t n = blocks; n != 0; --n, p += 16) {
                p[0] = value;
                p[1] = value;
                p[2] = value;
                p[3] = value;
                p[4] = value;
                p[5] = value;
                p[6] = value;
                p[7] = value;
                p[8] = value;
                p[9] = value;
                p[10] = value;
                p[11] = value;
                p[12] = value;
                p[13] = value;
                p[14] = value;
                p[15] = value;
            }
            p += rest;
            switch (rest) {
                case 15: p[-15] = value; [[fallthrough]];
                case 14: p[-14] = value; [[fallthrough]];
                case 13: p[-13] = value; [[fallthrough]];
                case 12: p[-12] = value; [[fallthrough]];
                case 11: p[-11] = value; [[fallthrough]];
                case 10: p[-10] = value; [[fallthrough]];
                case 9: p[-9] = value; [[fallthrough]];
                case 8: p[-8] = value; [[fallthrough]];
                case 7: p[-7] = value; [[fallthrough]];
                case 6: p[-6] = value; [[fallthrough]];
                case 5: p[-5] = value; [[fallthrough]];
                case 4: p[-4] = value; [[fallthrough]];
                case 3: p[-3] = value; [[fallthrough]];
                case 2: p[-2] = value; [[fallthrough]];
                case 1: p[-1] = value; [[fallthrough]];
                default: break;
            }
            row = below(row, step);
        } while (--rows != 0);
        return;
    }
    do {
        pc_fill32(row, value, count);
        row = below(row, step);
    } while (--rows != 0);
}

// Fills columns left..right-1 of rows top..bottom-1 after clipping; the edges
// are 64-bit so that no caller's x + w can wrap.
void fill(int64_t left, int64_t top, int64_t right, int64_t bottom, rgb_colour colour) {
    if (pixels == 0) return;
    if (left < clip_x0) left = clip_x0;
    if (top < clip_y0) top = clip_y0;
    if (right > clip_x1) right = clip_x1;
    if (bottom > clip_y1) bottom = clip_y1;
    if (right <= left || bottom <= top) return;
    fill_clipped(static_cast<uint32_t>(left), static_cast<uint32_t>(top), static_cast<uint32_t>(right),
                 static_cast<uint32_t>(bottom), packed(colour));
}

// The pixel values of one text call by coverage level: 15 is the ink,
// packed once; 1 to 14 are mixed towards bg when a glyph first needs them.
// Bit v of made is set once value[v] holds its level.
struct ink_levels {
    rgb_colour fg, bg;
    uint32_t made;
    uint32_t value[16];
};

// Every component of every level v in need: out = (f x v + b x (15 - v) +
// 7) / 15, said as (15 x b + 7 + (f - b) x v) / 15 so that a level costs one
// product per component. No numerator passes 15 x 255 + 7 = 3832, and up to
// there x / 15 is (x x 4370) >> 16, so each quotient lands in its bits by a
// mask or a shift.
constexpr uint32_t fifteenth = 4370;
constexpr bool fifteenths_exact() {
    for (uint32_t x = 0; x <= 15 * 255 + 7; ++x) {
        if ((x * fifteenth) >> 16 != x / 15) return false;
    }
    return true;
}
static_assert(fifteenths_exact());

void make_levels(ink_levels &levels, uint32_t need) {
    levels.made |= need;
    const rgb_colour fg = levels.fg, bg = levels.bg;
    const uint32_t br = bg >> 16 & 0xFF, bgr = bg >> 8 & 0xFF, bb = bg & 0xFF;
    const uint32_t nr = 15 * br + 7, ng = 15 * bgr + 7, nb = 15 * bb + 7;
    // Unsigned differences wrap to the right sum: no numerator is negative.
    const uint32_t dr = (fg >> 16 & 0xFF) - br, dg = (fg >> 8 & 0xFF) - bgr, db = (fg & 0xFF) - bb;
    do {
        const uint32_t v = static_cast<uint32_t>(__builtin_ctz(need));
        need &= need - 1;
        const uint32_t r = (nr + dr * v) * fifteenth & 0xFF0000;
        const uint32_t g = (ng + dg * v) * fifteenth >> 8 & 0xFF00;
        const uint32_t b = (nb + db * v) * fifteenth >> 16;
        levels.value[v] = packed(r | g | b);
    } while (need != 0);
}

// Glyph g into the cell whose top-left pixel is at cell, value n's pixel
// offset[n] bytes past it: only its inked pixels, each written once, two at
// a time.
inline void draw_glyph(uint8_t *cell, uint32_t g, ink_levels &levels, const uint32_t *offset) {
    const uint32_t need = ui_font_ink_levels[g] & ~levels.made;
    if (need != 0) make_levels(levels, need);
    const uint32_t *const level = levels.value;
    const uint8_t(*p)[2] = ui_font_ink + ui_font_ink_from[g];
    const uint8_t(*const end)[2] = ui_font_ink + ui_font_ink_from[g + 1];
    if ((end - p) % 2 != 0) {
        *reinterpret_cast<uint32_t *>(cell + offset[p[0][0]]) = level[p[0][1]];
        ++p;
    }
    for (; p != end; p += 2) {
        *reinterpret_cast<uint32_t *>(cell + offset[p[0][0]]) = level[p[0][1]];
        *reinterpret_cast<uint32_t *>(cell + offset[p[1][0]]) = level[p[1][1]];
    }
}

// A glyph whose cell the clip cuts: only its pixels inside the clip, for a
// cell whose top-left pixel is at (px, py).
void draw_glyph_clipped(uint8_t *cell, int32_t px, int32_t py, uint32_t g, ink_levels &levels,
                        const uint32_t *offset) {
    const uint32_t need = ui_font_ink_levels[g] & ~levels.made;
    if (need != 0) make_levels(levels, need);
    for (uint32_t i = ui_font_ink_from[g]; i < ui_font_ink_from[g + 1]; ++i) {
        const uint32_t n = ui_font_ink[i][0];
        const int32_t x = px + static_cast<int32_t>(n % cell_w), y = py + static_cast<int32_t>(n / cell_w);
        if (x < clip_x0 || x >= clip_x1 || y < clip_y0 || y >= clip_y1) continue;
        *reinterpret_cast<uint32_t *>(cell + offset[n]) = levels.value[ui_font_ink[i][1]];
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

// Cuts off the rows or columns of the clipped rectangle that a hidden box
// covers from side to side at one end; false when nothing is left.
bool leave_hidden(int32_t &left, int32_t &top, int32_t &right, int32_t &bottom) {
    for (int32_t k = 0; k < hidden_count; ++k) {
        const int32_t x0 = hidden_x0[k], x1 = hidden_x1[k];
        // Most boxes lie beside the rectangle: its columns decide that first.
        if (x0 >= right || x1 <= left) continue;
        const int32_t y0 = hidden_y0[k], y1 = hidden_y1[k];
        if (y0 >= bottom || y1 <= top) continue;
        if (x0 <= left && x1 >= right) {
            if (y0 <= top && y1 > top) top = y1;
            if (y1 >= bottom && y0 < bottom) bottom = y0;
        } else if (y0 <= top && y1 >= bottom) {
            if (x0 <= left && x1 > left) left = x1;
            if (x1 >= right && x0 < right) right = x0;
        }
        if (right <= left || bottom <= top) return false;
    }
    return true;
}

// The hidden boxes that cover a text line's rows py to py + 12 from top to
// bottom, as the pen positions px..last[k] from first[k] whose cells they
// cover wholly; returns how many. Most lines have none.
int32_t line_hidden(int32_t py, int32_t *first, int32_t *last) {
    int32_t count = 0;
    for (int32_t k = 0; k < hidden_count; ++k) {
        if (hidden_y0[k] <= py && hidden_y1[k] >= py + static_cast<int32_t>(cell_h)) {
            first[count] = hidden_x0[k];
            last[count] = hidden_x1[k] - static_cast<int32_t>(cell_w);
            ++count;
        }
    }
    return count;
}

// Whether the cell at px lies under one of a line's hidden boxes.
bool cell_hidden(int32_t px, int32_t count, const int32_t *first, const int32_t *last) {
    for (int32_t k = 0; k < count; ++k) {
        if (px >= first[k] && px <= last[k]) return true;
    }
    return false;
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

uint32_t i386_video_frame_bytes() { return pixels ? 2 * pitch * static_cast<uint32_t>(height) : 0; }

int i386_video_frame_memory(uint32_t address, uint32_t bytes) {
    if (pixels == 0 || shadow != 0 || address == 0 || bytes < i386_video_frame_bytes()) return 0;
    const uint32_t frame_bytes = pitch * static_cast<uint32_t>(height);
    pixels = address;
    shadow = address + frame_bytes;
    shadow_known = false;
    return 1;
}

int i386_video_in_ram() { return shadow != 0; }

int i386_video_clip(const video_box *box) {
    if (pixels == 0) return 0;
    // Only a frame in RAM that holds the last frame whole can be redrawn in
    // parts; the screen itself is always drawn whole.
    if (box == nullptr || shadow == 0 || !shadow_known) {
        clip_x0 = clip_y0 = 0;
        clip_x1 = width;
        clip_y1 = height;
        clipping = false;
        full_present = true;
        fresh_frame = false;
        return box == nullptr;
    }
    const int64_t x1 = static_cast<int64_t>(box->x) + box->w, y1 = static_cast<int64_t>(box->y) + box->h;
    clip_x0 = box->x > 0 ? (box->x < width ? box->x : width) : 0;
    clip_y0 = box->y > 0 ? (box->y < height ? box->y : height) : 0;
    clip_x1 = static_cast<int32_t>(x1 < width ? (x1 > clip_x0 ? x1 : clip_x0) : width);
    clip_y1 = static_cast<int32_t>(y1 < height ? (y1 > clip_y0 ? y1 : clip_y0) : height);
    clipping = true;
    // The first box since a present: only the boxes are drawn this time.
    if (fresh_frame) {
        fresh_frame = false;
        full_present = false;
        area_count = 0;
    }
    if (area_count == max_areas) {
        full_present = true;
    } else if (clip_x1 > clip_x0 && clip_y1 > clip_y0) {
        area_x0[area_count] = clip_x0;
        area_y0[area_count] = clip_y0;
        area_x1[area_count] = clip_x1;
        area_y1[area_count++] = clip_y1;
    }
    return 1;
}

namespace {

// Sends the pixels of one row of n that differ from the screen's copy, in
// runs, and brings the copy up to date.
void present_row(const uint32_t *frame, uint32_t *copy, uint32_t *on_screen, uint32_t n) {
    uint32_t x = 0;
    for (;;) {
        // Most of a frame is what the screen already shows: eight pixels a
        // step while they agree.
        while (x + 8 <= n && ((frame[x] ^ copy[x]) | (frame[x + 1] ^ copy[x + 1]) | (frame[x + 2] ^ copy[x + 2]) |
                              (frame[x + 3] ^ copy[x + 3]) | (frame[x + 4] ^ copy[x + 4]) |
                              (frame[x + 5] ^ copy[x + 5]) | (frame[x + 6] ^ copy[x + 6]) |
                              (frame[x + 7] ^ copy[x + 7])) == 0) {
            x += 8;
        }
        while (x < n && frame[x] == copy[x]) ++x;
        if (x == n) return;
        // The run that differs: the copy takes each pixel as it is found,
        // four a step while all four differ; one loop over frame and copy,
        // and no call for the copy, as most runs are a few pixels long.
        const uint32_t start = x;
        copy[x] = frame[x];
        ++x;
        while (x + 4 <= n) {
            const uint32_t a = frame[x], b = frame[x + 1], c = frame[x + 2], d = frame[x + 3];
            if (a == copy[x] || b == copy[x + 1] || c == copy[x + 2] || d == copy[x + 3]) break;
            copy[x] = a;
            copy[x + 1] = b;
            copy[x + 2] = c;
            copy[x + 3] = d;
            x += 4;
        }
        while (x < n && frame[x] != copy[x]) {
            copy[x] = frame[x];
            ++x;
        }
        pc_video_copy(on_screen + start, frame + start, x - start);
    }
}

// Compares columns x0..x1-1 of rows y0..y1-1 and sends what differs.
void present_area(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const uint32_t n = static_cast<uint32_t>(x1 - x0);
    for (uint32_t y = static_cast<uint32_t>(y0); y < static_cast<uint32_t>(y1); ++y) {
        const uint32_t at = y * pitch + 4 * static_cast<uint32_t>(x0);
        present_row(reinterpret_cast<const uint32_t *>(static_cast<uintptr_t>(pixels + at)),
                    reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(shadow + at)),
                    reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(screen + at)), n);
    }
}

}  // namespace

void i386_video_present() {
    if (shadow == 0) return;
    const uint32_t n = static_cast<uint32_t>(width);
    if (!shadow_known) {
        // Whatever the firmware left on the screen: every pixel goes.
        for (uint32_t y = 0; y < static_cast<uint32_t>(height); ++y) {
            const uint32_t at = y * pitch;
            const uint32_t *frame = reinterpret_cast<const uint32_t *>(static_cast<uintptr_t>(pixels + at));
            uint32_t *copy = reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(shadow + at));
            for (uint32_t x = 0; x < n; ++x) copy[x] = frame[x];
            pc_video_copy(reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(screen + at)), frame, n);
        }
        shadow_known = true;
    } else if (full_present) {
        present_area(0, 0, width, height);
    } else {
        // Areas drawn apart may overlap: a pixel sent once matches its copy
        // the second time.
        for (int32_t k = 0; k < area_count; ++k) present_area(area_x0[k], area_y0[k], area_x1[k], area_y1[k]);
    }
    area_count = 0;
    full_present = true;
    fresh_frame = true;
    clip_x0 = clip_y0 = 0;
    clip_x1 = width;
    clip_y1 = height;
    clipping = false;
}

int i386_video_width() { return pixels ? width : 0; }
int i386_video_height() { return pixels ? height : 0; }
uint32_t i386_video_framebuffer_bytes() { return pixels ? pitch * static_cast<uint32_t>(height) : 0; }

void i386_video_hidden(const video_box *boxes, int32_t count) {
    hidden_count = 0;
    for (int32_t k = 0; k < count && hidden_count < video_max_hidden; ++k) {
        const video_box &b = boxes[k];
        if (b.w <= 0 || b.h <= 0) continue;
        // Cut to the screen in 64 bits, so that no edge wraps.
        const int64_t x1 = static_cast<int64_t>(b.x) + b.w, y1 = static_cast<int64_t>(b.y) + b.h;
        hidden_x0[hidden_count] = b.x > 0 ? b.x : 0;
        hidden_y0[hidden_count] = b.y > 0 ? b.y : 0;
        hidden_x1[hidden_count] = static_cast<int32_t>(x1 < width ? x1 : width);
        hidden_y1[hidden_count] = static_cast<int32_t>(y1 < height ? y1 : height);
        if (hidden_x1[hidden_count] > hidden_x0[hidden_count] && hidden_y1[hidden_count] > hidden_y0[hidden_count]) {
            ++hidden_count;
        }
    }
}

// The hot path of every frame: clipped in 32 bits. With w and h positive an
// edge can only overflow upwards, and then it lies past the screen anyway.
void i386_video_rect(int32_t x, int32_t y, int32_t w, int32_t h, rgb_colour colour) {
    // Before a framebuffer is accepted the screen is 0 x 0, so the clipping
    // below already leaves nothing to draw.
    if (w <= 0 || h <= 0) return;
    int32_t right, bottom;
    if (__builtin_add_overflow(x, w, &right) || right > clip_x1) right = clip_x1;
    if (__builtin_add_overflow(y, h, &bottom) || bottom > clip_y1) bottom = clip_y1;
    int32_t left = x > clip_x0 ? x : clip_x0;
    int32_t top = y > clip_y0 ? y : clip_y0;
    if (right <= left || bottom <= top) return;
    if (hidden_count > 0 && !leave_hidden(left, top, right, bottom)) return;
    fill_clipped(static_cast<uint32_t>(left), static_cast<uint32_t>(top), static_cast<uint32_t>(right),
                 static_cast<uint32_t>(bottom), packed(colour));
}

void i386_video_run(int32_t x, int32_t y, int32_t count, rgb_colour colour) {
    if (pixels == 0 || count <= 0 || x < 0 || x >= width || y >= height) return;
    // Reading-order places: y x width + x. The screen holds at most 3840 x
    // 2160 of them, so once cut to it every place fits in 32 bits; only a
    // run from above the screen needs 64 bits to find where it comes in.
    const int32_t screen = width * height;
    int32_t first, end;
    if (y >= 0) {
        first = y * width + x;
        end = count < screen - first ? first + count : screen;
    } else {
        const int64_t reach = static_cast<int64_t>(y) * width + x + count;
        if (reach <= 0) return;
        first = 0;
        end = reach < screen ? static_cast<int32_t>(reach) : screen;
    }
    if (hidden_count == 0 && !clipping && pitch == 4 * static_cast<uint32_t>(width)) {
        pc_fill32(reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(pixels)) + first, packed(colour),
                  static_cast<uint32_t>(end - first));
        return;
    }
    // Padded rows, boxes to leave out or a clip: the rest of the first row,
    // the whole rows and the start of the last, each as a rectangle.
    const uint32_t w = static_cast<uint32_t>(width);
    uint32_t top = static_cast<uint32_t>(first) / w, left = static_cast<uint32_t>(first) % w;
    const uint32_t bottom = static_cast<uint32_t>(end) / w, right = static_cast<uint32_t>(end) % w;
    if (top == bottom) {
        i386_video_rect(static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left), 1,
                        colour);
        return;
    }
    if (left > 0) {
        i386_video_rect(static_cast<int32_t>(left), static_cast<int32_t>(top), width - static_cast<int32_t>(left), 1,
                        colour);
        ++top;
    }
    if (bottom > top) {
        i386_video_rect(0, static_cast<int32_t>(top), width, static_cast<int32_t>(bottom - top), colour);
    }
    if (right > 0) i386_video_rect(0, static_cast<int32_t>(bottom), static_cast<int32_t>(right), 1, colour);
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
    levels.made = 1u << 15;
    levels.value[15] = packed(fg);
    // Every cell pixel's byte offset from the cell's top-left pixel, by
    // value number; a few stores beside the glyphs' dozens of pixels each.
    uint32_t offset[cell_w * cell_h];
    for (uint32_t n = 0, at = 0; n < cell_w * cell_h; n += cell_w, at += pitch) {
#pragma GCC unroll 7
        for (uint32_t c = 0; c < cell_w; ++c) offset[n + c] = at + 4 * c;
    }

    // The last pen positions whose cell lies wholly on the screen. The pen
    // stops advancing past them, and the lines only move down, so neither
    // the advance nor a line feed can wrap.
    const int32_t last_x = width - static_cast<int32_t>(cell_w);
    const int32_t last_y = height - static_cast<int32_t>(cell_h);
    const uint8_t *s = reinterpret_cast<const uint8_t *>(text);
    for (int32_t py = y; py <= last_y; py += line_step) {
        int32_t px = x;
        // A line wholly outside the clip draws nothing; one it cuts tests
        // each cell.
        const bool line_visible = !clipping || (py + static_cast<int32_t>(cell_h) > clip_y0 && py < clip_y1);
        const bool line_cut = clipping && (py < clip_y0 || py + static_cast<int32_t>(cell_h) > clip_y1);
        if (py >= 0 && line_visible) {
            uint8_t *row = reinterpret_cast<uint8_t *>(row_start(static_cast<uint32_t>(py)));
            int32_t first[video_max_hidden], last[video_max_hidden];
            const int32_t hidden = hidden_count > 0 ? line_hidden(py, first, last) : 0;
            while (px <= last_x) {
                // Printable ASCII, the usual byte, is its own glyph; the NUL
                // and the line feed end the line.
                uint32_t c = *s;
                if (c >= first_glyph && c < 0x80) {
                    ++s;
                } else if (c == 0 || c == 0x0A) {
                    break;
                } else {
                    uint32_t length;
                    c = decode(s, &length);
                    s += length;
                    if (c < first_glyph || c > last_glyph) c = '?';
                }
                if (px >= 0 && (hidden == 0 || !cell_hidden(px, hidden, first, last))) {
                    if (!clipping) {
                        draw_glyph(row + 4 * static_cast<uint32_t>(px), c - first_glyph, levels, offset);
                    } else if (px + static_cast<int32_t>(cell_w) > clip_x0 && px < clip_x1) {
                        if (line_cut || px < clip_x0 || px + static_cast<int32_t>(cell_w) > clip_x1) {
                            draw_glyph_clipped(row + 4 * static_cast<uint32_t>(px), px, py, c - first_glyph, levels,
                                               offset);
                        } else {
                            draw_glyph(row + 4 * static_cast<uint32_t>(px), c - first_glyph, levels, offset);
                        }
                    }
                }
                px += static_cast<int32_t>(cell_w);
            }
        }
        // Nothing more of this line fits: on to its line feed, which no
        // character's continuation bytes can swallow.
        while (*s != 0 && *s != 0x0A) ++s;
        if (*s == 0) return;
        ++s;
    }
}
