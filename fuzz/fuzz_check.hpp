#pragma once

#include <cstdlib>

// An invariant of a fuzz target: breaking it ends the run, so that libFuzzer
// keeps the input.
inline void check(bool ok) {
  if (!ok) std::abort();
}
