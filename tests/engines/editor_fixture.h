// Shared pieces of the editor tests: an independent check of the record's
// invariants and helpers that load a text into a document.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "engines/editor.h"
#include "engines/vfs_ram.h"

namespace editor_test {

// Matches 0x80 to 0xBF, the bytes whose top two bits are 10.
inline bool continuation_byte(uint8_t b) { return (b & 0xC0) == 0x80; }

// Well-formed UTF-8 with no NUL, checked without the engine's codec.
inline bool well_formed_text(const char *s, uint32_t n) {
    const uint8_t *b = reinterpret_cast<const uint8_t *>(s);
    uint32_t i = 0;
    while (i < n) {
        uint8_t c = b[i];
        uint32_t len;
        uint32_t cp;
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Two-byte leads start at 0xC2 because 0xC0 and 0xC1 could only spell values below 0x80,
        // so this length needs no overlong test further down. A stray continuation byte matches no
        // range and is rejected.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Must come before the loop, which reads up to b[i + len - 1]; a character cut off by the
        // end of the text is ill-formed.
        if (i + len > n) return false;
        for (uint32_t k = 1; k < len; ++k) {
            if (!continuation_byte(b[i + k])) return false;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        // Rejects overlong forms, surrogates and values past the Unicode limit: E0 80 80 decodes
        // to 0, below 0x800, and F4 90 80 80 to 0x110000.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

// The end of the text counts as a boundary; an offset past it fails without its byte being read.
inline bool on_boundary(const pkr_editor &ed, uint32_t p) {
    return p == ed.length || (p < ed.length && !continuation_byte(static_cast<uint8_t>(ed.text[p])));
}

// The dirty rule: clean exactly when the text provably equals the saved copy.
inline bool clean_by_rule(const pkr_editor &ed) {
    // A failed save rules out clean even when the bytes match. The lengths are compared first, so
    // memcmp runs only over texts of equal size.
    return ed.save_failed == 0 && ed.has_saved == 1 && ed.length == ed.saved_length &&
           memcmp(ed.text, ed.saved_text, ed.length) == 0;
}

// Reports the first broken rule. The length bound comes first because the next check uses the
// length as an index.
inline ::testing::AssertionResult invariants_hold(const pkr_editor &ed) {
    if (ed.length > 65535) return ::testing::AssertionFailure() << "length " << ed.length;
    if (ed.text[ed.length] != 0) return ::testing::AssertionFailure() << "no NUL at length";
    if (!well_formed_text(ed.text, ed.length)) return ::testing::AssertionFailure() << "text not well-formed";
    if (!on_boundary(ed, ed.cursor)) return ::testing::AssertionFailure() << "cursor " << ed.cursor;
    if (!on_boundary(ed, ed.anchor)) return ::testing::AssertionFailure() << "anchor " << ed.anchor;
    if (ed.selecting > 1 || ed.dirty > 1 || ed.has_document > 1)
        return ::testing::AssertionFailure() << "flag out of range";
    if (ed.history_count > 128 || ed.history_pos > ed.history_count)
        return ::testing::AssertionFailure() << "history " << ed.history_pos << "/" << ed.history_count;
    // Where the next entry's bytes must start in the pool: after a first entry with 2 removed and
    // 3 inserted bytes, the second must have offset 5.
    uint32_t end = 0;
    for (uint32_t i = 0; i < ed.history_count; ++i) {
        const history_entry &e = ed.history[i];
        if (e.pool_offset != end) return ::testing::AssertionFailure() << "entry " << i << " not back to back";
        if (e.cursor_after != e.position + e.inserted_length)
            return ::testing::AssertionFailure() << "entry " << i << " cursor_after";
        end += e.removed_length + e.inserted_length;
    }
    if (end != ed.pool_used || ed.pool_used > 131072)
        return ::testing::AssertionFailure() << "pool_used " << ed.pool_used << ", entries end at " << end;
    // Compares two truth values, so a dirty flag on text that equals its saved copy fails just as
    // a clean flag on changed text does.
    if (ed.has_document && (ed.dirty == 0) != clean_by_rule(ed))
        return ::testing::AssertionFailure() << "dirty " << ed.dirty << " breaks the dirty rule";
    return ::testing::AssertionSuccess();
}

inline std::string text_of(const pkr_editor &ed) { return std::string(ed.text, ed.length); }

inline int store(const char *path, const std::string &bytes) {
    return pkr_vfs_write_ram(path, reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

inline std::string stored(const char *path) {
    vfs_handle h{};
    if (!pkr_vfs_open_exclusive(path, &h)) return "<missing>";
    return std::string(reinterpret_cast<const char *>(h.data), h.size);
}

}  // namespace editor_test

// The records are about 260 KiB each, so they live in static storage.
inline pkr_editor fixture_editor;
inline pkr_editor fixture_other;

// Both records are static and outlive each test, so SetUp wipes them along with the file store. A
// zeroed record already satisfies the invariants, so a test need not open a document.
class EditorTest : public ::testing::Test {
protected:
    pkr_editor &ed = fixture_editor;

    void SetUp() override {
        pkr_vfs_init();
        memset(&fixture_editor, 0, sizeof fixture_editor);
        memset(&fixture_other, 0, sizeof fixture_other);
    }

    // Runs after each test body, even one ended early by a failed assertion, but checks only ed,
    // not fixture_other.
    void TearDown() override { EXPECT_TRUE(editor_test::invariants_hold(ed)); }

    // Opens the text as the clean document /doc.txt.
    void open_text(const std::string &text) {
        // A failed ASSERT here leaves only this helper; the calling test carries on.
        ASSERT_EQ(editor_test::store("/doc.txt", text), 1);
        ASSERT_EQ(pkr_editor_open(&ed, "/doc.txt"), 1);
    }

    // The anchor is placed first, then the cursor is moved with the last argument set.
    void select(uint32_t anchor, uint32_t cursor) {
        pkr_editor_set_cursor(&ed, anchor, 0);
        pkr_editor_set_cursor(&ed, cursor, 1);
    }

    void type(const char *ascii) {
        // One byte goes in per call, so a multi-byte character would be split up.
        for (const char *c = ascii; *c; ++c) ASSERT_EQ(pkr_editor_insert(&ed, static_cast<uint8_t>(*c)), 1);
    }
};
