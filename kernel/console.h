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
