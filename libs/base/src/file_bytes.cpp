#include "base/file_bytes.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace base {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Below this size a buffer comes from memory the process already holds.
constexpr std::size_t prefault_from = std::size_t{256} << 10;

// Has the kernel map the whole pages of a fresh buffer in one call, before
// anything is written to it: the page by page faults of filling a large
// buffer cost a quarter of reading a file the page cache holds. The pages'
// contents are left as they are; where the kernel cannot (before Linux
// 5.14) the buffer fills as before.
void prefault(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  if (size < prefault_from) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + page - 1) / page * page;
  const std::uintptr_t last = (start + size) / page * page;
  if (last > first) {
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
  }
#else
  (void)data;
  (void)size;
#endif
}

// Reads into `out` from `at` until it is full; false on a read error.
// `at` is left at the end of what was read.
bool read_into(int fd, char* out, std::size_t size, std::size_t& at) {
  while (at < size) {
    const ssize_t n = ::read(fd, out + at, size - at);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// A file of this size and more is read in stretches of at least this much,
// each on a thread of its own, at most `most_stretches` at once.
constexpr std::size_t stretch_bytes = std::size_t{8} << 20;
constexpr std::size_t most_stretches = 4;

// How many stretches a file of `size` bytes is read in: 1 (on the calling
// thread alone) for files under two stretches.
std::size_t stretch_count(std::size_t size) {
  return std::clamp<std::size_t>(size / stretch_bytes, 1, most_stretches);
}

// Calls each(i) for i below `count`, 0 on the calling thread and the others
// on threads of their own (on this one too where no thread can be had), and
// returns once all have.
template <typename Each>
void for_each_stretch(std::size_t count, const Each& each) {
  std::vector<std::jthread> helpers;
  helpers.reserve(count);
  for (std::size_t i = 1; i < count; ++i) {
    try {
      helpers.emplace_back([&each, i] { each(i); });
    } catch (const std::system_error&) {
      each(i);
    }
  }
  each(0);
}

// The bounds [begin, end) of stretch i of `count` over `size` bytes, on
// page bounds but for the last end.
std::pair<std::size_t, std::size_t> stretch_bounds(std::size_t i, std::size_t count,
                                                   std::size_t size) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t step = (size / count + page - 1) / page * page;
  return {std::min(size, i * step), i + 1 == count ? size : std::min(size, (i + 1) * step)};
}

// Reads the file's first `size` bytes into `out` with positioned reads.
// What costs most in reading a large file from the page cache is mapping
// the buffer's fresh pages and copying into them, and both take about as
// long on one processor whatever the others do, so that a document of a
// hundred megabytes read in four stretches, one to a thread, takes under
// half the time. Answers 0 when every stretch was read whole, the system's
// error of a failed read, or -1 where the file ended early (it shrank while
// read).
int read_stretches(int fd, char* out, std::size_t size) {
  const std::size_t count = stretch_count(size);
  std::vector<int> outcome(count, 0);
  for_each_stretch(count, [&](std::size_t i) {
    const auto [begin, end] = stretch_bounds(i, count, size);
    std::size_t at = begin;
    while (at < end) {
      const ssize_t n = ::pread(fd, out + at, end - at, static_cast<off_t>(at));
      if (n == 0) {
        outcome[i] = -1;
        return;
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        outcome[i] = errno;
        return;
      }
      at += static_cast<std::size_t>(n);
    }
  });
  for (const int o : outcome) {
    if (o != 0) return o;
  }
  return 0;
}

// Has the kernel map the buffer's pages before it is filled, in the same
// stretches as read_stretches reads it, each on a thread of its own.
void prefault_in_stretches(char* data, std::size_t size) {
  const std::size_t count = stretch_count(size);
  for_each_stretch(count, [&](std::size_t i) {
    const auto [begin, end] = stretch_bounds(i, count, size);
    prefault(data + begin, end - begin);
  });
}

template <typename Buffer>
std::expected<Buffer, std::error_code> read_whole(const std::string& path, std::uint64_t limit) {
  const std::uint64_t max_bytes =
      std::min<std::uint64_t>(limit, std::numeric_limits<std::size_t>::max() / 2);
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return std::unexpected(last_error());
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  const bool regular = S_ISREG(st.st_mode);
  const auto known = regular && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (known > max_bytes) return std::unexpected(std::make_error_code(std::errc::file_too_large));

  Buffer bytes;
  // One read of the known size and one more that finds the end; pipes and
  // files that report no size are read in growing steps.
  std::size_t capacity = static_cast<std::size_t>(known) + 1;
  std::size_t at = 0;
  // A large file's known size is read in stretches at once; the loop below
  // then reads from its end, to find the end of the file (or what it grew
  // by). Where the file came out shorter it is read again from the start,
  // as one that reports no size.
  if (stretch_count(static_cast<std::size_t>(known)) > 1) {
    const auto size = static_cast<std::size_t>(known);
    bytes.reserve(capacity);
    prefault_in_stretches(reinterpret_cast<char*>(bytes.data()), capacity);
    bytes.resize(capacity);
    const int read = read_stretches(file.get(), reinterpret_cast<char*>(bytes.data()), size);
    if (read > 0) return std::unexpected(std::error_code(read, std::generic_category()));
    if (read == 0 && ::lseek(file.get(), static_cast<off_t>(size), SEEK_SET) >= 0) at = size;
  }
  while (true) {
    if (capacity > max_bytes + 1) capacity = static_cast<std::size_t>(max_bytes) + 1;
    if (at == 0 && bytes.capacity() < capacity) {
      bytes.reserve(capacity);
      prefault(bytes.data(), capacity);
    }
    bytes.resize(capacity);
    const std::size_t before = at;
    if (!read_into(file.get(), reinterpret_cast<char*>(bytes.data()), capacity, at)) {
      return std::unexpected(last_error());
    }
    if (at > max_bytes) return std::unexpected(std::make_error_code(std::errc::file_too_large));
    if (at < capacity || at == before) break;  // the end of the file
    capacity = capacity < 65536 ? 65536 : capacity * 2;
  }
  bytes.resize(at);
  return bytes;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::error_code> read_file_bytes(const std::string& path,
                                                                         std::uint64_t max_bytes) {
  return read_whole<std::vector<std::uint8_t>>(path, max_bytes);
}

std::expected<std::string, std::error_code> read_file_text(const std::string& path,
                                                          std::uint64_t max_bytes) {
  return read_whole<std::string>(path, max_bytes);
}

}  // namespace base
