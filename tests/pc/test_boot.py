"""Booting the ISO under GRUB: the first boot-log lines, exactly, with nothing
before them, for two memory sizes."""

import unittest

import pcbench

FIRST_LINES = ("[boot32] native i386 entry, version " + pcbench.VERSION + "\n"
               "[boot32] architecture=x86-32 non-PAE, MAX_RAM=4096 MiB\n"
               "[boot32] multiboot2-mmap-entries=6 usable-ram-mib=%d\n")


class FirstLines(unittest.TestCase):
    def check(self, memory, usable_mib):
        with pcbench.Machine(memory=memory, name="boot-%d" % memory) as m:
            expected = FIRST_LINES % usable_mib
            m.wait_serial(expected.splitlines()[-1] + "\n")
            log = m.serial_bytes()
            self.assertTrue(log.startswith(expected.replace("\n", "\r\n").encode()), log[:400])

    def test_128_mib(self):
        self.check(128, 126)

    def test_2048_mib(self):
        self.check(2048, 2046)

    def test_std_vga_framebuffer_is_accepted(self):
        # GRUB sets 1280 x 720 x 32 for the header's request: the kernel takes it
        # and says so on the serial port only.
        with pcbench.Machine(memory=128, vga="std", name="boot-std") as m:
            expected = (FIRST_LINES % 126) + "[boot32] multiboot2-rgb-framebuffer-ready\n"
            m.wait_serial("[boot32] multiboot2-rgb-framebuffer-ready\n")
            self.assertTrue(m.serial().startswith(expected), m.serial())
            self.assertNotIn("text-fallback", m.serial())


if __name__ == "__main__":
    unittest.main()
