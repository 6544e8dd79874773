// Editor engine: every change to a pkr_editor's text goes through replace,
// which records it in the history before splicing, so each one can be undone.
// Documents come from and go to the RAM file store.
#include "editor.h"

#include "utf8.h"
#include "vfs_ram.h"

namespace {

// Text length stays at or below 65535, so text[length] is a valid index and holds a NUL after
// every splice, load or reset.
constexpr uint32_t max_text = pkr_editor_text_bytes - 1;  // one byte for the NUL
constexpr uint32_t max_find = 95;

// The null test comes first, so the public calls that start with this check accept a null editor
// and simply do nothing.
bool usable(const pkr_editor *ed) { return ed != nullptr && ed->has_document != 0; }

// A control byte a document may not hold: TAB, LF and CR are the only ones.
bool forbidden_control(uint8_t b) { return b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D; }

uint32_t step_forward(const pkr_editor *ed, uint32_t i) {
    if (i >= ed->length) return ed->length;
    ++i;
    while (i < ed->length && pkr_utf8_continuation(ed->text[i])) ++i;
    return i;
}

uint32_t line_start(const pkr_editor *ed, uint32_t i) {
    while (i > 0 && ed->text[i - 1] != '\n') --i;
    return i;
}

// The line's LF, or the end of the text on the last line.
uint32_t line_end(const pkr_editor *ed, uint32_t i) {
    while (i < ed->length && ed->text[i] != '\n') ++i;
    return i;
}

// Code points from the start of the line up to the boundary i.
uint32_t column(const pkr_editor *ed, uint32_t i) {
    uint32_t count = 0;
    for (uint32_t j = line_start(ed, i); j < i; ++j) {
        if (!pkr_utf8_continuation(ed->text[j])) ++count;
    }
    return count;
}

// From the start of a line, at most col code points forward, not past its LF.
uint32_t walk_columns(const pkr_editor *ed, uint32_t i, uint32_t col) {
    while (col > 0 && i < ed->length && ed->text[i] != '\n') {
        i = step_forward(ed, i);
        --col;
    }
    return i;
}

uint32_t selection_start(const pkr_editor *ed) { return ed->cursor < ed->anchor ? ed->cursor : ed->anchor; }

uint32_t selection_end(const pkr_editor *ed) { return ed->cursor < ed->anchor ? ed->anchor : ed->cursor; }

// The selecting flag can be set while both ends coincide, for example after select-all on an empty
// text. That counts as no selection here, so backspace and delete fall through to removing one
// code point.
bool has_selection(const pkr_editor *ed) { return ed->selecting != 0 && ed->cursor != ed->anchor; }

// Compares content instead of counting edits, so undoing back to the saved text makes the document
// clean again. A failed save, or a document never saved, stays dirty whatever the text holds. The
// lengths are compared first, which bounds the memcmp and skips it for most edits.
void recompute_dirty(pkr_editor *ed) {
    bool clean = ed->save_failed == 0 && ed->has_saved != 0 && ed->length == ed->saved_length &&
                 __builtin_memcmp(ed->text, ed->saved_text, ed->length) == 0;
    ed->dirty = clean ? 0 : 1;
}

// Splices n bytes from s over the r bytes at p and puts the caret at c with no
// selection. Records nothing.
void apply_history(pkr_editor *ed, uint32_t p, uint32_t r, const uint8_t *s, uint32_t n, uint32_t c) {
    // The tail includes the NUL at length.
    if (n != r) __builtin_memmove(ed->text + p + n, ed->text + p + r, ed->length - (p + r) + 1);
    // The tail has already moved by now, so s must not point into the text, where the move could
    // have overwritten it. With length 5, p 1, r 2 and n 3, the three bytes from offset 3 (two of
    // text and the NUL) go to offset 4, then three bytes land at 1 and the length becomes 6.
    if (n != 0) __builtin_memmove(ed->text + p, s, n);
    ed->length = ed->length - r + n;
    ed->cursor = c;
    ed->anchor = c;
    ed->selecting = 0;
    recompute_dirty(ed);
}

// Entries lie in the pool in history order without gaps, so the end of one entry is the offset
// where the next begins.
uint32_t entry_end(const history_entry &e) { return e.pool_offset + e.removed_length + e.inserted_length; }

// Needs at least one entry and history_pos equal to history_count, which replace ensures by
// cutting off the undone entries first; otherwise the decrement of history_pos could wrap below
// zero.
void drop_oldest(pkr_editor *ed) {
    uint32_t d = ed->history[0].removed_length + ed->history[0].inserted_length;
    __builtin_memmove(ed->pool, ed->pool + d, ed->pool_used - d);
    ed->pool_used -= d;
    __builtin_memmove(ed->history, ed->history + 1, (ed->history_count - 1) * sizeof(history_entry));
    --ed->history_count;
    --ed->history_pos;
    // The pool moved down by d, so the offsets must follow. With entries at 0, 5 and 9, dropping
    // the first (d is 5) leaves the others at 0 and 4.
    for (uint32_t i = 0; i < ed->history_count; ++i) ed->history[i].pool_offset -= d;
}

// Records the edit (r bytes at p become the n bytes at s) and applies it.
// The caller keeps both ends on code-point boundaries and s well-formed.
int replace(pkr_editor *ed, uint32_t p, uint32_t r, const char *s, uint32_t n) {
    // r never exceeds the length, so the subtraction cannot wrap. This refusal comes before any
    // state changes, so an edit that does not fit also leaves the redo entries intact.
    if (ed->length - r + n > max_text) return 0;

    // A new edit ends the redo branch: entries at or above history_pos are forgotten, and the pool
    // is cut back to the end of the last applied entry so their bytes are reused.
    ed->history_count = ed->history_pos;
    ed->pool_used = ed->history_pos == 0 ? 0 : entry_end(ed->history[ed->history_pos - 1]);
    if (ed->history_count == pkr_editor_history_entries) drop_oldest(ed);
    // r + n is at most twice 65535, so an empty pool always has room.
    while (ed->history_count > 0 && pkr_editor_pool_bytes - ed->pool_used < r + n) drop_oldest(ed);

    // Taken only after the drops above, since they shift the array and change history_count.
    history_entry &e = ed->history[ed->history_count];
    e.position = p;
    e.cursor_before = ed->cursor;
    e.cursor_after = p + n;
    e.anchor_before = ed->anchor;
    e.removed_length = r;
    e.inserted_length = n;
    e.pool_offset = ed->pool_used;
    e.selecting_before = ed->selecting;
    // Removed bytes go first and inserted bytes right behind them; undo and redo rely on this
    // order to find their half. The removed bytes must be saved before the splice below overwrites
    // them.
    uint8_t *saved = ed->pool + ed->pool_used;
    if (r != 0) __builtin_memmove(saved, ed->text + p, r);
    if (n != 0) __builtin_memmove(saved + r, s, n);
    ed->pool_used += r + n;
    ++ed->history_count;
    // history_pos equals history_count again, so nothing can be redone after a fresh edit.
    ++ed->history_pos;

    // From the pool copy, so new bytes that lie inside the text itself are safe.
    apply_history(ed, p, r, saved + r, n, p + n);
    return 1;
}

// Typing and pasting replace the selection in a single history entry, so one undo brings the old
// text back. If the selection is empty, start equals the cursor and r is 0, a plain insertion.
int replace_typing_range(pkr_editor *ed, const char *s, uint32_t n) {
    if (ed->selecting != 0) {
        uint32_t start = selection_start(ed);
        return replace(ed, start, selection_end(ed) - start, s, n);
    }
    return replace(ed, ed->cursor, 0, s, n);
}

int remove_selection(pkr_editor *ed) {
    uint32_t start = selection_start(ed);
    return replace(ed, start, selection_end(ed) - start, nullptr, 0);
}

// Moves only the cursor and leaves anchor and selecting for the caller to settle. An unknown
// direction, up on the first line and down on the last line leave the cursor where it is.
void move_raw(pkr_editor *ed, uint32_t direction) {
    uint32_t c = ed->cursor;
    switch (direction) {
    case pkr_editor_left:
        c = pkr_utf8_previous(ed->text, c);
        break;
    case pkr_editor_right:
        c = step_forward(ed, c);
        break;
    case pkr_editor_line_start:
        c = line_start(ed, c);
        break;
    case pkr_editor_line_end:
        c = line_end(ed, c);
        break;
    case pkr_editor_up: {
        uint32_t start = line_start(ed, c);
        if (start == 0) return;
        uint32_t col = column(ed, c);
        // start - 1 is the LF ending the previous line, so line_start from there finds that line's
        // beginning. In "abc\nde" with the caret at 6, start is 4 and the column 2, so the caret
        // lands at 2. The column is measured afresh on each move, so passing through a short line
        // loses the wider column.
        c = walk_columns(ed, line_start(ed, start - 1), col);
        break;
    }
    case pkr_editor_down: {
        uint32_t col = column(ed, c);
        const uint32_t end = line_end(ed, c);
        if (end == ed->length) return;
        c = walk_columns(ed, end + 1, col);
        break;
    }
    default:
        return;
    }
    ed->cursor = c;
}

// Clamped to the text and pulled back to the start of its code point.
uint32_t boundary(const pkr_editor *ed, uint32_t p) {
    if (p > ed->length) p = ed->length;
    while (p > 0 && p < ed->length && pkr_utf8_continuation(ed->text[p])) --p;
    return p;
}

void place(pkr_editor *ed, uint32_t p) {
    p = boundary(ed, p);
    ed->cursor = p;
    ed->anchor = p;
    ed->selecting = 0;
}

// A left or right move over a selection lands on its near end instead.
bool collapse(pkr_editor *ed, uint32_t direction) {
    if (!has_selection(ed)) return false;
    if (direction == pkr_editor_left) {
        place(ed, selection_start(ed));
        return true;
    }
    if (direction == pkr_editor_right) {
        place(ed, selection_end(ed));
        return true;
    }
    return false;
}

// The caller guarantees n is at least 1 and p + n does not pass the text's end. The first-byte
// test spares most positions the memcmp.
bool matches_at(const pkr_editor *ed, uint32_t p, const char *bytes, uint32_t n) {
    return !pkr_utf8_continuation(ed->text[p]) && ed->text[p] == bytes[0] &&
           __builtin_memcmp(ed->text + p, bytes, n) == 0;
}

// Cannot be mistaken for a position, since offsets never exceed 65535.
constexpr uint32_t not_found = 0xFFFFFFFFu;

// The first position in from..to-1 where the count bytes match.
uint32_t search(const pkr_editor *ed, uint32_t from, uint32_t to, const char *bytes, uint32_t count) {
    for (uint32_t p = from; p < to; ++p) {
        if (matches_at(ed, p, bytes, count)) return p;
    }
    return not_found;
}

// Checks and copies a path into a zero-padded 96-byte buffer; the store's own
// path rules are left to the store.
int path_copy(char *destination, const char *path) {
    if (path == nullptr || path[0] != '/' || path[1] == '\0') return 0;
    uint32_t n = 0;
    while (n < pkr_editor_path_bytes && path[n] != '\0') ++n;
    // No NUL within 96 bytes means the path is too long; the longest accepted path is 95 bytes
    // plus its NUL.
    if (n == pkr_editor_path_bytes) return 0;
    __builtin_memcpy(destination, path, n + 1);
    __builtin_memset(destination + n + 1, 0, pkr_editor_path_bytes - (n + 1));
    return 1;
}

bool same_path(const char *a, const char *b) {
    for (uint32_t i = 0; i < pkr_editor_path_bytes; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == '\0') return true;
    }
    return true;
}

bool loadable(const uint8_t *data, uint32_t size) {
    if (size > max_text) return false;
    if (!pkr_utf8_validate_n(reinterpret_cast<const char *>(data), size)) return false;
    for (uint32_t i = 0; i < size; ++i) {
        if (data[i] == 0 || forbidden_control(data[i])) return false;
    }
    return true;
}

// Leaves text, length and the saved copy to the caller. The path must be a full 96-byte buffer as
// path_copy fills it, because all 96 bytes are copied. Clearing the history matters: its entries
// hold offsets into the previous text.
void start_document(pkr_editor *ed, const char *path) {
    __builtin_memcpy(ed->path, path, pkr_editor_path_bytes);
    ed->cursor = 0;
    ed->anchor = 0;
    ed->selecting = 0;
    ed->has_document = 1;
    ed->history_count = 0;
    ed->history_pos = 0;
    ed->pool_used = 0;
    ed->save_failed = 0;
}

void remember_saved(pkr_editor *ed) {
    __builtin_memcpy(ed->saved_text, ed->text, ed->length + 1);
    ed->saved_length = ed->length;
    ed->has_saved = 1;
    ed->save_failed = 0;
    ed->dirty = 0;
}

int load(pkr_editor *ed, const char *path) {
    // A dirty document is never replaced; it has to be saved or discarded first.
    if (ed == nullptr || ed->dirty != 0) return 0;
    char local[pkr_editor_path_bytes];
    if (!path_copy(local, path)) return 0;
    vfs_handle handle;
    if (!pkr_vfs_is_ram_file(local) || !pkr_vfs_open_exclusive(local, &handle)) return 0;
    // All checks finish before start_document, so a failed open leaves the current document
    // untouched.
    if (!loadable(handle.data, handle.size)) return 0;
    start_document(ed, local);
    if (handle.size != 0) __builtin_memcpy(ed->text, handle.data, handle.size);
    ed->text[handle.size] = '\0';
    ed->length = handle.size;
    remember_saved(ed);
    return 1;
}

int start_new(pkr_editor *ed, const char *path) {
    if (ed == nullptr || ed->dirty != 0) return 0;
    char local[pkr_editor_path_bytes];
    if (!path_copy(local, path) || !pkr_vfs_can_write_path(local)) return 0;
    vfs_handle handle;
    // A path that already opens is refused, so a new document does not take over an existing file.
    if (pkr_vfs_open_exclusive(local, &handle)) return 0;
    start_document(ed, local);
    ed->text[0] = '\0';
    ed->length = 0;
    ed->has_saved = 0;
    // Nothing is written to the store yet. With has_saved at 0 the document stays dirty, even when
    // empty, until a save succeeds.
    ed->dirty = 1;
    return 1;
}

}  // namespace

int pkr_editor_insert(pkr_editor *ed, uint32_t code_point) {
    if (!usable(ed)) return 0;
    uint32_t u = code_point;
    // Refuses NUL, DEL, surrogates and values beyond the Unicode range, none of which may be typed
    // into the text.
    if (u == 0 || u == 0x7F || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0;
    // Of the control characters only TAB and LF can be typed; CR is refused here, though paste and
    // load accept it.
    if (u < 0x20 && u != 0x09 && u != 0x0A) return 0;
    char bytes[4];
    int n = pkr_utf8_encode(u, bytes);
    if (n == 0) return 0;
    return replace_typing_range(ed, bytes, static_cast<uint32_t>(n));
}

int pkr_editor_backspace(pkr_editor *ed) {
    if (!usable(ed)) return 0;
    if (has_selection(ed)) return remove_selection(ed);
    if (ed->cursor == 0) return 0;
    uint32_t start = pkr_utf8_previous(ed->text, ed->cursor);
    return replace(ed, start, ed->cursor - start, nullptr, 0);
}

int pkr_editor_delete(pkr_editor *ed) {
    if (!usable(ed)) return 0;
    if (has_selection(ed)) return remove_selection(ed);
    if (ed->cursor == ed->length) return 0;
    uint32_t end = step_forward(ed, ed->cursor);
    return replace(ed, ed->cursor, end - ed->cursor, nullptr, 0);
}

int pkr_editor_undo(pkr_editor *ed) {
    if (!usable(ed) || ed->history_pos == 0) return 0;
    // history_pos counts the applied entries, so the latest one sits just below it.
    --ed->history_pos;
    const history_entry &e = ed->history[ed->history_pos];
    // Replays the edit backwards: the inserted length is what gets removed, and the removed bytes
    // at pool_offset are put back. No length check is needed, because the result is a text that
    // existed before.
    apply_history(ed, e.position, e.inserted_length, ed->pool + e.pool_offset, e.removed_length, e.cursor_before);
    // apply_history has just collapsed the selection, so the recorded anchor and flag must be
    // restored after it.
    ed->anchor = e.anchor_before;
    ed->selecting = e.selecting_before;
    return 1;
}

int pkr_editor_redo(pkr_editor *ed) {
    if (!usable(ed) || ed->history_pos == ed->history_count) return 0;
    const history_entry &e = ed->history[ed->history_pos];
    // The entry at history_pos is the earliest undone one. Its inserted bytes start removed_length
    // bytes after pool_offset.
    apply_history(ed, e.position, e.removed_length, ed->pool + e.pool_offset + e.removed_length, e.inserted_length,
                  e.cursor_after);
    ++ed->history_pos;
    return 1;
}

void pkr_editor_move(pkr_editor *ed, uint32_t direction) {
    if (!usable(ed) || collapse(ed, direction)) return;
    move_raw(ed, direction);
    // Drops any selection, even when the cursor could not move.
    place(ed, ed->cursor);
}

void pkr_editor_move_select(pkr_editor *ed, uint32_t direction, int extend) {
    if (!usable(ed)) return;
    if (!extend && collapse(ed, direction)) return;
    uint32_t old = ed->cursor;
    move_raw(ed, direction);
    uint32_t target = ed->cursor;
    // The old cursor goes back first because set_cursor takes it as the anchor when an extension
    // begins.
    ed->cursor = old;
    pkr_editor_set_cursor(ed, target, extend);
}

void pkr_editor_set_cursor(pkr_editor *ed, uint32_t offset, int extend) {
    if (!usable(ed)) return;
    uint32_t p = boundary(ed, offset);
    if (!extend) {
        place(ed, p);
        return;
    }
    // Only the first extending move fixes the anchor; later ones move the cursor alone, so the
    // selection can shrink and cross over its anchor.
    if (ed->selecting == 0) {
        ed->anchor = ed->cursor;
        ed->selecting = 1;
    }
    ed->cursor = p;
}

void pkr_editor_select_all(pkr_editor *ed) {
    if (!usable(ed)) return;
    ed->anchor = 0;
    ed->cursor = ed->length;
    ed->selecting = 1;
}

uint32_t pkr_editor_selection(const pkr_editor *ed, uint32_t *start) {
    if (!usable(ed)) return 0;
    if (ed->selecting == 0) {
        if (start != nullptr) *start = ed->cursor;
        return 0;
    }
    if (start != nullptr) *start = selection_start(ed);
    return selection_end(ed) - selection_start(ed);
}

int pkr_editor_copy(const pkr_editor *ed, char *buffer, uint32_t capacity, uint32_t *length) {
    if (!usable(ed) || !has_selection(ed) || buffer == nullptr || length == nullptr) return 0;
    uint32_t start = selection_start(ed);
    uint32_t n = selection_end(ed) - start;
    if (n >= capacity) return 0;  // one byte stays for the NUL
    __builtin_memcpy(buffer, ed->text + start, n);
    buffer[n] = '\0';
    *length = n;
    return 1;
}

int pkr_editor_cut(pkr_editor *ed, char *buffer, uint32_t capacity, uint32_t *length) {
    // The text is removed only after the copy succeeded, so a buffer that is too small loses
    // nothing.
    if (!pkr_editor_copy(ed, buffer, capacity, length)) return 0;
    return remove_selection(ed);
}

int pkr_editor_paste(pkr_editor *ed, const char *bytes, uint32_t count) {
    if (!usable(ed) || bytes == nullptr || count == 0 || count > max_text) return 0;
    if (!pkr_utf8_validate_n(bytes, count)) return 0;
    // One unacceptable byte refuses the whole paste; nothing is filtered out or partly inserted.
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b = static_cast<uint8_t>(bytes[i]);
        if (b == 0 || b == 0x7F || forbidden_control(b)) return 0;
    }
    return replace_typing_range(ed, bytes, count);
}

int pkr_editor_find(pkr_editor *ed, const char *bytes, uint32_t count) {
    if (!usable(ed) || bytes == nullptr || count == 0 || count > max_find || count > ed->length) return 0;
    if (!pkr_utf8_validate_n(bytes, count)) return 0;
    // Both passes stop where count bytes still fit before the NUL, so a
    // needle ending in NUL can never match the terminator.
    const uint32_t last = ed->length - count;
    const uint32_t from = ed->cursor;
    uint32_t p = search(ed, from, last + 1, bytes, count);
    // Wraps round to the positions before the cursor. With length 10 and count 3, last is 7; from
    // cursor 5 the first pass tries 5 to 7 and this one 0 to 4. From cursor 9 the first pass is
    // empty and this one stops at 7.
    if (p == not_found) p = search(ed, 0, from < last + 1 ? from : last + 1, bytes, count);
    if (p == not_found) return 0;
    ed->anchor = p;
    // The cursor ends up behind the match, so repeating the same search goes on to the next
    // occurrence.
    ed->cursor = p + count;
    ed->selecting = 1;
    return 1;
}

int pkr_editor_open(pkr_editor *ed, const char *path) {
    if (!pkr_vfs_try_lock()) return 0;
    // The lock is held until load has copied the file's bytes into the editor, and is released
    // whether or not it succeeded.
    int result = load(ed, path);
    pkr_vfs_unlock();
    return result;
}

int pkr_editor_loadable(const uint8_t *bytes, uint32_t count) {
    // A null pointer passes only as an empty document and never reaches the byte checks.
    if (bytes == nullptr) return count == 0 ? 1 : 0;
    return loadable(bytes, count) ? 1 : 0;
}

int pkr_editor_new(pkr_editor *ed, const char *path) {
    if (!pkr_vfs_try_lock()) return 0;
    int result = start_new(ed, path);
    pkr_vfs_unlock();
    return result;
}

int pkr_editor_save(pkr_editor *ed) {
    if (!usable(ed)) return 0;
    if (!pkr_vfs_write_ram(ed->path, reinterpret_cast<const uint8_t *>(ed->text), ed->length)) {
        // Keeps the document dirty through later edits and undos, even if the text matches the
        // last saved copy, until a save succeeds.
        ed->save_failed = 1;
        ed->dirty = 1;
        return 0;
    }
    remember_saved(ed);
    return 1;
}

int pkr_editor_save_as(pkr_editor *ed, const char *path) {
    if (!usable(ed)) return 0;
    char local[pkr_editor_path_bytes];
    if (!path_copy(local, path)) return 0;
    // Saving under the current name is an ordinary save; any other name goes through the create
    // call instead.
    if (same_path(local, ed->path)) return pkr_editor_save(ed);
    if (!pkr_vfs_create_ram(local, reinterpret_cast<const uint8_t *>(ed->text), ed->length)) return 0;
    // The path changes only once the new file exists, so a failed attempt keeps the document tied
    // to its old one. The undo history survives a save.
    __builtin_memcpy(ed->path, local, pkr_editor_path_bytes);
    remember_saved(ed);
    return 1;
}

// Drops unsaved changes without asking. Clearing dirty is what lets open and new accept this
// editor again.
void pkr_editor_discard(pkr_editor *ed) {
    if (ed == nullptr) return;
    ed->path[0] = '\0';
    ed->text[0] = '\0';
    ed->length = 0;
    ed->cursor = 0;
    ed->anchor = 0;
    ed->selecting = 0;
    ed->dirty = 0;
    ed->has_document = 0;
    ed->has_saved = 0;
    ed->save_failed = 0;
    ed->history_count = 0;
    ed->history_pos = 0;
    ed->pool_used = 0;
}
