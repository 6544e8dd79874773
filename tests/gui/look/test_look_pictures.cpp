// The whole look as pictures: the gallery's desktop of look elements in each
// language and at the smallest and largest screens, against reviewed
// reference images in tests/gui/look/reference/.
#include <gtest/gtest.h>

#include <string>

#include "look_fixture.h"
#include "support/look_scene.h"
#include "support/picture.h"

namespace {

struct scene_case {
    int w, h, language;
    const char *reference;
};

::testing::AssertionResult scene_matches(const scene_case &c) {
    pic::host_screen screen(c.w, c.h);
    ::testing::AssertionResult opened = look_test::open(screen);
    if (!opened) return opened;
    look_scene::draw(c.w, c.h, c.language);
    return pic::matches_reference(screen.snapshot(), c.reference);
}

TEST(LookPictures, DesktopInEnglish) {
    EXPECT_TRUE(scene_matches({1280, 720, 0, "gui/look/reference/look-en.png"}));
}

TEST(LookPictures, DesktopInGerman) {
    EXPECT_TRUE(scene_matches({1280, 720, 1, "gui/look/reference/look-de.png"}));
}

TEST(LookPictures, DesktopInCzech) {
    EXPECT_TRUE(scene_matches({1280, 720, 2, "gui/look/reference/look-cs.png"}));
}

TEST(LookPictures, SmallestScreen) {
    EXPECT_TRUE(scene_matches({640, 400, 0, "gui/look/reference/look-en-640x400.png"}));
}

TEST(LookPictures, LargestScreen) {
    EXPECT_TRUE(scene_matches({3840, 2160, 0, "gui/look/reference/look-en-3840x2160.png"}));
}

}  // namespace
