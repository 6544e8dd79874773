// The Terminal app: a one-line prompt, its keys, its four commands and its
// page. The line and the last answer outlive the window, so a reopened
// Terminal shows them again.
#include "gui/desktop/desktop_internal.h"
#include "gui/look/original_look.h"
#include "kernel/dev/version.h"

char term_line[96];
uint32_t term_len = 0;
char term_out[160] = "help, mem, version, clear";

namespace {

// term_line keeps room for its NUL.
constexpr uint32_t line_limit = sizeof term_line - 1;
static_assert(line_limit == 95);

// A command is known by its length and its first bytes only: "hexx" is help,
// "mxy" is mem. The answer is head, then measuring_mib and tail when
// with_figure is set.
struct command_row {
    uint32_t length;
    const char *first_bytes;
    const char *head;
    bool with_figure;
    const char *tail;
};

constexpr command_row commands[] = {
    {4, "he", "help, mem, version, clear", false, ""},
    {3, "m", "E820 usable RAM: ", true, " MiB"},
    {7, "v", "Pelkor OS " PELKOR_VERSION, false, ""},
    {5, "c", "", false, ""},
};

constexpr const char *unknown_answer = "Neznamy prikaz";

bool starts_with(const char *line, const char *first) {
    for (; *first != 0; ++line, ++first) {
        if (*line != *first) return false;
    }
    return true;
}

void answer(const char *head, bool with_figure, const char *tail) {
    if (with_figure) {
        number_text(term_out, sizeof term_out, head, measuring_mib, tail);
        return;
    }
    term_out[0] = 0;
    strappend(term_out, sizeof term_out, head);
    strappend(term_out, sizeof term_out, tail);
}

void run_line() {
    term_line[term_len] = 0;
    const command_row *found = nullptr;
    for (const command_row &row : commands) {
        if (row.length == term_len && starts_with(term_line, row.first_bytes)) {
            found = &row;
            break;
        }
    }
    if (found != nullptr) {
        answer(found->head, found->with_figure, found->tail);
    } else {
        answer(unknown_answer, false, "");
    }
    term_line[0] = 0;
    term_len = 0;
}

struct terminal_texts {
    text heading;
    text hint;
};

constexpr terminal_texts english = {
    .heading = "Terminal (basic port)",
    .hint = "Type command and press Enter.",
};
constexpr terminal_texts german = {
    .heading = "Terminal (Basisport)",
    .hint = "Befehl eingeben und Enter druecken.",
};
constexpr terminal_texts czech = {
    .heading = "Terminál (základní port)",
    .hint = "Napiš příkaz a stiskni Enter.",
};

constexpr const terminal_texts *languages[] = {&english, &german, &czech};

constexpr rgb_colour input_fill = 0x0C1D36;
constexpr rgb_colour input_border = 0x344C6A;

}  // namespace

int terminal_key(uint8_t scancode) {
    if (scancode == scan_enter) {
        if (term_len != 0) run_line();
        return 1;
    }
    if (scancode == scan_backspace) {
        if (term_len != 0) {
            term_line[term_len - 1] = 0;
            --term_len;
        }
        return 1;
    }
    const uint8_t c = scancode < sizeof keymap ? keymap[scancode] : 0;
    if (c == 0 || term_len >= line_limit) return 0;
    term_line[term_len] = static_cast<char>(c);
    ++term_len;
    term_line[term_len] = 0;
    return 1;
}

namespace {

// The input line's panel, drawn by the page and left out of the window's body
// by the frame.
constexpr int32_t input_radius = 7;
// The UI font's cell width; the line holds only keymap characters, one byte
// a cell.
constexpr int32_t text_cell = ui_font_cell_w;
screen_rect input_panel(const desktop_window &win) { return {win.x + 14, win.y + 134, win.width - 28, 34}; }

}  // namespace

int32_t terminal_page_covers(const desktop_window &win, look_hole covers[page_max_covers]) {
    const screen_rect panel = input_panel(win);
    covers[0] = i386_look_panel_cover(panel.x, panel.y, panel.width, panel.height, input_radius);
    return 1;
}

void terminal_page(const desktop_window &win) {
    const terminal_texts &t = *languages[desktop_language()];
    const int32_t cx = win.x + 14;
    i386_video_text(cx, win.y + 49, t.heading.words, accent_colour(), colour_page);
    i386_video_text(cx, win.y + 92, term_out, colour_body, colour_page);
    const screen_rect panel = input_panel(win);
    i386_look_rounded_panel(panel.x, panel.y, panel.width, panel.height, input_radius, input_fill, input_border);
    // The line keeps its 95 bytes, but only the cells that end inside the
    // panel's right border are drawn: its end, where the typing happens.
    const int32_t text_x = win.x + 22;
    const int32_t room = panel.x + panel.width - 1 - text_x;
    const uint32_t fits = room > 0 ? static_cast<uint32_t>(room / text_cell) : 0;
    const uint32_t hidden = term_len > fits ? term_len - fits : 0;
    i386_video_text(text_x, win.y + 144, term_line + hidden, colour_body, input_fill);
    i386_video_text(cx, win.y + 202, t.hint.words, colour_muted, colour_page);
}
