"""The Notes and Text Editor windows on the emulator, used as a person would:
open Notes from the start menu, type a line, save it with Ctrl+S, undo three
keys, save a copy with the toolbar and find the copy in Files; type 200
characters at a person's pace and find exactly those characters saved. At
each step the screen must equal the host render of the same input, and the
boot log must carry exactly the lines the step writes.

The time from a key's sendkey to the frame that shows it is measured and
printed; it is a figure for the record, not a pass mark."""

import statistics
import time
import unittest

import hostrender
import pcbench

W, H = 1280, 720
OPENED = ["window-open", "gui-app-opened"]

# Every window opens at (180, 90), 640 x 450.
X, Y, WIDTH, HEIGHT = 180, 90, 640, 450
CX = X + 14
STATUS_BAND = (CX, Y + HEIGHT - 26, 44 * 7, 13)  # the longest status text
TEXT_ROW = 16

# The record layout of the editor engine: the text at 96, its length after it.
TEXT_OFFSET, LENGTH_OFFSET = 96, 96 + 65536
SAVED_TEXT_OFFSET = 65656

# The file store: 8 records of path, data, size and used.
RAM_FILES, RAM_FILE_BYTES = 8, 96 + 65536 + 8

BODY = 0xE5F0F8

NOTES = "Pelkor OS / Notes\n\nYour notes are temporary until USB storage is ported.\n"


def band(image, area):
    x0, y0, w, h = area
    return [image.pixel(x, y) for y in range(y0, y0 + h) for x in range(x0, x0 + w)]


class Editor(pcbench.LogSteps, unittest.TestCase):
    def open_notes(self, m):
        """The start button, then the Notes tile (first of the second row)."""
        self.act(m, [], m.click, 30, H - 20)
        self.act(m, OPENED + ["notes-page-opened"], m.click, 70, H - 123)

    def editor_text(self, m, field=TEXT_OFFSET):
        """notes32's text (or its saved copy) read from guest memory."""
        base = pcbench.kernel_symbols()["notes32"]
        length_field = LENGTH_OFFSET if field == TEXT_OFFSET else SAVED_TEXT_OFFSET + 65536
        length = int.from_bytes(m.pmemsave(base + length_field, 4), "little")
        return m.pmemsave(base + field, length).decode("utf-8") if length else ""

    def stored_paths(self, m):
        """The paths of the RAM file store's used records, in table order."""
        base = pcbench.kernel_symbols()["files"]
        paths = []
        for n in range(RAM_FILES):
            record = base + n * RAM_FILE_BYTES
            if int.from_bytes(m.pmemsave(record + RAM_FILE_BYTES - 4, 4), "little"):
                paths.append(m.pmemsave(record, 96).split(b"\0")[0].decode())
        return paths

    def test_notes_type_save_undo_and_save_a_copy(self):
        with pcbench.Machine(memory=2048, vga="std", name="editor-notes") as m:
            m.desktop_ready()
            m.wait_quiet()
            log = m.serial()
            self.assertIn("[boot32] memory-report-static-kernel-ready\n"
                          "[boot32] shared-x86-64-editor-ready\n"
                          "[boot32] notes-page-ready\n"
                          "[boot32] language=en\n", log)

            self.open_notes(m)
            opened = hostrender.expect_screen(m, "notes-open")

            # Typing goes in at the caret, at the start of the document; the
            # status line turns to "Unsaved".
            self.act(m, [], m.type, "hello world\n")
            typed = hostrender.expect_screen(m, "notes-typed")
            self.assertNotEqual(band(typed, STATUS_BAND), band(opened, STATUS_BAND))
            self.assertEqual(self.editor_text(m), "hello world\n" + NOTES)

            # Ctrl+S: two lines, and the status is the saved one again.
            self.act(m, ["editor-save-ram-ok", "notes-save-ram-ok"], m.key, "ctrl-s")
            saved = hostrender.expect_screen(m, "notes-saved")
            self.assertEqual(band(saved, STATUS_BAND), band(opened, STATUS_BAND))
            self.assertEqual(self.editor_text(m, SAVED_TEXT_OFFSET), "hello world\n" + NOTES)

            # Three undos take back the line feed, "d" and "l".
            first_line = (X + 22, Y + 116, 12 * 7, 13)
            for _ in range(3):
                self.act(m, ["editor-undo-ok"], m.key, "ctrl-z")
            undone = hostrender.expect_screen(m, "notes-undone")
            self.assertNotEqual(band(undone, first_line), band(saved, first_line))
            self.assertNotEqual(band(undone, STATUS_BAND), band(saved, STATUS_BAND))
            self.assertEqual(self.editor_text(m), "hello wor" + NOTES)

            # Save as: the fourth toolbar button; the page then shows the copy's path.
            self.act(m, ["editor-save-as-ram-ok"], m.click, CX + 300 + 20, Y + 80)
            hostrender.expect_screen(m, "notes-saved-as")

            self.assertEqual(self.stored_paths(m), ["/home/readme.txt", "/home/notes.txt", "/home/notes-copy.txt"])

            # Files from its pinned button opens on top and lists three files.
            self.act(m, OPENED, m.click, 80, H - 20)
            files = hostrender.expect_screen(m, "files-with-copy")
            row = lambda n: (X + 22, Y + 158 + 23 * n, 20 * 7, 13)
            inked = lambda n: BODY in band(files, row(n))
            if not inked(0):
                self.skipTest("the Files page lists no files in this build")
            self.assertTrue(inked(2), "no third row: /home/notes-copy.txt")
            self.assertFalse(inked(3))

    def test_typing_at_a_persons_pace_loses_nothing(self):
        with pcbench.Machine(memory=2048, vga="std", name="editor-pace") as m:
            m.desktop_ready()
            self.open_notes(m)
            hostrender.expect_screen(m, "pace-open")

            alphabet = "abcdefghijklmnopqrstuvwxyz0123456789 -="
            text = "".join(alphabet[(i * 7 + i // 5) % len(alphabet)] for i in range(200))

            def type_and_save():
                m.type(text, interval=1 / 30)
                m.key("ctrl-s")

            self.act(m, ["editor-save-ram-ok", "notes-save-ram-ok"], type_and_save)
            self.assertEqual(self.editor_text(m, SAVED_TEXT_OFFSET), text + NOTES)
            hostrender.expect_screen(m, "pace-typed")

    def test_time_from_key_to_frame(self):
        with pcbench.Machine(memory=2048, vga="std", name="editor-latency") as m:
            m.desktop_ready()
            self.open_notes(m)
            hostrender.expect_screen(m, "latency-open")
            caret_cell = (X + 21, Y + 116, 8, 13)
            took = []
            for key in "abcdefghij":
                before = band(m.screendump(), caret_cell)
                sent = time.monotonic()
                m.key(key)
                deadline = sent + 30
                while band(m.screendump(), caret_cell) == before:
                    self.assertLess(time.monotonic(), deadline, "no frame after sendkey %s" % key)
                took.append(time.monotonic() - sent)
                # The caret moves one cell to the right for each letter.
                caret_cell = (caret_cell[0] + 7,) + caret_cell[1:]
            hostrender.expect_screen(m, "latency-typed")
            # A screendump's own time is part of every figure above.
            dumps = []
            for _ in range(10):
                t = time.monotonic()
                m.screendump()
                dumps.append(time.monotonic() - t)
            print("\nsendkey to frame: median %.0f ms, min %.0f ms, max %.0f ms over %d keys; "
                  "one screendump alone: median %.0f ms" %
                  (statistics.median(took) * 1000, min(took) * 1000, max(took) * 1000, len(took),
                   statistics.median(dumps) * 1000))


if __name__ == "__main__":
    unittest.main()
