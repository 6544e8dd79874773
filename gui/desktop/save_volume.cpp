// The save volume the boot path hands over: the two documents opened again
// from it before the first frame, the write to it after each RAM save of a
// document, and where each document's text stands, for its status line.
#include "engines/editor.h"
#include "engines/vfs_ram.h"
#include "gui/desktop/desktop_internal.h"
#include "kernel/dev/console.h"

int32_t save_volume_present = 0;

namespace {

desktop_volume_probe volume_probe = nullptr;
desktop_save_volume volume;

// Where each document's saved text stands while a volume is present. A
// document whose start on the volume went wrong is not linked to it at all.
save_status standing[desktop_documents];
bool linked[desktop_documents];

// The built-in texts with a volume: one for a document whose file is not
// there yet, one for a document whose file is refused and left as it is.
struct document_row {
    pkr_editor *ed;
    const char *path;
    const char *log_name;
    const char *missing_text;
    const char *kept_text;
};

const document_row documents[desktop_documents] = {
    {&editor32, readme_path, "readme",
     "Pelkor OS 32-bit.\nOriginal shared UTF-8 editor from x86-64.\nCtrl+S saves to RAM and to the USB stick.\n",
     "Pelkor OS 32-bit.\nOriginal shared UTF-8 editor from x86-64.\n"
     "Ctrl+S saves to RAM; the file on the USB stick is kept as it is.\n"},
    {&notes32, notes_path, "notes",
     "Pelkor OS / Notes\n\nYour notes are saved on the USB stick.\n"
     "Deine Notizen werden auf dem USB-Stick gespeichert.\n"
     "Vaše poznámky se ukládají na USB disk.\n",
     "Pelkor OS / Notes\n\nThese notes stay in RAM; the file on the USB stick is kept as it is.\n"
     "Diese Notizen bleiben im RAM; die Datei auf dem USB-Stick bleibt unverändert.\n"
     "Tyto poznámky zůstanou v RAM; soubor na USB disku zůstane beze změny.\n"},
};

uint32_t length_of(const char *text) {
    uint32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

bool same_text(const char *a, const char *b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// "[boot32] ", the document's name and the suffix, as one log line.
void log_document(uint32_t document, const char *suffix) {
    char line[64] = {0};
    strappend(line, sizeof line, "[boot32] ");
    strappend(line, sizeof line, documents[document].log_name);
    strappend(line, sizeof line, suffix);
    i386_log32(line);
}

// The document of an editor app, or -1.
int32_t document_of(int32_t id) {
    if (id == app_text_editor) return desktop_document_readme;
    if (id == app_notes) return desktop_document_notes;
    return -1;
}

// What a file read from the volume means for its document: opened, not
// there yet, or refused and left alone. The boot path's word is checked
// against the editor's own limits, and a state it does not know reads as
// unreadable.
save_status start_standing(const desktop_volume_file &file) {
    switch (file.state) {
    case desktop_file_state::loaded:
        if (file.length > pkr_editor_text_bytes - 1) return save_status::kept_too_long;
        if (file.bytes == nullptr && file.length != 0) return save_status::kept_unreadable;
        return pkr_editor_loadable(file.bytes, file.length) ? save_status::stick_saved : save_status::kept_not_utf8;
    case desktop_file_state::missing: return save_status::stick_missing;
    case desktop_file_state::not_utf8: return save_status::kept_not_utf8;
    case desktop_file_state::too_long: return save_status::kept_too_long;
    case desktop_file_state::unreadable: break;
    }
    return save_status::kept_unreadable;
}

bool kept(save_status s) {
    return s == save_status::kept_not_utf8 || s == save_status::kept_too_long || s == save_status::kept_unreadable;
}

const char *start_suffix(save_status s) {
    switch (s) {
    case save_status::stick_saved: return "-disk-opened\n";
    case save_status::stick_missing: return "-disk-missing\n";
    case save_status::kept_not_utf8: return "-disk-refused-not-utf8\n";
    case save_status::kept_too_long: return "-disk-refused-too-long\n";
    default: return "-disk-refused-unreadable\n";
    }
}

struct write_row {
    save_status standing;
    const char *reason_line;  // after the document's failed line; none for ok
};

// Indexed by desktop_write_result.
constexpr write_row write_rows[] = {
    {save_status::stick_saved, nullptr},
    {save_status::write_read_only, "[boot32] save-disk-read-only\n"},
    {save_status::write_full, "[boot32] save-disk-full\n"},
    {save_status::write_removed, "[boot32] save-disk-removed\n"},
    {save_status::write_failed, "[boot32] save-disk-io-error\n"},
};
static_assert(sizeof write_rows / sizeof write_rows[0] == static_cast<uint32_t>(desktop_write_result::io_error) + 1);

}  // namespace

void i386_desktop_set_volume_probe(desktop_volume_probe probe) { volume_probe = probe; }

void editor_open_from_volume() {
    volume = desktop_save_volume{};
    save_volume_present = 0;
    for (uint32_t d = 0; d < desktop_documents; ++d) linked[d] = false;
    if (volume_probe == nullptr) return;
    volume_probe(&volume);
    if (volume.present == 0) return;
    save_volume_present = 1;

    for (uint32_t d = 0; d < desktop_documents; ++d) {
        const document_row &row = documents[d];
        const save_status s = start_standing(volume.files[d]);
        const char *text = s == save_status::stick_missing ? row.missing_text : row.kept_text;
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text);
        uint32_t count = length_of(text);
        if (s == save_status::stick_saved) {
            bytes = volume.files[d].bytes;
            count = volume.files[d].length;
        }
        // An editor that cannot take the text again keeps what it shows and
        // stays in RAM alone, so no save can put that over the volume's file.
        if (!pkr_vfs_write_ram(row.path, bytes, count) || !pkr_editor_open(row.ed, row.path)) {
            log_document(d, "-disk-open-failed\n");
            continue;
        }
        standing[d] = s;
        linked[d] = true;
        log_document(d, start_suffix(s));
    }
}

void editor_save_to_volume(int32_t id) {
    const int32_t d = document_of(id);
    if (d < 0 || !save_volume_present || !linked[d]) return;
    const pkr_editor &ed = *documents[d].ed;
    // A copy made by Save as lives in RAM alone.
    if (!same_text(ed.path, documents[d].path)) return;
    if (kept(standing[d])) {
        log_document(d, "-save-disk-refused\n");
        return;
    }
    desktop_write_result result = desktop_write_result::io_error;
    if (volume.write != nullptr) result = volume.write(d, reinterpret_cast<const uint8_t *>(ed.text), ed.length);
    const uint32_t r = static_cast<uint32_t>(result);
    const write_row &row = write_rows[r < sizeof write_rows / sizeof write_rows[0] ? r : static_cast<uint32_t>(desktop_write_result::io_error)];
    standing[d] = row.standing;
    if (row.reason_line == nullptr) {
        log_document(d, "-save-disk-ok\n");
    } else {
        log_document(d, "-save-disk-failed\n");
        i386_log32(row.reason_line);
    }
}

save_status editor_save_status(int32_t id) {
    const int32_t d = document_of(id);
    const pkr_editor *ed = d < 0 ? nullptr : documents[d].ed;
    const bool dirty = ed != nullptr && ed->dirty != 0;
    if (d < 0 || !save_volume_present || !linked[d] || !same_text(ed->path, documents[d].path)) {
        return dirty ? save_status::ram_unsaved : save_status::ram_saved;
    }
    if (kept(standing[d])) return dirty ? save_status::ram_unsaved : standing[d];
    return dirty ? save_status::stick_unsaved : standing[d];
}
