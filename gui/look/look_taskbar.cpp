// The taskbar band: start mark, pinned icons, the decorative centre group and
// the tray with the language button and the clock, shown from the reading
// the caller hands over.
#include "gui/look/look_primitives.h"
#include "gui/look/original_look.h"

namespace {

constexpr rgb_colour band_colour = 0x0D1A32;
constexpr rgb_colour edge_colour = 0x304668;
constexpr rgb_colour button_colour = 0x203452;
constexpr rgb_colour accent_colour = 0x4CDEE8;
constexpr rgb_colour ink_colour = 0xE5F0F8;
constexpr rgb_colour dim_colour = 0x91A8C2;

constexpr int32_t band_height = 46;

// The two big panels on the band: the centre pill and the tray.
struct band_panel {
    int32_t x, y, w, h, r;
};
band_panel centre_pill(int32_t cx, int32_t yt) { return {cx - 82, yt + 7, 164, 32, 10}; }
band_panel tray(int32_t w, int32_t yt) { return {w - 364, yt + 1, 358, 44, 10}; }

rounded_shape panel_cover(const band_panel &p) { return cover_shape(i386_look_panel_cover(p.x, p.y, p.w, p.h, p.r)); }

constexpr const char *language_labels[] = {"EN", "DE", "CZ"};
static_assert(look_count(language_labels) == look_languages);

// ---- the arcs icon ---------------------------------------------------------

// 22 x 22 cell around the centre (11, 15): three arcs in an upward wedge over
// a 3 x 3 dot. Row bits are columns from the left (bit 0 = column 0).
constexpr int32_t arcs_size = 22;

constexpr bool arcs_pixel(int32_t dx, int32_t dy) {
    const int32_t d = dx * dx + dy * dy;
    if (dy <= 1) return d <= 2;
    if (dx * dx > 4 * dy * dy) return false;
    for (int32_t radius = 3; radius <= 9; radius += 3) {
        if ((radius - 1) * (radius - 1) <= d && d <= (radius + 1) * (radius + 1)) return true;
    }
    return false;
}

struct arcs_rows {
    uint32_t row[arcs_size];
};

constexpr arcs_rows make_arcs() {
    arcs_rows a{};
    for (int32_t r = 0; r < arcs_size; ++r) {
        for (int32_t c = 0; c < arcs_size; ++c) {
            if (arcs_pixel(c - 11, 15 - r)) a.row[r] |= 1u << c;
        }
    }
    return a;
}

constexpr arcs_rows arcs = make_arcs();

constexpr int32_t arcs_pixels() {
    int32_t n = 0;
    for (int32_t r = 0; r < arcs_size; ++r) n += __builtin_popcount(arcs.row[r]);
    return n;
}
static_assert(arcs_pixels() == 96);

// The icon as rectangles, worked out when compiling: each row's runs of set
// pixels, a run that the rows below repeat exactly taken as one taller
// rectangle. Painted, they give the same pixels as the bits one by one.
struct arcs_rect {
    int32_t x, y, w, h;
};

struct arcs_rects {
    int32_t count;
    arcs_rect rect[arcs_pixels()];
};

constexpr arcs_rects make_arcs_rects() {
    arcs_rects out{};
    // Row q holds exactly the run [c, e) when its bits are set and the bits
    // just beside it are clear.
    const auto holds = [](int32_t q, int32_t c, int32_t e) {
        for (int32_t k = c - 1; k <= e; ++k) {
            const bool set = k >= 0 && k < arcs_size && (arcs.row[q] >> k & 1);
            if (set != (k >= c && k < e)) return false;
        }
        return true;
    };
    for (int32_t r = 0; r < arcs_size; ++r) {
        int32_t c = 0;
        while (c < arcs_size) {
            if (!(arcs.row[r] >> c & 1)) {
                ++c;
                continue;
            }
            int32_t e = c;
            while (e < arcs_size && (arcs.row[r] >> e & 1)) ++e;
            if (r == 0 || !holds(r - 1, c, e)) {
                int32_t rows = 1;
                while (r + rows < arcs_size && holds(r + rows, c, e)) ++rows;
                out.rect[out.count++] = {c, r, e - c, rows};
            }
            c = e;
        }
    }
    return out;
}

constexpr arcs_rects arcs_boxes = make_arcs_rects();
static_assert(arcs_boxes.count == 20);

void draw_arcs(int32_t x, int32_t y) {
    for (int32_t k = 0; k < arcs_boxes.count; ++k) {
        const arcs_rect &b = arcs_boxes.rect[k];
        i386_video_rect(x + b.x, y + b.y, b.w, b.h, ink_colour);
    }
}

// ---- the speaker icon ------------------------------------------------------

// A wave: a dot on each row from yc - reach to yc + reach, |dy| / 2 columns
// left of x; the dots of neighbouring rows in one column are one rectangle.
void speaker_wave(int32_t x, int32_t yc, int32_t reach) {
    int32_t dy = -reach;
    while (dy <= reach) {
        const int32_t column = (dy < 0 ? -dy : dy) / 2;
        int32_t end = dy + 1;
        while (end <= reach && (end < 0 ? -end : end) / 2 == column) ++end;
        i386_video_rect(x - column, yc + dy, 1, end - dy, ink_colour);
        dy = end;
    }
}

void draw_speaker(int32_t w, int32_t yt) {
    i386_video_rect(w - 243, yt + 19, 4, 7, ink_colour);
    for (int32_t i = 0; i < 6; ++i) {
        const int32_t rise = (3 * i) / 4;
        i386_video_rect(w - 239 + i, yt + 19 - rise, 1, 7 + 2 * rise, ink_colour);
    }
    speaker_wave(w - 229, yt + 22, 4);
    speaker_wave(w - 225, yt + 22, 7);
}

// ---- the clock -------------------------------------------------------------

void put2(char *at, int32_t v) {
    at[0] = static_cast<char>('0' + v / 10);
    at[1] = static_cast<char>('0' + v % 10);
}

// "hh:mm" and "dd.mm.yyyy" over the dashes when the reading is valid.
void clock_texts(const rtc_time &clock, char time[6], char date[11]) {
    if (!clock.valid) return;
    put2(time, clock.hours);
    put2(time + 3, clock.minutes);
    put2(date, clock.day);
    put2(date + 3, clock.month);
    put2(date + 6, clock.year / 100);
    put2(date + 8, clock.year % 100);
}

}  // namespace

// The band is one opaque rectangle across the bottom of the screen.
look_hole i386_look_taskbar_cover(int32_t w, int32_t h) { return {0, h - band_height, w, band_height}; }

void i386_look_taskbar(int32_t w, int32_t h, int32_t language, const rtc_time &clock) {
    const int32_t yt = h - band_height;
    const int32_t cx = w / 2;

    // The band below its top edge line, less the pill and the tray painted
    // on it later: the same pixels as the band painted whole and the rest
    // over it.
    const band_panel pill = centre_pill(cx, yt);
    const band_panel tray_panel = tray(w, yt);
    const rounded_shape over_band[] = {panel_cover(pill), panel_cover(tray_panel)};
    fill_rounded_visible(rounded(0, yt + 1, w, band_height - 1, 0), over_band, 2, band_colour);
    i386_video_rect(0, yt, w, 1, edge_colour);

    // Start mark: the emblem that also heads the start menu.
    i386_video_rect(15, yt + 12, 3, 21, accent_colour);
    i386_video_rect(15, yt + 30, 13, 3, accent_colour);
    draw_circle_outline(38, yt + 22, 10, accent_colour);
    draw_circle_outline(38, yt + 22, 9, accent_colour);

    icon_folder_line(69, yt + 11, 27, ink_colour, band_colour);
    icon_globe_line(114, yt + 9, 27, ink_colour, band_colour);
    icon_terminal_line(157, yt + 9, 27, ink_colour, band_colour);
    icon_settings_line(201, yt + 9, 27, ink_colour, band_colour);

    // Centre group: fixed decoration.
    i386_look_rounded_panel(pill.x, pill.y, pill.w, pill.h, pill.r, button_colour, edge_colour);
    i386_video_text(cx - 70, yt + 13, "<", ink_colour, button_colour);
    i386_video_text(cx - 42, yt + 13, "D1/1", ink_colour, button_colour);
    i386_video_text(cx + 2, yt + 13, "+", ink_colour, button_colour);
    i386_video_text(cx + 34, yt + 13, ">", ink_colour, button_colour);
    i386_look_rounded_panel(cx + 56, yt + 10, 20, 22, 6, band_colour, edge_colour);
    for (int32_t k = 0; k < 3; ++k) i386_video_rect(cx + 61, yt + 16 + 5 * k, 10, 1, ink_colour);

    // Tray, laid out from the right edge.
    i386_look_rounded_panel(tray_panel.x, tray_panel.y, tray_panel.w, tray_panel.h, tray_panel.r, band_colour,
                            edge_colour);
    i386_video_text(w - 353, yt + 13, ">", ink_colour, band_colour);
    i386_video_rect(w - 337, yt + 10, 1, 22, edge_colour);
    i386_video_rect(w - 329, yt + 12, arcs_size, arcs_size, band_colour);
    draw_arcs(w - 329, yt + 12);
    i386_video_rect(w - 300, yt + 10, 1, 22, edge_colour);
    i386_look_rounded_panel(w - 294, yt + 10, 24, 24, 6, button_colour, edge_colour);
    i386_video_text(w - 285, yt + 13, "A", accent_colour, button_colour);
    i386_video_text(w - 261, yt + 13, "-", ink_colour, band_colour);
    i386_video_rect(w - 245, yt + 11, 22, 22, band_colour);
    draw_speaker(w, yt);
    i386_video_text(w - 215, yt + 13, "+", ink_colour, band_colour);
    i386_video_text(w - 198, yt + 13, "--%", dim_colour, band_colour);
    i386_video_rect(w - 148, yt + 10, 1, 22, edge_colour);
    i386_look_rounded_panel(w - 141, yt + 10, 30, 24, 6, button_colour, edge_colour);
    i386_video_text(w - 133, yt + 13, language_labels[look_language(language)], accent_colour, button_colour);
    i386_video_rect(w - 99, yt + 10, 1, 22, edge_colour);

    char time[] = "--:--";
    char date[] = "--.--.----";
    clock_texts(clock, time, date);
    i386_video_text(w - 88, yt + 4, time, ink_colour, band_colour);
    i386_video_text(w - 88, yt + 23, date, dim_colour, band_colour);
}
