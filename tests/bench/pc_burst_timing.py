"""How the guest keeps up with input that comes faster than it can paint,
under QEMU's software CPU: boots the ISO, opens Notes, and then
- types 200 keys into Notes, each sent as soon as QMP has taken the last
  (one input-send-event with the press and the release per key);
- moves the pointer 500 times by (2, 1) across the screen, each move sent as
  soon as QMP has taken the last.
Then the same over USB (an xHCI controller on the Q35's root bus with a USB
keyboard and mouse, under SeaBIOS and under OVMF, whose BAR lies above 4 GiB
there): 300 keys 20 ms apart, the pace of a fast typist that QEMU's USB
keyboard (a report every 10 ms, 16 queued) delivers whole, and the same
sweep.

For each burst: the frames drawn for it, the time from the last input (QMP's answer to it) to the
final frame, and whether every input arrived: all 200 characters in Notes'
text in guest memory, and the guest's pointer where the 500 moves lead
(QEMU merges moves into fewer packets when its mouse queue is full, but
their sum must arrive). The
final frame is found by screendumps taken from the last input on: once the
guest's frame counter has stood still for a while, the last screendump is
the final screen, and the time is that of the first screendump from which on
every one equals it (so the figure is rounded up to one screendump, whose
cost on a quiet guest is printed too). When every key arrived, the final
screen must also equal the host render of the same input.

Not a test (it needs QEMU and takes a minute or two):
    python3 tests/bench/pc_burst_timing.py [--runs N]
Each run boots a machine of its own; min, median and max over the runs are
printed. PELKOR_BUILD chooses the build whose pelkor.iso, pelkor.elf and
desktop_render are used.
"""

import argparse
import os
import statistics
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pc"))
import hostrender  # noqa: E402
import pcbench  # noqa: E402

W, H = 1280, 720
KEYS = 200
MOVES = 500
MOVE = (2, 1)
MOVE_FROM = (100, 100)  # 500 moves lead to (1100, 600): on the screen, above the taskbar
TYPED = ("the quick brown fox jumps over the lazy dog " * 5)[:KEYS]
USB_KEYS = 300
USB_KEY_INTERVAL = 0.020
USB_TYPED = ("the quick brown fox jumps over the lazy dog " * 7)[:USB_KEYS]
USB_DEVICES = ["-device", "qemu-xhci", "-device", "usb-kbd", "-device", "usb-mouse"]
NOTES_TEXT_OFFSET, NOTES_LENGTH_OFFSET = 96, 96 + 65536  # the editor record's layout
STILL = 1.5  # seconds without a new frame that end a burst


def read_u32(m, address):
    return struct.unpack("<I", m.pmemsave(address, 4))[0]


def open_notes(m):
    """The start button, then the Notes tile (first of the second row)."""
    m.desktop_ready()
    m.click(30, H - 20)
    m.click(70, H - 123)
    m.move_to(*MOVE_FROM)
    m.wait_quiet(0.5)


def final_frame(m, frames_address, t_last):
    """Screendumps from t_last on until the frame counter has stood still
    for STILL seconds; returns (seconds from t_last to the final screen, the
    final screen, the frame counter then)."""
    shots = []
    frames = read_u32(m, frames_address)
    changed = time.monotonic()
    deadline = time.monotonic() + 120
    while time.monotonic() - changed < STILL:
        if time.monotonic() > deadline:
            raise pcbench.BenchError("the guest kept drawing for two minutes")
        shot = m.screendump()
        shots.append((time.monotonic(), shot))
        now_frames = read_u32(m, frames_address)
        if now_frames != frames:
            frames, changed = now_frames, time.monotonic()
    final = shots[-1][1]
    at = shots[-1][0]
    for t, shot in reversed(shots):
        if shot != final:
            break
        at = t
    return at - t_last, final, frames


def matches_host(m, screen, since):
    for minute in hostrender.guest_minutes(m, since, time.monotonic()):
        if hostrender.render(m, minute, "burst-%s" % minute.strftime("%H%M"))[0] == screen:
            return True
    return hostrender.render(m, hostrender.UPDATING, "burst-updating")[0] == screen


def key_burst(m, syms, typed=TYPED, interval=0.0):
    notes = syms["notes32"]
    length_before = read_u32(m, notes + NOTES_LENGTH_OFFSET)
    frames_before = read_u32(m, syms["frames_drawn"])
    start = time.monotonic()
    for ch in typed:
        if interval:
            time.sleep(interval)
        name = "spc" if ch == " " else ch
        key = {"type": "qcode", "data": name}
        m.qmp("input-send-event", events=[{"type": "key", "data": {"down": True, "key": key}},
                                           {"type": "key", "data": {"down": False, "key": key}}])
        m.inputs += [("k", b) for b in pcbench.key_bytes(name, True) + pcbench.key_bytes(name, False)]
    t_last = time.monotonic()
    seconds, screen, frames = final_frame(m, syms["frames_drawn"], t_last)
    length = read_u32(m, notes + NOTES_LENGTH_OFFSET)
    arrived = length - length_before
    text = m.pmemsave(notes + NOTES_TEXT_OFFSET, length).decode("utf-8", "replace")
    complete = arrived == len(typed) and typed in text
    if complete and not matches_host(m, screen, start):
        raise pcbench.BenchError("after the key burst the screen is not the host render of the same keys")
    return {"sending": t_last - start, "latency": seconds, "arrived": arrived, "frames": frames - frames_before,
            "complete": complete}


def mouse_burst(m, syms, keys_complete):
    want = (MOVE_FROM[0] + MOVES * MOVE[0], MOVE_FROM[1] + MOVES * MOVE[1])
    frames_before = read_u32(m, syms["frames_drawn"])
    start = time.monotonic()
    for _ in range(MOVES):
        m._send_rel(*MOVE)
        m.inputs += [("m", b) for b in pcbench.mouse_packet(MOVE[0], MOVE[1], False)]
    t_last = time.monotonic()
    seconds, screen, frames = final_frame(m, syms["frames_drawn"], t_last)
    got = m.guest_pointer()
    m.pointer = want
    complete = got == (want[0], want[1], 0, 0)
    # Keys lost before leave the guest's Notes unlike the host's.
    if complete and keys_complete and not matches_host(m, screen, start):
        raise pcbench.BenchError("after the mouse burst the screen is not the host render of the same moves")
    return {"sending": t_last - start, "latency": seconds, "frames": frames - frames_before,
            "pointer": got[:2], "complete": complete}


def spread(values, unit=1e3, fmt="%.0f"):
    v = [x * unit for x in values]
    return ("min " + fmt + ", median " + fmt + ", max " + fmt) % (min(v), statistics.median(v), max(v))


def report(title, keys, moves, key_count, runs):
    print("%s: %d keys into Notes, %d runs: sent in %s ms; last key to final frame %s ms; keys arrived %s; "
          "frames drawn %s" %
          (title, key_count, runs, spread([k["sending"] for k in keys]), spread([k["latency"] for k in keys]),
           spread([k["arrived"] for k in keys], unit=1), spread([k["frames"] for k in keys], unit=1)))
    print("%s: %d moves, %d runs: sent in %s ms; last move to final frame %s ms; frames drawn %s; "
          "runs with every move arrived: %d" %
          (title, MOVES, runs, spread([k["sending"] for k in moves]), spread([k["latency"] for k in moves]),
           spread([k["frames"] for k in moves], unit=1), sum(k["complete"] for k in moves)), flush=True)


def usb_rows(syms, firmware, runs):
    keys, moves = [], []
    for run in range(runs):
        options = {} if firmware == "bios" else {"firmware": firmware}
        with pcbench.Machine(memory=2048, machine="q35", extra=USB_DEVICES, name="burst-usb-%s-%d" % (firmware, run),
                             **options) as m:
            m.desktop_ready()
            if "[boot32] usb-keyboard-ready\n" not in m.serial():
                raise pcbench.BenchError("no USB keyboard on %s:\n%s" % (firmware, m.serial()))
            open_notes(m)
            keys.append(key_burst(m, syms, USB_TYPED, USB_KEY_INTERVAL))
            moves.append(mouse_burst(m, syms, keys[-1]["complete"]))
        print("usb %s run %d: %d of %d keys arrived; pointer at %s (%s)" %
              (firmware, run + 1, keys[-1]["arrived"], USB_KEYS, moves[-1]["pointer"],
               "all arrived" if moves[-1]["complete"] else "moves lost"), flush=True)
    report("usb " + firmware, keys, moves, USB_KEYS, runs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    syms = pcbench.kernel_symbols()
    keys, moves, quiet = [], [], []
    for run in range(args.runs):
        with pcbench.Machine(memory=2048, vga="std", name="burst-%d" % run) as m:
            open_notes(m)
            for _ in range(3):
                t0 = time.monotonic()
                m.screendump()
                quiet.append(time.monotonic() - t0)
            keys.append(key_burst(m, syms))
            moves.append(mouse_burst(m, syms, keys[-1]["complete"]))
        print("run %d: keys %.0f ms after the last, %d of %d arrived, %d frames; "
              "moves %.0f ms after the last, pointer at %s (%s), %d frames" %
              (run + 1, keys[-1]["latency"] * 1e3, keys[-1]["arrived"], KEYS, keys[-1]["frames"],
               moves[-1]["latency"] * 1e3, moves[-1]["pointer"],
               "all arrived" if moves[-1]["complete"] else "moves lost", moves[-1]["frames"]), flush=True)

    print("screendump of a quiet guest: median %.0f ms" % (statistics.median(quiet) * 1e3))
    report("ps/2", keys, moves, KEYS, args.runs)
    for firmware in ("bios", "uefi"):
        usb_rows(syms, firmware, args.runs)


if __name__ == "__main__":
    main()
