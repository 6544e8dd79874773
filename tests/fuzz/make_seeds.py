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
    # A full table of 64 rules, and a count past it, each with its right CRC.
    full = bytearray(body)
    full[6] = 64
    for i in range(64):
        full[16 + 9 * i:25 + 9 * i] = bytes([i % 3, i & 1, 4 if i % 2 else 0, (6, 17, 0)[i % 3]]) + \
            struct.pack("<HH", i, 1000 + i) + b"\x01"
    for count in (64, 65):
        full[6] = count
        full[12:16] = bytes(4)
        full[12:16] = struct.pack("<I", zlib.crc32(bytes(full)))
        yield bytes(full)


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


EFI_BASE = 0x7F000000  # where fuzz_efi_tables.cpp places the input
SMBIOS2_GUID = bytes.fromhex("312d9deb882dd3119a160090273fc14d")
ACPI20_GUID = bytes.fromhex("71e86888f1e4d311bc220080c73c8881")


def efi_tables():
    """A system table, a configuration table of an ACPI and an SMBIOS entry,
    the entry point and its table, all inside the input, in both layouts."""
    table = smbios_table()
    for wide in (1, 0):
        st_bytes, entry_bytes, ptr = (120, 24, "<Q") if wide else (72, 20, "<I")
        array_at = 0x100
        entry_at = array_at + 2 * entry_bytes + 8
        table_at = entry_at + 0x20
        st = bytearray(st_bytes)
        st[0:8] = b"IBI SYST"
        if wide:
            struct.pack_into("<QQ", st, 104, 2, EFI_BASE + array_at)
        else:
            struct.pack_into("<II", st, 64, 2, EFI_BASE + array_at)
        mem = bytearray(table_at + len(table))
        mem[0:len(st)] = st
        for i, (guid, at) in enumerate(((ACPI20_GUID, 0x7FB7E014), (SMBIOS2_GUID, EFI_BASE + entry_at))):
            mem[array_at + i * entry_bytes:array_at + i * entry_bytes + 16] = guid
            struct.pack_into(ptr, mem, array_at + i * entry_bytes + 16, at)
        ep = bytearray(0x1F)
        ep[0:4] = b"_SM_"
        ep[5] = 0x1F
        ep[0x10:0x15] = b"_DMI_"
        struct.pack_into("<HI", ep, 0x16, len(table), EFI_BASE + table_at)
        ep[0x15] = (-sum(ep[0x10:0x1F])) % 256
        ep[4] = (-sum(ep)) % 256
        mem[entry_at:entry_at + 0x1F] = ep
        mem[table_at:] = table
        yield bytes([wide]) + bytes(mem)


def framebuffer_tag_seeds():
    yield block(mmap_tag(QEMU_128), framebuffer_tag())
    yield block(framebuffer_tag(640, 480, 24), framebuffer_tag(3840, 2160))
    yield block(tag(8, bytes(24)), framebuffer_tag(1024, 768, address=0xFFFFFFFF - 1024 * 768 * 4 + 1))


def editor():
    typing = b"".join(bytes([0, c]) for c in b"hello world")
    yield typing + bytes([3, 3, 4, 13, 8, 10, 100, 11, 5]) + b"hello" + bytes([12, 2]) + b"lo"
    yield bytes([0, 0xC3, 0x00, 0xE9, 5, 2, 6, 0, 1, 6, 0, 1, 9, 50, 14, 0, 15, 1, 16, 1, 13, 17, 15, 0])
    yield bytes([0, 0x41]) * 130 + bytes([3]) * 130 + bytes([18, 1, 15, 0, 18, 0])
    # The other seeded files: c.txt, then a.txt again.
    yield bytes([15, 6, 0, 0x41, 13, 15, 5])
    # A paste of 65,535 bytes fills the text; replacing it all fills the pool,
    # and the next edit drops the oldest entry; undo and redo walk it back.
    # (op 19: chunk length - 1, scale - 1, shift, amount below, the chunk)
    yield (bytes([8, 19, 0, 255, 8, 1]) + b"a" + bytes([8, 19, 0, 255, 8, 1]) + b"b"
           + bytes([0, 0x41, 3, 3, 3, 4, 19, 0, 9, 0, 0]) + b"c" + bytes([13]))
    yield bytes([8, 19, 2, 84, 8, 0]) + "\u00e9x".encode() + bytes([5, 3, 1, 3])


def terminal():
    figure = struct.pack(">I", 2048)
    yield figure + scan_codes("help\nmem\nversion\nclear\n")
    yield struct.pack(">I", 0xFFFFFFFF) + scan_codes("mxy\nhexx\nclearx\n    \n\n\b")
    yield figure + scan_codes("a" * 100 + "\b\b\n")
    # Esc closes the window, ctrl held and extended keys, a key without a character.
    yield figure + bytes([0x01, 0x81, 0x1D, 0x2F, 0xAF, 0x9D, 0xE0, 0x4B, 0xE0, 0xCB, 0x0F, 0x8F]) + scan_codes("v\n")


class Session:
    """Builds a desktop input: the screen choice, then (kind, value) pairs
    for the bytes of the keys and mouse packets a person's session sends.
    The pointer is followed as the desktop clamps it, so a move reaches the
    screen point asked for."""

    SCREENS = [(640, 400), (800, 600), (1280, 720)]

    CONTROLLERS = ["answers", "answers too", "never acknowledges", "input stuck"]

    def __init__(self, screen, controller=0):
        self.out = bytearray([screen + len(self.SCREENS) * controller])
        self.w, self.h = self.SCREENS[screen]
        self.x, self.y = self.w // 2, self.h // 2
        self.left = False

    def byte(self, aux, value):
        self.out += bytes([1 if aux else 0, value & 0xFF])

    def key(self, code, ctrl=False):
        if ctrl:
            self.byte(False, 0x1D)
        self.byte(False, code)
        self.byte(False, code | 0x80)
        if ctrl:
            self.byte(False, 0x9D)
        return self

    def type(self, text):
        for i in range(0, len(text)):
            codes = scan_codes(text[i])
            self.key(codes[0])
        return self

    def presses(self, text):
        """Key presses without their releases: a held key's repeats."""
        for ch in text:
            self.byte(False, scan_codes(ch)[0])
        return self

    def packet(self, dx, dy_down):
        dy = -dy_down
        flags = 0x08 | (0x01 if self.left else 0) | (0x10 if dx < 0 else 0) | (0x20 if dy < 0 else 0)
        for v in (flags, dx, dy):
            self.byte(True, v)

    def move_to(self, x, y):
        while (self.x, self.y) != (x, y):
            dx = max(-255, min(255, x - self.x))
            dy = max(-255, min(255, y - self.y))
            self.packet(dx, dy)
            self.x = min(max(self.x + dx, 0), self.w - 1)
            self.y = min(max(self.y + dy, 0), self.h - 1)
        return self

    def button(self, down):
        self.left = down
        self.packet(0, 0)
        return self

    def click(self, x, y):
        return self.move_to(x, y).button(True).button(False)

    def drag(self, x0, y0, x1, y1):
        return self.move_to(x0, y0).button(True).move_to(x1, y1).button(False)

    def data(self):
        return bytes(self.out)


CTRL_S, CTRL_Z, CTRL_Y, CTRL_A = 0x1F, 0x2C, 0x15, 0x1E
HOME, LEFT, RIGHT, END, DELETE = 0x47, 0x4B, 0x4D, 0x4F, 0x53


def desktop():
    # 1280 x 720: Files from the start menu, Terminal from its pin, a command,
    # Files back from its taskbar slot and dragged by its title bar.
    s = Session(2)
    s.click(30, 700).click(70, 503).click(168, 700).type("version\n")
    s.click(330, 700).drag(400, 105, 900, 700)
    yield s.data()
    # 640 x 400: Notes from the start menu, typed into, saved, undone and
    # redone by key and by its toolbar.
    s = Session(0)
    s.click(30, 380).click(44, 275).type("hi there\n").key(CTRL_S, True).key(CTRL_Z, True)
    s.key(CTRL_Y, True).key(HOME).key(RIGHT).key(DELETE).key(END).key(LEFT).key(CTRL_A, True).key(0x0E)
    for x in (48, 152, 250, 348, 476):
        s.click(x, 135)
    yield s.data()
    # 800 x 600: Settings from its pin, the language and accent buttons, the
    # tray; minimised, back from its slot, maximised, restored, closed.
    s = Session(1)
    s.click(212, 580).click(154, 180).click(293, 180).click(432, 180).click(120, 263).click(674, 576)
    s.click(80 + 640 - 80, 75).click(260, 580).click(80 + 640 - 50, 75).click(800 - 6 - 50, 26)
    s.click(80 + 640 - 18, 75).key(0x01)
    yield s.data()
    # 1280 x 720: every desktop shortcut, the Text Editor from the second tile
    # row, Esc closing window after window, the S key toggling the menu.
    s = Session(2)
    for i in range(5):
        s.click(70, 78 + 90 * i)
    s.click(30, 700).click(133, 595).type("x\b").key(0x01).key(0x01).key(0x01).key(0x01)
    s.key(0x01).key(0x01).key(0x01).key(0x1F).key(0x1F)
    yield s.data()
    # Broken streams: a packet joined in the middle, overflow flags, a
    # keyboard byte inside a packet, extended and released keys.
    s = Session(0)
    for aux, value in ((1, 0x00), (1, 0xFF), (1, 0x09), (1, 0x05), (0, 0x1E), (1, 0x00), (1, 0xC9),
                       (1, 0x10), (1, 0x10), (0, 0xE0), (0, 0x1D), (0, 0xE0), (0, 0x9D), (0, 0x9E)):
        s.byte(aux, value)
    s.drag(320, 200, 0, 0)
    yield s.data()
    # 640 x 400: Notes filled past its 128 history entries, past the width
    # of a line and below the last line shown.
    s = Session(0)
    s.click(30, 380).click(44, 275).presses("q" * 90 + "\n" * 12 + "w" * 30).key(CTRL_Z, True)
    yield s.data()
    # 1280 x 720: three windows from their pins; the top one minimised, the
    # next maximised and closed, the last dragged low; the minimised one back
    # from its slot.
    s = Session(2)
    s.click(82, 700).click(168, 700).click(212, 700).click(745, 110).click(770, 110).click(1256, 26)
    s.drag(400, 105, 300, 700).click(280, 700).click(356, 700)
    yield s.data()
    # 800 x 600: the Task Manager, Firewall and Text Editor tiles; the text
    # selected and replaced, saved as a copy; the tray three times.
    s = Session(1)
    s.click(30, 580).click(222, 478).click(30, 580).click(311, 478).click(30, 580).click(133, 478)
    s.key(CTRL_A, True).type("new").click(94 + 300 + 10, 55 + 80)
    s.click(674, 576).click(674, 576).click(674, 576).key(0x01)
    yield s.data()
    # Keyboard only, the mouse never answering: the start menu by S, the
    # mouse bytes dropped, Esc.
    s = Session(2, 2)
    s.key(0x1F).key(0x01).key(0x1F).click(30, 700).key(0x01).key(0x01)
    yield s.data()


def usb_configuration(*parts):
    body = b"".join(parts)
    return bytes([9, 2]) + struct.pack("<H", 9 + len(body)) + bytes([sum(1 for p in parts if p[1] == 4), 1, 0, 0xA0, 50]) + body


def usb_interface(number, cls, subclass, protocol, endpoints=1):
    return bytes([9, 4, number, 0, endpoints, cls, subclass, protocol, 0])


def usb_endpoint(address, attributes=3, max_packet=8, interval=10):
    return bytes([7, 5, address, attributes]) + struct.pack("<H", max_packet) + bytes([interval])


USB_HID = bytes([9, 0x21, 0x11, 0x01, 0, 1, 0x22, 63, 0])
USB_DEVICE = bytes([18, 1, 0x10, 0x01, 0, 0, 0, 8, 0x27, 0x06, 0x01, 0x00, 0, 1, 1, 2, 0, 1])


def usb_descriptors():
    yield usb_configuration(usb_interface(0, 3, 1, 1), USB_HID, usb_endpoint(0x81))
    yield usb_configuration(usb_interface(0, 3, 1, 1), USB_HID, usb_endpoint(0x81),
                            usb_interface(1, 3, 1, 2), USB_HID, usb_endpoint(0x82, 3, 4))
    yield usb_configuration(usb_interface(0, 8, 6, 0x50, 2), usb_endpoint(0x81, 2, 64), usb_endpoint(0x02, 2, 64))
    yield USB_DEVICE


def usb_reports():
    keyboard = lambda mods, *keys: bytes([0x08, mods, 0]) + bytes(keys).ljust(6, b"\0")
    mouse = lambda buttons, dx, dy: bytes([0x83, buttons, dx & 0xFF, dy & 0xFF])
    yield keyboard(0, 0x04) + keyboard(0) + keyboard(1) + keyboard(1, 0x16) + keyboard(0)
    yield keyboard(0, 0x50, 0x52) + keyboard(0x10, 0x50) + keyboard(0, 1, 1, 1, 1, 1, 1) + keyboard(0x66)
    yield mouse(0, 5, 4) + mouse(1, -3, -4) + mouse(0, -128, 127) + bytes([0x82, 1, 2])


def usb_enumeration():
    yield bytes([1]) + USB_DEVICE + usb_configuration(usb_interface(0, 3, 1, 1), USB_HID, usb_endpoint(0x81))
    yield bytes([3]) + USB_DEVICE[:7] + bytes([64]) + USB_DEVICE[8:] + usb_configuration(
        usb_interface(0, 3, 1, 1), USB_HID, usb_endpoint(0x81), usb_interface(1, 3, 1, 2), USB_HID,
        usb_endpoint(0x82, 3, 4))
    yield bytes([4]) + USB_DEVICE + usb_configuration(usb_interface(0, 8, 6, 0x50, 2), usb_endpoint(0x81, 2, 512))
    # A tablet (report protocol; the fuzz target's fake answers with the
    # tablet's report descriptor), and one beside a boot keyboard.
    tablet_hid = bytes([9, 0x21, 0x11, 0x01, 0, 1, 0x22]) + struct.pack("<H", len(HID_TABLET))
    yield bytes([1]) + USB_DEVICE + usb_configuration(usb_interface(0, 3, 0, 0), tablet_hid, usb_endpoint(0x81))
    yield bytes([1]) + USB_DEVICE + usb_configuration(usb_interface(0, 3, 1, 1), USB_HID, usb_endpoint(0x81),
                                                      usb_interface(1, 3, 0, 0), tablet_hid, usb_endpoint(0x82, 3, 64))


# The report descriptors of tests/kernel/dev/fixtures/hid_descriptors.h:
# an emulator's tablet as built from what it is seen to send, a wheel
# mouse, a mouse with report IDs and 12-bit axes, a boot keyboard.
HID_TABLET = bytes([
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00,
    0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
    0x95, 0x01, 0x75, 0x05, 0x81, 0x01,
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x00, 0x26, 0xFF, 0x7F, 0x35, 0x00, 0x46, 0xFF, 0x7F,
    0x75, 0x10, 0x95, 0x02, 0x81, 0x02,
    0x09, 0x38, 0x15, 0x81, 0x25, 0x7F, 0x35, 0x00, 0x45, 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x06,
    0xC0, 0xC0])
HID_WHEEL_MOUSE = bytes([
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00,
    0x05, 0x09, 0x09, 0x01, 0x09, 0x02, 0x09, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
    0x95, 0x01, 0x75, 0x05, 0x81, 0x03,
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x09, 0x38, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x03, 0x81, 0x06,
    0xC0, 0xC0])
HID_REPORT_ID_MOUSE = bytes([
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01,
    0x15, 0x00, 0x26, 0xFF, 0x03, 0x19, 0x00, 0x2A, 0xFF, 0x03, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0,
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x02, 0x09, 0x01, 0xA1, 0x00,
    0x05, 0x09, 0x19, 0x01, 0x29, 0x05, 0x15, 0x00, 0x25, 0x01, 0x95, 0x05, 0x75, 0x01, 0x81, 0x02,
    0x95, 0x01, 0x75, 0x03, 0x81, 0x01,
    0x05, 0x01, 0x19, 0x30, 0x29, 0x31, 0x16, 0x01, 0xF8, 0x26, 0xFF, 0x07, 0x75, 0x0C, 0x95, 0x02, 0x81, 0x06,
    0xA4, 0x09, 0x38, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x01, 0x81, 0x06, 0xB4,
    0xC0, 0xC0])
HID_KEYBOARD = bytes([
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02,
    0x95, 0x01, 0x75, 0x08, 0x81, 0x01,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x95, 0x05, 0x75, 0x01, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01,
    0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x15, 0x00, 0x25, 0x65, 0x95, 0x06, 0x75, 0x08, 0x81, 0x00,
    0xC0])


def hid_report():
    """A screen choice, the descriptor's length and bytes, then reports,
    each a length byte and its bytes."""
    def reports(*rs):
        return b"".join(bytes([len(r)]) + bytes(r) for r in rs)

    def seed(screen, descriptor, *rs):
        return bytes([screen]) + struct.pack("<H", len(descriptor)) + descriptor + reports(*rs)

    yield seed(0, HID_TABLET, [0, 0, 0, 0, 0, 0], [5, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF], [1, 0, 0x40, 0, 0x40, 1],
               [0, 0xFF, 0xFF, 0, 0x80, 0], [1, 2, 3])
    yield seed(1, HID_WHEEL_MOUSE, [1, 5, 0xFC, 1], [6, 0x80, 0x80, 0x80], [0, 0, 0])
    yield seed(2, HID_REPORT_ID_MOUSE, [2, 0x11, 0xFB, 0xCF, 0x12, 0], [1, 0, 0, 0, 0, 0], [2, 0, 1, 8, 0x80, 0x81])
    yield seed(0, HID_KEYBOARD, [0, 0, 4, 0, 0, 0, 0, 0])


def sparse(image, sectors=None):
    """A disk image as the file-system targets read it: its size in
    sectors, then each sector that is not all zeros with its number."""
    out = struct.pack("<I", sectors if sectors is not None else len(image) // 512)
    for lba in range(len(image) // 512):
        s = image[lba * 512:(lba + 1) * 512]
        if any(s):
            out += struct.pack("<I", lba) + s
    return out


def tool_volume(kib, bits, label="PELKOR", options=(), files=()):
    """A FAT volume made by mkfs.fat, with files put on it by mcopy."""
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "v.img")
        args = ["mkfs.fat", "-C", "-F", str(bits)] + (["-n", label] if label else []) + list(options)
        subprocess.run(args + [path, str(kib)], check=True, stdout=subprocess.DEVNULL)
        env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
        for name, body in files:
            src = os.path.join(d, "src")
            with open(src, "wb") as f:
                f.write(body)
            if "/" in name:
                subprocess.run(["mmd", "-D", "s", "-i", path, "::" + name.split("/")[0]], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["mcopy", "-o", "-i", path, src, "::" + name], check=True, env=env)
        with open(path, "rb") as f:
            return f.read()


DOCUMENTS = (("home/readme.txt", b"Read me.\n" * 300), ("home/notes.txt", b"my notes\n"))


def tabled_disk(volume, table_command, first=2048):
    """The volume at sector `first` of a disk whose partition table the
    given tool wrote (sfdisk or sgdisk), with a little room after it."""
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "disk.img")
        with open(path, "wb") as f:
            f.truncate((first + len(volume) // 512 + 64) * 512)
        subprocess.run(table_command(path, first, len(volume) // 512), shell=True, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(path, "rb") as f:
            disk = bytearray(f.read())
    disk[first * 512:first * 512 + len(volume)] = volume
    return bytes(disk)


def mbr_disk(volume):
    return tabled_disk(volume, lambda path, first, n:
                       "printf 'label: dos\\nstart=%d, size=%d, type=c\\n' | sfdisk -q --no-reread %s" % (first, n, path))


def gpt_disk(volume):
    return tabled_disk(volume, lambda path, first, n: "sgdisk -o -n 1:%d:+%d -t 1:0700 %s" % (first, n, path))


def partition_table():
    small = tool_volume(256, 12)
    yield sparse(mbr_disk(small))
    yield sparse(gpt_disk(small))
    yield sparse(small)


def fat_boot_sector():
    for kib, bits, options in ((256, 12, ()), (4096, 16, ("-s", "1")), (40960, 32, ("-s", "1"))):
        v = tool_volume(kib, bits, options=options)
        yield struct.pack("<I", len(v) // 512) + v[:512]


def fat_walk():
    yield sparse(mbr_disk(tool_volume(256, 12, files=DOCUMENTS)))
    yield sparse(gpt_disk(tool_volume(4096, 16, options=("-s", "1"), files=DOCUMENTS)))
    yield sparse(tool_volume(40960, 32, options=("-s", "1"), files=DOCUMENTS))
    yield sparse(mbr_disk(tool_volume(256, 12, files=DOCUMENTS[1:])))


def usb_storage():
    """A speed byte, a configuration length (0: the stick's own), then per
    command a reply byte (with what it asks for) and a status byte."""
    honest = bytes([0, 0])
    yield bytes([3, 0])
    yield bytes([2, 0]) + bytes([0, 1]) + b"USBX" + bytes(9) + honest * 8
    # The mode header says write-protected.
    yield bytes([3, 0]) + honest * 3 + bytes([1, 4, 3, 0, 0x80, 0, 0])
    # A capacity of 4096-byte sectors, then one of 2^32 sectors.
    yield bytes([3, 0]) + honest * 2 + bytes([1, 8, 0, 0, 0, 9, 0, 0, 0x10, 0, 0])
    yield bytes([0, 0]) + honest * 2 + bytes([1, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0, 0])
    # Failures with sense keys, stalls and phase errors.
    yield bytes([1, 0]) + bytes([2, 1, 6, 0]) + honest + bytes([4, 0, 8, 0, 0, 2, 2]) + honest * 6
    cfg = bytes([9, 2, 32, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 8, 6, 0x50, 0,
                 7, 5, 0x81, 2, 0, 2, 0, 7, 5, 0x02, 2, 0, 2, 0])
    yield bytes([2, len(cfg)]) + cfg + honest * 8


GENERATORS = {"editor": editor, "framebuffer_tag": framebuffer_tag_seeds, "smbios": smbios, "efi_tables": efi_tables, "boot_info": boot_info, "shell": shell, "utf8": utf8,
              "firewall_check": firewall_check, "firewall_import": firewall_import,
              "terminal": terminal, "desktop": desktop,
              "usb_descriptors": usb_descriptors, "usb_reports": usb_reports, "usb_enumeration": usb_enumeration,
              "hid_report": hid_report, "usb_storage": usb_storage,
              "partition_table": partition_table, "fat_boot_sector": fat_boot_sector, "fat_walk": fat_walk}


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
