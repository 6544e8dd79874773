// The bottom two layers of a frame: the generated wallpaper (gradient, stars,
// hill) and the column of five desktop shortcuts with their labels.
#include "gui/look_primitives.h"
#include "gui/original_look.h"

namespace {

constexpr rgb_colour star_colour = 0xB1CDE6;
constexpr rgb_colour hill_colour = 0x0A1627;
constexpr rgb_colour tile_colour = 0x12223D;
constexpr rgb_colour stroke_colour = 0xE1EDF7;
constexpr rgb_colour label_bg = 0x0A1027;

constexpr int32_t star_count = 130;

// One component of the gradient: base + span * i / h for row i, stepped with
// a running remainder so a row costs no division.
struct ramp {
    int32_t value;
    int32_t remainder;
    int32_t span;
};

void step(ramp &c, int32_t h) {
    c.remainder += c.span;
    while (c.remainder >= h) {
        c.remainder -= h;
        ++c.value;
    }
}

}  // namespace

void i386_look_wallpaper(int32_t w, int32_t h) {
    // Nothing to paint, and the star positions below are taken modulo w.
    if (w <= 0 || h <= 0) return;

    ramp red = {9, 0, 9};
    ramp green = {16, 0, 16};
    ramp blue = {39, 0, 24};
    for (int32_t i = 0; i < h; ++i) {
        i386_video_rect(0, i, w, 1, static_cast<rgb_colour>(red.value << 16 | green.value << 8 | blue.value));
        step(red, h);
        step(green, h);
        step(blue, h);
    }

    // Star k sits at ((71 + 7919k) mod w, (29 + 3571k) mod (3h/4)); both
    // sequences advance by a fixed step. A screen too low for a starry band
    // (h = 1) gets none rather than a division by zero.
    const int32_t band = 3 * h / 4;
    if (band > 0) {
        const int32_t step_x = 7919 % w;
        const int32_t step_y = 3571 % band;
        int32_t sx = 71 % w;
        int32_t sy = 29 % band;
        for (int32_t k = 0; k < star_count; ++k) {
            const int32_t size = k % 5 == 0 ? 2 : 1;
            i386_video_rect(sx, sy, size, size, star_colour);
            sx += step_x;
            if (sx >= w) sx -= w;
            sy += step_y;
            if (sy >= band) sy -= band;
        }
    }

    // The hill: row j of the bottom third spans half = j * w / t columns
    // either side of the centre, stepped like the gradient.
    if (h >= 3) {
        const int32_t t = h / 3;
        const int32_t top = 2 * h / 3;
        const int32_t whole = w / t;
        const int32_t part = w % t;
        int32_t half = 0;
        int32_t remainder = 0;
        for (int32_t j = 0; j < t; ++j) {
            i386_video_rect(w / 2 - half, top + j, 2 * half + 1, 1, hill_colour);
            half += whole;
            remainder += part;
            if (remainder >= t) {
                remainder -= t;
                ++half;
            }
        }
    }
}

namespace {

constexpr int32_t shortcut_slots = 5;
constexpr int32_t slot_pitch = 90;

constexpr const char *labels_en[] = {"This PC", "Files", "Trash", "Installer", "Media"};
constexpr const char *labels_de[] = {"Dieser PC", "Dateien", "Papierkorb", "Installer", "Medien"};
constexpr const char *labels_cs[] = {"Tento PC", "Soubory", "Koš", "Instalátor", "Média"};
static_assert(look_count(labels_en) == shortcut_slots);
static_assert(look_count(labels_de) == shortcut_slots);
static_assert(look_count(labels_cs) == shortcut_slots);

constexpr const char *const *labels[look_languages] = {labels_en, labels_de, labels_cs};

// The drawings stand at fixed screen positions, one per slot.
void draw_this_pc() {
    i386_video_rect(38, 45, 31, 31, tile_colour);
    border_rect(40, 47, 27, 19, stroke_colour);
    i386_video_rect(52, 66, 2, 6, stroke_colour);
    i386_video_rect(47, 72, 12, 2, stroke_colour);
}

void draw_files() { icon_folder_line(36, 138, 34, stroke_colour, tile_colour); }

void draw_trash() {
    i386_video_rect(39, 225, 30, 30, tile_colour);
    border_rect(46, 233, 15, 19, stroke_colour);
    i386_video_rect(43, 230, 21, 2, stroke_colour);
    i386_video_rect(50, 227, 7, 2, stroke_colour);
    i386_video_rect(51, 237, 1, 11, stroke_colour);
    i386_video_rect(55, 237, 1, 11, stroke_colour);
}

void draw_installer() {
    fill_rounded_rect(38, 316, 32, 30, 5, stroke_colour);
    fill_rounded_rect(39, 317, 30, 28, 4, tile_colour);
    i386_video_rect(44, 322, 20, 1, stroke_colour);
    i386_video_rect(54, 326, 2, 13, stroke_colour);
    i386_video_rect(49, 332, 12, 2, stroke_colour);
}

void draw_media() {
    draw_circle_outline(54, 422, 15, stroke_colour);
    i386_video_rect(48, 415, 2, 14, stroke_colour);
    i386_video_rect(50, 417, 2, 10, stroke_colour);
    i386_video_rect(52, 419, 2, 6, stroke_colour);
}

constexpr void (*drawings[])() = {draw_this_pc, draw_files, draw_trash, draw_installer, draw_media};
static_assert(look_count(drawings) == shortcut_slots);

}  // namespace

void i386_look_icons(int32_t language) {
    const char *const *text = labels[look_language(language)];
    for (int32_t i = 0; i < shortcut_slots; ++i) {
        const int32_t a = slot_pitch * i;
        fill_rounded_rect(28, 39 + a, 52, 48, 10, tile_colour);
        drawings[i]();
        i386_video_text(27, 93 + a, text[i], stroke_colour, label_bg);
    }
}
