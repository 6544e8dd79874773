// The look's shapes drawn the straightforward way, one rectangle per row and
// nothing skipped, for comparing the look's faster drawing with pixel for
// pixel. Deliberately plain: divisions where the look steps, 64-bit sums
// where it is careful.
#pragma once

#include <stdint.h>

#include "gui/video.h"

namespace look_reference {

// The midpoint circle, eight single pixels a step.
inline void circle_outline(int32_t cx, int32_t cy, int32_t r, rgb_colour colour) {
    if (r <= 0) return;
    int32_t px = r, py = 0, d = 1 - r;
    while (py <= px) {
        const int32_t points[8][2] = {{cx + px, cy + py}, {cx + py, cy + px}, {cx - py, cy + px}, {cx - px, cy + py},
                                      {cx - px, cy - py}, {cx - py, cy - px}, {cx + py, cy - px}, {cx + px, cy - py}};
        for (const auto &p : points) i386_video_rect(p[0], p[1], 1, 1, colour);
        ++py;
        if (d < 0) {
            d += 2 * py + 1;
        } else {
            --px;
            d += 2 * (py - px) + 1;
        }
    }
}

// A filled rectangle with quarter-circle corners: per row, the inset is r' - t
// for the largest t in 0..r' with t*t + dy*dy <= r'*r'.
inline void rounded_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, rgb_colour colour) {
    if (w <= 0 || h <= 0) return;
    int64_t rr = r > 0 ? r : 0;
    if (2 * rr > w) rr = w / 2;
    if (h < 2 * rr) rr = h / 2;
    for (int64_t i = 0; i < h; ++i) {
        int64_t inset = 0;
        if (rr > 0 && (i < rr || i >= h - rr)) {
            const int64_t dy = i < rr ? rr - i : rr - (h - 1 - i);
            int64_t t = rr;
            while (t * t + dy * dy > rr * rr) --t;
            inset = rr - t;
        }
        i386_video_rect(static_cast<int32_t>(x + inset), static_cast<int32_t>(y + i),
                        static_cast<int32_t>(w - 2 * inset), 1, colour);
    }
}

// The wallpaper: a full-width gradient row per row, 130 stars, then the hill
// one row at a time.
inline void wallpaper(int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    for (int64_t i = 0; i < h; ++i) {
        const uint32_t red = static_cast<uint32_t>(9 + 9 * i / h);
        const uint32_t green = static_cast<uint32_t>(16 + 16 * i / h);
        const uint32_t blue = static_cast<uint32_t>(39 + 24 * i / h);
        i386_video_rect(0, static_cast<int32_t>(i), w, 1, red << 16 | green << 8 | blue);
    }
    const int64_t band = 3 * static_cast<int64_t>(h) / 4;
    if (band > 0) {
        for (int64_t k = 0; k < 130; ++k) {
            const int32_t size = k % 5 == 0 ? 2 : 1;
            i386_video_rect(static_cast<int32_t>((71 + 7919 * k) % w), static_cast<int32_t>((29 + 3571 * k) % band),
                            size, size, 0xB1CDE6);
        }
    }
    if (h >= 3) {
        const int64_t t = h / 3;
        for (int64_t j = 0; j < t; ++j) {
            const int64_t half = j * w / t;
            i386_video_rect(static_cast<int32_t>(w / 2 - half), static_cast<int32_t>(2 * static_cast<int64_t>(h) / 3 + j),
                            static_cast<int32_t>(2 * half + 1), 1, 0x0A1627);
        }
    }
}

}  // namespace look_reference
