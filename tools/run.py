#!/usr/bin/env python3
"""make run: boots build/pelkor.iso in qemu-system-i386. With a display it
opens a window; without one it runs headless, prints the serial boot log as it
arrives and saves a screenshot as build/screenshot.png."""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "pc"))
import pcbench  # noqa: E402

READY = ("[boot32] gui-64bit-parity=partial; core apps still porting\n", "pelkor32> ")


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", default="build")
    ap.add_argument("--memory", type=int, default=2048)
    ap.add_argument("--headless", action="store_true", help="even when a display is there")
    ap.add_argument("--seconds", type=float, default=60, help="headless: longest wait for the desktop")
    args = ap.parse_args()
    iso = os.path.join(args.build, "pelkor.iso")

    if not args.headless and (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
        return subprocess.call(["qemu-system-i386", "-m", str(args.memory), "-cdrom", iso,
                                "-serial", "stdio"])

    shot = os.path.join(args.build, "screenshot.png")
    with pcbench.Machine(memory=args.memory, image=iso, name="run") as m:
        printed, deadline = 0, time.monotonic() + args.seconds
        while time.monotonic() < deadline:
            log = m.serial()
            sys.stdout.write(log[printed:])
            sys.stdout.flush()
            printed = len(log)
            if any(r in log for r in READY):
                break
            time.sleep(0.1)
        time.sleep(0.5)
        m.screendump().write_png(shot)
        sys.stdout.write(m.serial()[printed:])
    print("\nscreenshot: %s" % shot)
    return 0


if __name__ == "__main__":
    sys.exit(main())
