// The pages of the apps other than the editors: every text in every
// language at its offset in its colours, the panels and buttons, the figures
// with their edge values, the Files list from the RAM file store, and the
// rule that pages are not clipped to their window.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages_fixture.h"
#include "kernel/dev/version.h"

namespace {

using pages_test::draw_window;
using pages_test::shows;
using pages_test::start;

enum class ink { accent, body, muted };

uint32_t colour_of(ink i) {
    switch (i) {
    case ink::accent: return theme == 0 ? pages_test::accent_0 : pages_test::accent_1;
    case ink::body: return pages_test::body;
    case ink::muted: return pages_test::muted;
    }
    return 0;
}

constexpr uint32_t page = pages_test::page_blend;
constexpr uint32_t figure = pages_test::put_num_blend;
constexpr uint32_t body_under = pages_test::window_body;
constexpr uint32_t files_panel = 0x1C304E;
constexpr uint32_t button = 0x1B304E;
constexpr uint32_t input_panel = 0x0C1D36;

// A page text: where it goes from the window's corner (dy from the bottom
// edge when from_bottom), its English, German and Czech words, its ink, the
// blend colour it is mixed with and the colour that lies under it. under 0
// stands for the selected language button, whose fill follows the language.
struct page_text {
    int32_t app;
    int32_t dx, dy;
    bool from_bottom;
    const char *words[3];
    ink colour;
    uint32_t blend;
    uint32_t under;
};

constexpr uint32_t selected = 0;

// With the figures of pages_test::set_figures, the files of start_files and
// "ver" typed in the Terminal.
const page_text page_texts[] = {
    // This PC
    {app_this_pc, 14, 49, false, {"Pelkor OS 32-bit", "Pelkor OS 32-Bit", "Pelkor OS 32bit"}, ink::accent, page, body_under},
    {app_this_pc, 14, 82, false,
     {PELKOR_VERSION "  |  ELF32  |  BIOS", PELKOR_VERSION "  |  ELF32  |  BIOS",
      PELKOR_VERSION "  |  ELF32  |  BIOS"},
     ink::body, page, body_under},
    {app_this_pc, 14, 109, false,
     {"Native kernel. No Linux.", "Nativer Kernel. Kein Linux.", "Nativní jádro. Žádný Linux."}, ink::body, page,
     body_under},
    {app_this_pc, 14, 144, false,
     {"Memory address ceiling: 4096 MiB", "Adressraumgrenze: 4096 MiB", "Limit adresování paměti: 4096 MiB"},
     ink::muted, page, body_under},
    {app_this_pc, 14, 184, false,
     {"Full 64-bit feature parity is still in progress.", "Funktionsparitaet mit 64-Bit ist in Arbeit.",
      "Funkční shoda s 64bit verzí se připravuje."},
     ink::muted, page, body_under},
    // Files
    {app_files, 14, 49, false, {"This PC / Files", "Dieser PC / Dateien", "Tento PC / Soubory"}, ink::accent, page,
     body_under},
    {app_files, 26, 107, false,
     {"Memory-only files (not a disk)", "Nur RAM-Dateien (keine Festplatte)", "Soubory pouze v RAM (ne na disku)"},
     ink::body, files_panel, files_panel},
    {app_files, 22, 158, false, {"/home/readme.txt", "/home/readme.txt", "/home/readme.txt"}, ink::body, page,
     body_under},
    {app_files, 22, 181, false, {"/home/notes.txt", "/home/notes.txt", "/home/notes.txt"}, ink::body, page, body_under},
    {app_files, 22, 204, false, {"", "", ""}, ink::body, page, body_under},
    {app_files, 14, 49, true,
     {"Live USB disk saving is not ported.", "Live-USB-Speicherung noch nicht portiert.",
      "Ukládání na Live USB dosud není přeneseno."},
     ink::muted, page, body_under},
    // Terminal
    {app_terminal, 14, 49, false, {"Terminal (basic port)", "Terminal (Basisport)", "Terminál (základní port)"},
     ink::accent, page, body_under},
    {app_terminal, 14, 92, false,
     {"help, mem, version, clear", "help, mem, version, clear", "help, mem, version, clear"}, ink::body, page,
     body_under},
    {app_terminal, 22, 144, false, {"ver", "ver", "ver"}, ink::body, input_panel, input_panel},
    {app_terminal, 14, 202, false,
     {"Type command and press Enter.", "Befehl eingeben und Enter druecken.", "Napiš příkaz a stiskni Enter."},
     ink::muted, page, body_under},
    // Settings
    {app_settings, 14, 49, false, {"System / Language", "System / Sprache", "Systém / Jazyk"}, ink::accent, page,
     body_under},
    {app_settings, 14, 86, false,
     {"Language (changes all i386 windows)", "Sprache (alle i386-Fenster)", "Jazyk (všechna okna i386)"},
     ink::muted, page, body_under},
    {app_settings, 24, 122, false, {"English", "English", "English"}, ink::body, selected, selected},
    {app_settings, 163, 122, false, {"Deutsch", "Deutsch", "Deutsch"}, ink::body, selected, selected},
    {app_settings, 302, 122, false, {"Čeština", "Čeština", "Čeština"}, ink::body, selected, selected},
    {app_settings, 14, 166, false, {"Theme", "Design", "Vzhled"}, ink::muted, page, body_under},
    {app_settings, 25, 203, false, {"Change accent", "Akzent wechseln", "Změnit odstín"}, ink::body, button, button},
    {app_settings, 14, 238, false,
     {"RAM overview (Task Manager)", "RAM-Uebersicht (Task-Manager)", "Přehled RAM (Správce úloh)"}, ink::accent,
     page, body_under},
    {app_settings, 14, 261, false,
     {"Installed RAM: 2048 MiB", "Installierter RAM: 2048 MiB", "Nainstalovaná RAM: 2048 MiB"}, ink::body, figure,
     body_under},
    {app_settings, 14, 284, false,
     {"RAM available: 2046 MiB", "RAM verfuegbar: 2046 MiB", "RAM k dispozici: 2046 MiB"}, ink::body, figure,
     body_under},
    {app_settings, 14, 307, false,
     {"Used RAM: N/A (no page allocator)", "RAM belegt: N/A (kein Allocator)",
      "Použitá RAM: nezjištěno (chybí alokátor)"},
     ink::muted, page, body_under},
    {app_settings, 14, 330, false,
     {"Free RAM: N/A (no page allocator)", "RAM frei: N/A (kein Allocator)", "Volná RAM: nezjištěno (chybí alokátor)"},
     ink::muted, page, body_under},
    {app_settings, 14, 353, false,
     {"Available: BIOS E820, not consumption.", "Verfuegbar: BIOS E820, kein Verbrauch.",
      "K dispozici: BIOS E820, není to spotřeba."},
     ink::muted, page, body_under},
    // Task Manager
    {app_task_manager, 14, 49, false, {"Task Manager", "Task-Manager", "Správce úloh"}, ink::accent, page, body_under},
    {app_task_manager, 14, 83, false,
     {"Installed RAM: 2048 MiB", "Installierter RAM: 2048 MiB", "Nainstalovaná RAM: 2048 MiB"}, ink::body, figure,
     body_under},
    {app_task_manager, 14, 107, false,
     {"RAM available: 2046 MiB", "RAM verfuegbar: 2046 MiB", "RAM k dispozici: 2046 MiB"}, ink::body, figure,
     body_under},
    {app_task_manager, 14, 131, false,
     {"Used RAM: not measurable yet", "RAM belegt: derzeit nicht messbar", "Použitá RAM: zatím nelze změřit"},
     ink::body, page, body_under},
    {app_task_manager, 14, 155, false,
     {"Free RAM: not measurable yet", "RAM frei: derzeit nicht messbar", "Volná RAM: zatím nelze změřit"}, ink::body,
     page, body_under},
    {app_task_manager, 14, 177, false,
     {"E820 excludes BIOS/MMIO; not memory usage.", "E820 ohne BIOS/MMIO, kein RAM-Verbrauch.",
      "E820 bez BIOS/MMIO, nikoli spotřeba RAM."},
     ink::muted, page, body_under},
    {app_task_manager, 14, 213, false,
     {"CPU base clock: 2.4 GHz", "CPU-Basistakt: 2.4 GHz", "Základní takt CPU: 2.4 GHz"}, ink::body, page,
     body_under},
    {app_task_manager, 14, 239, false,
     {"CPU usage: measurement not ported yet.", "CPU-Auslastung: Messung noch nicht portiert.",
      "Vytížení CPU: měření zatím nepřeneseno."},
     ink::muted, page, body_under},
    {app_task_manager, 14, 265, false,
     {"Tasks: kernel / one GUI thread", "Aufgaben: Kernel / ein GUI-Thread", "Úlohy: jádro / jedno GUI vlákno"},
     ink::body, page, body_under},
    {app_task_manager, 14, 293, false,
     {"Linked kernel reservation: 1156 KiB", "Reserviertes Kernel-Image: 1156 KiB", "Rezervace obrazu jádra: 1156 KiB"},
     ink::body, figure, body_under},
    {app_task_manager, 14, 318, false,
     {"Device framebuffer: 3600 KiB", "Grafik-Framebuffer: 3600 KiB", "Framebuffer zařízení: 3600 KiB"}, ink::body,
     figure, body_under},
    {app_task_manager, 14, 349, false,
     {"No full physical page allocator yet.", "Noch kein vollstaendiger Seiten-Allocator.",
      "Kompletní správce fyzických stránek zatím chybí."},
     ink::muted, page, body_under},
    // Firewall
    {app_firewall, 14, 49, false,
     {"Firewall / upcoming i386 network port", "Firewall / i386-Netzwerkport folgt",
      "Firewall / síťový port i386 se připravuje"},
     ink::accent, page, body_under},
    {app_firewall, 14, 95, false,
     {"The original rule engine compiles for i386.", "Die urspruengliche Regel-Engine ist fuer i386 gebaut.",
      "Původní engine pravidel se překládá pro i386."},
     ink::body, page, body_under},
    {app_firewall, 14, 141, false,
     {"Network packet filtering: NOT ACTIVE.", "Netzwerk-Paketfilter: NICHT AKTIV.",
      "Filtrování síťových paketů: NENÍ AKTIVNÍ."},
     ink::accent, page, body_under},
    {app_firewall, 14, 186, false,
     {"An i386 network driver must be ported first.", "Zuerst ist ein i386-Netzwerktreiber noetig.",
      "Nejdřív je potřeba přenést síťový ovladač."},
     ink::muted, page, body_under},
    // The placeholders: one page, headed by the app's label.
    {app_trash, 14, 49, false, {"Trash", "Papierkorb", "Koš"}, ink::accent, page, body_under},
    {app_installer, 14, 49, false, {"Installer", "Installer", "Instalátor"}, ink::accent, page, body_under},
    {app_media, 14, 49, false, {"Media", "Medien", "Média"}, ink::accent, page, body_under},
    {app_browser, 14, 49, false, {"Browser", "Browser", "Prohlížeč"}, ink::accent, page, body_under},
};

constexpr const char *placeholder_unavailable[3] = {"Not yet available in this 32-bit port.",
                                                    "In dieser 32-Bit-Version noch nicht verfuegbar.",
                                                    "V této 32bitové verzi zatím není dostupné."};
constexpr const char *placeholder_shortcut[3] = {"Visual shortcut from the original 64-bit desktop.",
                                                 "Optische Verknuepfung wie beim 64-Bit-Original.",
                                                 "Vizuální zástupce podle původní 64bitové plochy."};

// The table above, with the two lines every placeholder page shares.
std::vector<page_text> all_texts() {
    std::vector<page_text> out(std::begin(page_texts), std::end(page_texts));
    for (int32_t id : {app_trash, app_installer, app_media, app_browser}) {
        page_text a{id, 14, 94, false, {}, ink::muted, page, body_under};
        page_text b{id, 14, 141, false, {}, ink::muted, page, body_under};
        for (int l = 0; l < 3; ++l) {
            a.words[l] = placeholder_unavailable[l];
            b.words[l] = placeholder_shortcut[l];
        }
        out.push_back(a);
        out.push_back(b);
    }
    return out;
}

// A rounded panel: its rectangle from the window's corner (width from the
// window's width when width_less is set), fill and border. selected_in is the
// language whose button this is, drawn then in the selected colours.
struct page_panel {
    int32_t app;
    int32_t dx, dy;
    int32_t width;
    bool width_less;
    int32_t height;
    uint32_t fill;
    int32_t selected_in;
};

const page_panel page_panels[] = {
    {app_files, 14, 91, 28, true, 47, files_panel, -1},
    {app_terminal, 14, 134, 28, true, 34, input_panel, -1},
    {app_settings, 14, 110, 131, false, 36, button, 0},
    {app_settings, 153, 110, 131, false, 36, button, 1},
    {app_settings, 292, 110, 131, false, 36, button, 2},
    {app_settings, 14, 190, 175, false, 36, button, -1},
};

constexpr uint32_t panel_border = 0x344C6A;
constexpr uint32_t selected_fill = 0x24577A;

// Samples the middle of each edge: the border on the edge, the fill just
// inside, neither just outside.
::testing::AssertionResult panel_at(const pic::image &img, int x, int y, int w, int h, uint32_t fill,
                                    uint32_t border) {
    struct probe {
        int x, y;
        int in_x, in_y;
    };
    const probe edges[] = {
        {x + w / 2, y, 0, 1}, {x + w / 2, y + h - 1, 0, -1}, {x, y + h / 2, 1, 0}, {x + w - 1, y + h / 2, -1, 0}};
    for (const probe &p : edges) {
        const uint32_t on = img.at(p.x, p.y);
        const uint32_t inside = img.at(p.x + p.in_x, p.y + p.in_y);
        const uint32_t outside = img.at(p.x - p.in_x, p.y - p.in_y);
        if (on != border || inside != fill || outside == border || outside == fill) {
            return ::testing::AssertionFailure()
                   << std::hex << "panel (" << std::dec << x << ", " << y << ", " << w << ", " << h << ") at edge ("
                   << p.x << ", " << p.y << "): " << std::hex << outside << " / " << on << " / " << inside
                   << ", expected border " << border << ", fill " << fill;
        }
    }
    return ::testing::AssertionSuccess();
}

constexpr int32_t page_apps[] = {app_this_pc,  app_files, app_terminal, app_settings, app_task_manager,
                                 app_firewall, app_trash, app_installer, app_media,   app_browser};

// The default window, and one moved and resized, so that an offset taken from
// the screen instead of the window, or a fixed width, shows.
constexpr desktop_window geometries[] = {
    {180, 90, 640, 450, 1, 0, 0, 0, 0, 0, 0, 1},
    {333, 40, 700, 400, 1, 0, 0, 0, 0, 0, 0, 1},
};

void check_page(pic::host_screen &screen, int32_t id, const desktop_window &win, int language, int32_t min_dy) {
    const pic::image img = draw_window(screen, id, win);
    for (const page_text &t : all_texts()) {
        if (t.app != id || (t.from_bottom ? win.height - t.dy : t.dy) < min_dy) continue;
        const int32_t x = win.x + t.dx;
        const int32_t y = t.from_bottom ? win.y + win.height - t.dy : win.y + t.dy;
        // Which button this label sits on, for the labels under the selected one.
        uint32_t under = t.under, blend = t.blend;
        if (t.under == selected) {
            const int32_t own = (t.dx - 24) / 139;
            under = blend = own == language ? selected_fill : button;
        }
        EXPECT_TRUE(shows(screen, img, x, y, t.words[language], colour_of(t.colour), blend, under));
    }
    for (const page_panel &p : page_panels) {
        if (p.app != id || p.dy < min_dy) continue;
        const bool on = p.selected_in == language;
        const uint32_t accent = colour_of(ink::accent);
        EXPECT_TRUE(panel_at(img, win.x + p.dx, win.y + p.dy, p.width_less ? win.width - p.width : p.width, p.height,
                             on ? selected_fill : p.fill, on ? accent : panel_border));
    }
}

TEST(AppPages, EveryTextInEveryLanguageAtItsOffsetInItsColours) {
    pic::host_screen &screen = start();
    strcpy(term_line, "ver");
    term_len = 3;
    for (int32_t t : {0, 1}) {
        theme = t;
        for (int language = 0; language < 3; ++language) {
            gui_language = language;
            for (const desktop_window &win : geometries) {
                for (int32_t id : page_apps) {
                    SCOPED_TRACE(testing::Message() << "app " << id << ", language " << language << ", theme " << t
                                                    << ", window at " << win.x << ", " << win.y);
                    check_page(screen, id, win, language, 0);
                }
            }
        }
    }
}

// The pages are not clipped to their window: in a window 104 pixels high the
// lines and buttons from 110 pixels down are drawn below its frame as usual.
TEST(AppPages, LinesBelowAShortWindowAreStillDrawn) {
    pic::host_screen &screen = start();
    const desktop_window low = {180, 90, 640, 104, 1, 0, 0, 0, 0, 0, 0, 1};
    for (int language = 0; language < 3; ++language) {
        gui_language = language;
        for (int32_t id : {app_this_pc, app_settings, app_task_manager, app_firewall}) {
            SCOPED_TRACE(testing::Message() << "app " << id << ", language " << language);
            check_page(screen, id, low, language, 116);
        }
    }
}

// The Terminal's input line shows what fits in its panel (width - 28, from
// x + 14, text from x + 22): cells that end inside the right border. A longer
// line shows its end, where the typing happens; the page is otherwise the
// same, the border and the window beside it untouched.
TEST(AppPages, TheTerminalLineShowsItsEndInsideThePanel) {
    struct line_case {
        int32_t width;
        uint32_t length;
        uint32_t shown;
    };
    const line_case cases[] = {
        {640, 3, 3},    {640, 86, 86},  {640, 87, 86},   {640, 95, 86},
        {592, 79, 79},  {592, 80, 79},  {592, 95, 79},   // the window on a 640 x 400 screen
        {1268, 95, 95},                                   // maximised on 1280 x 720
    };
    pic::host_screen &screen = start();
    for (const line_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes in a window " << c.width << " wide");
        std::string line;
        for (uint32_t i = 0; i < c.length; ++i) line += "abcdefghijklmnopqrstuvwxyz0123456789"[i % 36];
        strcpy(term_line, line.c_str());
        term_len = c.length;
        const desktop_window win = {6, 40, c.width, 450, 1, 0, 0, 0, 0, 0, 0, 1};
        const pic::image page = draw_window(screen, app_terminal, win);
        EXPECT_EQ(std::string(term_line), line);

        // The panel's inside on the text rows, then the expected end of the
        // line alone: the whole screen must equal the page.
        i386_video_rect(win.x + 15, win.y + 142, c.width - 30, 18, 0x0C1D36);
        i386_video_text(win.x + 22, win.y + 144, line.c_str() + (c.length - c.shown), pages_test::body, 0x0C1D36);
        const pic::image expected = screen.snapshot();
        int differing = 0, first_x = -1;
        for (int y = 0; y < page.height; ++y) {
            for (int x = 0; x < page.width; ++x) {
                if (page.at(x, y) != expected.at(x, y) && differing++ == 0) first_x = x;
            }
        }
        EXPECT_EQ(differing, 0) << "pixels differ from the page showing the last " << c.shown
                                << " bytes, the first in column " << first_x;
    }
}

// A figure line and the state that gives it, per language.
struct figure_case {
    const char *name;
    int32_t app;
    int32_t dy;
    uint32_t installed_mib, cpu_mhz, kernel_bytes;
    const char *words[3];
    uint32_t blend;
};

const figure_case figure_cases[] = {
    {"Settings without SMBIOS", app_settings, 261, 0, 2400, 1183744,
     {"Installed RAM: N/A (SMBIOS missing)", "Installierter RAM: N/A (ohne SMBIOS)",
      "Nainstalovaná RAM: nezjištěno (bez SMBIOS)"},
     page},
    {"Settings with 4096 MiB", app_settings, 261, 4096, 2400, 1183744,
     {"Installed RAM: 4096 MiB", "Installierter RAM: 4096 MiB", "Nainstalovaná RAM: 4096 MiB"}, figure},
    {"Task Manager without SMBIOS", app_task_manager, 83, 0, 2400, 1183744,
     {"Installed RAM: N/A (no SMBIOS)", "Installierter RAM: N/A (ohne SMBIOS)",
      "Nainstalovaná RAM: nezjištěno (bez SMBIOS)"},
     page},
    {"Task Manager with 4096 MiB", app_task_manager, 83, 4096, 2400, 1183744,
     {"Installed RAM: 4096 MiB", "Installierter RAM: 4096 MiB", "Nainstalovaná RAM: 4096 MiB"}, figure},
    {"no clock leaf", app_task_manager, 213, 2048, 0, 1183744,
     {"CPU base clock: 0 MHz", "CPU-Basistakt: 0 MHz", "Základní takt CPU: 0 MHz"}, figure},
    {"999 MHz", app_task_manager, 213, 2048, 999, 1183744,
     {"CPU base clock: 999 MHz", "CPU-Basistakt: 999 MHz", "Základní takt CPU: 999 MHz"}, figure},
    {"1000 MHz", app_task_manager, 213, 2048, 1000, 1183744,
     {"CPU base clock: 1.0 GHz", "CPU-Basistakt: 1.0 GHz", "Základní takt CPU: 1.0 GHz"}, page},
    {"1999 MHz is cut, not rounded", app_task_manager, 213, 2048, 1999, 1183744,
     {"CPU base clock: 1.9 GHz", "CPU-Basistakt: 1.9 GHz", "Základní takt CPU: 1.9 GHz"}, page},
    {"2400 MHz", app_task_manager, 213, 2048, 2400, 1183744,
     {"CPU base clock: 2.4 GHz", "CPU-Basistakt: 2.4 GHz", "Základní takt CPU: 2.4 GHz"}, page},
    {"the largest leaf value", app_task_manager, 213, 2048, 65535, 1183744,
     {"CPU base clock: 65.5 GHz", "CPU-Basistakt: 65.5 GHz", "Základní takt CPU: 65.5 GHz"}, page},
    {"1024 kernel bytes", app_task_manager, 293, 2048, 2400, 1024,
     {"Linked kernel reservation: 1 KiB", "Reserviertes Kernel-Image: 1 KiB", "Rezervace obrazu jádra: 1 KiB"},
     figure},
    {"1025 kernel bytes round up", app_task_manager, 293, 2048, 2400, 1025,
     {"Linked kernel reservation: 2 KiB", "Reserviertes Kernel-Image: 2 KiB", "Rezervace obrazu jádra: 2 KiB"},
     figure},
};

TEST(AppPages, FiguresAndTheirMissingTexts) {
    pic::host_screen &screen = start();
    const desktop_window &win = geometries[0];
    for (const figure_case &c : figure_cases) {
        installed_memory_mib = c.installed_mib;
        cpu_mhz = c.cpu_mhz;
        kernel_static_bytes = c.kernel_bytes;
        for (int language = 0; language < 3; ++language) {
            SCOPED_TRACE(testing::Message() << c.name << ", language " << language);
            gui_language = language;
            const pic::image img = draw_window(screen, c.app, win);
            EXPECT_TRUE(shows(screen, img, win.x + 14, win.y + c.dy, c.words[language], pages_test::body, c.blend,
                              body_under));
        }
    }
}

// This PC's build line names the firmware the kernel says it booted from,
// in every language alike.
TEST(AppPages, ThisPcNamesTheFirmware) {
    pic::host_screen &screen = start();
    const desktop_window &win = geometries[0];
    const struct {
        uint32_t firmware;
        const char *line;
    } cases[] = {{desktop_firmware_bios, PELKOR_VERSION "  |  ELF32  |  BIOS"},
                 {desktop_firmware_uefi, PELKOR_VERSION "  |  ELF32  |  UEFI"}};
    for (const auto &c : cases) {
        boot_firmware = c.firmware;
        for (int language = 0; language < 3; ++language) {
            gui_language = language;
            const pic::image img = draw_window(screen, app_this_pc, win);
            EXPECT_TRUE(shows(screen, img, win.x + 14, win.y + 82, c.line, pages_test::body, page, body_under))
                << c.line << ", language " << language;
        }
    }
}

// The framebuffer line of a 1280 x 720 screen comes from the real video
// layer's figure, as the desktop's start-up stores it.
TEST(AppPages, FramebufferOf1280By720Is3600KiB) {
    pic::host_screen &screen = start();
    framebuffer_device_bytes = i386_video_framebuffer_bytes();
    const desktop_window &win = geometries[0];
    const pic::image img = draw_window(screen, app_task_manager, win);
    EXPECT_TRUE(shows(screen, img, win.x + 14, win.y + 318, "Device framebuffer: 3600 KiB", pages_test::body, figure,
                      body_under));
}

// put_num keeps at most 99 bytes: a prefix that long leaves no room for the
// digits, one byte shorter leaves room for one.
TEST(AppPages, PutNumCutsTheLineAt99Bytes) {
    pic::host_screen &screen = start();
    const std::string p99(99, 'a'), p98(98, 'b'), p95(95, 'c');
    struct put_num_case {
        const char *prefix;
        uint32_t value;
        const char *suffix;
        std::string shown;
    };
    const put_num_case cases[] = {
        {p99.c_str(), 12345, " MiB", p99},
        {p98.c_str(), 12345, " MiB", p98 + "1"},
        {p95.c_str(), 12, " MiB", p95 + "12 M"},
        {"", 0, "", "0"},
        {"x ", 4294967295u, " y", "x 4294967295 y"},
    };
    for (const put_num_case &c : cases) {
        SCOPED_TRACE(c.shown);
        screen.clear(body_under);
        put_num(20, 40, c.prefix, c.value, c.suffix);
        const pic::image img = screen.snapshot();
        EXPECT_TRUE(shows(screen, img, 20, 40, c.shown.c_str(), pages_test::body, figure, body_under));
    }
}

// The rows of the Files page: path n at y + 158 + 23 n, nothing below the
// last one.
void expect_file_rows(pic::host_screen &screen, const std::vector<std::string> &rows) {
    const desktop_window &win = geometries[0];
    const pic::image img = draw_window(screen, app_files, win);
    for (size_t n = 0; n <= rows.size() && n < 9; ++n) {
        const std::string shown = n < rows.size() ? rows[n] : "";
        EXPECT_TRUE(shows(screen, img, win.x + 22, win.y + 158 + 23 * static_cast<int32_t>(n), shown.c_str(),
                          pages_test::body, page, body_under))
            << "row " << n;
    }
}

TEST(FilesPage, ListsTheStartUpFilesThenANewOne) {
    pic::host_screen &screen = start();
    expect_file_rows(screen, {"/home/readme.txt", "/home/notes.txt"});
    ASSERT_EQ(pkr_vfs_create_ram("/home/readme-copy.txt", nullptr, 0), 1);
    expect_file_rows(screen, {"/home/readme.txt", "/home/notes.txt", "/home/readme-copy.txt"});
}

TEST(FilesPage, ListsAFullStoreOfEightFiles) {
    pic::host_screen &screen = start();
    std::vector<std::string> rows = {"/home/readme.txt", "/home/notes.txt"};
    for (int i = 2; i < 8; ++i) {
        rows.push_back("/tmp/file-" + std::to_string(i) + ".txt");
        ASSERT_EQ(pkr_vfs_create_ram(rows.back().c_str(), nullptr, 0), 1);
    }
    ASSERT_EQ(pkr_vfs_count(), 8u);
    expect_file_rows(screen, rows);
}

// A file whose path reads empty keeps its row, blank; the next path stays
// in its own row.
TEST(FilesPage, AnEmptyNameLeavesItsRowBlank) {
    pic::host_screen &screen = start();
    ASSERT_EQ(pkr_vfs_create_ram("/home/third.txt", nullptr, 0), 1);
    ASSERT_STREQ(pkr_vfs_name(1), "/home/notes.txt");
    for (ram_file &file : files) {
        if (file.used && strcmp(file.path, "/home/notes.txt") == 0) file.path[0] = 0;
    }
    expect_file_rows(screen, {"/home/readme.txt", "", "/home/third.txt"});
}

// The page is drawn through the frame like any other: redraw with Files open
// shows the list in the window where it stands.
TEST(FilesPage, RedrawShowsTheListInTheOpenWindow) {
    pic::host_screen &screen = start();
    open_app(app_files);
    mouse_x = 1270;
    mouse_y = 10;
    redraw();
    const desktop_window &win = windows32[app_files];
    const pic::image img = screen.snapshot();
    EXPECT_TRUE(
        shows(screen, img, win.x + 22, win.y + 158, "/home/readme.txt", pages_test::body, page, body_under));
    EXPECT_TRUE(shows(screen, img, win.x + 22, win.y + 181, "/home/notes.txt", pages_test::body, page, body_under));
}

}  // namespace
