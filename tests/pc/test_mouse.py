"""The desktop used with the mouse, as a person would: open Files from the
start menu and Terminal from its pinned button, drag Files by its title bar,
minimise it and bring it back from the taskbar, maximise and restore it,
switch the language with the tray and with the Settings buttons, toggle the
accent, and close every window with its close button. The boot log is checked
after each action, and at four points the screen must equal the host render
of the same input."""

import unittest

import hostrender
import pcbench

W, H = 1280, 720
OPENED = ["window-open", "gui-app-opened"]


class Mouse(pcbench.LogSteps, unittest.TestCase):
    def test_a_session_with_the_mouse(self):
        with pcbench.Machine(memory=2048, vga="std", name="mouse") as m:
            m.desktop_ready()

            # Start button, then the Files tile; Files opens at (180, 90), 640 x 450.
            self.act(m, [], m.click, 30, H - 20)
            self.act(m, OPENED, m.click, 70, H - 200)
            hostrender.expect_screen(m, "files-open")

            # Terminal from its pinned button opens on top of Files.
            self.act(m, OPENED, m.click, 168, H - 20)
            # Files' taskbar slot (the second) brings it back on top.
            self.act(m, OPENED + ["window-taskbar-restore"], m.click, 330, H - 20)
            # Dragged by its title bar by (100, 100) in two moves: one line.
            self.act(m, ["window-drag"], m.drag, 400, 105, 500, 205)
            hostrender.expect_screen(m, "files-dragged")

            # Files is now at (280, 190): R = 920. Minimise, then its slot
            # (the first: it was raised last) shows it again.
            self.act(m, ["window-minimize"], m.click, 920 - 80, 190 + 20)
            self.act(m, OPENED + ["window-taskbar-restore"], m.click, 260, H - 20)
            # Maximise; the maximised window's button sits at R = 1274.
            self.act(m, ["window-maximize"], m.click, 920 - 50, 190 + 20)
            hostrender.expect_screen(m, "files-maximised")
            self.act(m, ["window-restore-size"], m.click, 1274 - 50, 6 + 20)

            # The tray switches to German; Settings (pinned) opens at
            # (180, 90) and its buttons switch to English, then Czech.
            self.act(m, ["language=de", "language-tray-click"], m.click, W - 126, H - 24)
            self.act(m, OPENED, m.click, 212, H - 20)
            self.act(m, ["language=en"], m.click, 194 + 60, 90 + 125)
            self.act(m, ["language=cz"], m.click, 194 + 278 + 60, 90 + 125)
            self.act(m, ["accent-changed"], m.click, 194 + 80, 90 + 208)
            hostrender.expect_screen(m, "settings-czech")

            # Close buttons, top window first: Settings, then Files (raised
            # last before it), then Terminal, each the focused window.
            self.act(m, ["window-close"], m.click, 820 - 18, 90 + 20)
            self.act(m, ["window-close"], m.click, 920 - 18, 190 + 20)
            self.act(m, ["window-close"], m.click, 820 - 18, 90 + 20)
            # A click on the empty desktop changes nothing and logs nothing.
            self.act(m, [], m.click, 900, 300)
            hostrender.expect_screen(m, "all-closed")


if __name__ == "__main__":
    unittest.main()
