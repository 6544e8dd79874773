"""Reading the guest: the kernel's symbol addresses from the ELF, physical
memory through the monitor's pmemsave, the memory map the loader handed the
kernel, and the VGA text screen at 0xB8000."""

import os
import struct
import subprocess
import time

from pcbase import BenchError, ELF


def kernel_symbols():
    """Addresses of the ELF's symbols, read with nm."""
    out = subprocess.run(["nm", ELF], check=True, capture_output=True, text=True).stdout
    syms = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            syms[parts[2]] = int(parts[0], 16)
    return syms


def pmemsave(hmp, directory, address, size):
    """size bytes of guest physical memory at address, through the monitor
    command function hmp and a file in directory."""
    path = os.path.join(directory, "mem-%x.bin" % address)
    if os.path.exists(path):
        os.unlink(path)
    hmp('pmemsave %d %d "%s"' % (address, size, path))
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) == size:
            with open(path, "rb") as f:
                return f.read()
        time.sleep(0.02)
    raise BenchError("pmemsave of %d bytes at %#x did not complete" % (size, address))


MULTIBOOT2_MAGIC = 0x36D76289
FOUR_GIB = 1 << 32
ONE_MIB = 1 << 20


def boot_memory_map(read, symbols):
    """The memory map the loader handed the kernel, as the firmware gave it:
    a list of (base, length, type), read with read(address, size). The entry
    stub pushes the boot-information address and the magic onto an empty
    stack and calls the kernel, which never returns, so both stay just below
    stack_top."""
    magic, info = struct.unpack("<II", read(symbols["stack_top"] - 8, 8))
    if magic != MULTIBOOT2_MAGIC:
        raise BenchError("no multiboot2 magic below stack_top (%#x): the kernel has not started" % magic)
    total = struct.unpack("<I", read(info, 4))[0]
    if not 16 <= total <= ONE_MIB:
        raise BenchError("the boot information at %#x claims %d bytes" % (info, total))
    block = read(info, total)
    at = 8
    while at + 8 <= total:
        kind, size = struct.unpack_from("<II", block, at)
        if kind == 0 or size < 8 or at + size > total:
            break
        if kind == 6:
            entry_size = struct.unpack_from("<I", block, at + 8)[0]
            if entry_size < 24:
                break
            return [struct.unpack_from("<QQI", block, e)
                    for e in range(at + 16, at + size - entry_size + 1, entry_size)]
        at += (size + 7) & ~7
    raise BenchError("no memory map in the boot information at %#x" % info)


def usable_mib(entries):
    """The available RAM (type 1) of a memory map between 1 MiB and 4 GiB,
    in whole MiB: what a 32-bit kernel without PAE can use above the BIOS area."""
    total = 0
    for base, length, kind in entries:
        if kind == 1:
            total += max(0, min(base + length, FOUR_GIB) - max(base, ONE_MIB))
    return total // ONE_MIB


def int32_fields(read, addresses):
    """The signed 32-bit values at the addresses, read in one piece with
    read(address, size)."""
    low = min(addresses)
    raw = read(low, max(addresses) + 4 - low)
    return tuple(struct.unpack_from("<i", raw, a - low)[0] for a in addresses)


VGA_TEXT = 0xB8000
VGA_BYTES = 80 * 25 * 2


def vga_rows(cells):
    """The 25 rows of 80 characters of a VGA text screen's cells."""
    return ["".join(chr(cells[(r * 80 + c) * 2]) for c in range(80)) for r in range(25)]


def vga_attribute_bytes(cells):
    return bytes(cells[1::2])
