// Between fuzz inputs the static tables keep their state; these put back what
// a target depends on.
#pragma once

#include "fakes/fake_platform.h"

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

}  // namespace fuzz
