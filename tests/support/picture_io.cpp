/*
 * Converts between 0x00RRGGBB pixels and picture files. Loading lets libpng fill the pixel words
 * directly, while both savers first repack them into three bytes per pixel through rgb_bytes.
 * Failures come back as false.
 */
#include "picture_io.h"

#include <png.h>
#include <stdio.h>
#include <sys/stat.h>

namespace pic {

void make_parent_dirs(const std::string &path) {
    // Starting at 1 skips a leading slash. "/a/b/c.png" makes /a, then /a/b; a folder that already
    // exists just makes mkdir fail, which is harmless.
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    }
}

namespace {

std::vector<uint8_t> rgb_bytes(const image &img) {
    std::vector<uint8_t> rgb(img.pixels.size() * 3);
    for (size_t i = 0; i < img.pixels.size(); ++i) {
        rgb[i * 3 + 0] = static_cast<uint8_t>(img.pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(img.pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(img.pixels[i]);
    }
    return rgb;
}

}  // namespace

bool load_png(const std::string &path, image &out) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    // On a little-endian host the bytes B, G, R, A read as 0xAARRGGBB, so clearing the alpha
    // afterwards is enough.
    png.format = PNG_FORMAT_BGRA;
    out.width = static_cast<int>(png.width);
    out.height = static_cast<int>(png.height);
    // The size is known only after the header is read. A failure from here on leaves out already
    // changed.
    out.pixels.assign(static_cast<size_t>(png.width) * png.height, 0);
    if (!png_image_finish_read(&png, nullptr, out.pixels.data(), 0, nullptr)) return false;
    for (uint32_t &p : out.pixels) p &= 0x00FFFFFF;
    return true;
}

bool save_png(const std::string &path, const image &img) {
    make_parent_dirs(path);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(img.width);
    png.height = static_cast<png_uint_32>(img.height);
    png.format = PNG_FORMAT_RGB;
    const std::vector<uint8_t> rgb = rgb_bytes(img);
    return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

bool save_ppm(const std::string &path, const image &img) {
    make_parent_dirs(path);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const std::vector<uint8_t> rgb = rgb_bytes(img);
    fprintf(f, "P6\n%d %d\n255\n", img.width, img.height);
    const bool written = fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    // fclose comes first so that the file is closed even after a short write; it also reports
    // errors in flushing buffered data.
    return fclose(f) == 0 && written;
}

}  // namespace pic
