// look_gallery: pictures of the look for people, a whole desktop of its
// elements drawn by the real code on a host framebuffer. Writes into DIR
// (default build/pictures):
//   look-en.png, look-de.png, look-cs.png   1280 x 720 in each language
//   look-en-640x400.png                     the smallest accepted screen
//   look-en-3840x2160.png                   the largest
// Usage: look_gallery [DIR]
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fakes/boot_info.h"
#include "gui/video.h"
#include "support/look_scene.h"

namespace {

// One host framebuffer handed to the video layer through a boot block.
struct screen {
    int width, height;
    std::vector<uint32_t> memory;
    fake::boot_info info;

    screen(int w, int h) : width(w), height(h), memory(static_cast<size_t>(w) * h, 0) {
        fake::framebuffer_tag fb;
        fb.address = reinterpret_cast<uintptr_t>(memory.data());
        fb.pitch = static_cast<uint32_t>(w) * 4;
        fb.width = static_cast<uint32_t>(w);
        fb.height = static_cast<uint32_t>(h);
        info.framebuffer(fb).end();
        if (i386_video_init(info.address()) != 1) {
            fprintf(stderr, "look_gallery: the video layer refused a %d x %d screen\n", w, h);
            exit(1);
        }
    }
};

bool save(const std::string &path, const screen &s) {
    std::vector<uint8_t> rgb(static_cast<size_t>(s.width) * s.height * 3);
    for (size_t i = 0; i < s.memory.size(); ++i) {
        rgb[i * 3 + 0] = static_cast<uint8_t>(s.memory[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(s.memory[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(s.memory[i]);
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(s.width);
    png.height = static_cast<png_uint_32>(s.height);
    png.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr)) {
        fprintf(stderr, "look_gallery: cannot write %s\n", path.c_str());
        return false;
    }
    printf("%s\n", path.c_str());
    return true;
}

bool render(const std::string &dir, const std::string &name, int w, int h, int language) {
    screen s(w, h);
    look_scene::draw(w, h, language);
    return save(dir + "/" + name, s);
}

}  // namespace

int main(int argc, char **argv) {
    const std::string dir = argc > 1 ? argv[1] : std::string(PELKOR_SOURCE_DIR) + "/build/pictures";
    mkdir(dir.c_str(), 0755);
    bool ok = true;
    for (int language = 0; language < 3; ++language) {
        ok = render(dir, std::string("look-") + look_scene::language_names[language] + ".png", 1280, 720, language) && ok;
    }
    ok = render(dir, "look-en-640x400.png", 640, 400, 0) && ok;
    ok = render(dir, "look-en-3840x2160.png", 3840, 2160, 0) && ok;
    return ok ? 0 : 1;
}
