// The framebuffer copy of the text console: the console's record of its cells
// painted into the loader's direct-RGB framebuffer of any packable depth.
#include "fb_text.h"

#include "kernel/dev/bytes.h"
#include "kernel/dev/console.h"
#include "gui/video.h"
#include "kernel/dev/pci.h"

namespace {

constexpr uint32_t columns = 80;
constexpr uint32_t rows = 25;
constexpr uint32_t cell_w = ui_font_cell_w;
constexpr uint32_t cell_h = ui_font_cell_h;
constexpr uint32_t line_step = ui_font_line_step;
constexpr uint32_t first_glyph = ui_font_first_glyph;
constexpr uint32_t last_glyph = ui_font_last_glyph;

constexpr uint64_t one_mib = 0x100000;
constexpr uint64_t four_gib = 0x100000000ull;
// Past this a width or height is no display's: refused before any product.
constexpr uint32_t max_side = 16384;

// The 16 colours of the VGA text attribute, as the standard palette shows them.
constexpr uint32_t vga_palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// Set only by a successful fb_text_start; base 0 means "not running".
uint32_t base;
uint32_t pitch;
uint32_t width;
uint32_t height;
uint32_t pixel_bytes;
uint8_t fields[6];  // red pos, red bits, green pos, green bits, blue pos, blue bits
int32_t left;       // the grid's top-left pixel; negative on a screen smaller than the grid
int32_t top;

// Coverage levels of the last attribute painted: packed pixel values for
// coverage 0 (the background) to 15 (the ink).
uint8_t levels_attribute;
bool levels_made;
uint32_t levels[16];

uint32_t field(uint32_t component, uint8_t pos, uint8_t bits) {
    return (component * ((1u << bits) - 1) + 127) / 255 << pos;
}

uint32_t packed(uint32_t rgb) {
    return field(rgb >> 16 & 0xFF, fields[0], fields[1]) | field(rgb >> 8 & 0xFF, fields[2], fields[3]) |
           field(rgb & 0xFF, fields[4], fields[5]);
}

void make_levels(uint8_t attribute) {
    const uint32_t fg = vga_palette[attribute & 0xF];
    const uint32_t bg = vga_palette[attribute >> 4 & 0xF];
    for (uint32_t v = 0; v < 16; ++v) {
        uint32_t mixed = 0;
        for (uint32_t shift = 0; shift <= 16; shift += 8) {
            const uint32_t f = fg >> shift & 0xFF;
            const uint32_t b = bg >> shift & 0xFF;
            mixed |= (f * v + b * (15 - v) + 7) / 15 << shift;
        }
        levels[v] = packed(mixed);
    }
    levels_attribute = attribute;
    levels_made = true;
}

void put_pixel(uint32_t x, uint32_t y, uint32_t value) {
    uint8_t *p = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(base + y * pitch + x * pixel_bytes));
    for (uint32_t i = 0; i < pixel_bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// One 7 x 16 cell: the glyph in the top 13 rows over the attribute's
// background. A cell not wholly on the screen is left out.
void paint(uint32_t index) {
    const int64_t x0 = left + static_cast<int64_t>(index % columns * cell_w);
    const int64_t y0 = top + static_cast<int64_t>(index / columns * line_step);
    if (x0 < 0 || y0 < 0 || x0 + cell_w > width || y0 + line_step > height) return;
    const uint8_t attribute = static_cast<uint8_t>(console_cells[index] >> 8);
    if (!levels_made || attribute != levels_attribute) make_levels(attribute);
    uint32_t c = console_cells[index] & 0xFF;
    if (c < first_glyph || c > last_glyph) c = '?';
    const uint8_t *glyph = ui_font_pixels_0 + (c - first_glyph) * ui_font_glyph_bytes;
    const uint32_t x = static_cast<uint32_t>(x0);
    const uint32_t y = static_cast<uint32_t>(y0);
    for (uint32_t r = 0; r < line_step; ++r) {
        for (uint32_t col = 0; col < cell_w; ++col) {
            uint32_t v = 0;
            if (r < cell_h) {
                // Two coverage values to a byte, the earlier one in the high half.
                const uint32_t i = r * cell_w + col;
                v = glyph[i >> 1] >> (i & 1 ? 0 : 4) & 0xF;
            }
            put_pixel(x + col, y + r, levels[v]);
        }
    }
}

void paint_cells(uint32_t first, uint32_t count) {
    for (uint32_t i = first; i < first + count && i < columns * rows; ++i) paint(i);
}

bool field_fits(uint8_t pos, uint8_t bits, uint32_t bpp) { return bits >= 1 && bits <= 8 && pos + bits <= bpp; }

}  // namespace

void fb_text_stop() {
    console_repaint = nullptr;
    base = 0;
}

int fb_text_start(uint32_t boot_info) {
    if (boot_info == 0 || boot_info % 8 != 0) return 0;
    const uint8_t *info = phys_ptr(boot_info);
    const uint32_t total = load_u32(info);
    if (!info_size_sane(total)) return 0;
    const uint8_t *tag = first_tag(info, total, tag_framebuffer, framebuffer_tag_min);
    if (tag == nullptr || tag[fb_type] != 1) return 0;

    const uint64_t address = load_u64(tag + fb_address);
    const uint32_t row_bytes = load_u32(tag + fb_pitch);
    const uint32_t w = load_u32(tag + fb_width);
    const uint32_t h = load_u32(tag + fb_height);
    const uint32_t bpp = tag[fb_bpp];
    if (bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) return 0;
    const uint32_t bytes = (bpp + 7) / 8;
    if (w == 0 || h == 0 || w > max_side || h > max_side || row_bytes < w * bytes) return 0;
    const uint64_t span = static_cast<uint64_t>(row_bytes) * h;
    if (address < one_mib || address >= four_gib || span > four_gib - address) return 0;
    const uint8_t *f = tag + fb_red_pos;
    if (!field_fits(f[0], f[1], bpp) || !field_fits(f[2], f[3], bpp) || !field_fits(f[4], f[5], bpp)) return 0;
    // Past the display device's memory lie other devices' registers: only the
    // rows inside it are the screen, and with none the shell is on serial only.
    uint32_t shown = h;
    uint64_t room = 0;
    if (i386_pci_display_room(address, &room) && span > room) {
        // room is below span, which lies below 4 GiB: a 32-bit division.
        shown = static_cast<uint32_t>(room) / row_bytes;
        if (shown == 0) return 0;
    }

    base = static_cast<uint32_t>(address);
    pitch = row_bytes;
    width = w;
    height = shown;
    pixel_bytes = bytes;
    for (uint32_t i = 0; i < 6; ++i) fields[i] = f[i];
    left = (static_cast<int32_t>(w) - static_cast<int32_t>(columns * cell_w)) / 2;
    top = (static_cast<int32_t>(shown) - static_cast<int32_t>(rows * line_step)) / 2;
    levels_made = false;

    // Black around the grid, then every cell the console has written so far.
    for (uint32_t y = 0; y < shown; ++y) {
        for (uint32_t x = 0; x < w; ++x) put_pixel(x, y, 0);
    }
    paint_cells(0, columns * rows);
    console_repaint = paint_cells;
    return 1;
}
