"""Screen pictures: the guest's screendumps (PPM) and the host's renders,
compared pixel by pixel and written as PNG for a person to look at."""

import os
import struct
import zlib

from pcbase import BenchError


class Image:
    """A screen picture: width, height and packed RGB bytes, row by row."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb

    def __eq__(self, other):
        return (isinstance(other, Image) and self.width == other.width
                and self.height == other.height and self.rgb == other.rgb)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        r, g, b = self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]
        return (r << 16) | (g << 8) | b

    def differing(self, other):
        """Count of differing pixels and the first one, or (0, None)."""
        if (self.width, self.height) != (other.width, other.height):
            return self.width * self.height, (0, 0)
        if self.rgb == other.rgb:
            return 0, None
        count, first = 0, None
        a, b = self.rgb, other.rgb
        n = self.width * self.height
        # Compare in blocks of rows; byte strings compare at C speed.
        row = self.width * 3
        for y in range(self.height):
            if a[y * row:(y + 1) * row] == b[y * row:(y + 1) * row]:
                continue
            for x in range(self.width):
                i = (y * self.width + x) * 3
                if a[i:i + 3] != b[i:i + 3]:
                    count += 1
                    if first is None:
                        first = (x, y)
        assert count <= n
        return count, first

    @staticmethod
    def read_ppm(path):
        with open(path, "rb") as f:
            data = f.read()
        # P6 <w> <h> <max> then one whitespace byte and the pixels.
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                while data[pos:pos + 1] not in (b"\n", b""):
                    pos += 1
                continue
            start = pos
            while not data[pos:pos + 1].isspace():
                pos += 1
            fields.append(data[start:pos])
        if fields[0] != b"P6" or fields[3] != b"255":
            raise BenchError("%s is not an 8-bit P6 picture" % path)
        w, h = int(fields[1]), int(fields[2])
        pixels = data[pos + 1:pos + 1 + w * h * 3]
        if len(pixels) != w * h * 3:
            raise BenchError("%s is truncated" % path)
        return Image(w, h, pixels)

    def write_png(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        row = self.width * 3
        raw = b"".join(b"\x00" + self.rgb[y * row:(y + 1) * row]
                       for y in range(self.height))

        def chunk(kind, body):
            c = kind + body
            return struct.pack(">I", len(body)) + c + struct.pack(">I", zlib.crc32(c))

        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 6))
        png += chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)

    def diff_image(self, other):
        """Differing pixels in magenta over a dimmed copy of self."""
        out = bytearray(len(self.rgb))
        for i in range(0, len(self.rgb), 3):
            if self.rgb[i:i + 3] != other.rgb[i:i + 3]:
                out[i:i + 3] = b"\xff\x00\xff"
            else:
                out[i] = self.rgb[i] >> 2
                out[i + 1] = self.rgb[i + 1] >> 2
                out[i + 2] = self.rgb[i + 2] >> 2
        return Image(self.width, self.height, bytes(out))


def write_mismatch(actual, expected, base):
    """Writes actual, expected and, when their sizes agree, their difference
    as base.actual.png, base.expected.png and base.diff.png; returns the
    count of differing pixels and the first one."""
    count, first = actual.differing(expected)
    actual.write_png(base + ".actual.png")
    expected.write_png(base + ".expected.png")
    if (actual.width, actual.height) == (expected.width, expected.height):
        actual.diff_image(expected).write_png(base + ".diff.png")
    return count, first
