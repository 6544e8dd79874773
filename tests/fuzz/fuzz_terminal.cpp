// The Terminal fed arbitrary keyboard bytes through the real classification
// and key dispatch, with its window open and focused (an Esc that closes it
// is answered by opening it again), and its page drawn at the end. After
// every byte the line stays within 95 typed characters with its NUL at
// term_len, each key changed the line as that key does, and an Enter gave
// the answer the command table below holds for the line that was typed. The
// first four bytes are the usable-memory figure that mem reports.
#include <string.h>

#include <string>

#include "desktop_state.h"
#include "fuzz_target.h"
#include "kernel/dev/version.h"

namespace {

// The commands, known by the line's length and its first bytes only.
struct command {
    uint32_t length;
    const char *first;
    const char *answer;  // null: the mem answer
};
constexpr command commands[] = {
    {4, "he", "help, mem, version, clear"},
    {3, "m", nullptr},
    {7, "v", "Pelkor OS " PELKOR_VERSION},
    {5, "c", ""},
};

std::string answer_for(const std::string &line) {
    for (const command &c : commands) {
        if (line.size() != c.length || line.compare(0, strlen(c.first), c.first) != 0) continue;
        if (c.answer != nullptr) return c.answer;
        char digits[11];
        uintstr(digits, measuring_mib);
        return std::string("E820 usable RAM: ") + digits + " MiB";
    }
    return "Neznamy prikaz";
}

void check_line() {
    if (term_len > 95 || term_line[term_len] != 0) __builtin_trap();
    for (uint32_t i = 0; i < term_len; ++i) {
        const uint8_t c = static_cast<uint8_t>(term_line[i]);
        if (c == 0 || memchr(keymap, c, sizeof keymap) == nullptr) __builtin_trap();
    }
    if (memchr(term_out, 0, sizeof term_out) == nullptr) __builtin_trap();
}

// What one key press to the focused Terminal must do to the line and the
// answer that were there before it.
void check_key(uint8_t scancode, const std::string &line, const std::string &out) {
    std::string want_line = line, want_out = out;
    if (scancode == scan_enter) {
        if (!line.empty()) {
            want_out = answer_for(line);
            want_line.clear();
        }
    } else if (scancode == scan_backspace) {
        if (!want_line.empty()) want_line.pop_back();
    } else {
        const uint8_t c = scancode < sizeof keymap ? keymap[scancode] : 0;
        if (c != 0 && want_line.size() < 95) want_line += static_cast<char>(c);
    }
    if (want_line != std::string(term_line, term_len) || want_out != term_out) __builtin_trap();
}

}  // namespace

FUZZ_TARGET(terminal) {
    if (size > 2048) return 0;
    fuzz::reset_fakes();
    fuzz::reset_desktop();
    if (!fuzz::host_framebuffer(640, 400)) __builtin_trap();
    const int32_t screen_w = i386_video_width(), screen_h = i386_video_height();
    size_t at = 0;
    for (; at < 4 && at < size; ++at) measuring_mib = measuring_mib << 8 | data[at];
    for (; at < size; ++at) {
        w = screen_w;
        h = screen_h;
        if (app != app_terminal) open_app(app_terminal);
        // The keys run with no screen size, which the dispatch answers with
        // no frame: one frame at the end shows the line, and a long input
        // stays fast.
        w = h = 0;
        input_event event{};
        if (classify_input(i8042_source::keyboard, data[at], &event) == input_kind::key) {
            const std::string line(term_line, term_len), out(term_out);
            const bool focused = app == app_terminal;
            key_dispatch(event.scancode);
            // Esc closes the window (or the menu) and leaves the line alone;
            // every other key goes to the focused Terminal.
            if (focused && event.scancode != scan_esc) check_key(event.scancode, line, out);
        }
        fuzz::drop_access_records();
        check_line();
    }
    w = screen_w;
    h = screen_h;
    if (app != app_terminal) open_app(app_terminal);
    redraw();
    if (!fuzz::framebuffer_guards_intact()) __builtin_trap();
    return 0;
}
