"""The desktop on the emulator: the whole boot log of a 2 GiB machine with the
std VGA framebuffer, the first frame, and the start menu opened with S and
closed with Esc, each screen equal to the host render of the same state."""

import unittest

import hostrender
import pcbench

# The desktop's own lines between the memory report and the language line:
# the document start-up of the editor view.
DOCUMENT_LINES = "[boot32] shared-x86-64-editor-ready\n[boot32] notes-page-ready\n"

# The start menu's panel, at a point no other element of the menu covers.
MENU_FILL = 0x172846


def boot_log(kernel_bytes):
    return ("[boot32] native i386 entry, version " + pcbench.VERSION + "\n"
            "[boot32] architecture=x86-32 non-PAE, MAX_RAM=4096 MiB\n"
            "[boot32] multiboot2-mmap-entries=6 usable-ram-mib=2046\n"
            "[boot32] multiboot2-rgb-framebuffer-ready\n"
            "[boot32] static-kernel-bytes=%d\n"
            "[boot32] framebuffer-device-bytes=3686400\n"
            "[boot32] installed-ram-mib=2048\n"
            "[boot32] installed-ram-smbios-ready\n"
            "[boot32] memory-report-static-kernel-ready\n"
            "%s"
            "[boot32] language=en\n"
            "[boot32] ps2-mouse-ready\n"
            "[boot32] native-gui-desktop-ready\n"
            "[boot32] gui-64bit-parity=partial; core apps still porting\n") % (kernel_bytes, DOCUMENT_LINES)


class Desktop(unittest.TestCase):
    def machine(self, name):
        return pcbench.Machine(memory=2048, vga="std", name=name)

    def test_boot_log_and_first_frame(self):
        with self.machine("desktop-boot") as m:
            m.desktop_ready()
            m.wait_quiet()
            self.assertEqual(m.serial(), boot_log(hostrender.kernel_image_bytes()))
            hostrender.expect_screen(m, "first-frame")
            # The host's run of the same start-up logs the same desktop lines.
            _, host_log = hostrender.render(m, hostrender.guest_minutes(m, m.started, m.started)[0], "log")
            self.assertTrue(m.serial().endswith(host_log), host_log)

    def test_start_menu_opens_with_s_and_closes_with_esc(self):
        with self.machine("desktop-menu") as m:
            m.desktop_ready()
            m.key("s")
            opened = hostrender.expect_screen(m, "menu-open")
            self.assertEqual(opened.pixel(300, 370), MENU_FILL)
            m.key("esc")
            closed = hostrender.expect_screen(m, "menu-closed")
            self.assertNotEqual(closed.pixel(300, 370), MENU_FILL)
            m.wait_quiet()
            self.assertTrue(m.serial().endswith("[boot32] gui-64bit-parity=partial; core apps still porting\n"))


if __name__ == "__main__":
    unittest.main()
