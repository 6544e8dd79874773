"""A hub plugged in while the desktop runs, on q35 with the controller on the
root bus (under OVMF its BAR above 4 GiB, through the device window) and the
8042 on: Notes is opened with the PS/2 mouse, a usb-hub is added, then a
keyboard on it, and typing into Notes arrives over USB (QEMU gives its keys
to the newest keyboard). With Ctrl held on that keyboard the hub is pulled
out: Ctrl must be let go, so the next "s", typed on the PS/2 keyboard, is a
letter in Notes and not a save; Ctrl+S there then saves. At each step the log
holds exactly the expected lines and the screen equals the host render."""

import time
import unittest

import hostrender
import pcbench
import test_usb

H = test_usb.H
# QEMU traces every key its PS/2 keyboard takes: which keyboard got the keys.
PS2_KEY_TRACE = "ps2_keyboard_event"
CONTROLLER = ["-device", "qemu-xhci,id=xhci", "-trace", PS2_KEY_TRACE]


def ps2_keys(m):
    """How many key transitions QEMU has given its PS/2 keyboard so far."""
    return m.qemu_errors().count(PS2_KEY_TRACE + " ")


class HubHotplug(pcbench.LogSteps, unittest.TestCase):
    notes_text = test_usb.Usb.notes_text

    def ctrl_pressed(self, m):
        address = pcbench.kernel_symbols()["ctrl_pressed"]
        return int.from_bytes(m.pmemsave(address, 4), "little")

    def wait_ctrl(self, m, want, timeout=30):
        """Waits (bounded) until the desktop's Ctrl state is want."""
        deadline = time.monotonic() + timeout
        while self.ctrl_pressed(m) != want:
            if time.monotonic() > deadline or not m.running():
                self.fail("the desktop's Ctrl state is not %d after %ss" % (want, timeout))
            time.sleep(0.02)

    def hold_ctrl(self, m):
        """Presses Ctrl and leaves it down, as a person holding it does."""
        m.qmp("input-send-event",
              events=[{"type": "key", "data": {"down": True, "key": {"type": "qcode", "data": "ctrl"}}}])
        m.inputs += [("k", b) for b in pcbench.key_bytes("ctrl", True)]
        self.wait_ctrl(m, 1)

    def test_a_hub_plugged_in_and_pulled_out_with_ctrl_held(self):
        for firmware in test_usb.FIRMWARES:
            with test_usb.machine("usb-hub-hotplug", "q35", True, firmware, CONTROLLER) as m:
                m.desktop_ready()
                m.wait_quiet()
                usb = [line for line in m.serial().splitlines(True) if "usb-" in line or "pae-window" in line]
                window = [test_usb.WINDOW_LINE] if firmware == "uefi" else []
                self.assertEqual(usb, window + [test_usb.USB_LINES[0]], firmware)

                self.act(m, [], m.click, 30, H - 20)
                self.act(m, test_usb.OPENED + ["notes-page-opened"], m.click, 70, H - 123)
                self.act(m, ["usb-hub-ready"], m.hmp, "device_add usb-hub,id=hub1,bus=xhci.0,port=2")
                self.act(m, ["usb-keyboard-ready"], m.hmp, "device_add usb-kbd,id=kbd1,bus=xhci.0,port=2.1")

                before = ps2_keys(m)
                self.act(m, [], m.type, "hub keys\n")
                hostrender.expect_screen(m, "hub-typed")
                self.assertEqual(self.notes_text(m), "hub keys\n" + test_usb.NOTES)
                self.assertEqual(ps2_keys(m), before, "the keys went to the PS/2 keyboard, not the hub's")

                self.hold_ctrl(m)
                self.act(m, ["usb-device-removed"], m.hmp, "device_del hub1")
                # The pulled keyboard's Ctrl goes up with it.
                m.inputs += [("k", b) for b in pcbench.key_bytes("ctrl", False)]
                self.wait_ctrl(m, 0)

                before = ps2_keys(m)
                self.act(m, [], m.type, "s")
                self.assertGreater(ps2_keys(m), before)
                self.assertEqual(self.notes_text(m), "hub keys\ns" + test_usb.NOTES)
                hostrender.expect_screen(m, "ps2-typed")
                self.act(m, ["editor-save-ram-ok", "notes-save-ram-ok"], m.key, "ctrl-s")
                hostrender.expect_screen(m, "ps2-saved")


if __name__ == "__main__":
    unittest.main()
