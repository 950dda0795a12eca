#pragma once

// One operation through the worker's command line form, as the tests that
// judge its files with outside tools run it: `tolvanesk-motor run OP
// --opcoes JSON --saida OUT IN`.
#include "base_testing/run_command.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace motor_testing {

struct MotorRun {
  int status;
  // The report it printed; discarded (is_discarded()) when that is not JSON.
  nlohmann::json report;
  std::string output;
};

inline MotorRun run_motor(const std::string& op, const std::string& options, const std::filesystem::path& in,
                          const std::filesystem::path& out) {
  using base_testing::shell_quote;
  const auto r = base_testing::run_command(std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-motor run " + op +
                                               " --opcoes " + shell_quote(options) + " --saida " +
                                               shell_quote(out.string()) + " " + shell_quote(in.string()),
                                           300);
  return {r.status, nlohmann::json::parse(r.output, nullptr, false), r.output};
}

}  // namespace motor_testing
