"""The text shell on a real loader: with no framebuffer (-vga none) and with
ones the desktop refuses (-vga cirrus, and 16- and 24-bit modes GRUB is told
to leave). Commands are typed through QMP; the serial text is checked exactly,
and the screen through the VGA cells read back from 0xB8000 or, in a
framebuffer, through the cells read off a screendump."""

import os
import unittest

import isovariant
import pcbench
import screen_text

BANNER = ("Pelkor OS 32-bit: 32bit native x86 kernel / BIOS / VGA 80x25\n"
          "Commands: help, version, mem, cpu, clear, reboot\n"
          "This is a bootable platform foundation; full GUI is not ported.\n")
PROMPT = "pelkor32> "
START = "[boot32] text-fallback (NOT 64-bit, NOT Linux)\n\n" + BANNER + PROMPT


def run(m, line):
    """Types a line and Enter; returns what the serial port received for it,
    up to and including the next prompt."""
    before = len(m.serial())
    m.type(line)
    m.key("ret")
    m.wait_serial(PROMPT, start=before + len(line) + 1)
    return m.serial()[before:]


class ShellWithoutFramebuffer(unittest.TestCase):
    def test_session(self):
        with pcbench.Machine(memory=128, vga="none", name="shell-none") as m:
            m.wait_serial(START)
            log = m.serial()
            self.assertTrue(log.startswith("[boot32] native i386 entry"), log)
            self.assertNotIn("framebuffer-ready", log)

            self.assertEqual(run(m, "help"), "help\n" + BANNER + PROMPT)
            self.assertEqual(run(m, "version"), "version\nPelkor OS " + pcbench.VERSION + "\n" + PROMPT)
            self.assertEqual(run(m, "mem"),
                             "mem\n32-bit non-PAE physical RAM ceiling: 4096 MiB\n"
                             "E820 usable below 4 GiB (excluding first MiB): 126 MiB\n"
                             "Maximum usable physical address: 0x07fdffff\n"
                             "MMIO holes reduce actual usable RAM below 4096 MiB.\n"
                             "Physical allocator/4GiB paging are NOT implemented yet.\n" + PROMPT)
            self.assertEqual(run(m, "cpu"), "cpu\nCPUID family/model EAX: 0x00000663\n" + PROMPT)
            self.assertEqual(run(m, "xyz"), "xyz\nUnknown command. Type help.\n" + PROMPT)

            # The screen carries the same text: the last rows hold the unknown word.
            rows = m.vga_text()
            i = rows.index(PROMPT + "xyz".ljust(70))
            self.assertEqual(rows[i + 1], "Unknown command. Type help.".ljust(80))
            self.assertEqual(rows[i + 2], PROMPT.ljust(80))
            self.assertTrue(all(a == 0x1F for a in m.vga_attributes()))

            self.assertEqual(run(m, "clear"), "clear\n" + PROMPT)
            rows = m.vga_text()
            self.assertEqual(rows[0], PROMPT.ljust(80))
            self.assertEqual(rows[1:], [" " * 80] * 24)

    def test_reboot_resets_the_machine(self):
        with pcbench.Machine(memory=128, vga="none", name="shell-reboot") as m:
            m.wait_serial(START)
            m.type("reboot")
            m.key("ret")
            # With -no-reboot QEMU ends when the guest resets.
            m.wait_exit(timeout=30)
            self.assertIn("reboot\n", m.serial())


class ShellWithRefusedFramebuffer(unittest.TestCase):
    def test_cirrus_24_bit_framebuffer_falls_back_to_the_shell(self):
        with pcbench.Machine(memory=128, vga="cirrus", name="shell-cirrus") as m:
            m.wait_serial(START)
            self.assertNotIn("framebuffer-ready", m.serial())
            self.assertEqual(run(m, "version"), "version\nPelkor OS " + pcbench.VERSION + "\n" + PROMPT)


FIRST_LINES = ("[boot32] native i386 entry, version " + pcbench.VERSION + "\n"
               "[boot32] architecture=x86-32 non-PAE, MAX_RAM=4096 MiB\n"
               "[boot32] multiboot2-mmap-entries=6 usable-ram-mib=126\n")


class ShellInRefusedFramebuffer(unittest.TestCase):
    """The desktop takes only 32-bit modes; in any other direct-RGB mode the
    shell draws its cells into the framebuffer, so the screen is not black."""

    def session(self, name, vga="std", payload=None, size=None):
        m = pcbench.Machine(memory=128, vga=vga, name="shell-" + name)
        if payload:
            m.image = isovariant.iso_with_payload(m.dir, payload)
        with m:
            m.wait_serial(START)
            answer = run(m, "help")
            self.assertEqual(m.serial(), FIRST_LINES + START + answer)
            self.assertEqual(answer, "help\n" + BANNER + PROMPT)

            screen = m.screendump()
            if size:
                self.assertEqual((screen.width, screen.height), size)
            expected = (FIRST_LINES + START + answer).split("\n")
            expected = [line.ljust(80) for line in expected] + [" " * 80] * (25 - len(expected))
            shown = screen_text.rows(screen)
            if shown != expected:
                screen.write_png(os.path.join(pcbench.PICTURES, "shell-%s.actual.png" % name))
            self.assertEqual(shown, expected)
            self.assertTrue(screen_text.centred(screen), screen_text.grid_origin(screen))
            self.assertEqual(screen.pixel(0, 0), 0)

    def test_800x600x16(self):
        self.session("800x600x16", payload="800x600x16", size=(800, 600))

    def test_1024x768x24(self):
        self.session("1024x768x24", payload="1024x768x24", size=(1024, 768))

    def test_cirrus(self):
        self.session("cirrus", vga="cirrus")


if __name__ == "__main__":
    unittest.main()
