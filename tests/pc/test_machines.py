"""Users boot this on machines of many kinds: the ISO as a CD, as a hard disk
and as a USB stick, on the i440FX PC and on the Q35 chipset, with a BIOS and
with UEFI firmware. Each must reach the desktop with the same first frame as
the host render of that machine. Older processors too: a 486 and a Pentium
have no CMOV, so an image with one instruction newer than the 386 faults there
and resets; their desktop must start and answer the keyboard and the mouse."""

import unittest

import hostrender
import pcbench

MEDIA = ("cdrom", "disk", "usb")
MACHINES = ("pc", "q35")
FIRMWARES = ("bios", "uefi")
OLD_CPUS = ("486", "pentium")

# The language button in the tray of a 1280 x 720 screen.
TRAY_LANGUAGE = (1150, 696)


class Machines(unittest.TestCase):
    def boot(self, machine, medium, firmware="bios"):
        name = "matrix-%s-%s-%s" % (firmware, machine, medium)
        with pcbench.Machine(memory=512, machine=machine, boot=medium, name=name, firmware=firmware) as m:
            m.desktop_ready()
            log = m.serial()
            # UEFI firmware and GRUB write to the serial port before the kernel.
            if firmware != "bios":
                log = log[log.index("[boot32] "):]
            self.assertTrue(log.startswith("[boot32] native i386 entry, version " + pcbench.VERSION + "\n"), log)
            self.assertIn("[boot32] multiboot2-rgb-framebuffer-ready\n", log)
            self.assertIn("[boot32] installed-ram-mib=512\n", log)
            self.assertIn("[boot32] ps2-mouse-ready\n", log)
            hostrender.expect_screen(m, "first-frame")


class OldProcessors(unittest.TestCase):
    """QEMU's 486 and Pentium both have CPUID, so these boots never take the
    path of a processor without it (a 386, an early 486), where every leaf
    reads as zero. The host tests take it with the fake platform's CPUID
    switched off: DesktopStartup.LogsItsLinesInOrderWithTheFigures (its "no
    CPUID at all" case: no clock speed) in tests/gui/desktop/test_loop.cpp and
    Shell.CpuWithoutCpuidShowsZero in tests/kernel/test_shell.cpp. The EFLAGS
    ID test that decides it in kernel/dev/platform_pc.cpp runs on neither."""

    def boot(self, cpu):
        with pcbench.Machine(memory=512, extra=("-cpu", cpu), name="cpu-%s" % cpu) as m:
            m.desktop_ready()
            self.assertIn("[boot32] ps2-mouse-ready\n", m.serial())
            hostrender.expect_screen(m, "first-frame")
            m.key("s")
            start = len(m.serial())
            m.click(*TRAY_LANGUAGE)
            m.wait_serial("[boot32] language=de\n[boot32] language-tray-click\n", timeout=60, start=start)
            hostrender.expect_screen(m, "menu-in-german")


for _cpu in OLD_CPUS:
    setattr(OldProcessors, "test_%s" % _cpu, (lambda cpu: lambda self: self.boot(cpu))(_cpu))


def make_case(machine, medium, firmware):
    return lambda self: self.boot(machine, medium, firmware)


for _firmware in FIRMWARES:
    for _machine in MACHINES:
        for _medium in MEDIA:
            prefix = "" if _firmware == "bios" else _firmware + "_"
            setattr(Machines, "test_%s%s_%s" % (prefix, _machine, _medium), make_case(_machine, _medium, _firmware))


if __name__ == "__main__":
    unittest.main()
