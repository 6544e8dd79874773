// The editor keys row by row through the real key dispatch: which engine call
// each key makes on the focused window's editor (and only on it), the log
// lines and whether a frame is drawn.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor_view_fixture.h"

namespace {

using editor_test::copy_of;
using editor_test::same;
using editor_test::start_desktop;
using editor_test::text_of;

// Picks the document behind a window id. An id other than app_notes falls through to editor32, so
// the tests pass either app_text_editor or app_notes.
pkr_editor &editor_of(int32_t id) { return id == app_notes ? notes32 : editor32; }
// The mirror of editor_of: the document that a key must leave alone.
pkr_editor &other_of(int32_t id) { return id == app_notes ? editor32 : notes32; }

// The focused editor with its cursor in the middle of the first line, one
// edit to undo and one to redo, and unsaved: every key then has an effect of
// its own.
void open_with_history(int32_t id) {
    open_app(id);
    pkr_editor &ed = editor_of(id);
    // Traced on the readme: the cursor stands after "Pelko", the two inserts give "Pelkoxy" with
    // the cursor at 7, and the undo takes the y back, leaving "Pelkox" and the cursor at 6. Now
    // the x can be undone and the y redone.
    pkr_editor_set_cursor(&ed, 5, 0);
    ASSERT_EQ(pkr_editor_insert(&ed, 'x'), 1);
    ASSERT_EQ(pkr_editor_insert(&ed, 'y'), 1);
    ASSERT_EQ(pkr_editor_undo(&ed), 1);
    ASSERT_EQ(ed.cursor, 6u);
    ASSERT_EQ(ed.dirty, 1u);
    // Reset last, so that whatever opening and editing logged or drew is not counted towards the
    // key under test.
    fake::serial.clear();
    frames_drawn = 0;
}

// One key press with its complete expected outcome. The call is applied to a copy of the document,
// and the live editor must end up equal to that copy after the real key.
struct key_case {
    const char *name;
    uint8_t scancode;
    int32_t ctrl;
    void (*call)(pkr_editor *);  // the engine call the key makes; null for none
    // Both log fields are compared with the whole log, so an empty string demands that nothing was
    // logged.
    const char *log_editor;      // with the Text Editor focused
    const char *log_notes;       // with Notes focused
    uint32_t frames;
};

// The test runs the row's function without a null check, so a row without an engine call names
// this one and the expected copy stays as it was.
void no_call(pkr_editor *) {}

// Several scancodes appear with and without Ctrl because the modifier changes the outcome: 0x1E
// types a but selects all with Ctrl, and 0x48 draws nothing alone but one frame with Ctrl. The
// second argument of pkr_editor_move is 0 for left, 1 for right, 2 for line start and 3 for line
// end. A save in Notes logs the editor's line first, then its own.
const std::vector<key_case> key_cases = {
    {"Enter inserts a line feed", 0x1C, 0, [](pkr_editor *e) { pkr_editor_insert(e, 10); }, "", "", 1},
    {"Enter with Ctrl still inserts", 0x1C, 1, [](pkr_editor *e) { pkr_editor_insert(e, 10); }, "", "", 1},
    {"Backspace", 0x0E, 0, [](pkr_editor *e) { pkr_editor_backspace(e); }, "", "", 1},
    {"Backspace with Ctrl", 0x0E, 1, [](pkr_editor *e) { pkr_editor_backspace(e); }, "", "", 1},
    {"Home goes to the line start", 0x47, 0, [](pkr_editor *e) { pkr_editor_move(e, 2); }, "", "", 1},
    {"Left", 0x4B, 0, [](pkr_editor *e) { pkr_editor_move(e, 0); }, "", "", 1},
    {"Right", 0x4D, 0, [](pkr_editor *e) { pkr_editor_move(e, 1); }, "", "", 1},
    {"End goes to the line end", 0x4F, 0, [](pkr_editor *e) { pkr_editor_move(e, 3); }, "", "", 1},
    {"Delete", 0x53, 0, [](pkr_editor *e) { pkr_editor_delete(e); }, "", "", 1},
    {"Home with Ctrl", 0x47, 1, [](pkr_editor *e) { pkr_editor_move(e, 2); }, "", "", 1},
    {"Left with Ctrl", 0x4B, 1, [](pkr_editor *e) { pkr_editor_move(e, 0); }, "", "", 1},
    {"Right with Ctrl", 0x4D, 1, [](pkr_editor *e) { pkr_editor_move(e, 1); }, "", "", 1},
    {"End with Ctrl", 0x4F, 1, [](pkr_editor *e) { pkr_editor_move(e, 3); }, "", "", 1},
    {"Delete with Ctrl", 0x53, 1, [](pkr_editor *e) { pkr_editor_delete(e); }, "", "", 1},
    {"Ctrl+S saves", 0x1F, 1, [](pkr_editor *e) { pkr_editor_save(e); }, "[boot32] editor-save-ram-ok\n",
     "[boot32] editor-save-ram-ok\n[boot32] notes-save-ram-ok\n", 1},
    {"Ctrl+Z undoes", 0x2C, 1, [](pkr_editor *e) { pkr_editor_undo(e); }, "[boot32] editor-undo-ok\n",
     "[boot32] editor-undo-ok\n", 1},
    {"Ctrl+Y redoes", 0x15, 1, [](pkr_editor *e) { pkr_editor_redo(e); }, "[boot32] editor-redo-ok\n",
     "[boot32] editor-redo-ok\n", 1},
    {"Ctrl+A selects all", 0x1E, 1, [](pkr_editor *e) { pkr_editor_select_all(e); }, "", "", 1},
    {"Ctrl with another letter only draws", 0x10, 1, no_call, "", "", 1},
    {"Ctrl with a key without a character only draws", 0x3B, 1, no_call, "", "", 1},
    {"Ctrl with Up only draws", 0x48, 1, no_call, "", "", 1},
    {"a letter is typed", 0x1E, 0, [](pkr_editor *e) { pkr_editor_insert(e, 'a'); }, "", "", 1},
    {"S without Ctrl types s", 0x1F, 0, [](pkr_editor *e) { pkr_editor_insert(e, 's'); }, "", "", 1},
    {"Z without Ctrl types z", 0x2C, 0, [](pkr_editor *e) { pkr_editor_insert(e, 'z'); }, "", "", 1},
    {"a digit is typed", 0x0B, 0, [](pkr_editor *e) { pkr_editor_insert(e, '0'); }, "", "", 1},
    {"space is typed", 0x39, 0, [](pkr_editor *e) { pkr_editor_insert(e, ' '); }, "", "", 1},
    {"equals is typed", 0x0D, 0, [](pkr_editor *e) { pkr_editor_insert(e, '='); }, "", "", 1},
    {"Up is ignored", 0x48, 0, no_call, "", "", 0},
    {"Down is ignored", 0x50, 0, no_call, "", "", 0},
    {"Tab has no character", 0x0F, 0, no_call, "", "", 0},
    {"comma has no character", 0x33, 0, no_call, "", "", 0},
    {"F1 has no character", 0x3B, 0, no_call, "", "", 0},
};

// Runs the whole table once per window, on a newly started desktop for each row, since a key
// changes the text, the history or the saved state that the next row would otherwise inherit.
TEST(EditorViewKeys, EachKeyMakesItsEngineCallOnTheFocusedEditorOnly) {
    for (const int32_t id : {app_text_editor, app_notes}) {
        for (const key_case &c : key_cases) {
            SCOPED_TRACE(std::string(id == app_notes ? "Notes: " : "Text Editor: ") + c.name);
            start_desktop();
            open_with_history(id);
            // Both copies must be taken after the history is prepared and before the key: the
            // first becomes the expected result, the second shows whether the key reached the
            // unfocused document.
            auto expected = copy_of(editor_of(id));
            auto other = copy_of(other_of(id));
            // Works on the copy, so the live editor still waits in its prepared state for the
            // dispatch below.
            c.call(expected.get());

            // Sets the modifier directly instead of sending a Ctrl key, so the row tests a single
            // dispatch.
            ctrl_pressed = c.ctrl;
            key_dispatch(c.scancode);

            EXPECT_TRUE(same(editor_of(id), *expected)) << "text now \"" << text_of(editor_of(id)) << "\"";
            EXPECT_TRUE(same(other_of(id), *other));
            EXPECT_EQ(desktop_test::log(), id == app_notes ? c.log_notes : c.log_editor);
            EXPECT_EQ(frames_drawn, c.frames);
            // An editing key must not move the focus either.
            EXPECT_EQ(app, id);
        }
    }
}

// The calls above are told apart by what they do to the prepared document.
TEST(EditorViewKeys, ThePreparedDocumentShowsEachCallsEffect) {
    start_desktop();
    open_with_history(app_text_editor);
    const std::string before = text_of(editor32);
    // Pins the text that the cursor positions and substr offsets below are built on; with a
    // different first line they would be meaningless.
    ASSERT_EQ(before.substr(0, 8), "Pelkoxr ");

    struct effect {
        uint8_t scancode;
        int32_t ctrl;
        uint32_t cursor;
        std::string text;
    };
    const std::string rest = before.substr(6);  // "r OS 32-bit.\n..."
    // End lands on 18 because "Pelkoxr OS 32-bit." has 18 characters, one more than the readme's
    // own first line. Backspace and Ctrl+Z both give the readme with the cursor at 5; what
    // separates them in the table above is the log line that undo writes.
    const effect effects[] = {
        {0x47, 0, 0, before},
        {0x4B, 0, 5, before},
        {0x4D, 0, 7, before},
        {0x4F, 0, 18, before},
        {0x53, 0, 6, "Pelkox" + rest.substr(1)},
        {0x0E, 0, 5, editor_test::readme},
        {0x1C, 0, 7, "Pelkox\n" + rest},
        {0x2C, 1, 5, editor_test::readme},
        {0x15, 1, 7, "Pelkoxy" + rest},
        {0x1E, 1, static_cast<uint32_t>(before.size()), before},
    };
    for (const effect &e : effects) {
        SCOPED_TRACE(e.scancode);
        start_desktop();
        open_with_history(app_text_editor);
        ctrl_pressed = e.ctrl;
        key_dispatch(e.scancode);
        EXPECT_EQ(text_of(editor32), e.text);
        EXPECT_EQ(editor32.cursor, e.cursor);
    }
}

// The window is opened without any edit, so both histories are empty. Ctrl+Z (0x2C) and Ctrl+Y
// (0x15) must then leave the document as it was and log no success line, yet still draw their
// frame.
TEST(EditorViewKeys, UndoAndRedoWithNothingToDoLogNothingButDraw) {
    for (const int32_t id : {app_text_editor, app_notes}) {
        for (const uint8_t scancode : {uint8_t{0x2C}, uint8_t{0x15}}) {
            start_desktop();
            open_app(id);
            fake::serial.clear();
            frames_drawn = 0;
            auto before = copy_of(editor_of(id));
            ctrl_pressed = 1;
            key_dispatch(scancode);
            EXPECT_TRUE(same(editor_of(id), *before));
            EXPECT_EQ(desktop_test::log(), "");
            EXPECT_EQ(frames_drawn, 1u);
        }
    }
}

// A save the store refuses: the store emptied and filled with other files
// leaves no room for the document's own file.
TEST(EditorViewKeys, RefusedSaveLogsTheFailureAndStaysUnsaved) {
    for (const int32_t id : {app_text_editor, app_notes}) {
        start_desktop();
        open_app(id);
        // Typed before Ctrl is set, as 0x1E with Ctrl would select all instead. The edit makes the
        // document unsaved, which the check on dirty below relies on.
        key_dispatch(0x1E);
        pkr_vfs_init();
        // The files are empty, so it is their number and not their size that fills the store. Each
        // creation must succeed, or the save could be refused for another reason.
        for (int i = 0; i < 8; ++i) {
            const std::string path = "/other" + std::to_string(i);
            ASSERT_EQ(pkr_vfs_create_ram(path.c_str(), nullptr, 0), 1);
        }
        fake::serial.clear();
        frames_drawn = 0;
        ctrl_pressed = 1;
        key_dispatch(0x1F);
        // The same single line is expected for both windows: Notes adds its own line after a
        // successful save but not after a failed one.
        EXPECT_EQ(desktop_test::log(), "[boot32] editor-save-ram-failed\n");
        EXPECT_EQ(editor_of(id).dirty, 1u);
        EXPECT_EQ(editor_of(id).save_failed, 1u);
        EXPECT_EQ(frames_drawn, 1u);
    }
}

// The bytes QEMU's keyboard delivers, through the real loop: Ctrl as a held
// key (left, or the right one behind its 0xE0 prefix), releases, repeats.
TEST(EditorViewKeys, SavingAsTheKeyboardSendsIt) {
    using desktop_test::wire_byte;
    // The flag that goes with each byte in this table, the same false that the feed calls in the
    // next test spell out.
    constexpr bool K = false;
    struct wire_case {
        int32_t id;
        std::vector<wire_byte> bytes;
        const char *log;
        uint32_t frames;
    };
    // A release is the press code plus 0x80, so S is 0x1F down and 0x9F up. Only the S presses
    // account for frames: Ctrl going down or up and S going up add none. In the third row the held
    // S repeats, which gives two saves and two frames.
    const wire_case cases[] = {
        {app_notes, {{K, 0x1D}, {K, 0x1F}, {K, 0x9F}, {K, 0x9D}},
         "[boot32] editor-save-ram-ok\n[boot32] notes-save-ram-ok\n", 1},
        {app_text_editor, {{K, 0x1D}, {K, 0x1F}, {K, 0x9F}, {K, 0x9D}}, "[boot32] editor-save-ram-ok\n", 1},
        {app_text_editor,
         {{K, 0xE0}, {K, 0x1D}, {K, 0x1F}, {K, 0x1F}, {K, 0x9F}, {K, 0xE0}, {K, 0x9D}},
         "[boot32] editor-save-ram-ok\n[boot32] editor-save-ram-ok\n",
         2},
        // After Ctrl is released, S types again.
        {app_notes, {{K, 0x1D}, {K, 0x9D}, {K, 0x1F}, {K, 0x9F}}, "", 1},
    };
    for (const wire_case &c : cases) {
        start_desktop();
        open_app(c.id);
        key_dispatch(0x1E);  // type a: the document is unsaved
        fake::serial.clear();
        frames_drawn = 0;
        desktop_test::feed_each(c.bytes);
        EXPECT_EQ(desktop_test::log(), c.log);
        EXPECT_EQ(frames_drawn, c.frames);
        // Each sequence ends with Ctrl released, behind the 0xE0 prefix in the third row, so a
        // modifier still set here means that a release was missed.
        EXPECT_EQ(ctrl_pressed, 0);
    }
}

TEST(EditorViewKeys, TypedTextGoesToTheFocusedWindowAndStaysWhenItCloses) {
    start_desktop();
    open_app(app_notes);
    // Opened second, so the Text Editor has the focus and receives the first two letters.
    open_app(app_text_editor);
    desktop_test::feed({{false, 0x23}, {false, 0xA3}, {false, 0x17}, {false, 0x97}});  // h i
    desktop_test::run_until_idle();
    // The cursor of an untouched document is at the start, so typed text comes before the existing
    // text.
    EXPECT_EQ(text_of(editor32), std::string("hi") + editor_test::readme);
    EXPECT_EQ(text_of(notes32), editor_test::notes);

    close_window(app_text_editor);  // Notes has the focus again
    ASSERT_EQ(app, app_notes);
    desktop_test::feed({{false, 0x2D}, {false, 0xAD}});  // x
    desktop_test::run_until_idle();
    EXPECT_EQ(text_of(notes32), std::string("x") + editor_test::notes);
    // Edits live in editor32 and not in the window, so closing the window keeps "hi", and the x
    // typed afterwards does not reach it.
    EXPECT_EQ(text_of(editor32), std::string("hi") + editor_test::readme);
}

}  // namespace
