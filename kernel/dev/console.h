// The VGA text console and the serial boot log. puts32, dec32 and hex32 write
// each character to the screen and then to COM1; i386_log32 writes to COM1 only.
#pragma once

#include <stdint.h>

// Console position: col 80 means the row is full and the next printable
// character first moves to the next row.
extern uint32_t col;
extern uint32_t row;

void serial_init();
void cls();
void print_char(uint8_t c);
void screen_scroll();
void serial_char(uint8_t c);
void puts32(const char *text);
void dec32(uint32_t value);
void hex32(uint32_t value);

void i386_log32(const char *text);
// key (the whole start of the line, "[boot32] name=") then the value in
// decimal and a line feed, to COM1 only.
void i386_log_value(const char *key, uint32_t value);

// The 80 x 25 cells as last written, row after row, character byte then
// attribute byte: in a graphics mode VGA text memory reads back as 0xFF, so
// whoever shows the console elsewhere reads this copy.
constexpr uint32_t console_cell_count = 80 * 25;
extern uint16_t console_cells[console_cell_count];

// Called, when set, after cells first..first+count-1 of console_cells changed
// (one cell for a character, all of them for cls and a scroll).
extern void (*console_repaint)(uint32_t first, uint32_t count);
