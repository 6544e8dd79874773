// Pictures in tests: comparison with reviewed reference images. On a mismatch the actual image and a difference image are
// written under build/pictures/ for a person to look at; with
// PELKOR_UPDATE_REFERENCES=1 in the environment the reference is rewritten
// instead (review it before committing).
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "picture_io.h"

namespace pic {

// Compares with the reference PNG at tests/<reference> in the source tree.
::testing::AssertionResult matches_reference(const image &actual, const std::string &reference);

// Where tests write pictures for people: build/pictures/.
std::string output_path(const std::string &name);

}  // namespace pic
