#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <system_error>
#include <vector>

namespace base {

// The whole content of a file, read with one call of the size the file
// has (more calls only for pipes and files that grow while read). A file
// over `max_bytes` fails with std::errc::file_too_large before anything is
// read; other failures carry the system's error.
std::expected<std::vector<std::uint8_t>, std::error_code> read_file_bytes(const std::string& path,
                                                                         std::uint64_t max_bytes);

// The same, as text.
std::expected<std::string, std::error_code> read_file_text(const std::string& path,
                                                          std::uint64_t max_bytes);

}  // namespace base
