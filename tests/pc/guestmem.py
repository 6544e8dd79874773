"""Reading the guest: the kernel's symbol addresses from the ELF, physical
memory through the monitor's pmemsave, and the VGA text screen at 0xB8000."""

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
