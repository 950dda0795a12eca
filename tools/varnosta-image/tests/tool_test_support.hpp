#pragma once

#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// What the tests of varnosta-image run as a program share.
namespace tool_test {

inline const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-image";

// Outside programs a test needs: their absence fails it under CI and skips
// it elsewhere.
#define REQUIRE_TOOLS(...)                                      \
  for (const char* required_tool_ : {__VA_ARGS__}) {            \
    TOLVANESK_REQUIRE_PROGRAM(required_tool_);                  \
  }

inline std::string q(const std::filesystem::path& p) { return base_testing::shell_quote(p.string()); }

// The standard output of a command that must succeed.
inline std::string ok(const std::string& command) {
  const auto r = base_testing::run_command(command, 60, base_testing::ErrorOutput::discarded);
  EXPECT_EQ(r.status, 0) << command;
  return r.output;
}

}  // namespace tool_test
