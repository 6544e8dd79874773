"""Where the emulator bench finds the source tree and the build, the version
the system reports, and the bench's one failure type."""

import os
import re

SOURCE = os.environ.get("PELKOR_SOURCE") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("PELKOR_BUILD") or os.path.join(SOURCE, "build")
ISO = os.path.join(BUILD, "pelkor.iso")
ELF = os.path.join(BUILD, "pelkor.elf")
PICTURES = os.path.join(BUILD, "pictures", "pc")


def _version():
    with open(os.path.join(SOURCE, "kernel", "dev", "version.h")) as f:
        return re.search(r'#define PELKOR_VERSION "([^"]+)"', f.read()).group(1)


# The system's version, from the one place the kernel takes it.
VERSION = _version()


class BenchError(AssertionError):
    pass
