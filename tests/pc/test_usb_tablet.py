"""A USB tablet, as a QEMU window and the VM managers built on QEMU give one:
absolute pointer events (QMP input-send-event with abs axes, as the window
sends them) through a report-protocol HID interface. The USB tests' session
(open Notes from the start menu with clicks, type, Ctrl+S, open Files), with
the tablet alone taking the pointer and with a PS/2 mouse moving it between
the tablet's clicks, under SeaBIOS and OVMF, on q35 with the 8042 on (the
keys go over PS/2). Under OVMF the controller sits behind a PCIe root port
(BAR below 4 GiB) and on the root bus (BAR above 4 GiB, through the device
window). Each run must log what the PS/2 run logs plus the USB lines, and at
every step show the screen the host renders for the same input."""

import unittest

import hostrender
import pcbench
import test_usb

H = test_usb.H
ROOT_BUS = ["-device", "qemu-xhci", "-device", "usb-tablet"]
BEHIND_ROOT_PORT = ["-device", "pcie-root-port,id=rp1,bus=pcie.0,chassis=1",
                    "-device", "qemu-xhci,bus=rp1", "-device", "usb-tablet"]
TABLET_LINES = ["[boot32] usb-xhci-ready\n", "[boot32] usb-pointer-ready\n"]
# (name, firmware, devices, whether the BAR lies above 4 GiB)
VARIANTS = (
    ("tablet", "bios", ROOT_BUS, False),
    ("tablet-root-port", "uefi", BEHIND_ROOT_PORT, False),
    ("tablet-root-bus", "uefi", ROOT_BUS, True),
)


class Tablet(pcbench.LogSteps, unittest.TestCase):
    session = test_usb.Usb.session
    notes_text = test_usb.Usb.notes_text

    def test_the_same_session_with_a_tablet(self):
        ps2_logs = {}
        for name, firmware, devices, high in VARIANTS:
            if firmware not in ps2_logs:
                with test_usb.machine("tablet-ps2", "q35", False, firmware) as m:
                    ps2_logs[firmware] = self.session(m)
            ps2_log = ps2_logs[firmware]
            i = ps2_log.index("[boot32] native-gui-desktop-ready\n")
            window = test_usb.WINDOW_LINE if high else ""
            with_tablet = ps2_log[:i] + window + "".join(TABLET_LINES) + ps2_log[i:]

            with test_usb.machine(name, "q35", True, firmware, devices) as m:
                log = self.session(m, m.click_abs)
                # QEMU gives its pointer to the tablet, as with a window.
                self.assertRegex(m.hmp("info mice"), r"\* Mouse #\d+: QEMU HID Tablet")
                self.assertEqual(test_usb.controller_bar(m) >= 1 << 32, high)
            self.assertEqual(log, with_tablet, name)

            # The PS/2 mouse wanders between the tablet's clicks: each device
            # moves the one pointer from where the other left it.
            with test_usb.machine(name + "-beside-ps2", "q35", True, firmware, devices) as m:
                def wander_and_click(x, y):
                    m.move(-37, 23)
                    hostrender.expect_screen(m, "wandered")
                    m.click_abs(x, y)
                log = self.session(m, wander_and_click)
            self.assertEqual(log, with_tablet, name + "-beside-ps2")


if __name__ == "__main__":
    unittest.main()
