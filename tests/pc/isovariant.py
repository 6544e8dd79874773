"""ISOs that differ from build/pelkor.iso only in what GRUB is told to leave
on the screen: `set gfxpayload=...` after the multiboot2 line (GRUB reads it
when it starts the kernel). "text" keeps VGA text mode on a BIOS machine;
a mode such as "800x600x16" leaves one the desktop refuses."""

import os
import shutil
import subprocess

import pcbench

KERNEL_LINE = "    multiboot2 /boot/pelkor.elf\n"


def iso_with_payload(directory, payload):
    """Builds the variant under directory and returns its path."""
    tree = os.path.join(directory, "iso-%s" % payload)
    os.makedirs(os.path.join(tree, "boot", "grub"), exist_ok=True)
    shutil.copyfile(pcbench.ELF, os.path.join(tree, "boot", "pelkor.elf"))
    with open(os.path.join(pcbench.SOURCE, "boot", "grub.cfg")) as f:
        cfg = f.read()
    if KERNEL_LINE not in cfg:
        raise pcbench.BenchError("boot/grub.cfg has no line %r" % KERNEL_LINE)
    with open(os.path.join(tree, "boot", "grub", "grub.cfg"), "w") as f:
        f.write(cfg.replace(KERNEL_LINE, KERNEL_LINE + "    set gfxpayload=%s\n" % payload))
    iso = os.path.join(directory, "pelkor-%s.iso" % payload)
    subprocess.run(["grub-mkrescue", "-o", iso, tree], check=True, timeout=120,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return iso
