// A one-line command interpreter on the text console, fed by the PS/2
// keyboard through the polled 8042. It keeps no state beyond the typed line.
#include "shell.h"

#include "kernel/dev/console.h"
#include "kernel/dev/i8042.h"
#include "kernel.h"
#include "kernel/dev/platform.h"

namespace {

constexpr uint32_t line_capacity = 96;  // 95 typed characters and the NUL

constexpr char banner[] =
    "Pelkor OS 32-bit: 32bit native x86 kernel / BIOS / VGA 80x25\n"
    "Commands: help, version, mem, cpu, clear, reboot\n"
    "This is a bootable platform foundation; full GUI is not ported.\n";
constexpr char prompt[] = "pelkor32> ";

void echo(uint8_t c) {
    print_char(c);
    serial_char(c);
}

void cmd_help() { puts32(banner); }

void cmd_version() {
    puts32("Pelkor OS ");
    puts32(PELKOR_VERSION);
    puts32("\n");
}

void cmd_mem() {
    puts32("32-bit non-PAE physical RAM ceiling: 4096 MiB\n");
    puts32("E820 usable below 4 GiB (excluding first MiB): ");
    dec32(static_cast<uint32_t>(usable_bytes >> 20));
    puts32(" MiB\n");
    puts32("Maximum usable physical address: ");
    hex32(max_addr_lo);
    puts32("\n");
    puts32("MMIO holes reduce actual usable RAM below 4096 MiB.\n");
    puts32("Physical allocator/4GiB paging are NOT implemented yet.\n");
}

void cmd_cpu() {
    uint32_t regs[4];
    pc_cpuid(1, regs);
    puts32("CPUID family/model EAX: ");
    hex32(regs[0]);
    puts32("\n");
}

void cmd_clear() { cls(); }

void cmd_reboot() {
    // Pulse the reset line at once: a controller too busy to take the command
    // leaves the machine running, and the shell carries on.
    i8042_pulse_reset();
    puts32("Keyboard controller reset requested\n");
}

struct shell_command {
    const char *name;
    void (*run)();
};

constexpr shell_command commands[] = {
    {"help", cmd_help}, {"version", cmd_version}, {"mem", cmd_mem},
    {"cpu", cmd_cpu},   {"clear", cmd_clear},     {"reboot", cmd_reboot},
};

bool same(const char *a, const char *b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

void run_line(const char *line) {
    if (!line[0]) return;
    for (const shell_command &c : commands) {
        if (same(line, c.name)) {
            c.run();
            return;
        }
    }
    puts32("Unknown command. Type help.\n");
}

// Whatever the controller delivers is taken as a key: the shell never turns
// the mouse on.
uint8_t read_scan_code() {
    i8042_byte in;
    while (!i8042_read(&in)) pc_pause();
    return in.value;
}

}  // namespace

[[noreturn]] void text_shell() {
    puts32("[boot32] text-fallback (NOT 64-bit, NOT Linux)\n\n");
    puts32(banner);
    puts32(prompt);

    char line[line_capacity];
    uint32_t length = 0;
    for (;;) {
        const uint8_t s = read_scan_code();
        // Releases and prefix bytes; after 0xE0 the next byte reads as a plain
        // make code, so keypad Enter is Enter and the arrows type nothing.
        if (s & scan_release) continue;
        if (s == scan_enter) {
            echo('\n');
            line[length] = '\0';
            run_line(line);
            puts32(prompt);
            length = 0;
        } else if (s == scan_backspace) {
            if (length > 0) {
                --length;
                echo('\b');
            }
        } else {
            const uint8_t c = keymap[s];
            if (c == 0 || length >= line_capacity - 1) continue;
            line[length++] = static_cast<char>(c);
            echo(c);
        }
    }
}
