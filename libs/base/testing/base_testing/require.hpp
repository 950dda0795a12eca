#pragma once

// What a test needs from outside: a program on the PATH, the shared corpus.
// Missing, it skips the test; when the environment variable CI is set it
// fails it instead, so that a broken install step cannot turn checks into
// passes.

#include <base_testing/corpus.hpp>
#include <base_testing/run_command.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

namespace base_testing {

inline bool checks_required() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

}  // namespace base_testing

// TOLVANESK_REQUIRE(available, what): in a test body (or a function that
// returns void), skips or fails the test when `available` is false; `what`
// may be a chain of `<<` operands.
#define TOLVANESK_REQUIRE(available, what)                                              \
  GTEST_AMBIGUOUS_ELSE_BLOCKER_                                                          \
  if (available) {                                                                      \
  } else if (::base_testing::checks_required())                                         \
    GTEST_FAIL() << what << " is missing (a failure because CI is set)";                 \
  else                                                                                  \
    GTEST_SKIP() << what << " is missing"

#define TOLVANESK_REQUIRE_PROGRAM(name) \
  TOLVANESK_REQUIRE(::base_testing::have_program(name), "the program " << (name))

#define TOLVANESK_REQUIRE_CORPUS()                                        \
  TOLVANESK_REQUIRE(::base_testing::corpus_manifest().problem.empty(),    \
                    "the shared corpus (" << ::base_testing::corpus_manifest().problem << ")")
