// The look's primitives: outlines, midpoint circles, rounded fills, the
// rounded panel and the four line icons. Every shape is a run of
// i386_video_rect calls; nothing here keeps state.
#include "gui/look_primitives.h"
#include "gui/original_look.h"

void border_rect(int32_t x, int32_t y, int32_t w, int32_t h, rgb_colour colour) {
    i386_video_rect(x, y, w, 1, colour);
    i386_video_rect(x, y + h - 1, w, 1, colour);
    i386_video_rect(x, y, 1, h, colour);
    i386_video_rect(x + w - 1, y, 1, h, colour);
}

static void dot(int32_t x, int32_t y, rgb_colour colour) { i386_video_rect(x, y, 1, 1, colour); }

void draw_circle_outline(int32_t cx, int32_t cy, int32_t r, rgb_colour colour) {
    if (r <= 0) return;
    int32_t px = r;
    int32_t py = 0;
    int32_t d = 1 - r;
    while (py <= px) {
        dot(cx + px, cy + py, colour);
        dot(cx + py, cy + px, colour);
        dot(cx - py, cy + px, colour);
        dot(cx - px, cy + py, colour);
        dot(cx - px, cy - py, colour);
        dot(cx - py, cy - px, colour);
        dot(cx + py, cy - px, colour);
        dot(cx + px, cy - py, colour);
        ++py;
        if (d < 0) {
            d += 2 * py + 1;
        } else {
            --px;
            d += 2 * (py - px) + 1;
        }
    }
}

// Columns a row dy above or below the corner circle's centre row is cut by:
// r - t for the largest t in 0..r with t*t + dy*dy <= r*r. The products are
// 64-bit so that a radius clamped from a huge width cannot overflow.
static int32_t corner_inset(int32_t r, int32_t dy) {
    const int64_t limit = static_cast<int64_t>(r) * r - static_cast<int64_t>(dy) * dy;
    int32_t t = r;
    while (t > 0 && static_cast<int64_t>(t) * t > limit) --t;
    return r - t;
}

void fill_rounded_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, rgb_colour colour) {
    if (w <= 0 || h <= 0) return;
    int32_t rr = r > 0 ? r : 0;
    if (2 * static_cast<int64_t>(rr) > w) rr = w / 2;
    if (h < 2 * rr) rr = h / 2;
    for (int32_t i = 0; i < h; ++i) {
        int32_t inset = 0;
        if (i < rr) {
            inset = corner_inset(rr, rr - i);
        } else if (i >= h - rr) {
            inset = corner_inset(rr, rr - (h - 1 - i));
        }
        i386_video_rect(x + inset, y + i, w - 2 * inset, 1, colour);
    }
}

void i386_look_rounded_panel(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, rgb_colour fill,
                             rgb_colour border) {
    if (w > 0 && h > 0) fill_rounded_rect(x, y, w, h, r, border);
    if (w > 2 && h > 2) fill_rounded_rect(x + 1, y + 1, w - 2, h - 2, (r > 1 ? r : 1) - 1, fill);
}

void icon_folder_line(int32_t x, int32_t y, int32_t s, rgb_colour line, rgb_colour bg) {
    const int32_t h = (3 * s) / 4;
    i386_video_rect(x, y, s, h, bg);
    i386_video_rect(x + 2, y + 5, s - 4, 2, line);
    i386_video_rect(x + 2, y + h - 3, s - 4, 2, line);
    i386_video_rect(x + 2, y + 5, 2, h - 7, line);
    i386_video_rect(x + s - 4, y + 5, 2, h - 7, line);
    i386_video_rect(x + 5, y + 1, s / 3, 2, line);
    i386_video_rect(x + 5, y + 1, 2, 5, line);
    i386_video_rect(x + s / 3 + 4, y + 3, s / 4, 2, line);
}

void icon_globe_line(int32_t x, int32_t y, int32_t s, rgb_colour line, rgb_colour bg) {
    const int32_t g = s / 2;
    i386_video_rect(x, y, s, s, bg);
    draw_circle_outline(x + g, y + g, g - 2, line);
    i386_video_rect(x + g, y + 3, 1, 2 * g - 5, line);
    i386_video_rect(x + 3, y + g, 2 * g - 5, 1, line);
    draw_circle_outline(x + g, y + g, s / 4 - 1, line);
}

void icon_terminal_line(int32_t x, int32_t y, int32_t s, rgb_colour line, rgb_colour bg) {
    const int32_t t = s / 3;
    const int32_t y1 = y + t;
    i386_video_rect(x, y, s, s, bg);
    i386_video_rect(x + 3, y1, 5, 2, line);
    // The prompt's slanted stroke, stepping down and to the left.
    for (int32_t k = 0; k < 4; ++k) dot(x + 8 - k, y1 + 2 + k, line);
    i386_video_rect(x + s / 2, y1 + 6, t, 2, line);
}

void icon_settings_line(int32_t x, int32_t y, int32_t s, rgb_colour line, rgb_colour bg) {
    const int32_t cx = x + s / 2;
    const int32_t cy = y + s / 2;
    i386_video_rect(x, y, s, s, bg);
    draw_circle_outline(cx, cy, s / 4, line);
    draw_circle_outline(cx, cy, s / 8, line);
    i386_video_rect(cx - 1, y + 2, 2, 5, line);
    i386_video_rect(cx - 1, y + s - 7, 2, 5, line);
    i386_video_rect(x + 2, cy - 1, 5, 2, line);
    i386_video_rect(x + s - 7, cy - 1, 5, 2, line);
}
