"""`make run` and `make help` as a newcomer meets them: the options the
Makefile passes on, the one line saying which way the run goes (headless
without a display; a display that cannot be opened, with QEMU's own reason),
which displays count as answering, the boot log printed without the
firmware's terminal control sequences, the
guest's clock at the host's local time, UEFI firmware, the text shell
without a framebuffer, and a help line for every target and variable. Each
run is headless and ends by itself once the desktop or the shell is up."""

import collections
import datetime
import importlib.util
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib
from zoneinfo import ZoneInfo

import pcbench
import screen_text

RUN = os.path.join(pcbench.SOURCE, "tools", "run.py")
MAKEFILE = os.path.join(pcbench.SOURCE, "Makefile")
HEADLESS = ("run: headless, as neither DISPLAY nor WAYLAND_DISPLAY is set; "
            "the boot log follows, then a screenshot\n")
FIRST = "[boot32] native i386 entry, version " + pcbench.VERSION + "\n"
DESKTOP = "[boot32] gui-64bit-parity=partial; core apps still porting\n"
SHELL = "[boot32] text-fallback (NOT 64-bit, NOT Linux)\n"
NOTHING_SHOWN = "[boot32] uefi-no-framebuffer (nothing can be shown; text shell on serial only)\n"

# What a terminal takes as control, written out here on its own: CSI, the
# ESC strings up to BEL or ST, the other ESC forms, the C1 controls in UTF-8
# and the C0 controls but tab, LF and CR.
CONTROL = re.compile(rb"\x1b\[[\x20-\x3f]*[\x40-\x7e]"
                     rb"|\x1b[\]PX^_].*?(?:\x07|\x1b\\)"
                     rb"|\x1b[\x20-\x2f]*[\x30-\x7e]"
                     rb"|\xc2[\x80-\x9f]"
                     rb"|[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]", re.S)
PRINTED_CONTROL = re.compile(rb"[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]|\xc2[\x80-\x9f]")

# The taskbar clock (46 rows high at the bottom): the time 88 pixels from the
# right edge and 4 below the band's top, the date 23 below; one ink each on
# the band's colour.
BAND, TIME_INK, DATE_INK = 0x0D1A32, 0xE5F0F8, 0x91A8C2

Run = collections.namedtuple("Run", "text printed raw image")


def read_png(path):
    """The screenshot run.py writes (8-bit RGB, rows unfiltered) as an Image."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise pcbench.BenchError("%s is not a PNG" % path)
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if (depth, colour) != (8, 2):
                raise pcbench.BenchError("%s is not 8-bit RGB" % path)
        elif kind == b"IDAT":
            idat += body
    rows, stride = zlib.decompress(idat), width * 3 + 1
    if any(rows[y * stride] != 0 for y in range(height)):
        raise pcbench.BenchError("%s has filtered rows" % path)
    return pcbench.Image(width, height, b"".join(rows[y * stride + 1:(y + 1) * stride] for y in range(height)))


def taskbar_text(image, x, y, count, ink):
    """The count characters of a clock text at (x, y), each a digit, point,
    colon or dash whose glyph the cell's ink matches exactly. A pixel counts
    as ink from the red halfway between coverage levels 4 and 5 of the
    text routine's blend (glyph_masks cuts at 5)."""
    def level(v):
        return ((ink >> 16) * v + (BAND >> 16) * (15 - v) + 7) // 15
    cut = (level(4) + level(5) + 1) // 2
    masks = {c: m for c, m in screen_text.glyph_masks().items() if c in "0123456789.:-"}
    out = ""
    for k in range(count):
        mask = 0
        for r in range(screen_text.CELL_H):
            for c in range(screen_text.CELL_W):
                if image.pixel(x + k * screen_text.CELL_W + c, y + r) >> 16 >= cut:
                    mask |= 1 << (r * screen_text.CELL_W + c)
        found = [ch for ch, m in masks.items() if m == mask]
        if len(found) != 1:
            raise pcbench.BenchError("the clock's cell %d at (%d, %d) is no digit, point, colon or dash" % (k, x, y))
        out += found[0]
    return out


def foreign_zone():
    """A time zone away from UTC and from this machine's own, with an offset
    that is no whole number of hours."""
    now = datetime.datetime.now(datetime.timezone.utc)
    for zone in ("Pacific/Chatham", "Asia/Kolkata"):
        offset = now.astimezone(ZoneInfo(zone)).utcoffset()
        if offset not in (datetime.timedelta(0), now.astimezone().utcoffset()):
            return zone
    raise AssertionError("no time zone differs from this machine's")


def absent_display():
    """An X display number that nothing serves here."""
    for n in range(99, 200):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n):
            return n
    raise AssertionError("every X display from :99 to :199 has a socket")


def run_module():
    found = importlib.util.spec_from_file_location("pelkor_run", RUN)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


class ControlSequences(unittest.TestCase):
    # (what the serial line carried, what is printed of it)
    CASES = (
        (b"\x1b[2J\x1b[01;01HBdsDxe: loading\r\n", b"BdsDxe: loading\r\n"),       # OVMF: clear, home
        (b"\x1b[0m\x1b[30m\x1b[47mWelcome to GRUB!\n\r\x1b[=3h", b"Welcome to GRUB!\n\r"),  # colours, a mode
        (b"\x1b[?25l\x1b[1;31;40mred\x1b[K", b"red"),                              # private, several, no digits
        (b"a\x1b]0;title\x07b\x1b]2;x\x1b\\c\x1bPq#0\x1b\\d\x1b_x\x1b\\e", b"abcde"),  # OSC, DCS, APC
        (b"\x1b(B\x1b)0x\x1b7y\x1b8\x1bcz\x1b=", b"xyz"),                          # charsets, save, reset
        (b"t\ta\x07b\x08c\x0ed\x0fe\x0cf\x00g\x7fh\x0bi\r\n", b"t\tabcdefghi\r\n"),  # C0 but tab, CR, LF
        ("č\u00a0€".encode() + b"\xc2\x9b2Jx\xc2\x85y\xc2\x9d0;t\xc2\x9cz",         # C1 as UTF-8 writes it
         "č\u00a0€".encode() + b"xyz"),
        (b"a\x1b[1\nb\x1b\x1b[2Jc\x1b]0;t\x1b[1md", b"a\nbcd"),                      # broken off, restarted
        (b"end\x1b[2", b"end"),                                                    # cut off at the end
        (b"end\xc2", b"end\xc2"),                                                  # a lone lead byte is text
    )

    def test_the_printed_log_drops_control_and_keeps_the_rest(self):
        filter_class = run_module().ControlFilter
        for raw, printed in self.CASES:
            def fed(pieces):
                f = filter_class()
                return b"".join(f.feed(p) for p in pieces) + f.flush()
            self.assertEqual(fed([raw]), printed, raw)
            # However the serial log arrives in pieces, the same bytes come out.
            for cut in range(1, len(raw)):
                self.assertEqual(fed([raw[:cut], raw[cut:]]), printed, (raw, cut))
            self.assertEqual(fed([raw[i:i + 1] for i in range(len(raw))]), printed, raw)


class DisplayProbe(unittest.TestCase):
    """Whether make run takes a display for one that answers, which decides
    whether it installs QEMU's GTK front end."""

    def serve(self, path, reply):
        """A unix socket at path that answers each connection with reply
        (nothing: it only takes the connection)."""
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(path)
        server.listen(8)
        server.settimeout(10)
        self.addCleanup(server.close)

        def answer():
            for _ in range(8):
                try:
                    client, _ = server.accept()
                except OSError:
                    return
                with client:
                    if reply:
                        client.recv(12)
                        client.sendall(reply)
        threading.Thread(target=answer, daemon=True).start()

    def test_a_display_counts_when_its_socket_answers(self):
        where = tempfile.mkdtemp(prefix="probe-", dir=pcbench.BUILD)
        self.addCleanup(shutil.rmtree, where)
        self.serve(os.path.join(where, "wayland-1"), b"")
        self.serve(os.path.join(where, "x-server"), b"\x00")  # an X server refusing the set-up
        open(os.path.join(where, "stale"), "w").close()
        dead = ":%d" % absent_display()
        x_path = os.path.join(where, "x-server") + ":0"
        cases = (  # (environment, whether it answers, what the reason says)
            ({"WAYLAND_DISPLAY": "wayland-1", "XDG_RUNTIME_DIR": where}, True, None),
            ({"WAYLAND_DISPLAY": os.path.join(where, "wayland-1")}, True, None),
            ({"WAYLAND_DISPLAY": "wayland-9", "XDG_RUNTIME_DIR": where}, False, "wayland-9"),
            ({"WAYLAND_DISPLAY": "wayland-1"}, False, "XDG_RUNTIME_DIR is unset"),
            ({"DISPLAY": x_path}, True, None),
            ({"DISPLAY": os.path.join(where, "stale") + ":0"}, False, "stale"),
            ({"DISPLAY": os.path.join(where, "wayland-1") + ":0"}, False, "wayland-1"),  # taken, no X reply
            ({"DISPLAY": dead}, False, "/tmp/.X11-unix/X" + dead[1:]),
            ({"DISPLAY": "nowhere"}, False, "names no display number"),
            ({"DISPLAY": dead, "WAYLAND_DISPLAY": "wayland-1", "XDG_RUNTIME_DIR": where}, True, None),
            ({"DISPLAY": x_path, "WAYLAND_DISPLAY": "wayland-9", "XDG_RUNTIME_DIR": where}, True, None),
        )
        probe = run_module().display_reason
        for environment, answers, says in cases:
            reason = probe(environment)
            self.assertEqual(reason is None, answers, (environment, reason))
            if says:
                self.assertIn(says, reason, environment)


class MakeHelp(unittest.TestCase):
    def makefile_names(self):
        """The Makefile's targets (.PHONY and rule names) and the variables
        a user can set: ?= defaults, $(origin ...) tests, and any variable
        read but never assigned there."""
        with open(MAKEFILE) as f:
            text = f.read().replace("\\\n", " ")
        targets = set()
        for line in text.splitlines():
            if line.startswith(".PHONY:"):
                targets.update(line.split(":", 1)[1].split())
            rule = re.match(r"([A-Za-z0-9_-]+)\s*:(?![:=])", line)
            if rule:
                targets.add(rule.group(1))
        options = set(re.findall(r"^\s*([A-Z][A-Z0-9_]*)\s*\?=", text, re.M))
        options |= set(re.findall(r"\$\(origin ([A-Z][A-Z0-9_]*)\)", text))
        assigned = set(re.findall(r"^\s*(?:override\s+)?([A-Z][A-Z0-9_]*)\s*:?=", text, re.M))
        read = set(re.findall(r"\$\(([A-Z][A-Z0-9_]*)\)", text))
        options |= read - assigned - {"CURDIR", "MAKE", "MAKEFLAGS", "MAKECMDGOALS"}
        return targets, options

    def test_help_has_a_line_for_every_target_and_variable(self):
        targets, options = self.makefile_names()
        self.assertTrue({"run", "test", "help"} <= targets and {"BUILD", "JOBS", "SHELL"} <= options,
                        (targets, options))
        # As a user's shell would run it, not with the settings of a make that runs these tests.
        env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "JOBS")}
        out = subprocess.run(["make", "-s", "-C", pcbench.SOURCE, "help"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, env=env, timeout=60)
        text = out.stdout.decode()
        self.assertEqual(out.returncode, 0, text)
        nproc = subprocess.run(["nproc"], stdout=subprocess.PIPE, check=True, timeout=10).stdout.decode().strip()
        self.assertRegex(text, r"(?m)^  JOBS=%s " % nproc)  # the default the README names
        listed_targets = set(re.findall(r"^  ([a-z][a-z0-9-]*) ", text, re.M))
        listed_options = set(re.findall(r"^  ([A-Z][A-Z0-9_]*)=", text, re.M))
        self.assertEqual(listed_targets, targets, "make help against the Makefile's targets")
        self.assertEqual(listed_options, options, "make help against the variables the Makefile reads")
        for name in sorted(targets | options):
            self.assertEqual(len(re.findall(r"^  %s[ =]" % re.escape(name), text, re.M)), 1, name)


class MakeRun(unittest.TestCase):
    def run_tool(self, *options, display=None, env=None, serial_log=True):
        """Runs tools/run.py headless and checks what every run must show: it
        ends well with a screenshot, and the log it printed is the raw serial
        log less whole control sequences. serial_log=False leaves the raw log
        where make run puts it."""
        # One directory per test in the build, kept for a look after a failure.
        where = os.path.join(pcbench.BUILD, "run-tests", self.id().rsplit(".", 1)[-1])
        shutil.rmtree(where, ignore_errors=True)
        os.makedirs(where)
        shot = os.path.join(where, "screenshot.png")
        raw_log = os.path.join(where, "serial.log") if serial_log else os.path.join(pcbench.BUILD, "run-serial.log")
        environment = dict(os.environ)
        environment.pop("WAYLAND_DISPLAY", None)
        environment.pop("DISPLAY", None)
        if display:
            environment["DISPLAY"] = display
        environment.update(env or {})
        command = [sys.executable, RUN, "--build", pcbench.BUILD, "--screenshot", shot]
        if serial_log:
            command += ["--serial-log", raw_log]
        out = subprocess.run(command + list(options), env=environment, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=300)
        text = out.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        self.assertEqual(out.returncode, 0, text)
        self.assertIn("\nscreenshot: %s\n" % shot, text)
        # The line saying which way it runs, then the log, then the picture.
        printed = out.stdout[out.stdout.index(b"\n") + 1:out.stdout.rindex(b"\nscreenshot: ")]
        with open(raw_log, "rb") as f:
            raw = f.read()
        self.assertLogPrinted(raw, printed)
        return Run(text, printed, raw, read_png(shot))

    def assertLogPrinted(self, raw, printed):
        """printed holds no control, and walking the raw log, each byte is
        either the next printed one or starts a whole control sequence that
        was left out."""
        self.assertIn(FIRST.encode(), printed.replace(b"\r\n", b"\n"))
        bad = PRINTED_CONTROL.search(printed) or re.search(rb"\x1b", printed)
        self.assertIsNone(bad, bad and printed[max(0, bad.start() - 40):bad.end() + 40])
        i = j = 0
        while j < len(raw):
            if i < len(printed) and raw[j] == printed[i]:
                i, j = i + 1, j + 1
                continue
            control = CONTROL.match(raw, j)
            self.assertIsNotNone(control, "byte %d of the raw log is missing from the printed one: %r"
                                 % (j, raw[max(0, j - 30):j + 30]))
            j = control.end()
        self.assertEqual(printed[i:], b"", "printed but not in the raw log")

    def test_makefile_passes_the_options_on(self):
        cases = ((["UEFI=1", "SHELL=1", "MEM=512"], "--memory 512 --firmware uefi --shell"),
                 (["UEFI=32"], "--memory 2048 --firmware uefi32"),
                 ([], "--memory 2048 --firmware bios"))
        for variables, expected in cases:
            out = subprocess.run(["make", "-n", "-s", "-C", pcbench.SOURCE, "run", "BUILD=" + pcbench.BUILD]
                                 + variables, stdout=subprocess.PIPE, timeout=60, check=True)
            line = [l for l in out.stdout.decode().replace("\\\n", " ").splitlines() if "tools/run.py" in l][-1]
            self.assertEqual(" ".join(line.split()).split("--build %s " % pcbench.BUILD)[1].strip(), expected,
                             variables)

    def test_uefi_with_a_display_that_cannot_be_opened(self):
        n = absent_display()
        # QEMU's own words for that display, asked of QEMU directly.
        qemu = subprocess.run(["qemu-system-x86_64", "-display", "gtk", "-machine", "none", "-nodefaults"],
                              env=dict(os.environ, DISPLAY=":%d" % n), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        reasons = [l.strip() for l in qemu.stdout.decode().splitlines() if l.strip()]
        self.assertNotEqual(qemu.returncode, 0)
        self.assertTrue(reasons)

        def gui_installed():
            status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "qemu-system-gui"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30).stdout
            return b"install ok installed" in status
        installed = gui_installed()
        run = self.run_tool("--firmware", "uefi", "--memory", "512", display=":%d" % n)
        notice = run.text.split("\n", 1)[0]
        self.assertTrue(notice.startswith("run: no QEMU window on DISPLAY=:%d (" % n), notice)
        self.assertTrue(notice.endswith("); running headless"), notice)
        for reason in reasons:
            self.assertIn(reason, notice)
        self.assertIn("no X server answers at /tmp/.X11-unix/X%d" % n, notice)
        if installed:
            self.assertNotIn("qemu-system-gui", notice)
        # A display that does not answer is no reason to install the GTK front end.
        self.assertEqual(gui_installed(), installed)
        self.assertNotIn("Missing packages", run.text)
        self.assertEqual(run.text.count("running headless"), 1)
        self.assertIn(b"\x1b[2J", run.raw)  # the firmware's and GRUB's screen control, kept only raw
        log = run.text[run.text.index(FIRST):]
        self.assertIn("[boot32] installed-ram-mib=512\n", log)
        self.assertIn(DESKTOP, log)
        self.assertEqual((run.image.width, run.image.height), (1280, 720))

    def test_the_guest_keeps_the_hosts_local_time(self):
        zone = foreign_zone()
        before = time.time()
        run = self.run_tool("--firmware", "uefi32", "--memory", "512", env={"TZ": zone}, serial_log=False)
        after = time.time()
        self.assertIn(b"\x1b[", run.raw)
        band = run.image.height - 46
        shown = (taskbar_text(run.image, run.image.width - 88, band + 4, 5, TIME_INK),
                 taskbar_text(run.image, run.image.width - 88, band + 23, 10, DATE_INK))
        # The first frame fell between the two host readings; the minute may
        # have turned meanwhile.
        local = ZoneInfo(zone)
        expected = []
        for t in range(int(before) - 1, int(after) + 2):
            moment = datetime.datetime.fromtimestamp(t, local)
            reading = (moment.strftime("%H:%M"), moment.strftime("%d.%m.%Y"))
            if reading not in expected:
                expected.append(reading)
        self.assertIn(shown, expected, "the guest's clock against the host's in %s" % zone)

    def test_shell_on_the_bios(self):
        run = self.run_tool("--shell", "--memory", "256")
        self.assertTrue(run.text.startswith(HEADLESS), run.text[:300])
        self.assertIn(FIRST, run.text)
        self.assertIn("usable-ram-mib=254\n" + SHELL, run.text)
        self.assertNotIn("framebuffer-ready", run.text)
        self.assertEqual((run.image.width, run.image.height), (720, 400))  # VGA text mode

    def test_shell_on_uefi_says_nothing_can_be_shown(self):
        run = self.run_tool("--shell", "--firmware", "uefi", "--memory", "512")
        self.assertIn(b"\x1b[", run.raw)
        self.assertIn(NOTHING_SHOWN + SHELL, run.text)


if __name__ == "__main__":
    unittest.main()
