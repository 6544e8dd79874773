"""Frames timed inside the guest: boots the bench image (the kernel's own
objects with the bench entry in place of the desktop's loop, built by
tests/bench/CMakeLists.txt) once per screen size under QEMU's software CPU.
The guest repaints each scene (empty desktop; Files and Settings with the
start menu; Text Editor and Notes with their documents and the start menu)
and fills the whole screen with the kernel's pc_fill32, in turn, timing both
with the time-stamp counter, drawn straight to the screen and in RAM with the
present step; then each event both ways, with the pixels the present stored
into the screen and those that really changed. Printed: min, median and max
of the rounds' ratios.

Run by `make bench`:
    python3 tests/bench/pc_frames_in_guest.py
PELKOR_BUILD chooses the build whose bench/pelkor_bench_<size>.iso are used.
"""

import os
import re
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pc"))
import pcbench  # noqa: E402

SIZES = ["640x400", "1280x720", "1920x1080"]
SCENES = ["empty", "busy", "editors"]
EVENTS = ["notes_key", "move_over_wallpaper", "move_over_window", "open_start_menu", "drag_10px", "open_app"]
LINE = re.compile(r"^\[bench\] (\d+x\d+) (\w+) round=(\d+) x_fill=(\d+\.\d+) x_ram=(\d+\.\d+)$", re.M)
EVENT_LINE = re.compile(r"^\[bench\] (\d+x\d+) (\w+) round=(\d+) direct=(\d+\.\d+) ram=(\d+\.\d+) "
                        r"sent=(\d+) changed=(\d+)( clock=moved)?$", re.M)


def run(size, results, errors):
    iso = os.path.join(pcbench.BUILD, "bench", "pelkor_bench_%s.iso" % size)
    try:
        with pcbench.Machine(memory=256, image=iso, name="frames-" + size) as m:
            m.wait_serial("[bench] done", timeout=600)
            log = m.serial()
        found = LINE.findall(log)
        if not found or any(s != size for s, _, _, _, _ in found):
            raise pcbench.BenchError("the %s image did not report frames at that size:\n%s" % (size, log))
        for _, scene, _, direct, ram in found:
            results.setdefault((size, scene), []).append((float(direct), float(ram)))
        for _, event, _, direct, ram, sent, changed, moved in EVENT_LINE.findall(log):
            # A round in which the clock moved changed it in one run only.
            pixels = (int(sent), int(changed)) if not moved else (None, None)
            results.setdefault((size, event), []).append((float(direct), float(ram)) + pixels)
    except (pcbench.BenchError, OSError) as e:
        errors.append("%s: %s" % (size, e))


def main():
    # One machine at a time: the guest's counter follows the host's clock, so
    # other QEMUs on the same cores would show in the figures.
    results, errors = {}, []
    for size in SIZES:
        run(size, results, errors)
    if errors:
        for e in errors:
            print(e, file=sys.stderr)
        sys.exit(1)
    def mmm(values, form="%5.2f"):
        return " ".join(form % v for v in (min(values), statistics.median(values), max(values)))

    print("frame / full-screen fill inside the guest (min, median, max of the rounds): today's frame drawn")
    print("straight to the screen (x_fill), the frame in RAM with its present (x_ram), and x_ram over x_fill:")
    for size in SIZES:
        for scene in SCENES:
            r = results.get((size, scene))
            if not r:
                sys.exit("no %s figure at %s" % (scene, size))
            print("  %-9s %-20s x_fill %s   x_ram %s   ram/direct %s" % (
                size, scene, mmm([d for d, _ in r]), mmm([m for _, m in r]), mmm([m / d for d, m in r])))
    print("per event: the same ratios, and the pixels the present stored into the screen over those that")
    print("really changed (the limit is 1):")
    for size in SIZES:
        for event in EVENTS:
            r = results.get((size, event))
            if not r:
                sys.exit("no %s figure at %s" % (event, size))
            print("  %-9s %-20s x_fill %s   x_ram %s   ram/direct %s   sent/changed %s (changed %d)" % (
                size, event, mmm([d for d, _, _, _ in r]), mmm([m for _, m, _, _ in r]),
                mmm([m / d for d, m, _, _ in r]), mmm([s / c for _, _, s, c in r if c]),
                max(c for _, _, _, c in r if c)))


if __name__ == "__main__":
    main()
