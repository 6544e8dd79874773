// One fuzz target, two builds: under libFuzzer (clang, `make fuzz`) the body is
// LLVMFuzzerTestOneInput; in the host tests it becomes a GoogleTest case that
// replays every input kept in tests/fuzz/regressions/<name>/, so a crash once
// found stays fixed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef PELKOR_LIBFUZZER

#define FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)

#else

#include <gtest/gtest.h>

namespace fuzz {
// Runs the target over each file of its regression folder; counts the files.
size_t replay(const char *name, int (*target)(const uint8_t *, size_t));
}  // namespace fuzz

#define FUZZ_TARGET(name)                                                   \
    static int fuzz_target_##name(const uint8_t *data, size_t size);       \
    TEST(FuzzRegressions, name) { fuzz::replay(#name, fuzz_target_##name); } \
    static int fuzz_target_##name(const uint8_t *data, size_t size)

#endif
