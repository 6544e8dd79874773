// desktop_render: the desktop of a guest, rendered on the host. It runs the
// real desktop (its start-up, then its loop) over a host framebuffer, with
// the fake 8042 answering the mouse set-up as QEMU's does and then delivering
// the recorded input bytes, until the input is used up; it writes the last
// frame and, if asked, the desktop's boot-log lines. The emulator tests
// compare a guest's screendump with it pixel for pixel.
//
// Usage: desktop_render [options] --output FILE
//   --output FILE        the frame: PNG, or binary PPM (P6) when FILE ends in .ppm
//   --screen WxH         framebuffer size (default 1280x720, pitch 4 x W)
//   --usable-mib N       the three figures the kernel hands over, as the guest's
//   --kernel-bytes N     boot log reports them: usable-ram-mib=,
//   --installed-mib N    static-kernel-bytes= and installed-ram-mib= (0 when the
//                        log says installed-ram-unknown-no-smbios)
//                        (defaults 2046, 1183744, 2048: QEMU -m 2048)
//   --cpu-mhz N          CPUID leaf 0x16 base clock; 0 (default) gives a processor
//                        whose highest leaf is 4, as QEMU's qemu32
//   --firmware bios|uefi the firmware the kernel says it booted from (default bios)
//   --rtc YYYY-MM-DDTHH:MM[:SS]
//                        the CMOS clock at the last frame, as QEMU's -rtc base=
//                        gives it: 24-hour BCD registers (status B 0x02);
//                        default 2024-12-21T13:45:00; seconds are not shown;
//                        "updating" for a last frame drawn while the RTC was
//                        mid-update, whose clock shows dashes
//   --input FILE         the bytes the guest's 8042 delivered, one per line in the
//                        order they arrived: "k" for the keyboard or "m" for the
//                        mouse, then two hex digits (k1e, k9e, m08); blank lines
//                        and lines starting with # are skipped
//   --log FILE           the desktop's boot-log lines (LF line ends)
// Exit status 0 on success, 2 on a usage or file error.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "gui/desktop/desktop_internal.h"
#include "kernel/dev/ram_carve.h"
#include "support/host_screen.h"

namespace {

struct options {
    int width = 1280;
    int height = 720;
    uint32_t usable_mib = 2046;
    uint32_t kernel_bytes = 1183744;
    uint32_t installed_mib = 2048;
    uint32_t cpu_mhz = 0;
    uint32_t firmware = desktop_firmware_bios;
    int year = 2024, month = 12, day = 21, hour = 13, minute = 45;
    bool clock_updating = false;  // the RTC mid-update: the taskbar shows dashes
    std::string input, output, log;
};

[[noreturn]] void fail(const std::string &message) {
    fprintf(stderr, "desktop_render: %s\n", message.c_str());
    exit(2);
}

uint32_t number(const char *text, const char *what) {
    char *end = nullptr;
    const unsigned long v = strtoul(text, &end, 10);
    if (end == text || *end != 0 || v > 0xFFFFFFFFul) fail(std::string("bad ") + what + ": " + text);
    return static_cast<uint32_t>(v);
}

options parse(int argc, char **argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) fail("missing value after " + arg);
        const char *value = argv[++i];
        if (arg == "--output") {
            o.output = value;
        } else if (arg == "--input") {
            o.input = value;
        } else if (arg == "--log") {
            o.log = value;
        } else if (arg == "--screen") {
            if (sscanf(value, "%dx%d", &o.width, &o.height) != 2) fail(std::string("bad screen size: ") + value);
        } else if (arg == "--usable-mib") {
            o.usable_mib = number(value, "usable MiB");
        } else if (arg == "--kernel-bytes") {
            o.kernel_bytes = number(value, "kernel bytes");
        } else if (arg == "--installed-mib") {
            o.installed_mib = number(value, "installed MiB");
        } else if (arg == "--cpu-mhz") {
            o.cpu_mhz = number(value, "CPU MHz");
        } else if (arg == "--firmware") {
            const std::string f = value;
            if (f != "bios" && f != "uefi") fail("bad firmware (bios or uefi): " + f);
            o.firmware = f == "uefi" ? desktop_firmware_uefi : desktop_firmware_bios;
        } else if (arg == "--rtc" && std::string(value) == "updating") {
            o.clock_updating = true;
        } else if (arg == "--rtc") {
            if (sscanf(value, "%d-%d-%dT%d:%d", &o.year, &o.month, &o.day, &o.hour, &o.minute) != 5 ||
                o.year < 2000 || o.year > 2099) {
                fail(std::string("bad time (YYYY-MM-DDTHH:MM, years 2000 to 2099): ") + value);
            }
        } else {
            fail("unknown option " + arg);
        }
    }
    if (o.output.empty()) fail("no --output");
    return o;
}

struct wire_byte {
    bool aux;
    uint8_t value;
};

std::vector<wire_byte> read_input(const std::string &path) {
    std::vector<wire_byte> bytes;
    if (path.empty()) return bytes;
    FILE *f = fopen(path.c_str(), "r");
    if (!f) fail("cannot read " + path);
    char line[256];
    int number_of_line = 0;
    while (fgets(line, sizeof line, f)) {
        ++number_of_line;
        std::string s = line;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
        if (s.empty() || s[0] == '#') continue;
        unsigned v = 0;
        char extra = 0;
        if ((s[0] != 'k' && s[0] != 'm') || s.size() != 3 || sscanf(s.c_str() + 1, "%2x%c", &v, &extra) != 1) {
            fail(path + ":" + std::to_string(number_of_line) + ": expected k or m and two hex digits, got " + s);
        }
        bytes.push_back({s[0] == 'm', static_cast<uint8_t>(v)});
    }
    fclose(f);
    return bytes;
}

void write_frame(const std::string &path, const pic::image &frame) {
    const bool ppm = path.size() > 4 && path.compare(path.size() - 4, 4, ".ppm") == 0;
    if (!(ppm ? pic::save_ppm(path, frame) : pic::save_png(path, frame))) fail("cannot write " + path);
}

void write_log(const std::string &path) {
    if (path.empty()) return;
    std::string text;
    for (char c : fake::serial) {
        if (c != '\r') text += c;
    }
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) fail("cannot write " + path);
}

}  // namespace

int main(int argc, char **argv) {
    const options o = parse(argc, argv);
    const std::vector<wire_byte> input = read_input(o.input);

    // The framebuffer, handed to the video layer in a boot block as GRUB does.
    pic::host_screen screen(o.width, o.height);
    if (!screen.init()) fail("the video layer refused a " + std::to_string(o.width) + "x" +
                                                   std::to_string(o.height) + " framebuffer");

    // A memory map with room for the frame in RAM, as a PC of any size but
    // the smallest has: the desktop draws there and presents, as the guest.
    std::vector<uint64_t> frame_ram((2ull * screen.pitch() * o.height + 4095) / 8 + 512);
    fake::boot_info memory;
    const uint64_t ram_at = (reinterpret_cast<uintptr_t>(frame_ram.data()) + 4095) & ~4095ull;
    i386_carve_boot_info(memory.mmap({{ram_at, 2ull * screen.pitch() * o.height, 1}}).end().address());

    fake::set_clock(o.year, o.month, o.day, o.hour, o.minute);
    if (o.clock_updating) fake::cmos[0x0A] = 0x80;
    if (o.cpu_mhz != 0) {
        fake::cpuid_leaves[0] = {0x16, 0, 0, 0};
        fake::cpuid_leaves[0x16] = {o.cpu_mhz, 0, 0, 0};
    }
    fake::i8042_mode = fake::controller_mode::answers;
    fake::i8042_config = 0x41;  // what QEMU's controller reports

    // The desktop's run is its start-up and then its loop; the guest's input
    // arrives once the start-up (and so the mouse set-up) is over.
    boot_firmware = o.firmware;
    desktop_start(o.usable_mib, o.kernel_bytes, o.installed_mib);
    for (const wire_byte &b : input) {
        if (b.aux) {
            fake::mouse_byte(b.value);
        } else {
            fake::key(b.value);
        }
    }
    try {
        for (;;) {
            desktop_poll();
            // Every frame reads the clock; the fake's access records are not needed.
            fake::port_writes.clear();
            fake::cmos_reads.clear();
        }
    } catch (const fake::idle &) {
    }

    write_frame(o.output, screen.snapshot());
    write_log(o.log);
    return 0;
}
