#!/usr/bin/env python3
"""make run: boots build/pelkor.iso in QEMU, with the BIOS or with UEFI
firmware (OVMF). With a display it opens a window; without one, or when the
window cannot be opened, it runs headless, prints the serial boot log as it
arrives and saves a screenshot as build/screenshot.png. --shell boots with
GRUB left in text mode, so the kernel gets no framebuffer and runs the text
shell."""

import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "pc"))
import isovariant  # noqa: E402
import pcbench  # noqa: E402

READY = ("[boot32] gui-64bit-parity=partial; core apps still porting\n", "pelkor32> ")
# How QEMU says that it has no window to offer: no GTK module, or no display.
NO_WINDOW = ("is not available", "initialization failed", "cannot open display", "Could not open")


def windowed(machine, iso):
    """Runs QEMU in a window until it ends: its exit status, or None when the
    window could not be opened."""
    machine.rtc = None  # the window shows the host's time
    cmd = machine.command_line()
    # The bench's headless options, turned into a window with COM1 on stdout.
    cmd[cmd.index("-display") + 1] = "gtk"
    cmd[cmd.index("-serial") + 1] = "stdio"
    for option in ("-qmp", "-no-reboot"):
        at = cmd.index(option)
        del cmd[at:at + (2 if option == "-qmp" else 1)]
    with tempfile.TemporaryFile() as errors:
        status = subprocess.call(cmd, stderr=errors)
        errors.seek(0)
        text = errors.read().decode("utf-8", "replace")
    if status != 0 and any(n in text for n in NO_WINDOW):
        return None
    sys.stderr.write(text)
    return status


def headless(machine, shot, seconds):
    with machine as m:
        printed, deadline = 0, time.monotonic() + seconds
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


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", default="build")
    ap.add_argument("--memory", type=int, default=2048, help="MiB")
    ap.add_argument("--firmware", choices=("bios", "uefi", "uefi32"), default="bios")
    ap.add_argument("--shell", action="store_true", help="no framebuffer: the text shell")
    ap.add_argument("--headless", action="store_true", help="even when a display is there")
    ap.add_argument("--seconds", type=float, default=60, help="headless: longest wait for the desktop")
    ap.add_argument("--screenshot", help="headless: where the picture goes (BUILD/screenshot.png)")
    args = ap.parse_args()
    iso = os.path.join(args.build, "pelkor.iso")
    if not os.path.exists(iso):
        print("no ISO at %s: run make first" % iso, file=sys.stderr)
        return 1

    machine = pcbench.Machine(memory=args.memory, image=iso, name="run", firmware=args.firmware)
    if args.shell:
        machine.image = isovariant.iso_with_payload(machine.dir, "text")

    display = os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")
    if display and not args.headless:
        status = windowed(machine, iso)
        if status is not None:
            return status
        print("run: no QEMU window on display %s (is qemu-system-gui installed?); running headless" % display)
    return headless(machine, args.screenshot or os.path.join(args.build, "screenshot.png"), args.seconds)


if __name__ == "__main__":
    sys.exit(main())
