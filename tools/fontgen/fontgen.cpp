// fontgen: rasterises the UI font table (U+0020..U+017F, 7 x 13 cells of
// 4-bit coverage) from a TrueType font with FreeType and writes it as a C++
// source file. A 64-bit host program, run by `make font`:
//     fontgen FONT.ttf OUTPUT.cpp
// The output depends only on the font file and the constants below.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <array>
#include <string>
#include <vector>

namespace {

constexpr int cell_w = 7;
constexpr int cell_h = 13;
constexpr int first = 0x20;
constexpr int last = 0x17F;
constexpr int baseline = 10;  // rows above it: 0..9

// The heights every glyph is aligned to, in pixels above the baseline:
// capitals and digits 8 (rows 2 to 9), small letters 6 (rows 4 to 9),
// ascenders 9 (row 1), descenders 2 below (rows 10 and 11).
constexpr double cap_px = 8.0;
constexpr double x_px = 6.0;
constexpr double ascender_px = 9.0;
// Descenders end at the bottom of row 11; only a few glyphs reach row 12.
constexpr double descent_px = 2.0;
constexpr double low_descent_px = 3.0;
// Coverage is raised to this power before it is cut to 4 bits; below 1 the
// thin anti-aliased edges get a little more ink.
constexpr double coverage_gamma = 0.85;

// Margin around the cell in the work bitmap, to notice ink the cell loses.
constexpr int margin = 4;
constexpr int work_w = cell_w + 2 * margin;
constexpr int work_h = cell_h + 2 * margin;

struct point {
    double x, y;  // pixels, origin at the pen on the baseline, y upwards
};

struct contour {
    int from, to;  // point indices, inclusive
    double x0, x1, y0, y1;
};

bool blank(int c) { return c == 0x20 || c == 0xA0 || c == 0xAD; }
bool boxed(int c) { return c >= 0x7F && c <= 0x9F; }
// The commas below (and the underscore) may use row 12.
bool reaches_row_12(int c) {
    switch (c) {
    case '_':
    case 0x122: case 0x123: case 0x136: case 0x137: case 0x13B: case 0x13C:
    case 0x145: case 0x146: case 0x156: case 0x157:
        return true;
    default:
        return false;
    }
}

// Outlines come unhinted; the heights are aligned here (see remap). With
// horizontal_hinting the x coordinates come from FreeType's auto-hinter,
// which moves vertical stems onto whole pixels.
constexpr FT_Int32 plain_load = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
constexpr FT_Int32 hinted_load = FT_LOAD_TARGET_NORMAL | FT_LOAD_FORCE_AUTOHINT | FT_LOAD_NO_BITMAP;
constexpr bool horizontal_hinting = true;

FT_Library library;
FT_Face face;

// The vertical alignment: a piecewise linear map from the scaled font's
// heights to the cell's, flat over each overshoot so that round letters end
// on the same row as flat ones.
struct knot {
    double from, to;
};
std::vector<knot> knots;

double remap(double y) {
    if (y <= knots.front().from) return y - knots.front().from + knots.front().to;
    for (size_t i = 1; i < knots.size(); ++i) {
        const knot &a = knots[i - 1], &b = knots[i];
        if (y <= b.from) return a.to + (y - a.from) * (b.to - a.to) / (b.from - a.from);
    }
    return y - knots.back().from + knots.back().to;
}

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "fontgen: %s\n", what);
    exit(1);
}

void bounds(const std::vector<point> &pts, contour &k) {
    k.x0 = k.y0 = 1e9;
    k.x1 = k.y1 = -1e9;
    for (int i = k.from; i <= k.to; ++i) {
        k.x0 = fmin(k.x0, pts[i].x);
        k.x1 = fmax(k.x1, pts[i].x);
        k.y0 = fmin(k.y0, pts[i].y);
        k.y1 = fmax(k.y1, pts[i].y);
    }
}

// Renders the outline (with pts in place of its points, shifted right by dx)
// into the work bitmap: 8-bit coverage, work_w x work_h, cell at (margin, margin).
void render(FT_Outline *outline, const std::vector<point> &pts, double dx, uint8_t *out) {
    for (size_t i = 0; i < pts.size(); ++i) {
        outline->points[i].x = lround((pts[i].x + dx + margin) * 64);
        outline->points[i].y = lround((pts[i].y + (cell_h - baseline) + margin) * 64);
    }
    memset(out, 0, work_w * work_h);
    FT_Bitmap bitmap;
    FT_Bitmap_Init(&bitmap);
    bitmap.rows = work_h;
    bitmap.width = work_w;
    bitmap.pitch = work_w;
    bitmap.buffer = out;
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    if (FT_Outline_Get_Bitmap(library, outline, &bitmap)) fail("cannot render an outline");
}

// The sum of squared coverage: larger when the same ink falls on fewer pixels.
double sharpness(const uint8_t *work) {
    double s = 0;
    for (int i = 0; i < work_w * work_h; ++i) s += static_cast<double>(work[i]) * work[i];
    return s;
}

uint8_t level(uint8_t coverage) {
    if (coverage == 0) return 0;
    const double v = pow(coverage / 255.0, coverage_gamma) * 15.0;
    return static_cast<uint8_t>(lround(v));
}

bool letter(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x17F && c != 0xD7 && c != 0xF7);
}

// Aligns the heights (remap) and moves the marks above a letter (accents,
// dots, rings) into their band: rows 0-1 over a capital or an ascender, rows
// 1-2 over a small letter with row 3 left free. Marks keep their own shape,
// scaled to whole rows so that they stay crisp; over a capital they get both
// rows (dots only the top one), so that acute, caron and ring stay apart.
void align_heights(int c, std::vector<point> &pts, std::vector<contour> &ks) {
    // The letter itself: the contours reaching down to the lower rows. A mark
    // lies mostly above it; counters of the letter do not. d, t, l and L
    // carry their caron as an apostrophe beside the stem, not as a mark.
    std::vector<bool> mark(ks.size(), false);
    if (letter(c) && c != 0x10F && c != 0x165 && c != 0x13D && c != 0x13E) {
        double top = -1e9;
        for (const contour &k : ks) {
            if (k.y0 < 3.0) top = fmax(top, k.y1);
        }
        for (size_t i = 0; i < ks.size(); ++i) mark[i] = top > 0 && ks[i].y0 >= 3.0 && (ks[i].y0 + ks[i].y1) / 2 > top;
    }
    double body_top = -1e9, m0 = 1e9, m1 = -1e9;
    for (size_t i = 0; i < ks.size(); ++i) {
        contour &k = ks[i];
        if (mark[i]) {
            m0 = fmin(m0, k.y0);
            m1 = fmax(m1, k.y1);
            continue;
        }
        for (int p = k.from; p <= k.to; ++p) pts[p].y = remap(pts[p].y);
        bounds(pts, k);
        if (k.y0 < 3.0) body_top = fmax(body_top, k.y1);
    }
    if (c == 0x165) {
        // The apostrophe of t rises above row 1; it belongs beside the stem.
        double high = 0;
        for (const point &p : pts) high = fmax(high, p.y);
        for (contour &k : ks) {
            if (k.y0 < 3.0 || high <= ascender_px) continue;
            for (int p = k.from; p <= k.to; ++p) pts[p].y -= high - ascender_px;
            bounds(pts, k);
        }
    }
    if (m1 < m0) return;

    const bool tall = body_top > x_px + 1;
    const double natural = m1 - m0;
    double band_lo = tall ? body_top : x_px + 1;
    const double band_hi = tall ? baseline : x_px + 3;
    // A ring over a small letter needs three rows to keep its hole.
    if (!tall && natural > 2.5) band_lo = x_px;
    const double band = band_hi - band_lo;
    double h, bottom;
    if (tall) {
        h = natural < 1.4 ? 1 : band;
        bottom = band_hi - h;
    } else {
        h = fmin(band, fmax(1.0, round(natural)));
        bottom = fmin(fmax(round(remap(m0)), band_lo), band_hi - h);
    }
    const double a = h / natural;
    for (size_t i = 0; i < ks.size(); ++i) {
        if (!mark[i]) continue;
        for (int p = ks[i].from; p <= ks[i].to; ++p) pts[p].y = bottom + (pts[p].y - m0) * a;
        bounds(pts, ks[i]);
    }
}

// Squeezes whatever lies below the baseline into the rows the glyph may use.
void fit_descent(int c, std::vector<point> &pts) {
    double low = 0;
    for (const point &p : pts) low = fmin(low, p.y);
    const double limit = reaches_row_12(c) ? low_descent_px : descent_px;
    if (-low <= limit) return;
    const double a = limit / -low;
    for (point &p : pts) {
        if (p.y < 0) p.y *= a;
    }
}

// Whatever still rises above the cell is squeezed between cap height and the top.
void fit_ascent(std::vector<point> &pts) {
    double high = 0;
    for (const point &p : pts) high = fmax(high, p.y);
    if (high <= baseline) return;
    const double a = (baseline - cap_px) / (high - cap_px);
    for (point &p : pts) {
        if (p.y > cap_px) p.y = cap_px + (p.y - cap_px) * a;
    }
}

// Narrows a glyph wider than the cell about the cell's centre.
void fit_width(std::vector<point> &pts) {
    double x0 = 1e9, x1 = -1e9;
    for (const point &p : pts) {
        x0 = fmin(x0, p.x);
        x1 = fmax(x1, p.x);
    }
    if (x1 - x0 > cell_w) {
        const double a = cell_w / (x1 - x0);
        const double mid = (x0 + x1) / 2;
        for (point &p : pts) p.x = cell_w / 2.0 + (p.x - mid) * a;
    } else if (x0 < 0) {
        for (point &p : pts) p.x -= x0;
    } else if (x1 > cell_w) {
        for (point &p : pts) p.x -= x1 - cell_w;
    }
}

void make_glyph(int c, uint8_t nibbles[cell_w * cell_h]) {
    memset(nibbles, 0, cell_w * cell_h);
    if (blank(c)) return;
    if (boxed(c)) {
        for (int r = 2; r <= 11; ++r) {
            for (int col = 0; col < cell_w; ++col) {
                if (r == 2 || r == 11 || col == 0 || col == cell_w - 1) nibbles[r * cell_w + col] = 15;
            }
        }
        return;
    }
    const FT_UInt index = FT_Get_Char_Index(face, c);
    if (index == 0) {
        fprintf(stderr, "fontgen: the font has no glyph for U+%04X\n", c);
        exit(1);
    }
    std::vector<double> xs;
    if (horizontal_hinting) {
        if (FT_Load_Glyph(face, index, hinted_load)) fail("cannot load a glyph");
        const FT_Outline &hinted = face->glyph->outline;
        for (int i = 0; i < hinted.n_points; ++i) xs.push_back(hinted.points[i].x / 64.0);
    }
    if (FT_Load_Glyph(face, index, plain_load)) fail("cannot load a glyph");
    FT_Outline *outline = &face->glyph->outline;
    if (horizontal_hinting && xs.size() != static_cast<size_t>(outline->n_points)) fail("hinting changed a glyph");

    std::vector<point> pts(outline->n_points);
    for (int i = 0; i < outline->n_points; ++i) {
        pts[i] = {horizontal_hinting ? xs[i] : outline->points[i].x / 64.0, outline->points[i].y / 64.0};
    }
    std::vector<contour> ks;
    for (int k = 0, from = 0; k < outline->n_contours; ++k) {
        contour ct{from, outline->contours[k], 0, 0, 0, 0};
        bounds(pts, ct);
        ks.push_back(ct);
        from = outline->contours[k] + 1;
    }
    align_heights(c, pts, ks);
    if (c == '_') {
        // The underscore is row 12, across the cell.
        double mid = 0;
        for (const point &p : pts) mid += p.y / pts.size();
        for (point &p : pts) p.y = p.y > mid ? -2.0 : -3.0;
    }
    fit_descent(c, pts);
    fit_ascent(pts);
    fit_width(pts);

    // Horizontal position: the shift within half a pixel that keeps the ink
    // inside the cell and puts it on the fewest pixels.
    double x0 = 1e9, x1 = -1e9;
    for (const point &p : pts) {
        x0 = fmin(x0, p.x);
        x1 = fmax(x1, p.x);
    }
    uint8_t work[work_w * work_h];
    double best_dx = 0, best = -1;
    for (int step = -16; step <= 16; ++step) {
        const double dx = step / 32.0;
        if (x0 + dx < -1e-9 || x1 + dx > cell_w + 1e-9) continue;
        render(outline, pts, dx, work);
        const double s = sharpness(work);
        if (s > best + 1e-6) {
            best = s;
            best_dx = dx;
        }
    }
    render(outline, pts, best_dx, work);

    int lost = 0;
    for (int y = 0; y < work_h; ++y) {
        for (int x = 0; x < work_w; ++x) {
            const uint8_t v = level(work[y * work_w + x]);
            const int col = x - margin, r = y - margin;
            if (col >= 0 && col < cell_w && r >= 0 && r < cell_h) {
                nibbles[r * cell_w + col] = v;
            } else if (v != 0) {
                ++lost;
            }
        }
    }
    if (lost) {
        fprintf(stderr, "fontgen: U+%04X loses %d pixels outside its cell\n", c, lost);
        exit(1);
    }
}

// The font's name-table string (Macintosh Roman, English), or "".
std::string font_name(FT_UShort id) {
    const FT_UInt n = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < n; ++i) {
        FT_SfntName name;
        if (FT_Get_Sfnt_Name(face, i, &name)) continue;
        if (name.platform_id == TT_PLATFORM_MACINTOSH && name.name_id == id) {
            return std::string(reinterpret_cast<const char *>(name.string), name.string_len);
        }
    }
    return "";
}

// Writes text as "// " comment lines wrapped at 100 columns.
void comment(FILE *out, std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    size_t i = 0;
    while (i <= text.size()) {
        size_t end = text.find('\n', i);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(i, end - i);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        while (line.size() > 97) {
            size_t cut = line.rfind(' ', 97);
            if (cut == std::string::npos || cut == 0) cut = 97;
            fprintf(out, "// %s\n", line.substr(0, cut).c_str());
            line = line.substr(cut + (line[cut] == ' ' ? 1 : 0));
        }
        fprintf(out, line.empty() ? "//\n" : "// %s\n", line.c_str());
        i = end + 1;
    }
}

// The character itself for the comment above its record, UTF-8.
std::string shown(int c) {
    if (blank(c) || boxed(c)) return "";
    if (c == '\\') return " backslash";  // a trailing backslash would continue the comment
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return " " + s;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: fontgen FONT.ttf OUTPUT.cpp\n");
        return 2;
    }
    if (FT_Init_FreeType(&library)) fail("cannot start FreeType");
    if (FT_New_Face(library, argv[1], 0, &face)) fail("cannot open the font");
    // One advance fills the cell exactly; capitals are 8 rows high.
    FT_BBox box;
    const FT_UInt h_index = FT_Get_Char_Index(face, 'H');
    if (h_index == 0 || FT_Load_Glyph(face, h_index, FT_LOAD_NO_SCALE)) fail("the font lacks H");
    const double advance = face->glyph->metrics.horiAdvance;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    const double ppem_x = cell_w / advance * face->units_per_EM;
    const double ppem_y = cap_px / box.yMax * face->units_per_EM;
    if (FT_Set_Char_Size(face, lround(ppem_x * 64), lround(ppem_y * 64), 72, 72)) fail("cannot size the font");

    // The scaled heights of the reference letters decide the knots.
    auto extent = [](int c, bool top) {
        FT_BBox b;
        const FT_UInt index = FT_Get_Char_Index(face, c);
        if (index == 0 || FT_Load_Glyph(face, index, plain_load)) fail("the font lacks a reference letter");
        FT_Outline_Get_CBox(&face->glyph->outline, &b);
        return (top ? b.yMax : b.yMin) / 64.0;
    };
    knots = {{extent('p', false), -descent_px}, {extent('o', false), 0},     {0, 0},
             {extent('x', true), x_px},         {extent('o', true), x_px},   {extent('H', true), cap_px},
             {extent('O', true), cap_px},       {extent('l', true), ascender_px}};
    for (size_t i = 1; i < knots.size(); ++i) {
        if (knots[i].from <= knots[i - 1].from) fail("the reference heights are out of order");
    }
    fprintf(stderr, "fontgen: %.3f x %.3f pixels per em; heights", ppem_x, ppem_y);
    for (const knot &k : knots) fprintf(stderr, " %.2f->%g", k.from, k.to);
    fprintf(stderr, "\n");

    FILE *out = fopen(argv[2], "w");
    if (!out) fail("cannot write the output");
    const std::string family = font_name(TT_NAME_ID_FULL_NAME);
    const std::string version = font_name(TT_NAME_ID_VERSION_STRING);
    const char *base = strrchr(argv[1], '/');
    fprintf(out, "// generated by tools/fontgen/fontgen.cpp from %s (%s, %s), do not edit.\n", family.c_str(),
            base ? base + 1 : argv[1], version.c_str());
    fprintf(out, "// Remade by `make font`. Each record: 13 rows of 7 coverage values 0..F, shown\n");
    fprintf(out, "// above it with '.' for 0.\n//\n");
    fprintf(out, "// The glyphs are drawn from the font, whose licence follows.\n//\n");
    comment(out, font_name(TT_NAME_ID_COPYRIGHT));
    fprintf(out, "//\n");
    comment(out, font_name(TT_NAME_ID_LICENSE));
    fprintf(out, "\n#include \"gui/video.h\"\n\n");
    fprintf(out, "const uint8_t ui_font_pixels_0[ui_font_glyphs * ui_font_glyph_bytes] = {\n");
    std::vector<std::array<uint8_t, cell_w * cell_h + 1>> glyphs;
    for (int c = first; c <= last; ++c) {
        glyphs.emplace_back();
        uint8_t *nibbles = glyphs.back().data();
        make_glyph(c, nibbles);
        nibbles[cell_w * cell_h] = 0;
        fprintf(out, "    // U+%04X%s\n", c, shown(c).c_str());
        for (int r = 0; r < cell_h; ++r) {
            fprintf(out, "    //   ");
            for (int col = 0; col < cell_w; ++col) {
                const uint8_t v = nibbles[r * cell_w + col];
                fputc(v ? "0123456789ABCDEF"[v] : '.', out);
            }
            fputc('\n', out);
        }
        for (int b = 0; b < (cell_w * cell_h + 1) / 2; ++b) {
            fprintf(out, "%s0x%02X,%s", b % 12 == 0 ? "    " : "", nibbles[2 * b] << 4 | nibbles[2 * b + 1],
                    b % 12 == 11 || b == (cell_w * cell_h + 1) / 2 - 1 ? "\n" : " ");
        }
    }
    fprintf(out, "};\n");

    // The same values laid out for drawing: per glyph only its inked
    // pixels, so the text routine visits neither empty rows nor empty columns.
    fprintf(out, "\n// The inked pixels of every glyph in turn, row by row, each row left to right: value\n");
    fprintf(out, "// number (row x 7 + column) and coverage 1..F.\n");
    fprintf(out, "const uint8_t ui_font_ink[][2] = {\n");
    std::vector<int> from;
    std::vector<unsigned> used;
    int count = 0;
    for (size_t g = 0; g < glyphs.size(); ++g) {
        from.push_back(count);
        fprintf(out, "    // U+%04X%s\n", first + static_cast<int>(g), shown(first + static_cast<int>(g)).c_str());
        int on_line = 0;
        unsigned levels = 0;
        for (int n = 0; n < cell_w * cell_h; ++n) {
            if (glyphs[g][n] == 0) continue;
            fprintf(out, "%s{%d, 0x%X},", on_line == 0 ? "    " : " ", n, glyphs[g][n]);
            levels |= 1u << glyphs[g][n];
            ++count;
            if (++on_line == 10) {
                fputc('\n', out);
                on_line = 0;
            }
        }
        if (on_line != 0) fputc('\n', out);
        used.push_back(levels);
    }
    from.push_back(count);
    fprintf(out, "};\n");
    fprintf(out, "\n// Glyph g's inked pixels: ui_font_ink[ui_font_ink_from[g]] up to ui_font_ink_from[g + 1].\n");
    fprintf(out, "const uint16_t ui_font_ink_from[ui_font_glyphs + 1] = {\n");
    for (size_t g = 0; g < from.size(); ++g) {
        fprintf(out, "%s%d,%s", g % 12 == 0 ? "    " : "", from[g], g % 12 == 11 || g + 1 == from.size() ? "\n" : " ");
    }
    fprintf(out, "};\n");
    fprintf(out, "\n// Glyph g's coverage levels: bit v set when one of its pixels has coverage v.\n");
    fprintf(out, "const uint16_t ui_font_ink_levels[ui_font_glyphs] = {\n");
    for (size_t g = 0; g < used.size(); ++g) {
        fprintf(out, "%s0x%04X,%s", g % 12 == 0 ? "    " : "", used[g], g % 12 == 11 || g + 1 == used.size() ? "\n" : " ");
    }
    fprintf(out, "};\n");
    if (fclose(out) != 0) fail("cannot finish the output");
    return 0;
}
