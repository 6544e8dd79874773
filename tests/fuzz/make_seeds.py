#!/usr/bin/env python3
"""Writes every fuzz target's seed corpus: a few well-formed inputs of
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


def utf8():
    yield "Prohlížeč Koš Úlohy Papierkorb".encode()
    yield "€ \U0001F600 a\u00e4\u0101".encode()
    yield b"\xc0\x80\xe0\x80\x80\xed\xa0\x80\xf4\x90\x80\x80\xf8\xc3"


def ethernet(ethertype, payload):
    return bytes(6) + bytes([2, 0, 0, 0, 0, 1]) + struct.pack(">H", ethertype) + payload


def ipv4(proto, transport, src=(10, 0, 0, 2), dst=(10, 0, 0, 1)):
    total = 20 + len(transport)
    return ethernet(0x0800, struct.pack(">BBHHHBBH4B4B", 0x45, 0, total, 0, 0x4000, 64, proto, 0,
                                        *src, *dst) + transport)


def tcp(sport, dport, flags):
    return struct.pack(">HHIIBBHHH", sport, dport, 0, 0, 0x50, flags, 1024, 0, 0)


def udp(sport, dport):
    return struct.pack(">HHHH", sport, dport, 8, 0)


def frames(*items):
    out = b""
    for direction, frame in items:
        out += bytes([direction | (0x80 if len(frame) > 255 else 0), len(frame) & 0xFF]) + frame
    return out


def firewall_check():
    rule = bytes([2, 1, 4, 6]) + struct.pack("<HH", 22, 22)
    yield bytes([1, 1]) + rule + frames((1, ipv4(6, tcp(40000, 80, 0x02))),
                                        (0, ipv4(6, tcp(80, 40000, 0x12), (10, 0, 0, 1), (10, 0, 0, 2))))
    yield bytes([3, 0]) + frames((0, ethernet(0x0806, bytes(28))), (0, ipv4(17, udp(67, 68))))
    yield bytes([1, 0]) + frames((0, ethernet(0x86DD, struct.pack(">IHBB", 0x60000000, 8, 58, 255)
                                             + bytes([0xFE, 0x80]) + bytes(30) + bytes([135, 0, 0, 0]) + bytes(4))))


def firewall_import():
    import zlib
    body = bytearray(592)
    body[0:4] = b"PFW1"
    body[4], body[5], body[6] = 1, 1, 2
    body[16:25] = bytes([0, 1, 4, 6]) + struct.pack("<HH", 22, 22) + b"\x01"
    body[25:34] = bytes([2, 0, 0, 17]) + struct.pack("<HH", 0, 0) + b"\x01"
    body[12:16] = struct.pack("<I", zlib.crc32(bytes(body)))
    yield bytes(body)
    yield bytes(body[:591])


def smbios_structure(kind, formatted, strings=b""):
    body = bytes([kind, len(formatted) + 4]) + b"\0\0" + formatted
    return body + (strings + b"\0" if strings else b"\0\0")


def smbios_table():
    enclosure = smbios_structure(3, bytes([1, 0x83]) + bytes(16))
    memory = smbios_structure(17, bytes(8) + struct.pack("<H", 0x2000) + bytes(30), b"DIMM 0\0")
    extended = smbios_structure(17, bytes(8) + struct.pack("<H", 0x7FFF) + bytes(14) + struct.pack("<I", 65536) + bytes(8))
    return enclosure + memory + extended + smbios_structure(127, b"")


def smbios():
    table = smbios_table()
    yield table
    # An entry point at the start of the area naming the copy at 0x1000.
    ep = bytearray(0x1F)
    ep[0:4] = b"_SM_"
    ep[5] = 0x1F
    ep[0x10:0x15] = b"_DMI_"
    struct.pack_into("<HI", ep, 0x16, len(table), 0x1000)
    ep[0x15] = (-sum(ep[0x10:0x1F])) % 256
    ep[4] = (-sum(ep)) % 256
    yield bytes(ep).ljust(32, b"\0") + table


def framebuffer_tag_seeds():
    yield block(mmap_tag(QEMU_128), framebuffer_tag())
    yield block(framebuffer_tag(640, 480, 24), framebuffer_tag(3840, 2160))
    yield block(tag(8, bytes(24)), framebuffer_tag(1024, 768, address=0xFFFFFFFF - 1024 * 768 * 4 + 1))


def editor():
    typing = b"".join(bytes([0, c]) for c in b"hello world")
    yield typing + bytes([3, 3, 4, 13, 8, 10, 100, 11, 5]) + b"hello" + bytes([12, 2]) + b"lo"
    yield bytes([0, 0xC3, 0x00, 0xE9, 5, 2, 6, 0, 1, 6, 0, 1, 9, 50, 14, 0, 15, 1, 16, 1, 13, 17, 15, 0])
    yield bytes([0, 0x41]) * 130 + bytes([3]) * 130 + bytes([18, 1, 15, 0, 18, 0])


GENERATORS = {"editor": editor, "framebuffer_tag": framebuffer_tag_seeds, "smbios": smbios, "boot_info": boot_info, "shell": shell, "utf8": utf8,
              "firewall_check": firewall_check, "firewall_import": firewall_import}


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
