#pragma once

#include "base/file_bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace base_testing {

// Test files are small; this only keeps a wrong path from filling memory.
inline constexpr std::uint64_t max_test_file_bytes = std::uint64_t{1} << 32;

// The whole content of a file. A file that cannot be read is a failure of
// the test, and reads as empty.
inline std::string read_file_text(const std::filesystem::path& path) {
  auto text = base::read_file_text(path, max_test_file_bytes);
  if (!text) {
    ADD_FAILURE() << "cannot read " << path << ": " << text.error().message();
    return {};
  }
  return std::move(*text);
}

inline std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
  auto bytes = base::read_file_bytes(path, max_test_file_bytes);
  if (!bytes) {
    ADD_FAILURE() << "cannot read " << path << ": " << bytes.error().message();
    return {};
  }
  return std::move(*bytes);
}

}  // namespace base_testing
