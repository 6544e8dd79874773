// Pictures in tests: PNG files in and out, and comparison with reviewed
// reference images. On a mismatch the actual image and a difference image are
// written under build/pictures/ for a person to look at; with
// PELKOR_UPDATE_REFERENCES=1 in the environment the reference is rewritten
// instead (review it before committing).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pic {

// 0x00RRGGBB pixels, row after row.
struct image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

bool load_png(const std::string &path, image &out);
bool save_png(const std::string &path, const image &img);

// Compares with the reference PNG at tests/<reference> in the source tree.
::testing::AssertionResult matches_reference(const image &actual, const std::string &reference);

// Where tests write pictures for people: build/pictures/.
std::string output_path(const std::string &name);

}  // namespace pic
