"""How long the guest takes to show a pointer move on a busy desktop, under
QEMU's software CPU: boots the ISO, opens Files and Settings (Settings dragged
to (420, 160), as in bench_desktop's busy desktop), opens the start menu, and
then moves the pointer back and forth over the empty desktop.

Two figures, each over many moves:
- latency: from sending one move until a screendump shows the pointer's tip at
  its new place (the pointer is painted last, so the frame is complete); a
  screendump of a quiet guest is timed too, since each poll costs one;
- frame time: four moves, each sent as soon as the guest's frame counter
  (polled from its memory) shows the frame for the one before begun; the
  guest paints only when no input waits, so each move waits out the frame
  before it and gets its own: the time from the first frame's start to the
  fourth's, over three, is one frame.

Not a test; run by `make bench` (it needs QEMU and takes a minute):
    python3 tests/bench/pc_pointer_timing.py [--moves N]
PELKOR_BUILD chooses the build whose pelkor.iso and pelkor.elf are used.
"""

import argparse
import os
import statistics
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pc"))
import pcbench  # noqa: E402

W, H = 1280, 720
TIP = 0x080808  # the pointer's outline colour; its hot spot is an outline pixel
SPOTS = [(900, 300), (940, 330)]


def frames_drawn(m, address):
    return struct.unpack("<I", m.pmemsave(address, 4))[0]


def wait_tip(m, x, y, old, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        shot = m.screendump()
        if shot.pixel(x, y) == TIP and shot.pixel(*old) != TIP:
            return
    raise pcbench.BenchError("the pointer never showed at %s" % ((x, y),))


def busy_desktop(m):
    m.desktop_ready()
    m.click(82, H - 20)    # Files, pinned
    m.click(212, H - 20)   # Settings, pinned: on top of Files at (180, 90)
    m.drag(400, 105, 640, 175)  # Settings to (420, 160)
    m.click(30, H - 20)    # the start menu
    m.move_to(*SPOTS[0])


def burst(m, address):
    """Four moves, each sent as soon as the guest has begun the frame for the
    one before: it waits at the controller while that frame is painted, so
    the guest draws one frame per move, back to back. The frame time from
    the guest's counter."""
    start = frames_drawn(m, address)
    seen = {}
    deadline = time.monotonic() + 60
    for k in range(4):
        old, new = SPOTS[k % 2], SPOTS[(k + 1) % 2]
        m._send_rel(new[0] - old[0], new[1] - old[1])
        m.inputs += [("m", b) for b in pcbench.mouse_packet(new[0] - old[0], new[1] - old[1], False)]
        while frames_drawn(m, address) - start <= k and time.monotonic() < deadline:
            # Every memory read takes QEMU's global lock, which the guest's
            # port accesses need too: poll gently.
            time.sleep(0.002)
        seen[k + 1] = time.monotonic()
    m.sync_mouse()
    if frames_drawn(m, address) - start != 4:
        raise pcbench.BenchError("four moves drew %d frames" % (frames_drawn(m, address) - start))
    return (seen[4] - seen[1]) / 3


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--moves", type=int, default=20)
    parser.add_argument("--bursts", type=int, default=20)
    args = parser.parse_args()
    address = pcbench.kernel_symbols()["frames_drawn"]
    with pcbench.Machine(memory=2048, vga="std", name="timing") as m:
        busy_desktop(m)
        time.sleep(1)
        quiet = []
        for _ in range(10):
            t0 = time.monotonic()
            m.screendump()
            quiet.append(time.monotonic() - t0)

        latency = []
        for k in range(args.moves):
            old, new = SPOTS[k % 2], SPOTS[(k + 1) % 2]
            before = frames_drawn(m, address)
            t0 = time.monotonic()
            m.move_to(*new)
            wait_tip(m, new[0], new[1], old)
            latency.append(time.monotonic() - t0)
            drawn = frames_drawn(m, address) - before
            if drawn != 1:
                raise pcbench.BenchError("one move drew %d frames" % drawn)
        if m.pointer != SPOTS[0]:
            m.move_to(*SPOTS[0])

        frame = [burst(m, address) for _ in range(args.bursts)]

    print("screendump of a quiet guest: median %.1f ms" % (statistics.median(quiet) * 1e3))
    print("move to screen, %d moves: median %.1f ms, min %.1f ms, max %.1f ms" %
          (len(latency), statistics.median(latency) * 1e3, min(latency) * 1e3, max(latency) * 1e3))
    print("frame time, %d bursts: median %.1f ms, min %.1f ms, max %.1f ms" %
          (len(frame), statistics.median(frame) * 1e3, min(frame) * 1e3, max(frame) * 1e3))


if __name__ == "__main__":
    main()
