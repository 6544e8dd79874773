"""The app pages on the emulator, used as a person would: open the Terminal
from its pinned button and run mem, version, help, xyz and clear; then switch
to German with the tray and open This PC from its desktop icon, the Task
Manager from the start menu and Settings from its pinned button. After each
step the screen must equal the host render of the same input, and the
terminal's answer in guest memory must be the one the command gives."""

import unittest

import hostrender
import pcbench

W, H = 1280, 720


def click(m, x, y):
    m.click(x, y)


def answer(m, symbols):
    """The terminal's last answer, read from the guest's term_out."""
    raw = m.pmemsave(symbols["term_out"], 160)
    return raw[:raw.index(b"\0")].decode("utf-8")


class Pages(unittest.TestCase):
    def test_terminal_commands_and_german_information_pages(self):
        symbols = pcbench.kernel_symbols()
        with pcbench.Machine(memory=2048, vga="std", name="pages") as m:
            m.desktop_ready()
            usable = hostrender.figures(m)["usable_mib"]

            click(m, 168, H - 20)  # the pinned Terminal button
            m.wait_serial("[boot32] gui-app-opened\n")
            hostrender.expect_screen(m, "terminal-open")
            self.assertEqual(answer(m, symbols), "help, mem, version, clear")

            commands = [
                ("mem", "E820 usable RAM: %d MiB" % usable),
                ("version", "Pelkor OS " + pcbench.VERSION),
                ("help", "help, mem, version, clear"),
                ("xyz", "Neznamy prikaz"),
                ("clear", ""),
            ]
            for line, expected in commands:
                m.type(line + "\n")
                hostrender.expect_screen(m, "terminal-" + line)
                self.assertEqual(answer(m, symbols), expected, line)

            # German from the tray; then each page opens on top at (180, 90).
            click(m, W - 126, H - 24)
            m.wait_serial("[boot32] language-tray-click\n")
            before = len(m.serial())
            click(m, 70, 78)  # the This PC shortcut
            m.wait_serial("[boot32] gui-app-opened\n", start=before)
            hostrender.expect_screen(m, "this-pc-de")

            before = len(m.serial())
            click(m, 30, H - 20)  # the start button
            click(m, 34 + 2 * 89 + 40, H - 123)  # Task Manager, second row
            m.wait_serial("[boot32] gui-app-opened\n", start=before)
            hostrender.expect_screen(m, "task-manager-de")

            before = len(m.serial())
            click(m, 212, H - 20)  # the pinned Settings button
            m.wait_serial("[boot32] gui-app-opened\n", start=before)
            hostrender.expect_screen(m, "settings-de")


class ThisPcNamesTheFirmware(unittest.TestCase):
    """This PC's build line says which firmware started the machine: the
    same page under SeaBIOS and OVMF differs in those four letters alone."""

    LINE_X, LINE_Y = 180 + 14, 90 + 82  # the window opens at (180, 90)
    NAME_COLUMN = len(pcbench.VERSION + "  |  ELF32  |  ")

    def this_pc(self, firmware):
        with pcbench.Machine(memory=512, firmware=firmware, name="this-pc-" + firmware) as m:
            m.desktop_ready()
            before = len(m.serial())
            click(m, 70, 78)  # the This PC shortcut
            m.wait_serial("[boot32] gui-app-opened\n", start=before)
            return hostrender.expect_screen(m, "this-pc")

    def test_bios_and_uefi(self):
        bios, uefi = self.this_pc("bios"), self.this_pc("uefi")
        # Above the taskbar, whose clock can have moved on between the boots.
        differing = [(x, y) for y in range(H - 48) for x in range(W) if bios.pixel(x, y) != uefi.pixel(x, y)]
        self.assertGreater(len(differing), 0)
        name_left = self.LINE_X + 7 * self.NAME_COLUMN
        outside = [(x, y) for x, y in differing
                   if not (name_left <= x < name_left + 4 * 7 and self.LINE_Y <= y < self.LINE_Y + 13)]
        self.assertEqual(outside[:10], [])


if __name__ == "__main__":
    unittest.main()
