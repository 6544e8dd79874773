// The editor view: the two documents behind the Text Editor (editor32) and
// Notes (notes32), started before the first frame; the keys and toolbar
// clicks that reach them, turned into editor engine calls; and their page,
// the document laid out from its first byte with wrapping and a caret.
#include "engines/utf8.h"
#include "engines/vfs_ram.h"
#include "gui/desktop/desktop_internal.h"
#include "gui/look/original_look.h"
#include "kernel/dev/console.h"

pkr_editor editor32;
pkr_editor notes32;

namespace {

// ---- the documents ------------------------------------------------------------------

constexpr char readme_text[] =
    "Pelkor OS 32-bit.\nOriginal shared UTF-8 editor from x86-64.\nCtrl+S saves to RAM, not to disk.\n";
constexpr char notes_text[] = "Pelkor OS / Notes\n\nYour notes are temporary until USB storage is ported.\n";
// The files hold the bytes shown and no NUL.
constexpr uint32_t readme_bytes = sizeof readme_text - 1;
constexpr uint32_t notes_bytes = sizeof notes_text - 1;
static_assert(readme_bytes == 94 && notes_bytes == 73);

const uint8_t *bytes_of(const char *text) { return reinterpret_cast<const uint8_t *>(text); }

// The editor of an app: editor32 for the Text Editor, notes32 for Notes, none
// for any other (every engine call refuses a null editor).
pkr_editor *editor_of(int32_t id) {
    if (id == app_text_editor) return &editor32;
    if (id == app_notes) return &notes32;
    return nullptr;
}

// Save as always writes a copy beside the window's own starting document.
const char *copy_path_of(int32_t id) { return id == app_notes ? "/home/notes-copy.txt" : "/home/readme-copy.txt"; }

void save(int32_t id) {
    if (pkr_editor_save(editor_of(id))) {
        i386_log32("[boot32] editor-save-ram-ok\n");
        if (id == app_notes) i386_log32("[boot32] notes-save-ram-ok\n");
        editor_save_to_volume(id);
    } else {
        i386_log32("[boot32] editor-save-ram-failed\n");
    }
}

// ---- keys -------------------------------------------------------------------------------

enum : uint8_t {
    scan_y = 0x15,
    scan_a = 0x1E,
    scan_z = 0x2C,
    scan_home = 0x47,
    scan_left = 0x4B,
    scan_right = 0x4D,
    scan_end = 0x4F,
    scan_delete = 0x53,
};

struct editor_key_row {
    uint8_t scancode;
    bool needs_ctrl;  // false: the row acts with or without Ctrl
    void (*action)(int32_t id);
};

// Tried from the top; a row that matches always wants a frame (the dispatch
// draws one after Enter and Backspace anyway).
constexpr editor_key_row key_rows[] = {
    {scan_enter, false, [](int32_t id) { pkr_editor_insert(editor_of(id), '\n'); }},
    {scan_backspace, false, [](int32_t id) { pkr_editor_backspace(editor_of(id)); }},
    {scan_home, false, [](int32_t id) { pkr_editor_move(editor_of(id), pkr_editor_line_start); }},
    {scan_left, false, [](int32_t id) { pkr_editor_move(editor_of(id), pkr_editor_left); }},
    {scan_right, false, [](int32_t id) { pkr_editor_move(editor_of(id), pkr_editor_right); }},
    {scan_end, false, [](int32_t id) { pkr_editor_move(editor_of(id), pkr_editor_line_end); }},
    {scan_delete, false, [](int32_t id) { pkr_editor_delete(editor_of(id)); }},
    {scan_s, true, save},
    {scan_z, true,
     [](int32_t id) {
         if (pkr_editor_undo(editor_of(id))) i386_log32("[boot32] editor-undo-ok\n");
     }},
    {scan_y, true,
     [](int32_t id) {
         if (pkr_editor_redo(editor_of(id))) i386_log32("[boot32] editor-redo-ok\n");
     }},
    {scan_a, true, [](int32_t id) { pkr_editor_select_all(editor_of(id)); }},
};

// ---- toolbar ----------------------------------------------------------------------------

// Indexed like the tables dx and bw: Save, Undo, Redo, Save as, Find.
constexpr void (*toolbar_actions[toolbar_buttons])(int32_t id) = {
    save,
    [](int32_t id) { pkr_editor_undo(editor_of(id)); },
    [](int32_t id) { pkr_editor_redo(editor_of(id)); },
    [](int32_t id) {
        i386_log32(pkr_editor_save_as(editor_of(id), copy_path_of(id)) ? "[boot32] editor-save-as-ram-ok\n"
                                                                         : "[boot32] editor-save-as-ram-failed\n");
    },
    [](int32_t) { i386_log32("[boot32] editor-find-not-ported\n"); },
};

// ---- the page ---------------------------------------------------------------------------

struct page_texts {
    text button[toolbar_buttons];
    text new_label;
    text open_label;
    text status[save_status_count];  // indexed by save_status
};

constexpr page_texts texts[] = {
    {{"Save", "Undo", "Redo", "Save as", "Find*"},
     "New*",
     "Open*",
     {"Unsaved. Ctrl+S saves to RAM.", "Saved to RAM only. Reboot clears this file.",
      "Unsaved. Ctrl+S saves to the USB stick.", "Saved on the USB stick.",
      "Not on the USB stick yet. Ctrl+S saves it.", "RAM only: the USB stick is write-protected.",
      "RAM only: the USB stick is full.", "RAM only: the USB stick was pulled out.",
      "RAM only: writing to the USB stick failed.", "RAM only: the file on the stick is not UTF-8.",
      "RAM only: the file on the stick is too long.", "RAM only: the file on the stick is unreadable."}},
    {{"Speichern", "Zurück", "Erneut", "Speich. unter", "Suchen*"},
     "Neu*",
     "Öffnen*",
     {"Ungespeichert. Ctrl+S speichert nur RAM.", "Nur RAM. Neustart löscht die Datei.",
      "Ungespeichert. Ctrl+S speichert auf USB-Stick.", "Auf dem USB-Stick gespeichert.",
      "Noch nicht auf dem USB-Stick. Ctrl+S speichert.", "Nur RAM: USB-Stick ist schreibgeschützt.",
      "Nur RAM: USB-Stick ist voll.", "Nur RAM: USB-Stick wurde abgezogen.",
      "Nur RAM: Schreiben auf USB-Stick fehlgeschlagen.", "Nur RAM: Datei auf dem Stick ist kein UTF-8.",
      "Nur RAM: Datei auf dem Stick ist zu lang.", "Nur RAM: Datei auf dem Stick ist unlesbar."}},
    {{"Uložit", "Zpět", "Znovu", "Uložit jako", "Hledat*"},
     "Nový*",
     "Otevřít*",
     {"Neuloženo. Ctrl+S uloží pouze do RAM.", "Uloženo v RAM. Restart soubor smaže.",
      "Neuloženo. Ctrl+S uloží na USB disk.", "Uloženo na USB disku.",
      "Zatím není na USB disku. Ctrl+S ho uloží.", "Jen v RAM: USB disk je chráněn proti zápisu.",
      "Jen v RAM: USB disk je plný.", "Jen v RAM: USB disk byl odpojen.",
      "Jen v RAM: zápis na USB disk selhal.", "Jen v RAM: soubor na disku není UTF-8.",
      "Jen v RAM: soubor na disku je příliš dlouhý.", "Jen v RAM: soubor na disku nelze přečíst."}},
};
static_assert(sizeof texts / sizeof texts[0] == 3);

constexpr rgb_colour panel_border = 0x344C6A;
constexpr rgb_colour inactive_fill = 0x0D1A32;
constexpr rgb_colour button_fill = 0x203452;

constexpr int32_t find_button = 4;
constexpr int32_t cell_w = ui_font_cell_w;
constexpr int32_t line_step = ui_font_line_step;
constexpr int32_t tab_advance = 28;  // four cells

// Plain characters waiting to be drawn as one text: consecutive cells of one
// line, each a character that the text routine decodes from exactly its own
// bytes into one cell, so one call paints what a call per character would.
struct text_run {
    static constexpr uint32_t capacity = 512;
    char bytes[capacity + 1];
    uint32_t count;
    int32_t x, y;
};

void flush(text_run &run) {
    if (run.count == 0) return;
    run.bytes[run.count] = 0;
    i386_video_text(run.x, run.y, run.bytes, colour_body, colour_page);
    run.count = 0;
}

// Whether the n bytes at s are one character the text routine decodes as a
// whole into one cell; a malformed sequence or a four-byte one paints several
// cells (or none, for a NUL) and is drawn on its own instead. A lead byte
// taken alone stands so near the end of the text that nothing after it in a
// run can complete it.
bool one_cell(const uint8_t *s, uint32_t n) {
    switch (n) {
    case 1: return s[0] != 0;
    case 2: return pkr_utf8_continuation(s[1]);
    case 3: return pkr_utf8_continuation(s[1]) && pkr_utf8_continuation(s[2]);
    default: return false;
    }
}

// Bytes in the character that starts at i: a lead byte takes its
// continuation bytes only when they lie inside the text.
uint32_t character_bytes(const pkr_editor &ed, uint32_t i) {
    const uint8_t b = static_cast<uint8_t>(ed.text[i]);
    if (b >= 0xC2 && b <= 0xDF && i + 1 < ed.length) return 2;
    if (b >= 0xE0 && b <= 0xEF && i + 2 < ed.length) return 3;
    if (b >= 0xF0 && b <= 0xF7 && i + 3 < ed.length) return 4;
    return 1;
}

// The document from its first byte, at most max_lines lines of at most
// columns cells, wrapped at the right limit; the caret stands 1 pixel left of
// the cell at the cursor. Nothing scrolls, so a cursor below the last line
// shown has no caret.
void draw_text(const pkr_editor &ed, const desktop_window &win) {
    const int32_t left = win.x + 22;
    const int32_t columns = (win.width - 44) / cell_w;
    const int32_t right = left + cell_w * columns;
    const int32_t max_lines = (win.height - 164) / line_step;
    const rgb_colour caret = accent_colour();

    int32_t pen_x = left;
    int32_t pen_y = win.y + 116;
    int32_t lines_used = 0;
    text_run run;
    run.count = 0;

    uint32_t i = 0;
    while (i < ed.length && lines_used < max_lines) {
        if (i == ed.cursor) {
            flush(run);
            i386_video_rect(pen_x - 1, pen_y, 1, 13, caret);
        }
        const uint8_t b = static_cast<uint8_t>(ed.text[i]);
        if (b == '\n') {
            flush(run);
            pen_x = left;
            pen_y += line_step;
            ++lines_used;
            ++i;
            continue;
        }
        if (b == '\r') {
            ++i;
            continue;
        }
        const uint32_t n = character_bytes(ed, i);
        const uint8_t *s = reinterpret_cast<const uint8_t *>(ed.text + i);
        if (b == '\t') {
            flush(run);
            pen_x += tab_advance;
        } else if (one_cell(s, n)) {
            if (run.count + n > text_run::capacity) flush(run);
            if (run.count == 0) {
                run.x = pen_x;
                run.y = pen_y;
            }
            for (uint32_t k = 0; k < n; ++k) run.bytes[run.count++] = static_cast<char>(s[k]);
            pen_x += cell_w;
        } else {
            flush(run);
            char one[5];
            for (uint32_t k = 0; k < n; ++k) one[k] = static_cast<char>(s[k]);
            one[n] = 0;
            i386_video_text(pen_x, pen_y, one, colour_body, colour_page);
            pen_x += cell_w;
        }
        if (pen_x >= right) {
            flush(run);
            pen_x = left;
            pen_y += line_step;
            ++lines_used;
        }
        i += n;
    }
    flush(run);
    if (ed.cursor == ed.length && lines_used < max_lines) i386_video_rect(pen_x - 1, pen_y, 1, 13, caret);
}

}  // namespace

void editor_start_documents() {
    pkr_vfs_init();
    // A refused file is not reported here: the open below fails and says so.
    pkr_vfs_create_ram(readme_path, bytes_of(readme_text), readme_bytes);
    pkr_vfs_create_ram(notes_path, bytes_of(notes_text), notes_bytes);
    i386_log32(pkr_editor_open(&editor32, readme_path) ? "[boot32] shared-x86-64-editor-ready\n"
                                                       : "[boot32] editor-init-failed\n");
    i386_log32(pkr_editor_open(&notes32, notes_path) ? "[boot32] notes-page-ready\n" : "[boot32] notes-init-failed\n");
}

int editor_key(int32_t id, uint8_t scancode) {
    for (const editor_key_row &row : key_rows) {
        if (row.scancode != scancode || (row.needs_ctrl && !ctrl_pressed)) continue;
        row.action(id);
        return 1;
    }
    if (ctrl_pressed) return 1;
    const uint8_t c = scancode < 128 ? keymap[scancode] : 0;
    if (c == 0) return 0;
    pkr_editor_insert(editor_of(id), c);
    return 1;
}

void editor_toolbar_click(int32_t id, int32_t px, int32_t py) {
    if (!has_editor(id)) return;
    for (int32_t i = 0; i < toolbar_buttons; ++i) {
        if (!contains(editor_toolbar_button(windows32[id], i), px, py)) continue;
        toolbar_actions[i](id);
        return;
    }
}

namespace {

// The text area's panel, drawn by the page and left out of the window's body
// by the frame.
constexpr int32_t text_area_radius = 6;
screen_rect text_area(const desktop_window &win) { return {win.x + 14, win.y + 110, win.width - 28, win.height - 152}; }

}  // namespace

// The toolbar's buttons are left to the body: as covers they would cut its
// wide rows into narrow pieces that cost more than the pixels they save.
int32_t editor_page_covers(int32_t id, const desktop_window &win, look_hole covers[page_max_covers]) {
    if (editor_of(id) == nullptr) return 0;
    const screen_rect area = text_area(win);
    covers[0] = i386_look_panel_cover(area.x, area.y, area.width, area.height, text_area_radius);
    // The panel's rows between its corners span its full width: with them
    // the body paints only the corners. A radius clamped smaller only adds
    // more such rows.
    covers[1] = {area.x, area.y + text_area_radius, area.width, area.height - 2 * text_area_radius};
    return 2;
}

void editor_page(int32_t id, const desktop_window &win) {
    const pkr_editor *ed = editor_of(id);
    if (ed == nullptr) return;
    const page_texts &t = texts[desktop_language()];
    const int32_t cx = win.x + 14;
    const int32_t rx = win.x + win.width - 14;
    const int32_t y = win.y;

    // The path stands where other pages have their heading.
    i386_video_text(cx, y + 48, ed->path, colour_body, colour_page);

    // New and Open are shown but not ported: they have no click action.
    i386_look_rounded_panel(rx - 172, y + 42, 79, 25, 8, inactive_fill, panel_border);
    i386_video_text(rx - 164, y + 50, t.new_label.words, colour_muted, inactive_fill);
    i386_look_rounded_panel(rx - 86, y + 42, 86, 25, 8, inactive_fill, panel_border);
    i386_video_text(rx - 78, y + 50, t.open_label.words, colour_muted, inactive_fill);

    for (int32_t i = 0; i < toolbar_buttons; ++i) {
        const screen_rect r = editor_toolbar_button(win, i);
        const bool active = i != find_button;
        const rgb_colour fill = active ? button_fill : inactive_fill;
        i386_look_rounded_panel(r.x, r.y, r.width, r.height, 9, fill, panel_border);
        i386_video_text(r.x + 10, y + 80, t.button[i].words, active ? colour_body : colour_muted, fill);
    }

    const screen_rect area = text_area(win);
    page_panel(area.x, area.y, area.width, area.height, text_area_radius, colour_page, panel_border);
    if (area.height > 27) draw_text(*ed, win);

    const text &status = t.status[static_cast<uint32_t>(editor_save_status(id))];
    i386_video_text(cx, y + win.height - 26, status.words, colour_muted, colour_page);
}
