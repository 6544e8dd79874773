// Editor buffer and edit history: typing, the 65535-byte limit, undo and redo,
// the bounded history and pool, and the dirty flag.
#include "editor_fixture.h"

using editor_test::text_of;

namespace {

using EditorBuffer = EditorTest;

// The table holds both ends of the UTF-8 lengths: 0x7FF is the last two-byte code point, 0x800 the
// first three-byte one, and 0x10FFFF the last valid one. Inserting between x and y shows that the
// bytes after the cursor are shifted and not overwritten.
TEST_F(EditorBuffer, InsertEncodesAcceptedCodePointsAndMovesTheCursorPastThem) {
    struct Case {
        uint32_t code_point;
        const char *bytes;
    };
    const Case cases[] = {
        {0x09, "\t"},           {0x0A, "\n"},           {0x20, " "},
        {0x41, "A"},            {0x7E, "~"},            {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},    {0x800, "\xE0\xA0\x80"}, {0x20AC, "\xE2\x82\xAC"},
        {0xFFFF, "\xEF\xBF\xBF"}, {0x1F600, "\xF0\x9F\x98\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code_point);
        // gtest runs SetUp once per test, so the loop calls it itself before it opens the next
        // document.
        SetUp();
        open_text("xy");
        pkr_editor_set_cursor(&ed, 1, 0);
        ASSERT_EQ(pkr_editor_insert(&ed, c.code_point), 1);
        std::string expected = std::string("x") + c.bytes + "y";
        EXPECT_EQ(text_of(ed), expected);
        // The cursor is a byte offset, not a character count: for 0x20AC it goes from 1 to 4.
        // strlen works here because no accepted code point encodes to a NUL byte.
        EXPECT_EQ(ed.cursor, 1 + strlen(c.bytes));
        EXPECT_EQ(ed.anchor, ed.cursor);
        EXPECT_EQ(ed.dirty, 1u);
        EXPECT_TRUE(editor_test::invariants_hold(ed));
        // One backspace takes the whole character back out.
        ASSERT_EQ(pkr_editor_backspace(&ed), 1);
        EXPECT_EQ(text_of(ed), "xy");
        EXPECT_EQ(ed.cursor, 1u);
        // The text equals the opened copy again, so dirty clears although no save took place.
        EXPECT_EQ(ed.dirty, 0u);
    }
}

TEST_F(EditorBuffer, InsertRefusesNulDelControlsCarriageReturnSurrogatesAndTooLarge) {
    // Mostly the neighbours of accepted values: 0x08 and 0x0B enclose tab and LF, 0x1F and 0x7F
    // enclose printable ASCII, and 0x110000 is one past the last code point. The 0xD8xx to 0xDFxx
    // values are the ends of the two surrogate ranges. Carriage return is refused here although
    // paste takes it.
    const uint32_t refused[] = {0x00, 0x01, 0x08, 0x0B, 0x0D, 0x1B, 0x1F, 0x7F,
                                0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0x110000, 0xFFFFFFFF};
    open_text("ab");
    pkr_editor_set_cursor(&ed, 1, 0);
    // One document serves the whole loop, because a refused insert has to leave text, cursor,
    // history and dirty flag as they were.
    for (uint32_t u : refused) {
        SCOPED_TRACE(u);
        EXPECT_EQ(pkr_editor_insert(&ed, u), 0);
        EXPECT_EQ(text_of(ed), "ab");
        EXPECT_EQ(ed.cursor, 1u);
        EXPECT_EQ(ed.history_count, 0u);
        EXPECT_EQ(ed.dirty, 0u);
    }
}

TEST_F(EditorBuffer, FullTextRefusesGrowthButAcceptsReplacingAOneByteSelection) {
    // 65535 bytes is the longest text the editor holds. The terminating NUL sits at index 65535,
    // beyond that count, which the check on ed.text[65535] relies on.
    open_text(std::string(65535, 'a'));
    pkr_editor_set_cursor(&ed, 100, 0);
    EXPECT_EQ(pkr_editor_insert(&ed, 'b'), 0);
    EXPECT_EQ(pkr_editor_paste(&ed, "b", 1), 0);
    EXPECT_EQ(ed.length, 65535u);
    EXPECT_EQ(ed.history_count, 0u);
    EXPECT_EQ(ed.dirty, 0u);
    EXPECT_EQ(ed.cursor, 100u);

    // The limit applies to the length after the replacement. 0xE9 encodes to two bytes, giving
    // 65535 - 1 + 2 = 65536, which is refused; 'b' gives 65535 - 1 + 1 = 65535, which fits.
    select(100, 101);
    // Two bytes for one is still too long; one for one fits.
    EXPECT_EQ(pkr_editor_insert(&ed, 0xE9), 0);
    // The size has to be checked before the selected byte is removed; otherwise a refused insert
    // would lose the selection or its text.
    EXPECT_EQ(ed.selecting, 1u);
    ASSERT_EQ(pkr_editor_insert(&ed, 'b'), 1);
    EXPECT_EQ(ed.length, 65535u);
    EXPECT_EQ(ed.text[100], 'b');
    EXPECT_EQ(ed.text[65535], '\0');
    EXPECT_EQ(ed.cursor, 101u);
}

TEST_F(EditorBuffer, TypingOverASelectionIsOneEntryThatUndoRestoresWithTheSelection) {
    open_text("hello world");
    select(11, 6);  // selected backwards: cursor before anchor
    ASSERT_EQ(pkr_editor_insert(&ed, 'X'), 1);
    EXPECT_EQ(text_of(ed), "hello X");
    EXPECT_EQ(ed.cursor, 7u);
    EXPECT_EQ(ed.selecting, 0u);
    // Removing "world" and inserting "X" share one history entry, so a single undo brings the old
    // text back without stopping at "hello ".
    EXPECT_EQ(ed.history_count, 1u);

    ASSERT_EQ(pkr_editor_undo(&ed), 1);
    EXPECT_EQ(text_of(ed), "hello world");
    // The entry keeps the direction of the selection too: cursor 6 and anchor 11 come back as they
    // were, not sorted.
    EXPECT_EQ(ed.cursor, 6u);
    EXPECT_EQ(ed.anchor, 11u);
    EXPECT_EQ(ed.selecting, 1u);
    EXPECT_EQ(ed.dirty, 0u);

    ASSERT_EQ(pkr_editor_redo(&ed), 1);
    EXPECT_EQ(text_of(ed), "hello X");
    // Redo places the cursor behind the inserted text, 6 + 1 = 7, and leaves nothing selected, as
    // the first insert did.
    EXPECT_EQ(ed.cursor, 7u);
    EXPECT_EQ(ed.anchor, 7u);
    EXPECT_EQ(ed.selecting, 0u);
}

TEST_F(EditorBuffer, ThreeLettersTakeThreeUndosAndThreeRedos) {
    ASSERT_EQ(pkr_editor_new(&ed, "/abc.txt"), 1);
    type("abc");
    // Typed letters are not merged into words; each insert is a history entry of its own.
    const char *after_undo[] = {"ab", "a", ""};
    for (const char *t : after_undo) {
        ASSERT_EQ(pkr_editor_undo(&ed), 1);
        EXPECT_EQ(text_of(ed), t);
        EXPECT_EQ(ed.cursor, strlen(t));
    }
    EXPECT_EQ(pkr_editor_undo(&ed), 0);
    const char *after_redo[] = {"a", "ab", "abc"};
    for (const char *t : after_redo) {
        ASSERT_EQ(pkr_editor_redo(&ed), 1);
        EXPECT_EQ(text_of(ed), t);
        EXPECT_EQ(ed.cursor, strlen(t));
    }
    EXPECT_EQ(pkr_editor_redo(&ed), 0);
    EXPECT_EQ(ed.history_count, 3u);
    // history_pos counts the entries currently applied. Undo and redo move it without changing
    // history_count, so after three redos both are 3.
    EXPECT_EQ(ed.history_pos, 3u);
}

TEST_F(EditorBuffer, NewEditAfterUndoDiscardsRedo) {
    ASSERT_EQ(pkr_editor_new(&ed, "/r.txt"), 1);
    type("ab");
    ASSERT_EQ(pkr_editor_undo(&ed), 1);
    // The undone "b" entry is still held for redo at this point. A new edit has to drop it, since
    // its position and bytes describe a text that no longer follows.
    type("x");
    EXPECT_EQ(pkr_editor_redo(&ed), 0);
    EXPECT_EQ(text_of(ed), "ax");
    EXPECT_EQ(ed.history_count, 2u);
    // One byte each for "a" and "x": the pool space of the discarded "b" is reused, not leaked.
    EXPECT_EQ(ed.pool_used, 2u);
    ASSERT_EQ(pkr_editor_undo(&ed), 1);
    ASSERT_EQ(pkr_editor_undo(&ed), 1);
    EXPECT_EQ(text_of(ed), "");
}

TEST_F(EditorBuffer, After129EditsTheFirstCanNoLongerBeUndone) {
    ASSERT_EQ(pkr_editor_new(&ed, "/h.txt"), 1);
    // The history holds 128 entries, so the 129th insert pushes out the first one along with its
    // pool byte.
    for (int i = 0; i < 129; ++i) ASSERT_EQ(pkr_editor_insert(&ed, 'a' + i % 26), 1);
    EXPECT_EQ(ed.history_count, 128u);
    EXPECT_EQ(ed.pool_used, 128u);
    EXPECT_EQ(ed.history[0].position, 1u);  // the second edit is now the oldest
    for (int i = 0; i < 128; ++i) ASSERT_EQ(pkr_editor_undo(&ed), 1) << i;
    EXPECT_EQ(pkr_editor_undo(&ed), 0);
    // The first letter stays for good, because the entry that could remove it is gone. Redoing the
    // 128 remaining edits gives 1 + 128 = 129 bytes.
    EXPECT_EQ(text_of(ed), "a");
    for (int i = 0; i < 128; ++i) ASSERT_EQ(pkr_editor_redo(&ed), 1) << i;
    EXPECT_EQ(ed.length, 129u);
}

TEST_F(EditorBuffer, FullPoolDropsOldestEntriesUntilTheNewEditFits) {
    ASSERT_EQ(pkr_editor_new(&ed, "/p.txt"), 1);
    // An entry costs the bytes it removes plus the bytes it inserts. The first four pastes cost
    // 30000, 30000, 60000 + 1000 and 1000, which makes the 122000 expected below.
    const std::string a(30000, 'a'), b(30000, 'b'), c(1000, 'c'), d(1000, 'd'), e(60000, 'e');
    ASSERT_EQ(pkr_editor_paste(&ed, a.data(), 30000), 1);
    ASSERT_EQ(pkr_editor_paste(&ed, b.data(), 30000), 1);
    pkr_editor_select_all(&ed);
    ASSERT_EQ(pkr_editor_paste(&ed, c.data(), 1000), 1);  // 60000 removed, 1000 put in
    ASSERT_EQ(pkr_editor_paste(&ed, d.data(), 1000), 1);
    EXPECT_EQ(ed.pool_used, 122000u);
    ASSERT_TRUE(editor_test::invariants_hold(ed));

    // 62000 more bytes: the two 30000-byte entries have to go.
    pkr_editor_select_all(&ed);
    // This edit removes the 2000 bytes of c and d and inserts 60000. Dropping one old entry would
    // leave 92000 + 62000 = 154000, still too much; dropping two gives 62000 + 62000 = 124000.
    ASSERT_EQ(pkr_editor_paste(&ed, e.data(), 60000), 1);
    EXPECT_EQ(ed.history_count, 3u);
    EXPECT_EQ(ed.pool_used, 124000u);
    ASSERT_TRUE(editor_test::invariants_hold(ed));

    ASSERT_EQ(pkr_editor_undo(&ed), 1);
    EXPECT_EQ(text_of(ed), c + d);
    ASSERT_EQ(pkr_editor_undo(&ed), 1);
    EXPECT_EQ(text_of(ed), c);
    ASSERT_EQ(pkr_editor_undo(&ed), 1);
    // Undo ends at a + b, not at an empty text, because the entries that pasted those two blocks
    // were dropped.
    EXPECT_EQ(text_of(ed), a + b);
    EXPECT_EQ(pkr_editor_undo(&ed), 0);
    ASSERT_EQ(pkr_editor_redo(&ed), 1);
    ASSERT_EQ(pkr_editor_redo(&ed), 1);
    ASSERT_EQ(pkr_editor_redo(&ed), 1);
    EXPECT_EQ(text_of(ed), e);

    // The largest single edit, all 65535 bytes for 65535 others, empties the pool.
    const std::string f(65535, 'f');
    const std::string g(5535, 'g');
    // Redo left the cursor at the end of e, so g is appended and the text reaches exactly 60000 +
    // 5535 = 65535 bytes.
    ASSERT_EQ(pkr_editor_paste(&ed, g.data(), 5535), 1);
    pkr_editor_select_all(&ed);
    ASSERT_EQ(pkr_editor_paste(&ed, f.data(), 65535), 1);
    EXPECT_EQ(ed.history_count, 1u);
    // 65535 bytes removed plus 65535 inserted. The pool has to hold this much, or a full
    // replacement could not be undone.
    EXPECT_EQ(ed.pool_used, 131070u);
    ASSERT_EQ(pkr_editor_undo(&ed), 1);
    EXPECT_EQ(text_of(ed), e + g);
    EXPECT_EQ(ed.cursor, 65535u);
    EXPECT_EQ(ed.anchor, 0u);
    EXPECT_EQ(ed.selecting, 1u);
}

TEST_F(EditorBuffer, BackspaceAndDeleteRemoveWholeCharactersAndStopAtTheEnds) {
    // The literal is split because a hex escape takes as many hex digits as follow, and "b" is
    // one. The euro sign fills offsets 1 to 3, b is at 4 and the text ends at 5.
    open_text("a\xE2\x82\xAC" "b");  // a, euro sign, b
    pkr_editor_set_cursor(&ed, 0, 0);
    EXPECT_EQ(pkr_editor_backspace(&ed), 0);
    pkr_editor_set_cursor(&ed, 5, 0);
    EXPECT_EQ(pkr_editor_delete(&ed), 0);
    EXPECT_EQ(ed.history_count, 0u);

    pkr_editor_set_cursor(&ed, 1, 0);
    ASSERT_EQ(pkr_editor_delete(&ed), 1);
    EXPECT_EQ(text_of(ed), "ab");
    EXPECT_EQ(ed.cursor, 1u);
    ASSERT_EQ(pkr_editor_undo(&ed), 1);
    // Offset 4 is just behind the euro sign, so backspace has to step back over three bytes to 1.
    // Delete above removed the same bytes from the other side.
    pkr_editor_set_cursor(&ed, 4, 0);
    ASSERT_EQ(pkr_editor_backspace(&ed), 1);
    EXPECT_EQ(text_of(ed), "ab");
    EXPECT_EQ(ed.cursor, 1u);
}

TEST_F(EditorBuffer, EmptyActiveSelectionActsLikeNoSelectionForBackspaceAndDelete) {
    open_text("abc");
    // Anchor and cursor are equal while selecting is 1. Code that tested the flag alone would
    // remove zero bytes; backspace must instead take the "a" before offset 1, and the later delete
    // the "c" behind it.
    select(1, 1);
    ASSERT_EQ(ed.selecting, 1u);
    ASSERT_EQ(pkr_editor_backspace(&ed), 1);
    EXPECT_EQ(text_of(ed), "bc");
    select(1, 1);
    ASSERT_EQ(pkr_editor_delete(&ed), 1);
    EXPECT_EQ(text_of(ed), "b");
    // A real selection is removed whole, whichever key.
    pkr_editor_discard(&ed);
    open_text("abcdef");
    // Anchor 4, cursor 1: the range runs from the smaller to the larger offset, so "bcd" goes and
    // the cursor ends at 1.
    select(4, 1);
    ASSERT_EQ(pkr_editor_delete(&ed), 1);
    EXPECT_EQ(text_of(ed), "aef");
    EXPECT_EQ(ed.cursor, 1u);
}

TEST_F(EditorBuffer, DirtyFollowsTheTextBackToTheSavedCopy) {
    open_text("abc");
    pkr_editor_set_cursor(&ed, 3, 0);
    type("x");
    EXPECT_EQ(ed.dirty, 1u);
    ASSERT_EQ(pkr_editor_backspace(&ed), 1);
    EXPECT_EQ(ed.dirty, 0u);  // typed and deleted again: clean without a save
    // Undoing the backspace brings the "x" back, so an undo can make a clean text dirty as well as
    // the reverse.
    ASSERT_EQ(pkr_editor_undo(&ed), 1);
    EXPECT_EQ(ed.dirty, 1u);
    ASSERT_EQ(pkr_editor_undo(&ed), 1);
    EXPECT_EQ(ed.dirty, 0u);

    // Same length, different bytes: still dirty.
    select(0, 1);
    type("z");
    EXPECT_EQ(ed.length, 3u);
    EXPECT_EQ(ed.dirty, 1u);

    // The history survives a save, and undoing past it makes the text dirty.
    ASSERT_EQ(pkr_editor_save(&ed), 1);
    EXPECT_EQ(ed.dirty, 0u);
    ASSERT_EQ(pkr_editor_undo(&ed), 1);
    EXPECT_EQ(text_of(ed), "abc");
    EXPECT_EQ(ed.dirty, 1u);
    ASSERT_EQ(pkr_editor_redo(&ed), 1);
    EXPECT_EQ(ed.dirty, 0u);
}

TEST_F(EditorBuffer, EveryOperationRefusesWithoutADocument) {
    char buffer[16];
    // Arbitrary non-zero marks: a refused call must not write its output parameters, and a stray 0
    // would show up in the checks below.
    uint32_t length = 99;
    uint32_t start = 77;
    EXPECT_EQ(pkr_editor_insert(&ed, 'a'), 0);
    EXPECT_EQ(pkr_editor_backspace(&ed), 0);
    EXPECT_EQ(pkr_editor_delete(&ed), 0);
    EXPECT_EQ(pkr_editor_undo(&ed), 0);
    EXPECT_EQ(pkr_editor_redo(&ed), 0);
    EXPECT_EQ(pkr_editor_paste(&ed, "a", 1), 0);
    EXPECT_EQ(pkr_editor_find(&ed, "a", 1), 0);
    EXPECT_EQ(pkr_editor_copy(&ed, buffer, sizeof buffer, &length), 0);
    EXPECT_EQ(pkr_editor_cut(&ed, buffer, sizeof buffer, &length), 0);
    EXPECT_EQ(pkr_editor_selection(&ed, &start), 0u);
    EXPECT_EQ(start, 77u);
    EXPECT_EQ(length, 99u);
    EXPECT_EQ(pkr_editor_save(&ed), 0);
    EXPECT_EQ(pkr_editor_save_as(&ed, "/x.txt"), 0);
    // These four calls return nothing, so a refusal can be seen only in the cursor and selecting
    // fields, which have to stay 0.
    pkr_editor_select_all(&ed);
    pkr_editor_set_cursor(&ed, 5, 1);
    pkr_editor_move(&ed, pkr_editor_right);
    pkr_editor_move_select(&ed, pkr_editor_right, 1);
    EXPECT_EQ(ed.cursor, 0u);
    EXPECT_EQ(ed.selecting, 0u);
    // The refused save and save_as must not have left a file behind.
    EXPECT_EQ(pkr_vfs_count(), 0u);

    // Null records are refused the same way.
    EXPECT_EQ(pkr_editor_insert(nullptr, 'a'), 0);
    EXPECT_EQ(pkr_editor_undo(nullptr), 0);
    EXPECT_EQ(pkr_editor_selection(nullptr, &start), 0u);
    EXPECT_EQ(pkr_editor_find(nullptr, "a", 1), 0);
    EXPECT_EQ(pkr_editor_save(nullptr), 0);
    EXPECT_EQ(pkr_editor_open(nullptr, "/x.txt"), 0);
    pkr_editor_move(nullptr, 0);
    pkr_editor_discard(nullptr);
    EXPECT_EQ(pkr_vfs_try_lock(), 1);  // open released the lock it took
}

}  // namespace
