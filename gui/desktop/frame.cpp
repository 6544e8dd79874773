// One whole frame, painted back to front: wallpaper, icons, taskbar and its
// window slots, the windows in stacking order with their pages, the start
// menu, the pointer. Every layer is drawn exactly once and nothing is read
// back; the video layer puts the frame in RAM when it has memory for one,
// else straight into the framebuffer.
#include "gui/desktop/desktop_internal.h"

#include "gui/look/original_look.h"
#include "kernel/dev/rtc.h"

uint32_t frames_drawn = 0;

namespace {

constexpr rgb_colour slot_border = 0x344C6A;
constexpr rgb_colour slot_fill_focused = 0x204366;
constexpr rgb_colour slot_fill = 0x172841;
constexpr rgb_colour slot_mark = 0x91A8C2;
constexpr rgb_colour put_num_blend = 0x1B2C49;

void draw_slots() {
    for (int32_t slot = 0; slot < taskbar_slots; ++slot) {
        const int32_t a = taskbar_slot_app(slot);
        if (a < 0) return;
        const screen_rect r = taskbar_slot_rect(slot);
        const bool focused = a == app;
        const rgb_colour fill = focused ? slot_fill_focused : slot_fill;
        const int32_t sx = r.x + 5;
        i386_look_rounded_panel(r.x, r.y, r.width, r.height, 7, fill, slot_border);
        i386_video_text(sx, h - 30, app_short_label(a), focused ? accent_colour() : colour_body, fill);
        if (windows32[a].minimised) i386_video_rect(sx, h - 13, 59, 1, slot_mark);
    }
}

int32_t page_covers(int32_t id, const desktop_window &win, look_hole covers[page_max_covers]) {
    if (id == app_terminal) return terminal_page_covers(win, covers);
    if (has_editor(id)) return editor_page_covers(id, win, covers);
    return app_page_covers(id, win, covers);
}

// What redraw paints over the page it is painting: the covers of the
// windows above and of the open menu.
const look_hole *covers_over_page = nullptr;
int32_t covers_over_page_count = 0;

// Whether cover c meets the rectangle (x, y, w, h); a hidden box that meets
// nothing a layer paints is only walked by each of its rectangles, and one
// left out is merely painted under.
bool meets(const look_hole &c, const look_hole &r) {
    return c.w > 0 && c.h > 0 && r.w > 0 && r.h > 0 && c.x < static_cast<int64_t>(r.x) + r.w &&
           r.x < static_cast<int64_t>(c.x) + c.w && c.y < static_cast<int64_t>(r.y) + r.h &&
           r.y < static_cast<int64_t>(c.y) + c.h;
}

// A window's chrome casts its shadows a few pixels right of and below it.
constexpr int32_t chrome_reach = 16;
bool meets_window(const look_hole &c, const desktop_window &win) {
    const int64_t w = static_cast<int64_t>(win.width) + chrome_reach, h = static_cast<int64_t>(win.height) + chrome_reach;
    return meets(c, {win.x, win.y, static_cast<int32_t>(w < INT32_MAX ? w : INT32_MAX),
                     static_cast<int32_t>(h < INT32_MAX ? h : INT32_MAX)});
}

// The windows to draw, lowest stamp first, so the topmost window is painted
// last; equal stamps go in app_id order. Returns how many.
int32_t stacking_order(int32_t order[app_count]) {
    uint32_t taken = 0;  // bit id set once window id has its place
    int32_t count = 0;
    for (int32_t round = 0; round < app_count; ++round) {
        int32_t next = -1;
        for (int32_t id = 0; id < app_count; ++id) {
            const desktop_window &win = windows32[id];
            if (!win.open || win.minimised || (taken & (1u << id))) continue;
            if (next < 0 || win.z < windows32[next].z) next = id;
        }
        if (next < 0) break;
        taken |= 1u << next;
        order[count++] = next;
    }
    return count;
}

}  // namespace

void draw_page(int32_t id, const desktop_window &win) {
    if (id == app_terminal) {
        terminal_page(win);
    } else if (has_editor(id)) {
        editor_page(id, win);
    } else {
        app_page(id, win);
    }
}

// Every layer is painted over what lies below it, and no pixel is ever read
// back, so what a later layer certainly covers with opaque paint need not be
// painted before it: the wallpaper leaves out the taskbar band, the windows
// and the open menu, each window's body its page's panels, the windows
// above it and the menu, the editor's text area the windows above and the
// menu; and of the desktop icons and of each window's chrome and page the
// video layer leaves out what the layers after them cover. Each layer is
// handed only the covers that reach it, as every rectangle it paints walks
// them. covers[] holds the band, the windows in painting order and the menu.
namespace {

// Every pixel a window's frame and page can touch: the frame with its
// shadows (pages draw inside the frame). Every pixel compared costs, so no
// margin.
look_hole window_extent(const desktop_window &win) {
    return i386_look_window_extent(win.x, win.y, win.width, win.height);
}

// Whether drawing limited to box can touch r; with no box, always.
bool in_box(const video_box *box, const look_hole &r) {
    return box == nullptr || meets({box->x, box->y, box->w, box->h}, r);
}

// The frame, back to front. Limited to box, a layer wholly outside it is
// left out: each of its stores would fall outside the box anyway.
void compose(const rtc_time &clock, const video_box *box) {
    int32_t order[app_count];
    const int32_t windows = stacking_order(order);
    look_hole covers[app_count + 2];
    static_assert(app_count + 2 <= look_max_holes);
    int32_t count = 0;
    covers[count++] = i386_look_taskbar_cover(w, h);
    for (int32_t k = 0; k < windows; ++k) {
        const desktop_window &win = windows32[order[k]];
        covers[count++] = i386_look_window_cover(win.x, win.y, win.width, win.height);
    }
    if (menu == 1) covers[count++] = i386_look_start_cover(h);

    i386_look_wallpaper_around(w, h, covers, count);
    // The icons under any cover that reaches them (the open menu reaches
    // over the lower ones) are left out.
    const look_hole icons = i386_look_icons_extent(gui_language);
    video_box hidden[app_count + 2];
    int32_t hiding = 0;
    for (int32_t c = 0; c < count; ++c) {
        if (meets(covers[c], icons)) hidden[hiding++] = {covers[c].x, covers[c].y, covers[c].w, covers[c].h};
    }
    i386_video_hidden(hidden, hiding);
    if (in_box(box, icons)) i386_look_icons(gui_language);
    i386_video_hidden(nullptr, 0);
    if (in_box(box, i386_look_taskbar_cover(w, h))) {
        i386_look_taskbar(w, h, gui_language, clock);
        draw_slots();
    }
    for (int32_t k = 0; k < windows; ++k) {
        const int32_t id = order[k];
        const desktop_window &win = windows32[id];
        if (!in_box(box, window_extent(win))) continue;
        // The page's biggest panel first, then the covers after this
        // window's own, then the page's other panels: the body leaves out
        // the first that meet it.
        look_hole panels[page_max_covers];
        const int32_t panel_count = page_covers(id, win, panels);
        // Of the covers after this window's own, those that meet it.
        look_hole over[app_count + 1];
        video_box over_boxes[app_count + 1];
        int32_t overs = 0;
        for (int32_t c = 2 + k; c < count; ++c) {
            if (!meets_window(covers[c], win)) continue;
            over[overs] = covers[c];
            over_boxes[overs++] = {covers[c].x, covers[c].y, covers[c].w, covers[c].h};
        }
        look_hole body_covers[page_max_covers + app_count + 1];
        int32_t covering = 0;
        if (panel_count > 0) body_covers[covering++] = panels[0];
        for (int32_t c = 0; c < overs; ++c) body_covers[covering++] = over[c];
        for (int32_t p = 1; p < panel_count; ++p) body_covers[covering++] = panels[p];
        // Whatever of this window lies under the windows above or the menu
        // is painted over by them: the video layer leaves it out, and so do
        // the fills of the panels the page paints with page_panel.
        i386_video_hidden(over_boxes, overs);
        i386_look_window_frame_around(win.x, win.y, win.width, win.height, app_label(id), frame_icon_kinds[id],
                                      body_covers, covering);
        covers_over_page = over;
        covers_over_page_count = overs;
        draw_page(id, win);
    }
    covers_over_page_count = 0;
    i386_video_hidden(nullptr, 0);
    if (menu == 1 && in_box(box, i386_look_start_extent(h))) i386_look_start(w, h, gui_language);
    i386_look_cursor_draw(mouse_x, mouse_y);
}

// What a frame is drawn from, apart from the pages' own contents.
struct frame_inputs {
    int32_t w, h, language, theme, menu, app, mouse_x, mouse_y;
    desktop_window windows[app_count];
    rtc_time clock;
};
frame_inputs last_frame;

frame_inputs current_inputs(const rtc_time &clock) {
    frame_inputs f;
    __builtin_memset(&f, 0, sizeof f);
    f.w = w;
    f.h = h;
    f.language = gui_language;
    f.theme = theme;
    f.menu = menu;
    f.app = app;
    f.mouse_x = mouse_x;
    f.mouse_y = mouse_y;
    for (int32_t id = 0; id < app_count; ++id) f.windows[id] = windows32[id];
    f.clock = clock;
    return f;
}

// Where the next frame can differ from the last: a few boxes, merged where
// they meet; whole when they would be most of the screen anyway.
constexpr int32_t max_boxes = 4;
struct damage {
    bool whole;
    int32_t count;
    video_box boxes[max_boxes];
};

// The taskbar's top edge and the slots' panels reach a little past it.
constexpr int32_t reach = 16;

int64_t area(const video_box &b) { return static_cast<int64_t>(b.w) * b.h; }

video_box joined(const video_box &a, const video_box &b) {
    const int32_t x0 = a.x < b.x ? a.x : b.x, y0 = a.y < b.y ? a.y : b.y;
    const int64_t ax1 = static_cast<int64_t>(a.x) + a.w, bx1 = static_cast<int64_t>(b.x) + b.w;
    const int64_t ay1 = static_cast<int64_t>(a.y) + a.h, by1 = static_cast<int64_t>(b.y) + b.h;
    const int64_t x1 = ax1 > bx1 ? ax1 : bx1, y1 = ay1 > by1 ? ay1 : by1;
    return {x0, y0, static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0)};
}

bool overlap(const video_box &a, const video_box &b) {
    return a.x < static_cast<int64_t>(b.x) + b.w && b.x < static_cast<int64_t>(a.x) + a.w &&
           a.y < static_cast<int64_t>(b.y) + b.h && b.y < static_cast<int64_t>(a.y) + a.h;
}

// Adds the rectangle r, grown by grow on every side, cut to the screen.
void add(damage &d, const look_hole &r, int32_t grow) {
    if (d.whole || r.w <= 0 || r.h <= 0) return;
    int64_t x0 = static_cast<int64_t>(r.x) - grow, y0 = static_cast<int64_t>(r.y) - grow;
    int64_t x1 = static_cast<int64_t>(r.x) + r.w + grow, y1 = static_cast<int64_t>(r.y) + r.h + grow;
    x0 = x0 < 0 ? 0 : x0;
    y0 = y0 < 0 ? 0 : y0;
    x1 = x1 > w ? w : x1;
    y1 = y1 > h ? h : y1;
    if (x1 <= x0 || y1 <= y0) return;
    video_box b = {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                   static_cast<int32_t>(y1 - y0)};
    // Every box it meets is folded into it, until it meets none.
    for (int32_t k = 0; k < d.count;) {
        if (overlap(d.boxes[k], b)) {
            b = joined(d.boxes[k], b);
            d.boxes[k] = d.boxes[--d.count];
            k = 0;
        } else {
            ++k;
        }
    }
    if (d.count == max_boxes) {
        // No room: into the box it grows least.
        int32_t best = 0;
        for (int32_t k = 1; k < d.count; ++k) {
            if (area(joined(d.boxes[k], b)) - area(d.boxes[k]) < area(joined(d.boxes[best], b)) - area(d.boxes[best])) {
                best = k;
            }
        }
        b = joined(d.boxes[best], b);
        d.boxes[best] = d.boxes[--d.count];
        add(d, {b.x, b.y, b.w, b.h}, 0);
        return;
    }
    d.boxes[d.count++] = b;
    int64_t total = 0;
    for (int32_t k = 0; k < d.count; ++k) total += area(d.boxes[k]);
    if (2 * total > static_cast<int64_t>(w) * h) d.whole = true;
}

bool visible(const desktop_window &win) { return win.open && !win.minimised; }

void add_window(damage &d, const desktop_window &win) {
    if (visible(win)) add(d, window_extent(win), 0);
}

bool same_clock(const rtc_time &a, const rtc_time &b) {
    return a.valid == b.valid && a.hours == b.hours && a.minutes == b.minutes && a.day == b.day &&
           a.month == b.month && a.year == b.year;
}

// Everything the frame shows is drawn from the desktop state: what differs
// from the last frame's state says where the picture can differ. A page's
// contents change only through input, which sets frame_pages_touched; then
// every window is redrawn.
damage find_damage(const frame_inputs &now) {
    damage d{};
    const frame_inputs &was = last_frame;
    if (!frame_last_known || now.w != was.w || now.h != was.h || now.language != was.language ||
        now.theme != was.theme) {
        d.whole = true;
        return d;
    }
    // The window slots follow the open windows, their order and focus; the
    // rest of the taskbar only the clock (and the language).
    bool slots = now.app != was.app;
    for (int32_t id = 0; id < app_count; ++id) {
        const desktop_window &a = was.windows[id], &b = now.windows[id];
        if (__builtin_memcmp(&a, &b, sizeof a) == 0) continue;
        slots = slots || a.open != b.open || a.minimised != b.minimised || a.z != b.z;
        add_window(d, a);
        add_window(d, b);
    }
    // Input reaches the page of the window focused before or after it; an
    // editor's save also changes the list the Files page shows.
    if (frame_pages_touched || now.app != was.app) {
        const int32_t focused[2] = {was.app, now.app};
        for (const int32_t id : focused) {
            if (id >= 0 && id < app_count) add_window(d, now.windows[id]);
        }
        if (has_editor(was.app) || has_editor(now.app)) add_window(d, now.windows[app_files]);
    }
    if (!same_clock(now.clock, was.clock)) {
        add(d, i386_look_taskbar_cover(w, h), reach);
    } else if (slots) {
        // A slot shows each open window, up to the last; the slots past the
        // open windows of both frames stay empty.
        int32_t open_before = 0, open_now = 0;
        for (int32_t id = 0; id < app_count; ++id) {
            open_before += was.windows[id].open ? 1 : 0;
            open_now += now.windows[id].open ? 1 : 0;
        }
        int32_t shown = open_before > open_now ? open_before : open_now;
        shown = shown < taskbar_slots ? shown : taskbar_slots;
        if (shown > 0) {
            const screen_rect first = taskbar_slot_rect(0), last = taskbar_slot_rect(shown - 1);
            add(d, {first.x, first.y, last.x + last.width - first.x, first.height}, 2);
        }
    }
    if (now.menu != was.menu) add(d, i386_look_start_extent(h), 1);
    if (now.mouse_x != was.mouse_x || now.mouse_y != was.mouse_y) {
        add(d, i386_look_cursor_extent(was.mouse_x, was.mouse_y), 1);
        add(d, i386_look_cursor_extent(now.mouse_x, now.mouse_y), 1);
    }
    return d;
}

}  // namespace

int32_t frame_pages_touched = 0;
int32_t frame_last_known = 0;

// The frame is composed whole, in the same order with the same pixels,
// once for each box where it can differ from the last, each time drawing
// only inside that box; the video layer draws whole when it cannot keep
// the rest (straight to the screen, or before its first frame in RAM).
void redraw() {
    ++frames_drawn;
    const rtc_time clock = rtc_read();
    const frame_inputs now = current_inputs(clock);
    const damage d = find_damage(now);
    if (d.whole || !i386_video_in_ram()) {
        i386_video_clip(nullptr);
        compose(clock, nullptr);
    } else {
        for (int32_t k = 0; k < d.count; ++k) {
            if (!i386_video_clip(&d.boxes[k])) {
                // Not kept: the frame goes whole after all.
                i386_video_clip(nullptr);
                compose(clock, nullptr);
                break;
            }
            compose(clock, &d.boxes[k]);
        }
    }
    // With the frame in RAM, the screen gets what changed (the present
    // lifts the clip); drawing straight to it, nothing is left to do.
    i386_video_present();
    last_frame = now;
    frame_last_known = 1;
    frame_pages_touched = 0;
}

void page_panel(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, rgb_colour fill, rgb_colour border) {
    i386_look_rounded_panel_around(x, y, w, h, r, fill, border, covers_over_page, covers_over_page_count);
}

void put_num(int32_t x, int32_t y, const char *prefix, uint32_t value, const char *suffix) {
    char line[100] = {0};
    number_text(line, sizeof line, prefix, value, suffix);
    i386_video_text(x, y, line, colour_body, put_num_blend);
}
