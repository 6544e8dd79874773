// Pictures in and out: 0x00RRGGBB images, PNG files for people and
// references, binary PPM for the emulator tests. Used by the tests and by the
// host tools alike, so it needs nothing of GoogleTest.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace pic {

// 0x00RRGGBB pixels, row after row.
struct image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

void make_parent_dirs(const std::string &path);

bool load_png(const std::string &path, image &out);
// Both create the folders on the way to path.
bool save_png(const std::string &path, const image &img);
bool save_ppm(const std::string &path, const image &img);

}  // namespace pic
