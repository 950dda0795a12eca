#pragma once

#include <cstdint>
#include <expected>
#include <span>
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

// Has the kernel map the whole pages of a fresh buffer of that many bytes
// in one call, before anything is written to it: the page by page faults of
// filling a large buffer cost a quarter of reading a file the page cache
// holds. The pages' contents are left as they are; below 256 KiB, and where
// the kernel cannot (before Linux 5.14), nothing is done.
void prefault_pages(void* data, std::size_t size);

// Writes all of `bytes` to the descriptor from where it stands, again after
// a write cut short or interrupted; the system's error of a write that
// failed.
std::expected<void, std::error_code> write_all_bytes(int fd, std::span<const std::uint8_t> bytes);

// Makes the file at `path` hold `bytes`, such that a failure, a kill or a
// crash of the machine leaves it holding either what it held before or all
// of the new bytes, never nothing or part of each. The bytes go to a new
// file beside it (a hidden name with a random part, created exclusively,
// with the old file's owner, group and mode, or for a new file the mode a
// plain create gives), are flushed to the disk when they replace a file
// that held anything, and the new file is renamed over the old one; on any
// failure the new file is removed and the old one is as it was (a kill
// while writing may leave the new one behind). A symbolic link is followed:
// its target is replaced, the link stays. A file this process may not write
// is refused. A file that is there and is not a regular one (a pipe, a
// terminal, /dev/null) is written into as it is. Three cases keep writing
// over the old file's bytes in place, then cutting it to their length,
// where a failed write leaves it empty: a file with other hard links (a new
// file would part it from them), one whose owner or group the new file
// cannot be given, and one in a folder that takes no new file. The old
// file's extended attributes (access control lists among them) are not
// carried to the new one.
std::expected<void, std::error_code> write_file_bytes(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace base
