// The text console drawn into a framebuffer as well: when the desktop refuses
// the loader's framebuffer (or a UEFI machine has no text mode), the console's
// 80 x 25 cells are also painted into it with the UI font, centred.
#pragma once

#include <stdint.h>

// Judges the first framebuffer tag of the boot information: direct RGB at 15,
// 16, 24 or 32 bits per pixel, any size, wholly below 4 GiB. Where it runs
// past the memory of its display device, only the rows inside that memory
// are used. 1 when it is usable: the screen is cleared, every console cell
// painted, and from then on the console's changes too; else 0.
int fb_text_start(uint32_t boot_info);

// Stops painting. For tests, whose framebuffers come and go.
void fb_text_stop();
