// The text shell fed arbitrary scan codes. The serial port must carry exactly
// what the shell's rules give for those keys: the echo of each character kept
// (at most 95 a line), a BS for each Backspace on a non-empty line, and at
// each Enter the answer the command table below holds for the whole line,
// then the prompt; reboot pulses the reset line once. The console position
// stays on the screen.
#include <stdio.h>
#include <string.h>

#include <string>

#include "fake_state.h"
#include "fakes/fake_platform.h"
#include "fuzz_target.h"
#include "kernel/dev/console.h"
#include "kernel/kernel.h"
#include "kernel/shell.h"
#include "kernel/dev/version.h"

namespace {

const std::string banner =
    "Pelkor OS 32-bit: 32bit native x86 kernel / BIOS / VGA 80x25\n"
    "Commands: help, version, mem, cpu, clear, reboot\n"
    "This is a bootable platform foundation; full GUI is not ported.\n";
const std::string prompt = "pelkor32> ";

// Scan code set 1 make codes of the characters the shell types.
char character(uint8_t s) {
    static const char *const rows[] = {"1234567890-=", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const uint8_t firsts[] = {0x02, 0x10, 0x1E, 0x2C};
    if (s == 0x39) return ' ';
    for (int r = 0; r < 4; ++r) {
        if (s >= firsts[r] && s < firsts[r] + strlen(rows[r])) return rows[r][s - firsts[r]];
    }
    return 0;
}

std::string hex(uint32_t v) {
    char text[11];
    snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

// The answer for one whole line, and whether it pulses the reset line.
std::string answer_for(const std::string &line, uint32_t &resets) {
    if (line == "help") return banner;
    if (line == "version") return "Pelkor OS " PELKOR_VERSION "\n";
    if (line == "mem") {
        return "32-bit non-PAE physical RAM ceiling: 4096 MiB\n"
               "E820 usable below 4 GiB (excluding first MiB): " +
               std::to_string(static_cast<uint32_t>(usable_bytes >> 20)) + " MiB\nMaximum usable physical address: " +
               hex(max_addr_lo) +
               "\nMMIO holes reduce actual usable RAM below 4096 MiB.\n"
               "Physical allocator/4GiB paging are NOT implemented yet.\n";
    }
    if (line == "cpu") {
        const auto leaf = fake::cpuid_leaves.find(1);
        const uint32_t eax = leaf != fake::cpuid_leaves.end() && !leaf->second.empty() ? leaf->second[0] : 0;
        return "CPUID family/model EAX: " + hex(eax) + "\n";
    }
    if (line == "clear") return "";  // the screen only
    if (line == "reboot") {
        ++resets;
        return "Keyboard controller reset requested\n";
    }
    return line.empty() ? "" : "Unknown command. Type help.\n";
}

}  // namespace

FUZZ_TARGET(shell) {
    if (size > 4096) return 0;
    fuzz::reset_fakes();
    fake::reset_pulses = 0;
    for (size_t i = 0; i < size; ++i) fake::key(data[i]);
    try {
        text_shell();
    } catch (const fake::idle &) {
    }
    if (row > 24 || col > 80) __builtin_trap();

    std::string want = "[boot32] text-fallback (NOT 64-bit, NOT Linux)\n\n" + banner + prompt, line;
    uint32_t resets = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t s = data[i];
        if (s & 0x80) continue;
        if (s == 0x1C) {
            want += "\n" + answer_for(line, resets) + prompt;
            line.clear();
        } else if (s == 0x0E) {
            if (!line.empty()) {
                line.pop_back();
                want += '\b';
            }
        } else if (character(s) != 0 && line.size() < 95) {
            line += character(s);
            want += character(s);
        }
    }
    std::string got;
    for (char c : fake::serial) {
        if (c != '\r') got += c;
    }
    if (got != want || fake::reset_pulses != resets) __builtin_trap();
    return 0;
}
