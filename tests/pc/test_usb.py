"""USB keyboard and mouse through the xHCI controller, on q35: the same
session (open Notes from the start menu with the mouse, type a line with an
arrow key in it, save with Ctrl+S, open Files from its pinned button) over
PS/2 alone, over USB with the 8042 present, and over USB with the 8042
switched off. Each USB run must log what the PS/2 run logs plus the USB
lines, and at every step show the screen the host renders for the same
input (which is the PS/2 run's screen). A keyboard plugged in later is set
up, and one pulled out let go. The same session with the keyboard and mouse
behind a hub, and behind two hubs in a row, under SeaBIOS and under OVMF with
the controller on the root bus; a keyboard plugged into a hub later. QEMU
7.2's only hub is a full-speed one: high-speed hubs, their transaction
translators and USB 3 hubs are shown against the fake controller in the host
tests."""

import unittest

import hostrender
import pcbench

W, H = 1280, 720
OPENED = ["window-open", "gui-app-opened"]
USB_DEVICES = ["-device", "qemu-xhci", "-device", "usb-kbd", "-device", "usb-mouse"]
# OVMF places a 64-bit BAR on the root bus above 4 GiB, reached through the
# device window (a test of its own below); behind a PCIe root port (32-bit
# window for non-prefetchable memory) it stays below. The BIOS runs take the
# root bus.
BEHIND_ROOT_PORT = ["-device", "pcie-root-port,id=rp1,bus=pcie.0,chassis=1",
                    "-device", "qemu-xhci,bus=rp1", "-device", "usb-kbd", "-device", "usb-mouse"]
USB_LINES = ["[boot32] usb-xhci-ready\n", "[boot32] usb-keyboard-ready\n", "[boot32] usb-mouse-ready\n"]
PS2_MOUSE_LINE = "[boot32] ps2-mouse-ready\n"
HUB_LINE = "[boot32] usb-hub-ready\n"
# The one line a run logs when the device window maps a BAR above 4 GiB.
WINDOW_LINE = "[boot32] pae-window-devices=1\n"
# The keyboard and mouse behind one hub on root port 1, and behind a second
# hub on the first one's port 1.
BEHIND_HUB = ["-device", "qemu-xhci,id=xhci", "-device", "usb-hub,bus=xhci.0,port=1",
              "-device", "usb-kbd,bus=xhci.0,port=1.1", "-device", "usb-mouse,bus=xhci.0,port=1.2"]
BEHIND_TWO_HUBS = ["-device", "qemu-xhci,id=xhci", "-device", "usb-hub,bus=xhci.0,port=1",
                   "-device", "usb-hub,bus=xhci.0,port=1.1",
                   "-device", "usb-kbd,bus=xhci.0,port=1.1.1", "-device", "usb-mouse,bus=xhci.0,port=1.1.2"]

# The firmwares the machines boot under: SeaBIOS and 64-bit OVMF.
FIRMWARES = ("bios", "uefi")
USB_BY_FIRMWARE = {"bios": USB_DEVICES, "uefi": BEHIND_ROOT_PORT}

# notes32's text: 96 bytes into the record, its length after 64 KiB of text.
TEXT_OFFSET, LENGTH_OFFSET = 96, 96 + 65536
NOTES = "Pelkor OS / Notes\n\nYour notes are temporary until USB storage is ported.\n"


def controller_bar(m):
    """The xHCI's BAR0 address as QEMU's monitor shows it."""
    pci = m.hmp("info pci")
    bar = pci[pci.index("USB controller"):].split("BAR0: ", 1)[1].split("\n", 1)[0]
    return int(bar.split(" at 0x", 1)[1].split()[0], 16)


def machine(name, kind, usb, firmware, extra=None):
    if extra is None:
        extra = USB_BY_FIRMWARE[firmware] if usb else []
    options = {} if firmware == "bios" else {"firmware": firmware}
    return pcbench.Machine(memory=512, machine=kind, extra=extra, name="%s-%s" % (name, firmware), **options)


class Usb(pcbench.LogSteps, unittest.TestCase):
    def notes_text(self, m):
        base = pcbench.kernel_symbols()["notes32"]
        length = int.from_bytes(m.pmemsave(base + LENGTH_OFFSET, 4), "little")
        return m.pmemsave(base + TEXT_OFFSET, length).decode("utf-8") if length else ""

    def session(self, m, click=None):
        """The person's session; returns the boot log at its end. click is
        how the mouse clicks (the machine's relative click by default)."""
        click = click or m.click
        m.desktop_ready()
        m.wait_quiet()
        self.act(m, [], click, 30, H - 20)
        self.act(m, OPENED + ["notes-page-opened"], click, 70, H - 123)
        hostrender.expect_screen(m, "notes-open")
        # "usb", then the caret one to the left (an E0 key), then "x".
        self.act(m, [], m.type, "hello usb")
        self.act(m, [], m.key, "left")
        self.act(m, [], m.type, "x\n")
        hostrender.expect_screen(m, "notes-typed")
        self.assertEqual(self.notes_text(m), "hello usx\nb" + NOTES)
        self.act(m, ["editor-save-ram-ok", "notes-save-ram-ok"], m.key, "ctrl-s")
        hostrender.expect_screen(m, "notes-saved")
        # Files from its pinned button opens on top of Notes.
        self.act(m, OPENED, click, 80, H - 20)
        hostrender.expect_screen(m, "files-open")
        return m.serial()

    def test_the_same_session_over_ps2_and_usb(self):
        for firmware in FIRMWARES:
            with machine("usb-ps2", "q35", False, firmware) as m:
                ps2_log = self.session(m)
            self.assertNotIn("usb-", ps2_log)
            # USB lines come after the PS/2 mouse's and before the desktop's last two.
            i = ps2_log.index("[boot32] native-gui-desktop-ready\n")
            with_usb = ps2_log[:i] + "".join(USB_LINES) + ps2_log[i:]

            with machine("usb-i8042", "q35", True, firmware) as m:
                log = self.session(m)
                # The USB mouse, not the PS/2 one, takes QEMU's pointer events.
                self.assertRegex(m.hmp("info mice"), r"\* Mouse #\d+: QEMU HID Mouse")
                # A second keyboard plugged in and pulled out again.
                self.act(m, ["usb-keyboard-ready"], m.hmp, "device_add usb-kbd,id=kbd2")
                self.act(m, ["usb-device-removed"], m.hmp, "device_del kbd2")
            self.assertEqual(log, with_usb)

            with machine("usb-no-i8042", "q35,i8042=off", True, firmware) as m:
                log = self.session(m)
            self.assertEqual(log, with_usb.replace(PS2_MOUSE_LINE, ""))

    def test_a_controller_above_4_gib_is_reached_through_the_window(self):
        # OVMF puts the root bus's 64-bit xHCI BAR above 4 GiB, on the Q35 and
        # on the i440FX PC alike: the device window maps it, with one line.
        for kind in ("q35", "pc"):
            with machine("usb-ps2-" + kind, kind, False, "uefi") as m:
                ps2_log = self.session(m)
            i = ps2_log.index("[boot32] native-gui-desktop-ready\n")
            with_usb = ps2_log[:i] + WINDOW_LINE + "".join(USB_LINES) + ps2_log[i:]
            for options, log_of_ps2 in (("", with_usb), (",i8042=off", with_usb.replace(PS2_MOUSE_LINE, ""))):
                if options and kind != "q35":
                    continue  # only the Q35 lets the 8042 be switched off
                with machine("usb-root-bus-" + kind + options.replace(",", "-").replace("=", "-"), kind + options,
                             True, "uefi", USB_DEVICES) as m:
                    log = self.session(m)
                    self.assertGreaterEqual(controller_bar(m), 1 << 32)
                self.assertEqual(log, log_of_ps2)

    def test_the_same_session_behind_hubs(self):
        # Under OVMF the controller stays on the root bus, its BAR above
        # 4 GiB: the hubs' devices are reached through the device window.
        for firmware in FIRMWARES:
            with machine("usb-hub-ps2", "q35", False, firmware) as m:
                ps2_log = self.session(m)
            i = ps2_log.index("[boot32] native-gui-desktop-ready\n")
            window = WINDOW_LINE if firmware == "uefi" else ""
            for name, devices, hubs in (("usb-hub", BEHIND_HUB, 1), ("usb-two-hubs", BEHIND_TWO_HUBS, 2)):
                usb_lines = window + USB_LINES[0] + HUB_LINE * hubs + "".join(USB_LINES[1:])
                with machine(name, "q35", True, firmware, devices) as m:
                    log = self.session(m)
                    self.assertRegex(m.hmp("info mice"), r"\* Mouse #\d+: QEMU HID Mouse")
                    self.assertEqual(controller_bar(m) >= 1 << 32, firmware == "uefi")
                    if hubs == 1:
                        # A keyboard plugged into the hub's third port, then pulled out.
                        self.act(m, ["usb-keyboard-ready"], m.hmp, "device_add usb-kbd,id=kbd2,bus=xhci.0,port=1.3")
                        self.act(m, ["usb-device-removed"], m.hmp, "device_del kbd2")
                self.assertEqual(log, ps2_log[:i] + usb_lines + ps2_log[i:], "%s-%s" % (name, firmware))


if __name__ == "__main__":
    unittest.main()
