// The look's primitives: outlines, midpoint circles, rounded fills, the
// rounded panel and the four line icons. Every shape is a run of
// i386_video_rect calls; nothing here keeps state.
#include "gui/look/look_primitives.h"
#include "gui/look/original_look.h"

void border_rect(int32_t x, int32_t y, int32_t w, int32_t h, rgb_colour colour) {
    i386_video_rect(x, y, w, 1, colour);
    i386_video_rect(x, y + h - 1, w, 1, colour);
    i386_video_rect(x, y, 1, h, colour);
    i386_video_rect(x + w - 1, y, 1, h, colour);
}

static void dot(int32_t x, int32_t y, rgb_colour colour) { i386_video_rect(x, y, 1, 1, colour); }

// The midpoint circle, its steps gathered into runs with the same px: in
// each octant the points of a run are one horizontal or vertical line, so
// eight rectangles paint the same pixels as the run's single points.
void draw_circle_outline(int32_t cx, int32_t cy, int32_t r, rgb_colour colour) {
    if (r <= 0) return;
    int32_t px = r;
    int32_t py = 0;
    int32_t d = 1 - r;
    while (py <= px) {
        const int32_t x = px;
        const int32_t first = py;
        do {
            ++py;
            if (d < 0) {
                d += 2 * py + 1;
            } else {
                --px;
                d += 2 * (py - px) + 1;
            }
        } while (py <= px && px == x);
        const int32_t last = py - 1;
        const int32_t n = py - first;
        if (first == 0) {
            // The first run's mirror images share its row or column py = 0:
            // each pair is one line through the centre.
            i386_video_rect(cx + x, cy - last, 1, 2 * n - 1, colour);
            i386_video_rect(cx - last, cy + x, 2 * n - 1, 1, colour);
            i386_video_rect(cx - x, cy - last, 1, 2 * n - 1, colour);
            i386_video_rect(cx - last, cy - x, 2 * n - 1, 1, colour);
            continue;
        }
        i386_video_rect(cx + x, cy + first, 1, n, colour);  // (cx + px, cy + py)
        i386_video_rect(cx + first, cy + x, n, 1, colour);  // (cx + py, cy + px)
        i386_video_rect(cx - last, cy + x, n, 1, colour);   // (cx - py, cy + px)
        i386_video_rect(cx - x, cy + first, 1, n, colour);  // (cx - px, cy + py)
        i386_video_rect(cx - x, cy - last, 1, n, colour);   // (cx - px, cy - py)
        i386_video_rect(cx - last, cy - x, n, 1, colour);   // (cx - py, cy - px)
        i386_video_rect(cx + first, cy - x, n, 1, colour);  // (cx + py, cy - px)
        i386_video_rect(cx + x, cy - last, 1, n, colour);   // (cx + px, cy - py)
    }
}

// Columns a row dy above or below the corner circle's centre row is cut by:
// r - t for the largest t in 0..r with t*t + dy*dy <= r*r.
static int32_t corner_inset(int32_t r, int32_t dy) {
    // Every radius a screen can show has 32-bit products, which the 32-bit
    // kernel multiplies in one instruction.
    if (r <= 46340) {
        const int32_t limit = r * r - dy * dy;
        int32_t t = r;
        while (t > 0 && t * t > limit) --t;
        return r - t;
    }
    // A radius clamped from a huge box needs 64 bits.
    const int64_t limit = static_cast<int64_t>(r) * r - static_cast<int64_t>(dy) * dy;
    int32_t t = r;
    while (t > 0 && static_cast<int64_t>(t) * t > limit) --t;
    return r - t;
}

rounded_shape rounded(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r) {
    if (w <= 0 || h <= 0) return {x, y, 0, 0, 0};
    int32_t rr = r > 0 ? r : 0;
    if (2 * static_cast<int64_t>(rr) > w) rr = w / 2;
    if (h < 2 * rr) rr = h / 2;
    return {x, y, w, h, rr};
}

// A shape with the insets of its corner rows worked out once, in its own
// record: inset[dy] for dy = 1 to r. The radii in use (window 12 and 11,
// menu 15, panels 5 to 10) all fit; a bigger radius searches row by row.
constexpr int32_t kept_radius = 32;

struct shape_rows {
    rounded_shape s;
    bool kept;
    uint8_t inset[kept_radius + 1];
};

static void prepare(shape_rows &rows, const rounded_shape &s) {
    rows.s = s;
    rows.kept = s.r <= kept_radius;
    if (!rows.kept) return;
    // t only shrinks as dy grows, so one pass finds it for every row.
    const int32_t r = s.r;
    int32_t t = r;
    for (int32_t dy = 1; dy <= r; ++dy) {
        const int32_t limit = r * r - dy * dy;
        while (t > 0 && t * t > limit) --t;
        rows.inset[dy] = static_cast<uint8_t>(r - t);
    }
}

static inline int32_t inset_at(const shape_rows &rows, int32_t dy) {
    return rows.kept ? rows.inset[dy] : corner_inset(rows.s.r, dy);
}

// The span, run and piece work below is written once for a coordinate type:
// int64_t, in which no edge of any shape can wrap, and int32_t for the
// shapes of every frame, which lie within a few screens of the screen (see
// near_screen) and which the 32-bit kernel works out in single registers.

// The columns [left, right) of screen row yy that the shape covers; empty
// when left >= right. Asked for every shape on every row that is worked
// out, so it is built into each caller rather than called.
template <typename coord>
[[gnu::always_inline]] static inline void row_span(const shape_rows &rows, coord yy, coord &left, coord &right) {
    const rounded_shape &s = rows.s;
    const coord i = yy - s.y;
    if (s.h <= 0 || i < 0 || i >= s.h) {
        left = right = 0;
        return;
    }
    int32_t inset = 0;
    if (i < s.r) {
        inset = inset_at(rows, s.r - static_cast<int32_t>(i));
    } else if (i >= s.h - s.r) {
        inset = inset_at(rows, s.r - (s.h - 1 - static_cast<int32_t>(i)));
    }
    left = static_cast<coord>(s.x) + inset;
    right = static_cast<coord>(s.x) + s.w - inset;
}

constexpr int32_t max_later = max_later_shapes;

// What one row of a shape leaves visible around the later shapes, cut to the
// screen's columns: at most one piece more than there are later shapes, left
// to right.
struct row_pieces {
    int32_t count;
    int32_t left[max_later + 1];
    int32_t right[max_later + 1];
};

template <typename coord>
static void visible_pieces(const shape_rows &shape, const shape_rows *later, int32_t count, coord yy, coord screen_w,
                           row_pieces &out) {
    out.count = 0;
    coord left, right;
    row_span(shape, yy, left, right);
    if (left < 0) left = 0;
    if (right > screen_w) right = screen_w;
    if (right <= left) return;
    // The later spans of this row in order of their left ends.
    coord cover_left[max_later], cover_right[max_later];
    int32_t covers = 0;
    for (int32_t k = 0; k < count; ++k) {
        coord a, b;
        row_span(later[k], yy, a, b);
        if (b <= a) continue;
        int32_t at = covers++;
        while (at > 0 && cover_left[at - 1] > a) {
            cover_left[at] = cover_left[at - 1];
            cover_right[at] = cover_right[at - 1];
            --at;
        }
        cover_left[at] = a;
        cover_right[at] = b;
    }
    coord from = left;
    for (int32_t k = 0; k <= covers && from < right; ++k) {
        const coord to = k < covers && cover_left[k] < right ? cover_left[k] : right;
        if (to > from) {
            out.left[out.count] = static_cast<int32_t>(from);
            out.right[out.count] = static_cast<int32_t>(to);
            ++out.count;
        }
        if (k < covers && cover_right[k] > from) from = cover_right[k];
    }
}

static bool same_pieces(const row_pieces &a, const row_pieces &b) {
    if (a.count != b.count) return false;
    for (int32_t k = 0; k < a.count; ++k) {
        if (a.left[k] != b.left[k] || a.right[k] != b.right[k]) return false;
    }
    return true;
}

// Rows from screen row yy on over which shape s surely keeps its span: up to
// its top while above it, to the end of its straight stretch inside it, one
// in a corner row, and "for good" (more rows than any screen has) below it.
constexpr int32_t for_good = 1 << 29;

template <typename coord>
static coord steady_rows(const rounded_shape &s, coord yy) {
    const coord i = yy - s.y;
    if (s.h <= 0 || i >= s.h) return for_good;
    if (i < 0) return -i;
    if (i >= s.r && i < s.h - s.r) return s.h - s.r - i;
    return 1;
}

// Rows from yy on over which neither the shape nor a later one changes.
template <typename coord>
static coord steady_rows(const shape_rows &shape, const shape_rows *later, int32_t count, coord yy) {
    coord rows = steady_rows(shape.s, yy);
    for (int32_t k = 0; k < count; ++k) {
        const coord n = steady_rows(later[k].s, yy);
        if (n < rows) rows = n;
    }
    return rows;
}

// Whether two shapes' boxes share a pixel; a later shape whose box misses
// the shape's takes nothing from it.
static bool boxes_meet(const rounded_shape &a, const rounded_shape &b) {
    return b.h > 0 && static_cast<int64_t>(b.x) < static_cast<int64_t>(a.x) + a.w &&
           static_cast<int64_t>(a.x) < static_cast<int64_t>(b.x) + b.w &&
           static_cast<int64_t>(b.y) < static_cast<int64_t>(a.y) + a.h &&
           static_cast<int64_t>(a.y) < static_cast<int64_t>(b.y) + b.h;
}

// Rows first to end - 1 (shape rows, end <= r) of a top or bottom corner of
// a shape with nothing over it, found by the search as it goes: shape row i
// lies dy = r - i from the centre row, and t only shrinks as dy grows, so
// the rows are walked from end - 1 up to first, and the rows that keep t
// (t * t still within r * r - dy * dy) share one rectangle. square holds
// r * r: int32_t for every radius a screen can show, int64_t past that.
template <typename square>
static void corner_rows(const rounded_shape &s, int32_t first, int32_t end, bool top, rgb_colour colour) {
    const int32_t r = s.r;
    const int32_t last = r - first;
    // limit = r * r - dy * dy and tt = t * t follow dy and t by their
    // differences: (dy + 1)^2 = dy^2 + 2 dy + 1, (t - 1)^2 = t^2 - 2 t + 1.
    int32_t dy = r - end + 1;
    square limit = static_cast<square>(r) * r - static_cast<square>(dy) * dy;
    int32_t t = r;
    square tt = static_cast<square>(r) * r;
    while (dy <= last) {
        while (t > 0 && tt > limit) {
            tt -= 2 * static_cast<square>(t) - 1;
            --t;
        }
        // The rows after dy that keep t.
        int32_t next = dy + 1;
        limit -= 2 * static_cast<square>(dy) + 1;
        while (next <= last && tt <= limit) {
            limit -= 2 * static_cast<square>(next) + 1;
            ++next;
        }
        const int32_t n = next - dy;
        const int32_t inset = r - t;
        // The run is shape rows i to i + n - 1. A top corner's row i is
        // shape row i, a bottom corner's row h - 1 - i; the caller passes
        // only rows on the screen, so y cannot wrap. The left end can lie
        // past 2^31 when the shape reaches far off the right edge: then
        // nothing of it is on the screen.
        const int32_t i = r - (dy + n - 1);
        const int32_t y = top ? s.y + i : s.y + s.h - i - n;
        const int64_t left = static_cast<int64_t>(s.x) + inset;
        if (left <= INT32_MAX) i386_video_rect(static_cast<int32_t>(left), y, s.w - 2 * inset, n, colour);
        dy = next;
    }
}

static void corner_rows_any(const rounded_shape &s, int32_t first, int32_t end, bool top, rgb_colour colour) {
    if (s.r <= 46340) {
        corner_rows<int32_t>(s, first, end, top, colour);
    } else {
        corner_rows<int64_t>(s, first, end, top, colour);
    }
}

// Shape rows from to to - 1 of the shape alone: its top corner rows, its
// straight middle as one rectangle and its bottom corner rows, each only as
// far as it is on the screen.
static void fill_rounded_alone(const rounded_shape &s, int64_t from, int64_t to, int64_t screen_h, rgb_colour colour) {
    // The shape rows on the screen: from on to off - 1.
    int64_t on = s.y < 0 ? -static_cast<int64_t>(s.y) : 0;
    int64_t off = screen_h - s.y < s.h ? screen_h - s.y : s.h;
    if (on < from) on = from;
    if (off > to) off = to;
    if (off <= on) return;
    const auto cut = [](int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v); };
    corner_rows_any(s, cut(on, 0, s.r), cut(off, 0, s.r), true, colour);
    const int32_t mid_from = cut(on, s.r, s.h - s.r);
    const int32_t mid_to = cut(off, s.r, s.h - s.r);
    if (mid_to > mid_from) i386_video_rect(s.x, s.y + mid_from, s.w, mid_to - mid_from, colour);
    // Bottom corner row i is shape row h - 1 - i.
    corner_rows_any(s, cut(s.h - off, 0, s.r), cut(s.h - on, 0, s.r), false, colour);
}

// Whether every edge of the shape lies within 2^28 pixels of the origin, so
// that its row, span and run sums (a screen is at most 3840 x 2160) fit in
// 32 bits.
static bool near_screen(const rounded_shape &s) {
    constexpr int64_t near = int64_t{1} << 28;
    const int64_t x1 = static_cast<int64_t>(s.x) + s.w, y1 = static_cast<int64_t>(s.y) + s.h;
    return s.x > -near && s.y > -near && x1 < near && y1 < near;
}

static bool all_near_screen(const shape_rows *shapes, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        if (!near_screen(shapes[k].s)) return false;
    }
    return true;
}

// The runs of the shape's rows on the screen from screen row top to stop - 1,
// each painted as one rectangle per visible piece.
template <typename coord>
static void paint_runs(const shape_rows &shape, const shape_rows *later, int32_t count, coord screen_w, coord screen_h,
                       coord top, coord stop, rgb_colour colour) {
    const rounded_shape &s = shape.s;
    const coord bottom = static_cast<coord>(s.y) + s.h;
    coord end = bottom < screen_h ? bottom : screen_h;
    if (end > stop) end = stop;
    coord yy = s.y > 0 ? s.y : 0;
    if (yy < top) yy = top;
    // Rows with the same visible pieces are painted together, one rectangle
    // per piece: a shape is one colour, so the pixels are those of one
    // rectangle per row, for a fraction of the calls.
    // Two buffers take turns: the run's pieces and the next row's.
    row_pieces buffers[2];
    row_pieces *pieces = &buffers[0];
    row_pieces *next = &buffers[1];
    next->count = 0;
    visible_pieces(shape, later, count, yy, screen_w, *pieces);
    while (yy < end) {
        // The shape's own rows end its run, so it never passes the shape.
        coord run = steady_rows(shape, later, count, yy);
        // Corner rows that happen to repeat these pieces join the run; the
        // first row that does not begins the next run.
        while (yy + run < end) {
            visible_pieces(shape, later, count, yy + run, screen_w, *next);
            if (!same_pieces(*next, *pieces)) break;
            run += steady_rows(shape, later, count, yy + run);
        }
        if (yy + run > end) run = end - yy;
        for (int32_t k = 0; k < pieces->count; ++k) {
            i386_video_rect(pieces->left[k], static_cast<int32_t>(yy), pieces->right[k] - pieces->left[k],
                            static_cast<int32_t>(run), colour);
        }
        yy += run;
        row_pieces *const done = pieces;
        pieces = next;
        next = done;
    }
}

int32_t covers_meeting(const rounded_shape &shape, const look_hole *covers, int32_t count, rounded_shape *out) {
    int32_t meeting = 0;
    for (int32_t k = 0; k < count && meeting < max_later_shapes; ++k) {
        const rounded_shape c = cover_shape(covers[k]);
        if (boxes_meet(shape, c)) out[meeting++] = c;
    }
    return meeting;
}

void fill_rounded_visible(const rounded_shape &shape_in, const rounded_shape *later_in, int32_t count,
                          rgb_colour colour) {
    if (shape_in.h <= 0) return;
    shape_rows later[max_later];
    // Only the later shapes that meet this one matter, up to max_later of them.
    int32_t meeting = 0;
    for (int32_t k = 0; k < count && meeting < max_later; ++k) {
        if (boxes_meet(shape_in, later_in[k])) prepare(later[meeting++], later_in[k]);
    }
    count = meeting;
    const rounded_shape &s = shape_in;
    // Only the rows and columns on the screen are worked out; the rest would
    // be clipped away.
    const int64_t screen_w = i386_video_width();
    const int64_t screen_h = i386_video_height();
    if (count == 0) {
        fill_rounded_alone(s, 0, s.h, screen_h, colour);
        return;
    }
    shape_rows shape;
    prepare(shape, s);
    if (near_screen(s) && all_near_screen(later, count)) {
        // The shape's rows above and below every later shape are the shape
        // alone (a panel's covers sit inside it, clear of its corners):
        // shape rows from to to - 1 are the ones a later shape reaches.
        int32_t top = later[0].s.y, stop = later[0].s.y + later[0].s.h;
        for (int32_t k = 1; k < count; ++k) {
            if (later[k].s.y < top) top = later[k].s.y;
            if (later[k].s.y + later[k].s.h > stop) stop = later[k].s.y + later[k].s.h;
        }
        const int32_t from = top - s.y > 0 ? top - s.y : 0;
        const int32_t to = stop - s.y < s.h ? stop - s.y : s.h;
        fill_rounded_alone(s, 0, from, screen_h, colour);
        paint_runs<int32_t>(shape, later, count, static_cast<int32_t>(screen_w), static_cast<int32_t>(screen_h),
                            s.y + from, s.y + to, colour);
        fill_rounded_alone(s, to, s.h, screen_h, colour);
    } else {
        paint_runs<int64_t>(shape, later, count, screen_w, screen_h, INT64_MIN, INT64_MAX, colour);
    }
}

// What one row of a panel's border leaves around its inner shape, cut to the
// screen's columns: at most two pieces, left to right.
struct ring_pieces {
    int32_t count;
    int32_t left[2], right[2];
};

[[gnu::always_inline]] static inline void ring_row(const shape_rows &outer, const shape_rows &inner, int32_t yy,
                                                   int32_t screen_w, ring_pieces &out) {
    int32_t left, right, a, b;
    row_span<int32_t>(outer, yy, left, right);
    row_span<int32_t>(inner, yy, a, b);
    if (left < 0) left = 0;
    if (right > screen_w) right = screen_w;
    out.count = 0;
    if (right <= left) return;
    if (b <= a) {
        out.left[0] = left;
        out.right[0] = right;
        out.count = 1;
        return;
    }
    const int32_t to = a < right ? a : right;
    const int32_t from = b > left ? b : left;
    if (to > left) {
        out.left[out.count] = left;
        out.right[out.count++] = to;
    }
    if (right > from) {
        out.left[out.count] = from;
        out.right[out.count++] = right;
    }
}

static bool same_ring_pieces(const ring_pieces &a, const ring_pieces &b) {
    if (a.count != b.count) return false;
    for (int32_t k = 0; k < a.count; ++k) {
        if (a.left[k] != b.left[k] || a.right[k] != b.right[k]) return false;
    }
    return true;
}

static void paint_ring_pieces(const ring_pieces &p, int32_t y, int32_t rows, rgb_colour colour) {
    for (int32_t k = 0; k < p.count; ++k) i386_video_rect(p.left[k], y, p.right[k] - p.left[k], rows, colour);
}

// A panel's border: the outer shape less the inner one a pixel inside it.
// Wholly on the screen, it is the corner runs that the two shapes' searches
// give as they go; otherwise it is found row by row from the two shapes' spans
// without sorting. Rows with the same pieces are painted together, and the
// straight stretch where neither shape has a corner (outer rows m0 to
// h - m0 - 1) is one run. The outer shape is near the screen, so every sum
// fits in 32 bits.
static void fill_ring(const rounded_shape &s, const rounded_shape &inner_s, int32_t screen_w, int32_t screen_h,
                      rgb_colour colour) {
    const int32_t m0 = s.r > inner_s.r + 1 ? s.r : inner_s.r + 1;
    const int32_t m1 = s.h - m0;
    if (m1 > m0 && s.r >= 1 && s.r <= 46340 && inner_s.r == s.r - 1 && s.x >= 0 && s.y >= 0 &&
        s.x + s.w <= screen_w && s.y + s.h <= screen_h) {
        // Wholly on the screen, the inner radius one less: the top corner rows
        // 1 to r - 1 as runs of rows that leave the same piece [left, right)
        // (from the panel's left edge), each painted at all four corners;
        // then the top and bottom rows between the corners and the two
        // sides between them. Outer row i = r - dy lies over inner row
        // i - 1, also dy from the inner centre row; both searches walk dy
        // up from 1, their t only shrinking.
        const int32_t r = s.r;
        const int32_t bottom = s.y + s.h;
        const auto paint_corners = [&](int32_t from, int32_t rows, int32_t left, int32_t right) {
            const int32_t width = right - left;
            const int32_t right_x = s.x + s.w - right;
            i386_video_rect(s.x + left, s.y + from, width, rows, colour);
            i386_video_rect(right_x, s.y + from, width, rows, colour);
            i386_video_rect(s.x + left, bottom - from - rows, width, rows, colour);
            i386_video_rect(right_x, bottom - from - rows, width, rows, colour);
        };
        i386_video_rect(s.x + r, s.y, s.w - 2 * r, 1, colour);
        i386_video_rect(s.x + r, bottom - 1, s.w - 2 * r, 1, colour);
        // As in corner_rows, the squares follow dy and t by their differences.
        int32_t t_outer = r, t_inner = r - 1;
        int32_t tt_outer = r * r, tt_inner = (r - 1) * (r - 1);
        int32_t limit_outer = tt_outer, limit_inner = tt_inner;
        int32_t rows = 0, left = 0, right = 0;
        for (int32_t dy = 1; dy < r; ++dy) {
            limit_outer -= 2 * dy - 1;
            limit_inner -= 2 * dy - 1;
            while (t_outer > 0 && tt_outer > limit_outer) tt_outer -= 2 * t_outer-- - 1;
            while (t_inner > 0 && tt_inner > limit_inner) tt_inner -= 2 * t_inner-- - 1;
            const int32_t l = r - t_outer;
            const int32_t e = 1 + (r - 1 - t_inner);
            if (rows > 0 && l == left && e == right) {
                ++rows;
                continue;
            }
            // The run ending at dy - 1 is outer rows r - dy + 1 on.
            if (rows > 0) paint_corners(r - dy + 1, rows, left, right);
            // Where the inner shape reaches the outer edge the row has no
            // piece and starts no run.
            rows = e > l ? 1 : 0;
            left = l;
            right = e;
        }
        if (rows > 0) paint_corners(1, rows, left, right);
        i386_video_rect(s.x, s.y + r, 1, s.h - 2 * r, colour);
        i386_video_rect(s.x + s.w - 1, s.y + r, 1, s.h - 2 * r, colour);
        return;
    }
    shape_rows outer, inner;
    prepare(outer, s);
    prepare(inner, inner_s);
    ring_pieces run, row;
    if (m1 > m0 && s.y >= 0 && s.y + s.h <= screen_h) {
        // Wholly on the screen's rows: the bottom corner rows mirror the
        // top ones, so each run of top rows is painted at both ends, and
        // the last one joins the straight stretch when its pieces go on.
        int32_t run_from = 0;
        ring_row(outer, inner, s.y, screen_w, run);
        for (int32_t i = 1; i <= m0; ++i) {
            ring_row(outer, inner, s.y + i, screen_w, row);
            if (same_ring_pieces(row, run)) continue;
            paint_ring_pieces(run, s.y + run_from, i - run_from, colour);
            paint_ring_pieces(run, s.y + s.h - i, i - run_from, colour);
            run = row;
            run_from = i;
        }
        // The run holds the straight stretch, perhaps with corner rows of
        // the same pieces before it, and their mirror images after it.
        paint_ring_pieces(run, s.y + run_from, s.h - 2 * run_from, colour);
        return;
    }
    const int32_t on = s.y < 0 ? -s.y : 0;
    const int32_t off = screen_h - s.y < s.h ? screen_h - s.y : s.h;
    int32_t run_from = 0, run_rows = 0;
    run.count = 0;
    for (int32_t i = on; i < off;) {
        ring_row(outer, inner, s.y + i, screen_w, row);
        const int32_t n = i >= m0 && i < m1 ? (m1 < off ? m1 : off) - i : 1;
        if (run_rows > 0 && same_ring_pieces(row, run)) {
            run_rows += n;
        } else {
            paint_ring_pieces(run, s.y + run_from, run_rows, colour);
            run = row;
            run_from = i;
            run_rows = n;
        }
        i += n;
    }
    paint_ring_pieces(run, s.y + run_from, run_rows, colour);
}

void fill_rounded_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, rgb_colour colour) {
    fill_rounded_visible(rounded(x, y, w, h, r), nullptr, 0, colour);
}

// The border shape is painted whole (border and fill are both opaque): its
// rows between the corners span its full width, its columns between them
// its full height. Of these two rectangles the larger one.
look_hole i386_look_panel_cover(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r) {
    const rounded_shape s = rounded(x, y, w, h, r);
    if (s.w > s.h) return {s.x + s.r, s.y, s.w - 2 * s.r, s.h};
    return {s.x, s.y + s.r, s.w, s.h - 2 * s.r};
}

// The border colour goes only where the inner fill, painted next, leaves it.
// The inner shape is empty unless w > 2 and h > 2.
void i386_look_rounded_panel(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, rgb_colour fill,
                             rgb_colour border) {
    rounded_panel_around(x, y, w, h, r, fill, border, nullptr, 0);
}

void rounded_panel_around(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, rgb_colour fill, rgb_colour border,
                          const rounded_shape *later, int32_t count) {
    const rounded_shape outer = rounded(x, y, w, h, r);
    const rounded_shape inner = rounded(x + 1, y + 1, w - 2, h - 2, (r > 1 ? r : 1) - 1);
    if (inner.h > 0 && near_screen(outer)) {
        fill_ring(outer, inner, i386_video_width(), i386_video_height(), border);
    } else {
        fill_rounded_visible(outer, &inner, 1, border);
    }
    fill_rounded_visible(inner, later, count, fill);
}

void icon_folder_line(int32_t x, int32_t y, int32_t s, rgb_colour line, rgb_colour bg) {
    const int32_t h = (3 * s) / 4;
    i386_video_rect(x, y, s, h, bg);
    i386_video_rect(x + 2, y + 5, s - 4, 2, line);
    i386_video_rect(x + 2, y + h - 3, s - 4, 2, line);
    i386_video_rect(x + 2, y + 5, 2, h - 7, line);
    i386_video_rect(x + s - 4, y + 5, 2, h - 7, line);
    i386_video_rect(x + 5, y + 1, s / 3, 2, line);
    i386_video_rect(x + 5, y + 1, 2, 5, line);
    i386_video_rect(x + s / 3 + 4, y + 3, s / 4, 2, line);
}

void icon_globe_line(int32_t x, int32_t y, int32_t s, rgb_colour line, rgb_colour bg) {
    const int32_t g = s / 2;
    i386_video_rect(x, y, s, s, bg);
    draw_circle_outline(x + g, y + g, g - 2, line);
    i386_video_rect(x + g, y + 3, 1, 2 * g - 5, line);
    i386_video_rect(x + 3, y + g, 2 * g - 5, 1, line);
    draw_circle_outline(x + g, y + g, s / 4 - 1, line);
}

void icon_terminal_line(int32_t x, int32_t y, int32_t s, rgb_colour line, rgb_colour bg) {
    const int32_t t = s / 3;
    const int32_t y1 = y + t;
    i386_video_rect(x, y, s, s, bg);
    i386_video_rect(x + 3, y1, 5, 2, line);
    // The prompt's slanted stroke, stepping down and to the left.
    for (int32_t k = 0; k < 4; ++k) dot(x + 8 - k, y1 + 2 + k, line);
    i386_video_rect(x + s / 2, y1 + 6, t, 2, line);
}

void icon_settings_line(int32_t x, int32_t y, int32_t s, rgb_colour line, rgb_colour bg) {
    const int32_t cx = x + s / 2;
    const int32_t cy = y + s / 2;
    i386_video_rect(x, y, s, s, bg);
    draw_circle_outline(cx, cy, s / 4, line);
    draw_circle_outline(cx, cy, s / 8, line);
    i386_video_rect(cx - 1, y + 2, 2, 5, line);
    i386_video_rect(cx - 1, y + s - 7, 2, 5, line);
    i386_video_rect(x + 2, cy - 1, 5, 2, line);
    i386_video_rect(x + s - 7, cy - 1, 5, 2, line);
}

void i386_look_rounded_panel_around(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, rgb_colour fill,
                                    rgb_colour border, const look_hole *covers, int32_t count) {
    const rounded_shape inner = rounded(x + 1, y + 1, w - 2, h - 2, (r > 1 ? r : 1) - 1);
    rounded_shape later[max_later_shapes];
    const int32_t meeting = covers_meeting(inner, covers, count, later);
    rounded_panel_around(x, y, w, h, r, fill, border, later, meeting);
}
