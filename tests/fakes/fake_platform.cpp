// The fake PC: every pc_ function of kernel/dev/platform.h over plain host memory.
#include "fake_platform.h"

#include "kernel/dev/platform.h"

#include <string.h>
#include <sys/mman.h>

namespace fake {

// Stands in for the hardware with global variables that tests set and inspect, while the code
// under test reaches them through the pc_ functions. Port writes are logged and then drive small
// device models; some, such as the 8042 and PCI, take an address or command in one write and act
// on the next access, so they keep hidden state between calls. Input queued by key() or
// mouse_byte() waits in one buffer until port 0x60 is read. Code that would halt or wait forever
// is brought back to the test by an exception. power_on() must run between cases that share a
// process.
std::vector<port_access> port_writes;
std::string serial;
bool uart_never_ready;
uint64_t uart_status_reads;
uint16_t vga[2000];
controller_mode i8042_mode = controller_mode::answers;
uint8_t i8042_config = 0x41;
std::vector<uint8_t> i8042_commands;
std::vector<uint8_t> mouse_commands;
uint32_t reset_pulses;
uint32_t idle_pause_limit = 1000;
uint64_t pauses;
std::function<void(uint16_t port, uint8_t value)> after_port_write;
uint8_t cmos[128];
std::vector<uint8_t> cmos_reads;
std::map<uint8_t, std::deque<uint8_t>> cmos_script;
// qemu32: highest leaf 4.
const std::map<uint32_t, std::vector<uint32_t>> qemu32_leaves = {
    {0, {4, 0x756E6547, 0x6C65746E, 0x49656E69}},
    {1, {0x00000663, 0, 0, 0}},
};
// Copied from the table above, which must stay defined first: objects in one source file are
// initialised in order of definition.
std::map<uint32_t, std::vector<uint32_t>> cpuid_leaves = qemu32_leaves;
bool cpuid_present = true;
uint8_t low_memory[0x100000];
std::map<uint64_t, std::vector<uint8_t>> physical_blocks;
std::vector<std::pair<uint64_t, uint32_t>> physical_requests;
constexpr uint32_t power_on_image_bytes = 1183744;
uint32_t kernel_image_bytes = power_on_image_bytes;
std::map<uint32_t, std::array<uint8_t, 256>> pci_config;
std::map<uint32_t, std::array<uint64_t, 6>> pci_bar_sizes;
uint32_t pci_bar_writes_while_decoding;
std::vector<mmio_window> mmio_windows;
std::map<uint32_t, uint64_t> msrs;
uint32_t paging_pdpt;

namespace {

// One byte in the 8042's output buffer. Keyboard and mouse share the queue, and aux tells them
// apart through bit 5 of the status port.
struct input_byte {
    uint8_t value;
    bool aux;
};

std::deque<input_byte> output_buffer;  // bytes waiting for a read of port 0x60
// While open, port 0x3F8 takes the baud rate divisor, so bytes written there aren't text and stay
// out of serial.
bool divisor_latch;
uint8_t cmos_index;
// Pauses on an empty buffer since a byte was last taken from port 0x60.
uint32_t idle_polls;
uint32_t pci_address;
// Where the next byte written to port 0x60 goes, as chosen by the command before it on port 0x64.
// It serves one byte and then falls back to none.
enum class data_target { none, config, mouse } next_data = data_target::none;

}  // namespace

// The low byte of a cell is the character; the colour attribute in the high byte is dropped.
std::string vga_row(int r) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += static_cast<char>(vga[r * 80 + c] & 0xFF);
    return s;
}

// A block placed at an address already in use replaces the old one.
void place(uint64_t address, const std::vector<uint8_t> &bytes) { physical_blocks[address] = bytes; }

// A key sent while the keyboard clock is off is lost, not held back for later.
void key(uint8_t scancode) {
    constexpr uint8_t keyboard_clock_off = 0x10;
    if (i8042_config & keyboard_clock_off) return;
    output_buffer.push_back({scancode, false});
}

void keys(const std::vector<uint8_t> &scancodes) {
    for (uint8_t s : scancodes) key(s);
}

// Queued whatever i8042_config says; only key() looks at the configuration byte.
void mouse_byte(uint8_t byte) { output_buffer.push_back({byte, true}); }

void mouse_packet(uint8_t flags, uint8_t dx, uint8_t dy) {
    mouse_byte(flags);
    mouse_byte(dx);
    mouse_byte(dy);
}

bool input_pending() { return !output_buffer.empty(); }

void clear_input() { output_buffer.clear(); }

void set_clock_registers(uint8_t b, uint8_t a, uint8_t hours, uint8_t minutes, uint8_t day, uint8_t month,
                         uint8_t year) {
    cmos[0x0B] = b;
    cmos[0x0A] = a;
    cmos[0x04] = hours;
    cmos[0x02] = minutes;
    cmos[0x07] = day;
    cmos[0x08] = month;
    cmos[0x09] = year;
}

void set_clock(int year, int month, int day, int hour, int minute) {
    // Each decimal digit takes one nibble: 59 becomes 0x59. The year keeps only its last two
    // digits, so 2024 is stored as 0x24.
    const auto bcd = [](int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); };
    // 24-hour and BCD, no update in progress.
    set_clock_registers(0x02, 0x00, bcd(hour), bcd(minute), bcd(day), bcd(month), bcd(year % 100));
}

void power_on() {
    port_writes.clear();
    serial.clear();
    uart_never_ready = false;
    uart_status_reads = 0;
    memset(vga, 0, sizeof vga);
    i8042_mode = controller_mode::answers;
    i8042_config = 0x41;
    i8042_commands.clear();
    mouse_commands.clear();
    reset_pulses = 0;
    idle_pause_limit = 1000;
    pauses = 0;
    memset(cmos, 0, sizeof cmos);
    cmos_reads.clear();
    cmos_script.clear();
    cpuid_leaves = qemu32_leaves;
    cpuid_present = true;
    memset(low_memory, 0, sizeof low_memory);
    physical_blocks.clear();
    physical_requests.clear();
    kernel_image_bytes = power_on_image_bytes;
    // Makes the pages of a screen left guarded by the last case writable again; otherwise an
    // ordinary store to them would still fault.
    unguard_screen();
    video_pixels_copied = 0;
    video_copies = 0;
    pci_config.clear();
    pci_bar_sizes.clear();
    pci_bar_writes_while_decoding = 0;
    mmio_windows.clear();
    msrs.clear();
    paging_pdpt = 0;
    pci_address = 0;
    output_buffer.clear();
    divisor_latch = false;
    cmos_index = 0;
    idle_polls = 0;
    next_data = data_target::none;
}

}  // namespace fake

using namespace fake;

// Some reads have side effects: port 0x60 takes a byte out of the queue, and port 0x71 logs the
// register and may use up a scripted value. Ports that aren't modelled read 0xFF.
uint8_t pc_inb(uint16_t port) {
    switch (port) {
    case 0x3FD:
        ++uart_status_reads;
        // 0x60 sets bits 5 and 6, transmitter ready and empty. Bit 0 stays clear, so no received
        // data is ever reported.
        return uart_never_ready ? 0x00 : 0x60;
    case 0x64: {
        if (i8042_mode == controller_mode::absent) return 0xFF;
        uint8_t status = 0;
        if (!output_buffer.empty()) {
            status |= 0x01;
            // Describes the byte at the front only, so a reader has to look at the status before
            // it takes that byte from port 0x60.
            if (output_buffer.front().aux) status |= 0x20;
        }
        if (i8042_mode == controller_mode::input_stuck) status |= 0x02;
        return status;
    }
    case 0x60: {
        if (i8042_mode == controller_mode::absent) return 0xFF;
        if (output_buffer.empty()) return 0;
        const uint8_t v = output_buffer.front().value;
        output_buffer.pop_front();
        // A byte taken counts as progress, so the wait for idle starts over.
        idle_polls = 0;
        return v;
    }
    case 0x71: {
        // Bit 7 of the index port is the NMI mask, not part of the register number; without it the
        // index stays inside the 128 bytes of cmos.
        const uint8_t reg = cmos_index & 0x7F;
        cmos_reads.push_back(reg);
        auto scripted = cmos_script.find(reg);
        // Scripted values go first, one per read. With 0x80 scripted once for register 0x0A, the
        // first read gives 0x80 and the next gives cmos[0x0A].
        if (scripted != cmos_script.end() && !scripted->second.empty()) {
            const uint8_t v = scripted->second.front();
            scripted->second.pop_front();
            return v;
        }
        return cmos[reg];
    }
    default:
        return 0xFF;
    }
}

// Logs the write first, so even bytes that a device ignores can be found in port_writes.
void pc_outb(uint16_t port, uint8_t value) {
    port_writes.push_back({port, value});
    switch (port) {
    case 0x3F8:
        if (!divisor_latch) serial += static_cast<char>(value);
        break;
    case 0x3FB:
        divisor_latch = (value & 0x80) != 0;
        break;
    case 0x64:
        i8042_commands.push_back(value);
        // The command is recorded but has no effect, since a stuck controller never takes it in.
        if (i8042_mode == controller_mode::input_stuck) break;
        // The reply joins the end of the queue, so keys already waiting are read before the
        // configuration byte.
        if (value == 0x20) output_buffer.push_back({i8042_config, false});
        if (value == 0x60) next_data = data_target::config;
        if (value == 0xD4) next_data = data_target::mouse;
        if (value == 0xFE) ++reset_pulses;
        break;
    case 0x60:
        if (i8042_mode == controller_mode::input_stuck) break;
        if (next_data == data_target::config) i8042_config = value;
        if (next_data == data_target::mouse) {
            mouse_commands.push_back(value);
            // The mouse's acknowledgement, marked as auxiliary. In never_acks mode the byte is
            // recorded but nothing comes back.
            if (i8042_mode == controller_mode::answers) output_buffer.push_back({0xFA, true});
        }
        // Cleared even if no command chose a target: such a byte is meant for the keyboard and
        // changes nothing here.
        next_data = data_target::none;
        break;
    case 0x70:
        cmos_index = value;
        break;
    default:
        break;
    }
    // Runs last, so the hook sees the new state and whatever it queues lands behind the fake's own
    // reply.
    if (after_port_write) after_port_write(port, value);
}

// Configuration mechanism 1: bit 31 enables, bus 23-16, device 15-11,
// function 10-8, dword offset 7-2.
uint32_t pc_inl(uint16_t port) {
    // Without the enable bit, or on another port, the bus answers with all ones, which is also how
    // a scan recognises an absent function.
    if (port != 0xCFC || (pci_address & 0x80000000u) == 0) return 0xFFFFFFFFu;
    // Bits 8 to 23 are laid out as pci_key() builds them. Address 0x80000810 gives key 0x0008,
    // which is bus 0, device 1, function 0, and offset 0x10.
    auto it = pci_config.find((pci_address >> 8) & 0xFFFF);
    if (it == pci_config.end()) return 0xFFFFFFFFu;
    uint32_t value;
    __builtin_memcpy(&value, it->second.data() + (pci_address & 0xFC), 4);
    return value;
}

void pc_outl(uint16_t port, uint32_t value) {
    if (port == 0xCF8) {
        pci_address = value;
        return;
    }
    if (port != 0xCFC || (pci_address & 0x80000000u) == 0) return;
    auto it = pci_config.find((pci_address >> 8) & 0xFFFF);
    if (it == pci_config.end()) return;
    uint8_t *space = it->second.data();
    const uint32_t offset = pci_address & 0xFC;
    auto sized = pci_bar_sizes.find((pci_address >> 8) & 0xFFFF);
    // Offsets 0x10 to 0x27 are the six BARs. Functions without an entry in pci_bar_sizes skip this
    // and store the value as written.
    if (sized != pci_bar_sizes.end() && offset >= 0x10 && offset < 0x28) {
        // Bit 1 of the command register is memory decoding. A BAR changed while it is on could
        // briefly claim addresses that belong to something else, so tests can require this count
        // to stay zero.
        if (space[0x04] & 0x2) ++pci_bar_writes_while_decoding;
        const uint32_t bar = (offset - 0x10) / 4;
        uint32_t old;
        __builtin_memcpy(&old, space + offset, 4);
        uint32_t below = 0;
        if (bar > 0) __builtin_memcpy(&below, space + offset - 4, 4);
        const uint64_t size = sized->second[bar];
        if (size != 0) {
            // For a size of 0x1000 and type bits 0x4, writing 0xFFFFFFFF stores 0xFFFFF004. The
            // code under test gets the size back by clearing the low four bits, inverting and
            // adding one.
            value = (value & static_cast<uint32_t>(~(size - 1)) & ~0xFu) | (old & 0xF);
        } else if (bar > 0 && sized->second[bar - 1] != 0 && (below & 0x7) == 0x4) {
            // Below 4 GiB the mask is all ones and the upper half stores as written. For 8 GiB it
            // is 0xFFFFFFFE, so the size shows up in this half.
            value &= static_cast<uint32_t>(~(sized->second[bar - 1] - 1) >> 32);  // a 64-bit BAR's upper half
        } else {
            value = 0;  // no BAR here: it reads as zero whatever is written
        }
    }
    // The status register beside the command register changes only when the
    // device says so: zeros written there leave it as it is.
    if (offset == 0x04) value = (value & 0xFFFF) | (static_cast<uint32_t>(space[0x06] | space[0x07] << 8) << 16);
    __builtin_memcpy(space + offset, &value, 4);
}

// Walks the PAE tables as the processor does. Address 0x40201234 uses entry 1 at each of the three
// levels and offset 0x234. The tables are read through their 32-bit addresses as host pointers, so
// a test has to keep them in the low 4 GiB of its own address space.
uint64_t fake::translate(uint32_t address) {
    if (paging_pdpt == 0) return address;
    auto entry = [](uint64_t table, uint32_t index) {
        return reinterpret_cast<const uint64_t *>(static_cast<uintptr_t>(table & ~0xFFFull & 0xFFFFFFFFull))[index];
    };
    // The pointer table is 32-byte aligned, the others 4 KiB.
    const uint64_t directory = reinterpret_cast<const uint64_t *>(static_cast<uintptr_t>(paging_pdpt & ~0x1Fu))[address >> 30];
    // Bit 0 is the present bit, checked at each level before the next table is read; following an
    // absent entry would dereference a meaningless pointer.
    if ((directory & 1) == 0) return ~0ull;
    const uint64_t de = entry(directory, (address >> 21) & 511);
    if ((de & 1) == 0) return ~0ull;
    // Bit 7 marks a 2 MiB page: the walk ends here and the low 21 bits of the address are the
    // offset.
    if (de & 0x80) return (de & 0xFFFFFFFFFE00000ull) | (address & 0x1FFFFF);
    const uint64_t pte = entry(de, (address >> 12) & 511);
    if ((pte & 1) == 0) return ~0ull;
    return (pte & 0xFFFFFFFFFF000ull) | (address & 0xFFF);
}

uint32_t pc_mmio_read32(uint32_t address) {
    const uint64_t physical = translate(address);
    for (const mmio_window &m : mmio_windows) {
        // The subtraction is unsigned, so an address below base wraps to a huge number and one
        // comparison covers both ends of the window. If windows overlap, the first in the list
        // answers.
        if (physical - m.base < m.size) return m.read(static_cast<uint32_t>(physical - m.base));
    }
    return 0xFFFFFFFFu;
}

// Finds its window as the read does; a write that hits none is dropped silently.
void pc_mmio_write32(uint32_t address, uint32_t value) {
    const uint64_t physical = translate(address);
    for (const mmio_window &m : mmio_windows) {
        if (physical - m.base < m.size) {
            m.write(static_cast<uint32_t>(physical - m.base), value);
            return;
        }
    }
}

uint64_t pc_read_msr(uint32_t msr) {
    auto it = msrs.find(msr);
    return it == msrs.end() ? 0 : it->second;
}

// Takes effect at once: from the next access on, register addresses go through translate().
void pc_enable_pae(uint32_t pdpt) { paging_pdpt = pdpt; }

void pc_cpuid(uint32_t leaf, uint32_t regs[4]) {
    auto it = cpuid_present ? cpuid_leaves.find(leaf) : cpuid_leaves.end();
    for (int i = 0; i < 4; ++i) {
        // A leaf listed with fewer than four values reads as zero in the remaining registers.
        regs[i] = (it != cpuid_leaves.end() && i < static_cast<int>(it->second.size())) ? it->second[i] : 0;
    }
}

// Turns an endless wait into an exception, but only with the input queue empty; while a byte waits
// there, polling can go on without limit.
void pc_pause() {
    ++pauses;
    if (output_buffer.empty() && ++idle_polls >= idle_pause_limit) {
        // Reset before the throw, so a test that catches idle and calls in again gets the full
        // number of polls.
        idle_polls = 0;
        throw idle{};
    }
}

// Callers rely on this never returning, and an exception keeps that promise while the test process
// lives on.
void pc_halt() { throw halted{}; }

volatile uint16_t *pc_vga_text() { return vga; }

// Checks only the first byte. The caller must keep its own reads below 1 MiB.
const uint8_t *pc_low_memory(uint32_t address) {
    if (address >= sizeof low_memory) return nullptr;
    return low_memory + address;
}

const uint8_t *pc_physical(uint64_t address, uint32_t length) {
    // Logged before any check, so requests that end in null are on record too.
    physical_requests.push_back({address, length});
    if (!pc_physical_range_ok(address, length)) return nullptr;
    if (address + length <= sizeof low_memory) return low_memory + address;
    // upper_bound gives the first block above the address, so the one before it is the nearest
    // that starts at or below it. With 0x1000 bytes placed at 0x200000, a request for 0x200 bytes
    // at 0x200F00 would end at offset 0x1100 and gets null.
    auto block = physical_blocks.upper_bound(address);
    if (block == physical_blocks.begin()) return nullptr;
    --block;
    const uint64_t offset = address - block->first;
    if (offset + length > block->second.size()) return nullptr;
    return block->second.data() + offset;
}

// A plain loop in place of the kernel's rep stosl; the benchmarks link the
// kernel's own pc_fill32 instead.
void pc_fill32(uint32_t *destination, uint32_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) destination[i] = value;
}

// Reports the logged requests as half-open ranges, in order and with repeats. Those the range
// check refuses are skipped, but those that found no block are included. Once max ranges are
// stored the rest are left out.
uint32_t pc_physical_seen(uint64_t *first, uint64_t *end, uint32_t max) {
    uint32_t n = 0;
    for (const auto &r : physical_requests) {
        if (n == max || !pc_physical_range_ok(r.first, r.second)) continue;
        first[n] = r.first;
        end[n++] = r.first + r.second;
    }
    return n;
}

namespace fake {

uint64_t video_pixels_copied;
uint64_t video_copies;
uint32_t *guarded;
size_t guarded_bytes;

// Only one screen is guarded at a time, so an earlier one is opened first. The range is recorded
// only after the protection holds, since pc_video_copy() and unguard_screen() act on it.
void guard_screen(uint32_t *pixels, size_t bytes) {
    unguard_screen();
    if (mprotect(pixels, bytes, PROT_READ) != 0) abort();
    guarded = pixels;
    guarded_bytes = bytes;
}

// Does nothing if no screen is guarded. The guarded pages must still be mapped at this point,
// because a failed mprotect aborts the test.
void unguard_screen() {
    if (guarded != nullptr && mprotect(guarded, guarded_bytes, PROT_READ | PROT_WRITE) != 0) abort();
    guarded = nullptr;
    guarded_bytes = 0;
}

}  // namespace fake

void pc_video_copy(uint32_t *screen, const uint32_t *from, uint32_t count) {
    video_pixels_copied += count;
    ++video_copies;
    // Only the pages the copy lands on open, and only for the copy.
    const uintptr_t first = reinterpret_cast<uintptr_t>(screen) & ~uintptr_t{4095};
    const uintptr_t end = (reinterpret_cast<uintptr_t>(screen + count) + 4095) & ~uintptr_t{4095};
    const uintptr_t low = reinterpret_cast<uintptr_t>(guarded), high = low + guarded_bytes;
    // False when nothing is guarded, the copy is empty or it lies wholly outside the guarded
    // screen; the copy then runs without touching any protection.
    const bool open = guarded != nullptr && count != 0 && first < high && low < end;
    // Clamped to the guarded range, so neighbouring pages outside it aren't turned read-only by
    // the closing mprotect.
    void *const at = reinterpret_cast<void *>(first > low ? first : low);
    const size_t bytes = (end < high ? end : high) - reinterpret_cast<uintptr_t>(at);
    if (open && mprotect(at, bytes, PROT_READ | PROT_WRITE) != 0) abort();
    for (uint32_t i = 0; i < count; ++i) screen[i] = from[i];
    if (open && mprotect(at, bytes, PROT_READ) != 0) abort();
}

uint32_t pc_kernel_image_bytes() { return kernel_image_bytes; }
