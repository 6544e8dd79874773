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

#include <string>
#include <vector>

namespace {

constexpr int cell_w = 7;
constexpr int cell_h = 13;
constexpr int first = 0x20;
constexpr int last = 0x17F;
constexpr int baseline = 10;  // rows above it: 0..9

// Vertical scale: the capital height becomes exactly 8 pixels (rows 2 to 9).
constexpr double cap_px = 8.0;
// Small letters: 6 pixels (rows 4 to 9).
constexpr double x_px = 6.0;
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

FT_Library library;
FT_Face face;
double scale_x, scale_y;  // font units to pixels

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

// Moves the marks above the letter (accents, dots, rings) so that they fit
// under the top of the cell, keeping a gap to the letter where there is room.
void place_marks(std::vector<point> &pts, std::vector<contour> &ks) {
    double body_top = -1e9;
    for (const contour &k : ks) {
        if (k.y0 < 3.0) body_top = fmax(body_top, k.y1);
    }
    double m0 = 1e9, m1 = -1e9;
    for (const contour &k : ks) {
        if (k.y0 >= body_top - 0.05) {
            m0 = fmin(m0, k.y0);
            m1 = fmax(m1, k.y1);
        }
    }
    if (m1 < m0 || m1 <= baseline) return;
    // Shift down until the top fits; squeeze only if the gap would go.
    const double gap = 0.5;
    double top = baseline, bottom = m0 - (m1 - baseline);
    if (bottom < body_top + gap) bottom = fmin(body_top + gap, top - 1.0);
    const double a = (top - bottom) / (m1 - m0);
    for (contour &k : ks) {
        if (k.y0 < body_top - 0.05) continue;
        for (int i = k.from; i <= k.to; ++i) pts[i].y = bottom + (pts[i].y - m0) * a;
        bounds(pts, k);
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
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP)) fail("cannot load a glyph");
    FT_Outline *outline = &face->glyph->outline;

    std::vector<point> pts(outline->n_points);
    for (int i = 0; i < outline->n_points; ++i) {
        pts[i] = {outline->points[i].x * scale_x, outline->points[i].y * scale_y};
    }
    std::vector<contour> ks;
    for (int k = 0, from = 0; k < outline->n_contours; ++k) {
        contour ct{from, outline->contours[k], 0, 0, 0, 0};
        bounds(pts, ct);
        ks.push_back(ct);
        from = outline->contours[k] + 1;
    }
    if (c == '_') {
        // The underscore is row 12, across the cell.
        for (point &p : pts) p.y = p.y > -2.4 ? -2.0 : -3.0;
    }
    place_marks(pts, ks);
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
    if (lost) fprintf(stderr, "fontgen: U+%04X loses %d pixels outside its cell\n", c, lost);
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
void comment(FILE *out, const std::string &text) {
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
    const FT_UInt h_index = FT_Get_Char_Index(face, 'H');
    const FT_UInt x_index = FT_Get_Char_Index(face, 'x');
    if (h_index == 0 || x_index == 0) fail("the font lacks H or x");
    if (FT_Load_Glyph(face, h_index, FT_LOAD_NO_SCALE)) fail("cannot load H");
    const double advance = face->glyph->metrics.horiAdvance;
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    const double cap_units = box.yMax;
    // One advance fills the cell exactly; capitals are 8 rows high.
    scale_x = cell_w / advance;
    scale_y = cap_px / cap_units;
    if (FT_Load_Glyph(face, x_index, FT_LOAD_NO_SCALE)) fail("cannot load x");
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    fprintf(stderr, "fontgen: x-height %.2f px, %.3f em per pixel across, %.3f down\n", box.yMax * scale_y,
            1 / (scale_x * face->units_per_EM), 1 / (scale_y * face->units_per_EM));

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
    for (int c = first; c <= last; ++c) {
        uint8_t nibbles[cell_w * cell_h + 1];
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
    if (fclose(out) != 0) fail("cannot finish the output");
    return 0;
}
