"""A display device with less memory than the mode the loader set: with
`-device VGA,vgamem_mb=1` or `2` GRUB still hands over 1280 x 720 x 32, whose
3.6 MB run past the device's memory into the registers of the devices that
follow it (on the Q35 the network and disk controllers, the I/O APIC). The
kernel must not store a byte there: the desktop refuses the framebuffer, the
log says why, and the text shell draws into the rows that lie inside the
device's memory. With the standard 16 MiB nothing changes.

Stores are seen through QEMU's trace of every write to a device register
(memory_region_ops_write), counted only after the kernel's first line went
out through the serial port, since the firmware drives those devices too."""

import os
import re
import unittest

import hostrender
import pcbench
import screen_text
from test_shell import PROMPT, run

WIDTH, HEIGHT, PITCH = 1280, 720, 5120
FRAMEBUFFER_BYTES = PITCH * HEIGHT
MIB = 1 << 20
FIRST = "[boot32] native i386 entry, version " + pcbench.VERSION + "\n"
SHELL = "[boot32] text-fallback (NOT 64-bit, NOT Linux)\n"
DESKTOP = "[boot32] gui-64bit-parity=partial; core apps still porting\n"
WRITE = re.compile(r"memory_region_ops_write cpu (-?\d+) mr \S+ addr 0x([0-9a-f]+) value 0x([0-9a-f]+) "
                   r"size (\d+) name '([^']*)'")
COM1_DATA = 0x3F8


def kernel_writes(trace_path):
    """The processor's writes to device registers from the kernel's first
    serial byte on, as (address, name): the trace up to the point where the
    bytes written to COM1 spell the kernel's first line is the firmware's."""
    writes, sent = [], ""
    started = False
    with open(trace_path, errors="replace") as trace:
        for line in trace:
            m = WRITE.match(line)
            if not m or m.group(1) == "-1":  # cpu -1: a device's own write (an MSI)
                continue
            address, name = int(m.group(2), 16), m.group(5)
            if not started:
                if name == "serial" and address == COM1_DATA:
                    sent = (sent + chr(int(m.group(3), 16) & 0xFF))[-len(FIRST):]
                    started = sent.endswith(FIRST.rstrip("\n"))
                continue
            writes.append((address, name))
    if not started:
        raise pcbench.BenchError("the kernel's first line never went out through COM1 in %s" % trace_path)
    return writes


class SmallVideoMemory(unittest.TestCase):
    def machine(self, firmware, vgamem, name):
        m = pcbench.Machine(memory=512, machine="q35", vga="none", firmware=firmware, name=name)
        m.trace = os.path.join(m.dir, "writes.log")
        m.extra = ["-device", "VGA,vgamem_mb=%d" % vgamem,
                   "-trace", "enable=memory_region_ops_write", "-D", m.trace]
        return m

    def assert_no_stray_stores(self, m, framebuffer, device_bytes):
        """No store from the end of the device's memory to the end of the
        framebuffer GRUB described, and no complaint from QEMU."""
        stray = [(hex(a), n) for a, n in kernel_writes(m.trace)
                 if framebuffer + device_bytes <= a < framebuffer + FRAMEBUFFER_BYTES]
        self.assertEqual(stray[:10], [], "%d stores past the device's memory" % len(stray))
        self.assertEqual(m.qemu_errors(), "")

    def refused(self, firmware, vgamem):
        name = "vgamem-%s-%d" % (firmware, vgamem)
        with self.machine(firmware, vgamem, name) as m:
            m.wait_serial(PROMPT)
            log = m.serial()
            log = log[log.index(FIRST):]
            line = "[boot32] framebuffer-past-device-memory bytes=%d device-bytes=%d\n" % (
                FRAMEBUFFER_BYTES, vgamem * MIB)
            self.assertIn(line + SHELL, log)
            self.assertNotIn("framebuffer-ready", log)
            answer = run(m, "help")

            # The shell's grid is centred on the rows inside the device's
            # memory, and only cells wholly there are drawn.
            shown = vgamem * MIB // PITCH
            top, left = (shown - 25 * 16) // 2, (WIDTH - 80 * 7) // 2
            console = (log[:log.index(PROMPT) + len(PROMPT)] + answer).split("\n")
            framebuffer = self.framebuffer_address(m)
            screen = self.device_memory_picture(m, framebuffer, shown)
            visible = [r for r in range(25) if top + 16 * r >= 0 and top + 16 * (r + 1) <= shown]
            self.assertGreaterEqual(len(visible), 6)
            masks = screen_text.glyph_masks()
            for r in visible:
                cells = "".join(min(masks, key=lambda ch: bin(masks[ch] ^ screen_text.cell_mask(
                    screen, left + 7 * c, top + 16 * r)).count("1")) for c in range(80))
                expected = console[r] if r < len(console) else ""
                if cells != expected.ljust(80):
                    screen.write_png(os.path.join(pcbench.PICTURES, "%s.actual.png" % name))
                self.assertEqual(cells, expected.ljust(80), "row %d" % r)
            self.assert_no_stray_stores(m, framebuffer, vgamem * MIB)

    def device_memory_picture(self, m, framebuffer, rows):
        """The first rows of the framebuffer as the device's memory holds
        them: QEMU shows no picture at all for a mode larger than the memory
        under OVMF, and only the rows that fit under SeaBIOS."""
        memory = m.pmemsave(framebuffer, rows * PITCH)
        rgb = bytearray(WIDTH * rows * 3)
        for y in range(rows):
            row = memory[y * PITCH:y * PITCH + WIDTH * 4]
            out = y * WIDTH * 3
            rgb[out:out + WIDTH * 3:3] = row[2::4]
            rgb[out + 1:out + WIDTH * 3:3] = row[1::4]
            rgb[out + 2:out + WIDTH * 3:3] = row[0::4]
        return pcbench.Image(WIDTH, rows, bytes(rgb))

    def framebuffer_address(self, m):
        """The address of the VGA's memory BAR, as QEMU placed it."""
        info = m.hmp("info pci")
        vga = info[info.index("VGA controller"):]
        return int(re.search(r"BAR0: 32 bit prefetchable memory at 0x([0-9a-f]+)", vga).group(1), 16)

    def standard(self, firmware):
        with self.machine(firmware, 16, "vgamem-%s-16" % firmware) as m:
            m.desktop_ready()
            log = m.serial()
            self.assertIn(DESKTOP, log)
            self.assertNotIn("past-device", log)
            hostrender.expect_screen(m, "first-frame")
            self.assert_no_stray_stores(m, self.framebuffer_address(m), 16 * MIB)

    def test_bios_1_mib(self):
        self.refused("bios", 1)

    def test_bios_2_mib(self):
        self.refused("bios", 2)

    def test_uefi_1_mib(self):
        self.refused("uefi", 1)

    def test_uefi_2_mib(self):
        self.refused("uefi", 2)

    def test_bios_16_mib_unchanged(self):
        self.standard("bios")

    def test_uefi_16_mib_unchanged(self):
        self.standard("uefi")


if __name__ == "__main__":
    unittest.main()
