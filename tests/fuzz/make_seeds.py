#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target: a few well-formed inputs of
each format, built here from their layouts (nothing is copied from anywhere)."""

import os
import struct
import sys


def tag(kind, body):
    data = struct.pack("<II", kind, 8 + len(body)) + body
    return data + b"\0" * (-len(data) % 8)


def mmap_tag(entries, entry_size=24):
    body = struct.pack("<II", entry_size, 0)
    for base, length, kind in entries:
        e = struct.pack("<QQII", base, length, kind, 0)
        body += e[:entry_size].ljust(entry_size, b"\0")
    return tag(6, body)


def block(*tags):
    data = b"".join(tags) + tag(0, b"")
    return struct.pack("<II", 8 + len(data), 0) + data


QEMU_128 = [(0, 0x9FC00, 1), (0x9FC00, 0x400, 2), (0xF0000, 0x10000, 2),
            (0x100000, 0x7EE0000, 1), (0x7FE0000, 0x20000, 2), (0xFFFC0000, 0x40000, 2)]


def framebuffer_tag(width=1280, height=720, bpp=32, kind=1, address=0xFD000000):
    body = struct.pack("<QIIIBBH", address, width * 4, width, height, bpp, kind, 0)
    body += bytes([16, 8, 8, 8, 0, 8])
    return tag(8, body)


def boot_info():
    yield block(mmap_tag(QEMU_128))
    yield block(tag(1, b"pelkor\0"), mmap_tag(QEMU_128, 32), framebuffer_tag())
    yield block(mmap_tag([(3 << 30, 2 << 30, 1)]), tag(13, bytes(8) + bytes([127, 4, 0, 0, 0, 0])))


def scan_codes(text):
    keys = {" ": 0x39, "\n": 0x1C, "\b": 0x0E}
    rows = [("1234567890-=", 0x02), ("qwertyuiop", 0x10), ("asdfghjkl", 0x1E), ("zxcvbnm", 0x2C)]
    out = bytearray()
    for ch in text:
        code = keys.get(ch)
        for row, first in rows:
            if code is None and ch in row:
                code = first + row.index(ch)
        out += bytes([code, code | 0x80])
    return bytes(out)


def shell():
    for line in ("help\n", "version\nmem\ncpu\n", "clear\nxyz\b\b\n", "a" * 100 + "\n"):
        yield scan_codes(line)
    yield bytes([0xE0, 0x1C, 0xE0, 0x9C, 0x2A, 0x23, 0xA3, 0xAA])


GENERATORS = {"boot_info": boot_info, "shell": shell}


def main():
    out = sys.argv[1]
    for name, gen in GENERATORS.items():
        d = os.path.join(out, name)
        os.makedirs(d, exist_ok=True)
        for i, data in enumerate(gen()):
            with open(os.path.join(d, "seed-%02d" % i), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
