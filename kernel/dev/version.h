// The system's one version string: the boot banner, the shell's version
// command, the Terminal, the This PC page and the README all show it (a host
// test holds the README to it, the emulator tests read it from here).
#pragma once

#define PELKOR_VERSION "0.0.51-dev.6-i386"
