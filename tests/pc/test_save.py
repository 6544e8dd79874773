"""Notes saved on the USB stick the system booted from, as a person does it:
write the ISO to a stick (a copy of the image on qemu-xhci's usb-storage),
boot it, type into Notes, Ctrl+S, quit QEMU, boot the same stick again and
find the typed text in Notes; on the host, mtools reads the same bytes from
home/notes.txt and fsck.fat -n finds the volume clean. The same session from
the image as a CD has no save volume and logs what it logs today."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import pcbench

sys.path.insert(0, os.path.join(pcbench.SOURCE, "tools"))
import stick  # noqa: E402

H = 720
TEXT_OFFSET, LENGTH_OFFSET = 96, 96 + 65536  # the editor record's text and length
STICK_NOTES = ("Pelkor OS / Notes\n\nYour notes are saved on the USB stick.\n"
               "Deine Notizen werden auf dem USB-Stick gespeichert.\n"
               "Vaše poznámky se ukládají na USB disk.\n")
RAM_NOTES = "Pelkor OS / Notes\n\nYour notes are temporary until USB storage is ported.\n"
STICK_LINES = ["usb-xhci-ready", "usb-storage-ready sectors=%d", "save-volume-found fat=12",
               "save-volume-sectors=16384", "readme-disk-missing"]


def run(*cmd):
    return subprocess.run(list(cmd), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120,
                          env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))


class SaveOnTheStick(pcbench.LogSteps, unittest.TestCase):
    def open_notes(self, m):
        self.act(m, [], m.click, 30, H - 20)
        self.act(m, ["window-open", "gui-app-opened", "notes-page-opened"], m.click, 70, H - 123)

    def notes_text(self, m):
        base = pcbench.kernel_symbols()["notes32"]
        length = int.from_bytes(m.pmemsave(base + LENGTH_OFFSET, 4), "little")
        return m.pmemsave(base + TEXT_OFFSET, length).decode("utf-8") if length else ""

    def start_lines(self, log):
        """The lines from the controller's to the desktop's."""
        lines = [l[len("[boot32] "):] for l in log.splitlines() if l.startswith("[boot32] ")]
        first = lines.index("usb-xhci-ready")
        return lines[first:lines.index("native-gui-desktop-ready")]

    def session(self, firmware):
        d = tempfile.mkdtemp(prefix="pelkor-save-")
        self.addCleanup(shutil.rmtree, d)
        image = os.path.join(d, "stick.img")
        shutil.copyfile(pcbench.ISO, image)
        sectors = os.path.getsize(image) // 512
        lines = [l % sectors if "%d" in l else l for l in STICK_LINES]

        with pcbench.Machine(memory=512, boot="stick", image=image, name="save-" + firmware,
                             firmware=firmware) as m:
            m.desktop_ready()
            m.wait_quiet()
            self.assertEqual(self.start_lines(m.serial()), lines + ["notes-disk-missing"])
            self.open_notes(m)
            self.assertEqual(self.notes_text(m), STICK_NOTES)
            self.act(m, [], m.type, "bought milk\n")
            self.act(m, ["editor-save-ram-ok", "notes-save-ram-ok", "notes-save-disk-ok"], m.key, "ctrl-s")
        typed = "bought milk\n" + STICK_NOTES

        where = stick.save_partition(image)
        out = run("mtype", "-i", "%s@@%d" % (image, where[0]), "::home/notes.txt")
        self.assertEqual(out.returncode, 0, out.stdout)
        self.assertEqual(out.stdout.decode("utf-8"), typed)
        # Other systems show the short names in lower case.
        listing = run("mdir", "-i", "%s@@%d" % (image, where[0]), "::home").stdout.decode()
        self.assertRegex(listing, r"(?m)^notes\s+txt\s+%d " % len(typed.encode()))
        volume = os.path.join(d, "volume.img")
        with open(image, "rb") as src, open(volume, "wb") as dst:
            src.seek(where[0])
            dst.write(src.read(where[1]))
        fsck = run("/usr/sbin/fsck.fat" if os.path.exists("/usr/sbin/fsck.fat") else "fsck.fat", "-n", volume)
        self.assertEqual(fsck.returncode, 0, fsck.stdout)
        self.assertNotRegex(fsck.stdout.decode(), r"(?i)differ|reclaim|lost|corrupt")

        with pcbench.Machine(memory=512, boot="stick", image=image, name="save-again-" + firmware,
                             firmware=firmware) as m:
            m.desktop_ready()
            m.wait_quiet()
            self.assertEqual(self.start_lines(m.serial()), lines + ["notes-disk-opened"])
            self.open_notes(m)
            self.assertEqual(self.notes_text(m), typed)

    def test_seabios(self):
        self.session("bios")

    def test_ovmf(self):
        self.session("uefi")

    def test_as_a_cd_there_is_no_save_volume(self):
        with pcbench.Machine(memory=512, name="save-cd") as m:
            m.desktop_ready()
            m.wait_quiet()
            log = m.serial()
            for word in ("usb-storage", "save-volume", "disk-"):
                self.assertNotIn(word, log)
            self.open_notes(m)
            self.assertEqual(self.notes_text(m), RAM_NOTES)
            self.act(m, [], m.type, "x")
            self.act(m, ["editor-save-ram-ok", "notes-save-ram-ok"], m.key, "ctrl-s")


if __name__ == "__main__":
    unittest.main()
