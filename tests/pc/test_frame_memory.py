"""The frame in RAM on machines of every memory size: where two frames of the
screen fit in usable RAM clear of the kernel, its boot information, the
firmware's tables and the device window, the desktop draws in RAM and the log
is as it was; where they do not (6 MiB), it draws straight to the screen and
says so in one line. Either way the first frame and a frame after input equal
the host render: the same pixels whichever way they reached the screen."""

import unittest

import hostrender
import pcbench

LOW = "[boot32] frame-direct-low-memory\n"

# (firmware, machine, MiB, frame in RAM)
CASES = (
    ("bios", None, 6, False),
    ("bios", None, 128, True),
    ("bios", None, 2048, True),
    ("uefi", "q35", 128, True),
    ("uefi", "q35", 2048, True),
)


class FrameMemory(unittest.TestCase):
    def boot(self, firmware, machine, memory, in_ram):
        name = "frame-%s-%d" % (firmware, memory)
        with pcbench.Machine(memory=memory, machine=machine, firmware=firmware, name=name) as m:
            m.desktop_ready()
            log = m.serial()
            self.assertEqual(log.count(LOW), 0 if in_ram else 1, log)
            if not in_ram:
                # Right after the USB set-up, before the first frame.
                self.assertIn("[boot32] ps2-mouse-ready\n" + LOW + "[boot32] native-gui-desktop-ready\n", log)
            hostrender.expect_screen(m, "first-frame")
            m.key("s")
            hostrender.expect_screen(m, "menu")


def make_case(*case):
    return lambda self: self.boot(*case)


for _case in CASES:
    setattr(FrameMemory, "test_%s_%d_mib" % (_case[0], _case[2]), make_case(*_case))


if __name__ == "__main__":
    unittest.main()
