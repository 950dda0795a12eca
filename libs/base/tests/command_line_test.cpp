#include "base/command_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

std::optional<int> answer(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return base::answer_usage(argv, "usage: t FILE\n", {{"--password", 1}, {"--tile", 4}, {"--raw"}});
}

// What the program does before reading its arguments: help, refusal of an
// option it does not know, or nothing (the values of a known option and
// everything after "--" are never taken for options).
TEST(CommandLine, AnswersHelpAndUnknownOptions) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> expected;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"file.pdf", "--raw"}, std::nullopt},
      {{"--help"}, 0},
      {{"file.pdf", "-h"}, 0},
      {{"--no-such-option"}, 2},
      {{"file.pdf", "-x"}, 2},
      {{"--password", "--help"}, std::nullopt},
      {{"--password", "-secret", "file.pdf"}, std::nullopt},
      {{"--tile", "-1", "-2", "-3", "-4", "--bad"}, 2},
      {{"--", "--help", "--bad"}, std::nullopt},
      {{"-", "-5", "-.5"}, std::nullopt},
      {{"--rawer"}, 2},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(answer(c.args), c.expected) << shown;
  }
}

}  // namespace
