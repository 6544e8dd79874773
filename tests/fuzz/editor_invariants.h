// What must hold of an editor record after every operation: well-formed text
// without NUL, cursor and anchor on character boundaries, the history pool
// laid out back to back, and the dirty rule. Shared by the engine's target and
// the desktop's, which checks both documents.
#pragma once

#include <string.h>

#include "engines/editor.h"

namespace fuzz {

// Traced for comparisons, a walk over 65,535 bytes after every step would
// cost more than the step; the check is the harness's, not the code's.
#ifdef PELKOR_LIBFUZZER
#define FUZZ_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_UNTRACED
#endif

// Well-formed UTF-8 without NUL: no overlong forms, no surrogates, nothing
// above U+10FFFF. Written apart from the engine's validator, so that the two
// check each other.
FUZZ_UNTRACED inline bool well_formed_text(const char *text, uint32_t length) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
    for (uint32_t i = 0; i < length;) {
        const uint8_t b = p[i];
        uint32_t n, low = 0x80, high = 0xBF;
        if (b == 0) return false;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) n = 1;
        else if (b >= 0xE0 && b <= 0xEF) n = 2, low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
        else if (b >= 0xF0 && b <= 0xF4) n = 3, low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
        else return false;
        if (length - i <= n) return false;
        if (p[i + 1] < low || p[i + 1] > high) return false;
        for (uint32_t k = 2; k <= n; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
        }
        i += n + 1;
    }
    return true;
}

FUZZ_UNTRACED inline bool same_bytes(const char *a, const char *b, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

inline bool on_boundary(const pkr_editor &ed, uint32_t p) {
    return p == ed.length || (p < ed.length && (static_cast<uint8_t>(ed.text[p]) & 0xC0) != 0x80);
}

inline void check_editor(const pkr_editor &ed) {
    if (!ed.has_document) return;
    if (ed.length > 65535 || ed.text[ed.length] != 0) __builtin_trap();
    if (!well_formed_text(ed.text, ed.length)) __builtin_trap();
    if (!on_boundary(ed, ed.cursor) || !on_boundary(ed, ed.anchor)) __builtin_trap();
    if (ed.history_pos > ed.history_count || ed.history_count > 128) __builtin_trap();
    uint32_t end = 0;
    for (uint32_t i = 0; i < ed.history_count; ++i) {
        const history_entry &e = ed.history[i];
        if (e.pool_offset != end) __builtin_trap();
        end += e.removed_length + e.inserted_length;
    }
    if (end != ed.pool_used || ed.pool_used > sizeof ed.pool) __builtin_trap();
    const bool clean = !ed.save_failed && ed.has_saved && ed.length == ed.saved_length &&
                       same_bytes(ed.text, ed.saved_text, ed.length);
    if (ed.dirty != (clean ? 0u : 1u)) __builtin_trap();
}

}  // namespace fuzz
