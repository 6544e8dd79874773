// The bench image's one addition to the platform layer: the processor's
// time-stamp counter. A Pentium instruction, so never in the shipped image.
#pragma once

#include <stdint.h>

uint64_t pc_cycles();
