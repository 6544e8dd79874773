// look_gallery: pictures of the look for people, a whole desktop of its
// elements drawn by the real code on a host framebuffer. Writes into DIR
// (default build/pictures):
//   look-en.png, look-de.png, look-cs.png   1280 x 720 in each language
//   look-en-640x400.png                     the smallest accepted screen
//   look-en-3840x2160.png                   the largest
// Usage: look_gallery [DIR]
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "support/host_screen.h"
#include "support/look_scene.h"

namespace {

bool render(const std::string &dir, const std::string &name, int w, int h, int language) {
    pic::host_screen s(w, h);
    if (!s.init()) {
        fprintf(stderr, "look_gallery: the video layer refused a %d x %d screen\n", w, h);
        return false;
    }
    look_scene::draw(w, h, language);
    const std::string path = dir + "/" + name;
    if (!pic::save_png(path, s.snapshot())) {
        fprintf(stderr, "look_gallery: cannot write %s\n", path.c_str());
        return false;
    }
    printf("%s\n", path.c_str());
    return true;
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
