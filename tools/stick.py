"""The USB stick image of `make run SAVE=1`: the ISO of this build, written
whole as `dd` would write it to a stick, with the save volume (the FAT
partition labelled PELKOR that the ISO carries) taken over from the stick
image of the run before. Every run makes the stick anew this way, so it
always boots the kernel just built and still holds the notes saved so far."""

import os
import shutil
import struct
import sys

SECTOR = 512
LABEL = b"PELKOR     "
MBR_ENTRIES = 0x1BE
GPT_PROTECTIVE = 0xEE


class StickError(Exception):
    pass


def _label_of(boot_sector):
    """The volume label in a FAT boot sector, or None when it is none: the
    extended boot signature 0x29 at 38 (FAT12/16) or at 66 (FAT32)."""
    if len(boot_sector) < SECTOR or boot_sector[510:512] != b"\x55\xaa":
        return None
    sectors_per_fat_16 = struct.unpack_from("<H", boot_sector, 22)[0]
    signature, label_at = (38, 43) if sectors_per_fat_16 != 0 else (66, 71)
    if boot_sector[signature] != 0x29:
        return None
    return boot_sector[label_at:label_at + 11]


def save_partition(path):
    """(offset, size) in bytes of the MBR partition of the image at path whose
    FAT file system is labelled PELKOR; None when it has no such partition."""
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        mbr = f.read(SECTOR)
        if len(mbr) < SECTOR or mbr[510:512] != b"\x55\xaa":
            return None
        for n in range(4):
            entry = mbr[MBR_ENTRIES + 16 * n:MBR_ENTRIES + 16 * (n + 1)]
            kind = entry[4]
            start, count = struct.unpack_from("<II", entry, 8)
            if kind in (0, GPT_PROTECTIVE) or count == 0 or (start + count) * SECTOR > size:
                continue
            f.seek(start * SECTOR)
            if _label_of(f.read(SECTOR)) == LABEL:
                return start * SECTOR, count * SECTOR
    return None


def remake(iso, stick):
    """Makes the stick image at stick from iso, with the save partition of
    the stick image already there. Returns one line saying what it did. An
    old image whose save partition cannot be taken over (none found, or not
    of the new size) is kept beside it, never overwritten."""
    new = save_partition(iso)
    if new is None:
        raise StickError("%s has no FAT partition labelled PELKOR" % iso)
    if not os.path.exists(stick):
        shutil.copyfile(iso, stick)
        return "a new USB stick %s with an empty PELKOR volume" % stick
    old = save_partition(stick)
    if old is None or old[1] != new[1]:
        kept = stick + ".old"
        os.replace(stick, kept)
        shutil.copyfile(iso, stick)
        why = "has no PELKOR volume" if old is None else "has a PELKOR volume of another size"
        return "the old stick %s, which %s, is kept as %s; a new one with an empty volume" % (stick, why, kept)
    made = stick + ".new"
    shutil.copyfile(iso, made)
    with open(stick, "rb") as src, open(made, "r+b") as dst:
        src.seek(old[0])
        dst.seek(new[0])
        left = new[1]
        while left > 0:
            chunk = src.read(min(left, 1 << 20))
            if not chunk:
                raise StickError("%s ends inside its PELKOR volume" % stick)
            dst.write(chunk)
            left -= len(chunk)
    os.replace(made, stick)
    return "the USB stick %s: this build's ISO around the PELKOR volume it had" % stick


def main(argv):
    """`stick.py IMAGE` prints the byte offset of IMAGE's save volume, for
    mtools: mdir -i IMAGE@@OFFSET ::HOME"""
    if len(argv) != 2:
        print("usage: stick.py IMAGE (prints the byte offset of its PELKOR volume)", file=sys.stderr)
        return 2
    where = save_partition(argv[1])
    if where is None:
        print("%s has no FAT partition labelled PELKOR" % argv[1], file=sys.stderr)
        return 1
    print(where[0])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
