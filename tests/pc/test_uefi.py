"""The same ISO on UEFI firmware (OVMF, 64-bit on the Q35 and the i440FX PC,
32-bit on the Q35): the whole start-up log from the kernel's first line, with
the memory-map line as the firmware's map (read back from the guest) makes
it, the installed memory read from SMBIOS through the EFI configuration table, and
a first frame equal to the one the same ISO draws under the BIOS on the same
machine with the same clock."""

import unittest

import guestmem
import hostrender
import pcbench

START = "[boot32] native i386 entry"
LAST = "[boot32] gui-64bit-parity=partial; core apps still porting\n"

# (firmware, machine, MiB)
CASES = (
    ("uefi", "q35", 2048),
    ("uefi", "pc", 3072),
    ("uefi32", "q35", 2048),
)


def kernel_log(m):
    """The log from the kernel's first line on: under UEFI the firmware and
    GRUB write to the same port before it."""
    log = m.serial()
    return log[log.index(START):]


def mmap_line(m):
    """The kernel's memory-map line for the map the loader handed it, read
    back from the guest's memory: the firmware's own entries."""
    entries = m.boot_memory_map()
    return "[boot32] multiboot2-mmap-entries=%d usable-ram-mib=%d\n" % (len(entries), guestmem.usable_mib(entries))


class Uefi(unittest.TestCase):
    def boot(self, firmware, machine, memory):
        name = "%s-%s-%d" % (firmware, machine, memory)
        with pcbench.Machine(memory=memory, machine=machine, name="bios-" + name) as bios:
            bios.desktop_ready()
            bios_log = kernel_log(bios)
            self.assertEqual(bios_log.splitlines(True)[2], mmap_line(bios))
            bios_frame = hostrender.expect_screen(bios, "first-frame")

        with pcbench.Machine(memory=memory, machine=machine, firmware=firmware, name=name) as m:
            m.desktop_ready()
            log = kernel_log(m)
            self.assertIn("[boot32] installed-ram-mib=%d\n[boot32] installed-ram-smbios-ready\n" % memory, log)
            # Only the memory map differs: OVMF reserves more of it than SeaBIOS,
            # and each OVMF build its own share, so the line follows the map
            # this firmware handed over. Whatever the build, it keeps most of
            # the memory for the system.
            usable = guestmem.usable_mib(m.boot_memory_map())
            self.assertLessEqual(usable, memory)
            self.assertGreater(usable, memory * 9 // 10)
            lines = bios_log.splitlines(True)
            lines[2] = mmap_line(m)
            self.assertEqual(log, "".join(lines))
            self.assertTrue(log.endswith(LAST), log)
            m.wait_screen(bios_frame, name="first-frame")


def make_case(*case):
    return lambda self: self.boot(*case)


for _case in CASES:
    setattr(Uefi, "test_%s_%s_%d_mib" % _case[:3], make_case(*_case))


if __name__ == "__main__":
    unittest.main()
