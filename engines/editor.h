// Editor engine: one UTF-8 document in a fixed record, with a 128-entry edit
// history over a 131072-byte pool, cursor and selection, clipboard through a
// caller's buffer, search, and documents kept in the RAM file store.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t pkr_editor_path_bytes = 96;
constexpr uint32_t pkr_editor_text_bytes = 65536;  // 65535 bytes of text and the NUL
constexpr uint32_t pkr_editor_history_entries = 128;
constexpr uint32_t pkr_editor_pool_bytes = 131072;

// One recorded edit; its removed bytes and then its inserted bytes lie back to
// back in the pool from pool_offset.
struct history_entry {
    uint32_t position;
    uint32_t cursor_before;
    uint32_t cursor_after;
    uint32_t anchor_before;
    uint32_t removed_length;
    uint32_t inserted_length;
    uint32_t pool_offset;
    uint32_t selecting_before;
};
static_assert(sizeof(history_entry) == 32);
static_assert(offsetof(history_entry, position) == 0);
static_assert(offsetof(history_entry, cursor_before) == 4);
static_assert(offsetof(history_entry, cursor_after) == 8);
static_assert(offsetof(history_entry, anchor_before) == 12);
static_assert(offsetof(history_entry, removed_length) == 16);
static_assert(offsetof(history_entry, inserted_length) == 20);
static_assert(offsetof(history_entry, pool_offset) == 24);
static_assert(offsetof(history_entry, selecting_before) == 28);

struct pkr_editor {
    char path[pkr_editor_path_bytes];
    char text[pkr_editor_text_bytes];
    uint32_t length;
    uint32_t cursor;
    uint32_t anchor;
    uint32_t selecting;
    uint32_t dirty;
    uint32_t has_document;
    char saved_text[pkr_editor_text_bytes];
    uint32_t saved_length;
    uint32_t has_saved;
    uint32_t save_failed;
    history_entry history[pkr_editor_history_entries];
    uint32_t history_count;
    uint32_t history_pos;
    uint32_t pool_used;
    uint8_t pool[pkr_editor_pool_bytes];
};
static_assert(offsetof(pkr_editor, path) == 0);
static_assert(offsetof(pkr_editor, text) == 96);
static_assert(offsetof(pkr_editor, length) == 96 + 65536);
static_assert(offsetof(pkr_editor, cursor) == 65636);
static_assert(offsetof(pkr_editor, anchor) == 65640);
static_assert(offsetof(pkr_editor, selecting) == 65644);
static_assert(offsetof(pkr_editor, dirty) == 65648);
static_assert(offsetof(pkr_editor, has_document) == 65652);
static_assert(offsetof(pkr_editor, saved_text) == 65656);
static_assert(offsetof(pkr_editor, saved_length) == 65656 + 65536);
static_assert(offsetof(pkr_editor, has_saved) == 131196);
static_assert(offsetof(pkr_editor, save_failed) == 131200);
static_assert(offsetof(pkr_editor, history) == 131204);
static_assert(offsetof(pkr_editor, history_count) == 131204 + 128 * 32);
static_assert(offsetof(pkr_editor, history_pos) == 135304);
static_assert(offsetof(pkr_editor, pool_used) == 135308);
static_assert(offsetof(pkr_editor, pool) == 135312);
static_assert(sizeof(pkr_editor) == 135312 + 131072);

// Direction codes of pkr_editor_move and pkr_editor_move_select.
enum : uint32_t {
    pkr_editor_left = 0,
    pkr_editor_right = 1,
    pkr_editor_line_start = 2,
    pkr_editor_line_end = 3,
    pkr_editor_up = 4,
    pkr_editor_down = 5,
};

// Editing: 1 when the text changed (or an entry was undone or redone), else 0.
int pkr_editor_insert(pkr_editor *ed, uint32_t code_point);
int pkr_editor_backspace(pkr_editor *ed);
int pkr_editor_delete(pkr_editor *ed);
int pkr_editor_undo(pkr_editor *ed);
int pkr_editor_redo(pkr_editor *ed);

// Cursor, selection, clipboard and search.
void pkr_editor_move(pkr_editor *ed, uint32_t direction);
void pkr_editor_move_select(pkr_editor *ed, uint32_t direction, int extend);
void pkr_editor_set_cursor(pkr_editor *ed, uint32_t offset, int extend);
void pkr_editor_select_all(pkr_editor *ed);
uint32_t pkr_editor_selection(const pkr_editor *ed, uint32_t *start);
int pkr_editor_copy(const pkr_editor *ed, char *buffer, uint32_t capacity, uint32_t *length);
int pkr_editor_cut(pkr_editor *ed, char *buffer, uint32_t capacity, uint32_t *length);
int pkr_editor_paste(pkr_editor *ed, const char *bytes, uint32_t count);
int pkr_editor_find(pkr_editor *ed, const char *bytes, uint32_t count);

// Documents in the RAM file store.
int pkr_editor_open(pkr_editor *ed, const char *path);
// 1 when count bytes are a document pkr_editor_open takes: at most 65535
// bytes of UTF-8 with no NUL and no control byte but TAB, LF and CR.
int pkr_editor_loadable(const uint8_t *bytes, uint32_t count);
int pkr_editor_new(pkr_editor *ed, const char *path);
int pkr_editor_save(pkr_editor *ed);
int pkr_editor_save_as(pkr_editor *ed, const char *path);
void pkr_editor_discard(pkr_editor *ed);
