// A save volume handed over by the boot path, played by a fake: the two
// documents opened again from it before the first frame or refused, Ctrl+S
// writing the stick after the RAM, the status lines and the Files page in
// three languages, every text fitting the narrowest screen, and no volume
// leaving everything as it was.
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor_view_fixture.h"
#include "engines/utf8.h"
#include "fakes/fake_xhci.h"
#include "pages_fixture.h"

namespace {

using editor_test::text_of;

// ---- the fake volume ---------------------------------------------------------------------

struct fake_file {
    desktop_file_state state = desktop_file_state::missing;
    std::string bytes;
    bool null_bytes = false;  // hand over a null pointer with the length of bytes
};

struct fake_write {
    uint32_t document;
    std::string bytes;
    bool operator==(const fake_write &) const = default;
};

std::ostream &operator<<(std::ostream &out, const fake_write &w) {
    return out << "document " << w.document << ": \"" << w.bytes << "\"";
}

struct fake_volume {
    uint32_t present = 1;
    fake_file files[desktop_documents];
    bool has_write = true;
    desktop_write_result answer = desktop_write_result::ok;
    std::vector<fake_write> writes;
    // What the desktop had done when it asked.
    uint32_t probes = 0;
    uint32_t frames_at_probe = 0;
    std::string log_at_probe;
};

fake_volume stick;

desktop_write_result write_to_stick(uint32_t document, const uint8_t *bytes, uint32_t length) {
    stick.writes.push_back({document, std::string(reinterpret_cast<const char *>(bytes), length)});
    if (stick.answer == desktop_write_result::ok && document < desktop_documents) {
        stick.files[document] = {desktop_file_state::loaded, stick.writes.back().bytes};
    }
    return stick.answer;
}

void probe_stick(desktop_save_volume *volume) {
    ++stick.probes;
    stick.frames_at_probe = frames_drawn;
    stick.log_at_probe = desktop_test::log();
    volume->present = stick.present;
    for (uint32_t d = 0; d < desktop_documents; ++d) {
        const fake_file &f = stick.files[d];
        volume->files[d].state = f.state;
        volume->files[d].bytes = f.null_bytes ? nullptr : reinterpret_cast<const uint8_t *>(f.bytes.data());
        volume->files[d].length = static_cast<uint32_t>(f.bytes.size());
    }
    volume->write = stick.has_write ? write_to_stick : nullptr;
}

// The built-in texts with a volume: a document not on the stick yet, and one
// whose file on the stick is refused and kept.
const std::string readme_new =
    "Pelkor OS 32-bit.\nOriginal shared UTF-8 editor from x86-64.\nCtrl+S saves to RAM and to the USB stick.\n";
const std::string readme_kept =
    "Pelkor OS 32-bit.\nOriginal shared UTF-8 editor from x86-64.\n"
    "Ctrl+S saves to RAM; the file on the USB stick is kept as it is.\n";
const std::string notes_new =
    "Pelkor OS / Notes\n\nYour notes are saved on the USB stick.\n"
    "Deine Notizen werden auf dem USB-Stick gespeichert.\n"
    "Vaše poznámky se ukládají na USB disk.\n";
const std::string notes_kept =
    "Pelkor OS / Notes\n\nThese notes stay in RAM; the file on the USB stick is kept as it is.\n"
    "Diese Notizen bleiben im RAM; die Datei auf dem USB-Stick bleibt unverändert.\n"
    "Tyto poznámky zůstanou v RAM; soubor na USB disku zůstane beze změny.\n";

std::string file_text(const char *path) {
    vfs_handle handle{};
    if (!pkr_vfs_open_exclusive(path, &handle)) return "<no file>";
    return std::string(reinterpret_cast<const char *>(handle.data), handle.size);
}

class SaveVolume : public testing::Test {
protected:
    void SetUp() override { stick = fake_volume{}; }
    void TearDown() override {
        fake::pci_config.clear();
        fake::mmio_windows.clear();
    }

    // The whole start-up on a host screen with the fake stick handed over.
    static void start(int width = 1280, int height = 720) {
        editor_test::power_on_documents();
        desktop_test::power_on(0, 0);
        desktop_test::screen(width, height);
        i386_desktop_set_volume_probe(probe_stick);
        desktop_start(2046, 1183744, 2048);
    }

    // Start-up, then app id focused, its text changed by one typed letter,
    // with the log and the stick's writes forgotten.
    static void start_and_type(int32_t id) {
        start();
        open_app(id);
        key_dispatch(0x1E);  // a
        fake::serial.clear();
        stick.writes.clear();
    }

    static void ctrl_s() {
        ctrl_pressed = 1;
        key_dispatch(0x1F);
        ctrl_pressed = 0;
    }
};

// ---- start-up --------------------------------------------------------------------------

TEST_F(SaveVolume, IsAskedForOnceAfterTheUsbStartUpAndBeforeTheFirstFrame) {
    fake::pci_config.clear();
    fake::mmio_windows.clear();
    fake::xhci_attach({});
    start();
    EXPECT_EQ(stick.probes, 1u);
    EXPECT_EQ(stick.frames_at_probe, 0u);
    EXPECT_NE(stick.log_at_probe.find("[boot32] notes-page-ready\n"), std::string::npos) << stick.log_at_probe;
    EXPECT_NE(stick.log_at_probe.find("[boot32] usb-xhci-ready\n"), std::string::npos) << stick.log_at_probe;
    EXPECT_EQ(stick.log_at_probe.find("native-gui-desktop-ready"), std::string::npos) << stick.log_at_probe;
    // The documents' lines come straight after the probe, before the rest.
    const std::string log = desktop_test::log();
    ASSERT_EQ(log.compare(0, stick.log_at_probe.size(), stick.log_at_probe), 0) << log;
    EXPECT_EQ(log.substr(stick.log_at_probe.size()).rfind("[boot32] readme-disk-missing\n"
                                                          "[boot32] notes-disk-missing\n",
                                                          0),
              0u)
        << log;
    EXPECT_GE(frames_drawn, 1u);
}

struct start_case {
    const char *name;
    fake_file readme, notes;
    std::string readme_text, notes_text;  // what both the editor and the RAM file hold after start-up
    const char *lines;
};

std::string many(char c, size_t n) { return std::string(n, c); }

const std::vector<start_case> start_cases = {
    {"both files are opened from the stick",
     {desktop_file_state::loaded, "my readme\n"},
     {desktop_file_state::loaded, "Einkauf: Äpfel, Brot\nnákup: mléko\r\n\ttab\n"},
     "my readme\n",
     "Einkauf: Äpfel, Brot\nnákup: mléko\r\n\ttab\n",
     "[boot32] readme-disk-opened\n[boot32] notes-disk-opened\n"},
    {"a fresh stick has neither file: the built-in texts that name the stick", {}, {}, readme_new, notes_new,
     "[boot32] readme-disk-missing\n[boot32] notes-disk-missing\n"},
    {"an empty file is opened empty",
     {desktop_file_state::loaded, ""},
     {desktop_file_state::loaded, "", true},
     "",
     "",
     "[boot32] readme-disk-opened\n[boot32] notes-disk-opened\n"},
    {"a file of 65535 bytes just fits",
     {},
     {desktop_file_state::loaded, many('n', 65535)},
     readme_new,
     many('n', 65535),
     "[boot32] readme-disk-missing\n[boot32] notes-disk-opened\n"},
    {"a file of 65536 bytes is too long for the editor",
     {},
     {desktop_file_state::loaded, many('n', 65536)},
     readme_new,
     notes_kept,
     "[boot32] readme-disk-missing\n[boot32] notes-disk-refused-too-long\n"},
    {"a byte that is not UTF-8 is refused",
     {desktop_file_state::loaded, "caf\xE9\n"},
     {},
     readme_kept,
     notes_new,
     "[boot32] readme-disk-refused-not-utf8\n[boot32] notes-disk-missing\n"},
    {"a cut sequence at the end is refused",
     {},
     {desktop_file_state::loaded, "ok \xC3"},
     readme_new,
     notes_kept,
     "[boot32] readme-disk-missing\n[boot32] notes-disk-refused-not-utf8\n"},
    {"a NUL or another control byte is not text the editor takes",
     {desktop_file_state::loaded, std::string("a\0b", 3)},
     {desktop_file_state::loaded, "bell\x07\n"},
     readme_kept,
     notes_kept,
     "[boot32] readme-disk-refused-not-utf8\n[boot32] notes-disk-refused-not-utf8\n"},
    {"the boot path's own refusals",
     {desktop_file_state::too_long, ""},
     {desktop_file_state::not_utf8, ""},
     readme_kept,
     notes_kept,
     "[boot32] readme-disk-refused-too-long\n[boot32] notes-disk-refused-not-utf8\n"},
    {"an unreadable file, and a loaded one without its bytes",
     {desktop_file_state::unreadable, ""},
     {desktop_file_state::loaded, "xyz", true},
     readme_kept,
     notes_kept,
     "[boot32] readme-disk-refused-unreadable\n[boot32] notes-disk-refused-unreadable\n"},
    {"a state the desktop does not know reads as unreadable",
     {static_cast<desktop_file_state>(9), "text"},
     {},
     readme_kept,
     notes_new,
     "[boot32] readme-disk-refused-unreadable\n[boot32] notes-disk-missing\n"},
};

TEST_F(SaveVolume, EachDocumentIsOpenedFromItsFileOrGetsTheBuiltInTextThatSaysWhy) {
    for (const start_case &c : start_cases) {
        SCOPED_TRACE(c.name);
        stick = fake_volume{};
        stick.files[desktop_document_readme] = c.readme;
        stick.files[desktop_document_notes] = c.notes;
        start();
        const std::string log = desktop_test::log();
        // After the USB start-up, right before the desktop says it is up
        // (here without a memory map, so with no frame in RAM).
        EXPECT_NE(log.find(std::string(c.lines) + "[boot32] frame-direct-low-memory\n[boot32] native-gui-desktop-ready\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(save_volume_present, 1);
        EXPECT_EQ(stick.writes.size(), 0u) << "nothing is written at start";
        struct opened {
            const pkr_editor &ed;
            const char *path;
            const std::string &text;
        };
        for (const opened &o : {opened{editor32, "/home/readme.txt", c.readme_text},
                                opened{notes32, "/home/notes.txt", c.notes_text}}) {
            SCOPED_TRACE(o.path);
            EXPECT_STREQ(o.ed.path, o.path);
            EXPECT_EQ(text_of(o.ed), o.text);
            EXPECT_EQ(file_text(o.path), o.text);
            EXPECT_EQ(o.ed.dirty, 0u);
            EXPECT_EQ(o.ed.cursor, 0u);
            EXPECT_EQ(o.ed.history_count, 0u);
        }
        EXPECT_EQ(pkr_vfs_count(), 2u);
    }
}

// An editor that cannot take the stick's text keeps what it had and is not
// tied to the stick, so its saves cannot overwrite a file it never showed.
TEST_F(SaveVolume, AnEditorThatCannotReopenStaysInRamAlone) {
    stick.files[desktop_document_notes] = {desktop_file_state::loaded, "from the stick\n"};
    editor_test::power_on_documents();
    desktop_test::power_on(0, 0);
    desktop_test::screen(1280, 720);
    i386_desktop_set_volume_probe(probe_stick);
    notes32.dirty = 1;  // an open never replaces unsaved changes
    desktop_start(2046, 1183744, 2048);
    const std::string log = desktop_test::log();
    EXPECT_NE(log.find("[boot32] notes-init-failed\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[boot32] readme-disk-missing\n[boot32] notes-disk-open-failed\n"), std::string::npos) << log;
    EXPECT_EQ(editor_save_status(app_notes), save_status::ram_unsaved);
    open_app(app_notes);
    ctrl_pressed = 1;
    key_dispatch(0x1F);
    ctrl_pressed = 0;
    EXPECT_TRUE(stick.writes.empty());
}

// ---- Ctrl+S ------------------------------------------------------------------------------

struct save_case {
    const char *name;
    desktop_write_result answer;
    bool has_write;
    const char *lines;  // after the RAM lines
    save_status after;
};

const std::vector<save_case> save_cases = {
    {"the stick takes it", desktop_write_result::ok, true, "[boot32] notes-save-disk-ok\n", save_status::stick_saved},
    {"a write-protected stick", desktop_write_result::read_only, true,
     "[boot32] notes-save-disk-failed\n[boot32] save-disk-read-only\n", save_status::write_read_only},
    {"a full stick", desktop_write_result::full, true, "[boot32] notes-save-disk-failed\n[boot32] save-disk-full\n",
     save_status::write_full},
    {"a stick pulled out", desktop_write_result::removed, true,
     "[boot32] notes-save-disk-failed\n[boot32] save-disk-removed\n", save_status::write_removed},
    {"an I/O error", desktop_write_result::io_error, true,
     "[boot32] notes-save-disk-failed\n[boot32] save-disk-io-error\n", save_status::write_failed},
    {"an answer the desktop does not know", static_cast<desktop_write_result>(7), true,
     "[boot32] notes-save-disk-failed\n[boot32] save-disk-io-error\n", save_status::write_failed},
    {"a volume without a write function", desktop_write_result::ok, false,
     "[boot32] notes-save-disk-failed\n[boot32] save-disk-io-error\n", save_status::write_failed},
};

TEST_F(SaveVolume, CtrlSSavesToRamThenWritesTheStick) {
    for (const save_case &c : save_cases) {
        SCOPED_TRACE(c.name);
        stick = fake_volume{};
        stick.files[desktop_document_notes] = {desktop_file_state::loaded, "old\n"};
        stick.answer = c.answer;
        stick.has_write = c.has_write;
        start_and_type(app_notes);
        EXPECT_EQ(editor_save_status(app_notes), save_status::stick_unsaved);
        ctrl_s();
        EXPECT_EQ(desktop_test::log(),
                  std::string("[boot32] editor-save-ram-ok\n[boot32] notes-save-ram-ok\n") + c.lines);
        // The RAM save counts whatever the stick said.
        EXPECT_EQ(file_text("/home/notes.txt"), "aold\n");
        EXPECT_EQ(notes32.dirty, 0u);
        if (c.has_write) {
            EXPECT_EQ(stick.writes, (std::vector<fake_write>{{desktop_document_notes, "aold\n"}}));
        }
        EXPECT_EQ(editor_save_status(app_notes), c.after);
        EXPECT_EQ(editor_save_status(app_text_editor), save_status::stick_missing) << "the other document is as it was";
    }
}

// A save the stick refused leaves the document marked as not on the stick,
// also after an edit undone, until a save reaches it.
TEST_F(SaveVolume, AFailedWriteShowsUntilASaveReachesTheStick) {
    stick.answer = desktop_write_result::removed;
    start_and_type(app_notes);
    ctrl_s();
    EXPECT_EQ(editor_save_status(app_notes), save_status::write_removed);
    key_dispatch(0x30);  // b
    EXPECT_EQ(editor_save_status(app_notes), save_status::stick_unsaved);
    ctrl_pressed = 1;
    key_dispatch(0x2C);  // Ctrl+Z: back to the text saved in RAM
    ctrl_pressed = 0;
    EXPECT_EQ(notes32.dirty, 0u);
    EXPECT_EQ(editor_save_status(app_notes), save_status::write_removed);
    stick.answer = desktop_write_result::ok;
    ctrl_s();
    EXPECT_EQ(editor_save_status(app_notes), save_status::stick_saved);
    EXPECT_EQ(stick.files[desktop_document_notes].bytes, "a" + notes_new);
    ASSERT_EQ(stick.writes.size(), 2u);
}

TEST_F(SaveVolume, TheTextEditorAndTheToolbarSaveWriteTheReadme) {
    start_and_type(app_text_editor);
    ctrl_s();
    EXPECT_EQ(desktop_test::log(), "[boot32] editor-save-ram-ok\n[boot32] readme-save-disk-ok\n");
    // The toolbar's Save button, after another letter.
    key_dispatch(0x30);  // b
    fake::serial.clear();
    const screen_rect save_button = editor_toolbar_button(windows32[app_text_editor], 0);
    editor_toolbar_click(app_text_editor, save_button.x + 5, save_button.y + 5);
    EXPECT_EQ(desktop_test::log(), "[boot32] editor-save-ram-ok\n[boot32] readme-save-disk-ok\n");
    EXPECT_EQ(stick.writes, (std::vector<fake_write>{{desktop_document_readme, "a" + readme_new},
                                                     {desktop_document_readme, "ab" + readme_new}}));
}

TEST_F(SaveVolume, ARefusedFileIsNeverWrittenButTheRamSaveStillCounts) {
    stick.files[desktop_document_notes] = {desktop_file_state::loaded, "\xFF\xFE binary"};
    start_and_type(app_notes);
    EXPECT_EQ(editor_save_status(app_notes), save_status::ram_unsaved);
    ctrl_s();
    EXPECT_EQ(desktop_test::log(),
              "[boot32] editor-save-ram-ok\n[boot32] notes-save-ram-ok\n[boot32] notes-save-disk-refused\n");
    EXPECT_TRUE(stick.writes.empty());
    EXPECT_EQ(file_text("/home/notes.txt"), "a" + notes_kept);
    EXPECT_EQ(editor_save_status(app_notes), save_status::kept_not_utf8);
}

// Save as makes a RAM copy, and the editor goes on with the copy: that one
// is not the stick's document.
TEST_F(SaveVolume, ACopyMadeBySaveAsStaysInRam) {
    start_and_type(app_notes);
    const screen_rect save_as = editor_toolbar_button(windows32[app_notes], 3);
    editor_toolbar_click(app_notes, save_as.x + 5, save_as.y + 5);
    EXPECT_STREQ(notes32.path, "/home/notes-copy.txt");
    EXPECT_EQ(editor_save_status(app_notes), save_status::ram_saved);
    key_dispatch(0x30);  // b
    EXPECT_EQ(editor_save_status(app_notes), save_status::ram_unsaved);
    fake::serial.clear();
    ctrl_s();
    EXPECT_EQ(desktop_test::log(), "[boot32] editor-save-ram-ok\n[boot32] notes-save-ram-ok\n");
    EXPECT_TRUE(stick.writes.empty());
}

// ---- the texts ------------------------------------------------------------------------------

// Whether every character of the text has a glyph in the UI font and the
// text fits between x and right at 7 pixels a cell.
::testing::AssertionResult fits(const char *text, int32_t x, int32_t right) {
    const char *cursor = text;
    int32_t cells = 0;
    while (*cursor != 0) {
        const int32_t c = pkr_utf8_decode_one(&cursor);
        if (c < static_cast<int32_t>(ui_font_first_glyph) || c > static_cast<int32_t>(ui_font_last_glyph)) {
            return ::testing::AssertionFailure() << "\"" << text << "\" has U+" << std::hex << c << ", not in the font";
        }
        ++cells;
    }
    if (x + 7 * cells > right) {
        return ::testing::AssertionFailure() << "\"" << text << "\" needs " << 7 * cells << " pixels, has "
                                             << right - x;
    }
    return ::testing::AssertionSuccess();
}

// How a status comes about on the stick: the files at start, the answer to
// a write and what is done before the page is drawn.
struct status_case {
    save_status status;
    fake_file notes;
    desktop_write_result answer;
    enum { nothing, type, type_and_save } steps;
    const char *words[3];
};

const std::vector<status_case> status_cases = {
    {save_status::stick_unsaved,
     {desktop_file_state::loaded, "x"},
     desktop_write_result::ok,
     status_case::type,
     {"Unsaved. Ctrl+S saves to the USB stick.", "Ungespeichert. Ctrl+S speichert auf USB-Stick.",
      "Neuloženo. Ctrl+S uloží na USB disk."}},
    {save_status::stick_saved,
     {desktop_file_state::loaded, "x"},
     desktop_write_result::ok,
     status_case::nothing,
     {"Saved on the USB stick.", "Auf dem USB-Stick gespeichert.", "Uloženo na USB disku."}},
    {save_status::stick_missing,
     {},
     desktop_write_result::ok,
     status_case::nothing,
     {"Not on the USB stick yet. Ctrl+S saves it.", "Noch nicht auf dem USB-Stick. Ctrl+S speichert.",
      "Zatím není na USB disku. Ctrl+S ho uloží."}},
    {save_status::write_read_only,
     {},
     desktop_write_result::read_only,
     status_case::type_and_save,
     {"RAM only: the USB stick is write-protected.", "Nur RAM: USB-Stick ist schreibgeschützt.",
      "Jen v RAM: USB disk je chráněn proti zápisu."}},
    {save_status::write_full,
     {},
     desktop_write_result::full,
     status_case::type_and_save,
     {"RAM only: the USB stick is full.", "Nur RAM: USB-Stick ist voll.", "Jen v RAM: USB disk je plný."}},
    {save_status::write_removed,
     {},
     desktop_write_result::removed,
     status_case::type_and_save,
     {"RAM only: the USB stick was pulled out.", "Nur RAM: USB-Stick wurde abgezogen.",
      "Jen v RAM: USB disk byl odpojen."}},
    {save_status::write_failed,
     {},
     desktop_write_result::io_error,
     status_case::type_and_save,
     {"RAM only: writing to the USB stick failed.", "Nur RAM: Schreiben auf USB-Stick fehlgeschlagen.",
      "Jen v RAM: zápis na USB disk selhal."}},
    {save_status::kept_not_utf8,
     {desktop_file_state::not_utf8, ""},
     desktop_write_result::ok,
     status_case::nothing,
     {"RAM only: the file on the stick is not UTF-8.", "Nur RAM: Datei auf dem Stick ist kein UTF-8.",
      "Jen v RAM: soubor na disku není UTF-8."}},
    {save_status::kept_too_long,
     {desktop_file_state::too_long, ""},
     desktop_write_result::ok,
     status_case::type_and_save,
     {"RAM only: the file on the stick is too long.", "Nur RAM: Datei auf dem Stick ist zu lang.",
      "Jen v RAM: soubor na disku je příliš dlouhý."}},
    {save_status::kept_unreadable,
     {desktop_file_state::unreadable, ""},
     desktop_write_result::ok,
     status_case::nothing,
     {"RAM only: the file on the stick is unreadable.", "Nur RAM: Datei auf dem Stick ist unlesbar.",
      "Jen v RAM: soubor na disku nelze přečíst."}},
    // A refused file while the text is changed: the save goes to RAM alone.
    {save_status::ram_unsaved,
     {desktop_file_state::unreadable, ""},
     desktop_write_result::ok,
     status_case::type,
     {"Unsaved. Ctrl+S saves to RAM.", "Ungespeichert. Ctrl+S speichert nur RAM.",
      "Neuloženo. Ctrl+S uloží pouze do RAM."}},
};

// Drawn in the Notes window on the narrowest screen the desktop takes.
TEST_F(SaveVolume, TheStatusLineSaysWhereTheTextIsInEveryLanguageAndFits) {
    for (const status_case &c : status_cases) {
        SCOPED_TRACE(c.words[0]);
        stick = fake_volume{};
        stick.files[desktop_document_notes] = c.notes;
        stick.answer = c.answer;
        start(640, 400);
        open_app(app_notes);
        if (c.steps != status_case::nothing) key_dispatch(0x1E);
        if (c.steps == status_case::type_and_save) ctrl_s();
        ASSERT_EQ(editor_save_status(app_notes), c.status);
        const desktop_window &win = windows32[app_notes];
        ASSERT_EQ(win.width, 592);
        ASSERT_EQ(win.height, 300);
        pic::host_screen &screen = desktop_test::screen(640, 400);
        for (int32_t language = 0; language < 3; ++language) {
            SCOPED_TRACE(language);
            gui_language = language;
            const pic::image img = editor_test::page_picture(screen, app_notes, win);
            const char *words = c.words[language];
            EXPECT_TRUE(editor_test::shows(screen, img, win.x + 14, win.y + win.height - 26, words,
                                           pages_test::cells(words) + 1, editor_test::muted));
            EXPECT_TRUE(fits(words, win.x + 14, win.x + win.width - 14));
        }
    }
}

TEST_F(SaveVolume, TheBuiltInTextsFitTheNarrowestNotesWindow) {
    start(640, 400);
    open_app(app_notes);
    const desktop_window &win = windows32[app_notes];
    const int32_t lines = (win.height - 164) / 16;
    for (const std::string *text : {&readme_new, &readme_kept, &notes_new, &notes_kept}) {
        int32_t count = 0;
        size_t from = 0;
        for (size_t at = text->find('\n'); at != std::string::npos; at = text->find('\n', from)) {
            const std::string line = text->substr(from, at - from);
            EXPECT_TRUE(fits(line.c_str(), win.x + 22, win.x + 22 + 7 * ((win.width - 44) / 7)));
            ++count;
            from = at + 1;
        }
        EXPECT_LE(count, lines) << *text;
    }
}

struct files_line {
    int32_t dx, dy;
    bool from_bottom;
    uint32_t ink, blend;
    int32_t right_margin;  // from the window's right edge
    const char *today[3];
    const char *stick[3];
};

const files_line files_lines[] = {
    {26, 107, false, pages_test::body, 0x1C304E, 26,
     {"Memory-only files (not a disk)", "Nur RAM-Dateien (keine Festplatte)", "Soubory pouze v RAM (ne na disku)"},
     {"RAM files; the home texts also on the USB stick", "RAM-Dateien; die Home-Texte auch auf dem USB-Stick",
      "Soubory v RAM; texty z home i na USB disku"}},
    {14, 49, true, pages_test::muted, pages_test::page_blend, 14,
     {"Live USB disk saving is not ported.", "Live-USB-Speicherung noch nicht portiert.",
      "Ukládání na Live USB dosud není přeneseno."},
     {"Files are saved on the USB stick (PELKOR).", "Dateien werden auf dem USB-Stick (PELKOR) gespeichert.",
      "Soubory se ukládají na USB disk (PELKOR)."}},
};

TEST_F(SaveVolume, TheFilesPageSaysWhereFilesAreSaved) {
    for (uint32_t present : {0u, 1u}) {
        SCOPED_TRACE(present);
        stick = fake_volume{};
        stick.present = present;
        start(640, 400);
        open_app(app_files);
        const desktop_window &win = windows32[app_files];
        pic::host_screen &screen = desktop_test::screen(640, 400);
        for (int32_t language = 0; language < 3; ++language) {
            SCOPED_TRACE(language);
            gui_language = language;
            for (const files_line &line : files_lines) {
                const char *words = present ? line.stick[language] : line.today[language];
                const int32_t y = line.from_bottom ? win.y + win.height - line.dy : win.y + line.dy;
                const pic::image img = pages_test::draw_window(screen, app_files, win);
                const uint32_t under = line.blend == pages_test::page_blend ? pages_test::window_body : line.blend;
                EXPECT_TRUE(pages_test::shows(screen, img, win.x + line.dx, y, words, line.ink, line.blend, under));
                EXPECT_TRUE(fits(words, win.x + line.dx, win.x + win.width - line.right_margin));
            }
        }
    }
}

// ---- no volume ------------------------------------------------------------------------------

struct run_record {
    std::string log;
    std::string readme, notes;
    std::vector<pic::image> pictures;
};

// Start-up, then every status and the Files page drawn, Notes typed into
// and saved, in all three languages.
run_record session(bool probe_given) {
    editor_test::power_on_documents();
    desktop_test::power_on(0, 0);
    pic::host_screen &screen = desktop_test::screen(1280, 720);
    if (probe_given) i386_desktop_set_volume_probe(probe_stick);
    desktop_start(2046, 1183744, 2048);
    run_record r;
    r.pictures.push_back(screen.snapshot());
    open_app(app_files);
    open_app(app_notes);
    for (int32_t language = 0; language < 3; ++language) {
        gui_language = language;
        key_dispatch(0x1E);
        redraw();
        r.pictures.push_back(screen.snapshot());
        ctrl_pressed = 1;
        key_dispatch(0x1F);
        ctrl_pressed = 0;
        redraw();
        r.pictures.push_back(screen.snapshot());
    }
    r.log = desktop_test::log();
    r.readme = file_text("/home/readme.txt");
    r.notes = file_text("/home/notes.txt");
    return r;
}

TEST_F(SaveVolume, AProbeThatFindsNoVolumeChangesNothing) {
    const run_record without = session(false);
    stick.present = 0;
    stick.files[desktop_document_notes] = {desktop_file_state::loaded, "never shown\n"};
    const run_record with_probe = session(true);
    EXPECT_EQ(stick.probes, 1u);
    EXPECT_EQ(save_volume_present, 0);
    EXPECT_EQ(with_probe.log, without.log);
    EXPECT_EQ(with_probe.log.find("disk"), std::string::npos) << with_probe.log;
    EXPECT_EQ(with_probe.readme, editor_test::readme);
    EXPECT_EQ(with_probe.notes, std::string("aaa") + editor_test::notes);
    ASSERT_EQ(with_probe.pictures.size(), without.pictures.size());
    for (size_t i = 0; i < without.pictures.size(); ++i) {
        EXPECT_TRUE(with_probe.pictures[i].pixels == without.pictures[i].pixels) << "picture " << i;
    }
    EXPECT_TRUE(stick.writes.empty());
    EXPECT_EQ(editor_save_status(app_notes), save_status::ram_saved);
}

}  // namespace
