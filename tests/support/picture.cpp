/*
 * Compares a rendered picture with a stored PNG, pixel by pixel. In update mode the picture
 * replaces the reference and nothing is compared. Otherwise a missing reference, a different size
 * or a differing pixel fails the assertion and leaves the actual picture in the output folder,
 * with a difference image when the sizes agree.
 */
#include "picture.h"

#include <stdio.h>
#include <stdlib.h>

namespace pic {

namespace {

// Flattens the path so that the output needs no subfolders: "look/en.png" becomes "look_en".
std::string base_name(const std::string &reference) {
    std::string s = reference;
    for (char &c : s) {
        if (c == '/') c = '_';
    }
    if (s.size() > 4 && s.compare(s.size() - 4, 4, ".png") == 0) s.resize(s.size() - 4);
    return s;
}

}  // namespace

std::string output_path(const std::string &name) {
    const std::string path = std::string(PELKOR_BUILD_DIR) + "/pictures/" + name;
    make_parent_dirs(path);
    return path;
}

::testing::AssertionResult matches_reference(const image &actual, const std::string &reference) {
    const std::string ref_path = std::string(PELKOR_SOURCE_DIR) + "/tests/" + reference;
    const char *update = getenv("PELKOR_UPDATE_REFERENCES");
    // Only the first character counts: "0" or an empty value still compares.
    if (update && update[0] == '1') {
        if (!save_png(ref_path, actual)) return ::testing::AssertionFailure() << "cannot write " << ref_path;
        return ::testing::AssertionSuccess() << "rewrote " << ref_path;
    }
    const std::string name = base_name(reference);
    image expected;
    if (!load_png(ref_path, expected)) {
        save_png(output_path(name + ".actual.png"), actual);
        return ::testing::AssertionFailure() << "no reference image " << ref_path << "; actual written to "
                                             << output_path(name + ".actual.png");
    }
    // The sizes must agree before the loop below, which uses one index for both pixel arrays.
    if (expected.width != actual.width || expected.height != actual.height) {
        save_png(output_path(name + ".actual.png"), actual);
        return ::testing::AssertionFailure() << reference << ": size " << actual.width << "x" << actual.height
                                             << " but the reference is " << expected.width << "x"
                                             << expected.height;
    }
    image diff;
    diff.width = actual.width;
    diff.height = actual.height;
    diff.pixels.assign(actual.pixels.size(), 0);
    size_t differing = 0;
    int first_x = -1, first_y = -1;
    for (size_t i = 0; i < actual.pixels.size(); ++i) {
        const uint32_t a = actual.pixels[i] & 0xFFFFFF;
        const uint32_t e = expected.pixels[i] & 0xFFFFFF;
        if (a != e) {
            // The old count is tested, so only the first difference sets the position: index 1290
            // at width 640 gives (10, 2).
            if (differing++ == 0) {
                first_x = static_cast<int>(i % actual.width);
                first_y = static_cast<int>(i / actual.width);
            }
            diff.pixels[i] = 0xFF00FF;
        } else {
            // The unchanged picture, dimmed, so the marked pixels stand out.
            diff.pixels[i] = (a >> 2) & 0x3F3F3F;
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    save_png(output_path(name + ".actual.png"), actual);
    save_png(output_path(name + ".diff.png"), diff);
    char first[64];
    snprintf(first, sizeof first, "(%d, %d)", first_x, first_y);
    return ::testing::AssertionFailure() << reference << ": " << differing << " pixels differ, the first at " << first
                                         << "; see " << output_path(name + ".actual.png") << " and "
                                         << output_path(name + ".diff.png");
}

}  // namespace pic
