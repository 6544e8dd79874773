// The editor page through the host renderer: where the text, its wraps, tabs
// and line limit, and the caret land; the status line; and the layout drawn
// in runs against the same layout drawn one character at a time.
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor_view_fixture.h"
#include "gui/look/original_look.h"

namespace {

using editor_test::blank;
using editor_test::box;
using editor_test::caret_of;
using editor_test::page_picture;
using editor_test::set_text;
using editor_test::shows;
using editor_test::window_at;

// The default window on a 1280 x 720 screen: 85 columns, 17 lines.
constexpr int32_t X = 180, Y = 90;
// The origin of the first text cell, 202 and 206 here. Cells are 7 wide and 16 high, so column c
// of row r starts at left + 7 * c, top + 16 * r.
constexpr int32_t left = X + 22, top = Y + 116;

// Powers on the screen and the documents for one test. The tests that need the stock texts call
// editor_start_documents themselves; the others set their own text through draw.
struct page_fixture {
    pic::host_screen &screen = desktop_test::screen(1280, 720);
    page_fixture() {
        desktop_test::power_on(1280, 720);
        editor_test::power_on_documents();
    }
    // Replaces the contents and cursor of editor32 before drawing, and leaves them there
    // afterwards. The result covers the whole screen, so positions in it are screen coordinates.
    pic::image draw(const std::string &text, uint32_t cursor, const desktop_window &win = window_at(X, Y, 640, 450)) {
        set_text(editor32, text, cursor);
        return page_picture(screen, app_text_editor, win);
    }
};

TEST(EditorViewPage, TheFirstDocumentShowsItsLinesWithTheCaretBeforeTheFirstCharacter) {
    page_fixture f;
    editor_start_documents();
    const desktop_window win = window_at(X, Y, 640, 450);
    const pic::image img = page_picture(f.screen, app_text_editor, win);
    EXPECT_TRUE(shows(f.screen, img, left, top, "Pelkor OS 32-bit.", 17));
    // The cell right after the 17 characters, which would show a glyph if the line feed were drawn
    // instead of obeyed.
    EXPECT_TRUE(blank(img, left + 7 * 17, top));
    EXPECT_TRUE(shows(f.screen, img, left, top + 16, "Original shared UTF-8 editor from x86-64.", 41));
    EXPECT_TRUE(shows(f.screen, img, left, top + 32, "Ctrl+S saves to RAM, not to disk.", 33));
    // The third line ends in a line feed, so a fourth, empty line follows.
    EXPECT_TRUE(blank(img, left, top + 48));
    EXPECT_EQ(caret_of(img, win), (box{X + 21, top, 1, 13}));
    // The path in place of a heading, and the saved status.
    EXPECT_TRUE(shows(f.screen, img, X + 14, Y + 48, "/home/readme.txt", 16));
    EXPECT_TRUE(shows(f.screen, img, X + 14, Y + 450 - 26, "Saved to RAM only. Reboot clears this file.", 43,
                      editor_test::muted));
}

// The text and the byte offset of the cursor, with the box where the caret must be found. Offsets
// count bytes, not characters, which matters in the UTF-8 rows.
struct caret_case {
    const char *name;
    std::string text;
    uint32_t cursor;
    box caret;  // empty: no caret
};

TEST(EditorViewPage, TheCaretStandsOnePixelLeftOfTheCellAtTheCursor) {
    const std::string line = "Pelkor OS 32-bit.\nsecond\n";
    std::string twenty;
    for (int i = 1; i <= 20; ++i) twenty += "line " + std::to_string(i) + (i < 20 ? "\n" : "");
    const uint32_t line17 = static_cast<uint32_t>(twenty.find("line 17")), line18 = twenty.find("line 18");
    const caret_case cases[] = {
        {"at the start", line, 0, {left - 1, top, 1, 13}},
        {"after the last character of a line, on its line feed", line, 17, {left + 7 * 17 - 1, top, 1, 13}},
        {"at the start of the next line", line, 18, {left - 1, top + 16, 1, 13}},
        {"at the end, after a final line feed", line, static_cast<uint32_t>(line.size()), {left - 1, top + 32, 1, 13}},
        {"an empty document", "", 0, {X + 21, Y + 116, 1, 13}},
        {"after a carriage return, which takes no room", "ab\rc", 3, {left + 14 - 1, top, 1, 13}},
        {"after a tab", "a\tb", 2, {left + 35 - 1, top, 1, 13}},
        {"after 85 characters the caret starts the next line", std::string(85, 'a'), 85, {left - 1, top + 16, 1, 13}},
        {"on the 17th line", twenty, line17, {left - 1, top + 16 * 16, 1, 13}},
        {"on the 18th line there is none", twenty, line18, {}},
        {"at the end of 20 lines there is none", twenty, static_cast<uint32_t>(twenty.size()), {}},
        {"inside a two-byte character there is none", "a\xC3\xA9", 2, {}},
        {"after a two-byte character", "a\xC3\xA9z", 3, {left + 14 - 1, top, 1, 13}},
    };
    page_fixture f;
    for (const caret_case &c : cases) {
        SCOPED_TRACE(c.name);
        const desktop_window win = window_at(X, Y, 640, 450);
        EXPECT_EQ(caret_of(f.draw(c.text, c.cursor), win), c.caret);
    }
}

TEST(EditorViewPage, ALineWrapsAfter85CharactersIn640Pixels) {
    page_fixture f;
    // The y is character 85 and fills the last column, number 84 counted from 0; the b is the
    // first that no longer fits.
    const pic::image img = f.draw(std::string(84, 'a') + "yb", 0);
    EXPECT_TRUE(shows(f.screen, img, left + 7 * 84, top, "y"));
    EXPECT_TRUE(blank(img, left + 7 * 85, top));
    EXPECT_TRUE(shows(f.screen, img, left, top + 16, "b"));
    EXPECT_TRUE(blank(img, left + 7, top + 16));
}

TEST(EditorViewPage, ATabAdvances28PixelsAndCanWrapTheLine) {
    page_fixture f;
    pic::image img = f.draw("ab\tc", 0);
    EXPECT_TRUE(shows(f.screen, img, left, top, "ab", 2));
    // The tab covers cells 2 to 5, four cells of 7 pixels, and paints nothing in them.
    for (int cell = 2; cell < 6; ++cell) EXPECT_TRUE(blank(img, left + 7 * cell, top));
    EXPECT_TRUE(shows(f.screen, img, left + 14 + 28, top, "c"));

    // After 80 characters a tab reaches the last column; after 81 it reaches
    // the right limit and the line wraps.
    img = f.draw(std::string(80, 'a') + "\tb", 0);
    // 80 cells and the tab's 28 pixels make 84 columns, so the b still fits in the last one.
    EXPECT_TRUE(shows(f.screen, img, left + 7 * 84, top, "b"));
    EXPECT_TRUE(blank(img, left, top + 16));
    // 81 * 7 + 28 = 595 = 85 * 7: reaching the limit exactly is enough to wrap.
    img = f.draw(std::string(81, 'a') + "\tb", 0);
    EXPECT_TRUE(blank(img, left + 7 * 84, top));
    EXPECT_TRUE(shows(f.screen, img, left, top + 16, "b"));
}

TEST(EditorViewPage, TwentyLinesShowTheFirst17) {
    page_fixture f;
    std::string text;
    for (int i = 1; i <= 20; ++i) text += "line " + std::to_string(i) + "\n";
    const pic::image img = f.draw(text, 0);
    EXPECT_TRUE(shows(f.screen, img, left, top, "line 1", 6));
    EXPECT_TRUE(shows(f.screen, img, left, top + 16 * 16, "line 17", 7));
    EXPECT_TRUE(blank(img, left, top + 16 * 17));
    EXPECT_TRUE(blank(img, left + 7 * 5, top + 16 * 17));
}

TEST(EditorViewPage, TextNeedsAWindowAtLeast180High) {
    page_fixture f;
    // 179: the text area is 27 high and shows nothing, not even the caret.
    desktop_window win = window_at(X, Y, 640, 179);
    // The line count is (height - 164) / 16 rounded down: 15 / 16 gives 0 lines here, while a
    // height of 180 gives 16 / 16 = 1.
    pic::image img = f.draw("abc\ndef", 0, win);
    EXPECT_EQ(caret_of(img, win), box{});
    // Inside the panel's border and its rounded corners: bare.
    for (int y = Y + 111; y < Y + 110 + 26; ++y) {
        // The panel starts 14 pixels in and has corners of radius 6, so starting 21 in skips both
        // the border and the rounding. The caret column, X + 21, is still inside the range.
        for (int x = X + 21; x < X + 640 - 21; ++x) ASSERT_EQ(img.at(x, y), editor_test::page) << x << ", " << y;
    }
    EXPECT_TRUE(shows(f.screen, img, X + 14, Y + 179 - 26, "Saved to RAM only. Reboot clears this file.", 43,
                      editor_test::muted));
    EXPECT_EQ(img.at(X + 14 + 50, Y + 75), 0x203452u);  // the Save button

    // 180: one line.
    win = window_at(X, Y, 640, 180);
    img = f.draw("abc\ndef", 0, win);
    EXPECT_TRUE(shows(f.screen, img, left, top, "abc", 3));
    EXPECT_EQ(caret_of(img, win), (box{left - 1, top, 1, 13}));
    // The second line would run into the text area's lower border.
    EXPECT_TRUE(blank(img, left, top + 16, 5));
    // Offset 4 is the d on the second line, which is not laid out, so the caret disappears with
    // it.
    img = f.draw("abc\ndef", 4, win);
    EXPECT_EQ(caret_of(img, win), box{});
}

TEST(EditorViewPage, ACharacterCutShortAtTheEndIsDrawnByteByByte) {
    page_fixture f;
    // A lone lead byte reads as Latin-1; one lacking its last byte is two cells.
    // (The caret stands at the start, clear of the cells looked at.)
    const desktop_window win = window_at(X, Y, 640, 450);
    // The expected picture comes from a well-formed string that draws the same cells, and count is
    // in cells: the five bytes of the last row make 2.
    struct cut_case {
        const char *name;
        std::string text;
        const char *cells;  // what the text routine draws for the same cells
        int count;
    };
    // A character is taken whole only if all its bytes lie within the text. In the second row 0xE2
    // stands at offset 1 and would need offset 3, but the length is 3, so 0xE2 and 0x82 become a
    // cell each.
    const cut_case cases[] = {
        {"a lone lead byte reads as Latin-1", "a\xC3", "a\xC3\x83", 2},
        {"a three-byte character lacking its last byte is two cells", "a\xE2\x82", "a\xC3\xA2\xC2\x80", 3},
        {"whole, e acute and the euro are a cell each", "\xC3\xA9\xE2\x82\xAC", "\xC3\xA9?", 2},
    };
    for (const cut_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(shows(f.screen, f.draw(c.text, 0), left, top, c.cells, c.count));
        EXPECT_TRUE(blank(f.draw(c.text, 0), left + 7 * c.count, top));
        // The caret at the end stands after the last cell.
        EXPECT_EQ(caret_of(f.draw(c.text, static_cast<uint32_t>(c.text.size())), win),
                  (box{left + 7 * c.count - 1, top, 1, 13}));
    }
}

TEST(EditorViewPage, AMaximisedWindowHolds174ColumnsAnd31Lines) {
    page_fixture f;
    // (1268 - 44) / 7 = 174 columns and (662 - 164) / 16 = 31 lines, both rounded down.
    const desktop_window win = window_at(6, 6, 1268, 662);
    std::string text = std::string(173, 'a') + "yb\n";
    for (int i = 3; i <= 33; ++i) text += "line " + std::to_string(i) + "\n";
    const pic::image img = f.draw(text, 0, win);
    const int32_t l = 6 + 22, t = 6 + 116;
    EXPECT_TRUE(shows(f.screen, img, l + 7 * 173, t, "y"));
    EXPECT_TRUE(shows(f.screen, img, l, t + 16, "b"));
    EXPECT_TRUE(shows(f.screen, img, l, t + 16 * 30, "line 31", 7));
    // The 32nd line's cell would run into the lower border; its top is bare.
    EXPECT_TRUE(blank(img, l, t + 16 * 31, 4));
    EXPECT_TRUE(blank(img, l + 7 * 5, t + 16 * 31, 4));

    // The same text with the cursor moved first to the last visible line and then to the one below
    // it, where the caret must vanish.
    set_text(editor32, text, static_cast<uint32_t>(text.find("line 31")));
    EXPECT_EQ(caret_of(page_picture(f.screen, app_text_editor, win), win), (box{l - 1, t + 16 * 30, 1, 13}));
    set_text(editor32, text, static_cast<uint32_t>(text.find("line 32")));
    EXPECT_EQ(caret_of(page_picture(f.screen, app_text_editor, win), win), box{});
}

// Select all changes nothing visible but the caret, which moves to the end.
TEST(EditorViewPage, SelectAllOnlyMovesTheCaret) {
    page_fixture f;
    editor_start_documents();
    const desktop_window win = window_at(X, Y, 640, 450);
    const pic::image before = page_picture(f.screen, app_text_editor, win);
    pkr_editor_select_all(&editor32);
    const pic::image after = page_picture(f.screen, app_text_editor, win);
    // The readme has three lines, each closed by a line feed, so its end is the start of the
    // fourth row, 48 pixels down.
    EXPECT_EQ(caret_of(after, win), (box{left - 1, top + 48, 1, 13}));
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            // Compares the whole screen, so a change in the status line or a highlight behind the
            // text would fail too. The exceptions are the two caret boxes, one pixel wide and 13
            // high.
            if (before.at(x, y) == after.at(x, y)) continue;
            const bool old_caret = x == left - 1 && y >= top && y < top + 13;
            const bool new_caret = x == left - 1 && y >= top + 48 && y < top + 61;
            ASSERT_TRUE(old_caret || new_caret) << x << ", " << y;
        }
    }
}

TEST(EditorViewPage, TheStatusLineFollowsUnsavedChanges) {
    page_fixture f;
    editor_start_documents();
    const desktop_window win = window_at(X, Y, 640, 450);
    const int32_t sy = Y + 450 - 26;
    ASSERT_EQ(pkr_editor_insert(&editor32, 'a'), 1);
    // The line is read from a new picture after each engine call, since the engine changes the
    // document but not the pixels already drawn.
    EXPECT_TRUE(shows(f.screen, page_picture(f.screen, app_text_editor, win), X + 14, sy,
                      "Unsaved. Ctrl+S saves to RAM.", 29, editor_test::muted));
    ASSERT_EQ(pkr_editor_save(&editor32), 1);
    EXPECT_TRUE(shows(f.screen, page_picture(f.screen, app_text_editor, win), X + 14, sy,
                      "Saved to RAM only. Reboot clears this file.", 43, editor_test::muted));
}

// Notes shows notes32 and the Text Editor editor32, whichever has the focus.
TEST(EditorViewPage, EachWindowShowsItsOwnDocument) {
    page_fixture f;
    editor_start_documents();
    const desktop_window win = window_at(X, Y, 640, 450);
    for (const int32_t focus : {-1, int32_t{app_text_editor}, int32_t{app_notes}}) {
        // Only the focus changes between rounds, -1 standing for no focused window; the id passed
        // to page_picture must decide which document and path appear.
        app = focus;
        const pic::image notes = page_picture(f.screen, app_notes, win);
        EXPECT_TRUE(shows(f.screen, notes, left, top, "Pelkor OS / Notes", 17));
        EXPECT_TRUE(shows(f.screen, notes, X + 14, Y + 48, "/home/notes.txt", 15));
        const pic::image editor = page_picture(f.screen, app_text_editor, win);
        EXPECT_TRUE(shows(f.screen, editor, left, top, "Pelkor OS 32-bit.", 17));
    }
}

// ---- runs against single characters -------------------------------------------------

// The layout with one text call per character, as the page is meant to look.
void layout_one_by_one(const pkr_editor &ed, const desktop_window &win) {
    const int32_t l = win.x + 22;
    // Rounded down, and 0 for a window 44 wide. Then right equals l, and each character is still
    // drawn before it wraps, one to a line.
    const int32_t columns = (win.width - 44) / 7;
    const int32_t right = l + 7 * columns;
    // The text starts 116 below the window's top, 6 inside the panel. The panel ends 42 above the
    // window's bottom, so subtracting 164 leaves the same 6 pixels free below the last line.
    const int32_t max_lines = (win.height - 164) / 16;
    int32_t px = l, py = win.y + 116, lines = 0;
    uint32_t i = 0;
    while (i < ed.length && lines < max_lines) {
        // Tested before the byte is interpreted, so a cursor on a line feed or carriage return
        // gets its caret too. It covers the last pixel column of the previous cell and therefore
        // has to come after that cell is painted.
        if (i == ed.cursor) i386_video_rect(px - 1, py, 1, 13, editor_test::accent);
        const uint8_t b = static_cast<uint8_t>(ed.text[i]);
        // A line feed right after a wrap still counts: 85 characters and a line feed in an
        // 85-column window leave an empty row between the two lines.
        if (b == 0x0A) {
            px = l;
            py += 16;
            ++lines;
            ++i;
            continue;
        }
        if (b == 0x0D) {
            ++i;
            continue;
        }
        // The lead byte alone sets the length; the bytes after it are counted but not checked, so
        // 0xC3 0x41 is taken as one two-byte cell. Stray continuation bytes and leads cut off by
        // the end of the text keep n at 1.
        uint32_t n = 1;
        if (b >= 0xC2 && b <= 0xDF && i + 1 < ed.length) n = 2;
        if (b >= 0xE0 && b <= 0xEF && i + 2 < ed.length) n = 3;
        if (b >= 0xF0 && b <= 0xF7 && i + 3 < ed.length) n = 4;
        if (b == 0x09) {
            px += 28;
        } else {
            // Zero-filled with room for four bytes and the terminator. A zero byte in the text
            // yields an empty string but still advances one cell.
            char one[5] = {};
            for (uint32_t k = 0; k < n; ++k) one[k] = ed.text[i + k];
            i386_video_text(px, py, one, editor_test::body, editor_test::page);
            px += 7;
        }
        // Applies to tabs as well as characters. The excess of a tab past the limit is dropped,
        // and the next line starts at l.
        if (px >= right) {
            px = l;
            py += 16;
            ++lines;
        }
        i += n;
    }
    // The loop never reaches i == length with the cursor test, so the caret at the end is drawn
    // here, unless the lines ran out first.
    if (ed.cursor == ed.length && lines < max_lines) i386_video_rect(px - 1, py, 1, 13, editor_test::accent);
}

TEST(EditorViewPage, RunsPaintExactlyWhatOneCallPerCharacterPaints) {
    page_fixture f;
    // Pieces of well-formed and broken UTF-8 and every byte the layout treats
    // on its own.
    const std::vector<std::string> pieces = {"a", "Z", " ", "~", "\n", "\r", "\t", "\xC3\xA9", "\xC5\xBE",
                                             "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3", "\xE2", "\xE2\x82",
                                             "\xF0", "\x80", "\xBF", "\xFF", "\x07", std::string(1, '\0'), "\x7F"};
    // The widths give 85, 174, 8, 1 and 0 columns. The last window reaches past the right and
    // bottom edges of the screen, which tests clipping.
    const desktop_window windows[] = {window_at(X, Y, 640, 450), window_at(6, 6, 1268, 662),
                                      window_at(X, Y, 100, 200), window_at(X, Y, 51, 260),
                                      window_at(X, Y, 44, 300), window_at(1000, 500, 640, 450)};
    // A fixed seed with plain remainders gives the same texts on each run. The cursors below draw
    // from the same generator, so an extra draw anywhere shifts what follows it.
    std::mt19937 random(51);
    std::vector<std::string> texts = {
        std::string(174 * 3, 'x'),
        [] {
            std::string s;
            for (int i = 0; i < 200; ++i) s += "\xE2\x82\xAC";  // a line of runs longer than one run holds
            return s;
        }(),
        "\xF0\x9F\x98\x80x\xC3\x41\xE2\x41\x42\xC3\n\xE2\x82\n",
    };
    for (int n = 0; n < 120; ++n) {
        std::string s;
        const int count = static_cast<int>(random() % 700);
        for (int k = 0; k < count; ++k) s += pieces[random() % pieces.size()];
        if (s.size() > 65535) s.resize(65535);
        texts.push_back(s);
    }
    for (size_t t = 0; t < texts.size(); ++t) {
        const std::string &text = texts[t];
        const desktop_window &win = windows[t % (sizeof windows / sizeof windows[0])];
        // The + 1 lets the cursor stand at the very end and keeps the divisor above zero for an
        // empty text.
        const uint32_t cursor = static_cast<uint32_t>(random() % (text.size() + 1));
        SCOPED_TRACE("text " + std::to_string(t) + ", cursor " + std::to_string(cursor));
        // Also loads the text and cursor into editor32, which layout_one_by_one reads below, so
        // this has to come first.
        const pic::image runs = f.draw(text, cursor, win);

        f.screen.clear(editor_test::backdrop);
        // Rebuilds the ground under the text with the page's own panel geometry. It must be
        // painted before the characters, which it would otherwise cover.
        i386_look_rounded_panel(win.x + 14, win.y + 110, win.width - 28, win.height - 152, 6, editor_test::page,
                                0x344C6A);
        layout_one_by_one(editor32, win);
        const pic::image single = f.screen.snapshot();
        // Compare the rows the text can reach; the rest of the page lies above and below.
        const int y0 = win.y + 110, y1 = win.y + win.height - 42 < 720 ? win.y + win.height - 42 : 720;
        int differing = 0;
        for (int y = y0; y < y1; ++y) {
            // Runs over the full screen width, so paint that spills out of the window sideways
            // counts as a difference as well.
            for (int x = 0; x < 1280; ++x) differing += runs.at(x, y) != single.at(x, y);
        }
        ASSERT_EQ(differing, 0);
    }
}

}  // namespace
