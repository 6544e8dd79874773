// Editor documents in the RAM file store: open, new, save, save-as, discard
// and the store lock around open and new.
#include "editor_fixture.h"

using editor_test::store;
using editor_test::stored;
using editor_test::text_of;

namespace {

using EditorDocuments = EditorTest;

// Fills the store up to its 8 files with unrelated ones.
void fill_store() {
    // The digit sits at path[5], so the names run /fill0, /fill1 and on; eight bytes leave room
    // for the terminator. The loop stops on the store's count and not on a fixed number of files,
    // so it also works when some slots are already taken, adding just what is needed to reach the
    // limit.
    char path[8] = "/fill0";
    while (pkr_vfs_count() < pkr_vfs_max_files) {
        store(path, "x");
        ++path[5];
    }
}

// Probes by taking the lock and giving it straight back, so a free lock is free again afterwards.
// If the lock is held the probe returns false without unlocking, because the lock is not this
// helper's to release.
bool lock_is_free() {
    if (!pkr_vfs_try_lock()) return false;
    pkr_vfs_unlock();
    return true;
}

TEST_F(EditorDocuments, OpenLoadsACleanDocumentWithEmptyHistory) {
    ASSERT_EQ(store("/a.txt", "first\ttext\r\n\x7F" "\xC3\xA9"), 1);
    ASSERT_EQ(pkr_editor_open(&ed, "/a.txt"), 1);
    EXPECT_EQ(text_of(ed), "first\ttext\r\n\x7F" "\xC3\xA9");
    EXPECT_STREQ(ed.path, "/a.txt");
    // "/a.txt" takes bytes 0 to 5 and its terminator byte 6, so the rest of the 96-byte field has
    // to be zero from 7 on, with no leftovers from an earlier path.
    for (uint32_t i = 7; i < 96; ++i) ASSERT_EQ(ed.path[i], 0) << i;
    EXPECT_EQ(ed.has_document, 1u);
    EXPECT_EQ(ed.dirty, 0u);
    EXPECT_EQ(ed.cursor, 0u);
    EXPECT_EQ(ed.has_saved, 1u);
    EXPECT_EQ(ed.saved_length, ed.length);
    EXPECT_TRUE(lock_is_free());

    // A clean document may be replaced; the history does not cross documents.
    pkr_editor_move(&ed, pkr_editor_line_end);
    // Typing x and removing it brings back the saved text, so the document counts as clean
    // although two edits are in its history. That is what lets the next open go ahead.
    ASSERT_EQ(pkr_editor_insert(&ed, 'x'), 1);
    ASSERT_EQ(pkr_editor_backspace(&ed), 1);
    ASSERT_EQ(ed.dirty, 0u);
    ASSERT_EQ(store("/b.txt", ""), 1);
    ASSERT_EQ(pkr_editor_open(&ed, "/b.txt"), 1);
    EXPECT_EQ(ed.length, 0u);
    EXPECT_EQ(ed.text[0], '\0');
    EXPECT_EQ(ed.dirty, 0u);
    EXPECT_EQ(ed.history_count, 0u);
    EXPECT_EQ(ed.pool_used, 0u);
    // With the history emptied by the open, undo has nothing to bring back from /a.txt.
    EXPECT_EQ(pkr_editor_undo(&ed), 0);
}

TEST_F(EditorDocuments, OpenRefusesFilesTheEditorCannotHold) {
    struct Case {
        std::string bytes;
        int accepted;
    };
    const Case cases[] = {
        {std::string(65535, 'a'), 1},
        {std::string(65536, 'a'), 0},
        {std::string("a\0b", 3), 0},
        {"bell\x07", 0},
        {"\x1B[0m", 0},
        {"\t\n\r\x7F", 1},
        {"\xC3", 0},
        {"\xF4\x90\x80\x80", 0},
        {"", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.size() > 16 ? ::testing::PrintToString(c.bytes.size()) : ::testing::PrintToString(c.bytes));
        SetUp();
        ASSERT_EQ(store("/seen.txt", "seen"), 1);
        ASSERT_EQ(pkr_editor_open(&ed, "/seen.txt"), 1);
        ASSERT_EQ(store("/f.txt", c.bytes), 1);
        EXPECT_EQ(pkr_editor_open(&ed, "/f.txt"), c.accepted);
        // The check a caller can make before it stores the bytes agrees with the open.
        EXPECT_EQ(pkr_editor_loadable(reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                      static_cast<uint32_t>(c.bytes.size())),
                  c.accepted);
        EXPECT_EQ(text_of(ed), c.accepted ? c.bytes : "seen");
        EXPECT_STREQ(ed.path, c.accepted ? "/f.txt" : "/seen.txt");
        EXPECT_EQ(ed.dirty, 0u);
        EXPECT_TRUE(lock_is_free());
    }
}

TEST_F(EditorDocuments, LoadableTakesNoBytesOnlyAsAnEmptyDocument) {
    EXPECT_EQ(pkr_editor_loadable(nullptr, 0), 1);
    EXPECT_EQ(pkr_editor_loadable(nullptr, 1), 0);
}

TEST_F(EditorDocuments, OpenAndNewRefuseADirtyDocumentAndReleaseTheLock) {
    ASSERT_EQ(store("/other.txt", "other"), 1);
    open_text("mine");
    ASSERT_EQ(pkr_editor_insert(&ed, '!'), 1);
    EXPECT_EQ(pkr_editor_open(&ed, "/other.txt"), 0);
    EXPECT_EQ(pkr_editor_new(&ed, "/fresh.txt"), 0);
    // The caret is at 0 after an open, so the typed character lands in front of the text.
    EXPECT_EQ(text_of(ed), "!mine");
    EXPECT_STREQ(ed.path, "/doc.txt");
    EXPECT_EQ(ed.dirty, 1u);
    EXPECT_EQ(ed.history_count, 1u);
    EXPECT_TRUE(lock_is_free());
}

TEST_F(EditorDocuments, OpenAndNewWithTheLockHeldRefuseAndLeaveItHeld) {
    ASSERT_EQ(store("/a.txt", "a"), 1);
    ASSERT_EQ(pkr_vfs_try_lock(), 1);
    EXPECT_EQ(pkr_editor_open(&ed, "/a.txt"), 0);
    // A failed try shows that the refused open did not release a lock it had not taken itself. The
    // same probe follows the refused new.
    EXPECT_EQ(pkr_vfs_try_lock(), 0);
    EXPECT_EQ(pkr_editor_new(&ed, "/b.txt"), 0);
    EXPECT_EQ(pkr_vfs_try_lock(), 0);
    EXPECT_EQ(ed.has_document, 0u);
    pkr_vfs_unlock();
    // The same call succeeds once the lock is free, so the held lock was the reason for the
    // refusal above.
    EXPECT_EQ(pkr_editor_open(&ed, "/a.txt"), 1);
}

TEST_F(EditorDocuments, OpenAndNewRefuseBadOrWrongPaths) {
    ASSERT_EQ(store("/exists.txt", "e"), 1);
    // One slash plus 94 letters is 95 bytes, which with the terminator just fills the 96-byte
    // path. One letter more leaves no room for the terminator.
    const std::string long95 = "/" + std::string(94, 'p');
    const std::string long96 = "/" + std::string(95, 'p');
    ASSERT_EQ(store(long95.c_str(), "95"), 1);
    struct Case {
        const char *path;
        int open, create;
    };
    const Case cases[] = {
        {nullptr, 0, 0},
        {"", 0, 0},
        {"/", 0, 0},
        {"exists.txt", 0, 0},
        {"/missing.txt", 0, 1},
        {"/exists.txt", 1, 0},  // new never takes over an existing file
        {"/a..b", 0, 0},        // the store's own rule
        {"/a\\b", 0, 0},
        {long95.c_str(), 1, 0},
        {long96.c_str(), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        // A document made by new starts dirty and would block the next open, so the record is
        // emptied before both calls. Each result then depends on the path alone.
        pkr_editor_discard(&ed);
        EXPECT_EQ(pkr_editor_open(&ed, c.path), c.open);
        EXPECT_EQ(ed.has_document, static_cast<uint32_t>(c.open));
        pkr_editor_discard(&ed);
        EXPECT_EQ(pkr_editor_new(&ed, c.path), c.create);
        EXPECT_EQ(ed.has_document, static_cast<uint32_t>(c.create));
        EXPECT_TRUE(lock_is_free());
    }
    // Still just /exists.txt and the 95-byte path: new accepted /missing.txt but put no file in
    // the store.
    EXPECT_EQ(pkr_vfs_count(), 2u);
}

TEST_F(EditorDocuments, NewDocumentIsDirtyUntilItsFirstSaveCreatesTheFile) {
    ASSERT_EQ(pkr_editor_new(&ed, "/new.txt"), 1);
    EXPECT_EQ(ed.dirty, 1u);
    EXPECT_EQ(ed.length, 0u);
    EXPECT_EQ(ed.has_saved, 0u);
    EXPECT_STREQ(ed.path, "/new.txt");
    EXPECT_EQ(pkr_vfs_is_ram_file("/new.txt"), 0);
    ASSERT_EQ(pkr_editor_insert(&ed, 'a'), 1);
    ASSERT_EQ(pkr_editor_backspace(&ed), 1);
    EXPECT_EQ(ed.dirty, 1u);  // nothing saved to compare with
    ASSERT_EQ(pkr_editor_insert(&ed, 'z'), 1);
    ASSERT_EQ(pkr_editor_save(&ed), 1);
    EXPECT_EQ(stored("/new.txt"), "z");
    EXPECT_EQ(ed.dirty, 0u);
    // The three entries are the insert of a, the backspace and the insert of z.
    EXPECT_EQ(ed.history_count, 3u);  // saving keeps the history
}

TEST_F(EditorDocuments, SaveIntoAFullStoreFailsAndKeepsTheDocumentDirty) {
    fill_store();
    // New succeeds even in a full store, because it takes no slot; the shortage first shows when
    // the save has to create the file.
    ASSERT_EQ(pkr_editor_new(&ed, "/late.txt"), 1);
    ASSERT_EQ(pkr_editor_insert(&ed, 'a'), 1);
    EXPECT_EQ(pkr_editor_save(&ed), 0);
    EXPECT_EQ(ed.save_failed, 1u);
    EXPECT_EQ(ed.dirty, 1u);
    EXPECT_EQ(pkr_vfs_is_ram_file("/late.txt"), 0);
    EXPECT_EQ(text_of(ed), "a");
}

TEST_F(EditorDocuments, AfterAFailedSaveUndoingBackToTheSavedTextStaysDirty) {
    open_text("abc");
    // The document's file vanishes and the store fills with others.
    pkr_vfs_init();
    // Eight other files now fill the store, so saving /doc.txt would need a ninth slot.
    fill_store();
    pkr_editor_set_cursor(&ed, 3, 0);
    ASSERT_EQ(pkr_editor_insert(&ed, 'x'), 1);
    EXPECT_EQ(pkr_editor_save(&ed), 0);
    EXPECT_EQ(ed.save_failed, 1u);
    // The text equals the last saved text again, but the store no longer holds it. The failed save
    // therefore has to keep the document dirty, and the redo and undo below check that the mark
    // outlasts more history moves.
    ASSERT_EQ(pkr_editor_undo(&ed), 1);
    EXPECT_EQ(text_of(ed), "abc");
    EXPECT_EQ(ed.dirty, 1u);
    ASSERT_EQ(pkr_editor_redo(&ed), 1);
    ASSERT_EQ(pkr_editor_undo(&ed), 1);
    EXPECT_EQ(ed.dirty, 1u);

    // Emptying the store makes room, and the successful save clears both the failure mark and the
    // dirty state.
    pkr_vfs_init();
    ASSERT_EQ(pkr_editor_save(&ed), 1);
    EXPECT_EQ(ed.save_failed, 0u);
    EXPECT_EQ(ed.dirty, 0u);
    EXPECT_EQ(stored("/doc.txt"), "abc");
}

TEST_F(EditorDocuments, SaveAsOwnPathIsAPlainSave) {
    open_text("v1");
    pkr_editor_set_cursor(&ed, 2, 0);
    ASSERT_EQ(pkr_editor_insert(&ed, '+'), 1);
    ASSERT_EQ(pkr_editor_save_as(&ed, "/doc.txt"), 1);
    EXPECT_EQ(stored("/doc.txt"), "v1+");
    EXPECT_EQ(ed.dirty, 0u);
    EXPECT_EQ(pkr_vfs_count(), 1u);

    // Failing the same way a save fails, too.
    pkr_vfs_init();
    fill_store();
    ASSERT_EQ(pkr_editor_insert(&ed, '+'), 1);
    EXPECT_EQ(pkr_editor_save_as(&ed, "/doc.txt"), 0);
    EXPECT_EQ(ed.save_failed, 1u);
    EXPECT_EQ(ed.dirty, 1u);
}

TEST_F(EditorDocuments, SaveAsToAnExistingFileChangesNothing) {
    ASSERT_EQ(store("/taken.txt", "keep"), 1);
    open_text("mine");
    ASSERT_EQ(pkr_editor_insert(&ed, '!'), 1);
    // An occupied path, the root, a path without a slash, one the store refuses, and null.
    const char *refused[] = {"/taken.txt", "/", "no-slash", "/a..b", nullptr};
    for (const char *path : refused) {
        SCOPED_TRACE(path ? path : "(null)");
        EXPECT_EQ(pkr_editor_save_as(&ed, path), 0);
        EXPECT_STREQ(ed.path, "/doc.txt");
        EXPECT_EQ(ed.dirty, 1u);
        // A refused target path is not a failed save of the document's own file, so the failure
        // mark stays clear. Save-as to the own path does set it when the store is full.
        EXPECT_EQ(ed.save_failed, 0u);
    }
    EXPECT_EQ(stored("/taken.txt"), "keep");
    EXPECT_EQ(stored("/doc.txt"), "mine");
}

TEST_F(EditorDocuments, SaveAsToAFreshPathMovesTheDocumentToTheNewFile) {
    open_text("old");
    pkr_editor_set_cursor(&ed, 3, 0);
    ASSERT_EQ(pkr_editor_insert(&ed, '2'), 1);
    ASSERT_EQ(pkr_editor_save_as(&ed, "/copy.txt"), 1);
    EXPECT_STREQ(ed.path, "/copy.txt");
    // "/copy.txt" is 9 bytes with its terminator at index 9, so the tail starts at 10.
    for (uint32_t i = 10; i < 96; ++i) ASSERT_EQ(ed.path[i], 0) << i;
    EXPECT_EQ(ed.dirty, 0u);
    EXPECT_EQ(stored("/copy.txt"), "old2");
    ASSERT_EQ(pkr_editor_insert(&ed, '3'), 1);
    ASSERT_EQ(pkr_editor_save(&ed), 1);
    EXPECT_EQ(stored("/copy.txt"), "old23");
    // The later save followed the new path, and the old file keeps what it held before the first
    // edit.
    EXPECT_EQ(stored("/doc.txt"), "old");
}

TEST_F(EditorDocuments, DiscardDropsTheDocumentWithoutTouchingTheStore) {
    open_text("text");
    ASSERT_EQ(pkr_editor_insert(&ed, 'x'), 1);
    pkr_editor_discard(&ed);
    EXPECT_EQ(ed.has_document, 0u);
    EXPECT_EQ(ed.dirty, 0u);
    EXPECT_EQ(ed.length, 0u);
    EXPECT_EQ(ed.text[0], '\0');
    EXPECT_EQ(ed.path[0], '\0');
    EXPECT_EQ(ed.history_count, 0u);
    // Without a document the editing calls, save and undo all refuse; the undo also shows that the
    // dropped edit cannot be brought back.
    EXPECT_EQ(pkr_editor_insert(&ed, 'a'), 0);
    EXPECT_EQ(pkr_editor_save(&ed), 0);
    EXPECT_EQ(pkr_editor_undo(&ed), 0);
    EXPECT_EQ(stored("/doc.txt"), "text");
    ASSERT_EQ(pkr_editor_open(&ed, "/doc.txt"), 1);
    EXPECT_EQ(text_of(ed), "text");
}

TEST_F(EditorDocuments, TwoRecordsAreIndependent) {
    pkr_editor &notes = fixture_other;
    ASSERT_EQ(store("/home/readme.txt", "readme"), 1);
    ASSERT_EQ(store("/home/notes.txt", ""), 1);
    ASSERT_EQ(pkr_editor_open(&ed, "/home/readme.txt"), 1);
    ASSERT_EQ(pkr_editor_open(&notes, "/home/notes.txt"), 1);
    ASSERT_EQ(pkr_editor_insert(&notes, 'n'), 1);
    // The insert went into the other record's history, so this one still has nothing to undo.
    EXPECT_EQ(pkr_editor_undo(&ed), 0);
    EXPECT_EQ(ed.dirty, 0u);
    ASSERT_EQ(pkr_editor_save(&notes), 1);
    EXPECT_EQ(stored("/home/notes.txt"), "n");
    EXPECT_EQ(stored("/home/readme.txt"), "readme");
    EXPECT_TRUE(editor_test::invariants_hold(notes));
}

}  // namespace
