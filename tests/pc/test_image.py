"""The kernel image as the loader sees it: ELF32 for the 80386, the 48-byte
multiboot2 header first at 1 MiB, one loadable segment each for header, code,
read-only data and data on 4 KiB boundaries, and the link symbols. Its code
holds only instructions an 80386 executes: anything newer is an invalid-opcode
fault, and with no handler for it a triple fault and a reset."""

import re
import struct
import subprocess
import unittest

import pcbench

PF_X, PF_W, PF_R = 1, 2, 4

# Instructions the 80386 lacks, by the processor that brought them. The
# 486: bswap, cmpxchg, xadd, invd, wbinvd, invlpg. The Pentium: cpuid (allowed
# only behind the ID-flag test, below), cmpxchg8b, rdtsc, rdmsr, wrmsr, rsm.
# The Pentium Pro: cmov, fcmov, fcomi, fucomi, rdpmc and the long NOPs (0F 1F,
# nopw/nopl) that assemblers pad with. Later ones a compiler may still emit:
# sysenter, sysexit, popcnt, lzcnt, movbe, the cache hints and fences, movnti,
# endbr32 (a NOP only from the Pentium Pro on). Any x87 instruction (f...) and
# any MMX/SSE/AVX register: no FPU or vector state is ever set up, and a 386
# may have no 387. Not listed: pause (F3 90, a plain NOP before the Pentium 4),
# tzcnt as the compiler emits it for __builtin_ctz (F3 0F BC, which runs as
# BSF without BMI1, the same for the non-zero operands it is given), and ud2
# (an invalid opcode on purpose, and so on a 386 too).
NOT_ON_386 = re.compile(
    r"(bswap|cmpxchg\w*|xadd\w?|invd|wbinvd|invlpg"
    r"|cpuid|rdtsc\w*|rdmsr|wrmsr|rsm"
    r"|cmov\w+|fcmov\w+|f(u)?comip?|rdpmc|nop[wl]"
    r"|sysenter|sysexit|popcnt\w?|lzcnt\w?|movbe\w?|prefetch\w*|clflush\w*|[lms]fence|movnti\w?"
    r"|endbr32|f\w+)$")
VECTOR_REGISTER = re.compile(r"%(x|y|z)?mm\d|%st\b|%k\d")
# The one routine allowed to execute CPUID, after it saw the EFLAGS ID bit
# (bit 21) toggle.
CPUID_ROUTINE = "_Z8pc_cpuidjPj"
# The one routine allowed to read an MSR; its only caller, the device window,
# asks CPUID for MSRs and the memory-type ranges first, on a processor that
# has PAE (a Pentium Pro or later) and a device above 4 GiB.
MSR_ROUTINE = "_Z11pc_read_msrj"


def disassembly(path):
    """(function, address, raw bytes, mnemonic, operands) for every
    instruction of the image's code, from objdump."""
    out = subprocess.run(["objdump", "-d", "-w", path], check=True, capture_output=True, text=True).stdout
    function = None
    for line in out.splitlines():
        m = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
        if m:
            function = m.group(1)
            continue
        parts = line.split("\t")
        if len(parts) < 3 or not parts[0].strip().endswith(":"):
            continue
        words = parts[2].split(None, 1)
        if not words or words[0].startswith("(bad)"):
            yield function, parts[0].strip()[:-1], parts[1].strip(), words[0] if words else "(bad)", ""
            continue
        mnemonic = words[0]
        operands = words[1] if len(words) > 1 else ""
        # Prefixes such as rep or lock are shown as words of their own.
        while mnemonic in ("rep", "repz", "repnz", "repe", "repne", "lock", "data16", "addr16") and operands:
            more = operands.split(None, 1)
            mnemonic, operands = more[0], (more[1] if len(more) > 1 else "")
        yield function, parts[0].strip()[:-1], parts[1].strip(), mnemonic, operands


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



class EightyThreeEightySixCode(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.code = list(disassembly(pcbench.ELF))

    def test_disassembles_to_real_code(self):
        # A wrong path or an objdump that read nothing would pass every check.
        self.assertGreater(len(self.code), 1000)
        self.assertIn("kernel_main32", {f for f, *_ in self.code})

    def test_only_instructions_a_386_has(self):
        bad = ["%s %s %s (%s)" % (address, mnemonic, operands, function)
               for function, address, raw, mnemonic, operands in self.code
               if mnemonic == "(bad)" or VECTOR_REGISTER.search(operands)
               or (NOT_ON_386.match(mnemonic) and not (mnemonic == "cpuid" and function == CPUID_ROUTINE)
                   and not (mnemonic == "rdmsr" and function == MSR_ROUTINE))]
        self.assertEqual(bad, [], "instructions an 80386 lacks")

    def test_tzcnt_is_the_rep_bsf_a_386_runs_as_bsf(self):
        for function, address, raw, mnemonic, operands in self.code:
            if mnemonic.startswith("tzcnt"):
                self.assertTrue(raw.startswith("f3 0f bc"), "%s %s %s" % (address, raw, function))

    def test_cpuid_runs_only_after_the_id_flag_toggled(self):
        routine = [(m, o) for f, a, r, m, o in self.code if f == CPUID_ROUTINE]
        mnemonics = [m for m, o in routine]
        self.assertEqual(mnemonics.count("cpuid"), 1, "one CPUID, in %s" % CPUID_ROUTINE)
        before = routine[:mnemonics.index("cpuid")]
        # EFLAGS with bit 21 flipped is written back (popf) and read again
        # (pushf), and a branch decides before CPUID is reached.
        flip = [i for i, (m, o) in enumerate(before) if o.startswith("$0x200000")]
        self.assertTrue(flip, "no test of EFLAGS bit 21 before CPUID")
        after_flip = [m for m, o in before[flip[0]:]]
        self.assertIn("popf", after_flip)
        self.assertIn("pushf", after_flip)
        self.assertTrue(any(m.startswith("j") and m != "jmp" for m in after_flip), "no branch on the ID flag")


if __name__ == "__main__":
    unittest.main()
