// The look: stateless drawing of the desktop's furniture in one fixed
// palette. Every shape ends in i386_video_rect and i386_video_text.
#pragma once

#include <stdint.h>

#include "gui/video.h"
#include "kernel/dev/rtc.h"

void i386_look_rounded_panel(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, rgb_colour fill,
                             rgb_colour border);
void i386_look_wallpaper(int32_t w, int32_t h);

// A screen rectangle that the frame certainly paints over with opaque shapes
// after the wallpaper.
struct look_hole {
    int32_t x, y, w, h;
};
constexpr int32_t look_max_holes = 16;  // holes past these are painted as usual
// The wallpaper less up to look_max_holes holes: once they are painted over,
// the screen shows what i386_look_wallpaper would have left there.
void i386_look_wallpaper_around(int32_t w, int32_t h, const look_hole *holes, int32_t count);
// The rounded panel whose fill leaves out the first covers that meet it (up
// to 12): once they are painted over, the screen shows i386_look_rounded_panel.
void i386_look_rounded_panel_around(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, rgb_colour fill,
                                    rgb_colour border, const look_hole *covers, int32_t count);
// What a rounded panel (x, y, w, h, r), a window frame at (x, y, w, h) and
// the open start menu of a screen h rows high certainly cover: of the rows
// and the columns of their opaque body between the rounded corners, the
// larger part. The taskbar's band covers its whole rectangle.
look_hole i386_look_panel_cover(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r);
look_hole i386_look_window_cover(int32_t x, int32_t y, int32_t w, int32_t h);
look_hole i386_look_start_cover(int32_t h);
// Every pixel the start menu drawn for a screen h high can touch, its
// shadow included.
look_hole i386_look_start_extent(int32_t h);
// Every pixel the window frame at (x, y, w, h) can touch, its shadows
// included.
look_hole i386_look_window_extent(int32_t x, int32_t y, int32_t w, int32_t h);
look_hole i386_look_taskbar_cover(int32_t w, int32_t h);
// Every pixel the pointer drawn at (x, y) can touch.
look_hole i386_look_cursor_extent(int32_t x, int32_t y);
// The window frame whose body leaves out what the caller covers later in the
// frame: the same picture once the covers are painted over.
void i386_look_window_frame_around(int32_t x, int32_t y, int32_t w, int32_t h, const char *title, int32_t icon_kind,
                                   const look_hole *covers, int32_t count);
void i386_look_icons(int32_t language);
// A rectangle that holds every pixel i386_look_icons(language) paints.
look_hole i386_look_icons_extent(int32_t language);
// The clock shows the reading as "hh:mm" and "dd.mm.yyyy", or dashes when it
// is not valid.
void i386_look_taskbar(int32_t w, int32_t h, int32_t language, const rtc_time &clock);
void i386_look_window_frame(int32_t x, int32_t y, int32_t w, int32_t h, const char *title, int32_t icon_kind);
void i386_look_start(int32_t w, int32_t h, int32_t language);
void i386_look_cursor_draw(int32_t x, int32_t y);
