"""Frames timed inside the guest: boots the bench image (the kernel's own
objects with the bench entry in place of the desktop's loop, built by
tests/bench/CMakeLists.txt) once per screen size under QEMU's software CPU.
The guest repaints each scene (empty desktop; Files and Settings with the
start menu; Text Editor and Notes with their documents and the start menu)
and fills the whole screen with the kernel's pc_fill32, in turn, timing both
with the time-stamp counter, and writes one ratio per scene and round to
COM1. Printed: min, median and max of the rounds' frame-over-fill ratios.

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
LINE = re.compile(r"^\[bench\] (\d+x\d+) (\w+) round=(\d+) x_fill=(\d+\.\d+)$", re.M)


def run(size, results, errors):
    iso = os.path.join(pcbench.BUILD, "bench", "pelkor_bench_%s.iso" % size)
    try:
        with pcbench.Machine(memory=256, image=iso, name="frames-" + size) as m:
            m.wait_serial("[bench] done", timeout=600)
            log = m.serial()
        found = LINE.findall(log)
        if not found or any(s != size for s, _, _, _ in found):
            raise pcbench.BenchError("the %s image did not report frames at that size:\n%s" % (size, log))
        for _, scene, _, ratio in found:
            results.setdefault((size, scene), []).append(float(ratio))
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
    print("frame / full-screen fill inside the guest (min, median, max of the rounds):")
    for size in SIZES:
        for scene in SCENES:
            r = results.get((size, scene))
            if not r:
                sys.exit("no %s figure at %s" % (scene, size))
            print("  %-9s %-8s %5.2f %5.2f %5.2f" % (size, scene, min(r), statistics.median(r), max(r)))


if __name__ == "__main__":
    main()
