// The start menu: a 390 x 306 panel above the taskbar with the emblem and
// name, the search box, four pinned tiles, four tool buttons and the bottom
// row. Only its top row follows the screen height; w is not used.
#include "gui/look/look_primitives.h"
#include "gui/look/original_look.h"

namespace {

constexpr rgb_colour shadow_colour = 0x040A18;
constexpr rgb_colour border_colour = 0x304668;
constexpr rgb_colour panel_colour = 0x172846;
constexpr rgb_colour search_colour = 0x0C1B34;
constexpr rgb_colour tile_colour = 0x1B2C49;
constexpr rgb_colour power_colour = 0x203452;
constexpr rgb_colour accent_colour = 0x4CDEE8;
constexpr rgb_colour ink_colour = 0xE8F0F8;

constexpr int32_t menu_offset = 360;  // the panel's top row is h - 360
constexpr int32_t tiles = 4;
constexpr int32_t pinned_size = 28;

// Pinned tile labels, by tile: Files, Browser, Settings, Terminal.
constexpr const char *en[] = {"Files", "Browser", "Settings", "Terminal"};
constexpr const char *de[] = {"Dateien", "Browser", "Einstellungen", "Terminal"};
constexpr const char *cs[] = {"Soubory", "Prohlížeč", "Nastavení", "Terminál"};
static_assert(look_count(en) == tiles && look_count(de) == tiles && look_count(cs) == tiles);

// The other texts of one language; every field must be given.
struct menu_texts {
    const char *name;
    const char *search;
    const char *apps;
    const char *tools_heading;
    const char *notes;
    const char *editor;
    const char *tasks;
    const char *firewall;
    const char *user;
    const char *restart;
    const char *power_off;
    const char *const *pinned;
};

constexpr menu_texts texts_en = {"Pelkor OS", "Search apps, files and settings", "Apps", "Tools",
                                 "Notes", "Editor", "Tasks", "Firewall", "User", "Restart", "Power off", en};
constexpr menu_texts texts_de = {"Pelkor OS", "Apps und Dateien", "Apps", "Werkzeuge",
                                 "Notizen", "Editor", "Tasks", "Firewall", "User", "Neustart", "Ausschalten", de};
constexpr menu_texts texts_cs = {"Pelkor OS", "Hledat aplikace", "Aplikace", "Nástroje",
                                 "Poznámky", "Editor", "Úlohy", "Firewall", "User", "Restart", "Vypnout", cs};

constexpr const menu_texts *menu_languages[] = {&texts_en, &texts_de, &texts_cs};
static_assert(look_count(menu_languages) == look_languages);

// Pinned icons, size 28, strokes in the accent on the tile colour; the folder
// stands two rows lower than the others.
struct pinned_icon {
    void (*draw)(int32_t x, int32_t y, int32_t s, rgb_colour line, rgb_colour bg);
    int32_t x;
    int32_t dy;  // from the menu top
};

constexpr pinned_icon pinned_icons[] = {
    {icon_folder_line, 59, 151},
    {icon_globe_line, 147, 149},
    {icon_settings_line, 235, 149},
    {icon_terminal_line, 323, 149},
};
static_assert(look_count(pinned_icons) == tiles);

rounded_shape menu_panel(int32_t y0) { return rounded(16, y0, 390, 306, 15); }

// The boxes on the panel, x and dy (from the menu top), size and radius.
struct menu_box {
    int32_t x, dy, w, h, r;
};
constexpr menu_box search_box = {34, 57, 354, 43, 10};
constexpr menu_box pinned_tile(int32_t i) { return {34 + 88 * i, 143, 78, 66, 10}; }
constexpr menu_box tool_button(int32_t i) { return {34 + 89 * i, 225, 84, 25, 7}; }
constexpr menu_box user_button = {34, 257, 112, 38, 10};
constexpr menu_box restart_button = {199, 258, 96, 36, 9};
constexpr menu_box power_button = {299, 258, 103, 36, 9};
constexpr int32_t menu_boxes = 4 + 2 * tiles;  // search, tiles, tools and the bottom three
static_assert(menu_boxes <= max_later_shapes);

void panel_at(const menu_box &b, int32_t y0, rgb_colour fill) {
    i386_look_rounded_panel(b.x, y0 + b.dy, b.w, b.h, b.r, fill, border_colour);
}

rounded_shape box_cover(const menu_box &b, int32_t y0) {
    return cover_shape(i386_look_panel_cover(b.x, y0 + b.dy, b.w, b.h, b.r));
}

}  // namespace

look_hole i386_look_start_cover(int32_t h) {
    const rounded_shape panel = menu_panel(h - menu_offset);
    return i386_look_panel_cover(panel.x, panel.y, panel.w, panel.h, panel.r);
}

look_hole i386_look_start_extent(int32_t h) {
    const rounded_shape panel = menu_panel(h - menu_offset);
    // The shadow lies 6 to the right of the panel and 7 below it.
    return {panel.x, panel.y, panel.w + 6, panel.h + 7};
}

void i386_look_start(int32_t w, int32_t h, int32_t language) {
    (void)w;
    const menu_texts &t = *menu_languages[look_language(language)];
    const int32_t y0 = h - menu_offset;

    // The shadow shows only where the panel, painted next, leaves it, and
    // the panel's fill only where the boxes painted on it leave it.
    const rounded_shape panel = menu_panel(y0);
    fill_rounded_visible(rounded(22, y0 + 7, 390, 306, 15), &panel, 1, shadow_colour);
    rounded_shape boxes[menu_boxes];
    int32_t count = 0;
    boxes[count++] = box_cover(search_box, y0);
    for (int32_t i = 0; i < tiles; ++i) boxes[count++] = box_cover(pinned_tile(i), y0);
    for (int32_t i = 0; i < tiles; ++i) boxes[count++] = box_cover(tool_button(i), y0);
    boxes[count++] = box_cover(user_button, y0);
    boxes[count++] = box_cover(restart_button, y0);
    boxes[count++] = box_cover(power_button, y0);
    rounded_panel_around(panel.x, panel.y, panel.w, panel.h, panel.r, panel_colour, border_colour, boxes, count);

    i386_video_rect(35, y0 + 17, 3, 20, accent_colour);
    i386_video_rect(35, y0 + 34, 12, 3, accent_colour);
    draw_circle_outline(59, y0 + 26, 9, accent_colour);
    i386_video_text(77, y0 + 23, t.name, ink_colour, panel_colour);

    panel_at(search_box, y0, search_colour);
    draw_circle_outline(49, y0 + 78, 7, ink_colour);
    i386_video_rect(54, y0 + 84, 6, 1, ink_colour);
    i386_video_text(67, y0 + 74, t.search, ink_colour, search_colour);

    i386_video_text(34, y0 + 119, t.apps, ink_colour, panel_colour);
    for (int32_t i = 0; i < tiles; ++i) {
        const menu_box tile = pinned_tile(i);
        fill_rounded_rect(tile.x, y0 + tile.dy, tile.w, tile.h, tile.r, tile_colour);
        const pinned_icon &icon = pinned_icons[i];
        icon.draw(icon.x, y0 + icon.dy, pinned_size, accent_colour, tile_colour);
        i386_video_text(41 + 88 * i, y0 + 189, t.pinned[i], ink_colour, tile_colour);
    }

    i386_video_text(34, y0 + 210, t.tools_heading, ink_colour, panel_colour);
    // Notes, Text Editor, Task Manager, Firewall, as in the menu's app order.
    const char *const tools[tiles] = {t.notes, t.editor, t.tasks, t.firewall};
    for (int32_t i = 0; i < tiles; ++i) {
        panel_at(tool_button(i), y0, tile_colour);
        i386_video_text(41 + 89 * i, y0 + 232, tools[i], ink_colour, tile_colour);
    }

    i386_video_rect(34, y0 + 253, 354, 1, border_colour);

    panel_at(user_button, y0, tile_colour);
    draw_circle_outline(53, y0 + 276, 8, ink_colour);
    i386_video_text(68, y0 + 272, t.user, ink_colour, tile_colour);

    panel_at(restart_button, y0, power_colour);
    panel_at(power_button, y0, power_colour);
    i386_video_text(209, y0 + 271, t.restart, ink_colour, power_colour);
    i386_video_text(309, y0 + 271, t.power_off, ink_colour, power_colour);
}
