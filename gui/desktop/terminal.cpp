// The Terminal app: a one-line prompt, its keys and its page. The line and
// the last answer outlive the window.
#include "gui/desktop/desktop.h"

char term_line[96];
uint32_t term_len = 0;
char term_out[160] = "help, mem, version, clear";

int terminal_key(uint8_t) { return 0; }

void terminal_page(const desktop_window &) {}
