#pragma once

// One operation through the worker's command line form, as the tests that
// judge its files with outside tools run it: `tolvanesk-motor run OP
// --opcoes JSON --saida OUT IN`.
#include "base_testing/run_command.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace motor_testing {

struct MotorRun {
  int status;
  // The report it printed; discarded (is_discarded()) when that is not JSON.
  nlohmann::json report;
  std::string output;
};

// The same with any number of input files, given after the options in order.
inline MotorRun run_motor_on(const std::string& op, const std::string& options,
                             const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& out) {
  using base_testing::shell_quote;
  std::string command = std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-motor run " + op + " --opcoes " +
                        shell_quote(options) + " --saida " + shell_quote(out.string());
  for (const std::filesystem::path& in : inputs) command += " " + shell_quote(in.string());
  const auto r = base_testing::run_command(command, 300);
  return {r.status, nlohmann::json::parse(r.output, nullptr, false), r.output};
}

inline MotorRun run_motor(const std::string& op, const std::string& options, const std::filesystem::path& in,
                          const std::filesystem::path& out) {
  return run_motor_on(op, options, std::vector<std::filesystem::path>{in}, out);
}

}  // namespace motor_testing
