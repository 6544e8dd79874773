"""The system on machines with something missing or odd: no serial port, 128
MiB to 20 GiB of memory, SMBIOS tables the probe cannot find or must refuse,
and no PS/2 controller at all. (No framebuffer and a 24-bit one are in
test_shell.py.) Each case checks what the system shows and what it logs."""

import os
import struct
import unittest

import hostrender
import pcbench

W, H = 1280, 720
TASK_MANAGER = (34 + 89 * 2 + 10, H - 360 + 230)  # the third tool button of the start menu
SETTINGS_PIN = (212, H - 20)


def log_number(log, key):
    i = log.index(key) + len(key)
    j = i
    while log[j].isdigit():
        j += 1
    return int(log[i:j])


class Faults(unittest.TestCase):
    def open_task_manager(self, m):
        m.click(30, H - 20)
        m.click(*TASK_MANAGER)

    def test_no_serial_port_still_reaches_the_desktop(self):
        # With no UART at 0x3F8 the line status reads as ready, so the log
        # costs nothing; the desktop must come up all the same.
        with pcbench.Machine(memory=2048, serial=False, name="fault-no-serial") as m:
            m.screen, m.pointer = (W, H), (W // 2, H // 2)
            # Rendered from power-on, before the guest holds a memory map to
            # read back: the usable figure is the one a 2 GiB PC has.
            m.known_figures = {"usable_mib": 2046}
            hostrender.expect_screen(m, "first-frame", timeout=pcbench.BOOT_TIMEOUT)
            self.assertEqual(m.serial_bytes(), b"")

    def check_memory(self, memory, usable_mib):
        with pcbench.Machine(memory=memory, name="fault-mem-%d" % memory) as m:
            m.desktop_ready()
            log = m.serial()
            self.assertIn("[boot32] installed-ram-mib=%d\n[boot32] installed-ram-smbios-ready\n" % memory, log)
            self.assertEqual(log_number(log, "usable-ram-mib="), usable_mib)
            self.open_task_manager(m)
            m.wait_serial("[boot32] gui-app-opened\n")
            hostrender.expect_screen(m, "task-manager")

    def test_128_mib(self):
        self.check_memory(128, 126)

    def test_2_gib(self):
        self.check_memory(2048, 2046)

    def test_20_gib_counts_only_what_lies_below_4_gib(self):
        # QEMU puts 3 GiB below the PCI hole and the rest above 4 GiB, which a
        # 32-bit kernel without PAE cannot use; SMBIOS still tells all 20 GiB.
        self.check_memory(20480, 3070)

    def check_no_installed_figure(self, m):
        m.known_figures = {"installed_mib": 0}
        m.desktop_ready()
        log = m.serial()
        self.assertIn("[boot32] installed-ram-unknown-no-smbios\n", log)
        self.assertNotIn("installed-ram-mib=", log)
        m.click(*SETTINGS_PIN)
        m.wait_serial("[boot32] gui-app-opened\n")
        hostrender.expect_screen(m, "settings-without-smbios")

    def test_smbios_3_entry_point_only(self):
        # The probe looks for the 32-bit "_SM_" entry point only.
        with pcbench.Machine(memory=512, machine="pc,smbios-entry-point-type=64",
                             name="fault-smbios-64") as m:
            self.check_no_installed_figure(m)

    def test_memory_device_of_unknown_size_is_refused(self):
        # A memory device whose size field says "unknown" (0xFFFF) stands in
        # for QEMU's own: the table parses but gives no installed figure.
        path = os.path.join(pcbench.BUILD, "pc-smbios-unknown-size.bin")
        formatted = struct.pack("<BBHHHHHHBBBBBHH", 17, 0x15, 0x1100, 0x1000, 0xFFFE, 64, 64,
                                0xFFFF, 0x09, 0, 1, 0, 0x07, 0x0002, 0)
        with open(path, "wb") as f:
            f.write(formatted + b"DIMM 0\0\0")
        with pcbench.Machine(memory=512, extra=["-smbios", "file=%s" % path],
                             name="fault-smbios-unsized") as m:
            self.check_no_installed_figure(m)

    def test_without_a_ps2_controller_the_desktop_runs_without_input(self):
        # Every controller wait is bounded: with no 8042 the mouse set-up times
        # out quietly and the first frame is drawn all the same.
        with pcbench.Machine(memory=512, machine="pc,i8042=off", name="fault-no-i8042") as m:
            m.desktop_ready()
            log = m.serial()
            self.assertNotIn("ps2-mouse-ready", log)
            self.assertTrue(log.endswith("[boot32] native-gui-desktop-ready\n"
                                         "[boot32] gui-64bit-parity=partial; core apps still porting\n"), log)
            hostrender.expect_screen(m, "first-frame")


if __name__ == "__main__":
    unittest.main()
