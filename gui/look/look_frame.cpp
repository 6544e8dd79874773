// A window's chrome (shadows, rounded body, title bar with icon, title and
// the three button glyphs, corner lines) and the mouse pointer.
#include "gui/look/look_primitives.h"
#include "gui/look/original_look.h"

namespace {

constexpr rgb_colour far_shadow = 0x040A17;
constexpr rgb_colour near_shadow = 0x070E1D;
constexpr rgb_colour outline_colour = 0x304668;
constexpr rgb_colour body_colour = 0x13223F;
constexpr rgb_colour icon_colour = 0x4CDEE8;
constexpr rgb_colour glyph_colour = 0xEAF0F8;

constexpr int32_t title_icon_size = 22;
constexpr int32_t outline_radius = 12;
// The far shadow lies this far right of and below the frame; the near one
// inside it.
constexpr int32_t far_shadow_dx = 7, far_shadow_dy = 9;

}  // namespace

// The outline and the body are both opaque: together a panel of the frame's
// size.
look_hole i386_look_window_cover(int32_t x, int32_t y, int32_t w, int32_t h) {
    return i386_look_panel_cover(x, y, w, h, outline_radius);
}

look_hole i386_look_window_extent(int32_t x, int32_t y, int32_t w, int32_t h) {
    return {x, y, w + far_shadow_dx, h + far_shadow_dy};
}

void i386_look_window_frame(int32_t x, int32_t y, int32_t w, int32_t h, const char *title, int32_t icon_kind) {
    i386_look_window_frame_around(x, y, w, h, title, icon_kind, nullptr, 0);
}

void i386_look_window_frame_around(int32_t x, int32_t y, int32_t w, int32_t h, const char *title, int32_t icon_kind,
                                   const look_hole *covers, int32_t count) {
    const int32_t right = x + w;
    // Shadows, outline and body, each painted only where the ones above it
    // leave it visible: a window costs about one fill of its area. A shape
    // with no area (w <= 0 or h <= 0; the body when w <= 2 or h <= 2) is empty.
    const rounded_shape far = rounded(x + far_shadow_dx, y + far_shadow_dy, w, h, outline_radius);
    const rounded_shape near = rounded(x + 4, y + 5, w, h, outline_radius);
    const rounded_shape edge = rounded(x, y, w, h, outline_radius);
    const rounded_shape body = rounded(x + 1, y + 1, w - 2, h - 2, outline_radius - 1);
    // The body lies inside the outline (its radius is one less, one pixel
    // in), so over the shadows the outline alone takes its place.
    const rounded_shape over_far[] = {near, edge};
    fill_rounded_visible(far, over_far, 2, far_shadow);
    fill_rounded_visible(near, over_far + 1, 1, near_shadow);
    // The body, the frame's biggest fill, also leaves out what the caller
    // covers later (its page's panel, the windows above, the menu): the
    // first covers that meet it.
    rounded_shape over_body[max_later_shapes];
    const int32_t covering = covers_meeting(body, covers, count, over_body);
    // The outline and body are the rounded panel of the outline's radius.
    rounded_panel_around(x, y, w, h, outline_radius, body_colour, outline_colour, over_body, covering);
    // The title bar is rows y + 1 to y + 35; the page starts at y + 37.
    i386_video_rect(x + 1, y + 36, w - 2, 1, outline_colour);

    switch (icon_kind) {
    case 1:
        icon_folder_line(x + 12, y + 9, title_icon_size, icon_colour, body_colour);
        break;
    case 2:
        icon_terminal_line(x + 12, y + 8, title_icon_size, icon_colour, body_colour);
        break;
    case 3:
        icon_settings_line(x + 12, y + 8, title_icon_size, icon_colour, body_colour);
        break;
    default:
        draw_circle_outline(x + 23, y + 19, 9, icon_colour);
        break;
    }
    i386_video_text(x + 42, y + 8, title, glyph_colour, body_colour);

    i386_video_rect(right - 79, y + 22, 12, 1, glyph_colour);
    border_rect(right - 54, y + 11, 12, 11, glyph_colour);
    for (int32_t k = 0; k < 9; ++k) {
        i386_video_rect(right - 25 + k, y + 14 + k, 1, 1, glyph_colour);
        i386_video_rect(right - 17 - k, y + 14 + k, 1, 1, glyph_colour);
    }

    i386_video_rect(right - 15, y + h - 5, 10, 1, outline_colour);
    i386_video_rect(right - 11, y + h - 9, 6, 1, outline_colour);
    i386_video_rect(right - 7, y + h - 13, 2, 1, outline_colour);
}

namespace {

constexpr rgb_colour pointer_outline = 0x080808;
constexpr rgb_colour pointer_fill = 0xFAFAFA;

// The arrow, row by row from the hot spot: 'o' outline, 'f' fill, '.' left
// untouched. The head is outlined at column 0 and column row / 2; the tail is
// two overlapping bands to the right of the head's slanted edge.
constexpr const char *pointer_rows[] = {
    "o",          "o",          "oo",         "oo",         "ofo",        "ofo",
    "offo",       "offo",       "offfo",      "offfofo",    "offffoo",    "offffoo",
    "offfffo",    "offfffoffo", "...offoffo", "...offoffo", "...offoffo", "......offo",
};
static_assert(look_count(pointer_rows) == 18);

constexpr int32_t pointer_pixels() {
    int32_t n = 0;
    for (const char *row : pointer_rows) {
        for (const char *p = row; *p; ++p) n += *p != '.';
    }
    return n;
}
static_assert(pointer_pixels() == 88);

// The same cells as fewer, taller rectangles: the arrow's outline as the
// steps of its silhouette, then the fill over its inside.
struct pointer_rect {
    int32_t x, y, w, h;
    char cell;
};

constexpr pointer_rect pointer_rects[] = {
    {0, 0, 1, 2, 'o'},  {0, 2, 2, 2, 'o'},  {0, 4, 3, 2, 'o'},  {0, 6, 4, 2, 'o'},  {0, 8, 5, 1, 'o'},
    {0, 9, 7, 4, 'o'},  {0, 13, 10, 1, 'o'}, {3, 14, 7, 3, 'o'}, {6, 17, 4, 1, 'o'},  {1, 4, 1, 2, 'f'},
    {1, 6, 2, 2, 'f'},  {1, 8, 3, 6, 'f'},  {5, 9, 1, 1, 'f'},  {4, 10, 1, 7, 'f'}, {5, 12, 1, 5, 'f'},
    {7, 13, 2, 5, 'f'},
};

// Painting the rectangles in order leaves exactly the cells of the rows.
constexpr bool rects_paint_the_rows() {
    constexpr int32_t width = 12;
    char cells[18][width] = {};
    for (auto &row : cells) {
        for (char &c : row) c = '.';
    }
    for (const pointer_rect &r : pointer_rects) {
        for (int32_t y = r.y; y < r.y + r.h; ++y) {
            for (int32_t x = r.x; x < r.x + r.w; ++x) cells[y][x] = r.cell;
        }
    }
    for (int32_t y = 0; y < 18; ++y) {
        int32_t x = 0;
        for (; pointer_rows[y][x]; ++x) {
            if (cells[y][x] != pointer_rows[y][x]) return false;
        }
        for (; x < width; ++x) {
            if (cells[y][x] != '.') return false;
        }
    }
    return true;
}
static_assert(rects_paint_the_rows());

}  // namespace

look_hole i386_look_cursor_extent(int32_t x, int32_t y) {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const pointer_rect &r : pointer_rects) {
        x0 = r.x < x0 ? r.x : x0;
        y0 = r.y < y0 ? r.y : y0;
        x1 = r.x + r.w > x1 ? r.x + r.w : x1;
        y1 = r.y + r.h > y1 ? r.y + r.h : y1;
    }
    return {x + x0, y + y0, x1 - x0, y1 - y0};
}

void i386_look_cursor_draw(int32_t x, int32_t y) {
    for (const pointer_rect &r : pointer_rects) {
        i386_video_rect(x + r.x, y + r.y, r.w, r.h, r.cell == 'o' ? pointer_outline : pointer_fill);
    }
}
