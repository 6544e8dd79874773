// The text console drawn into a framebuffer as well: when the desktop refuses
// the loader's framebuffer (or a UEFI machine has no text mode), the 80 x 25
// cells are also painted into it with the UI font, centred.
#pragma once

#include <stdint.h>

// Records one cell (character byte, then attribute byte, as at 0xB8000) and
// paints it once the mirror runs. The console calls this for every cell it
// writes, from the first cls on, so the mirror can show the boot lines too.
void fb_text_cell(uint32_t index, uint16_t cell);

// Moves the recorded rows up by one with a blank last row, as the console's
// scroll does, and repaints.
void fb_text_scroll();

// Judges the first framebuffer tag of the boot information: direct RGB at 15,
// 16, 24 or 32 bits per pixel, any size, wholly below 4 GiB. 1 when it is
// usable: the screen is cleared and every recorded cell painted; else 0.
int fb_text_start(uint32_t boot_info);

// Stops painting; cells are still recorded. For a caller that hands the
// framebuffer to someone else (and for tests, whose framebuffers come and go).
void fb_text_stop();
