// Shared pieces of the look's tests: a host screen cleared to a colour no
// look element uses, and pixel regions read back as rows of characters so a
// case can state the expected picture.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_screen.h"

namespace look_test {

// Never painted by the look: any pixel still this colour was left alone.
constexpr uint32_t paper = 0x7F007F;

// Accepts the screen with the video layer and clears it to paper.
inline ::testing::AssertionResult open(pic::host_screen &screen) {
    if (!screen.init()) return ::testing::AssertionFailure() << "video layer refused the host screen";
    screen.clear(paper);
    return ::testing::AssertionSuccess();
}

// The region (x, y, w, h) as rows of characters: paper is '.', each colour of
// the legend its character, anything else '?'. Pixels off the screen read 'x'.
inline std::vector<std::string> art(const pic::host_screen &screen, int x, int y, int w, int h,
                                    const std::map<uint32_t, char> &legend) {
    std::vector<std::string> rows;
    for (int r = y; r < y + h; ++r) {
        std::string row;
        for (int c = x; c < x + w; ++c) {
            if (c < 0 || r < 0 || c >= screen.width() || r >= screen.height()) {
                row += 'x';
                continue;
            }
            const uint32_t p = screen.pixel(c, r);
            if (p == paper) {
                row += '.';
                continue;
            }
            const auto found = legend.find(p);
            row += found == legend.end() ? '?' : found->second;
        }
        rows.push_back(row);
    }
    return rows;
}

// Pixels of one colour inside the region.
inline int count(const pic::host_screen &screen, int x, int y, int w, int h, uint32_t colour) {
    int n = 0;
    for (int r = y; r < y + h; ++r) {
        for (int c = x; c < x + w; ++c) {
            if (c >= 0 && r >= 0 && c < screen.width() && r < screen.height() && screen.pixel(c, r) == colour) ++n;
        }
    }
    return n;
}

// Every pixel of the region in one colour.
inline bool all(const pic::host_screen &screen, int x, int y, int w, int h, uint32_t colour) {
    return count(screen, x, y, w, h, colour) == w * h;
}

// Two pictures of one size, pixel for pixel; names the first difference.
inline ::testing::AssertionResult same(const pic::image &actual, const pic::image &expected) {
    if (actual.width != expected.width || actual.height != expected.height) {
        return ::testing::AssertionFailure() << "sizes differ";
    }
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < actual.pixels.size(); ++i) {
        if (actual.pixels[i] != expected.pixels[i] && differing++ == 0) first = i;
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    char where[96];
    snprintf(where, sizeof where, "%zu pixels differ, the first at (%zu, %zu): %06X, expected %06X", differing,
             first % actual.width, first / actual.width, actual.pixels[first], expected.pixels[first]);
    return ::testing::AssertionFailure() << where;
}

inline ::testing::AssertionResult differ(const pic::image &a, const pic::image &b) {
    if (a.pixels != b.pixels) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the pictures are the same";
}

}  // namespace look_test
