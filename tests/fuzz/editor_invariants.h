// What must hold of an editor record after every operation: well-formed text
// without NUL, cursor and anchor on character boundaries, the history pool
// laid out back to back, and the dirty rule. Shared by the engine's target and
// the desktop's, which checks both documents.
#pragma once

#include <string.h>

#include "engines/editor.h"
#include "engines/utf8.h"

namespace fuzz {

inline bool on_boundary(const pkr_editor &ed, uint32_t p) {
    return p == ed.length || (p < ed.length && (static_cast<uint8_t>(ed.text[p]) & 0xC0) != 0x80);
}

inline void check_editor(const pkr_editor &ed) {
    if (!ed.has_document) return;
    if (ed.length > 65535 || ed.text[ed.length] != 0) __builtin_trap();
    if (!pkr_utf8_validate_n(ed.text, ed.length)) __builtin_trap();
    if (memchr(ed.text, 0, ed.length)) __builtin_trap();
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
                       memcmp(ed.text, ed.saved_text, ed.length) == 0;
    if (ed.dirty != (clean ? 0u : 1u)) __builtin_trap();
}

}  // namespace fuzz
