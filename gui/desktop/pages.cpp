// The pages of This PC, Files, Settings, Task Manager, Firewall and the four
// placeholder apps, drawn inside their window frames by redraw. Every page
// is a plain display of the desktop state, placed by offsets from the
// window's corner and never clipped to the window.
#include "engines/vfs_ram.h"
#include "gui/desktop/desktop_internal.h"
#include "gui/look/original_look.h"
#include "kernel/dev/version.h"

namespace {

// One record holds every translated string of all the pages, so a page function takes a single
// reference and never tests the language itself. A new string needs a member here and a value in
// each of the three tables below.
struct page_texts {
    // This PC
    text pc_heading;
    text pc_native;
    text pc_ceiling;
    text pc_parity;
    // Files
    text files_heading;
    text files_panel;
    text files_usb;
    // Files, with a save volume
    text files_panel_stick;
    // The two stick texts replace files_panel and files_usb when save_volume_present is set. They
    // are separate members because the whole sentence changes, not just a word in it.
    text files_usb_stick;
    // Settings
    text settings_heading;
    text settings_language;
    text settings_theme;
    text settings_accent;
    text settings_ram_heading;
    text settings_installed_missing;
    text settings_used;
    text settings_free;
    text settings_e820;
    // Settings and Task Manager
    text installed_prefix;
    text available_prefix;
    // Task Manager
    text tasks_heading;
    text tasks_installed_missing;
    text tasks_used;
    text tasks_free;
    text tasks_e820;
    text cpu_prefix;
    text cpu_usage;
    text tasks_threads;
    text kernel_prefix;
    text framebuffer_prefix;
    text allocator;
    // Firewall
    text firewall_heading;
    text firewall_engine;
    text firewall_inactive;
    text firewall_driver;
    // Trash, Installer, Media, Browser
    text placeholder_unavailable;
    text placeholder_shortcut;
};

// Designated initialisers must stand in the order of the members in page_texts, or the table does
// not compile. A member left out does compile, so a forgotten translation is not reported as an
// error.
constexpr page_texts english = {
    .pc_heading = "Pelkor OS 32-bit",
    .pc_native = "Native kernel. No Linux.",
    .pc_ceiling = "Memory address ceiling: 4096 MiB",
    .pc_parity = "Full 64-bit feature parity is still in progress.",
    .files_heading = "This PC / Files",
    .files_panel = "Memory-only files (not a disk)",
    .files_usb = "Live USB disk saving is not ported.",
    .files_panel_stick = "RAM files; the home texts also on the USB stick",
    .files_usb_stick = "Files are saved on the USB stick (PELKOR).",
    .settings_heading = "System / Language",
    .settings_language = "Language (changes all i386 windows)",
    .settings_theme = "Theme",
    .settings_accent = "Change accent",
    .settings_ram_heading = "RAM overview (Task Manager)",
    .settings_installed_missing = "Installed RAM: N/A (SMBIOS missing)",
    .settings_used = "Used RAM: N/A (no page allocator)",
    .settings_free = "Free RAM: N/A (no page allocator)",
    .settings_e820 = "Available: BIOS E820, not consumption.",
    .installed_prefix = "Installed RAM: ",
    .available_prefix = "RAM available: ",
    .tasks_heading = "Task Manager",
    .tasks_installed_missing = "Installed RAM: N/A (no SMBIOS)",
    .tasks_used = "Used RAM: not measurable yet",
    .tasks_free = "Free RAM: not measurable yet",
    .tasks_e820 = "E820 excludes BIOS/MMIO; not memory usage.",
    .cpu_prefix = "CPU base clock: ",
    .cpu_usage = "CPU usage: measurement not ported yet.",
    .tasks_threads = "Tasks: kernel / one GUI thread",
    .kernel_prefix = "Linked kernel reservation: ",
    .framebuffer_prefix = "Device framebuffer: ",
    .allocator = "No full physical page allocator yet.",
    .firewall_heading = "Firewall / upcoming i386 network port",
    .firewall_engine = "The original rule engine compiles for i386.",
    .firewall_inactive = "Network packet filtering: NOT ACTIVE.",
    .firewall_driver = "An i386 network driver must be ported first.",
    .placeholder_unavailable = "Not yet available in this 32-bit port.",
    .placeholder_shortcut = "Visual shortcut from the original 64-bit desktop.",
};

// Umlauts are spelled out as ae, oe and ue in this table, while the Czech one holds its accented
// letters as UTF-8.
constexpr page_texts german = {
    .pc_heading = "Pelkor OS 32-Bit",
    .pc_native = "Nativer Kernel. Kein Linux.",
    .pc_ceiling = "Adressraumgrenze: 4096 MiB",
    .pc_parity = "Funktionsparitaet mit 64-Bit ist in Arbeit.",
    .files_heading = "Dieser PC / Dateien",
    .files_panel = "Nur RAM-Dateien (keine Festplatte)",
    .files_usb = "Live-USB-Speicherung noch nicht portiert.",
    .files_panel_stick = "RAM-Dateien; die Home-Texte auch auf dem USB-Stick",
    .files_usb_stick = "Dateien werden auf dem USB-Stick (PELKOR) gespeichert.",
    .settings_heading = "System / Sprache",
    .settings_language = "Sprache (alle i386-Fenster)",
    .settings_theme = "Design",
    .settings_accent = "Akzent wechseln",
    .settings_ram_heading = "RAM-Uebersicht (Task-Manager)",
    .settings_installed_missing = "Installierter RAM: N/A (ohne SMBIOS)",
    .settings_used = "RAM belegt: N/A (kein Allocator)",
    .settings_free = "RAM frei: N/A (kein Allocator)",
    .settings_e820 = "Verfuegbar: BIOS E820, kein Verbrauch.",
    .installed_prefix = "Installierter RAM: ",
    .available_prefix = "RAM verfuegbar: ",
    .tasks_heading = "Task-Manager",
    .tasks_installed_missing = "Installierter RAM: N/A (ohne SMBIOS)",
    .tasks_used = "RAM belegt: derzeit nicht messbar",
    .tasks_free = "RAM frei: derzeit nicht messbar",
    .tasks_e820 = "E820 ohne BIOS/MMIO, kein RAM-Verbrauch.",
    .cpu_prefix = "CPU-Basistakt: ",
    .cpu_usage = "CPU-Auslastung: Messung noch nicht portiert.",
    .tasks_threads = "Aufgaben: Kernel / ein GUI-Thread",
    .kernel_prefix = "Reserviertes Kernel-Image: ",
    .framebuffer_prefix = "Grafik-Framebuffer: ",
    .allocator = "Noch kein vollstaendiger Seiten-Allocator.",
    .firewall_heading = "Firewall / i386-Netzwerkport folgt",
    .firewall_engine = "Die urspruengliche Regel-Engine ist fuer i386 gebaut.",
    .firewall_inactive = "Netzwerk-Paketfilter: NICHT AKTIV.",
    .firewall_driver = "Zuerst ist ein i386-Netzwerktreiber noetig.",
    .placeholder_unavailable = "In dieser 32-Bit-Version noch nicht verfuegbar.",
    .placeholder_shortcut = "Optische Verknuepfung wie beim 64-Bit-Original.",
};

// The accented letters take two bytes each in UTF-8, so a string is longer in bytes than on the
// screen: the CPU prefix shows 19 characters but fills 21 bytes of the clock line's buffer.
constexpr page_texts czech = {
    .pc_heading = "Pelkor OS 32bit",
    .pc_native = "Nativní jádro. Žádný Linux.",
    .pc_ceiling = "Limit adresování paměti: 4096 MiB",
    .pc_parity = "Funkční shoda s 64bit verzí se připravuje.",
    .files_heading = "Tento PC / Soubory",
    .files_panel = "Soubory pouze v RAM (ne na disku)",
    .files_usb = "Ukládání na Live USB dosud není přeneseno.",
    .files_panel_stick = "Soubory v RAM; texty z home i na USB disku",
    .files_usb_stick = "Soubory se ukládají na USB disk (PELKOR).",
    .settings_heading = "Systém / Jazyk",
    .settings_language = "Jazyk (všechna okna i386)",
    .settings_theme = "Vzhled",
    .settings_accent = "Změnit odstín",
    .settings_ram_heading = "Přehled RAM (Správce úloh)",
    .settings_installed_missing = "Nainstalovaná RAM: nezjištěno (bez SMBIOS)",
    .settings_used = "Použitá RAM: nezjištěno (chybí alokátor)",
    .settings_free = "Volná RAM: nezjištěno (chybí alokátor)",
    .settings_e820 = "K dispozici: BIOS E820, není to spotřeba.",
    .installed_prefix = "Nainstalovaná RAM: ",
    .available_prefix = "RAM k dispozici: ",
    .tasks_heading = "Správce úloh",
    .tasks_installed_missing = "Nainstalovaná RAM: nezjištěno (bez SMBIOS)",
    .tasks_used = "Použitá RAM: zatím nelze změřit",
    .tasks_free = "Volná RAM: zatím nelze změřit",
    .tasks_e820 = "E820 bez BIOS/MMIO, nikoli spotřeba RAM.",
    .cpu_prefix = "Základní takt CPU: ",
    .cpu_usage = "Vytížení CPU: měření zatím nepřeneseno.",
    .tasks_threads = "Úlohy: jádro / jedno GUI vlákno",
    .kernel_prefix = "Rezervace obrazu jádra: ",
    .framebuffer_prefix = "Framebuffer zařízení: ",
    .allocator = "Kompletní správce fyzických stránek zatím chybí.",
    .firewall_heading = "Firewall / síťový port i386 se připravuje",
    .firewall_engine = "Původní engine pravidel se překládá pro i386.",
    .firewall_inactive = "Filtrování síťových paketů: NENÍ AKTIVNÍ.",
    .firewall_driver = "Nejdřív je potřeba přenést síťový ovladač.",
    .placeholder_unavailable = "V této 32bitové verzi zatím není dostupné.",
    .placeholder_shortcut = "Vizuální zástupce podle původní 64bitové plochy.",
};

// The order is that of gui_language: 0 English, 1 German, 2 Czech. The log lines in set_language,
// the names in language_names and the buttons on the Settings page count the same way, so a
// reordering has to reach them all.
constexpr const page_texts *languages[] = {&english, &german, &czech};

// Any language value outside the three reads English, as the labels do.
const page_texts &texts() {
    // The index is not checked here. The lookup relies on desktop_language giving 0 to 2; a raw
    // gui_language in its place would drop that guarantee.
    return *languages[desktop_language()];
}

// The build line names the firmware the machine booted from.
constexpr const char *build_lines[2] = {PELKOR_VERSION "  |  ELF32  |  BIOS", PELKOR_VERSION "  |  ELF32  |  UEFI"};
// Each language is named in itself and not through page_texts, so a user can find the right button
// whatever language is active.
constexpr const char *language_names[3] = {"English", "Deutsch", "Čeština"};

constexpr rgb_colour panel_border = 0x344C6A;
// Used twice for the panel, as its fill and as the background behind its words; the two must match
// or the text would stand in a box of another colour.
constexpr rgb_colour files_panel_fill = 0x1C304E;
constexpr rgb_colour button_fill = 0x1B304E;
constexpr rgb_colour selected_button_fill = 0x24577A;

// The Files page shows at most this many paths, one row each.
constexpr uint32_t files_rows = 8;
// With the first row at y + 158, the eighth starts at 158 + 7 * 23 = 319 below the window's top.
// More rows or a larger step push the list towards the note that hangs from the bottom edge.
constexpr int32_t files_row_step = 23;

// The CPU clock line in GHz is built in a buffer of this size.
constexpr uint32_t clock_line_bytes = 88;

// Draws on the page background only, since colour_page is passed as the colour behind the letters.
// Words on a panel or a button call i386_video_text directly with that panel's fill.
void say(int32_t x, int32_t y, text words, rgb_colour colour) {
    i386_video_text(x, y, words.words, colour, colour_page);
}

// Bytes as KiB, rounded up.
uint32_t kib_rounded_up(uint32_t bytes) { return (bytes + 1023) / 1024; }

void this_pc_page(const desktop_window &win, const page_texts &t) {
    const int32_t cx = win.x + 14;
    say(cx, win.y + 49, t.pc_heading, accent_colour());
    say(cx, win.y + 82, build_lines[boot_firmware == desktop_firmware_uefi], colour_body);
    say(cx, win.y + 109, t.pc_native, colour_body);
    say(cx, win.y + 144, t.pc_ceiling, colour_muted);
    say(cx, win.y + 184, t.pc_parity, colour_muted);
}

// The Files page's panel and the Settings page's buttons, drawn by the page
// and left out of the window's body by the frame.
constexpr int32_t files_panel_radius = 7;
// Shared by the drawing in settings_page and the covers in app_page_covers, so the corners left
// out of the window's body are the corners the buttons paint.
constexpr int32_t button_radius = 7;
// Both files_page and app_page_covers take the rectangle from here, which keeps the drawn panel
// and the hole reserved for it in step. The width leaves 14 pixels on either side: a window 400
// wide gets a panel of 372.
screen_rect files_panel(const desktop_window &win) { return {win.x + 14, win.y + 91, win.width - 28, 47}; }

void files_page(const desktop_window &win, const page_texts &t) {
    const int32_t cx = win.x + 14;
    say(cx, win.y + 49, t.files_heading, accent_colour());
    const screen_rect panel = files_panel(win);
    i386_look_rounded_panel(panel.x, panel.y, panel.width, panel.height, files_panel_radius, files_panel_fill,
                            panel_border);
    // save_volume_present is settled by editor_open_from_volume during start-up, before the first
    // frame. The same flag picks the note at the bottom of the page, so the two lines agree.
    const text &panel_words = save_volume_present ? t.files_panel_stick : t.files_panel;
    i386_video_text(win.x + 26, win.y + 107, panel_words.words, colour_body, files_panel_fill);
    // The count is asked again before every row: the store is the one truth.
    for (uint32_t n = 0; n < files_rows && n < pkr_vfs_count(); ++n) {
        const char *name = pkr_vfs_name(n);
        // A missing or empty name leaves its row blank instead of closing the gap, because the
        // row's place comes from n. If entry 2 has no name, the row at y + 204 stays empty and
        // entry 3 still stands at y + 227.
        if (name == nullptr || name[0] == 0) continue;
        say(win.x + 22, win.y + 158 + files_row_step * static_cast<int32_t>(n), name, colour_body);
    }
    // Measured from the bottom edge, unlike the rest of the page, so the note moves with the
    // window's height while the list stays put.
    say(cx, win.y + win.height - 49, save_volume_present ? t.files_usb_stick : t.files_usb, colour_muted);
}

// The installed-RAM line of Settings and Task Manager; each page has its own
// text for a machine without the figure.
void installed_line(int32_t x, int32_t y, const page_texts &t, text missing) {
    // Zero stands for a figure that SMBIOS did not supply; desktop_start logs the same case as
    // unknown. It must not be printed as a size.
    if (installed_memory_mib != 0) {
        put_num(x, y, t.installed_prefix.words, installed_memory_mib, " MiB");
    } else {
        say(x, y, missing, colour_body);
    }
}

void settings_page(const desktop_window &win, const page_texts &t) {
    const int32_t cx = win.x + 14;
    say(cx, win.y + 49, t.settings_heading, accent_colour());
    say(cx, win.y + 86, t.settings_language, colour_muted);
    // The buttons' rectangles are the ones the click test uses.
    for (int32_t i = 0; i < 3; ++i) {
        const screen_rect r = settings_language_button(win, i);
        // Compares with the raw gui_language, the value a click on these buttons sets through
        // set_language. A value outside 0 to 2 would highlight no button.
        const bool selected = i == gui_language;
        // Chosen once and used for both the panel and the background of its label, so the selected
        // button has no patch of the other colour behind its name.
        const rgb_colour fill = selected ? selected_button_fill : button_fill;
        i386_look_rounded_panel(r.x, r.y, r.width, r.height, button_radius, fill,
                                selected ? accent_colour() : panel_border);
        i386_video_text(r.x + 10, r.y + 12, language_names[i], colour_body, fill);
    }
    say(cx, win.y + 166, t.settings_theme, colour_muted);
    const screen_rect accent = settings_accent_button(win);
    i386_look_rounded_panel(accent.x, accent.y, accent.width, accent.height, button_radius, button_fill, panel_border);
    i386_video_text(accent.x + 11, accent.y + 13, t.settings_accent.words, colour_body, button_fill);
    say(cx, win.y + 238, t.settings_ram_heading, accent_colour());
    installed_line(cx, win.y + 261, t, t.settings_installed_missing);
    // The figure handed to desktop_start as usable memory. It has no text for a missing value,
    // unlike the installed size above it.
    put_num(cx, win.y + 284, t.available_prefix.words, measuring_mib, " MiB");
    say(cx, win.y + 307, t.settings_used, colour_muted);
    say(cx, win.y + 330, t.settings_free, colour_muted);
    say(cx, win.y + 353, t.settings_e820, colour_muted);
}

// From 1000 MHz on the clock reads as GHz with one decimal, cut, not rounded.
void cpu_clock_line(int32_t x, int32_t y, const page_texts &t) {
    // A processor without the CPUID frequency leaf leaves cpu_mhz at 0, and that takes this branch
    // too.
    if (cpu_mhz <= 999) {
        put_num(x, y, t.cpu_prefix.words, cpu_mhz, " MHz");
        return;
    }
    char line[clock_line_bytes] = {0};
    // The first digit after the point, as a string of one character: 3792 MHz gives 792 / 100 = 7,
    // and with 3792 / 1000 = 3 the line reads 3.7 GHz. The remainder is below 1000, so the digit
    // stays within 0 to 9.
    const char tenth[2] = {static_cast<char>('0' + (cpu_mhz % 1000) / 100), 0};
    number_text(line, sizeof line, t.cpu_prefix.words, cpu_mhz / 1000, ".");
    strappend(line, sizeof line, tenth);
    strappend(line, sizeof line, " GHz");
    i386_video_text(x, y, line, colour_body, colour_page);
}

void task_manager_page(const desktop_window &win, const page_texts &t) {
    const int32_t cx = win.x + 14;
    say(cx, win.y + 49, t.tasks_heading, accent_colour());
    installed_line(cx, win.y + 83, t, t.tasks_installed_missing);
    put_num(cx, win.y + 107, t.available_prefix.words, measuring_mib, " MiB");
    say(cx, win.y + 131, t.tasks_used, colour_body);
    say(cx, win.y + 155, t.tasks_free, colour_body);
    say(cx, win.y + 177, t.tasks_e820, colour_muted);
    cpu_clock_line(cx, win.y + 213, t);
    say(cx, win.y + 239, t.cpu_usage, colour_muted);
    say(cx, win.y + 265, t.tasks_threads, colour_body);
    // Rounding up keeps a partly used KiB in the figure: 1025 bytes show as 2 KiB, and 1024 as 1.
    put_num(cx, win.y + 293, t.kernel_prefix.words, kib_rounded_up(kernel_static_bytes), " KiB");
    put_num(cx, win.y + 318, t.framebuffer_prefix.words, kib_rounded_up(framebuffer_device_bytes), " KiB");
    say(cx, win.y + 349, t.allocator, colour_muted);
}

// The firewall engine runs, but nothing feeds it: the page says so and reads
// nothing of it.
void firewall_page(const desktop_window &win, const page_texts &t) {
    const int32_t cx = win.x + 14;
    say(cx, win.y + 49, t.firewall_heading, accent_colour());
    say(cx, win.y + 95, t.firewall_engine, colour_body);
    say(cx, win.y + 141, t.firewall_inactive, accent_colour());
    say(cx, win.y + 186, t.firewall_driver, colour_muted);
}

// The heading comes from app_label, so one function serves all the apps without a page of their
// own; the id is needed for nothing else.
void placeholder_page(int32_t id, const desktop_window &win, const page_texts &t) {
    const int32_t cx = win.x + 14;
    say(cx, win.y + 49, app_label(id), accent_colour());
    say(cx, win.y + 94, t.placeholder_unavailable, colour_muted);
    say(cx, win.y + 141, t.placeholder_shortcut, colour_muted);
}

}  // namespace

// Fills covers from index 0 and returns how many entries are valid; the rest are left untouched,
// so the caller must not read past the count. Each cover has to match a panel that the page really
// paints, because the frame leaves that area out of the window's body. A panel moved in one place
// only would leave a gap.
int32_t app_page_covers(int32_t id, const desktop_window &win, look_hole covers[page_max_covers]) {
    if (id == app_files) {
        const screen_rect panel = files_panel(win);
        covers[0] = i386_look_panel_cover(panel.x, panel.y, panel.width, panel.height, files_panel_radius);
        return 1;
    }
    if (id != app_settings) return 0;
    // The accent button is the widest, then the three language buttons.
    const screen_rect accent = settings_accent_button(win);
    covers[0] = i386_look_panel_cover(accent.x, accent.y, accent.width, accent.height, button_radius);
    for (int32_t i = 0; i < 3; ++i) {
        const screen_rect r = settings_language_button(win, i);
        // Slot 0 belongs to the accent button, so language i goes to slot 1 + i, which fills slots
        // 1 to 3. With the four entries returned below, page_max_covers must be at least 4.
        covers[1 + i] = i386_look_panel_cover(r.x, r.y, r.width, r.height, button_radius);
    }
    return 4;
}

// The texts are looked up once per call, so a page is drawn in one language throughout. An id
// without a case draws nothing here; a new page needs its case, and an entry in app_page_covers
// too if it paints panels that the frame should leave out.
void app_page(int32_t id, const desktop_window &win) {
    const page_texts &t = texts();
    switch (id) {
    case app_this_pc: this_pc_page(win, t); break;
    case app_files: files_page(win, t); break;
    case app_settings: settings_page(win, t); break;
    case app_task_manager: task_manager_page(win, t); break;
    case app_firewall: firewall_page(win, t); break;
    case app_trash:
    case app_installer:
    case app_media:
    case app_browser: placeholder_page(id, win, t); break;
    default: break;
    }
}
