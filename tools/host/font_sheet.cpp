// font_sheet: pictures of the UI font for people, drawn by the real text
// routine on a host framebuffer. Writes into DIR (default build/pictures):
//   font-sheet.png         all 352 glyphs magnified, rows 0-1 and 10-12 tinted
//   font-strings.png       the desktop's texts in English, German and Czech, 1:1
//   font-strings-x3.png    the same, magnified three times
// Usage: font_sheet [DIR]
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "engines/utf8.h"
#include "gui/video.h"
#include "kernel/dev/version.h"
#include "support/host_screen.h"

namespace {

// A picture to compose in: the sheet and the magnified texts.
struct picture : pic::image {
    picture(int w, int h, uint32_t colour) {
        width = w;
        height = h;
        pixels.assign(static_cast<size_t>(w) * h, colour);
    }
    void set(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[static_cast<size_t>(y) * width + x] = c;
    }
    void block(int x, int y, int w, int h, uint32_t c) {
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) set(x + i, y + j, c);
        }
    }
};

// The video layer draws into this; a failure to accept it ends the tool.
struct screen : pic::host_screen {
    screen(int w, int h) : pic::host_screen(w, h) {
        if (!init()) {
            fprintf(stderr, "font_sheet: the video layer refused a %d x %d screen\n", w, h);
            exit(1);
        }
    }
    uint32_t at(int x, int y) const { return pixel(x, y); }
};

bool save(const std::string &path, const picture &pic) {
    if (!pic::save_png(path, pic)) {
        fprintf(stderr, "font_sheet: cannot write %s\n", path.c_str());
        return false;
    }
    printf("%s\n", path.c_str());
    return true;
}

// Copies the w x h pixels at (sx, sy) of the screen into pic at (dx, dy),
// each as a zoom x zoom block; untouched pixels (still `empty`) become `tint`.
void magnify(const screen &s, int sx, int sy, int w, int h, picture &pic, int dx, int dy, int zoom,
             uint32_t empty, const uint32_t *row_tint) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t c = s.at(sx + x, sy + y);
            if (c == empty) c = row_tint ? row_tint[y] : empty;
            pic.block(dx + x * zoom, dy + y * zoom, zoom, zoom, c);
        }
    }
}

bool font_sheet(const std::string &dir) {
    constexpr int columns = 16;
    constexpr int zoom = 6;
    constexpr int label_zoom = 2;
    constexpr int tile_w = 7 * zoom + 22;
    constexpr int tile_h = 13 * zoom + 13 * label_zoom + 12;
    constexpr int rows = (ui_font_glyphs + columns - 1) / columns;
    constexpr uint32_t empty = 0xFF00FF;  // no mix of black and white is magenta
    // Rows 0-1 (accents over capitals, ascenders) and 10-12 (descenders) tinted.
    uint32_t tint[13];
    for (int r = 0; r < 13; ++r) tint[r] = (r < 2 || r > 9) ? 0xDDE6F0 : 0xFFFFFF;

    screen s(640, 400);
    picture pic(columns * tile_w + 10, rows * tile_h + 10, 0xB8C0C8);
    for (uint32_t i = 0; i < ui_font_glyphs; ++i) {
        const uint32_t c = 0x20 + i;
        const int tx = 10 + static_cast<int>(i % columns) * tile_w;
        const int ty = 10 + static_cast<int>(i / columns) * tile_h;
        s.clear(empty);
        char label[8];
        snprintf(label, sizeof label, "%04X", c);
        i386_video_text(0, 0, label, 0x202830, 0xB8C0C8);
        magnify(s, 0, 0, 28, 13, pic, tx, ty, label_zoom, empty, nullptr);
        // Magenta is left where the label had no ink; give it the sheet colour.
        for (int y = 0; y < 13 * label_zoom; ++y) {
            for (int x = 0; x < 28 * label_zoom; ++x) {
                uint32_t &p = pic.pixels[static_cast<size_t>(ty + y) * pic.width + tx + x];
                if (p == empty) p = 0xB8C0C8;
            }
        }
        s.clear(empty);
        char glyph[5] = {};
        pkr_utf8_encode(c, glyph);
        i386_video_text(0, 0, glyph, 0x000000, 0xFFFFFF);
        magnify(s, 0, 0, 7, 13, pic, tx, ty + 13 * label_zoom + 2, zoom, empty, tint);
    }
    return save(dir + "/font-sheet.png", pic);
}

// The desktop's texts: app names, buttons, menus and a few page lines.
constexpr const char *texts[3][12] = {
    {"This PC  Files  Terminal  Settings  Task Manager  Text Editor",
     "Firewall  Notes  Trash  Installer  Media  Browser",
     "Save  Undo  Redo  Save as  Find*  Power off  Restart  User",
     "Search apps, files and settings  Apps  Tools  Tasks",
     "Terminal (basic port)  Type command and press Enter.",
     "Installed RAM: N/A (no SMBIOS)  CPU base clock: 0 MHz",
     "Network packet filtering: NOT ACTIVE.  Change accent",
     "Language (changes all i386 windows)  English",
     "Unsaved. Ctrl+S saves to RAM.  /home/readme.txt",
     PELKOR_VERSION "  |  ELF32  |  BIOS",
     "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz",
     "0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"},
    {"Dieser PC  Dateien  Terminal  Einstellungen  Task-Manager",
     "Texteditor  Firewall  Notizen  Papierkorb  Installer  Medien",
     "Speichern  Zurück  Erneut  Speich. unter  Suchen*  Öffnen*",
     "Apps und Dateien  Werkzeuge  Ausschalten  Neustart",
     "Terminal (Basisport)  Befehl eingeben und Enter druecken.",
     "Installierter RAM: N/A (ohne SMBIOS)  CPU-Basistakt: ",
     "Netzwerk-Paketfilter: NICHT AKTIV.  Akzent wechseln",
     "Sprache (alle i386-Fenster)  Deutsch",
     "Nur RAM. Neustart löscht die Datei.",
     "Äpfel Öl Übermaß  äöüß ÄÖÜ  Größe Straße",
     "Zuerst ist ein i386-Netzwerktreiber noetig.",
     "RAM-Uebersicht (Task-Manager)"},
    {"Tento PC  Soubory  Terminál  Nastavení  Správce úloh",
     "Textový editor  Firewall  Poznámky  Koš  Instalátor  Média",
     "Prohlížeč  Uložit  Zpět  Znovu  Uložit jako  Hledat*",
     "Hledat aplikace  Aplikace  Nástroje  Úlohy  Vypnout",
     "Terminál (základní port)  Napiš příkaz a stiskni Enter.",
     "Nainstalovaná RAM: nezjištěno (bez SMBIOS)",
     "Filtrování síťových paketů: NENÍ AKTIVNÍ.  Změnit odstín",
     "Jazyk (všechna okna i386)  Čeština  Systém / Jazyk",
     "Neuloženo. Ctrl+S uloží pouze do RAM.  Nový*  Otevřít*",
     "áčďéěíňóřšťúůýž",
     "ÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ",
     "Nativní jádro. Žádný Linux.  Vytížení CPU: měření"},
};

bool strings(const std::string &dir) {
    constexpr int line = 16;
    constexpr int margin = 8;
    constexpr int lines = 12;
    constexpr int block_h = lines * line + 2 * margin;
    // Dark text on the light window colour and light text on the dark page colour.
    constexpr uint32_t colours[2][2] = {{0x1A2230, 0xF2F4F7}, {0xE8F0F8, 0x142340}};
    constexpr int w = 480;
    screen s(640, 400);
    picture pic(2 * w, 3 * block_h, 0);
    for (int language = 0; language < 3; ++language) {
        for (int scheme = 0; scheme < 2; ++scheme) {
            const uint32_t fg = colours[scheme][0], bg = colours[scheme][1];
            s.clear(bg);
            for (int i = 0; i < lines; ++i) i386_video_text(margin, margin + i * line, texts[language][i], fg, bg);
            for (int y = 0; y < block_h; ++y) {
                for (int x = 0; x < w; ++x) pic.set(scheme * w + x, language * block_h + y, s.at(x, y));
            }
        }
    }
    if (!save(dir + "/font-strings.png", pic)) return false;
    constexpr int zoom = 3;
    picture big(pic.width * zoom, pic.height * zoom, 0);
    for (int y = 0; y < pic.height; ++y) {
        for (int x = 0; x < pic.width; ++x) big.block(x * zoom, y * zoom, zoom, zoom, pic.pixels[y * pic.width + x]);
    }
    return save(dir + "/font-strings-x3.png", big);
}

}  // namespace

int main(int argc, char **argv) {
    const std::string dir = argc > 1 ? argv[1] : PELKOR_SOURCE_DIR "/build/pictures";
    return font_sheet(dir) && strings(dir) ? 0 : 1;
}
