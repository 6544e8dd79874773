// Whole frames through the host renderer against reviewed reference
// pictures: the desktop's states in the three languages at 1280 x 720, and
// the smallest screen.
#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "frame_scenes.h"
#include "support/picture.h"

namespace {

using desktop_test::frame_screen;

const char *const language_names[] = {"en", "de", "cz"};

TEST(DesktopFrame, ScenesMatchTheReferencePictures) {
    for (const desktop_test::scene &s : desktop_test::scenes) {
        for (int32_t language = 0; language < 3; ++language) {
            const std::string name = std::string(s.name) + "-" + language_names[language];
            SCOPED_TRACE(name);
            pic::host_screen &screen = frame_screen(1280, 720);
            s.prepare();
            gui_language = language;
            redraw();
            EXPECT_TRUE(pic::matches_reference(screen.snapshot(), "gui/desktop/reference/" + name + ".png"));
        }
    }
}

TEST(DesktopFrame, SmallestScreenMatchesItsReferencePicture) {
    pic::host_screen &screen = frame_screen(640, 400);
    open_app(app_files);
    open_app(app_settings);
    menu = 1;
    redraw();
    EXPECT_TRUE(pic::matches_reference(screen.snapshot(), "gui/desktop/reference/small-640x400.png"));
}

}  // namespace
