#pragma once

// Running calculator programs, and the same programs through Ghostscript.

#include "tovrin-interpret/calculator.hpp"

#include <base_testing/run_command.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tovrin::interpret::testing {

// Parses and runs a program on the inputs; the final stack bottom first,
// or nothing when it does not parse or the run fails.
inline std::optional<std::vector<float>> run_program(const std::string& program, const std::vector<float>& inputs) {
  syntax::SyntaxReader reader(syntax::as_bytes(program));
  std::uint64_t parse_budget = calc_parse_budget;
  auto ops = parse_calculator_program(reader, parse_budget, 0);
  if (!ops) return std::nullopt;
  CalcStack stack;
  for (float v : inputs) {
    if (stack.count == CalcStack::capacity) return std::nullopt;
    stack.entries[stack.count++] = CalcValue{false, false, v};
  }
  std::uint64_t budget = calc_run_budget;
  if (!run_calculator(*ops, stack, budget, 0)) return std::nullopt;
  std::vector<float> out;
  for (std::size_t k = 0; k < stack.count; ++k) {
    const CalcValue& v = stack.entries[k];
    out.push_back(v.is_bool ? (v.boolean ? 1.0F : 0.0F) : v.real);
  }
  return out;
}

struct GsCase {
  std::string inputs;   // PostScript numbers pushed first
  std::string program;  // the body between the braces
};

// Runs every case in one Ghostscript process (the program text on its
// standard input, as -c would take it) and compares each stack with
// ours, top first, booleans as 1 and 0, within a relative tolerance.
inline void expect_same_as_gs(const std::vector<GsCase>& cases, double tolerance) {
  std::string ps;
  for (const auto& c : cases) ps += c.inputs + " {" + c.program + "} exec pstack (=====) = clear\n";
  const auto result = base_testing::run_command(
      "printf %s " + base_testing::shell_quote(ps) + " | gs -q -dNODISPLAY -dBATCH -dNOPAUSE -", 120);
  ASSERT_EQ(result.status, 0) << result.output;
  std::istringstream lines(result.output);
  std::vector<std::vector<std::string>> stacks(1);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "=====") {
      stacks.emplace_back();
    } else if (!line.empty()) {
      stacks.back().push_back(line);
    }
  }
  ASSERT_EQ(stacks.size(), cases.size() + 1) << result.output;
  std::size_t compared = 0;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const auto& c = cases[k];
    std::vector<float> inputs;
    std::istringstream in(c.inputs);
    for (float v = 0; in >> v;) inputs.push_back(v);
    auto ours = run_program("{" + c.program + "}", inputs);
    ASSERT_TRUE(ours.has_value()) << c.program;
    const auto& theirs = stacks[k];
    ASSERT_EQ(ours->size(), theirs.size()) << c.inputs << " {" << c.program << "}";
    for (std::size_t i = 0; i < theirs.size(); ++i) {
      const float mine = (*ours)[ours->size() - 1 - i];
      double want = 0;
      if (theirs[i] == "true") {
        want = 1;
      } else if (theirs[i] == "false") {
        want = 0;
      } else {
        want = std::strtod(theirs[i].c_str(), nullptr);
      }
      EXPECT_NEAR(mine, want, tolerance * std::max(1.0, std::fabs(want)))
          << c.inputs << " {" << c.program << "} entry " << i << " from the top";
      ++compared;
    }
  }
  EXPECT_GE(compared, cases.size());
}

}  // namespace tovrin::interpret::testing
