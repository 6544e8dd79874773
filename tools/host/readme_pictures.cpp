// readme_pictures: the README's pictures of the desktop, one per language,
// rendered by the real desktop on a host framebuffer: Settings, the Task
// Manager and the Terminal open, the Terminal on top after "mem". Writes
// into DIR (default docs/ of the source tree):
//   desktop-en.png, desktop-de.png, desktop-cz.png   1280 x 720
// Usage: readme_pictures [DIR]     (make pictures)
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "fakes/fake_platform.h"
#include "gui/desktop/desktop_internal.h"
#include "support/host_screen.h"

namespace {

constexpr int width = 1280;
constexpr int height = 720;

// Opens the app and puts its window at (x, y) with the given size, as a drag
// and a larger screen would have left it.
void place(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    open_app(id);
    windows32[id].x = x;
    windows32[id].y = y;
    windows32[id].width = w;
    windows32[id].height = h;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string dir = argc > 1 ? argv[1] : std::string(PELKOR_SOURCE_DIR) + "/docs";

    pic::host_screen screen(width, height);
    if (!screen.init()) {
        fprintf(stderr, "readme_pictures: the video layer refused the screen\n");
        return 1;
    }

    // 09:41 on 14.03.2025, a 2.4 GHz processor, a mouse that answers.
    fake::set_clock(2025, 3, 14, 9, 41);
    fake::cpuid_leaves[0] = {0x16, 0, 0, 0};
    fake::cpuid_leaves[0x16] = {2400, 0, 0, 0};
    fake::i8042_mode = fake::controller_mode::answers;
    fake::i8042_config = 0x41;

    desktop_start(2046, 1183744, 2048);
    place(app_settings, 140, 20, 470, 400);
    place(app_task_manager, 640, 30, 600, 390);
    place(app_terminal, 300, 400, 620, 230);
    for (uint8_t key : {0x32, 0x12, 0x32, 0x1C, 0x23, 0x12, 0x26, 0x19}) key_dispatch(key);  // mem, Enter, help
    mouse_x = 780;
    mouse_y = 576;

    constexpr const char *names[3] = {"en", "de", "cz"};
    bool ok = true;
    for (int32_t language = 0; language < 3; ++language) {
        gui_language = language;
        redraw();
        const std::string path = dir + "/desktop-" + names[language] + ".png";
        if (pic::save_png(path, screen.snapshot())) {
            printf("%s\n", path.c_str());
        } else {
            fprintf(stderr, "readme_pictures: cannot write %s\n", path.c_str());
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
