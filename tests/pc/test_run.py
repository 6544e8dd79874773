"""`make run` as a newcomer meets it: the options the Makefile passes on, a
display that cannot be opened (headless instead, with one line saying so),
UEFI firmware, and the text shell without a framebuffer. Each run is
headless and ends by itself once the desktop or the shell is up."""

import os
import subprocess
import sys
import tempfile
import unittest

import pcbench

RUN = os.path.join(pcbench.SOURCE, "tools", "run.py")
NOTICE = "run: no QEMU window on display :99 (is qemu-system-gui installed?); running headless\n"
FIRST = "[boot32] native i386 entry, version " + pcbench.VERSION + "\n"
DESKTOP = "[boot32] gui-64bit-parity=partial; core apps still porting\n"
SHELL = "[boot32] text-fallback (NOT 64-bit, NOT Linux)\n"
NOTHING_SHOWN = "[boot32] uefi-no-framebuffer (nothing can be shown; text shell on serial only)\n"


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise pcbench.BenchError("%s is not a PNG" % path)
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


class MakeRun(unittest.TestCase):
    def run_tool(self, *options, display=None):
        shot = os.path.join(tempfile.mkdtemp(prefix="pelkor-run-"), "screenshot.png")
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DISPLAY", None)
        if display:
            env["DISPLAY"] = display
        out = subprocess.run([sys.executable, RUN, "--build", pcbench.BUILD, "--screenshot", shot] + list(options),
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        text = out.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        self.assertEqual(out.returncode, 0, text)
        self.assertIn("\nscreenshot: %s\n" % shot, text)
        return text, png_size(shot)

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
        text, size = self.run_tool("--firmware", "uefi", "--memory", "512", display=":99")
        self.assertTrue(text.startswith(NOTICE), text[:300])
        self.assertEqual(text.count("running headless"), 1)
        log = text[text.index(FIRST):]
        self.assertIn("[boot32] installed-ram-mib=512\n", log)
        self.assertIn(DESKTOP, log)
        self.assertEqual(size, (1280, 720))

    def test_shell_on_the_bios(self):
        text, size = self.run_tool("--shell", "--memory", "256")
        self.assertIn(FIRST, text)
        self.assertIn("usable-ram-mib=254\n" + SHELL, text)
        self.assertNotIn("framebuffer-ready", text)
        self.assertEqual(size, (720, 400))  # VGA text mode

    def test_shell_on_uefi_says_nothing_can_be_shown(self):
        text, _ = self.run_tool("--shell", "--firmware", "uefi", "--memory", "512")
        self.assertIn(NOTHING_SHOWN + SHELL, text)


if __name__ == "__main__":
    unittest.main()
