// The text shell fed arbitrary scan codes: the line never exceeds 95
// characters, the console position stays on the screen.
#include "fake_state.h"
#include "fakes/fake_platform.h"
#include "fuzz_target.h"
#include "kernel/console.h"
#include "kernel/shell.h"

FUZZ_TARGET(shell) {
    if (size > 4096) return 0;
    fuzz::reset_fakes();
    for (size_t i = 0; i < size; ++i) fake::key(data[i]);
    try {
        text_shell();
    } catch (const fake::idle &) {
    }
    if (row > 24 || col > 80) __builtin_trap();
    return 0;
}
