#pragma once

#include <base_testing/read_file.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Helpers for tests that check output with outside programs.
namespace package_writers_test {

using base_testing::TempDir;
using ToolResult = base_testing::CommandResult;

// Runs a shell command line with a timeout, standard error joined to the
// captured standard output.
inline ToolResult run_tool(const std::string& command, int timeout_seconds = 60) {
  return base_testing::run_command(command, timeout_seconds);
}

using base_testing::have_program;

inline void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
  return base_testing::read_file_text(path);
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace package_writers_test
