"""Keyboard and mouse against the real 8042 of the emulator: a key pressed
while the desktop starts up, before it sets up the mouse, must not cost the
keyboard; afterwards a key and a click both still do what they should, and
each screen equals the host render of the same input."""

import os
import time
import unittest

import hostrender
import pcbench

W, H = 1280, 720
START_BUTTON = (30, H - 20)


def key_before_mouse_setup(m):
    """Presses a key as soon as the kernel's first log line is out, and says
    whether its byte was already waiting when the desktop began the mouse
    set-up: sendkey delivers the press before it answers, and the language
    line comes just before the set-up."""
    deadline = time.monotonic() + pcbench.BOOT_TIMEOUT
    while os.path.getsize(m.serial_path) == 0:
        if time.monotonic() > deadline or not m.running():
            raise pcbench.BenchError("no log line within %ss" % pcbench.BOOT_TIMEOUT)
    m.hmp("sendkey a 10")
    return "[boot32] language=en" not in m.serial()


class Input(unittest.TestCase):
    def test_a_key_pressed_while_the_desktop_starts_leaves_the_keyboard_working(self):
        # The window from the first log line to the mouse set-up is short:
        # a boot where the key came too late is tried again.
        for attempt in range(3):
            with pcbench.Machine(memory=2048, name="input-boot-key") as m:
                if not key_before_mouse_setup(m):
                    continue
                # The desktop drops the waiting byte (and its release), so
                # neither is part of the input the host replays.
                m.desktop_ready()
                self.assertTrue(m.serial().endswith("[boot32] language=en\n"
                                                    "[boot32] ps2-mouse-ready\n"
                                                    "[boot32] native-gui-desktop-ready\n"
                                                    "[boot32] gui-64bit-parity=partial; core apps still porting\n"))
                m.key("s")
                hostrender.expect_screen(m, "menu-opened-by-key")
                m.click(*START_BUTTON)
                hostrender.expect_screen(m, "menu-closed-by-click")
                return
        self.fail("in three boots no key arrived before the mouse set-up")


if __name__ == "__main__":
    unittest.main()
