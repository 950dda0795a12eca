#pragma once

#include <cstddef>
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

// Asks that the whole pages of a large buffer not yet written be huge pages,
// where the system gives them on request: a buffer of a whole file maps,
// fills and unmaps 2 MiB at a time. Its contents and size are left as they
// are; below a few megabytes, or where the system has no such pages, it does
// nothing.
void ask_for_huge_pages(void* data, std::size_t size);

}  // namespace base
