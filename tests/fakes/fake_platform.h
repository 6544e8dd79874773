// Test control of the fake PC behind kernel/dev/platform.h: a UART that records
// bytes, VGA text cells, a scripted 8042, a CMOS, CPUID leaves and the memory
// below 1 MiB. Each test process starts from the power-on state.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fake {

// Thrown by pc_halt: the code under test stopped the machine for good.
struct halted {};
// Thrown when code spins with PAUSE on an empty 8042 for idle_pause_limit
// polls in a row: the scripted input is used up.
struct idle {};

struct port_access {
    uint16_t port;
    uint8_t value;
};

// Everything written to any port, in order.
extern std::vector<port_access> port_writes;

// UART at 0x3F8: data bytes written while the divisor latch is closed.
extern std::string serial;
extern bool uart_never_ready;      // line status never reports "transmit empty"
extern uint64_t uart_status_reads;  // reads of 0x3FD

// VGA text cells (80 x 25) behind pc_vga_text.
extern uint16_t vga[2000];
std::string vga_row(int row);  // the 80 characters of one row

// 8042 controller.
enum class controller_mode {
    answers,       // acknowledges mouse bytes, returns the configuration byte
    input_stuck,   // the input buffer never empties (status bit 1 stays set)
    never_acks,    // accepts every byte but the mouse never sends 0xFA
    absent,        // no controller: both ports read 0xFF, as on a machine without an 8042
};
extern controller_mode i8042_mode;
// Configuration byte it returns and stores; while its bit 4 (keyboard clock
// off) is set, key() delivers nothing.
extern uint8_t i8042_config;
extern std::vector<uint8_t> i8042_commands;  // bytes written to port 0x64
extern std::vector<uint8_t> mouse_commands;  // bytes routed to the mouse by 0xD4
extern uint32_t reset_pulses;              // 0xFE written to port 0x64
extern uint32_t idle_pause_limit;
extern uint64_t pauses;
// Called with every port write once the fake has acted on it, so a test can
// put a byte into the output buffer at a chosen step of a sequence.
extern std::function<void(uint16_t port, uint8_t value)> after_port_write;
void key(uint8_t scancode);                  // one keyboard byte
void keys(const std::vector<uint8_t> &scancodes);
void mouse_byte(uint8_t byte);               // one auxiliary byte (status bit 5)
void mouse_packet(uint8_t flags, uint8_t dx, uint8_t dy);
bool input_pending();
void clear_input();                          // drops every byte still waiting

// CMOS real-time clock registers behind ports 0x70/0x71.
extern uint8_t cmos[128];
extern std::vector<uint8_t> cmos_reads;  // register numbers read, in order
// Values a register gives on its next reads, ahead of cmos[]: a clock whose
// status changes between two reads of one call.
extern std::map<uint8_t, std::deque<uint8_t>> cmos_script;
// A settled 24-hour BCD clock showing the given time, as QEMU's RTC gives it.
void set_clock(int year, int month, int day, int hour, int minute);
// The clock's registers as they are: status B and A, then the time and date
// registers in whatever form status B gives them.
void set_clock_registers(uint8_t b, uint8_t a, uint8_t hours, uint8_t minutes, uint8_t day, uint8_t month,
                         uint8_t year);

// CPUID: leaves not in the table read as zeros. Without CPUID (a 386, an
// early 486) every leaf reads as zeros, whatever the table holds.
extern std::map<uint32_t, std::vector<uint32_t>> cpuid_leaves;
extern bool cpuid_present;

// Physical memory below 1 MiB (BIOS area, SMBIOS tables) behind pc_low_memory.
extern uint8_t low_memory[0x100000];

// Memory above 1 MiB behind pc_physical: blocks placed at physical addresses.
// A range that is not wholly inside low memory or one block reads as null, so
// a sanitised build catches any read past what was asked for.
extern std::map<uint64_t, std::vector<uint8_t>> physical_blocks;
void place(uint64_t address, const std::vector<uint8_t> &bytes);
// Every pc_physical request, in order: (address, length).
extern std::vector<std::pair<uint64_t, uint32_t>> physical_requests;

extern uint32_t kernel_image_bytes;

// Video memory behind pc_video_copy. Pixels it copied, wherever they went;
// while a screen is guarded its pages are read-only but inside
// pc_video_copy, so any other store into it faults and only counted stores
// reach it.
extern uint64_t video_pixels_copied;
extern uint64_t video_copies;
void guard_screen(uint32_t *pixels, size_t bytes);  // pixels and bytes page-aligned
void unguard_screen();

// PCI configuration space behind ports 0xCF8/0xCFC, 256 bytes per function,
// keyed by pci_key; a function not in the table reads all ones. Writes store
// the dword, so a test sees what the code under test programmed, but for the
// status register (the upper half of offset 0x04), which writes leave alone.
extern std::map<uint32_t, std::array<uint8_t, 256>> pci_config;
inline uint32_t pci_key(uint32_t bus, uint32_t device, uint32_t function) {
    return bus << 8 | device << 3 | function;
}
// Functions whose BARs answer a size probe as hardware does: by key, the size
// of each BAR (a power of two; 0 for none, and for the upper half of a 64-bit
// one). A write to such a BAR keeps its type bits and only the address bits
// from the size up, so all ones read back as the size mask.
extern std::map<uint32_t, std::array<uint64_t, 6>> pci_bar_sizes;
// Writes to those BARs while the function's memory decoding was on.
extern uint32_t pci_bar_writes_while_decoding;

// Memory-mapped registers behind pc_mmio_read32/write32: each window answers
// through its handlers with the offset into it; other addresses read all ones.
// base is physical: once paging is on, an access is translated through the
// page tables the code under test built, as the processor would.
struct mmio_window {
    uint64_t base;
    uint32_t size;
    // Handlers may carry state (one fake device of several behind its window).
    std::function<uint32_t(uint32_t offset)> read;
    std::function<void(uint32_t offset, uint32_t value)> write;
};
extern std::vector<mmio_window> mmio_windows;

// Model-specific registers behind pc_read_msr (others read 0), and the
// page-directory-pointer table pc_enable_pae was given (0 while paging is off).
extern std::map<uint32_t, uint64_t> msrs;
extern uint32_t paging_pdpt;
// The physical address a virtual one reaches under the tables at paging_pdpt
// (the address itself while paging is off); ~0 when it is not mapped.
uint64_t translate(uint32_t address);

// Every record above, and the controller's and UART's hidden state, back to
// the power-on values: for cases that share one process.
void power_on();

}  // namespace fake
