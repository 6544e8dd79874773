"""The same state, rendered on the host: runs build/desktop_render with a
machine's figures (the test's own, which the boot log must agree with) and
the input bytes recorded so far, and compares the guest's screen with the
result pixel for pixel.

The guest's taskbar clock shows the CMOS time of its last frame. With
-rtc base=...,clock=vm that is the base plus the time the machine has run,
so every minute the last frame may have fallen in is rendered, and the screen
must equal one of them. A frame drawn during the RTC's once-a-second update
shows dashes instead, so that render is a candidate too.
"""

import datetime
import os
import subprocess
import time

import guestmem
import pcbench

RENDER = os.path.join(pcbench.BUILD, "desktop_render")
UPDATING = "updating"


def kernel_image_bytes():
    syms = pcbench.kernel_symbols()
    return syms["__kernel_image_end"] - syms["__kernel_image_start"]


FIGURES = ("usable_mib", "kernel_bytes", "installed_mib")


def figures(machine):
    """The figures the desktop shows, as the test knows them rather than as
    the guest logs them: the installed MiB is the memory the machine was given
    (SMBIOS reports what -m gives), the kernel's size comes from the ELF's
    symbols and the usable MiB from the firmware's memory map, read from the
    guest. machine.known_figures overrides any of them: a machine whose SMBIOS
    the probe cannot use has no installed figure, and one without a serial
    port is rendered before its kernel has started. Every figure the boot log
    holds must equal the test's."""
    chosen = dict(getattr(machine, "known_figures", {}))
    chosen.setdefault("installed_mib", machine.memory)
    if "kernel_bytes" not in chosen:
        chosen["kernel_bytes"] = kernel_image_bytes()
    if "usable_mib" not in chosen:
        chosen["usable_mib"] = guestmem.usable_mib(machine.boot_memory_map())
    logged = machine.figures()
    for key in FIGURES:
        if logged[key] is not None and logged[key] != chosen[key]:
            raise pcbench.BenchError("the guest logs %s %d, the machine's figure is %d"
                                     % (key, logged[key], chosen[key]))
    return chosen


def render(machine, rtc, name="render", cpu_mhz=0):
    """The host's frame for the machine's input so far, at the CMOS time rtc
    (a datetime, or UPDATING for a clock mid-update); returns (Image, log text)."""
    if not os.path.exists(RENDER):
        raise pcbench.BenchError("no %s: build the host tools first" % RENDER)
    f = figures(machine)
    base = os.path.join(machine.dir, name)
    width, height = machine.screen or (1280, 720)
    cmd = [RENDER, "--screen", "%dx%d" % (width, height),
           "--usable-mib", str(f["usable_mib"]), "--kernel-bytes", str(f["kernel_bytes"]),
           "--installed-mib", str(f["installed_mib"]), "--cpu-mhz", str(cpu_mhz),
           "--firmware", "bios" if machine.firmware == "bios" else "uefi",
           "--rtc", "updating" if rtc is UPDATING else rtc.strftime("%Y-%m-%dT%H:%M:%S"),
           "--input", machine.input_log(base + ".input"),
           "--output", base + ".ppm", "--log", base + ".log"]
    subprocess.run(cmd, check=True, timeout=120)
    with open(base + ".log") as log:
        return pcbench.Image.read_ppm(base + ".ppm"), log.read()


def guest_minutes(machine, since, until):
    """The CMOS minutes the guest's clock can have shown between two host
    times (time.monotonic values)."""
    base = datetime.datetime.fromisoformat(machine.rtc)
    first = base + datetime.timedelta(seconds=max(0.0, since - machine.started) - 2)
    last = base + datetime.timedelta(seconds=until - machine.started + 2)
    minute = first.replace(second=0, microsecond=0)
    out = []
    while minute <= last:
        out.append(minute)
        minute += datetime.timedelta(minutes=1)
    return out


def expect_screen(machine, name, timeout=60, settle=10):
    """Waits until the guest's screen equals the host render of the input
    recorded so far; on failure writes the last screen, the render and their
    difference under build/pictures/pc/. settle is how long before this call
    the last input may have been sent."""
    since = time.monotonic() - settle
    deadline = time.monotonic() + timeout
    rendered = {}
    updating = None
    actual = None
    while True:
        actual = machine.screendump()
        for minute in guest_minutes(machine, since, time.monotonic()):
            if minute not in rendered:
                rendered[minute] = render(machine, minute, "%s-%s" % (name, minute.strftime("%H%M")))[0]
            if actual == rendered[minute]:
                return actual
        if updating is None:
            updating = render(machine, UPDATING, "%s-updating" % name)[0]
        if actual == updating:
            return actual
        if time.monotonic() > deadline or not machine.running():
            break
        time.sleep(0.3)
    expected = rendered[max(rendered)]
    out = os.path.join(pcbench.PICTURES, "%s-%s" % (machine.name, name))
    count, first = pcbench.write_mismatch(actual, expected, out)
    raise pcbench.BenchError("%s: the screen never matched the host render: %d pixels differ, the first at %s; "
                             "see %s.*.png" % (name, count, first, out))
