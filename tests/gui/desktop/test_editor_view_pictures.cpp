// Reviewed pictures of the Text Editor and Notes windows in the three
// languages, cut from whole desktop frames: the Text Editor just after start
// (saved, caret at the start), Notes with a line typed at its end (unsaved,
// caret after it).
#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "editor_view_fixture.h"
#include "support/picture.h"

namespace {

constexpr const char *language_names[] = {"en", "de", "cz"};

// The window and the shadow around it.
pic::image cut(const pic::image &frame, const desktop_window &win) {
    constexpr int margin = 10;
    pic::image out;
    out.width = win.width + 2 * margin;
    out.height = win.height + 2 * margin;
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) out.pixels.push_back(frame.at(win.x - margin + x, win.y - margin + y));
    }
    return out;
}

pic::image window_picture(int32_t id, int32_t language) {
    editor_test::start_desktop();
    gui_language = language;
    open_app(id);
    if (id == app_notes) {
        pkr_editor_set_cursor(&notes32, notes32.length, 0);
        for (const uint8_t key : {0x23, 0x12, 0x26, 0x26, 0x18, 0x39, 0x11, 0x18, 0x13, 0x26, 0x20}) {
            key_dispatch(key);  // "hello world"
        }
    }
    mouse_x = 40;  // the pointer out of the window's way
    mouse_y = 40;
    redraw();
    return cut(desktop_test::screen(1280, 720).snapshot(), windows32[id]);
}

TEST(EditorViewPictures, TextEditorWindowInEachLanguage) {
    for (int32_t language = 0; language < 3; ++language) {
        EXPECT_TRUE(pic::matches_reference(window_picture(app_text_editor, language),
                                           std::string("gui/desktop/reference/editor/text-editor-") +
                                               language_names[language] + ".png"));
    }
}

TEST(EditorViewPictures, NotesWindowWithUnsavedTextInEachLanguage) {
    for (int32_t language = 0; language < 3; ++language) {
        EXPECT_TRUE(pic::matches_reference(window_picture(app_notes, language),
                                           std::string("gui/desktop/reference/editor/notes-") +
                                               language_names[language] + ".png"));
    }
}

}  // namespace
