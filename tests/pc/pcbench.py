"""The emulator bench: boots the Pelkor ISO under GRUB in qemu-system-i386 and
uses it as a person would.

A Machine runs QEMU headless with COM1 written to a file and QMP on a unix
socket. It waits for serial lines, presses keys (HMP sendkey), moves the mouse
and presses its left button (QMP input-send-event), takes screendumps and reads
guest memory (HMP pmemsave). Every wait has a bound, and QEMU is always ended,
also when a test fails: use it as a context manager.

The machine also records, byte for byte, what its keys and mouse actions put
into the guest's PS/2 controller (scan code set 1 through the 8042's
translation, 3-byte mouse packets), so the same input can be replayed into the
host build of the desktop to render "the same state" for comparison.
"""

import json
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import zlib

SOURCE = os.environ.get("PELKOR_SOURCE") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("PELKOR_BUILD") or os.path.join(SOURCE, "build")
ISO = os.path.join(BUILD, "pelkor.iso")
ELF = os.path.join(BUILD, "pelkor.elf")
PICTURES = os.path.join(BUILD, "pictures", "pc")

# The guest's clock in every test unless a test says otherwise; clock=vm keeps
# it from following the host's.
DEFAULT_RTC = "2024-12-21T13:45:00"

# Under TCG with several QEMUs on two cores everything is slower than on an idle
# machine; waits are bounds, not delays, so they can be generous.
BOOT_TIMEOUT = float(os.environ.get("PELKOR_BOOT_TIMEOUT", "90"))

# QEMU's PS/2 mouse queue holds five packets; an event that finds it full is
# merged into the next packet (a click can vanish into the following move),
# and the guest redraws the whole screen for every packet. After every mouse
# event the bench therefore waits until the guest's own pointer and button
# state, read from its memory, show that the packet was handled.
MOUSE_SYNC_TIMEOUT = float(os.environ.get("PELKOR_MOUSE_SYNC_TIMEOUT", "60"))


class BenchError(AssertionError):
    pass


# Scan code set 1 make codes by QEMU key name; extended keys carry the 0xE0
# prefix. A release is the make code with bit 7 set (after the same prefix).
_PLAIN = {
    "esc": 0x01, "1": 0x02, "2": 0x03, "3": 0x04, "4": 0x05, "5": 0x06,
    "6": 0x07, "7": 0x08, "8": 0x09, "9": 0x0A, "0": 0x0B, "minus": 0x0C,
    "equal": 0x0D, "backspace": 0x0E, "tab": 0x0F, "q": 0x10, "w": 0x11,
    "e": 0x12, "r": 0x13, "t": 0x14, "y": 0x15, "u": 0x16, "i": 0x17,
    "o": 0x18, "p": 0x19, "bracket_left": 0x1A, "bracket_right": 0x1B,
    "ret": 0x1C, "ctrl": 0x1D, "a": 0x1E, "s": 0x1F, "d": 0x20, "f": 0x21,
    "g": 0x22, "h": 0x23, "j": 0x24, "k": 0x25, "l": 0x26,
    "semicolon": 0x27, "apostrophe": 0x28, "grave_accent": 0x29,
    "shift": 0x2A, "backslash": 0x2B, "z": 0x2C, "x": 0x2D, "c": 0x2E,
    "v": 0x2F, "b": 0x30, "n": 0x31, "m": 0x32, "comma": 0x33, "dot": 0x34,
    "slash": 0x35, "shift_r": 0x36, "kp_multiply": 0x37, "alt": 0x38,
    "spc": 0x39, "caps_lock": 0x3A, "f1": 0x3B, "f2": 0x3C, "f3": 0x3D,
    "f4": 0x3E, "f5": 0x3F, "f6": 0x40, "f7": 0x41, "f8": 0x42, "f9": 0x43,
    "f10": 0x44, "num_lock": 0x45, "scroll_lock": 0x46, "kp_7": 0x47,
    "kp_8": 0x48, "kp_9": 0x49, "kp_subtract": 0x4A, "kp_4": 0x4B,
    "kp_5": 0x4C, "kp_6": 0x4D, "kp_add": 0x4E, "kp_1": 0x4F, "kp_2": 0x50,
    "kp_3": 0x51, "kp_0": 0x52, "kp_decimal": 0x53, "f11": 0x57, "f12": 0x58,
}
_EXTENDED = {
    "kp_enter": 0x1C, "ctrl_r": 0x1D, "kp_divide": 0x35, "alt_r": 0x38,
    "home": 0x47, "up": 0x48, "pgup": 0x49, "left": 0x4B, "right": 0x4D,
    "end": 0x4F, "down": 0x50, "pgdn": 0x51, "insert": 0x52, "delete": 0x53,
}
# Characters a person types, as the key that makes them.
_CHAR_KEYS = {" ": "spc", "-": "minus", "=": "equal", "\n": "ret"}


def key_bytes(name, down):
    """The bytes one key transition puts into the 8042's output buffer."""
    if name in _EXTENDED:
        code = _EXTENDED[name]
        return [0xE0, code | (0 if down else 0x80)]
    if name in _PLAIN:
        return [_PLAIN[name] | (0 if down else 0x80)]
    raise BenchError("no scan code for key %r" % name)


def sendkey_bytes(combo):
    """What `sendkey a-b-c` delivers: the presses in order, then the releases
    in reverse order (ctrl-s gives 1D 1F 9F 9D)."""
    names = combo.split("-")
    out = []
    for n in names:
        out += key_bytes(n, True)
    for n in reversed(names):
        out += key_bytes(n, False)
    return out


def mouse_packet(dx, dy_down, left):
    """The 3-byte packet for one movement: QEMU's y grows downwards, the
    packet's upwards."""
    dy = -dy_down
    flags = 0x08 | (0x01 if left else 0)
    if dx < 0:
        flags |= 0x10
    if dy < 0:
        flags |= 0x20
    return [flags, dx & 0xFF, dy & 0xFF]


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


# UEFI firmware (Debian's ovmf and ovmf-ia32): the code image read-only, and a
# copy of the variable store per run, since the firmware writes to it. The
# 32-bit build exists only with Secure Boot compiled in, which needs SMM; its
# variable store enrols no keys, so Secure Boot stays off.
OVMF_DIR = "/usr/share/OVMF"
FIRMWARE = {
    "uefi": ("qemu-system-x86_64", "OVMF_CODE_4M.fd", "OVMF_VARS_4M.fd"),
    "uefi32": ("qemu-system-i386", "OVMF32_CODE_4M.secboot.fd", "OVMF32_VARS_4M.fd"),
}


class Machine:
    """One QEMU run of the ISO. Use as `with Machine(memory=2048) as m:`.
    firmware is "bios" (SeaBIOS), "uefi" (64-bit OVMF) or "uefi32"."""

    def __init__(self, memory=128, vga="std", rtc=DEFAULT_RTC, machine=None,
                 boot="cdrom", serial=True, extra=(), name="pc", image=None, firmware="bios"):
        if firmware != "bios" and firmware not in FIRMWARE:
            raise BenchError("unknown firmware %r" % firmware)
        self.firmware = firmware
        self.memory = memory
        self.vga = vga
        self.rtc = rtc
        self.machine = machine
        self.boot = boot
        self.serial_on = serial
        self.extra = list(extra)
        self.name = name
        self.image = image or ISO
        self.proc = None
        self.qmp_sock = None
        self.qmp_buf = b""
        self.dir = tempfile.mkdtemp(prefix="pelkor-%s-" % name)
        self.serial_path = os.path.join(self.dir, "serial.log")
        self.qmp_path = os.path.join(self.dir, "qmp.sock")
        self.inputs = []          # (kind, byte): kind "k" keyboard, "m" mouse
        self.started = None
        self.pointer = None       # (x, y) the guest's pointer, once known
        self.screen = None        # (w, h)
        self.left = False
        self._pointer_fields = None

    # ---- life cycle ---------------------------------------------------------

    def firmware_options(self):
        """The QEMU program and its firmware options; the variable store is
        copied into this run's directory."""
        if self.firmware == "bios":
            return "qemu-system-i386", []
        program, code, variables = FIRMWARE[self.firmware]
        store = os.path.join(self.dir, variables)
        if not os.path.exists(store):
            shutil.copyfile(os.path.join(OVMF_DIR, variables), store)
        options = ["-drive", "if=pflash,format=raw,unit=0,readonly=on,file=%s" % os.path.join(OVMF_DIR, code),
                   "-drive", "if=pflash,format=raw,unit=1,file=%s" % store]
        if self.firmware == "uefi32":
            options += ["-global", "driver=cfi.pflash01,property=secure,value=on"]
        return program, options

    def command_line(self):
        program, firmware = self.firmware_options()
        cmd = [program, "-m", str(self.memory), "-display", "none",
               "-vga", self.vga, "-no-reboot",
               "-qmp", "unix:%s,server=on,wait=off" % self.qmp_path,
               "-monitor", "none", "-parallel", "none"] + firmware
        machine = self.machine
        if self.firmware == "uefi32":
            machine = (machine or "q35") + ",smm=on"
        if machine:
            cmd += ["-M", machine]
        if self.rtc:
            cmd += ["-rtc", "base=%s,clock=vm" % self.rtc]
        cmd += ["-serial", "file:%s" % self.serial_path if self.serial_on else "none"]
        if self.boot == "cdrom":
            cmd += ["-cdrom", self.image]
        elif self.boot == "disk":
            cmd += ["-drive", "file=%s,format=raw,media=disk,snapshot=on" % self.image]
        elif self.boot == "usb":
            cmd += ["-device", "usb-ehci,id=ehci",
                    "-drive", "if=none,id=stick,file=%s,format=raw,snapshot=on" % self.image,
                    "-device", "usb-storage,bus=ehci.0,drive=stick,bootindex=0"]
        else:
            raise BenchError("unknown boot medium %r" % self.boot)
        return cmd + self.extra

    def start(self):
        if not os.path.exists(self.image):
            raise BenchError("no ISO at %s: run make first" % self.image)
        open(self.serial_path, "wb").close()
        with open(os.path.join(self.dir, "qemu.err"), "wb") as errors:
            self.proc = subprocess.Popen(self.command_line(), stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=errors)
        self.started = time.monotonic()
        deadline = self.started + 20
        while True:
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(self.qmp_path)
                break
            except OSError:
                s.close()
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    raise BenchError("QEMU did not open its QMP socket: %s" % self.qemu_errors())
                time.sleep(0.05)
        s.settimeout(30)
        self.qmp_sock = s
        self._qmp_read()  # the greeting
        self.qmp("qmp_capabilities")
        return self

    def close(self):
        if self.proc and self.proc.poll() is None:
            try:
                if self.qmp_sock:
                    self.qmp_sock.settimeout(2)
                    self._qmp_send({"execute": "quit"})
            except OSError:
                pass
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=5)
        if self.qmp_sock:
            self.qmp_sock.close()
            self.qmp_sock = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()
        return False

    def qemu_errors(self):
        try:
            with open(os.path.join(self.dir, "qemu.err"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def wait_exit(self, timeout=30):
        """Waits for QEMU to end by itself (with -no-reboot a guest reset ends
        it); its exit status, or a failure after the bound."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise BenchError("QEMU still running after %ss" % timeout)

    # ---- QMP ------------------------------------------------------------------

    def _qmp_send(self, obj):
        self.qmp_sock.sendall(json.dumps(obj).encode() + b"\r\n")

    def _qmp_read(self):
        while b"\n" not in self.qmp_buf:
            data = self.qmp_sock.recv(65536)
            if not data:
                raise BenchError("QMP connection closed: %s" % self.qemu_errors())
            self.qmp_buf += data
        line, self.qmp_buf = self.qmp_buf.split(b"\n", 1)
        return json.loads(line)

    def qmp(self, command, **arguments):
        msg = {"execute": command}
        if arguments:
            msg["arguments"] = arguments
        self._qmp_send(msg)
        while True:
            reply = self._qmp_read()
            if "event" in reply:
                continue
            if "error" in reply:
                raise BenchError("QMP %s failed: %s" % (command, reply["error"]))
            return reply.get("return")

    def hmp(self, command_line):
        return self.qmp("human-monitor-command", **{"command-line": command_line})

    # ---- serial log ---------------------------------------------------------------

    def serial_bytes(self):
        with open(self.serial_path, "rb") as f:
            return f.read()

    def serial(self):
        """The boot log so far as text, with the wire's CR LF turned into LF."""
        return self.serial_bytes().decode("utf-8", "replace").replace("\r\n", "\n")

    def wait_serial(self, text, timeout=BOOT_TIMEOUT, start=0):
        """Waits until text appears in the log at or after offset start (in the
        LF form); returns the offset just past it."""
        deadline = time.monotonic() + timeout
        while True:
            log = self.serial()
            i = log.find(text, start)
            if i >= 0:
                return i + len(text)
            if not self.running():
                raise BenchError("QEMU ended before %r appeared; log:\n%s%s" %
                                 (text, log, self.qemu_errors()))
            if time.monotonic() > deadline:
                raise BenchError("%r did not appear within %ss; log:\n%s" % (text, timeout, log))
            time.sleep(0.05)

    def wait_quiet(self, seconds=0.5, timeout=30):
        """Waits until the log has not grown for the given time."""
        deadline = time.monotonic() + timeout
        last, since = len(self.serial_bytes()), time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.05)
            n = len(self.serial_bytes())
            if n != last:
                last, since = n, time.monotonic()
            elif time.monotonic() - since >= seconds:
                return
        raise BenchError("the log kept growing for %ss" % timeout)

    def figures(self):
        """The figures the boot log reports: usable MiB, kernel image bytes,
        installed MiB (0 when unknown) and framebuffer bytes."""
        log = self.serial()

        def number(key):
            m = re.search(re.escape(key) + r"(\d+)", log)
            return int(m.group(1)) if m else None

        return {"usable_mib": number("usable-ram-mib="),
                "kernel_bytes": number("[boot32] static-kernel-bytes="),
                "installed_mib": number("[boot32] installed-ram-mib=") or 0,
                "framebuffer_bytes": number("[boot32] framebuffer-device-bytes=")}

    # ---- keyboard -------------------------------------------------------------------

    def key(self, combo, hold_ms=10):
        """Presses and releases a key or a combination such as ctrl-s."""
        self.inputs += [("k", b) for b in sendkey_bytes(combo)]
        self.hmp("sendkey %s %d" % (combo, hold_ms))

    def type(self, text, interval=0.0):
        """Types text: lower-case letters, digits, space, minus, equals, LF."""
        for ch in text:
            self.key(_CHAR_KEYS.get(ch, ch))
            if interval:
                time.sleep(interval)

    # ---- mouse ----------------------------------------------------------------------

    def desktop_ready(self, width=1280, height=720, timeout=BOOT_TIMEOUT):
        """Waits for the desktop's last start-up line; the pointer then stands
        in the middle of the screen."""
        self.wait_serial("[boot32] gui-64bit-parity=partial; core apps still porting\n", timeout)
        self.screen = (width, height)
        self.pointer = (width // 2, height // 2)

    def _send_rel(self, dx, dy):
        events = []
        if dx:
            events.append({"type": "rel", "data": {"axis": "x", "value": dx}})
        if dy:
            events.append({"type": "rel", "data": {"axis": "y", "value": dy}})
        self.qmp("input-send-event", events=events)

    def move(self, dx, dy):
        """Moves the pointer by (dx, dy) screen pixels, y downwards, in steps
        small enough that each arrives as one packet."""
        if self.pointer is None:
            raise BenchError("call desktop_ready() before moving the mouse")
        step = 100
        while dx or dy:
            sx = max(-step, min(step, dx))
            sy = max(-step, min(step, dy))
            self._send_rel(sx, sy)
            self.inputs += [("m", b) for b in mouse_packet(sx, sy, self.left)]
            x = min(max(self.pointer[0] + sx, 0), self.screen[0] - 1)
            y = min(max(self.pointer[1] + sy, 0), self.screen[1] - 1)
            self.pointer = (x, y)
            self.sync_mouse()
            dx -= sx
            dy -= sy

    def move_to(self, x, y):
        """Moves the pointer to the screen point (x, y)."""
        if self.pointer is None:
            raise BenchError("call desktop_ready() before moving the mouse")
        self.move(x - self.pointer[0], y - self.pointer[1])
        if self.pointer != (x, y):
            raise BenchError("pointer ended at %s, not %s" % (self.pointer, (x, y)))

    def button(self, down):
        self.qmp("input-send-event",
                 events=[{"type": "btn", "data": {"down": bool(down), "button": "left"}}])
        self.left = bool(down)
        self.inputs += [("m", b) for b in mouse_packet(0, 0, self.left)]
        self.sync_mouse()

    def guest_pointer(self):
        """(mouse_x, mouse_y, mouse_last_left, mouse_stage) as the guest's
        desktop holds them."""
        if self._pointer_fields is None:
            syms = kernel_symbols()
            self._pointer_fields = [syms[n] for n in ("mouse_x", "mouse_y", "mouse_last_left", "mouse_stage")]
        low = min(self._pointer_fields)
        raw = self.pmemsave(low, max(self._pointer_fields) + 4 - low)
        return tuple(struct.unpack_from("<i", raw, a - low)[0] for a in self._pointer_fields)

    def sync_mouse(self):
        """Waits until the guest has handled the mouse packets sent so far:
        its pointer stands where the bench moved it, its button state is the
        bench's, and no packet is half read."""
        want = (self.pointer[0], self.pointer[1], int(self.left), 0)
        deadline = time.monotonic() + MOUSE_SYNC_TIMEOUT
        while True:
            got = self.guest_pointer()
            if got == want:
                return
            if time.monotonic() > deadline or not self.running():
                raise BenchError("the guest's pointer is %s, not %s, after %ss" % (got, want, MOUSE_SYNC_TIMEOUT))
            time.sleep(0.005)

    def click(self, x=None, y=None):
        """Left click, at (x, y) when given."""
        if x is not None:
            self.move_to(x, y)
        self.button(True)
        self.button(False)

    def drag(self, x0, y0, x1, y1):
        """Presses at (x0, y0), moves with the button held, releases at (x1, y1)."""
        self.move_to(x0, y0)
        self.button(True)
        self.move_to(x1, y1)
        self.button(False)

    # ---- screen and memory ----------------------------------------------------------

    def screendump(self):
        path = os.path.join(self.dir, "screen.ppm")
        if os.path.exists(path):
            os.unlink(path)
        self.qmp("screendump", filename=path)
        return Image.read_ppm(path)

    def pmemsave(self, address, size):
        path = os.path.join(self.dir, "mem-%x.bin" % address)
        if os.path.exists(path):
            os.unlink(path)
        self.hmp('pmemsave %d %d "%s"' % (address, size, path))
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if os.path.exists(path) and os.path.getsize(path) == size:
                with open(path, "rb") as f:
                    return f.read()
            time.sleep(0.02)
        raise BenchError("pmemsave of %d bytes at %#x did not complete" % (size, address))

    def vga_text(self):
        """The 25 rows of 80 characters of the VGA text screen at 0xB8000."""
        cells = self.pmemsave(0xB8000, 4000)
        return ["".join(chr(cells[(r * 80 + c) * 2]) for c in range(80)) for r in range(25)]

    def vga_attributes(self):
        cells = self.pmemsave(0xB8000, 4000)
        return bytes(cells[1::2])

    def wait_screen(self, expected, timeout=60, name="screen"):
        """Takes screendumps until one equals expected; on failure writes the
        last one, the expected picture and their difference under
        build/pictures/pc/ and fails with the count of differing pixels."""
        deadline = time.monotonic() + timeout
        actual = None
        while True:
            actual = self.screendump()
            if actual == expected:
                return actual
            if time.monotonic() > deadline or not self.running():
                break
            time.sleep(0.2)
        count, first = actual.differing(expected)
        base = os.path.join(PICTURES, "%s-%s" % (self.name, name))
        actual.write_png(base + ".actual.png")
        expected.write_png(base + ".expected.png")
        if (actual.width, actual.height) == (expected.width, expected.height):
            actual.diff_image(expected).write_png(base + ".diff.png")
        raise BenchError("%s: the screen never matched: %d pixels differ, the first at %s; "
                         "see %s.*.png" % (name, count, first, base))

    def input_log(self, path):
        """Writes the recorded input bytes, one per line as k1e or m08."""
        with open(path, "w") as f:
            for kind, b in self.inputs:
                f.write("%s%02x\n" % (kind, b))
        return path


class LogSteps:
    """For unittest cases that drive the desktop step by step."""

    def act(self, m, lines, action, *args):
        """Does one action and checks that exactly these log lines follow it."""
        start = len(m.serial())
        action(*args)
        expected = "".join("[boot32] %s\n" % line for line in lines)
        if expected:
            m.wait_serial(expected, timeout=60, start=start)
        m.wait_quiet(0.4)
        self.assertEqual(m.serial()[start:], expected)


def kernel_symbols():
    """Addresses of the ELF's symbols, read with nm."""
    out = subprocess.run(["nm", ELF], check=True, capture_output=True, text=True).stdout
    syms = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            syms[parts[2]] = int(parts[0], 16)
    return syms
