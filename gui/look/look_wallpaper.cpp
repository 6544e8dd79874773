// The bottom two layers of a frame: the generated wallpaper (gradient, stars,
// hill) and the column of five desktop shortcuts with their labels.
#include "gui/look/look_primitives.h"
#include "gui/look/original_look.h"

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

void step(ramp &c, int32_t h, int32_t rows) {
    c.remainder += rows * c.span;
    while (c.remainder >= h) {
        c.remainder -= h;
        ++c.value;
    }
}

// Rows from the current one on that keep the component's value: until
// remainder + rows * span first reaches h.
int32_t rows_of_value(const ramp &c, int32_t h) { return (h - c.remainder + c.span - 1) / c.span; }

// Half the width of hill row j, j * w / t, stepped the same way.
struct hill_edge {
    int32_t half;
    int32_t remainder;
    int32_t whole;
    int32_t part;
    int32_t t;
};

hill_edge hill_start(int32_t w, int32_t t) { return {0, 0, w / t, w % t, t}; }

void step(hill_edge &e) {
    e.half += e.whole;
    e.remainder += e.part;
    if (e.remainder >= e.t) {
        e.remainder -= e.t;
        ++e.half;
    }
}

// Rectangles handed over a band of rows at a time; a band that continues the
// last one's columns and colour joins it, and the run is painted as one call.
struct row_run {
    int32_t x, y, w, rows;
    rgb_colour colour;
};

void flush(row_run &run) {
    if (run.rows > 0) i386_video_rect(run.x, run.y, run.w, run.rows, run.colour);
    run.rows = 0;
}

void add_rows(row_run &run, int32_t x, int32_t y, int32_t w, int32_t rows, rgb_colour colour) {
    if (w <= 0) return;
    if (run.rows > 0 && run.x == x && run.w == w && run.colour == colour && run.y + run.rows == y) {
        run.rows += rows;
        return;
    }
    flush(run);
    run = {x, y, w, rows, colour};
}

// The holes cut to the screen, sorted by their left edges, as column and row
// ranges [x0, x1) and [y0, y1); empty ones are dropped.
struct hole_set {
    int32_t count;
    int32_t x0[look_max_holes], x1[look_max_holes], y0[look_max_holes], y1[look_max_holes];
};

hole_set clip_holes(const look_hole *holes, int32_t count) {
    const int64_t screen_w = i386_video_width();
    const int64_t screen_h = i386_video_height();
    hole_set set{};
    for (int32_t k = 0; k < count && k < look_max_holes; ++k) {
        const look_hole &hole = holes[k];
        if (hole.w <= 0 || hole.h <= 0) continue;
        const int64_t x0 = hole.x > 0 ? hole.x : 0;
        const int64_t y0 = hole.y > 0 ? hole.y : 0;
        const int64_t x1 = static_cast<int64_t>(hole.x) + hole.w < screen_w ? static_cast<int64_t>(hole.x) + hole.w : screen_w;
        const int64_t y1 = static_cast<int64_t>(hole.y) + hole.h < screen_h ? static_cast<int64_t>(hole.y) + hole.h : screen_h;
        if (x1 <= x0 || y1 <= y0) continue;
        int32_t at = set.count++;
        while (at > 0 && set.x0[at - 1] > x0) {
            set.x0[at] = set.x0[at - 1];
            set.x1[at] = set.x1[at - 1];
            set.y0[at] = set.y0[at - 1];
            set.y1[at] = set.y1[at - 1];
            --at;
        }
        set.x0[at] = static_cast<int32_t>(x0);
        set.x1[at] = static_cast<int32_t>(x1);
        set.y0[at] = static_cast<int32_t>(y0);
        set.y1[at] = static_cast<int32_t>(y1);
    }
    return set;
}

// A stretch of the screen in reading order (place y * screen width + x),
// painted as one run: a row's piece that starts where the stretch ends, in
// its colour, continues it, as the gradient's right end of one row does
// with the left end of the next beside the hill.
struct reading_run {
    int32_t x, y;
    int32_t first, end;  // at most 3840 x 2160, so 32 bits hold them
    rgb_colour colour;
};

void flush(reading_run &line) {
    if (line.end > line.first) i386_video_run(line.x, line.y, line.end - line.first, line.colour);
    line.end = line.first;
}

// The runs of one layer: each piece of a row goes to the run of its place in
// the row, so that the same piece in the next row continues it; one-row
// pieces and whole-width bands go to the stretch in reading order instead.
constexpr int32_t max_pieces = 2 * (look_max_holes + 1);

struct layer_runs {
    row_run run[max_pieces];
    int32_t next;  // the place of the next piece in the current row
    int32_t screen_w, screen_h;
    reading_run line;
};

layer_runs start_layer() {
    layer_runs layer{};
    layer.screen_w = i386_video_width();
    layer.screen_h = i386_video_height();
    return layer;
}

void flush(layer_runs &layer) {
    for (row_run &run : layer.run) flush(run);
    flush(layer.line);
}

// Columns [x, x + w) of rows y to y + rows - 1, x >= 0; what lies past the
// screen is left off here, so that a piece reaching its right edge can join
// the next row's. Only for rows that no hole crosses: beside holes a piece
// keeps to its place in the row, where the same piece in the next row joins
// it.
void add_piece(layer_runs &layer, int32_t x, int32_t y, int32_t w, int32_t rows, rgb_colour colour) {
    row_run &run = layer.run[layer.next++];
    if (w <= 0 || x >= layer.screen_w || y >= layer.screen_h) return;
    if (w > layer.screen_w - x) w = layer.screen_w - x;
    if (rows > layer.screen_h - y) rows = layer.screen_h - y;
    if (rows > 1 && w < layer.screen_w) {
        add_rows(run, x, y, w, rows, colour);
        return;
    }
    const int32_t first = y * layer.screen_w + x;
    const int32_t end = first + (rows - 1) * layer.screen_w + w;
    reading_run &line = layer.line;
    if (line.end == first && line.end > line.first && line.colour == colour) {
        line.end = end;
        return;
    }
    flush(line);
    line = {x, y, first, end, colour};
}

// Hands columns [a, b) of rows y to y + rows - 1 to the layer, less the
// holes that cross row y (the caller keeps the band within the same holes).
void add_beside_holes(layer_runs &layer, const hole_set &holes, int32_t a, int32_t b, int32_t y, int32_t rows,
                      rgb_colour colour) {
    int32_t from = a;
    bool clear = true;
    for (int32_t k = 0; k < holes.count && from < b; ++k) {
        if (y < holes.y0[k] || y >= holes.y1[k]) continue;
        clear = false;
        if (holes.x0[k] > from) {
            add_rows(layer.run[layer.next++], from, y, (holes.x0[k] < b ? holes.x0[k] : b) - from, rows, colour);
        }
        if (holes.x1[k] > from) from = holes.x1[k];
    }
    if (b <= from) return;
    if (clear) {
        add_piece(layer, from, y, b - from, rows, colour);
    } else {
        add_rows(layer.run[layer.next++], from, y, b - from, rows, colour);
    }
}

// The row before which the band from row y must end: the next row where a
// hole begins or ends.
int32_t next_hole_edge(const hole_set &holes, int32_t y, int32_t limit) {
    for (int32_t k = 0; k < holes.count; ++k) {
        if (holes.y0[k] > y && holes.y0[k] < limit) limit = holes.y0[k];
        if (holes.y1[k] > y && holes.y1[k] < limit) limit = holes.y1[k];
    }
    return limit;
}

}  // namespace

void i386_look_wallpaper(int32_t w, int32_t h) { i386_look_wallpaper_around(w, h, nullptr, 0); }

void i386_look_wallpaper_around(int32_t w, int32_t h, const look_hole *holes, int32_t count) {
    // Nothing to paint, and the star positions below are taken modulo w.
    if (w <= 0 || h <= 0) return;
    // The hill (h >= 3) covers rows top to top + t - 1; rows below keep the gradient.
    const int32_t t = h >= 3 ? h / 3 : 0;
    const int32_t top = 2 * h / 3;
    const hole_set cut = clip_holes(holes, count);

    // The gradient, except where the hill, painted next, or whatever the
    // caller paints into the holes covers it: those pixels would be painted
    // twice. Away from the hill a band of rows of one colour between the
    // same holes is one rectangle per piece; beside the hill, every row has
    // its own pieces.
    ramp red = {9, 0, 9};
    ramp green = {16, 0, 16};
    ramp blue = {39, 0, 24};
    hill_edge edge = hill_start(w, t > 0 ? t : 1);
    layer_runs gradient = start_layer();
    for (int32_t i = 0; i < h;) {
        const rgb_colour colour = static_cast<rgb_colour>(red.value << 16 | green.value << 8 | blue.value);
        gradient.next = 0;
        int32_t rows = 1;
        if (i >= top && i < top + t && w / 2 - edge.half <= 0 && w / 2 + edge.half + 1 >= w) {
            // The hill spans the whole width from here down: nothing of the
            // gradient is left beside it, only the colour moves on.
            rows = top + t - i;
            const int32_t red_rows = rows_of_value(red, h);
            const int32_t green_rows = rows_of_value(green, h);
            const int32_t blue_rows = rows_of_value(blue, h);
            if (red_rows < rows) rows = red_rows;
            if (green_rows < rows) rows = green_rows;
            if (blue_rows < rows) rows = blue_rows;
        } else if (i >= top && i < top + t) {
            // Beside the hill's columns w / 2 - half to w / 2 + half.
            add_beside_holes(gradient, cut, 0, w / 2 - edge.half, i, 1, colour);
            add_beside_holes(gradient, cut, w / 2 + edge.half + 1, w, i, 1, colour);
            step(edge);
        } else {
            int32_t end = i < top ? top : h;
            const int32_t red_rows = rows_of_value(red, h);
            const int32_t green_rows = rows_of_value(green, h);
            const int32_t blue_rows = rows_of_value(blue, h);
            if (i + red_rows < end) end = i + red_rows;
            if (i + green_rows < end) end = i + green_rows;
            if (i + blue_rows < end) end = i + blue_rows;
            rows = next_hole_edge(cut, i, end) - i;
            add_beside_holes(gradient, cut, 0, w, i, rows, colour);
        }
        step(red, h, rows);
        step(green, h, rows);
        step(blue, h, rows);
        i += rows;
    }
    flush(gradient);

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
    // either side of the centre. Each row is cut to the screen here, so that
    // the lower rows, which cover it from side to side, share one call.
    if (t > 0) {
        const int32_t screen_w = i386_video_width();
        edge = hill_start(w, t);
        layer_runs hill = start_layer();
        for (int32_t j = 0; j < t;) {
            const int32_t from = w / 2 - edge.half;
            const int32_t to = w / 2 + edge.half + 1;
            hill.next = 0;
            if (from <= 0 && to >= screen_w) {
                // The half only grows: this row and all below it span the
                // screen, painted a band between hole edges at a time.
                const int32_t rows = next_hole_edge(cut, top + j, top + t) - (top + j);
                add_beside_holes(hill, cut, 0, screen_w, top + j, rows, hill_colour);
                j += rows;
                continue;
            }
            add_beside_holes(hill, cut, from > 0 ? from : 0, to < screen_w ? to : screen_w, top + j, 1, hill_colour);
            step(edge);
            ++j;
        }
        flush(hill);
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
    i386_look_rounded_panel(38, 316, 32, 30, 5, tile_colour, stroke_colour);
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

// The tiles and drawings stand in columns 28 to 79, the labels start at
// column 27, one cell for each byte that does not continue a character.
look_hole i386_look_icons_extent(int32_t language) {
    const char *const *text = labels[look_language(language)];
    int32_t right = 80;
    for (int32_t i = 0; i < shortcut_slots; ++i) {
        int32_t cells = 0;
        for (const char *s = text[i]; *s != 0; ++s) {
            if ((static_cast<uint8_t>(*s) & 0xC0) != 0x80) ++cells;
        }
        const int32_t end = 27 + cells * static_cast<int32_t>(ui_font_cell_w);
        if (end > right) right = end;
    }
    const int32_t bottom = 93 + slot_pitch * (shortcut_slots - 1) + static_cast<int32_t>(ui_font_cell_h);
    return {27, 39, right - 27, bottom - 39};
}
