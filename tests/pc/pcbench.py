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

The parts, one job each: pcbase (paths, the version, BenchError), qmp (the
machine protocol), scancodes (what keys and mouse moves put into the 8042),
pcimage (screen pictures, PPM in, PNG out) and guestmem (symbols, physical
memory, the VGA text screen). The names tests use are also found here.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time

import guestmem
import qmp
from pcbase import BUILD, ELF, ISO, PICTURES, SOURCE, VERSION, BenchError  # noqa: F401
from pcimage import Image, write_mismatch  # noqa: F401
from scancodes import CHAR_KEYS, key_bytes, mouse_packet, sendkey_bytes  # noqa: F401
from guestmem import kernel_symbols  # noqa: F401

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

# The largest value of QMP's absolute axes, which QEMU's usb-tablet reports
# unchanged (its logical range is 0..32767).
TABLET_MAX = 32767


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
        self.link = None          # the QMP connection
        self.dir = tempfile.mkdtemp(prefix="pelkor-%s-" % name)
        self.serial_path = os.path.join(self.dir, "serial.log")
        self.qmp_path = os.path.join(self.dir, "qmp.sock")
        self.inputs = []          # (kind, byte): kind "k" keyboard, "m" mouse
        self.started = None
        self.pointer = None       # (x, y) the guest's pointer, once known
        self.screen = None        # (w, h)
        self.left = False
        self._pointer_fields = None
        self._boot_map = None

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
        elif self.boot == "stick":
            # A USB stick at 5 Gb/s that keeps what the guest writes to it.
            cmd += ["-device", "qemu-xhci,id=stickbus",
                    "-drive", "if=none,id=stick,file=%s,format=raw" % self.image,
                    "-device", "usb-storage,bus=stickbus.0,drive=stick,bootindex=0"]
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
        self.link = qmp.connect(self.qmp_path, self.running, self.qemu_errors)
        return self

    def close(self):
        if self.proc and self.proc.poll() is None:
            if self.link:
                self.link.quit()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=5)
        if self.link:
            self.link.close()
            self.link = None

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

    def qmp(self, command, **arguments):
        return self.link.command(command, **arguments)

    def hmp(self, command_line):
        return self.link.hmp(command_line)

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
        installed MiB (0 when the log says it is unknown) and framebuffer
        bytes; None for each the log does not hold (yet)."""
        log = self.serial()

        def number(key):
            m = re.search(re.escape(key) + r"(\d+)", log)
            return int(m.group(1)) if m else None

        installed = number("[boot32] installed-ram-mib=")
        if installed is None and "[boot32] installed-ram-unknown-no-smbios\n" in log:
            installed = 0
        return {"usable_mib": number("usable-ram-mib="),
                "kernel_bytes": number("[boot32] static-kernel-bytes="),
                "installed_mib": installed,
                "framebuffer_bytes": number("[boot32] framebuffer-device-bytes=")}

    def boot_memory_map(self):
        """The memory map the loader handed the kernel, read from the guest:
        (base, length, type) entries, the firmware's own figures. Read once,
        after the kernel has started."""
        if self._boot_map is None:
            self._boot_map = guestmem.boot_memory_map(self.pmemsave, kernel_symbols())
        return self._boot_map

    # ---- keyboard -------------------------------------------------------------------

    def key(self, combo, hold_ms=10):
        """Presses and releases a key or a combination such as ctrl-s."""
        self.inputs += [("k", b) for b in sendkey_bytes(combo)]
        self.hmp("sendkey %s %d" % (combo, hold_ms))

    def type(self, text, interval=0.0):
        """Types text: lower-case letters, digits, space, minus, equals, LF."""
        for ch in text:
            self.key(CHAR_KEYS.get(ch, ch))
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

    def tablet_value(self, position, extent):
        """The absolute axis value (0..TABLET_MAX) a tablet sends for a
        screen position: the smallest that the guest's mapping, value x
        (extent - 1) / TABLET_MAX truncated, takes onto it."""
        return (position * TABLET_MAX + extent - 2) // (extent - 1)

    def move_abs(self, x, y):
        """Moves the pointer to the screen point (x, y) as a QEMU window does
        with a USB tablet: one absolute event with both axes. The host render
        has no tablet; what it replays are the PS/2 packets that bring its
        pointer to the same place from where it stands (steps of at most 100,
        so none is clamped), which make the same last frame."""
        if self.pointer is None:
            raise BenchError("call desktop_ready() before moving the mouse")
        width, height = self.screen
        if not (0 <= x < width and 0 <= y < height):
            raise BenchError("(%d, %d) is off the %dx%d screen" % (x, y, width, height))
        self.qmp("input-send-event",
                 events=[{"type": "abs", "data": {"axis": "x", "value": self.tablet_value(x, width)}},
                         {"type": "abs", "data": {"axis": "y", "value": self.tablet_value(y, height)}}])
        dx, dy = x - self.pointer[0], y - self.pointer[1]
        while dx or dy:
            sx, sy = max(-100, min(100, dx)), max(-100, min(100, dy))
            self.inputs += [("m", b) for b in mouse_packet(sx, sy, self.left)]
            dx -= sx
            dy -= sy
        self.pointer = (x, y)
        self.sync_mouse()

    def click_abs(self, x, y):
        """Left click at (x, y), reached by an absolute move. The button goes
        to the tablet, whose report carries the place it was last sent to."""
        self.move_abs(x, y)
        self.button(True)
        self.button(False)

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
        return guestmem.int32_fields(self.pmemsave, self._pointer_fields)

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
        # Under a heavily loaded host the file has been seen to appear only
        # after the reply; wait for it (bounded) rather than fail.
        deadline = time.monotonic() + 10
        while not os.path.exists(path) and time.monotonic() < deadline:
            time.sleep(0.05)
        return Image.read_ppm(path)

    def pmemsave(self, address, size):
        return guestmem.pmemsave(self.hmp, self.dir, address, size)

    def vga_text(self):
        """The 25 rows of 80 characters of the VGA text screen at 0xB8000."""
        return guestmem.vga_rows(self.pmemsave(guestmem.VGA_TEXT, guestmem.VGA_BYTES))

    def vga_attributes(self):
        return guestmem.vga_attribute_bytes(self.pmemsave(guestmem.VGA_TEXT, guestmem.VGA_BYTES))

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
        base = os.path.join(PICTURES, "%s-%s" % (self.name, name))
        count, first = write_mismatch(actual, expected, base)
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
