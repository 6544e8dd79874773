// Long seeded random runs of every editor operation against a plain reference
// model: text and caret as a std::string with offsets, lines split apart for
// the line moves, the history as whole snapshots before and after each edit,
// and the file store as a map. After every step the record must match the
// model and keep its invariants.
#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "editor_fixture.h"

using editor_test::continuation_byte;
using editor_test::invariants_hold;
using editor_test::stored;
using editor_test::text_of;
using editor_test::well_formed_text;

namespace {

// These limits must equal the editor's own, or the two sides drift apart at the edges. A single
// edit removes at most 65535 bytes and inserts at most 65535, 131070 together, so one entry fits
// the pool once older ones are dropped.
constexpr size_t max_text = 65535;
constexpr size_t history_entries = 128;
constexpr size_t pool_bytes = 131072;
constexpr size_t store_files = 8;

// A full copy of the text and caret state. It costs memory, but undo and redo become plain
// assignments with no replay logic that could share a mistake with the editor.
struct Snapshot {
    std::string text;
    uint32_t cursor, anchor;
    bool selecting;
};

struct Entry {
    Snapshot before, after;
    // What the edit costs in the pool: replacing 3 bytes with 2 counts as 5, although the
    // snapshots themselves are far larger.
    size_t bytes;  // removed plus inserted
};

// The expected state of one record and of the whole store. Its operations return whether the
// editor should report success, and a refusal leaves the model as it was, except that a failed
// save sets save_failed.
struct Model {
    bool has_doc = false;
    std::string path;
    std::string text;
    uint32_t cursor = 0, anchor = 0;
    bool selecting = false;
    bool has_saved = false, save_failed = false;
    std::string saved;
    std::vector<Entry> history;
    // Entries before pos are applied and can be undone; those from pos on can be redone. It stays
    // between 0 and history.size().
    size_t pos = 0;
    std::map<std::string, std::string> files;

    // Worked out from the saved text on each call instead of being kept as a flag, so an undo back
    // to the saved text turns clean by itself unless a save has failed since or nothing was saved.
    bool dirty() const { return has_doc && (save_failed || !has_saved || text != saved); }
    uint32_t len() const { return static_cast<uint32_t>(text.size()); }
    bool cont(uint32_t i) const { return continuation_byte(static_cast<uint8_t>(text[i])); }
    uint32_t sel_start() const { return std::min(cursor, anchor); }
    uint32_t sel_len() const { return std::max(cursor, anchor) - sel_start(); }
    // selecting can be true while both ends coincide, for example after select-all on an empty
    // text. Such an empty range is no selection for copy, cut or collapsing.
    bool has_selection() const { return selecting && cursor != anchor; }

    size_t pool_used() const {
        size_t sum = 0;
        for (const Entry &e : history) sum += e.bytes;
        return sum;
    }

    Snapshot snap() const { return {text, cursor, anchor, selecting}; }
    void restore(const Snapshot &s) {
        text = s.text;
        cursor = s.cursor;
        anchor = s.anchor;
        selecting = s.selecting;
    }

    bool edit(uint32_t p, uint32_t r, const std::string &ins) {
        // The length check comes first, so a refused edit keeps the redo entries. With 65535 bytes
        // of text, replacing 2 bytes by 3 would give 65536 and is refused; replacing 2 by 2
        // passes.
        if (text.size() - r + ins.size() > max_text) return false;
        // A new edit cuts off the entries that could still be redone. This comes before the
        // eviction below, so those entries do not push out older ones that can still be undone.
        history.resize(pos);
        // At 128 entries the oldest goes to make room for the new one; the pool limit then drops
        // further old entries until the new bytes fit.
        if (history.size() == history_entries) history.erase(history.begin());
        size_t bytes = r + ins.size();
        while (!history.empty() && pool_used() + bytes > pool_bytes) history.erase(history.begin());
        Entry e;
        // Taken before the text changes, and it includes the selection, so undo brings back the
        // highlighted range as well as the text.
        e.before = snap();
        text.replace(p, r, ins);
        // The caret ends after the inserted bytes: 2 bytes put in at 3 leave it at 5. A pure
        // removal leaves it at p.
        cursor = anchor = p + static_cast<uint32_t>(ins.size());
        selecting = false;
        e.after = snap();
        e.bytes = bytes;
        history.push_back(std::move(e));
        pos = history.size();
        return true;
    }

    bool replace_typing_range(const std::string &ins) {
        // A range of length zero gives an edit at the caret, the same as the line below.
        if (selecting) return edit(sel_start(), sel_len(), ins);
        return edit(cursor, 0, ins);
    }

    bool undo() {
        if (!has_doc || pos == 0) return false;
        // With pos at 2 this restores the state before history[1] and leaves pos at 1; redo then
        // restores that entry's after state and moves pos back to 2.
        restore(history[--pos].before);
        return true;
    }

    bool redo() {
        if (!has_doc || pos == history.size()) return false;
        restore(history[pos++].after);
        return true;
    }

    // Character boundaries of the whole text, length included.
    std::vector<uint32_t> boundaries() const {
        std::vector<uint32_t> b;
        // For a two-byte character followed by "a" the result is 0, 2, 3. An empty text yields
        // just 0.
        for (uint32_t i = 0; i < len(); ++i)
            if (!cont(i)) b.push_back(i);
        b.push_back(len());
        return b;
    }

    // Lines as [start, end) without their LF; a text ending in LF has a last empty line.
    struct Line {
        uint32_t start, end;
        bool has_lf;
    };
    std::vector<Line> lines() const {
        std::vector<Line> out;
        uint32_t start = 0;
        for (uint32_t i = 0; i < len(); ++i) {
            if (text[i] == '\n') {
                out.push_back({start, i, true});
                start = i + 1;
            }
        }
        // The last line is added even when empty, so there is at least one line and its end is the
        // text length. "a\n\nb" gives [0,1), [2,2) and [3,4).
        out.push_back({start, len(), false});
        return out;
    }

    // Works out where direction d leads from the caret, ignoring selections and changing nothing.
    // Rebuilding the boundaries and lines on each call is slow but keeps the rules easy to check.
    uint32_t raw(uint32_t d) const {
        std::vector<uint32_t> b = boundaries();
        size_t k = std::lower_bound(b.begin(), b.end(), cursor) - b.begin();
        std::vector<Line> ls = lines();
        // The search that follows needs no bounds check, because the last line ends at the text
        // length and the caret does not lie beyond it.
        size_t li = 0;
        while (cursor > ls[li].end) ++li;  // the LF at end belongs to line li
        const Line &line = ls[li];
        // Columns count characters, not bytes, so a move between lines does not land inside a
        // multi-byte character.
        auto col_of = [&](uint32_t from, uint32_t to) {
            uint32_t c = 0;
            for (uint32_t i = from; i < to; ++i)
                if (!cont(i)) ++c;
            return c;
        };
        auto at_col = [&](const Line &l, uint32_t col) {
            uint32_t i = l.start;
            // Stops at the line's end if the line is shorter than the wanted column.
            while (col > 0 && i < l.end) {
                ++i;
                while (i < l.end && cont(i)) ++i;
                --col;
            }
            return i;
        };
        switch (d) {
        case 0: return k == 0 ? 0 : b[k - 1];
        case 1: return k + 1 < b.size() ? b[k + 1] : len();
        case 2: return line.start;
        case 3: return line.end;
        // The column is measured afresh from the caret on each move. From column 3, a move to a
        // line of one character lands at its end, and the next vertical move starts from column 1.
        // On the first line the caret stays where it is; the case below does the same on the last
        // line.
        case 4: return li == 0 ? cursor : at_col(ls[li - 1], col_of(line.start, cursor));
        case 5: return li + 1 == ls.size() ? cursor : at_col(ls[li + 1], col_of(line.start, cursor));
        default: return cursor;
        }
    }

    void place(uint32_t p) {
        cursor = anchor = p;
        selecting = false;
    }

    bool collapse(uint32_t d) {
        // Just the two single-character moves collapse a selection. With 2 to 5 selected,
        // direction 0 goes to 2 and direction 1 to 5, without a further step; other directions
        // move from the caret as usual.
        if (!has_selection() || d > 1) return false;
        place(d == 0 ? sel_start() : sel_start() + sel_len());
        return true;
    }

    void move(uint32_t d) {
        if (!has_doc || collapse(d)) return;
        // place also ends the selection, so even a direction that leads nowhere clears it.
        place(raw(d));
    }

    void set_cursor(uint32_t p, bool extend) {
        if (!has_doc) return;
        // Positions past the end are clamped first, then one inside a character moves back to its
        // first byte: in a three-byte character at 0, both 1 and 2 become 0.
        p = std::min(p, len());
        while (p > 0 && p < len() && cont(p)) --p;
        if (!extend) {
            place(p);
            return;
        }
        // The first extending step fixes the anchor at the old caret; later ones move the caret
        // alone, so the range can shrink and flip over the anchor.
        if (!selecting) {
            anchor = cursor;
            selecting = true;
        }
        cursor = p;
    }

    void move_select(uint32_t d, bool extend) {
        if (!has_doc || (!extend && collapse(d))) return;
        set_cursor(raw(d), extend);
    }

    // Shared by open and create. It leaves text and has_saved alone, so the caller has to set them
    // afterwards.
    void start(const std::string &p) {
        has_doc = true;
        path = p;
        cursor = anchor = 0;
        selecting = false;
        history.clear();
        pos = 0;
        save_failed = false;
    }

    void mark_saved() {
        saved = text;
        has_saved = true;
        save_failed = false;
    }

    static bool bad_store_path(const std::string &p) {
        return p.find("..") != std::string::npos || p.find('\\') != std::string::npos;
    }

    // DEL passes here although paste refuses it, and NUL fails because it is below 0x20.
    static bool loadable(const std::string &bytes) {
        if (bytes.size() > max_text || !well_formed_text(bytes.data(), static_cast<uint32_t>(bytes.size())))
            return false;
        for (unsigned char c : bytes)
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        return true;
    }

    bool open(const std::string &p) {
        // The count test has to come before files[p], since map's operator[] would add an empty
        // file for an unknown path and upset the store comparison.
        if (dirty() || p == "/" || !files.count(p) || !loadable(files[p])) return false;
        start(p);
        text = files[p];
        mark_saved();
        return true;
    }

    bool create(const std::string &p) {
        if (dirty() || p == "/" || bad_store_path(p) || files.count(p)) return false;
        start(p);
        text.clear();
        // The old saved text stays behind but no longer counts, so the new document is dirty at
        // once. No file is added until it is saved.
        has_saved = false;
        return true;
    }

    bool save() {
        if (!has_doc) return false;
        // A full store matters only when the path is not in it yet; overwriting one of the 8 files
        // still works.
        if (!files.count(path) && files.size() == store_files) {
            save_failed = true;
            return false;
        }
        files[path] = text;
        mark_saved();
        return true;
    }

    bool save_as(const std::string &p) {
        if (!has_doc || p == "/") return false;
        // The own path has to be handled before the test for existing files, which would refuse it
        // after any successful save.
        if (p == path) return save();
        // Unlike a failed save, these refusals do not set save_failed, even when the cause is a
        // full store.
        if (bad_store_path(p) || files.count(p) || files.size() == store_files) return false;
        files[p] = text;
        path = p;
        mark_saved();
        return true;
    }

    void discard() {
        has_doc = false;
        path.clear();
        text.clear();
        cursor = anchor = 0;
        selecting = false;
        has_saved = save_failed = false;
        history.clear();
        pos = 0;
    }
};

::testing::AssertionResult matches(const Model &m, const pkr_editor &ed) {
    ::testing::AssertionResult inv = invariants_hold(ed);
    // The record's own invariants come first, since the comparisons below read its text and
    // counters.
    if (!inv) return inv;
    if (ed.has_document != (m.has_doc ? 1u : 0u)) return ::testing::AssertionFailure() << "has_document";
    if (text_of(ed) != m.text)
        return ::testing::AssertionFailure() << "text " << ::testing::PrintToString(text_of(ed).substr(0, 60))
                                             << " vs " << ::testing::PrintToString(m.text.substr(0, 60));
    if (ed.cursor != m.cursor || ed.anchor != m.anchor || ed.selecting != (m.selecting ? 1u : 0u))
        return ::testing::AssertionFailure() << "caret " << ed.anchor << ".." << ed.cursor << "/" << ed.selecting
                                             << " vs " << m.anchor << ".." << m.cursor << "/" << m.selecting;
    if (ed.dirty != (m.dirty() ? 1u : 0u)) return ::testing::AssertionFailure() << "dirty " << ed.dirty;
    if (ed.history_count != m.history.size() || ed.history_pos != m.pos || ed.pool_used != m.pool_used())
        return ::testing::AssertionFailure() << "history " << ed.history_pos << "/" << ed.history_count << " pool "
                                             << ed.pool_used << " vs " << m.pos << "/" << m.history.size() << " pool "
                                             << m.pool_used();
    // The path is compared only while a document is open.
    if (m.has_doc && std::string(ed.path) != m.path) return ::testing::AssertionFailure() << "path " << ed.path;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult store_matches(const Model &m) {
    // Comparing the counts catches a file the model does not have, which the loop over the model's
    // files would miss.
    if (pkr_vfs_count() != m.files.size()) return ::testing::AssertionFailure() << "store count " << pkr_vfs_count();
    for (const auto &[path, bytes] : m.files)
        if (stored(path.c_str()) != bytes) return ::testing::AssertionFailure() << "file " << path;
    if (!pkr_vfs_try_lock()) return ::testing::AssertionFailure() << "store lock left held";
    pkr_vfs_unlock();
    return ::testing::AssertionSuccess();
}

// Characters of one to four bytes, up to U+10FFFF. The line feed is listed twice to get more and
// shorter lines for the vertical moves.
const char *const pieces[] = {"a", "b", "z", " ", "\n", "\n", "\t", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                              "\xF4\x8F\xBF\xBF"};
// Bytes paste refuses, and CR, which paste accepts and insert does not.
const char *const odd_pieces[] = {"\x7F", "\x01", "\r", "\xC3", "\x80", "\xED\xA0\x80"};
// The first row holds values insert accepts. The second holds ones it refuses: carriage return,
// NUL, DEL, escape, both ends of the surrogate range and the first value past Unicode.
const uint32_t code_points[] = {'a', 'b', 'z', ' ', '\n', '\t', 0xE9, 0x20AC, 0x1F600, 0x10FFFF,
                                0x0D, 0x00, 0x7F, 0x1B, 0xD800, 0xDFFF, 0x110000};
// Ten ordinary names for 8 slots, so the store can fill up. /bad and /big are files that cannot be
// opened, and the last two paths are refused outright.
const char *const paths[] = {"/a", "/b", "/c", "/d", "/e", "/f", "/g", "/h", "/i", "/j",
                             "/bad", "/big", "/", "/x..y"};

// Draws each operation with its arguments and applies it to the editor and the model alike. One
// generator feeds all choices, so a seed repeats the same run with the same standard library.
class RandomRun {
public:
    explicit RandomRun(uint32_t seed) : rng_(seed) {}

    // Both bounds are inclusive, hence n - 1; n must be at least 1, as 0 would wrap around to a
    // huge range.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }

    std::string random_text(size_t pieces_wanted) {
        std::string s;
        for (size_t i = 0; i < pieces_wanted; ++i) s += pieces[pick(std::size(pieces))];
        return s;
    }

    std::string paste_bytes() {
        // 500 to 12499 pieces of at most 4 bytes, so at most 49996 bytes. Such a paste fits an
        // empty document, but a few in a row reach the text limit.
        if (chance(5)) return random_text(500 + pick(12000));  // fills the text and the pool
        std::string s = random_text(1 + pick(8));
        // The offset is a byte position, so the odd piece may also split a multi-byte character.
        if (chance(25)) s.insert(pick(s.size() + 1), odd_pieces[pick(std::size(odd_pieces))]);
        if (chance(3)) s.push_back('\0');
        return s;
    }

    std::string needle(const Model &m) {
        int kind = static_cast<int>(pick(10));
        if (kind < 6 && m.len() > 0) {
            std::vector<uint32_t> b = m.boundaries();
            // The last boundary is the text's end and is left out as a start, so the needle has 1
            // to 5 whole characters, at most 20 bytes.
            size_t from = pick(b.size() - 1);
            size_t to = std::min(b.size() - 1, from + 1 + pick(5));
            return m.text.substr(b[from], b[to] - b[from]).substr(0, 95);
        }
        // One byte over the longest needle that find takes.
        if (kind == 6) return std::string(96, 'a');
        if (kind == 7 && m.len() > 0) {
            // The last character and a NUL: must never match the terminator.
            std::vector<uint32_t> b = m.boundaries();
            return m.text.substr(b[b.size() - 2]) + std::string(1, '\0');
        }
        return random_text(1 + pick(2));
    }

    // Replaces the store but leaves the open document alone, so its file may vanish beneath it.
    // The two files put back take 2 of the 8 slots and cannot be loaded, one for its NUL and one
    // for being a byte too long.
    void reset_store(Model &m) {
        pkr_vfs_init();
        m.files.clear();
        const std::string bad("a\0b", 3);
        const std::string big(65536, 'q');
        ASSERT_EQ(editor_test::store("/bad", bad), 1);
        ASSERT_EQ(editor_test::store("/big", big), 1);
        m.files["/bad"] = bad;
        m.files["/big"] = big;
    }

    // One random operation on both sides; returns its name for the trace.
    const char *step(Model &m, pkr_editor &ed) {
        // Large enough for the biggest capacity used below: a full selection of 65535 bytes plus
        // 2.
        static char clip[65536 + 1];
        // With no document nearly all operations are refused, so some steps go straight to open or
        // new to get one again.
        if (!m.has_doc && chance(30)) return document_op(m, ed, pick(2) == 0 ? 2 : 3);
        switch (pick(23)) {
        case 0:
        case 1:
        case 2: {
            uint32_t u = code_points[pick(std::size(code_points))];
            // Both sides keep separate state, so the order in which the arguments are evaluated
            // does not matter. The model is changed only if the code point passes first.
            expect(pkr_editor_insert(&ed, u), m.has_doc && accepted(u) && m.replace_typing_range(encode(u)));
            return "insert";
        }
        case 3:
            expect(pkr_editor_backspace(&ed), backspace(m));
            return "backspace";
        case 4:
            expect(pkr_editor_delete(&ed), del(m));
            return "delete";
        case 5:
        case 6:
            expect(pkr_editor_undo(&ed), m.undo());
            return "undo";
        case 7:
            expect(pkr_editor_redo(&ed), m.redo());
            return "redo";
        case 8:
        case 9: {
            // 0 to 5 are directions and 6 is none; the model then keeps the caret in place but
            // still ends the selection.
            uint32_t d = static_cast<uint32_t>(pick(7));
            pkr_editor_move(&ed, d);
            m.move(d);
            return "move";
        }
        case 10:
        case 11: {
            uint32_t d = static_cast<uint32_t>(pick(7));
            bool x = chance(70);
            pkr_editor_move_select(&ed, d, x);
            m.move_select(d, x);
            return "move_select";
        }
        case 12: {
            // Reaches up to 3 past the end to exercise the clamping.
            uint32_t p = static_cast<uint32_t>(pick(m.len() + 4));
            bool x = chance(50);
            pkr_editor_set_cursor(&ed, p, x);
            m.set_cursor(p, x);
            return "set_cursor";
        }
        case 13:
            pkr_editor_select_all(&ed);
            if (m.has_doc) {
                m.anchor = 0;
                m.cursor = m.len();
                m.selecting = true;
            }
            return "select_all";
        case 14:
        case 15: {
            bool cut = pick(2) == 1;
            // Just too small a quarter of the time, else room for the NUL and more.
            uint32_t capacity = m.sel_len() + (chance(25) ? 0 : 1 + static_cast<uint32_t>(pick(2)));
            uint32_t length = 0;
            // The selection must be shorter than the capacity, leaving a byte for the NUL: 3
            // selected bytes need a capacity of at least 4.
            bool ok = m.has_doc && m.has_selection() && m.sel_len() < capacity;
            // Copied before the model's cut, which removes these bytes from the text.
            std::string expected = ok ? m.text.substr(m.sel_start(), m.sel_len()) : "";
            int got = cut ? pkr_editor_cut(&ed, clip, capacity, &length) : pkr_editor_copy(&ed, clip, capacity, &length);
            if (ok && cut) m.edit(m.sel_start(), m.sel_len(), "");
            expect(got, ok);
            if (ok) {
                if (std::string(clip, length) != expected || clip[length] != '\0') ADD_FAILURE() << "clipboard";
                clipboard_ = expected;
            }
            return cut ? "cut" : "copy";
        }
        case 16:
        case 17: {
            std::string s = (!clipboard_.empty() && chance(40)) ? clipboard_ : paste_bytes();
            expect(pkr_editor_paste(&ed, s.data(), static_cast<uint32_t>(s.size())), paste(m, s));
            return "paste";
        }
        case 18: {
            std::string n = needle(m);
            expect(pkr_editor_find(&ed, n.data(), static_cast<uint32_t>(n.size())), find(m, n));
            return "find";
        }
        case 19: {
            // A marker value: with a document open, the call has to overwrite it with the range
            // start, or with the caret when nothing is being selected.
            uint32_t selected = 77;
            uint32_t got = pkr_editor_selection(&ed, &selected);
            uint32_t want = m.has_doc && m.selecting ? m.sel_len() : 0;
            if (got != want || (m.has_doc && selected != (m.selecting ? m.sel_start() : m.cursor)))
                ADD_FAILURE() << "selection " << got << " at " << selected;
            return "selection";
        }
        case 20:
            return document_op(m, ed, static_cast<uint32_t>(pick(6)));
        case 21: {
            // A selection over a random range, either way round.
            uint32_t a = static_cast<uint32_t>(pick(m.len() + 1));
            uint32_t c = static_cast<uint32_t>(pick(m.len() + 1));
            // The first call sets the caret at one end and the second extends to the other. Both
            // ends may fall inside a character and are then rounded back.
            pkr_editor_set_cursor(&ed, a, 0);
            pkr_editor_set_cursor(&ed, c, 1);
            m.set_cursor(a, false);
            m.set_cursor(c, true);
            return "select range";
        }
        default: {
            // Jumps anywhere in the text, inside characters too.
            uint32_t p = static_cast<uint32_t>(pick(m.len() + 1));
            pkr_editor_set_cursor(&ed, p, 0);
            m.set_cursor(p, false);
            return "jump";
        }
        }
    }

    // Save, save-as, open, new, open and new under a held lock, then discard
    // or a store reset now and then.
    const char *document_op(Model &m, pkr_editor &ed, uint32_t which) {
        const std::string p = paths[pick(std::size(paths))];
        // Open and new want a clean document, which a save often gives.
        if ((which == 2 || which == 3) && m.has_doc && chance(40)) expect(pkr_editor_save(&ed), m.save());
        switch (which) {
        case 0:
            expect(pkr_editor_save(&ed), m.save());
            return "save";
        case 1:
            expect(pkr_editor_save_as(&ed, p.c_str()), m.save_as(p));
            return "save_as";
        case 2:
            expect(pkr_editor_open(&ed, p.c_str()), m.open(p));
            return "open";
        case 3:
            expect(pkr_editor_new(&ed, p.c_str()), m.create(p));
            return "new";
        case 4:
            // The test holds the lock itself, so open and new must refuse whatever the path, and
            // the model is left unchanged.
            if (!pkr_vfs_try_lock()) ADD_FAILURE() << "lock held";
            expect(pkr_editor_open(&ed, p.c_str()), false);
            expect(pkr_editor_new(&ed, p.c_str()), false);
            if (pkr_vfs_try_lock()) ADD_FAILURE() << "lock released";
            pkr_vfs_unlock();
            return "locked open";
        default:
            // Discard comes up in 10% of these draws, a reset in 10% of the rest, or 9%, and the
            // remaining 81% are saves.
            if (chance(10)) {
                pkr_editor_discard(&ed);
                m.discard();
                return "discard";
            }
            if (chance(10)) {
                reset_store(m);
                return "store reset";
            }
            expect(pkr_editor_save(&ed), m.save());
            return "save";
        }
    }

private:
    std::mt19937 rng_;
    std::string clipboard_;

    // Compares with exactly 0 or 1, so another nonzero result counts as a failure.
    static void expect(int got, bool want) {
        if (got != (want ? 1 : 0)) ADD_FAILURE() << "result " << got << ", model says " << want;
    }

    static bool accepted(uint32_t u) {
        if (u == 0 || u == 0x7F || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
        return u >= 0x20 || u == '\t' || u == '\n';
    }

    // Writes UTF-8 by hand so the expected bytes do not come from the editor. 0x20AC takes the
    // three-byte branch and gives E2 82 AC. Surrogates are not checked, as accepted() has already
    // turned them away.
    static std::string encode(uint32_t u) {
        std::string s;
        if (u < 0x80) {
            s += static_cast<char>(u);
        } else if (u < 0x800) {
            s += static_cast<char>(0xC0 | (u >> 6));
            s += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            s += static_cast<char>(0xE0 | (u >> 12));
            s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (u >> 18));
            s += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (u & 0x3F));
        }
        return s;
    }

    static bool backspace(Model &m) {
        if (!m.has_doc) return false;
        if (m.has_selection()) return m.edit(m.sel_start(), m.sel_len(), "");
        if (m.cursor == 0) return false;
        // The previous boundary, so a whole character goes at once: behind a three-byte character
        // at 0 the caret is 3 and the edit removes bytes 0 to 2.
        uint32_t p = m.raw(0);
        return m.edit(p, m.cursor - p, "");
    }

    static bool del(Model &m) {
        if (!m.has_doc) return false;
        if (m.has_selection()) return m.edit(m.sel_start(), m.sel_len(), "");
        if (m.cursor == m.len()) return false;
        return m.edit(m.cursor, m.raw(1) - m.cursor, "");
    }

    // All checks run before the edit, so a refused paste removes neither the selection nor the
    // redo entries. A paste that passes them can still fail on the length limit.
    static bool paste(Model &m, const std::string &s) {
        if (!m.has_doc || s.empty() || s.size() > max_text) return false;
        for (unsigned char c : s)
            if (c == 0 || c == 0x7F || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) return false;
        if (!well_formed_text(s.data(), static_cast<uint32_t>(s.size()))) return false;
        return m.replace_typing_range(s);
    }

    static bool find(Model &m, const std::string &n) {
        if (!m.has_doc || n.empty() || n.size() > 95 || n.size() > m.text.size()) return false;
        // The text holds no NUL, so a needle with one never matches.
        if (n.find('\0') != std::string::npos || !well_formed_text(n.data(), static_cast<uint32_t>(n.size())))
            return false;
        // The search starts at the caret, which the previous hit left at its end, so repeated
        // finds walk forward: "aa" in "aaaa" is found at 0, then 2, then 0 again. The second
        // search covers the whole text, so it also finds a match that spans the caret.
        size_t p = m.text.find(n, m.cursor);
        if (p == std::string::npos) p = m.text.find(n);
        if (p == std::string::npos) return false;
        m.anchor = static_cast<uint32_t>(p);
        m.cursor = static_cast<uint32_t>(p + n.size());
        m.selecting = true;
        return true;
    }
};

// These names must match the ones document_op returns. A missing one would not fail anything, but
// the store would no longer be compared after that operation.
bool is_document_op(const char *op) {
    const std::string name(op);
    return name == "save" || name == "save_as" || name == "open" || name == "new" || name == "locked open" ||
           name == "store reset" || name == "discard";
}

class EditorModel : public EditorTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(EditorModel, RandomOperationsMatchTheReferenceModel) {
    const uint32_t seed = GetParam();
    RandomRun run(seed);
    Model m;
    run.reset_store(m);
    // Built from well-formed pieces and at most 160 bytes long, so the opening below has to
    // succeed on both sides.
    const std::string first = run.random_text(40);
    ASSERT_EQ(editor_test::store("/a", first), 1);
    m.files["/a"] = first;
    ASSERT_EQ(pkr_editor_open(&ed, "/a"), 1);
    ASSERT_TRUE(m.open("/a"));

    constexpr int steps = 6000;
    for (int i = 0; i < steps; ++i) {
        const char *op = run.step(m, ed);
        ::testing::AssertionResult same = matches(m, ed);
        // The store only changes through the document operations.
        if (same && is_document_op(op)) same = store_matches(m);
        // Stops at the first difference, since later steps would only repeat it; the seed and step
        // number are enough to find it again.
        ASSERT_TRUE(same) << "seed " << seed << " step " << i << " after " << op;
        // Wrong return values are reported inside step without ending the run, so they are picked
        // up here while the failing operation is still known.
        ASSERT_FALSE(HasFailure()) << "seed " << seed << " step " << i << " after " << op;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, EditorModel, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

}  // namespace
