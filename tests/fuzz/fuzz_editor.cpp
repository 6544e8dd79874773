// The editor engine driven by an arbitrary sequence of operations, with its
// invariants checked after every step: well-formed text without NUL, cursor
// and anchor on boundaries, the history pool laid out back to back, the dirty
// rule, and a store lock that open and new always give back. Every run starts
// from a real document (UTF-8, a tab, CR LF), which must open; large pastes
// reach the 65,535-byte text limit and the history pool's limit.
#include <string.h>

#include "editor_invariants.h"
#include "engines/editor.h"
#include "engines/vfs_ram.h"
#include "fuzz_target.h"

namespace {

pkr_editor ed;
char clip[512];
char block[pkr_editor_text_bytes];  // a large paste: one input chunk repeated

// The seeded files, each opened by the fuzzer's choice of path.
constexpr char a_text[] = "caf\xC3\xA9\nline\ttwo\r\n";
constexpr char c_text[] = "\x01";
const char *const paths[] = {"/home/a.txt", "/home/b.txt", "/x", "/bad..path", "", "/home/a.txt", "/home/c.txt"};
constexpr uint32_t path_count = sizeof paths / sizeof paths[0];

void check() { fuzz::check_editor(ed); }

}  // namespace

FUZZ_TARGET(editor) {
    pkr_vfs_init();
    pkr_editor_discard(&ed);
    pkr_vfs_create_ram("/home/a.txt", reinterpret_cast<const uint8_t *>(a_text), sizeof a_text - 1);
    pkr_vfs_create_ram("/home/c.txt", reinterpret_cast<const uint8_t *>(c_text), sizeof c_text - 1);
    if (!pkr_editor_open(&ed, "/home/a.txt") || ed.length != sizeof a_text - 1) __builtin_trap();
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        const uint8_t op = next() % 20;
        switch (op) {
        case 0: {
            uint32_t cp = next();
            if (cp & 0x80) cp = (cp << 16 | next() << 8 | next()) % 0x110100;
            pkr_editor_insert(&ed, cp);
            break;
        }
        case 1: pkr_editor_backspace(&ed); break;
        case 2: pkr_editor_delete(&ed); break;
        case 3: pkr_editor_undo(&ed); break;
        case 4: pkr_editor_redo(&ed); break;
        case 5: pkr_editor_move(&ed, next() % 7); break;
        case 6: pkr_editor_move_select(&ed, next() % 7, next() & 1); break;
        case 7: pkr_editor_set_cursor(&ed, next() << 8 | next(), next() & 1); break;
        case 8: pkr_editor_select_all(&ed); break;
        case 9:
        case 10: {
            uint32_t length = 0;
            const uint32_t capacity = next() * 2;
            const int ok = op == 9 ? pkr_editor_copy(&ed, clip, capacity, &length)
                                   : pkr_editor_cut(&ed, clip, capacity, &length);
            if (ok && (length >= capacity || clip[length] != 0)) __builtin_trap();
            break;
        }
        case 11:
        case 12: {
            const uint32_t n = next() % 128;
            const uint32_t take = n < size - at ? n : static_cast<uint32_t>(size - at);
            const char *bytes = reinterpret_cast<const char *>(data + at);
            at += take;
            if (op == 11) {
                pkr_editor_paste(&ed, bytes, take);
            } else if (pkr_editor_find(&ed, bytes, take)) {
                if (!ed.selecting || ed.cursor > ed.length || memcmp(ed.text + ed.anchor, bytes, take) != 0)
                    __builtin_trap();
            }
            break;
        }
        case 13: pkr_editor_save(&ed); break;
        case 14: pkr_editor_save_as(&ed, paths[next() % path_count]); break;
        case 15:
        case 16: {
            const uint32_t was = locked;
            if (op == 15) pkr_editor_open(&ed, paths[next() % path_count]);
            else pkr_editor_new(&ed, paths[next() % path_count]);
            if (locked != was) __builtin_trap();
            break;
        }
        case 17: pkr_editor_discard(&ed); break;
        case 18:
            if (next() & 1) pkr_vfs_try_lock();
            else pkr_vfs_unlock();
            break;
        case 19: {
            // A chunk of up to 16 input bytes repeated to a length of up to
            // 65,536: one paste can fill the text, two can fill the pool. The
            // length is spread over the powers of two, so that most pastes
            // stay small and every check after them cheap.
            const uint32_t n = next() % 16 + 1;
            const uint32_t scale = next() + 1u, shift = next() % 9u, less = next() % 16u;
            const uint32_t total = (scale << shift) > less ? (scale << shift) - less : 1;
            const uint32_t take = n < size - at ? n : static_cast<uint32_t>(size - at);
            if (take == 0) break;
            memcpy(block, data + at, take);
            for (uint32_t filled = take; filled < total; filled *= 2) {
                memcpy(block + filled, block, filled < total - filled ? filled : total - filled);
            }
            at += take;
            pkr_editor_paste(&ed, block, total);
            break;
        }
        }
        check();
    }
    return 0;
}
