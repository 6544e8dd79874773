// Editor cursor, selection, clipboard and search.
#include "editor_fixture.h"

using editor_test::text_of;

namespace {

using EditorCursor = EditorTest;

// Macros, not constants, so that they join with neighbouring literals at compile time. Each
// literal ends its own hex escape, which keeps a following "b" from being read as another hex
// digit.
#define EURO "\xE2\x82\xAC"
#define E_ACUTE "\xC3\xA9"

// Offsets count bytes while columns count code points. Up and down take the column of the cursor
// on its own line and walk that many characters into the other line, stopping at its LF or at the
// end of the text.
TEST_F(EditorCursor, MovesLandWhereTheDirectionSays) {
    struct Case {
        const char *text;
        uint32_t from;
        uint32_t direction;
        uint32_t to;
    };
    // In the first row the cursor is at column 2 and the next line starts at 3 with one character,
    // so it stops at 4. In the row that starts with E_ACUTE, offset 5 is column 2 (characters of 2
    // and 3 bytes); the second line starts at 7, so the target is 7 + 2 = 9.
    const Case cases[] = {
        {"ab\nc", 2, pkr_editor_down, 4},          // last line shorter than the column
        {"ab\nc", 4, pkr_editor_up, 1},
        {"abc\ndef", 1, pkr_editor_up, 1},         // first line: nothing moves
        {"abc\ndef", 5, pkr_editor_down, 5},       // last line: nothing moves
        {"abc\ndef", 4, pkr_editor_up, 0},         // line start to line start
        {"abc\ndef", 0, pkr_editor_down, 4},
        {"abc\ndef", 3, pkr_editor_down, 7},       // from on the LF, column 3
        {"", 0, pkr_editor_down, 0},
        {"", 0, pkr_editor_up, 0},
        {"abc", 0, pkr_editor_left, 0},
        {"abc", 3, pkr_editor_right, 3},
        {"a" EURO "b", 1, pkr_editor_right, 4},    // over a 3-byte character
        {"a" EURO "b", 4, pkr_editor_left, 1},
        {"abc\ndef", 1, pkr_editor_line_end, 3},   // stops on the LF
        {"abc\ndef", 3, pkr_editor_line_end, 3},
        {"abc\ndef", 5, pkr_editor_line_end, 7},
        {"abc\ndef", 6, pkr_editor_line_start, 4},
        {"abc\ndef", 4, pkr_editor_line_start, 4},
        {"abc\ndef", 2, pkr_editor_line_start, 0},
        {E_ACUTE EURO "x\nabcd", 5, pkr_editor_down, 9},  // columns count code points
        {E_ACUTE EURO "x\nabcd", 9, pkr_editor_up, 5},
        {"ab\r\ncd", 2, pkr_editor_down, 6},       // CR is a character on its line
        {"abcd\n\nxy", 3, pkr_editor_down, 5},     // empty line: stop on its LF
        {"x\nabcd", 5, pkr_editor_up, 1},
        {"abc", 1, 6, 1},                          // unknown direction
        {"abc", 1, 0xFFFFFFFF, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.text << "\" from " << c.from << " dir " << c.direction);
        // Called by hand because gtest runs it once per test, while each row opens its own text.
        SetUp();
        open_text(c.text);
        pkr_editor_set_cursor(&ed, c.from, 0);
        pkr_editor_move(&ed, c.direction);
        EXPECT_EQ(ed.cursor, c.to);
        EXPECT_EQ(ed.anchor, c.to);
        EXPECT_EQ(ed.selecting, 0u);
        // move_select without extend takes the same path.
        pkr_editor_set_cursor(&ed, c.from, 0);
        pkr_editor_move_select(&ed, c.direction, 0);
        EXPECT_EQ(ed.cursor, c.to);
        EXPECT_EQ(ed.selecting, 0u);
    }
}

// The column is worked out anew from the cursor at each step and not remembered across a short
// line. Anyone who adds a remembered column has to change the offsets expected here.
TEST_F(EditorCursor, LineMovesKeepNoGoalColumn) {
    open_text("abcd\nx\nabcd");
    pkr_editor_set_cursor(&ed, 3, 0);
    pkr_editor_move(&ed, pkr_editor_down);
    EXPECT_EQ(ed.cursor, 6u);  // on the short line's LF
    pkr_editor_move(&ed, pkr_editor_down);
    EXPECT_EQ(ed.cursor, 8u);  // column 1, not 3
    pkr_editor_move(&ed, pkr_editor_up);
    pkr_editor_move(&ed, pkr_editor_up);
    EXPECT_EQ(ed.cursor, 1u);
}

// Left goes to the smaller offset and right to the larger, whichever of them is the cursor. With
// anchor 1 and cursor 4 an ordinary left would give 3, so the expected 1 proves the collapse.
TEST_F(EditorCursor, LeftAndRightCollapseASelectionToItsEnds) {
    struct Case {
        uint32_t anchor, cursor, direction, to;
    };
    const Case cases[] = {
        {1, 4, pkr_editor_left, 1},  {1, 4, pkr_editor_right, 4},
        {4, 1, pkr_editor_left, 1},  {4, 1, pkr_editor_right, 4},
        {1, 4, pkr_editor_line_start, 0},  // other directions move from the cursor
        {4, 1, pkr_editor_line_end, 5},
        {2, 2, pkr_editor_left, 1},  // empty selection: an ordinary move
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.anchor << ".." << c.cursor << " dir " << c.direction);
        // Both entry points have to agree when move_select is told not to extend, so each row runs
        // once through either function.
        for (int via_move_select = 0; via_move_select < 2; ++via_move_select) {
            SetUp();
            open_text("hello");
            select(c.anchor, c.cursor);
            if (via_move_select)
                pkr_editor_move_select(&ed, c.direction, 0);
            else
                pkr_editor_move(&ed, c.direction);
            EXPECT_EQ(ed.cursor, c.to);
            EXPECT_EQ(ed.anchor, c.to);
            EXPECT_EQ(ed.selecting, 0u);
        }
    }
}

// With extend set, the anchor stays at 3 while the cursor moves, and pkr_editor_selection reports
// the smaller offset as start and the distance as its result. Two steps left give the range 1 to
// 3, start 1 and length 2.
TEST_F(EditorCursor, ExtendingMovesGrowAndShrinkFromTheAnchor) {
    open_text("hello\nworld");
    pkr_editor_set_cursor(&ed, 3, 0);
    pkr_editor_move_select(&ed, pkr_editor_left, 1);
    pkr_editor_move_select(&ed, pkr_editor_left, 1);
    uint32_t start = 99;
    EXPECT_EQ(pkr_editor_selection(&ed, &start), 2u);
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(ed.anchor, 3u);
    EXPECT_EQ(ed.cursor, 1u);
    pkr_editor_move_select(&ed, pkr_editor_right, 1);
    EXPECT_EQ(pkr_editor_selection(&ed, &start), 1u);
    EXPECT_EQ(start, 2u);
    // Down moves from the cursor, not from the anchor: offset 2 is column 2, and the second line
    // starts at 6, so the cursor lands on 8. It has now crossed the anchor, so start becomes 3 and
    // the length 8 - 3 = 5.
    pkr_editor_move_select(&ed, pkr_editor_down, 1);
    EXPECT_EQ(ed.cursor, 8u);
    EXPECT_EQ(ed.anchor, 3u);
    EXPECT_EQ(pkr_editor_selection(&ed, &start), 5u);
    EXPECT_EQ(start, 3u);
}

TEST_F(EditorCursor, SetCursorClampsToTheTextAndToCharacterStarts) {
    open_text("a" EURO "b");
    struct Case {
        uint32_t offset, to;
    };
    // Offsets 2 and 3 lie inside the euro sign and fall back to its first byte at 1. Values beyond
    // the text become 5, its length, and the largest 32-bit value shows that the clamp does not
    // overflow.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 4}, {5, 5}, {6, 5}, {0xFFFFFFFF, 5}};
    for (const Case &c : cases) {
        pkr_editor_set_cursor(&ed, c.offset, 0);
        EXPECT_EQ(ed.cursor, c.to) << c.offset;
        EXPECT_EQ(ed.anchor, c.to) << c.offset;
    }
    pkr_editor_set_cursor(&ed, 0, 0);
    // A third argument of 1 extends: the old cursor 0 becomes the anchor. The new offset is still
    // moved to a character start, so 3 ends up as 1.
    pkr_editor_set_cursor(&ed, 3, 1);
    EXPECT_EQ(ed.anchor, 0u);
    EXPECT_EQ(ed.cursor, 1u);
    pkr_editor_set_cursor(&ed, 9, 1);  // an active selection keeps its anchor
    EXPECT_EQ(ed.anchor, 0u);
    EXPECT_EQ(ed.cursor, 5u);
    EXPECT_EQ(ed.selecting, 1u);
}

TEST_F(EditorCursor, SelectAllAndSelectionReport) {
    open_text("");
    pkr_editor_select_all(&ed);
    // Selecting an empty text still sets the flag, so selecting being 1 does not mean that there
    // are bytes to copy or remove.
    EXPECT_EQ(ed.selecting, 1u);
    uint32_t start = 9;
    EXPECT_EQ(pkr_editor_selection(&ed, &start), 0u);
    EXPECT_EQ(start, 0u);
    pkr_editor_discard(&ed);

    open_text("abcdef");
    pkr_editor_set_cursor(&ed, 4, 0);
    EXPECT_EQ(pkr_editor_selection(&ed, &start), 0u);
    // Without a selection the result is 0 and start receives the cursor position.
    EXPECT_EQ(start, 4u);
    // The start pointer is optional; a caller that needs just the length may pass null.
    EXPECT_EQ(pkr_editor_selection(&ed, nullptr), 0u);
    pkr_editor_select_all(&ed);
    EXPECT_EQ(pkr_editor_selection(&ed, &start), 6u);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(ed.cursor, 6u);
    EXPECT_EQ(ed.anchor, 0u);
}

TEST_F(EditorCursor, CopyNeedsRoomForTheNulAndANonEmptySelection) {
    open_text("xabcx");
    char buffer[8];
    uint32_t length = 0;
    // The filler makes a write by a refused call visible, since buffer[0] must still be '#' after
    // the failures below.
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(pkr_editor_copy(&ed, buffer, 8, &length), 0);  // no selection
    select(2, 2);
    EXPECT_EQ(pkr_editor_copy(&ed, buffer, 8, &length), 0);  // empty active selection
    EXPECT_EQ(pkr_editor_cut(&ed, buffer, 8, &length), 0);
    // "abc" needs three bytes plus the NUL. A capacity of 3 is therefore refused and the 4 used
    // further down is the smallest that works.
    select(4, 1);
    EXPECT_EQ(pkr_editor_copy(&ed, buffer, 3, &length), 0);
    EXPECT_EQ(pkr_editor_copy(&ed, nullptr, 8, &length), 0);
    EXPECT_EQ(pkr_editor_copy(&ed, buffer, 8, nullptr), 0);
    // Cut has to find out that the copy fits before it removes anything; otherwise a small buffer
    // would cost the user the text.
    EXPECT_EQ(pkr_editor_cut(&ed, buffer, 3, &length), 0);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(text_of(ed), "xabcx");

    ASSERT_EQ(pkr_editor_copy(&ed, buffer, 4, &length), 1);
    EXPECT_EQ(length, 3u);
    EXPECT_STREQ(buffer, "abc");
    // Copying is not an edit: the selection stays and the history gets no entry.
    EXPECT_EQ(ed.selecting, 1u);
    EXPECT_EQ(ed.history_count, 0u);
}

TEST_F(EditorCursor, CutRemovesTheSelectionAsOneUndoableEdit) {
    open_text("one two three");
    // Anchor 8 and cursor 4 cover "two " with its trailing space, and the cut leaves the cursor at
    // the lower end, 4.
    select(8, 4);
    char buffer[32];
    uint32_t length = 0;
    ASSERT_EQ(pkr_editor_cut(&ed, buffer, sizeof buffer, &length), 1);
    EXPECT_STREQ(buffer, "two ");
    EXPECT_EQ(text_of(ed), "one three");
    EXPECT_EQ(ed.cursor, 4u);
    EXPECT_EQ(ed.selecting, 0u);
    EXPECT_EQ(ed.history_count, 1u);

    // The clipboard round trip puts it back elsewhere.
    pkr_editor_set_cursor(&ed, 9, 0);
    ASSERT_EQ(pkr_editor_paste(&ed, buffer, length), 1);
    EXPECT_EQ(text_of(ed), "one threetwo ");
    // The first undo takes the paste back and the second the cut. The second also restores the
    // backwards selection, anchor 8 and cursor 4, and since the text matches the opened copy
    // again, dirty is 0.
    ASSERT_EQ(pkr_editor_undo(&ed), 1);
    ASSERT_EQ(pkr_editor_undo(&ed), 1);
    EXPECT_EQ(text_of(ed), "one two three");
    EXPECT_EQ(ed.cursor, 4u);
    EXPECT_EQ(ed.anchor, 8u);
    EXPECT_EQ(ed.selecting, 1u);
    EXPECT_EQ(ed.dirty, 0u);
}

TEST_F(EditorCursor, PasteAcceptsTabLfAndCrButNoOtherControlByte) {
    struct Case {
        std::string bytes;
        int accepted;
    };
    // The row with an embedded NUL gives its length of 3 explicitly, because a string built from
    // the bare literal would end at the NUL and test a plain "a" instead.
    const Case cases[] = {
        {"a\rb", 1},
        {"\t\n\r", 1},
        {E_ACUTE EURO "\xF0\x9F\x98\x80", 1},
        {std::string("a\0b", 3), 0},
        {"a\x7F", 0},
        {"\x01", 0},
        {"x\x1F", 0},
        {"\xC3", 0},          // cut-off character
        {"\xC0\x80", 0},      // overlong NUL
        {"\xED\xA0\x80", 0},  // surrogate
        {"\x80", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        SetUp();
        open_text("[]");
        pkr_editor_set_cursor(&ed, 1, 0);
        EXPECT_EQ(pkr_editor_paste(&ed, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(text_of(ed), "[" + c.bytes + "]");
            EXPECT_EQ(ed.cursor, 1 + c.bytes.size());
        } else {
            // One bad byte refuses the whole paste: in "x\x1F" the valid x must not get in either.
            EXPECT_EQ(text_of(ed), "[]");
            EXPECT_EQ(ed.history_count, 0u);
        }
        EXPECT_TRUE(editor_test::invariants_hold(ed));
    }
    // An empty paste reports 0 like an error and does not count as a successful edit that changed
    // nothing.
    EXPECT_EQ(pkr_editor_paste(&ed, "a", 0), 0);
    EXPECT_EQ(pkr_editor_paste(&ed, nullptr, 1), 0);
    // One byte more than the longest text the editor can hold.
    const std::string big(65536, 'a');
    EXPECT_EQ(pkr_editor_paste(&ed, big.data(), 65536), 0);
}

TEST_F(EditorCursor, PasteReplacesTheSelection) {
    open_text("abcdef");
    select(1, 5);
    // Four selected bytes give way to three, so the cursor ends at 1 + 3 = 4, and removal and
    // insertion count as one edit.
    ASSERT_EQ(pkr_editor_paste(&ed, EURO, 3), 1);
    EXPECT_EQ(text_of(ed), "a" EURO "f");
    EXPECT_EQ(ed.cursor, 4u);
    EXPECT_EQ(ed.history_count, 1u);
}

TEST_F(EditorCursor, FindSelectsTheNextMatchAndWraps) {
    open_text("one two one");
    ASSERT_EQ(pkr_editor_find(&ed, "one", 3), 1);
    EXPECT_EQ(ed.anchor, 0u);
    EXPECT_EQ(ed.cursor, 3u);
    EXPECT_EQ(ed.selecting, 1u);
    // The search resumes at the cursor, which the previous match left at its end, 3. That is why
    // the same call moves on to offset 8 and does not find the first match again.
    ASSERT_EQ(pkr_editor_find(&ed, "one", 3), 1);
    EXPECT_EQ(ed.anchor, 8u);
    EXPECT_EQ(ed.cursor, 11u);
    ASSERT_EQ(pkr_editor_find(&ed, "one", 3), 1);  // wrapped
    EXPECT_EQ(ed.anchor, 0u);
    EXPECT_EQ(ed.cursor, 3u);
    // Find changes the selection but adds nothing to the history, so undo never steps through
    // searches.
    EXPECT_EQ(ed.history_count, 0u);
}

TEST_F(EditorCursor, FindOfTheOnlyOccurrenceBeforeTheCursorSelectsItEveryTime) {
    open_text("xyz abc");
    pkr_editor_set_cursor(&ed, 7, 0);
    // The first round starts at 7 and the second at 3, behind the match just selected. Both find
    // nothing ahead and have to wrap to reach offset 0.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(pkr_editor_find(&ed, "xyz", 3), 1);
        EXPECT_EQ(ed.anchor, 0u);
        EXPECT_EQ(ed.cursor, 3u);
    }
    // A match found in the second pass may run past the old cursor.
    pkr_editor_set_cursor(&ed, 1, 0);
    ASSERT_EQ(pkr_editor_find(&ed, "xyz", 3), 1);
    EXPECT_EQ(ed.anchor, 0u);
}

TEST_F(EditorCursor, FindRefusesAndLeavesTheCursor) {
    open_text("abc ABC " EURO "c");
    pkr_editor_set_cursor(&ed, 2, 0);
    const std::string n95(95, 'a'), n96(96, 'a');
    struct Case {
        std::string needle;
    };
    // "\x82" and "\xE2\x82" do occur in the text as bytes of the euro sign, so a plain byte search
    // would match them and select part of a character. The UTF-8 check on the needle prevents
    // that.
    const Case cases[] = {
        {"abd"},
        {"Abc"},                       // case matters
        {"\x82"},                      // not UTF-8 on its own
        {"\xE2\x82"},
        {n95},                         // longer than the text
        {n96},
        {std::string("c\0", 2)},       // would match the terminator at the end
        {std::string("\0", 1)},
        {""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.needle));
        // The length comes from size(), not strlen, so needles containing a NUL reach the function
        // whole.
        EXPECT_EQ(pkr_editor_find(&ed, c.needle.data(), static_cast<uint32_t>(c.needle.size())), 0);
        EXPECT_EQ(ed.cursor, 2u);
        EXPECT_EQ(ed.anchor, 2u);
        EXPECT_EQ(ed.selecting, 0u);
    }
    EXPECT_EQ(pkr_editor_find(&ed, nullptr, 1), 0);
}

// A needle that ends in a NUL passes the UTF-8 check; near the end of the text
// neither pass may compare it with the terminator.
TEST_F(EditorCursor, FindNeverMatchesPastTheEndOfTheText) {
    const std::string needle("c\0", 2);
    // Covers each cursor position in "abcc", its end included. A two-byte needle can start no
    // later than 4 - 2 = 2; a try at 3 would match the last "c" and then the terminator.
    for (uint32_t cursor = 0; cursor <= 4; ++cursor) {
        SCOPED_TRACE(cursor);
        SetUp();
        open_text("abcc");
        pkr_editor_set_cursor(&ed, cursor, 0);
        EXPECT_EQ(pkr_editor_find(&ed, needle.data(), 2), 0);
        EXPECT_EQ(ed.cursor, cursor);
        EXPECT_EQ(ed.selecting, 0u);
        // A needle as long as the text still matches at 0 from the end.
        ASSERT_EQ(pkr_editor_find(&ed, "abcc", 4), 1);
        EXPECT_EQ(ed.anchor, 0u);
        EXPECT_EQ(ed.cursor, 4u);
    }
}

TEST_F(EditorCursor, FindMatchesLongNeedlesAndMultiByteText) {
    // Offsets: x at 0, the q run from 1 to 95, y at 96, a euro sign from 97, z at 100 and the
    // second euro sign from 101 to the end at 104.
    std::string text = "x" + std::string(95, 'q') + "y" EURO "z" EURO;
    open_text(text);
    // The temporary string lives until the end of the full expression, so its data stays valid
    // during the call.
    ASSERT_EQ(pkr_editor_find(&ed, std::string(95, 'q').data(), 95), 1);
    EXPECT_EQ(ed.anchor, 1u);
    EXPECT_EQ(ed.cursor, 96u);
    ASSERT_EQ(pkr_editor_find(&ed, EURO, 3), 1);
    EXPECT_EQ(ed.anchor, 97u);
    ASSERT_EQ(pkr_editor_find(&ed, EURO, 3), 1);
    EXPECT_EQ(ed.anchor, 101u);
    EXPECT_EQ(ed.cursor, 104u);
    // The cursor is at the end of the text, so this search wraps and returns to the first euro
    // sign.
    ASSERT_EQ(pkr_editor_find(&ed, EURO, 3), 1);
    EXPECT_EQ(ed.anchor, 97u);
}

}  // namespace
