"""The soak: thousands of random key presses, mouse moves, clicks and drags
sent to the desktop in the emulator, then a scripted check that it is still
alive and consistent: the Terminal opened from its pinned button answers
"version", and the screen and the desktop's boot log equal the host build's
after every recorded input byte is replayed into it.

The replay needs the guest to have received exactly the recorded bytes in the
recorded order. QEMU's PS/2 queues hold 16 bytes each (an overflowing mouse
event is merged into a later packet, an overflowing key byte may be dropped),
and when both queues hold bytes the order the guest reads them in is QEMU's
choice. So the input goes in bursts of one kind: 1 to 5 mouse packets, or 1 to
7 keys that make at most 16 bytes; after each burst the soak waits until the
guest has taken everything. For a mouse burst the guest's own pointer state
shows it (pcbench's sync_mouse), so every burst ends in a state it did not
pass through before; for a key burst the guest's frame counter must have
stood still for a quiet period after the last key's release was due.

Usage: soak.py [--seed N] [--events N]   (or PELKOR_SOAK_SEED, PELKOR_SOAK_EVENTS)
Not named test_*.py: `make soak` runs it, `make test` does not.
"""

import argparse
import os
import random
import struct
import sys
import time

import hostrender
import pcbench

W, H = 1280, 720
HOLD_MS = 10            # sendkey's hold time: the release follows the press by this much
QUIET = 0.15            # seconds the frame counter must stand still after a key burst
KEY_SETTLE_TIMEOUT = 60
# A generous bound on the whole run on two cores; every wait inside has its own.
DEADLINE = float(os.environ.get("PELKOR_SOAK_TIMEOUT", "1500"))
PS2_QUEUE = 16
STEP = 120              # QEMU sends a movement beyond 127 pixels as several packets

VERSION = b"Pelkor OS " + pcbench.VERSION.encode()
TERMINAL_PIN = (168, H - 20)

# Keys by weight: mostly typing, then editing and the keys the dispatch
# handles itself, then keys that have no action.
KEYS = ([(c, 3) for c in "abcdefghijklmnopqrstuvwxyz"] + [(c, 1) for c in "0123456789"] +
        [("spc", 6), ("ret", 5), ("backspace", 5), ("esc", 1), ("s", 2),
         ("left", 2), ("right", 2), ("up", 1), ("down", 1), ("home", 2), ("end", 2), ("delete", 2),
         ("ctrl-s", 2), ("ctrl-z", 2), ("ctrl-y", 2), ("ctrl-a", 1), ("tab", 1), ("f1", 1), ("shift-x", 1)])

# Places worth aiming at on a 1280 x 720 screen: the start button, the
# pinned buttons, the window slots, the tray, the start-menu tiles, the
# desktop shortcuts, and the controls of a window at its default place
# (180, 90, 640 x 450): close, minimise, maximise, title bar, page; also the
# maximised window's buttons and the Settings and editor controls.
HOT_SPOTS = ([(30, H - 20)] + [(x, H - 20) for x in (82, 126, 168, 212)] +
             [(280 + 76 * i, H - 20) for i in range(4)] + [(W - 126, H - 24)] +
             [(44 + 88 * i, H - 190) for i in range(4)] + [(44 + 89 * i, H - 122) for i in range(4)] +
             [(70, 78 + 90 * i) for i in range(5)] +
             [(802, 110), (745, 110), (770, 110), (400, 105), (500, 300),
              (1256, 26), (1224, 26), (1199, 26),
              (254, 215), (393, 215), (532, 215), (274, 298),
              (204, 175), (308, 175), (406, 175), (504, 175), (632, 175)])


class Soak:
    def __init__(self, machine, rng):
        self.m = machine
        self.rng = rng
        syms = pcbench.kernel_symbols()
        self.frames_addr = syms["frames_drawn"]
        self.sent = {"keys": 0, "moves": 0, "presses": 0, "releases": 0}
        self.bursts = {"k": 0, "m": 0}
        self.target = None
        self.mouse_plan = []    # packets still to send: (dx, dy) moves or "down"/"up"

    # ---- guest state ------------------------------------------------------------

    def frames(self):
        return struct.unpack("<I", self.m.pmemsave(self.frames_addr, 4))[0]

    # ---- keys ---------------------------------------------------------------------

    def key_burst(self):
        names = [k for k, _ in KEYS]
        weights = [w for _, w in KEYS]
        want = self.rng.randint(1, 7)
        combos, size = [], 0
        while len(combos) < want:
            combo = self.rng.choices(names, weights)[0]
            n = len(pcbench.sendkey_bytes(combo))
            if size + n > PS2_QUEUE:
                break
            combos.append(combo)
            size += n
        for combo in combos:
            self.m.key(combo, HOLD_MS)
        self.sent["keys"] += len(combos)
        self.settle_keys(len(combos))

    def settle_keys(self, count):
        """Waits until the last release is due and the guest has drawn no
        frame for QUIET seconds."""
        start = time.monotonic()
        due = start + count * HOLD_MS / 1000.0 + 0.03
        deadline = start + KEY_SETTLE_TIMEOUT
        last, since = self.frames(), time.monotonic()
        while True:
            time.sleep(0.02)
            now = time.monotonic()
            f = self.frames()
            if f != last:
                last, since = f, now
            elif now >= due and now - since >= QUIET:
                return
            if now > deadline or not self.m.running():
                raise pcbench.BenchError("the guest kept drawing for %ss after a key burst" % KEY_SETTLE_TIMEOUT)

    # ---- mouse --------------------------------------------------------------------

    def plan_mouse(self, pointer, left):
        """The next mouse action as packets, from the pointer and button
        state it will start from: a walk to a point (anywhere, or a place
        worth clicking), then a click, a press or a release (a drag goes on
        while the button is held), or nothing."""
        if self.rng.random() < 0.7:
            x, y = self.rng.choice(HOT_SPOTS)
            x += self.rng.randint(-4, 4)
            y += self.rng.randint(-4, 4)
        else:
            x, y = self.rng.randrange(W), self.rng.randrange(H)
        px, py = pointer
        plan = []
        while (px, py) != (x, y):
            dx = max(-STEP, min(STEP, x - px))
            dy = max(-STEP, min(STEP, y - py))
            plan.append((dx, dy))
            px, py = px + dx, py + dy
        what = self.rng.random()
        if left:
            plan.append("up" if what < 0.6 else None)   # end the drag or hold on
        elif what < 0.7:
            plan += ["down", "up"]
        elif what < 0.85:
            plan.append("down")                         # a drag starts here
        self.mouse_plan = [p for p in plan if p is not None]

    def mouse_burst(self):
        want = self.rng.randint(1, 5)
        # The guest's state after each packet, from the start of the burst.
        state = (self.m.pointer, self.m.left)
        states = [state]
        take = []
        while len(take) < want:
            pointer, left = state
            if not self.mouse_plan:
                self.plan_mouse(pointer, left)
                if not self.mouse_plan:
                    continue
            p = self.mouse_plan[0]
            if p == "down" or p == "up":
                state = (pointer, p == "down")
            else:
                state = ((min(max(pointer[0] + p[0], 0), W - 1), min(max(pointer[1] + p[1], 0), H - 1)), left)
            take.append(self.mouse_plan.pop(0))
            states.append(state)
        # Cut the burst after the last packet whose state is new to it, so
        # that seeing that state in the guest means every packet was taken.
        end = max(i for i in range(1, len(states)) if states[i] not in states[:i])
        self.mouse_plan = take[end:] + self.mouse_plan
        for p in take[:end]:
            self.send_packet(p)
        self.m.sync_mouse()

    def send_packet(self, p):
        m = self.m
        if p in ("down", "up"):
            m.qmp("input-send-event", events=[{"type": "btn", "data": {"down": p == "down", "button": "left"}}])
            m.left = p == "down"
            m.inputs += [("m", b) for b in pcbench.mouse_packet(0, 0, m.left)]
            self.sent["presses" if m.left else "releases"] += 1
            return
        dx, dy = p
        m._send_rel(dx, dy)
        m.inputs += [("m", b) for b in pcbench.mouse_packet(dx, dy, m.left)]
        m.pointer = (min(max(m.pointer[0] + dx, 0), W - 1), min(max(m.pointer[1] + dy, 0), H - 1))
        self.sent["moves"] += 1

    # ---- the run ------------------------------------------------------------------

    def events(self):
        return sum(self.sent.values())

    def run(self, count, started):
        report = 1000
        while self.events() < count:
            if self.events() >= report:
                print("soak: %d events, %.0f s" % (self.events(), time.monotonic() - started), flush=True)
                report += 1000
            if time.monotonic() - started > DEADLINE:
                raise pcbench.BenchError("the soak ran past its bound of %ss after %d events" %
                                         (DEADLINE, self.events()))
            # More mouse bursts than key bursts: a mouse action takes several.
            if self.rng.random() < 0.4:
                self.bursts["k"] += 1
                self.key_burst()
            else:
                self.bursts["m"] += 1
                self.mouse_burst()
        # Leave the button up, as the scripted check starts from it.
        while self.mouse_plan or self.m.left:
            if not self.mouse_plan:
                self.mouse_plan = ["up"]
            p = self.mouse_plan.pop(0)
            self.send_packet(p)
            self.m.sync_mouse()


    # ---- the scripted check ---------------------------------------------------------

    def read_global(self, name, size):
        return self.m.pmemsave(pcbench.kernel_symbols()[name], size)

    def check_alive(self):
        """Opens the Terminal from its pin, runs version, and checks the
        answer, the screen and the log against the host build."""
        m = self.m
        if struct.unpack("<i", self.read_global("menu", 4))[0] == 1:
            # With the start menu open the pin's click would only close it.
            m.key("esc", HOLD_MS)
            self.settle_keys(1)
        start = len(m.serial())
        m.click(*TERMINAL_PIN)
        m.wait_serial("[boot32] window-open\n[boot32] gui-app-opened\n", timeout=60, start=start)
        m.key("ret", HOLD_MS)  # runs and empties whatever line the soak left
        m.type("version\n")
        deadline = time.monotonic() + 60
        while True:
            out = self.read_global("term_out", 160).split(b"\0")[0]
            length = struct.unpack("<I", self.read_global("term_len", 4))[0]
            if out == VERSION and length == 0:
                break
            if time.monotonic() > deadline:
                raise pcbench.BenchError("the Terminal answers %r with %d bytes on its line" % (out, length))
            time.sleep(0.1)
        hostrender.expect_screen(m, "final", timeout=120, settle=30)
        m.wait_quiet(0.5)
        minute = hostrender.guest_minutes(m, time.monotonic(), time.monotonic())[0]
        _, host_log = hostrender.render(m, minute, "log")
        if not m.serial().endswith(host_log):
            self.save("guest.log", m.serial())
            self.save("host.log", host_log)
            raise pcbench.BenchError("the guest's boot log does not end in the host build's after the same input; "
                                     "see %s" % os.path.join(pcbench.PICTURES, "soak-*.log"))

    def actions(self):
        """The desktop's log lines since its start-up, counted by key: what
        the random input made it do."""
        log = self.m.serial()
        ready = "[boot32] gui-64bit-parity=partial; core apps still porting\n"
        counts = {}
        for line in log[log.index(ready) + len(ready):].splitlines():
            key = line.replace("[boot32] ", "", 1)
            counts[key] = counts.get(key, 0) + 1
        return ", ".join("%s %d" % kv for kv in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0])))

    def save(self, name, text):
        os.makedirs(pcbench.PICTURES, exist_ok=True)
        with open(os.path.join(pcbench.PICTURES, "soak-" + name), "w") as f:
            f.write(text)

    def save_failure(self):
        """The input so far, the guest's screen and the host's render of the
        same input, for a failure that did not save its own pictures."""
        m = self.m
        os.makedirs(pcbench.PICTURES, exist_ok=True)
        m.input_log(os.path.join(pcbench.PICTURES, "soak.input"))
        if not m.running():
            return
        base = os.path.join(pcbench.PICTURES, "soak-failure")
        try:
            m.screendump().write_png(base + ".actual.png")
            minute = hostrender.guest_minutes(m, time.monotonic(), time.monotonic())[-1]
            hostrender.render(m, minute, "failure")[0].write_png(base + ".expected.png")
        except (pcbench.BenchError, OSError) as e:
            print("soak: could not save the failure's pictures: %s" % e, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed", type=int, default=int(os.environ.get("PELKOR_SOAK_SEED", "1")))
    parser.add_argument("--events", type=int, default=int(os.environ.get("PELKOR_SOAK_EVENTS", "10000")))
    args = parser.parse_args()
    print("soak: seed %d, %d events" % (args.seed, args.events), flush=True)
    started = time.monotonic()
    soak = None
    try:
        with pcbench.Machine(memory=2048, vga="std", name="soak") as m:
            m.desktop_ready()
            soak = Soak(m, random.Random(args.seed))
            try:
                soak.run(args.events, started)
                print("soak: %d events (%d keys, %d moves, %d presses, %d releases) in %d key and %d mouse "
                      "bursts, %.0f s" % (soak.events(), soak.sent["keys"], soak.sent["moves"],
                                          soak.sent["presses"], soak.sent["releases"], soak.bursts["k"],
                                          soak.bursts["m"], time.monotonic() - started), flush=True)
                soak.check_alive()
                print("soak: the desktop logged %s" % soak.actions(), flush=True)
            except pcbench.BenchError:
                soak.save_failure()
                raise
    except pcbench.BenchError as e:
        print("soak: FAILED after %.0f s (seed %d, %d events sent): %s" %
              (time.monotonic() - started, args.seed, soak.events() if soak else 0, e), flush=True)
        print("soak: pictures and the input bytes are under %s; `make soak SOAK_SEED=%d` replays the run" %
              (pcbench.PICTURES, args.seed))
        return 1
    print("soak: passed in %.0f s: the Terminal answered version, and the screen and the log equal the "
          "host build's after the same input" % (time.monotonic() - started), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
