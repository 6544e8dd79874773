"""Users boot this on machines of many kinds: the ISO as a CD, as a hard disk
and as a USB stick, on the i440FX PC and on the Q35 chipset. Each must reach
the desktop with the same first frame as the host render of that machine."""

import unittest

import hostrender
import pcbench

MEDIA = ("cdrom", "disk", "usb")
MACHINES = ("pc", "q35")


class Machines(unittest.TestCase):
    def boot(self, machine, medium):
        name = "matrix-%s-%s" % (machine, medium)
        with pcbench.Machine(memory=512, machine=machine, boot=medium, name=name) as m:
            m.desktop_ready()
            log = m.serial()
            self.assertTrue(log.startswith("[boot32] native i386 entry, version " + pcbench.VERSION + "\n"), log)
            self.assertIn("[boot32] multiboot2-rgb-framebuffer-ready\n", log)
            self.assertIn("[boot32] installed-ram-mib=512\n", log)
            self.assertIn("[boot32] ps2-mouse-ready\n", log)
            hostrender.expect_screen(m, "first-frame")


def make_case(machine, medium):
    return lambda self: self.boot(machine, medium)


for _machine in MACHINES:
    for _medium in MEDIA:
        setattr(Machines, "test_%s_%s" % (_machine, _medium), make_case(_machine, _medium))


if __name__ == "__main__":
    unittest.main()
