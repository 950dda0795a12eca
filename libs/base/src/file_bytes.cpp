#include "base/file_bytes.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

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
  while (true) {
    if (capacity > max_bytes + 1) capacity = static_cast<std::size_t>(max_bytes) + 1;
    if (at == 0) {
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
