"""The ISO written to a USB stick: the save volume it carries (an appended
FAT12 partition labelled PELKOR with an empty HOME folder) stands in the MBR
and in the GPT at the same place and is clean to fsck.fat; the image boots
from a USB stick on qemu-xhci under SeaBIOS and OVMF; and the stick image of
`make run SAVE=1` is made anew from each build around the save volume of the
one before, so it keeps the notes and boots the new kernel."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import hostrender
import pcbench

sys.path.insert(0, os.path.join(pcbench.SOURCE, "tools"))
import stick  # noqa: E402

SECTOR = 512
FAT_TOOLS = ("/usr/sbin", "/sbin")
# A save volume of 8 MiB, as the build makes it.
VOLUME_SECTORS = 16384
BASIC_DATA = "ebd0a0a2-b9e5-4433-87c0-68b6b72699c7"


def tool(name):
    for d in FAT_TOOLS:
        path = os.path.join(d, name)
        if os.path.exists(path):
            return path
    return name


def run(*cmd, check=True):
    return subprocess.run(list(cmd), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=check,
                          timeout=120)


def system_area(image):
    """The MBR and GPT entries xorriso reports: {n: (type, start, size)} each,
    in 512-byte sectors, the GPT type as a GUID in its usual spelling."""
    report = run("xorriso", "-indev", image, "-report_system_area", "plain").stdout
    mbr, gpt, gpt_types = {}, {}, {}
    for m in re.finditer(r"^MBR partition\s*:\s*(\d+)\s+0x[0-9a-f]+\s+(0x[0-9a-f]+)\s+(\d+)\s+(\d+)", report, re.M):
        mbr[int(m.group(1))] = (int(m.group(2), 16), int(m.group(3)), int(m.group(4)))
    for m in re.finditer(r"^GPT start and size :\s*(\d+)\s+(\d+)\s+(\d+)", report, re.M):
        gpt[int(m.group(1))] = (int(m.group(2)), int(m.group(3)))
    for m in re.finditer(r"^GPT type GUID\s*:\s*(\d+)\s+([0-9a-f]{32})", report, re.M):
        raw = bytes.fromhex(m.group(2))
        a, b, c = struct.unpack_from("<IHH", raw)
        gpt_types[int(m.group(1))] = "%08x-%04x-%04x-%s-%s" % (a, b, c, raw[8:10].hex(), raw[10:].hex())
    return mbr, {n: (gpt_types.get(n), s, z) for n, (s, z) in gpt.items()}


def volume_of(image, where, directory):
    """The save volume's bytes copied out of the image into a file."""
    offset, size = where
    path = os.path.join(directory, "volume.img")
    with open(image, "rb") as src, open(path, "wb") as dst:
        src.seek(offset)
        dst.write(src.read(size))
    return path


def fsck_clean(testcase, volume):
    out = run(tool("fsck.fat"), "-n", volume, check=False)
    testcase.assertEqual(out.returncode, 0, out.stdout)
    testcase.assertNotRegex(out.stdout, r"(?i)differ|reclaim|free cluster|lost|corrupt", out.stdout)


class SaveVolumeLayout(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pelkor-stick-")
        self.addCleanup(shutil.rmtree, self.dir)

    def test_the_partition_is_in_the_mbr_and_the_gpt_at_the_same_place(self):
        mbr, gpt = system_area(pcbench.ISO)
        fat = [(n, e) for n, e in mbr.items() if e[0] == 0x01]
        self.assertEqual(len(fat), 1, mbr)
        _, (_, start, size) = fat[0]
        self.assertEqual(size, VOLUME_SECTORS)
        self.assertEqual([e for e in gpt.values() if e[1:] == (start, size)], [(BASIC_DATA, start, size)], gpt)
        # The rest of the MBR is the protective entry of the GPT; nothing but
        # the volume comes after the ISO's own tracks.
        self.assertEqual([e[0] for n, e in mbr.items() if e[0] != 0x01], [0xEE], mbr)
        self.assertEqual(stick.save_partition(pcbench.ISO), (start * SECTOR, size * SECTOR))
        self.assertLessEqual((start + size) * SECTOR, os.path.getsize(pcbench.ISO))

    def test_the_volume_is_an_empty_clean_fat12_labelled_pelkor_with_home(self):
        where = stick.save_partition(pcbench.ISO)
        self.assertIsNotNone(where)
        volume = volume_of(pcbench.ISO, where, self.dir)
        fsck_clean(self, volume)
        with open(volume, "rb") as f:
            boot = f.read(SECTOR)
        self.assertEqual(boot[54:62], b"FAT12   ")
        self.assertEqual(boot[43:54], b"PELKOR     ")
        listing = run("mdir", "-i", volume, "::").stdout
        self.assertIn("Volume in drive : is PELKOR", listing)
        self.assertRegex(listing, r"(?m)^HOME\s+<DIR>")
        self.assertEqual(run("mdir", "-b", "-i", volume, "::/HOME").stdout.strip(), "")
        # mtools reads the same volume straight from the image at its offset.
        self.assertIn("HOME", run("mdir", "-i", "%s@@%d" % (pcbench.ISO, where[0]), "::").stdout)


class BootsFromAStick(unittest.TestCase):
    """The one image on a USB stick on qemu-xhci, no CD attached."""

    def boot(self, firmware):
        with tempfile.TemporaryDirectory(prefix="pelkor-stick-boot-") as d:
            image = os.path.join(d, "stick.img")
            shutil.copyfile(pcbench.ISO, image)
            with pcbench.Machine(memory=512, boot="stick", image=image, name="stick-" + firmware,
                                 firmware=firmware) as m:
                m.desktop_ready()
                log = m.serial()
                if firmware != "bios":
                    self.assertIn("USB HARDDRIVE", log)
                    log = log[log.index("[boot32] "):]
                self.assertTrue(log.startswith("[boot32] native i386 entry, version " + pcbench.VERSION + "\n"),
                                log)
                self.assertIn("[boot32] usb-xhci-ready\n", log)
                hostrender.expect_screen(m, "first-frame")
            fsck_clean(self, volume_of(image, stick.save_partition(image), d))

    def test_seabios(self):
        self.boot("bios")

    def test_ovmf(self):
        self.boot("uefi")


def disk(path, start, filler, label="PELKOR", kib=4096, files=()):
    """A small stick image: filler bytes, one MBR partition of type 0x01 at
    sector start holding a FAT file system made by mkfs.fat with that label,
    and files (name, bytes) copied into its HOME folder."""
    sectors = kib * 2
    with open(path, "wb") as f:
        f.write(bytes([filler]) * (start + sectors + 64) * SECTOR)
    run(tool("mkfs.fat"), "--offset=%d" % start, "--mbr=n", "-n", label, path, str(kib))
    with open(path, "r+b") as f:
        entry = struct.pack("<B3sB3sII", 0, b"\0\0\0", 0x01, b"\0\0\0", start, sectors)
        f.seek(0x1BE)
        f.write(entry)
        f.seek(510)
        f.write(b"\x55\xaa")
    target = "%s@@%d" % (path, start * SECTOR)
    run("mmd", "-i", target, "::HOME")
    for name, data in files:
        source = path + ".file"
        with open(source, "wb") as f:
            f.write(data)
        run("mcopy", "-i", target, source, "::HOME/" + name)
        os.remove(source)
    return path


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class StickRemake(unittest.TestCase):
    NOTES = b"Pelkor OS / Notes\n\nbought milk\n"

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pelkor-remake-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.stick = os.path.join(self.dir, "stick.img")

    def path(self, name):
        return os.path.join(self.dir, name)

    def assert_made_around(self, new, old_volume, new_where):
        """The stick holds new byte for byte but for its save volume, which
        holds old_volume."""
        made, image = read_bytes(self.stick), read_bytes(new)
        offset, size = new_where
        self.assertEqual(len(made), len(image))
        self.assertTrue(made[:offset] == image[:offset], "the bytes before the volume are the new image's")
        self.assertTrue(made[offset + size:] == image[offset + size:], "the bytes after it are the new image's")
        self.assertTrue(made[offset:offset + size] == old_volume, "the volume is the old stick's")

    def test_each_case(self):
        # (name, old stick or None, new image, what happens)
        cases = (
            ("the first run copies the image", None, ("new.img", 64, 0xA5), "copied"),
            ("the volume moves with the new layout", ("old.img", 64, 0x11, "PELKOR"), ("new.img", 192, 0xA5), "kept"),
            ("the same place", ("old.img", 64, 0x11, "PELKOR"), ("new.img", 64, 0xA5), "kept"),
            ("an old stick without the label is set aside", ("old.img", 64, 0x11, "OTHER"), ("new.img", 64, 0xA5),
             "aside"),
        )
        for name, old, new, outcome in cases:
            with self.subTest(name):
                for leftover in (self.stick, self.stick + ".old"):
                    if os.path.exists(leftover):
                        os.remove(leftover)
                image = disk(self.path(new[0]), new[1], new[2])
                before = None
                if old:
                    disk(self.stick, old[1], old[2], label=old[3], files=(("NOTES.TXT", self.NOTES),))
                    before = read_bytes(self.stick)
                said = stick.remake(image, self.stick)
                self.assertIn(self.stick, said)
                where = stick.save_partition(self.stick)
                self.assertEqual(where, (new[1] * SECTOR, 8192 * SECTOR))
                if outcome == "copied":
                    self.assertEqual(read_bytes(self.stick), read_bytes(image))
                elif outcome == "kept":
                    old_where = (old[1] * SECTOR, 8192 * SECTOR)
                    self.assert_made_around(image, before[old_where[0]:old_where[0] + old_where[1]], where)
                    target = "%s@@%d" % (self.stick, where[0])
                    self.assertEqual(run("mtype", "-i", target, "::HOME/NOTES.TXT").stdout.encode(), self.NOTES)
                    fsck_clean(self, volume_of(self.stick, where, self.dir))
                else:
                    self.assertEqual(read_bytes(self.stick), read_bytes(image))
                    self.assertEqual(read_bytes(self.stick + ".old"), before, "the old stick is kept whole")
                    self.assertIn(".old", said)

    def test_a_volume_of_another_size_is_not_cut_to_fit(self):
        image = disk(self.path("new.img"), 64, 0xA5, kib=4096)
        disk(self.stick, 64, 0x11, kib=2048, files=(("NOTES.TXT", self.NOTES),))
        before = read_bytes(self.stick)
        stick.remake(image, self.stick)
        self.assertEqual(read_bytes(self.stick), read_bytes(image))
        self.assertEqual(read_bytes(self.stick + ".old"), before)

    def test_an_image_without_a_save_volume_leaves_the_stick_alone(self):
        image = disk(self.path("new.img"), 64, 0xA5, label="NOTPELKOR")
        disk(self.stick, 64, 0x11, files=(("NOTES.TXT", self.NOTES),))
        before = read_bytes(self.stick)
        with self.assertRaises(stick.StickError):
            stick.remake(image, self.stick)
        self.assertEqual(read_bytes(self.stick), before)

    def test_the_real_image_keeps_the_notes_and_boots_the_new_kernel(self):
        """An old stick whose kernel differs from the one just built and
        whose volume holds notes: the remade stick carries this build's ISO
        and the same notes, and the volume stays clean."""
        shutil.copyfile(pcbench.ISO, self.stick)
        where = stick.save_partition(self.stick)
        notes = self.path("NOTES.TXT")
        with open(notes, "wb") as f:
            f.write(self.NOTES)
        run("mcopy", "-i", "%s@@%d" % (self.stick, where[0]), notes, "::HOME/NOTES.TXT")
        with open(self.stick, "r+b") as f:
            f.seek(where[0] - 64 * 1024)  # inside the ISO's tracks: an older build's bytes
            f.write(b"\xEE" * 4096)
        before = read_bytes(self.stick)
        stick.remake(pcbench.ISO, self.stick)
        self.assert_made_around(pcbench.ISO, before[where[0]:where[0] + where[1]], where)
        target = "%s@@%d" % (self.stick, where[0])
        self.assertEqual(run("mtype", "-i", target, "::HOME/NOTES.TXT").stdout.encode(), self.NOTES)
        fsck_clean(self, volume_of(self.stick, where, self.dir))


class MakeRunSave(unittest.TestCase):
    """tools/run.py as `make run SAVE=1` calls it, twice in a row on one stick."""

    def test_two_runs_share_the_stick_and_its_volume(self):
        d = tempfile.mkdtemp(prefix="pelkor-run-save-")
        self.addCleanup(shutil.rmtree, d)
        image = os.path.join(d, "stick.img")

        def run_tool():
            out = subprocess.run([sys.executable, os.path.join(pcbench.SOURCE, "tools", "run.py"), "--build",
                                  pcbench.BUILD, "--headless", "--stick", image, "--seconds", "120",
                                  "--screenshot", os.path.join(d, "shot.png"),
                                  "--serial-log", os.path.join(d, "serial.log")],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
            text = out.stdout.decode("utf-8", "replace")
            self.assertEqual(out.returncode, 0, text)
            self.assertIn("[boot32] gui-64bit-parity=partial; core apps still porting", text)
            return text.splitlines()[0]

        self.assertEqual(run_tool(), "run: a new USB stick %s with an empty PELKOR volume" % image)
        where = stick.save_partition(image)
        notes = os.path.join(d, "NOTES.TXT")
        with open(notes, "wb") as f:
            f.write(StickRemake.NOTES)
        run("mcopy", "-i", "%s@@%d" % (image, where[0]), notes, "::HOME/NOTES.TXT")
        self.assertEqual(run_tool(), "run: the USB stick %s: this build's ISO around the PELKOR volume it had" % image)
        target = "%s@@%d" % (image, where[0])
        self.assertEqual(run("mtype", "-i", target, "::HOME/NOTES.TXT").stdout.encode(), StickRemake.NOTES)
        made, iso = read_bytes(image), read_bytes(pcbench.ISO)
        self.assertTrue(made[:where[0]] == iso[:where[0]], "the stick boots this build's ISO")

    def test_the_text_shell_has_no_stick(self):
        d = tempfile.mkdtemp(prefix="pelkor-run-save-")
        self.addCleanup(shutil.rmtree, d)
        image = os.path.join(d, "stick.img")
        out = subprocess.run([sys.executable, os.path.join(pcbench.SOURCE, "tools", "run.py"), "--build",
                              pcbench.BUILD, "--headless", "--shell", "--stick", image],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(out.returncode, 2, out.stdout)
        self.assertIn(b"SAVE=1 and SHELL=1 do not go together", out.stdout)
        self.assertFalse(os.path.exists(image))


if __name__ == "__main__":
    unittest.main()
