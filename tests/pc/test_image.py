"""The kernel image as the loader sees it: ELF32 for the 80386, the 48-byte
multiboot2 header first at 1 MiB, one loadable segment each for header, code,
read-only data and data on 4 KiB boundaries, and the link symbols."""

import struct
import subprocess
import unittest

import pcbench

PF_X, PF_W, PF_R = 1, 2, 4


def read_elf(path):
    with open(path, "rb") as f:
        data = f.read()
    ident = data[:16]
    (e_type, e_machine, e_version, e_entry, e_phoff, e_shoff, e_flags, e_ehsize,
     e_phentsize, e_phnum) = struct.unpack_from("<HHIIIIIHHH", data, 16)
    segments = []
    for i in range(e_phnum):
        segments.append(struct.unpack_from("<IIIIIIII", data, e_phoff + i * e_phentsize))
    return data, ident, e_type, e_machine, e_entry, segments


class KernelImage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data, cls.ident, cls.type, cls.machine, cls.entry, cls.segments = read_elf(pcbench.ELF)
        cls.loads = [s for s in cls.segments if s[0] == 1]  # PT_LOAD
        cls.syms = pcbench.kernel_symbols()

    def test_grub_accepts_it_as_multiboot2(self):
        subprocess.run(["grub-file", "--is-x86-multiboot2", pcbench.ELF], check=True)

    def test_elf32_little_endian_i386_executable(self):
        self.assertEqual(self.ident[:4], b"\x7fELF")
        self.assertEqual(self.ident[4], 1, "ELFCLASS32")
        self.assertEqual(self.ident[5], 1, "little-endian")
        self.assertEqual(self.type, 2, "ET_EXEC")
        self.assertEqual(self.machine, 3, "EM_386")
        self.assertEqual(self.entry, self.syms["_start"])

    def test_header_bytes_at_one_mib(self):
        p_type, offset, vaddr, paddr, filesz, memsz, flags, align = self.loads[0]
        self.assertEqual((vaddr, paddr), (0x100000, 0x100000))
        header = self.data[offset:offset + 48]
        expected = struct.pack("<IIII HHI III I HHI",
                               0xE85250D6, 0, 48, 0x17ADAEFA,
                               5, 0, 20, 1280, 720, 32, 0,
                               0, 0, 8)
        self.assertEqual(header, expected)
        self.assertEqual(sum(struct.unpack("<4I", header[:16])) % 2**32, 0)
        # The loader looks for the header in the first 32 KiB of the file.
        self.assertLess(offset + 48, 32768)
        self.assertEqual(offset % 8, 0)

    def test_four_segments_with_their_permissions_on_4k_boundaries(self):
        self.assertEqual([s[6] & 7 for s in self.loads], [PF_R, PF_R | PF_X, PF_R, PF_R | PF_W])
        previous_end = 0
        for p_type, offset, vaddr, paddr, filesz, memsz, flags, align in self.loads:
            self.assertEqual(vaddr, paddr, "linked at the addresses it runs at")
            self.assertEqual(vaddr % 4096, 0)
            self.assertGreaterEqual(vaddr, previous_end)
            previous_end = vaddr + memsz
        self.assertEqual(self.loads[1][2], self.syms["_start"] & ~0xFFF, "code segment holds the entry")

    def test_link_symbols(self):
        s = self.syms
        self.assertEqual(s["header_start"], 0x100000)
        self.assertEqual(s["header_end"] - s["header_start"], 48)
        self.assertEqual(s["__kernel_image_start"], 0x100000)
        last = self.loads[-1]
        self.assertEqual(s["__kernel_image_end"], last[2] + last[5], "end of the zero-initialised data")
        self.assertEqual(s["stack_top"] - s["stack_bottom"], 32 * 1024)
        self.assertGreaterEqual(s["stack_bottom"], last[2])
        self.assertLessEqual(s["stack_top"], s["__kernel_image_end"])


if __name__ == "__main__":
    unittest.main()
