// RDTSC for the in-guest benchmark only (see platform_bench.h).
#include "platform_bench.h"

uint64_t pc_cycles() {
    uint32_t low, high;
    asm volatile("rdtsc" : "=a"(low), "=d"(high));
    return (static_cast<uint64_t>(high) << 32) | low;
}
