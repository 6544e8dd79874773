// VGA text console (80 x 25 at 0xB8000, attribute 0x1F) and COM1 output;
// every cell also goes to a copy that kernel/fb_text paints into a framebuffer.
#include "console.h"

#include "platform.h"

namespace {

constexpr uint16_t com1 = 0x3F8;
constexpr uint16_t blank_cell = 0x1F20;
constexpr uint16_t attribute = 0x1F00;
constexpr uint32_t columns = 80;
constexpr uint32_t rows = 25;
// A machine without a UART never sets "transmit empty"; this bound keeps it
// booting, slowly, instead of hanging on the first byte.
constexpr uint32_t transmit_wait_reads = 200000;

struct uart_step {
    uint16_t port;
    uint8_t value;
};

// 115200 baud, 8N1, FIFOs on, DTR and RTS, interrupts off.
constexpr uart_step uart_setup[] = {
    {com1 + 1, 0x00}, {com1 + 3, 0x80}, {com1 + 0, 0x01}, {com1 + 1, 0x00},
    {com1 + 3, 0x03}, {com1 + 2, 0x07}, {com1 + 4, 0x03},
};

void transmit(uint8_t c) {
    for (uint32_t i = 0; i < transmit_wait_reads; ++i) {
        if (pc_inb(com1 + 5) & 0x20) break;
    }
    if (c == '\n') pc_outb(com1, '\r');
    pc_outb(com1, c);
}

void next_row() {
    col = 0;
    if (row >= rows - 1) {
        screen_scroll();
    } else {
        ++row;
    }
}

// Every cell write goes to VGA text memory and to the copy.
void put_cell(volatile uint16_t *cells, uint32_t index, uint16_t cell) {
    cells[index] = cell;
    console_cells[index] = cell;
    if (console_repaint != nullptr) console_repaint(index, 1);
}

void repaint_all() {
    if (console_repaint != nullptr) console_repaint(0, columns * rows);
}

// One character of the boot log: the screen first, then the serial port.
void emit(uint8_t c) {
    print_char(c);
    transmit(c);
}

}  // namespace

uint32_t col;
uint32_t row;
uint16_t console_cells[console_cell_count];
void (*console_repaint)(uint32_t first, uint32_t count);

void serial_init() {
    for (const uart_step &step : uart_setup) pc_outb(step.port, step.value);
}

void cls() {
    volatile uint16_t *cells = pc_vga_text();
    for (uint32_t i = 0; i < columns * rows; ++i) {
        cells[i] = blank_cell;
        console_cells[i] = blank_cell;
    }
    repaint_all();
    col = 0;
    row = 0;
}

void screen_scroll() {
    volatile uint16_t *cells = pc_vga_text();
    for (uint32_t i = 0; i < columns * (rows - 1); ++i) cells[i] = cells[i + columns];
    for (uint32_t i = columns * (rows - 1); i < columns * rows; ++i) cells[i] = blank_cell;
    // The copy scrolls on its own: VGA memory in a graphics mode is no source.
    for (uint32_t i = 0; i < columns * (rows - 1); ++i) console_cells[i] = console_cells[i + columns];
    for (uint32_t i = columns * (rows - 1); i < columns * rows; ++i) console_cells[i] = blank_cell;
    repaint_all();
    row = rows - 1;
}

void print_char(uint8_t c) {
    volatile uint16_t *cells = pc_vga_text();
    if (c == '\r') return;
    if (c == '\n') {
        next_row();
        return;
    }
    if (c == '\b') {
        if (col > 0) {
            --col;
            put_cell(cells, row * columns + col, blank_cell);
        }
        return;
    }
    if (col >= columns) next_row();
    put_cell(cells, row * columns + col, static_cast<uint16_t>(attribute | c));
    ++col;
}

void serial_char(uint8_t c) { transmit(c); }

void puts32(const char *text) {
    for (const char *p = text; *p; ++p) emit(static_cast<uint8_t>(*p));
}

void dec32(uint32_t value) {
    char digits[11];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) emit(static_cast<uint8_t>(digits[--n]));
}

void hex32(uint32_t value) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    puts32("0x");
    for (int shift = 28; shift >= 0; shift -= 4) emit(static_cast<uint8_t>(hex_digits[(value >> shift) & 0xF]));
}

void i386_log32(const char *text) {
    if (!text) return;
    for (const char *p = text; *p; ++p) transmit(static_cast<uint8_t>(*p));
}

void i386_log_value(const char *key, uint32_t value) {
    char digits[12];
    uint32_t at = sizeof digits - 1;
    digits[at] = 0;
    digits[--at] = '\n';
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    i386_log32(key);
    i386_log32(digits + at);
}
