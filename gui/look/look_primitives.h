// Shapes shared by the files of the look and nobody else: outlines, circles,
// rounded fills and the four line icons. Declared here so the look's files
// (and its tests) reach one definition; the desktop uses original_look.h.
#pragma once

#include <stdint.h>

#include "gui/look/original_look.h"
#include "gui/video.h"

// Top, bottom, left, right: four one-pixel rectangles.
void border_rect(int32_t x, int32_t y, int32_t w, int32_t h, rgb_colour colour);

// One-pixel midpoint circle; r <= 0 draws nothing.
void draw_circle_outline(int32_t cx, int32_t cy, int32_t r, rgb_colour colour);

// Filled rectangle with quarter-circle corners, one rectangle per row. The
// radius is clamped to min(max(r, 0), w / 2, h / 2).
void fill_rounded_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, rgb_colour colour);

// The rows of one fill_rounded_rect call, radius already clamped; h = 0 when
// the call would draw nothing.
struct rounded_shape {
    int32_t x, y, w, h, r;
};
rounded_shape rounded(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r);

// Paints shape in colour except where it meets one of the count later
// shapes, whose every pixel the caller paints afterwards: the same picture
// as painting shape whole first, without writing the hidden pixels twice.
// Later shapes past the first max_later_shapes are painted under as usual.
constexpr int32_t max_later_shapes = 12;
void fill_rounded_visible(const rounded_shape &shape, const rounded_shape *later, int32_t count, rgb_colour colour);

// The rounded panel of i386_look_rounded_panel whose fill leaves out the
// count later shapes (up to max_later_shapes), which the caller paints over
// it afterwards.
void rounded_panel_around(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, rgb_colour fill, rgb_colour border,
                          const rounded_shape *later, int32_t count);

// The rectangle of a cover, as a shape for fill_rounded_visible to leave out.
inline rounded_shape cover_shape(const look_hole &c) { return rounded(c.x, c.y, c.w, c.h, 0); }

// The first covers (up to max_later_shapes) whose rectangles meet shape's
// box, as shapes in out (room for max_later_shapes); returns how many.
int32_t covers_meeting(const rounded_shape &shape, const look_hole *covers, int32_t count, rounded_shape *out);

// Line icons of size s: the background (s x s, the folder s x 3s/4) in bg,
// then the strokes in line.
void icon_folder_line(int32_t x, int32_t y, int32_t s, rgb_colour line, rgb_colour bg);
void icon_globe_line(int32_t x, int32_t y, int32_t s, rgb_colour line, rgb_colour bg);
void icon_terminal_line(int32_t x, int32_t y, int32_t s, rgb_colour line, rgb_colour bg);
void icon_settings_line(int32_t x, int32_t y, int32_t s, rgb_colour line, rgb_colour bg);

// The look's texts come in three tables; German is 1, Czech 2, and every
// other language value falls back to English (0).
constexpr int32_t look_languages = 3;
constexpr int32_t look_language(int32_t language) { return language == 1 || language == 2 ? language : 0; }

// Element count of a text table, for the checks that each language has all.
template <typename T, uint32_t n>
constexpr uint32_t look_count(const T (&)[n]) {
    return n;
}
