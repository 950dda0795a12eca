#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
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
// holds. Its whole 2 MiB stretches are asked for as huge pages, one at a
// time; once one takes longer than small pages would (a huge page the
// system must first win back), the rest is mapped in small pages. The
// pages' contents are left as they are; below 256 KiB, and where the kernel
// cannot (before Linux 5.14), nothing is done.
void prefault_pages(void* data, std::size_t size);

// Maps the pages of a fresh buffer that a reader fills from its start, as
// prefault_pages does, on a thread of its own a little ahead of the reader:
// the reader of a pipe, which waits on its writer between steps, then finds
// its pages mapped rather than mapping each step before it reads it (the
// request of a 94 MB document crossed the worker's pipe in 30 to 40 ms with
// each step mapped first, in 20 to 30 ms so). Nothing is mapped more than
// `pages_ahead_window` past the end of the step the reader last began, so a
// stream that ends early leaves the rest of the buffer only reserved. Where
// no thread is started (a buffer under `pages_ahead_from`, or no thread to
// be had) each step is mapped as it begins, on the reader's thread.
class PagesAhead {
 public:
  static constexpr std::size_t pages_ahead_from = std::size_t{8} << 20;
  static constexpr std::size_t pages_ahead_window = std::size_t{16} << 20;

  // The buffer's `size` bytes, reserved and not yet written.
  PagesAhead(void* data, std::size_t size);
  // Stops the thread (which may leave what it maps cut short) and joins it.
  ~PagesAhead();
  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;

  // Before the reader fills the `n` bytes from `at`.
  void begin_step(std::size_t at, std::size_t n);

 private:
  void map_ahead();

  std::uint8_t* data_;
  std::size_t size_;
  // The end of the last step begun; `stopped` once the reader is done.
  static constexpr std::size_t stopped = static_cast<std::size_t>(-1);
  std::atomic<std::size_t> reached_{0};
  std::jthread mapper_;
};

// Writes all of `bytes` to the descriptor from where it stands, again after
// a write cut short or interrupted; the system's error of a write that
// failed.
std::expected<void, std::error_code> write_all_bytes(int fd, std::span<const std::uint8_t> bytes);

// Asks for a pipe of 1 MiB (what an unprivileged process may ask for
// unless the system allows more): a pipe holds 64 KiB unless asked, and a
// document of a hundred megabytes then crosses it in some 1,500 turns of
// its writer and its reader, which took 5 to 20 ms more of the 110 ms of
// reading one. A descriptor that is no pipe, or a pipe that cannot grow,
// is left as it is.
void widen_pipe(int fd);

// Hands the first of `bytes` to the pipe `fd` by reference rather than by
// copy (vmsplice): the pipe holds the buffer's pages themselves until its
// reader takes them, which saves a copy and the pipe's own pages, about
// half of what crossing a pipe costs. Those bytes must therefore stay as
// they are until they have been read, or no process can read them any
// more. Answers how many bytes went (as many as the pipe had room for), or
// the system's error: EAGAIN where `wait` is false and the pipe is full,
// EINVAL or EBADF where `fd` is no pipe one can write to.
std::expected<std::size_t, std::error_code> lend_to_pipe(int fd, std::span<const std::uint8_t> bytes, bool wait);

// The name of the new file a write makes beside its target, given the
// target's path (the folder's too).
using SiblingName = std::function<std::string(const std::string& target)>;

// How a file is written whole (replace_file_bytes, write_new_file_bytes).
struct WriteFileOptions {
  enum class Flush : std::uint8_t {
    // The new file and its size and times reach the disk (fsync) before it
    // takes the name, and the folder's entry after.
    Always,
    // The new content reaches the disk (fdatasync) before it takes the
    // name of a file that held anything; a new name, or one of an empty
    // file, loses nothing in a crash and goes without.
    WhenReplacingContent,
  };
  // A file in a folder that takes no new file beside it.
  enum class NoSibling : std::uint8_t {
    Refuse,        // the folder's error, the file as it was
    WriteInPlace,  // written over, where a failed write leaves it empty
  };
  Flush flush = Flush::WhenReplacingContent;
  NoSibling no_sibling = NoSibling::WriteInPlace;
  // false: a symbolic link at the path is replaced by the file, as is
  // anything else that holds the name, never written through (files of the
  // program's own, where a link was planted).
  bool follow_links = true;
  // The new file's permission bits; without, the old file's, or for a new
  // file 0666 less the process's umask.
  std::optional<mode_t> mode;
  // Without: a hidden name with a random part.
  SiblingName sibling_name;
};

struct WriteFileFailure {
  std::error_code error;
  // Where a file that stays in its place failed to be written over: the
  // new file that holds the whole new content (else empty).
  std::string kept_in;
};

// Makes the file at `path` hold `bytes`, such that a failure, a kill or a
// crash of the machine leaves it holding either what it held before or all
// of the new bytes, never nothing or part of each:
//   1. the file is found: symbolic links followed (the link stays a link
//      and its target changes, or is made where it points at nothing) and
//      its folder made real, unless options.follow_links is false;
//   2. a file that is there and is not a regular one (a pipe, a terminal,
//      /dev/null, or what a link of /proc leads to) is written into as it
//      is; a file this process may not write is refused;
//   3. the bytes go to a new file beside it (options.sibling_name, after a
//      leftover at that name is removed, or a hidden random name), created
//      exclusively at 0600 and never through a link, given the old file's
//      owner, group and extended attributes (access control lists among
//      them) where the user may set them, then options.mode, or the old
//      file's mode, or 0666 less the umask; they are flushed to the disk as
//      options.flush says;
//   4. the new file is renamed over the old one. A file with other hard
//      links (a new file would part it from them), or one whose owner or
//      group the new file cannot be given, is instead written over in
//      place once the new file is flushed; should that fail, the new file
//      stays and the failure names it (kept_in). A file in a folder that
//      takes no new one is refused or written in place (options.no_sibling).
// On any other failure the new file is removed and the old one is as it
// was (a kill while writing may leave the new one behind).
std::expected<void, WriteFileFailure> replace_file_bytes(const std::string& path, std::span<const std::uint8_t> bytes,
                                                         const WriteFileOptions& options);

// Writes the bytes as a new file named name(0), or the first of name(1) ...
// name(names - 1) that nothing holds, and answers that name; nothing that
// exists is replaced. The new file is made beside name(0) as
// replace_file_bytes makes it (no old file: options.mode, or 0666 less the
// umask), flushed where options.flush is Always, and takes its name with a
// rename that never replaces (RENAME_NOREPLACE, or a hard link where the
// file system lacks it), moving on when something took the name meanwhile.
// nullopt where every name was taken.
std::expected<std::optional<std::string>, WriteFileFailure> write_new_file_bytes(const std::function<std::string(int)>& name, int names,
                                                                                 std::span<const std::uint8_t> bytes,
                                                                                 const WriteFileOptions& options);

}  // namespace base
