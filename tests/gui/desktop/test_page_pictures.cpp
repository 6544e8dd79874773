// Reviewed pictures of every page in every language: the app opened on a
// 1280 x 720 desktop and the frame drawn by redraw, then the window with its
// shadow cut out and compared pixel for pixel with
// tests/gui/desktop/reference/pages/<page>-<language>.png.
#include <stdint.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "pages_fixture.h"
#include "support/picture.h"

namespace {

struct page_picture {
    int32_t app;
    const char *name;
};

constexpr page_picture pictures[] = {
    {app_this_pc, "this-pc"},   {app_files, "files"},      {app_terminal, "terminal"},
    {app_settings, "settings"}, {app_task_manager, "task-manager"}, {app_firewall, "firewall"},
    {app_trash, "trash"},       {app_installer, "installer"}, {app_media, "media"},
    {app_browser, "browser"},
};

constexpr const char *language_names[3] = {"en", "de", "cz"};

// The window of app id as a person sees it after opening it: the Terminal
// after "mem" and with "ver" typed, every other page with the start-up state.
pic::image window_picture(int32_t id, int language, int32_t accent_theme) {
    pic::host_screen &screen = pages_test::start();
    gui_language = language;
    theme = accent_theme;
    open_app(id);
    if (id == app_terminal) {
        // Each picture starts from the terminal's power-on state.
        term_line[0] = 0;
        term_len = 0;
        strcpy(term_out, "help, mem, version, clear");
        for (uint8_t key : {0x32, 0x12, 0x32, 0x1C, 0x2F, 0x12, 0x13}) key_dispatch(key);
    }
    // The pointer stays out of the picture.
    mouse_x = 1270;
    mouse_y = 10;
    redraw();
    const desktop_window &win = windows32[id];
    const pic::image whole = screen.snapshot();
    pic::image cut;
    cut.width = win.width + 7;  // the far shadow reaches 7 to the right, 9 down
    cut.height = win.height + 9;
    for (int y = 0; y < cut.height; ++y) {
        for (int x = 0; x < cut.width; ++x) cut.pixels.push_back(whole.at(win.x + x, win.y + y));
    }
    return cut;
}

TEST(PagePictures, EveryPageInEveryLanguage) {
    for (const page_picture &p : pictures) {
        for (int language = 0; language < 3; ++language) {
            const std::string name = std::string(p.name) + "-" + language_names[language];
            SCOPED_TRACE(name);
            EXPECT_TRUE(pic::matches_reference(window_picture(p.app, language, 0),
                                               "gui/desktop/reference/pages/" + name + ".png"));
        }
    }
}

// The other accent: the headings, the selected language button's border and
// the RAM heading of Settings change colour.
TEST(PagePictures, SettingsInTheSecondAccent) {
    EXPECT_TRUE(pic::matches_reference(window_picture(app_settings, 0, 1),
                                       "gui/desktop/reference/pages/settings-en-accent.png"));
}

}  // namespace
