// The Terminal fed arbitrary keyboard bytes through the real classification
// and key dispatch, with its window open and focused (an Esc that closes it
// is answered by opening it again), and its page drawn at the end. After
// every byte the line stays within 95 typed characters with its NUL at
// term_len, and the answer is NUL-terminated within its 160 bytes and one of
// the answers the commands give. The first four bytes are the usable-memory
// figure that mem reports.
#include <string.h>

#include "desktop_state.h"
#include "fuzz_target.h"
#include "kernel/version.h"

namespace {

bool known_answer(const char *out) {
    char mem[160] = "E820 usable RAM: ";
    char digits[11];
    uintstr(digits, measuring_mib);
    strcat(mem, digits);
    strcat(mem, " MiB");
    const char *const answers[] = {"help, mem, version, clear", "Pelkor OS " PELKOR_VERSION, "", "Neznamy prikaz",
                                   mem};
    for (const char *a : answers) {
        if (strcmp(out, a) == 0) return true;
    }
    return false;
}

void check() {
    if (term_len > 95 || term_line[term_len] != 0) __builtin_trap();
    for (uint32_t i = 0; i < term_len; ++i) {
        const uint8_t c = static_cast<uint8_t>(term_line[i]);
        if (c == 0 || memchr(keymap, c, sizeof keymap) == nullptr) __builtin_trap();
    }
    if (memchr(term_out, 0, sizeof term_out) == nullptr) __builtin_trap();
    if (!known_answer(term_out)) __builtin_trap();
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
        if (classify_input(i8042_source::keyboard, data[at], &event) == input_kind::key) key_dispatch(event.scancode);
        fuzz::drop_access_records();
        check();
    }
    w = screen_w;
    h = screen_h;
    if (app != app_terminal) open_app(app_terminal);
    redraw();
    if (!fuzz::framebuffer_guards_intact()) __builtin_trap();
    return 0;
}
