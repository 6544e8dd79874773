"""Reads the text shell's 80 x 25 cells back from a screendump of a
framebuffer: the grid stands centred on the screen, cells 7 pixels wide and
16 apart, each a glyph of the UI font (gui/ui_font.cpp) in bright white on
blue. A cell reads as the printable ASCII character whose inked pixels it
matches best, so the same reading works at every depth."""

import os
import re

import pcbench

COLUMNS, ROWS = 80, 25
CELL_W, CELL_H, LINE_STEP = 7, 13, 16
FONT = os.path.join(pcbench.SOURCE, "gui", "ui_font.cpp")
GLYPH_BYTES = 46

_glyph_masks = None


def glyph_masks():
    """Bit masks of the pixels inked at least 5 of 15, for U+0020 to U+007E
    (the hyphen is a band of 7s)."""
    global _glyph_masks
    if _glyph_masks is None:
        with open(FONT) as f:
            text = f.read()
        body = text[text.index("ui_font_pixels_0["):]
        data = bytes(int(h, 16) for h in re.findall(r"0x([0-9A-Fa-f]{2})", body))
        masks = {}
        for code in range(0x20, 0x7F):
            glyph = data[(code - 0x20) * GLYPH_BYTES:(code - 0x1F) * GLYPH_BYTES]
            mask = 0
            for i in range(CELL_W * CELL_H):
                v = glyph[i >> 1] >> (0 if i & 1 else 4) & 0xF
                if v >= 5:
                    mask |= 1 << i
            masks[chr(code)] = mask
        _glyph_masks = masks
    return _glyph_masks


def _blue(image, x, y):
    p = image.pixel(x, y)
    return p >> 16 < 0x20 and p >> 8 & 0xFF < 0x20 and p & 0xFF > 0x80


def grid_origin(image):
    """The grid's top-left pixel: the first blue one down the middle column
    and along the middle row. The screen QEMU shows can be a row shorter
    than the mode GRUB set (Cirrus at 1280 x 719), so it is found, not
    computed."""
    x, y = image.width // 2, image.height // 2
    top = next((t for t in range(image.height) if _blue(image, x, t)), None)
    left = next((l for l in range(image.width) if _blue(image, l, y)), None)
    if top is None or left is None:
        raise pcbench.BenchError("no blue text grid on the screen")
    return left, top


def cell_mask(image, left, top):
    mask = 0
    for r in range(CELL_H):
        for c in range(CELL_W):
            # Ink is white, the background blue: red tells them apart. Level 5
            # gives red 85 (82 at 16 bits), level 4 gives 68.
            if image.rgb[((top + r) * image.width + left + c) * 3] >= 76:
                mask |= 1 << (r * CELL_W + c)
    return mask


def rows(image):
    """The 25 rows of 80 characters the screen shows."""
    masks = glyph_masks()
    x0, y0 = grid_origin(image)
    out = []
    for r in range(ROWS):
        line = []
        for c in range(COLUMNS):
            m = cell_mask(image, x0 + c * CELL_W, y0 + r * LINE_STEP)
            line.append(min(masks, key=lambda ch: bin(masks[ch] ^ m).count("1")))
        out.append("".join(line))
    return out


def centred(image):
    """True when the grid stands in the middle of the screen, to the pixel
    as far as the screen's size allows."""
    x0, y0 = grid_origin(image)
    return (abs(2 * x0 + COLUMNS * CELL_W - image.width) <= 1 and
            abs(2 * y0 + ROWS * LINE_STEP - image.height) <= 2)
