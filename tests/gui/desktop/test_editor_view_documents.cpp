// The two documents: their files and records after the desktop's start-up,
// an editor whose open failed, and the toolbar clicks with their hit test,
// engine calls and log lines.
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor_view_fixture.h"

namespace {

using editor_test::copy_of;
using editor_test::same;
using editor_test::start_desktop;
using editor_test::text_of;

// Maps app_notes to its own record and sends every other id to the Text Editor's record, so pass
// only the two editor apps here.
pkr_editor &editor_of(int32_t id) { return id == app_notes ? notes32 : editor32; }

// Builds the string from the handle's data and size, so a NUL inside the file would not cut it
// short. A file that cannot be opened yields a marker text, which makes the caller's comparison
// fail with a readable message.
std::string file_text(const char *path) {
    vfs_handle handle{};
    if (!pkr_vfs_open_exclusive(path, &handle)) return "<no file>";
    return std::string(reinterpret_cast<const char *>(handle.data), handle.size);
}

// ---- start-up ------------------------------------------------------------------------

TEST(EditorViewDocuments, StartUpStoresBothFilesAndOpensThemBetweenTheMemoryAndLanguageLines) {
    // The start-up is spelled out here because start_desktop clears the serial log at its end, and
    // this test reads that log.
    editor_test::power_on_documents();
    desktop_test::power_on(0, 0);
    desktop_test::screen(1280, 720);
    desktop_start(2046, 1183744, 2048);

    const std::string log = desktop_test::log();
    const std::string expected =
        "[boot32] memory-report-static-kernel-ready\n"
        "[boot32] shared-x86-64-editor-ready\n"
        "[boot32] notes-page-ready\n"
        "[boot32] language=en\n";
    // A single find over the joined text requires these four lines to be adjacent and in this
    // order, while other start-up lines may come before or after them.
    EXPECT_NE(log.find(expected), std::string::npos) << log;

    ASSERT_EQ(pkr_vfs_count(), 2u);
    EXPECT_STREQ(pkr_vfs_name(0), "/home/readme.txt");
    EXPECT_STREQ(pkr_vfs_name(1), "/home/notes.txt");
    // The sizes count the text without its terminating NUL: the three readme lines are 18 + 42 +
    // 34 = 94 bytes, and the notes are 18 + 1 + 54 = 73.
    EXPECT_EQ(pkr_vfs_size(0), 94u);
    EXPECT_EQ(pkr_vfs_size(1), 73u);
    EXPECT_EQ(file_text("/home/readme.txt"), editor_test::readme);
    EXPECT_EQ(file_text("/home/notes.txt"), editor_test::notes);
    EXPECT_EQ(locked, 0u);

    // Holds a reference to the live record, so the large editor structure is not copied for each
    // check.
    struct opened {
        const pkr_editor &ed;
        const char *path;
        const char *text;
    };
    for (const opened &o : {opened{editor32, "/home/readme.txt", editor_test::readme},
                            opened{notes32, "/home/notes.txt", editor_test::notes}}) {
        SCOPED_TRACE(o.path);
        EXPECT_STREQ(o.ed.path, o.path);
        EXPECT_EQ(text_of(o.ed), o.text);
        EXPECT_EQ(o.ed.has_document, 1u);
        EXPECT_EQ(o.ed.cursor, 0u);
        EXPECT_EQ(o.ed.dirty, 0u);
        EXPECT_EQ(o.ed.history_count, 0u);
    }
}

// The store is emptied at start, so nothing in it can refuse the two files;
// what can refuse is the open, for a record that already holds unsaved
// changes (the editor never replaces those).
TEST(EditorViewDocuments, AFailedOpenIsLoggedAndTheOtherDocumentStillStarts) {
    // The flags say which record is already dirty before the start; the lines are the whole log
    // expected from editor_start_documents, not an excerpt.
    struct failure_case {
        bool editor_unsaved, notes_unsaved;
        const char *lines;
    };
    const failure_case cases[] = {
        {true, false, "[boot32] editor-init-failed\n[boot32] notes-page-ready\n"},
        {false, true, "[boot32] shared-x86-64-editor-ready\n[boot32] notes-init-failed\n"},
        {true, true, "[boot32] editor-init-failed\n[boot32] notes-init-failed\n"},
    };
    for (const failure_case &c : cases) {
        editor_test::power_on_documents();
        desktop_test::power_on(0, 0);
        // The flags must be set after power_on_documents, which zeroes both records and would wipe
        // them.
        editor32.dirty = c.editor_unsaved;
        notes32.dirty = c.notes_unsaved;
        editor_start_documents();
        EXPECT_EQ(desktop_test::log(), c.lines);
        // A refused record keeps the zero has_document from power-on, while the other one opens
        // normally.
        EXPECT_EQ(editor32.has_document, c.editor_unsaved ? 0u : 1u);
        EXPECT_EQ(notes32.has_document, c.notes_unsaved ? 0u : 1u);
        // Both files exist even when neither could be opened, so storing a file does not depend on
        // its open succeeding.
        EXPECT_EQ(pkr_vfs_count(), 2u);
        EXPECT_EQ(locked, 0u);
    }
}

TEST(EditorViewDocuments, AnEditorWithoutADocumentRefusesEverythingForTheWholeRun) {
    editor_test::power_on_documents();
    desktop_test::power_on(0, 0);
    // Set before desktop_start, so that the start-up's own open is refused and the record stays
    // without a document from then on.
    editor32.dirty = 1;
    desktop_test::screen(1280, 720);
    desktop_start(2046, 1183744, 2048);
    ASSERT_NE(desktop_test::log().find("[boot32] editor-init-failed\n"), std::string::npos);
    open_app(app_text_editor);
    // Taken after the window is opened, so the comparisons below cover only the engine calls, keys
    // and clicks.
    const auto before = copy_of(editor32);

    // The engine itself.
    pkr_editor *ed = &editor32;
    // The edits and saves report refusal by returning 0. The move and the select-all are called
    // without a result, so only the byte comparison after them shows that they did nothing.
    EXPECT_EQ(pkr_editor_insert(ed, 'a'), 0);
    EXPECT_EQ(pkr_editor_backspace(ed), 0);
    EXPECT_EQ(pkr_editor_delete(ed), 0);
    EXPECT_EQ(pkr_editor_undo(ed), 0);
    EXPECT_EQ(pkr_editor_redo(ed), 0);
    EXPECT_EQ(pkr_editor_save(ed), 0);
    EXPECT_EQ(pkr_editor_save_as(ed, "/home/readme-copy.txt"), 0);
    pkr_editor_move(ed, pkr_editor_right);
    pkr_editor_select_all(ed);
    EXPECT_TRUE(same(editor32, *before));

    // Every key and toolbar button of its window: frames, failure lines, no text.
    fake::serial.clear();
    frames_drawn = 0;
    // Set 1 scancodes: A, Space, Enter, Backspace, Delete, Left, Right, Home and End.
    for (const uint8_t key : {0x1E, 0x39, 0x1C, 0x0E, 0x53, 0x4B, 0x4D, 0x47, 0x4F}) key_dispatch(key);
    ctrl_pressed = 1;
    // With Ctrl held these are S, Z, Y and A: save, undo, redo and select all.
    for (const uint8_t key : {0x1F, 0x2C, 0x15, 0x1E}) key_dispatch(key);
    ctrl_pressed = 0;
    const desktop_window &win = windows32[app_text_editor];
    // One click just inside the left edge of each button, in the order Save, Undo, Redo, Save as,
    // Find.
    for (const int32_t dx : {0, 104, 202, 300, 428}) editor_toolbar_click(app_text_editor, win.x + 14 + dx + 1, win.y + 80);
    EXPECT_TRUE(same(editor32, *before));
    // Nine plain keys and four Ctrl keys give 13 frames; the five direct toolbar calls draw none
    // themselves.
    EXPECT_EQ(frames_drawn, 13u);
    // The first save failure comes from Ctrl+S and the second from the Save button. Refused
    // typing, undo and redo leave no line.
    EXPECT_EQ(desktop_test::log(),
              "[boot32] editor-save-ram-failed\n"
              "[boot32] editor-save-ram-failed\n"
              "[boot32] editor-save-as-ram-failed\n"
              "[boot32] editor-find-not-ported\n");
    EXPECT_EQ(pkr_vfs_count(), 2u);

    // Its page: no path, no text, the caret where an empty document has it.
    pic::host_screen &screen = desktop_test::screen(1280, 720);
    const pic::image img = editor_test::page_picture(screen, app_text_editor, win);
    EXPECT_EQ(editor_test::caret_of(img, win), (editor_test::box{win.x + 21, win.y + 116, 1, 13}));
    // The text starts one pixel right of the caret bar, so these 85 cells cover x + 22 to x + 616
    // of the first row without touching the caret.
    for (int col = 0; col < 85; ++col) EXPECT_TRUE(editor_test::blank(img, win.x + 22 + 7 * col, win.y + 116));
    // The path would start at (x + 14, y + 48); 20 columns are almost three 7-pixel cells, enough
    // to show any visible start of it.
    for (int col = 0; col < 20; ++col) {
        for (int r = 0; r < 13; ++r) EXPECT_EQ(img.at(win.x + 14 + col, win.y + 48 + r), editor_test::backdrop);
    }
}

// ---- toolbar ----------------------------------------------------------------------------

// The whole file table, to put the store back between two runs of one click.
struct store_copy {
    std::unique_ptr<ram_file[]> saved{new ram_file[pkr_vfs_max_files]};
    uint32_t lock = 0;
    // The snapshot is taken on construction, so where a store_copy is declared decides which state
    // it holds.
    store_copy() {
        memcpy(saved.get(), files, sizeof files);
        lock = locked;
    }
    void restore() const {
        memcpy(files, saved.get(), sizeof files);
        locked = lock;
    }
    // Compares the raw bytes of the whole table and the lock word, so a change in an unused slot
    // counts as a difference too.
    bool equals_store() const { return memcmp(saved.get(), files, sizeof files) == 0 && lock == locked; }
};

// Unsaved, with an edit to undo and one to redo, so every button changes
// something of its own.
void prepare(int32_t id) {
    // Leaves the readme starting "Pelpkor": 'p' and 'q' go in after "Pel", and the undo takes back
    // only the 'q', which stays available to redo. A failed ASSERT leaves only this function, so
    // the calling test would carry on.
    start_desktop();
    open_app(id);
    pkr_editor &ed = editor_of(id);
    pkr_editor_set_cursor(&ed, 3, 0);
    ASSERT_EQ(pkr_editor_insert(&ed, 'p'), 1);
    ASSERT_EQ(pkr_editor_insert(&ed, 'q'), 1);
    ASSERT_EQ(pkr_editor_undo(&ed), 1);
    fake::serial.clear();
}

// One click and its expected effect. The effect on the record and the store is not written down
// but obtained by running the engine call; only the log lines are given, per app, because a save
// in Notes logs an extra line.
struct click_case {
    const char *name;
    int32_t px, py;              // from the window's top-left corner
    void (*call)(int32_t id);    // the engine call the click makes, on the app's editor
    const char *log_editor;
    const char *log_notes;
};

// Stands for clicks that must leave the record and the store alone: the misses, and Find, which
// only logs.
void none(int32_t) {}
// The result is dropped here and in the calls below, since the test compares the record and store
// they leave behind.
void save(int32_t id) { pkr_editor_save(&editor_of(id)); }
void undo(int32_t id) { pkr_editor_undo(&editor_of(id)); }
void redo(int32_t id) { pkr_editor_redo(&editor_of(id)); }
// The copy's path depends on the app, and must match the one the toolbar picks for the same app.
void save_copy(int32_t id) {
    pkr_editor_save_as(&editor_of(id), id == app_notes ? "/home/notes-copy.txt" : "/home/readme-copy.txt");
}

// Buttons from x + 14: Save 0..95, Undo 104..193, Redo 202..291, Save as
// 300..419, Find 428..519; rows y + 71 to y + 98.
const std::vector<click_case> click_cases = {
    {"Save at its top-left pixel", 14, 71, save, "[boot32] editor-save-ram-ok\n",
     "[boot32] editor-save-ram-ok\n[boot32] notes-save-ram-ok\n"},
    {"Save at its bottom-right pixel", 14 + 95, 98, save, "[boot32] editor-save-ram-ok\n",
     "[boot32] editor-save-ram-ok\n[boot32] notes-save-ram-ok\n"},
    {"Undo at its left edge", 14 + 104, 80, undo, "", ""},
    {"Undo at its right edge", 14 + 193, 80, undo, "", ""},
    {"Redo at its left edge", 14 + 202, 71, redo, "", ""},
    {"Redo at its bottom row", 14 + 291, 98, redo, "", ""},
    {"Save as", 14 + 300, 85, save_copy, "[boot32] editor-save-as-ram-ok\n", "[boot32] editor-save-as-ram-ok\n"},
    {"Save as at its right edge", 14 + 419, 98, save_copy, "[boot32] editor-save-as-ram-ok\n",
     "[boot32] editor-save-as-ram-ok\n"},
    {"Find", 14 + 428, 71, none, "[boot32] editor-find-not-ported\n", "[boot32] editor-find-not-ported\n"},
    {"Find at its bottom-right pixel", 14 + 519, 98, none, "[boot32] editor-find-not-ported\n",
     "[boot32] editor-find-not-ported\n"},
    {"the gap after Save", 14 + 96, 80, none, "", ""},
    {"the gap before Find", 14 + 427, 80, none, "", ""},
    {"right of Find", 14 + 520, 80, none, "", ""},
    {"left of Save", 13, 80, none, "", ""},
    {"above the toolbar", 14 + 10, 70, none, "", ""},
    {"below the toolbar", 14 + 10, 99, none, "", ""},
    {"the inactive New button", 640 - 14 - 172 + 5, 50, none, "", ""},
    {"the inactive Open button", 640 - 14 - 86 + 5, 50, none, "", ""},
    {"the text area", 100, 200, none, "", ""},
};

// Runs each click twice from one state: first as a direct engine call for the expected result,
// then, after putting everything back, through the toolbar. Comparing the two avoids spelling out
// the record's contents by hand.
TEST(EditorViewToolbar, EachButtonMakesItsCallAndTheRestOfThePageNone) {
    for (const int32_t id : {app_text_editor, app_notes}) {
        for (const click_case &c : click_cases) {
            SCOPED_TRACE(std::string(id == app_notes ? "Notes: " : "Text Editor: ") + c.name);
            prepare(id);
            // The expected outcome: the call itself, on a copy, from the same store.
            const store_copy store;
            // This copy and the store snapshot must both come before the direct call, as they are
            // what the second run starts from.
            const auto before = copy_of(editor_of(id));
            // The other app's record is kept as well, to catch a click that acts on the wrong
            // document.
            const auto other = copy_of(editor_of(id == app_notes ? app_text_editor : app_notes));
            c.call(id);
            const auto expected = copy_of(editor_of(id));
            const store_copy expected_store;
            // Both the record and the store have to go back; otherwise a second undo or save would
            // start from the result of the first.
            memcpy(&editor_of(id), before.get(), sizeof(pkr_editor));
            store.restore();

            const desktop_window &win = windows32[id];
            editor_toolbar_click(id, win.x + c.px, win.y + c.py);

            EXPECT_TRUE(same(editor_of(id), *expected)) << "text now \"" << text_of(editor_of(id)) << "\"";
            EXPECT_TRUE(same(editor_of(id == app_notes ? app_text_editor : app_notes), *other));
            EXPECT_TRUE(expected_store.equals_store());
            // The log is not cleared between the two runs, so this equality also shows that the
            // direct engine call writes no line of its own.
            EXPECT_EQ(desktop_test::log(), id == app_notes ? c.log_notes : c.log_editor);
        }
    }
}

// What the prepared document shows after each button: the calls above are
// told apart.
TEST(EditorViewToolbar, ButtonsChangeThePreparedDocumentEachInItsOwnWay) {
    struct outcome {
        int32_t px;
        std::string text;
        uint32_t dirty;
        const char *path;
    };
    const std::string readme = editor_test::readme;
    // substr(6) drops "Pelkor", so the first text reads "Pelpkor OS 32-bit." and so on. Undo
    // returns to the stored text and clears dirty, redo brings back the 'q' and stays dirty, Save
    // as changes the path, and Find leaves the prepared state.
    const outcome outcomes[] = {
        {14, "Pelpkor" + readme.substr(6), 0, "/home/readme.txt"},
        {14 + 104, readme, 0, "/home/readme.txt"},
        {14 + 202, "Pelpqkor" + readme.substr(6), 1, "/home/readme.txt"},
        {14 + 300, "Pelpkor" + readme.substr(6), 0, "/home/readme-copy.txt"},
        {14 + 428, "Pelpkor" + readme.substr(6), 1, "/home/readme.txt"},
    };
    for (const outcome &o : outcomes) {
        SCOPED_TRACE(o.px);
        prepare(app_text_editor);
        const desktop_window &win = windows32[app_text_editor];
        editor_toolbar_click(app_text_editor, win.x + o.px + 1, win.y + 80);
        EXPECT_EQ(text_of(editor32), o.text);
        EXPECT_EQ(editor32.dirty, o.dirty);
        EXPECT_STREQ(editor32.path, o.path);
    }
}

TEST(EditorViewToolbar, SaveAsMovesTheDocumentToTheCopyAndASecondOneSavesTheCopy) {
    struct copy_case {
        int32_t id;
        const char *original;
        const char *copy;
        const char *text;
    };
    for (const copy_case &c : {copy_case{app_text_editor, "/home/readme.txt", "/home/readme-copy.txt", editor_test::readme},
                               copy_case{app_notes, "/home/notes.txt", "/home/notes-copy.txt", editor_test::notes}}) {
        SCOPED_TRACE(c.copy);
        start_desktop();
        open_app(c.id);
        const desktop_window &win = windows32[c.id];
        const int32_t save_as_x = win.x + 14 + 300 + 5, save_x = win.x + 14 + 5, py = win.y + 80;

        // The cursor of a freshly opened document is at 0, so the letter lands in front of the
        // text.
        key_dispatch(0x1E);  // a
        editor_toolbar_click(c.id, save_as_x, py);
        EXPECT_STREQ(editor_of(c.id).path, c.copy);
        EXPECT_EQ(file_text(c.copy), std::string("a") + c.text);
        EXPECT_EQ(file_text(c.original), c.text);
        EXPECT_EQ(pkr_vfs_count(), 3u);
        // Index 2 is the slot after the two start-up files, so the copy was added and replaced
        // neither of them.
        EXPECT_STREQ(pkr_vfs_name(2), c.copy);

        // Later saves go to the copy; the original keeps its old text.
        key_dispatch(0x30);  // b
        editor_toolbar_click(c.id, save_x, py);
        // The 'b' follows the 'a', so Save as kept the cursor where it was.
        EXPECT_EQ(file_text(c.copy), std::string("ab") + c.text);
        EXPECT_EQ(file_text(c.original), c.text);

        // The copy's own path again: a plain save.
        key_dispatch(0x2E);  // c
        fake::serial.clear();
        editor_toolbar_click(c.id, save_as_x, py);
        EXPECT_EQ(desktop_test::log(), "[boot32] editor-save-as-ram-ok\n");
        EXPECT_EQ(file_text(c.copy), std::string("abc") + c.text);
        EXPECT_EQ(editor_of(c.id).dirty, 0u);
        // Still three files: saving to the path the document already has overwrites that file and
        // takes no new slot.
        EXPECT_EQ(pkr_vfs_count(), 3u);
    }
}

TEST(EditorViewToolbar, SaveAsIntoAFullStoreFailsAndChangesNothing) {
    start_desktop();
    open_app(app_notes);
    // Two start-up files and these six make eight, which leaves no slot for the copy.
    for (int i = 0; i < 6; ++i) {
        const std::string path = "/home/other" + std::to_string(i);
        ASSERT_EQ(pkr_vfs_create_ram(path.c_str(), nullptr, 0), 1);
    }
    // Gives the document an unsaved change, so the comparison below also proves that a failed save
    // keeps the text, the path and the dirty flag.
    key_dispatch(0x1E);
    const auto before = copy_of(notes32);
    fake::serial.clear();
    const desktop_window &win = windows32[app_notes];
    editor_toolbar_click(app_notes, win.x + 14 + 300, win.y + 71);
    EXPECT_EQ(desktop_test::log(), "[boot32] editor-save-as-ram-failed\n");
    EXPECT_TRUE(same(notes32, *before));
    // No empty or partial copy may remain in the store after the failure.
    EXPECT_EQ(pkr_vfs_is_ram_file("/home/notes-copy.txt"), 0);
}

// The hit test follows the window: moved and maximised.
TEST(EditorViewToolbar, ButtonsMoveWithTheirWindow) {
    start_desktop();
    open_app(app_text_editor);
    windows32[app_text_editor].x = 300;
    windows32[app_text_editor].y = 200;
    fake::serial.clear();
    // Seen from the moved window this point is (322, -39), above its top edge, so it hits nothing.
    editor_toolbar_click(app_text_editor, 180 + 14 + 428, 90 + 71);  // where Find was
    EXPECT_EQ(desktop_test::log(), "");
    editor_toolbar_click(app_text_editor, 300 + 14 + 428, 200 + 71);
    EXPECT_EQ(desktop_test::log(), "[boot32] editor-find-not-ported\n");

    toggle_maximise(app_text_editor);
    fake::serial.clear();
    // The maximised window starts at (6, 6). The click hits Find's last pixel at its usual offset,
    // so the buttons keep their size and place when the window grows.
    editor_toolbar_click(app_text_editor, 6 + 14 + 519, 6 + 98);
    EXPECT_EQ(desktop_test::log(), "[boot32] editor-find-not-ported\n");
}

// A real click through the loop: the window under the pointer is focused
// and raised first, then its toolbar acts, and one frame follows.
TEST(EditorViewToolbar, AClickThroughTheLoopFocusesTheWindowThenActs) {
    start_desktop();
    open_app(app_notes);
    // Typed while Notes has the focus, so there is an unsaved 'a' for the click to save.
    key_dispatch(0x1E);
    open_app(app_files);           // focused, on top of Notes
    windows32[app_files].y = 400;  // but clear of Notes' toolbar
    ASSERT_EQ(app, app_files);
    // The click arrives as mouse packets, so the test stops here if start-up did not bring the
    // mouse up.
    ASSERT_EQ(mouse_ready, 1);
    fake::serial.clear();
    frames_drawn = 0;

    // The pointer is placed directly, 10 pixels into Notes' Save button, and the packets carry no
    // motion, so it stays there.
    mouse_x = 180 + 14 + 10;
    mouse_y = 90 + 80;
    // In a PS/2 packet's first byte bit 3 is always set and bit 0 is the left button: 0x09 is the
    // press and 0x08 the release.
    fake::mouse_packet(0x09, 0, 0);
    fake::mouse_packet(0x08, 0, 0);
    desktop_test::run_until_idle();

    // The exact order matters: the focus line has to come before the two save lines.
    EXPECT_EQ(desktop_test::log(),
              "[boot32] window-focus\n[boot32] editor-save-ram-ok\n[boot32] notes-save-ram-ok\n");
    EXPECT_EQ(app, app_notes);
    EXPECT_EQ(notes32.dirty, 0u);
    EXPECT_EQ(file_text("/home/notes.txt"), std::string("a") + editor_test::notes);
    // Both packets are queued before the loop starts, and press, focus change, save and release
    // together cost a single frame.
    EXPECT_EQ(frames_drawn, 1u);
}

}  // namespace
