// Between fuzz inputs the static tables keep their state; these put back what
// a target depends on.
#pragma once

#include "fakes/fake_platform.h"
#include "kernel/kernel.h"

namespace fuzz {

inline void reset_fakes() {
    fake::serial.clear();
    fake::port_writes.clear();
    fake::i8042_commands.clear();
    fake::mouse_commands.clear();
    fake::cmos_reads.clear();
    fake::clear_input();
    fake::idle_pause_limit = 1;  // an empty queue ends the run at once
}

inline void reset_boot_state() {
    first_boot_error = 0;
    mmap_entries = 0;
    usable_bytes = 0;
    max_addr_lo = 0;
    installed_bytes = 0;
}

}  // namespace fuzz
