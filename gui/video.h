// The drawing surface: the loader's linear framebuffer, judged once at boot,
// filled with clipped rectangles and UTF-8 text in the 7 x 13 UI font.
#pragma once

#include <stdint.h>

// 0x00RRGGBB; the top byte is ignored.
typedef uint32_t rgb_colour;

// 1 when the boot information's first framebuffer tag is a usable 32-bit RGB
// framebuffer (the video state is then set), 0 otherwise.
int i386_video_init(uint32_t boot_info);

int i386_video_width();
int i386_video_height();
uint32_t i386_video_framebuffer_bytes();  // pitch x height, 0 before init

// The frame in RAM: with memory for it the drawing lands in a frame of the
// screen's layout in RAM, and i386_video_present sends the screen, row by
// row in runs, only the pixels that differ from a second RAM copy of what
// it shows (reading video memory back is as slow as writing it). Without,
// drawing goes straight to the framebuffer and present does nothing.
uint32_t i386_video_frame_bytes();  // both buffers, 2 x pitch x height; 0 before init
// 1 when bytes at address (at least i386_video_frame_bytes) now hold the
// frame; once only. The first present then sends every pixel.
int i386_video_frame_memory(uint32_t address, uint32_t bytes);
int i386_video_in_ram();
void i386_video_present();

void i386_video_rect(int32_t x, int32_t y, int32_t w, int32_t h, rgb_colour colour);
void i386_video_border(int32_t x, int32_t y, int32_t w, int32_t h, rgb_colour colour);

// Fills count pixels in reading order from (x, y), 0 <= x < width: on along
// row y, then from column 0 of each next row, as far as the screen goes.
// Rows without padding make it one store run, however many row ends it
// crosses; hidden boxes leave out what they cover, as for a rectangle.
void i386_video_run(int32_t x, int32_t y, int32_t count, rgb_colour colour);

// Rectangles that the caller paints over with opaque paint later in the
// frame, whatever is drawn there now: rectangle rows and columns and glyph
// cells wholly under one are left out, which changes nothing on the screen
// once the frame is done. The video layer keeps a copy of the first
// video_max_hidden; count 0 draws everything again.
struct video_box {
    int32_t x, y, w, h;
};
constexpr int32_t video_max_hidden = 16;
void i386_video_hidden(const video_box *boxes, int32_t count);

// Limits drawing to a box of the screen until the next present, which then
// compares only the boxes drawn since the last one: a frame in RAM that
// holds the last frame whole is redrawn where it can have changed, the whole
// frame composed once per box, nothing drawn before the first box. Null
// draws the whole screen. Returns 1 when
// the drawing is so limited (or null was asked), 0 when it goes on over the
// whole screen: drawing straight to the screen, or before the first present.
int i386_video_clip(const video_box *box);

// Draws NUL-terminated UTF-8 text with its first cell's top-left at (x, y).
// Partial-coverage pixels are mixed towards bg, which must be the colour just
// painted under the text; bg itself is never painted.
void i386_video_text(int32_t x, int32_t y, const char *text, rgb_colour fg, rgb_colour bg);

void i386_video_serial_info();

// 352 glyphs (U+0020..U+017F) of 7 x 13 four-bit coverage, 46 bytes each;
// text lines are 16 pixels apart.
constexpr uint32_t ui_font_first_glyph = 0x20;
constexpr uint32_t ui_font_last_glyph = 0x17F;
constexpr uint32_t ui_font_cell_w = 7;
constexpr uint32_t ui_font_cell_h = 13;
constexpr uint32_t ui_font_line_step = 16;
constexpr uint32_t ui_font_glyphs = 352;
constexpr uint32_t ui_font_glyph_bytes = 46;
extern const uint8_t ui_font_pixels_0[ui_font_glyphs * ui_font_glyph_bytes];
// The same glyphs as the generator also writes them for drawing: every
// glyph's inked pixels in row order, each as its value number (row x 7 +
// column) and its coverage 1..15; glyph g's run from ui_font_ink_from[g] up
// to ui_font_ink_from[g + 1], and bit v of ui_font_ink_levels[g] set when
// one of them has coverage v.
extern const uint8_t ui_font_ink[][2];
extern const uint16_t ui_font_ink_from[ui_font_glyphs + 1];
extern const uint16_t ui_font_ink_levels[ui_font_glyphs];
