// The look: stateless drawing of the desktop's furniture in one fixed
// palette. Every shape ends in i386_video_rect and i386_video_text.
#pragma once

#include <stdint.h>

#include "gui/video.h"

void i386_look_rounded_panel(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, rgb_colour fill,
                             rgb_colour border);
void i386_look_wallpaper(int32_t w, int32_t h);
void i386_look_icons(int32_t language);
void i386_look_taskbar(int32_t w, int32_t h, int32_t language);
void i386_look_window_frame(int32_t x, int32_t y, int32_t w, int32_t h, const char *title, int32_t icon_kind);
void i386_look_start(int32_t w, int32_t h, int32_t language);
void i386_look_cursor_draw(int32_t x, int32_t y);
