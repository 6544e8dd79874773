#!/usr/bin/env python3
"""make run: boots build/pelkor.iso in QEMU, with the BIOS or with UEFI
firmware (OVMF), the guest's clock set to the host's local time. With a
display it opens a window; without one, or when the window cannot be opened,
it runs headless and saves a screenshot as build/screenshot.png once the
desktop or the shell is up. Either way it first says in one line which way
it runs, then prints the serial boot log as it arrives, less the terminal
control sequences the firmware and GRUB send; the log as it came is kept in
build/run-serial.log. --shell boots with GRUB left in text mode, so the
kernel gets no framebuffer and runs the text shell. --stick boots from a USB
stick image kept between runs (tools/stick.py) instead of the ISO as a CD."""

import argparse
import os
import socket
import struct
import subprocess
import sys
import time

# Run from the source tree: no __pycache__ beside the bench's modules.
sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "pc"))
sys.path.insert(0, HERE)
import isovariant  # noqa: E402
import pcbench  # noqa: E402
import stick  # noqa: E402

ENSURE_DEPS = os.path.join(HERE, "ensure-deps.sh")
READY = ("[boot32] gui-64bit-parity=partial; core apps still porting\n", "pelkor32> ")
# How QEMU says that it has no window to offer: no GTK module, or no display.
NO_WINDOW = ("is not available", "initialization failed", "cannot open display", "Could not open",
             "Unable to init")
# A window that is still there after this long, or once the guest has
# written its first byte (QEMU opens the display before the machine runs),
# has opened.
WINDOW_SETTLE_SECONDS = 3
PROBE_SECONDS = 2


class ControlFilter:
    """Drops terminal control from a byte stream and keeps every other byte,
    in order: ESC sequences (CSI, the strings OSC, DCS, SOS, PM and APC up to
    their terminator, and the short ESC forms such as ESC ( B or ESC c), the
    C1 controls in their UTF-8 form, and the C0 controls but tab, LF and CR.
    A sequence cut at the end of one chunk goes on in the next; a sequence
    broken off by a byte it cannot hold is dropped and that byte read afresh."""

    GROUND, ESC, ESC_INTERMEDIATE, CSI, STRING, STRING_ESC, C2 = range(7)
    KEPT_CONTROLS = (0x09, 0x0A, 0x0D)
    STRING_INTRODUCERS = b"]PX^_"              # OSC, DCS, SOS, PM, APC after ESC
    C1_STRING_INTRODUCERS = (0x90, 0x98, 0x9D, 0x9E, 0x9F)
    CAN, SUB, BEL = 0x18, 0x1A, 0x07

    def __init__(self):
        self.state = self.GROUND
        self.string_c2 = False  # in a string: the last byte was 0xC2

    def feed(self, data):
        out = bytearray()
        for b in data:
            self._byte(b, out)
        return bytes(out)

    def flush(self):
        """The end of the stream: a lone 0xC2 held back is no control."""
        out = b"\xc2" if self.state == self.C2 else b""
        self.state = self.GROUND
        return out

    def _byte(self, b, out):
        s = self.state
        if s == self.GROUND:
            if b == 0x1B:
                self.state = self.ESC
            elif b == 0xC2:
                self.state = self.C2
            elif (b < 0x20 and b not in self.KEPT_CONTROLS) or b == 0x7F:
                pass
            else:
                out.append(b)
        elif s == self.C2:
            self.state = self.GROUND
            if 0x80 <= b <= 0x9F:
                if b == 0x9B:
                    self.state = self.CSI
                elif b in self.C1_STRING_INTRODUCERS:
                    self._string()
            else:
                out.append(0xC2)
                self._byte(b, out)
        elif s in (self.ESC, self.ESC_INTERMEDIATE):
            if b == 0x1B:
                self.state = self.ESC
            elif s == self.ESC and b == 0x5B:
                self.state = self.CSI
            elif s == self.ESC and b in self.STRING_INTRODUCERS:
                self._string()
            elif 0x20 <= b <= 0x2F:
                self.state = self.ESC_INTERMEDIATE
            elif 0x30 <= b <= 0x7E:
                self.state = self.GROUND
            else:
                self._broken_off(b, out)
        elif s == self.CSI:
            if b == 0x1B:
                self.state = self.ESC
            elif 0x40 <= b <= 0x7E:
                self.state = self.GROUND
            elif not 0x20 <= b <= 0x3F:
                self._broken_off(b, out)
        elif s == self.STRING:
            if b in (self.BEL, self.CAN, self.SUB) or (self.string_c2 and b == 0x9C):
                self.state = self.GROUND
            elif b == 0x1B:
                self.state = self.STRING_ESC
            self.string_c2 = b == 0xC2
        elif s == self.STRING_ESC:
            # ESC \ ends the string; any other ESC sequence ends it too and counts itself.
            self.state = self.ESC
            if b == 0x5C:
                self.state = self.GROUND
            else:
                self._byte(b, out)

    def _string(self):
        self.state = self.STRING
        self.string_c2 = False

    def _broken_off(self, b, out):
        self.state = self.GROUND
        self._byte(b, out)


class LogPrinter:
    """Copies what the guest has written to the serial log file onto stdout,
    through a ControlFilter; keeps the raw bytes read so far."""

    def __init__(self, path):
        self.path = path
        self.raw = b""
        self.filter = ControlFilter()

    def copy(self, final=False):
        try:
            with open(self.path, "rb") as f:
                f.seek(len(self.raw))
                new = f.read()
        except FileNotFoundError:
            new = b""
        self.raw += new
        out = self.filter.feed(new) + (self.filter.flush() if final else b"")
        if out:
            sys.stdout.flush()
            sys.stdout.buffer.write(out)
            sys.stdout.buffer.flush()

    def text(self):
        return self.raw.decode("utf-8", "replace").replace("\r\n", "\n")


def say(line):
    print("run: " + line, flush=True)


def connects(family, address, handshake=None):
    """None when a socket at address takes a connection (and, with a
    handshake, answers it); otherwise why not."""
    try:
        with socket.socket(family, socket.SOCK_STREAM) as s:
            s.settimeout(PROBE_SECONDS)
            s.connect(address)
            if handshake is None:
                return None
            s.sendall(handshake)
            return None if s.recv(1) else "it closed the connection"
    except OSError as e:
        return e.strerror or str(e)


# An X11 connection set-up without authorisation: any server answers it, if
# only to refuse, and that is all the probe asks.
X11_SETUP = b"l\0" + struct.pack("<HHHH", 11, 0, 0, 0) + b"\0\0"


def x11_reason(display):
    """None when the X display answers, otherwise why it does not."""
    host, _, rest = display.rpartition(":")
    number = rest.split(".")[0]
    if not number.isdigit():
        return "DISPLAY=%s names no display number" % display
    if host.startswith("/"):
        why = connects(socket.AF_UNIX, host, X11_SETUP)
        return why and "no X server answers at %s: %s" % (host, why)
    if host in ("", "unix"):
        path = "/tmp/.X11-unix/X%s" % number
        # Linux X servers also listen on the abstract name of that path.
        if connects(socket.AF_UNIX, "\0" + path, X11_SETUP) is None:
            return None
        why = connects(socket.AF_UNIX, path, X11_SETUP)
        return why and "no X server answers at %s: %s" % (path, why)
    host = host.split("/")[-1]
    port = 6000 + int(number)
    why = connects(socket.AF_INET6 if ":" in host else socket.AF_INET, (host, port), X11_SETUP)
    return why and "no X server answers at %s port %d: %s" % (host, port, why)


def wayland_reason(name, environ):
    path = name if name.startswith("/") else os.path.join(environ.get("XDG_RUNTIME_DIR", ""), name)
    if not path.startswith("/"):
        return "WAYLAND_DISPLAY=%s is relative and XDG_RUNTIME_DIR is unset" % name
    why = connects(socket.AF_UNIX, path)
    return why and "no Wayland compositor answers at %s: %s" % (path, why)


def display_reason(environ):
    """None when a display that the environment names answers (GTK can
    take either), otherwise why none does."""
    reasons = []
    if environ.get("WAYLAND_DISPLAY"):
        reasons.append(wayland_reason(environ["WAYLAND_DISPLAY"], environ))
    if environ.get("DISPLAY"):
        reasons.append(x11_reason(environ["DISPLAY"]))
    return None if None in reasons else "; ".join(reasons)


def window_command(machine):
    """The bench's headless command line, turned into a window."""
    cmd = machine.command_line()
    cmd[cmd.index("-display") + 1] = "gtk"
    for option in ("-qmp", "-no-reboot"):
        at = cmd.index(option)
        del cmd[at:at + (2 if option == "-qmp" else 1)]
    return cmd


def windowed(machine, printer, where):
    """Runs QEMU in a window until it ends. Returns (exit status, None), or
    (None, QEMU's reason) when the window could not be opened."""
    open(printer.path, "wb").close()
    errors_path = os.path.join(machine.dir, "qemu.err")
    with open(errors_path, "wb") as errors:
        proc = subprocess.Popen(window_command(machine), stdin=subprocess.DEVNULL, stdout=errors, stderr=errors)
    started, opened = time.monotonic(), False
    try:
        while proc.poll() is None:
            if not opened and (os.path.getsize(printer.path) > 0
                               or time.monotonic() - started > WINDOW_SETTLE_SECONDS):
                say("in a QEMU window on %s; closing it (or Ctrl+Alt+Q) ends the run" % where)
                opened = True
            if opened:
                printer.copy()
            time.sleep(0.1)
    except KeyboardInterrupt:
        # Ctrl+C reaches QEMU too; it ends by itself, or is made to.
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=10)
        raise
    finally:
        if opened:
            printer.copy(final=True)
    with open(errors_path, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    if not opened and proc.returncode != 0 and any(n in text for n in NO_WINDOW):
        return None, "; ".join(l.strip() for l in text.splitlines() if l.strip())
    sys.stderr.write(text)
    return proc.returncode, None


def headless(machine, printer, shot, seconds):
    with machine as m:
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            printer.copy()
            if any(r in printer.text() for r in READY):
                break
            time.sleep(0.1)
        else:
            say("neither the desktop nor the shell came up within %g s" % seconds)
        time.sleep(0.5)
        m.screendump().write_png(shot)
    printer.copy(final=True)
    print("\nscreenshot: %s" % shot)
    return 0


def run(args):
    iso = os.path.join(args.build, "pelkor.iso")
    if not os.path.exists(iso):
        print("no ISO at %s: run make first" % iso, file=sys.stderr)
        return 1

    if args.shell and args.stick:
        print("SAVE=1 and SHELL=1 do not go together: the text shell has nothing to save", file=sys.stderr)
        return 2
    machine = pcbench.Machine(memory=args.memory, image=iso, name="run", firmware=args.firmware)
    if args.shell:
        machine.image = isovariant.iso_with_payload(machine.dir, "text")
    if args.stick:
        try:
            say(stick.remake(machine.image, args.stick))
        except (OSError, stick.StickError) as e:
            print("no USB stick: %s" % e, file=sys.stderr)
            return 1
        machine.image = args.stick
        machine.boot = "stick"
    # The host's local time, as a PC's clock keeps it (the tests fix theirs).
    machine.rtc = None
    machine.extra += ["-rtc", "base=localtime"]
    machine.serial_path = os.path.abspath(args.serial_log or os.path.join(args.build, "run-serial.log"))
    printer = LogPrinter(machine.serial_path)
    shot = args.screenshot or os.path.join(args.build, "screenshot.png")

    if args.headless:
        say("headless, as asked; the boot log follows, then a screenshot")
        return headless(machine, printer, shot, args.seconds)
    names = [v for v in ("WAYLAND_DISPLAY", "DISPLAY") if os.environ.get(v)]
    if not names:
        say("headless, as neither DISPLAY nor WAYLAND_DISPLAY is set; the boot log follows, then a screenshot")
        return headless(machine, printer, shot, args.seconds)
    where = " and ".join("%s=%s" % (v, os.environ[v]) for v in names)
    unanswered = display_reason(os.environ)
    # Only a display that answers gets QEMU's GTK front end installed; QEMU
    # still tries any other, so that its own reason can be passed on.
    if unanswered is None and subprocess.call([ENSURE_DEPS, "qemu-system-gui"]) != 0:
        return 1
    status, reason = windowed(machine, printer, where)
    if reason is None:
        return status
    reasons = [reason] + ([unanswered] if unanswered else [])
    say("no QEMU window on %s (%s); running headless" % (where, "; ".join(reasons)))
    return headless(machine, printer, shot, args.seconds)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", default="build")
    ap.add_argument("--memory", type=int, default=2048, help="MiB")
    ap.add_argument("--firmware", choices=("bios", "uefi", "uefi32"), default="bios")
    ap.add_argument("--shell", action="store_true", help="no framebuffer: the text shell")
    ap.add_argument("--headless", action="store_true", help="even when a display is there")
    ap.add_argument("--seconds", type=float, default=60, help="headless: longest wait for the desktop")
    ap.add_argument("--screenshot", help="headless: where the picture goes (BUILD/screenshot.png)")
    ap.add_argument("--serial-log", help="where the raw serial log goes (BUILD/run-serial.log)")
    ap.add_argument("--stick", help="boot from this USB stick image, made from the ISO, its save volume kept")
    args = ap.parse_args()
    try:
        return run(args)
    except KeyboardInterrupt:
        print("\nrun: stopped", file=sys.stderr)
        return 130


if __name__ == "__main__":
    sys.exit(main())
