// The Terminal: typed key sequences through the real loop against the line
// and the answer, the frames each key draws, and the hook's own contract.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "kernel/dev/version.h"

namespace {

using desktop_test::power_on;
using desktop_test::run_until_idle;

// Make codes of the keys a person types: letters, digits, space, minus,
// equals; "\n" is Enter, "\b" Backspace, "\t" Tab (a key without a character).
uint8_t scancode(char c) {
    static const char *const rows[] = {"1234567890-=", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const uint8_t firsts[] = {0x02, 0x10, 0x1E, 0x2C};
    switch (c) {
    case '\n': return 0x1C;
    case '\b': return 0x0E;
    case '\t': return 0x0F;
    case ' ': return 0x39;
    case ',': return 0x33;
    default: break;
    }
    for (int r = 0; r < 4; ++r) {
        const char *at = strchr(rows[r], c);
        if (at != nullptr) return static_cast<uint8_t>(firsts[r] + (at - rows[r]));
    }
    ADD_FAILURE() << "no key for " << c;
    return 0;
}

// Presses and releases each key through the fake 8042, as QEMU delivers
// them, and runs the loop until the key is handled before the next is typed.
void type(const std::string &keys) {
    for (char c : keys) {
        const uint8_t code = scancode(c);
        fake::key(code);
        fake::key(static_cast<uint8_t>(code | 0x80));
        run_until_idle();
    }
}

// The desktop with the Terminal open and focused, the figures of a 2 GiB
// machine, and the answer area holding a mark that no command writes.
constexpr const char *before = "(before)";

void open_terminal() {
    power_on();
    desktop_test::screen(1280, 720);
    measuring_mib = 2048;
    term_line[0] = 0;
    term_len = 0;
    strcpy(term_out, before);
    open_app(app_terminal);
    frames_drawn = 0;
}

TEST(Terminal, StartsWithAnEmptyLineAndTheCommandList) {
    EXPECT_STREQ(term_line, "");
    EXPECT_EQ(term_len, 0u);
    EXPECT_STREQ(term_out, "help, mem, version, clear");
}

struct typing_case {
    const char *name;
    std::string keys;
    const char *out;
    std::string line;
    uint32_t frames;
};

TEST(Terminal, TypedLinesAndTheirAnswers) {
    const std::string ninety_five(95, 'a');
    const typing_case cases[] = {
        {"help", "help\n", "help, mem, version, clear", "", 5},
        {"four bytes starting with he", "hexx\n", "help, mem, version, clear", "", 5},
        {"mem", "mem\n", "E820 usable RAM: 2048 MiB", "", 4},
        {"m and two letters", "mqz\n", "E820 usable RAM: 2048 MiB", "", 4},
        {"version", "version\n", "Pelkor OS " PELKOR_VERSION, "", 8},
        {"seven bytes starting with v", "v123456\n", "Pelkor OS " PELKOR_VERSION, "", 8},
        {"clear", "clear\n", "", "", 6},
        {"six bytes starting with clear", "clearx\n", "Neznamy prikaz", "", 7},
        {"four spaces", "    \n", "Neznamy prikaz", "", 5},
        {"help too short", "he\n", "Neznamy prikaz", "", 3},
        {"unknown word", "xyz\n", "Neznamy prikaz", "", 4},
        {"the second byte of help counts", "hxlp\n", "Neznamy prikaz", "", 5},
        {"an empty Enter runs nothing", "\n", before, "", 1},
        {"Backspace on an empty line", "\b", before, "", 1},
        {"Backspace mends a line", "hex\b\belp\n", "help, mem, version, clear", "", 9},
        {"a line stays until Enter", "ver", before, "ver", 3},
        {"keys without a character draw nothing", "m\t,e", before, "me", 2},
        {"the 96th byte is ignored", ninety_five + "b", before, ninety_five, 95},
        {"Backspace after a full line", ninety_five + "b\b", before, std::string(94, 'a'), 96},
        {"S types s with the Terminal focused", "s", before, "s", 1},
    };
    for (const typing_case &c : cases) {
        SCOPED_TRACE(c.name);
        open_terminal();
        type(c.keys);
        EXPECT_STREQ(term_out, c.out);
        EXPECT_EQ(std::string(term_line), c.line);
        EXPECT_EQ(term_len, c.line.size());
        EXPECT_EQ(frames_drawn, c.frames);
        EXPECT_EQ(menu, 0);
    }
}

// Ctrl is not consulted: with it held, letters still type.
TEST(Terminal, TypesWithCtrlHeld) {
    open_terminal();
    fake::key(0x1D);
    run_until_idle();
    type("mem\n");
    fake::key(0x9D);
    run_until_idle();
    EXPECT_STREQ(term_out, "E820 usable RAM: 2048 MiB");
    EXPECT_EQ(frames_drawn, 4u);
}

// One answer replaces the last: a short one after a long one leaves nothing
// of it behind.
TEST(Terminal, EachAnswerReplacesTheLastWhole) {
    open_terminal();
    type("version\n");
    type("mem\n");
    EXPECT_STREQ(term_out, "E820 usable RAM: 2048 MiB");
    type("clear\n");
    EXPECT_STREQ(term_out, "");
}

// The largest figure still fits the answer area.
TEST(Terminal, MemShowsTheLargestFigure) {
    open_terminal();
    measuring_mib = 4294967295u;
    type("mem\n");
    EXPECT_STREQ(term_out, "E820 usable RAM: 4294967295 MiB");
}

// The hook on its own: 1 where it wants a frame. Enter and Backspace ask for
// one always, as the dispatch draws one for them anyway.
TEST(Terminal, KeyHookSaysWhenItWantsAFrame) {
    power_on();
    term_line[0] = 0;
    term_len = 0;
    struct hook_case {
        uint8_t scancode;
        int frame;
        uint32_t len_after;
    };
    const hook_case cases[] = {
        {0x0E, 1, 0},  // Backspace on an empty line
        {0x1C, 1, 0},  // Enter on an empty line
        {0x0F, 0, 0},  // Tab: no character
        {0x01, 0, 0},  // Esc: no character
        {0x3B, 0, 0},  // F1
        {0x7F, 0, 0},  // the last index of the key map
        {0xFF, 0, 0},  // beyond the key map, never handed over by the loop
        {0x1E, 1, 1},  // a
        {0x39, 1, 2},  // space
        {0x0E, 1, 1},  // Backspace
    };
    for (const hook_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "scan code " << static_cast<int>(c.scancode));
        EXPECT_EQ(terminal_key(c.scancode), c.frame);
        EXPECT_EQ(term_len, c.len_after);
        EXPECT_EQ(strlen(term_line), c.len_after);
    }
    EXPECT_STREQ(term_line, "a");
}

}  // namespace
