"""The same ISO on UEFI firmware (OVMF, 64-bit on the Q35 and the i440FX PC,
32-bit on the Q35): the whole start-up log from the kernel's first line, with
the installed memory read from SMBIOS through the EFI configuration table, and
a first frame equal to the one the same ISO draws under the BIOS on the same
machine with the same clock."""

import unittest

import hostrender
import pcbench

START = "[boot32] native i386 entry"
LAST = "[boot32] gui-64bit-parity=partial; core apps still porting\n"

# (firmware, machine, MiB, memory-map entries and usable MiB OVMF reports)
CASES = (
    ("uefi", "q35", 2048, 18, 2040),
    ("uefi", "pc", 3072, 17, 3064),
    ("uefi32", "q35", 2048, 18, 2012),
)


def kernel_log(m):
    """The log from the kernel's first line on: under UEFI the firmware and
    GRUB write to the same port before it."""
    log = m.serial()
    return log[log.index(START):]


class Uefi(unittest.TestCase):
    def boot(self, firmware, machine, memory, entries, usable):
        name = "%s-%s-%d" % (firmware, machine, memory)
        with pcbench.Machine(memory=memory, machine=machine, name="bios-" + name) as bios:
            bios.desktop_ready()
            bios_log = kernel_log(bios)
            bios_frame = hostrender.expect_screen(bios, "first-frame")

        with pcbench.Machine(memory=memory, machine=machine, firmware=firmware, name=name) as m:
            m.desktop_ready()
            log = kernel_log(m)
            self.assertIn("[boot32] installed-ram-mib=%d\n[boot32] installed-ram-smbios-ready\n" % memory, log)
            # Only the memory map differs: OVMF reserves more of it than SeaBIOS.
            lines = bios_log.splitlines(True)
            lines[2] = "[boot32] multiboot2-mmap-entries=%d usable-ram-mib=%d\n" % (entries, usable)
            self.assertEqual(log, "".join(lines))
            self.assertTrue(log.endswith(LAST), log)
            m.wait_screen(bios_frame, name="first-frame")


def make_case(*case):
    return lambda self: self.boot(*case)


for _case in CASES:
    setattr(Uefi, "test_%s_%s_%d_mib" % _case[:3], make_case(*_case))


if __name__ == "__main__":
    unittest.main()
