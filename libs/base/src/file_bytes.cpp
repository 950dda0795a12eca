#include "base/file_bytes.hpp"

#include "base/random.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace base {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Below this size a buffer comes from memory the process already holds.
constexpr std::size_t prefault_from = std::size_t{256} << 10;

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
    prefault_pages(data + begin, end - begin);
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
      prefault_pages(bytes.data(), capacity);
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

// ---- writing a whole file ----

std::unexpected<WriteFileFailure> failed(int error) {
  return std::unexpected(WriteFileFailure{std::error_code(error, std::generic_category()), {}});
}

std::unexpected<WriteFileFailure> failed(std::error_code error) { return std::unexpected(WriteFileFailure{error, {}}); }

// The file a save of `path` changes. With `follow`, symbolic links in its
// last part are followed (those of its folders the system follows itself;
// a link that points at nothing names the file a write creates) and the
// folder is made real, so that a new file made beside it lands beside the
// file itself. The system's error, or ELOOP, ENAMETOOLONG, EISDIR.
std::expected<std::string, int> resolved_target(std::string path, bool follow) {
  for (int links = 0; follow; ++links) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) break;
      return std::unexpected(errno);
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (links == 40) return std::unexpected(ELOOP);
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(errno);
    if (static_cast<std::size_t>(n) == target.size()) return std::unexpected(ENAMETOOLONG);
    target.resize(static_cast<std::size_t>(n));
    if (!target.starts_with('/')) {
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) target.insert(0, path, 0, slash + 1);
    }
    path = std::move(target);
  }
  if (path.empty() || path.ends_with('/')) return std::unexpected(EISDIR);
  if (!follow) return path;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) return std::unexpected(errno);
  std::string resolved(real);
  ::free(real);
  if (!resolved.ends_with('/')) resolved += '/';
  return resolved + path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// The process's umask, read without changing it (umask(2) would, for every
// thread at once).
mode_t process_umask() {
  const auto status = read_file_text("/proc/self/status", std::uint64_t{1} << 16);
  if (!status) return 022;
  const std::size_t at = status->find("\nUmask:");
  if (at == std::string::npos) return 022;
  return static_cast<mode_t>(std::strtoul(status->c_str() + at + 7, nullptr, 8) & 0777);
}

// Writes into a file that is there: over its bytes, then cut to their
// length where it is a regular file (flushed to the disk with `flush`), or
// to nothing where the write failed. Where a link at the name is not to be
// followed (a file found with its links followed already), it fails to
// open.
enum class AtTheName : std::uint8_t { Follow, NoLink };
std::expected<void, std::error_code> write_in_place(const std::string& path, std::span<const std::uint8_t> bytes, bool flush,
                                                    AtTheName at_the_name = AtTheName::Follow) {
  const int no_link = at_the_name == AtTheName::NoLink ? O_NOFOLLOW : 0;
  const Descriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | no_link));
  if (fd.get() < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
  auto written = write_all_bytes(fd.get(), bytes);
  if (S_ISREG(st.st_mode) && ::ftruncate(fd.get(), written ? static_cast<off_t>(bytes.size()) : 0) != 0 && written) {
    written = std::unexpected(last_error());
  }
  if (written && flush && S_ISREG(st.st_mode) && ::fsync(fd.get()) != 0) written = std::unexpected(last_error());
  return written;
}

// A new file's name beside `target`: hidden, the target's name (its first
// 200 bytes, within the longest name a folder takes), a random part.
std::string random_sibling_name(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::array<std::uint8_t, 6> random{};
  os_random_bytes(random);
  std::string name = target.substr(0, start) + "." + target.substr(start, 200) + ".";
  for (const std::uint8_t b : random) {
    constexpr std::string_view hex = "0123456789abcdef";
    name += hex[b >> 4];
    name += hex[b & 15];
  }
  return name + ".tmp";
}

// The new file until it takes its name: removed when it goes before that,
// unless kept.
class Sibling {
 public:
  Sibling() = default;
  Sibling(const Sibling&) = delete;
  Sibling& operator=(const Sibling&) = delete;
  ~Sibling() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // Creates it at 0600, exclusively and never through a link: at the name
  // `name_of` gives the target (where a leftover at that name, anything but
  // a folder, is removed first), or without one at a new random name. The
  // system's error, or 0.
  int create(const std::string& target, const SiblingName& name_of) {
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    if (name_of) {
      std::string path = name_of(target);
      if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR) return errno;
      fd_ = ::open(path.c_str(), flags, 0600);
      if (fd_ < 0) return errno;
      path_ = std::move(path);
      return 0;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::string path = random_sibling_name(target);
      fd_ = ::open(path.c_str(), flags, 0600);
      if (fd_ >= 0) {
        path_ = std::move(path);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }
  int fd() const { return fd_; }
  // Closes it; the system's error (a delayed write's among them), or 0.
  int close() {
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
  }
  // Leaves it where it is, and answers its name.
  std::string keep() { return std::exchange(path_, {}); }
  // Renames it over `target`; the system's error, or 0 (it is then no
  // longer this one's to remove).
  int rename_over(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
    path_.clear();
    return 0;
  }
  // Gives it the name `name` where nothing holds that name:
  // RENAME_NOREPLACE, or where the file system lacks it, a hard link and
  // the removal of the old name. The system's error (EEXIST for a name
  // taken), or 0.
  int publish_as(const std::string& name) {
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) return errno;
      if (::link(path_.c_str(), name.c_str()) != 0) return errno;
      ::unlink(path_.c_str());
    }
    path_.clear();
    return 0;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// The extended attributes of the old file (access control lists among
// them) carried to the new one. A name the file system or the user may not
// set is skipped: the content is what a save must not lose.
void copy_attributes(const std::string& from, int to) {
  const Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (source.get() < 0) return;
  const ssize_t size = ::flistxattr(source.get(), nullptr, 0);
  if (size <= 0 || size > (1 << 16)) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  const ssize_t n = ::flistxattr(source.get(), names.data(), names.size());
  if (n <= 0) return;
  for (std::size_t i = 0; i < static_cast<std::size_t>(n);) {
    const char* name = names.data() + i;
    i += std::strlen(name) + 1;
    const ssize_t length = ::fgetxattr(source.get(), name, nullptr, 0);
    if (length < 0 || length > (1 << 16)) continue;
    std::vector<char> value(static_cast<std::size_t>(length));
    const ssize_t got = ::fgetxattr(source.get(), name, value.data(), value.size());
    if (got < 0) continue;
    (void)::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0);
  }
}

// Gives the new file the old one's owner and group; false where they cannot
// be given (a user may not give a file away, nor a group it is not in).
bool take_owner(int fd, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  return (now.st_uid == old.st_uid && now.st_gid == old.st_gid) || ::fchown(fd, old.st_uid, old.st_gid) == 0;
}

// Writes the bytes and waits until the disk holds them: with `whole`, the
// file's times and size too (fsync), else its content and what reading it
// takes (fdatasync). The disk is set to work on every step as soon as it is
// written, while the next is copied: for a document of 94 MB that takes the
// wait after the last step from twice the time of writing them all down to
// a little more than it (one wait at the end was 220 ms on top of the
// writes, against 95 ms with the steps under way).
std::expected<void, std::error_code> write_to_disk(int fd, std::span<const std::uint8_t> bytes, bool whole) {
  constexpr std::size_t step = std::size_t{8} << 20;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    const std::span<const std::uint8_t> part = bytes.subspan(at, std::min(step, bytes.size() - at));
    if (auto written = write_all_bytes(fd, part); !written) return written;
    // Only a head start: where a file system has none of it, the wait
    // below does all.
    (void)::sync_file_range(fd, static_cast<off_t>(at), static_cast<off_t>(part.size()), SYNC_FILE_RANGE_WRITE);
  }
  if ((whole ? ::fsync(fd) : ::fdatasync(fd)) != 0) return std::unexpected(last_error());
  return {};
}

// Flushes the folder's entry of a file just renamed into it; a folder that
// cannot be flushed (some file systems refuse) changes nothing of the save.
void sync_folder(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) (void)::fsync(fd.get());
}

// The sibling given `mode`, or without one that of a file `old` describes,
// or (no old file) that of a plain create under the umask.
int set_mode(int fd, const WriteFileOptions& options, const struct stat* old) {
  const mode_t mode = options.mode ? *options.mode : old != nullptr ? old->st_mode : 0666 & ~process_umask();
  return ::fchmod(fd, mode & 07777) == 0 ? 0 : errno;
}

}  // namespace

namespace {

// prefault_pages, for one of the parts of a buffer mapped in turn: `huge`
// says whether its huge pages still come cheap, and is cleared for the
// parts after it once one did not.
void prefault_part(void* data, std::size_t size, bool& huge) {
#ifdef MADV_POPULATE_WRITE
  if (size < prefault_from) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + page - 1) / page * page;
  const std::uintptr_t last = (start + size) / page * page;
  if (last <= first) return;
  // False where the kernel cannot (before Linux 5.14): the pages are then
  // faulted in as they are written.
  const auto populate = [](std::uintptr_t from, std::uintptr_t to) {
    return to <= from ||
           ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
  };
#ifdef MADV_HUGEPAGE
  // The whole 2 MiB stretches inside the buffer are mapped as huge pages
  // where the system allows them (by default only when asked): one fault
  // and one clearing for 512 pages, which took a fifth off reading a
  // 94 MB document from a pipe. That holds for a huge page freed a moment
  // ago (0.02 ms for 2 MiB, against 0.6 ms in small pages); one the system
  // had handed back to the machine below a virtual one costs 4 ms, and a
  // page's raster of four of them took a simple page from 7 ms to 25 on a
  // busy machine. So the huge pages are mapped one at a time, and once one
  // costs more than small pages would, the rest is mapped in small pages.
  constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
  constexpr auto small_pages_cost = std::chrono::microseconds(1000);
  const std::uintptr_t huge_first = (start + huge_page - 1) / huge_page * huge_page;
  const std::uintptr_t huge_last = (start + size) / huge_page * huge_page;
  if (huge_last > huge_first) {
    if (!huge) {
      (void)::madvise(reinterpret_cast<void*>(huge_first), huge_last - huge_first, MADV_NOHUGEPAGE);
      (void)populate(first, last);
      return;
    }
    (void)::madvise(reinterpret_cast<void*>(huge_first), huge_last - huge_first, MADV_HUGEPAGE);
    if (!populate(first, huge_first)) return;
    for (std::uintptr_t at = huge_first; at < huge_last; at += huge_page) {
      const auto began = std::chrono::steady_clock::now();
      if (!populate(at, at + huge_page)) return;
      if (std::chrono::steady_clock::now() - began > small_pages_cost) {
        huge = false;
        (void)::madvise(reinterpret_cast<void*>(at + huge_page), huge_last - at - huge_page,
                        MADV_NOHUGEPAGE);
        (void)populate(at + huge_page, last);
        return;
      }
    }
    (void)populate(huge_last, last);
    return;
  }
#endif
  (void)populate(first, last);
#else
  (void)data;
  (void)size;
  (void)huge;
#endif
}

}  // namespace

void prefault_pages(void* data, std::size_t size) {
  bool huge = true;
  prefault_part(data, size, huge);
}

std::expected<void, std::error_code> write_all_bytes(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t w = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes = bytes.subspan(static_cast<std::size_t>(w));
  }
  return {};
}

PagesAhead::PagesAhead(void* data, std::size_t size)
    : data_(static_cast<std::uint8_t*>(data)), size_(size) {
  if (size_ < pages_ahead_from) return;
  try {
    mapper_ = std::jthread([this] { map_ahead(); });
  } catch (const std::system_error&) {
    // Mapped a step at a time by the reader instead.
  }
}

PagesAhead::~PagesAhead() {
  reached_.store(stopped);
  reached_.notify_one();
}

void PagesAhead::begin_step(std::size_t at, std::size_t n) {
  if (!mapper_.joinable()) {
    prefault_pages(data_ + at, std::min(n, size_ - std::min(at, size_)));
    return;
  }
  const std::size_t end = std::min(size_, at + n);
  if (end > reached_.load()) {
    reached_.store(end);
    reached_.notify_one();
  }
}

void PagesAhead::map_ahead() {
  // Steps end on whole 2 MiB stretches of memory, which prefault_pages asks
  // for as huge pages: a stretch cut between two steps would be left to
  // small pages.
  constexpr std::size_t step = std::size_t{4} << 20;
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data_);
  std::size_t mapped = 0;
  // Once a huge page came dear, the steps after it are laid on small pages.
  bool huge_pages = true;
  while (mapped < size_) {
    const std::size_t reached = reached_.load();
    if (reached == stopped) return;
    const std::size_t limit = std::min(size_, reached + pages_ahead_window);
    if (mapped >= limit) {
      reached_.wait(reached);
      continue;
    }
    std::size_t end = std::min(limit, mapped + step);
    if (end < size_) {
      const std::uintptr_t whole = (start + end) / huge * huge;
      if (whole > start + mapped) end = whole - start;
    }
    prefault_part(data_ + mapped, end - mapped, huge_pages);
    mapped = end;
  }
}

void widen_pipe(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

std::expected<std::size_t, std::error_code> lend_to_pipe(int fd, std::span<const std::uint8_t> bytes, bool wait) {
  if (bytes.empty()) return 0;
  iovec part{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
  for (;;) {
    const ssize_t n = ::vmsplice(fd, &part, 1, wait ? 0U : static_cast<unsigned>(SPLICE_F_NONBLOCK));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

std::expected<void, WriteFileFailure> replace_file_bytes(const std::string& path, std::span<const std::uint8_t> bytes,
                                                         const WriteFileOptions& options) {
  const bool always = options.flush == WriteFileOptions::Flush::Always;
  const bool follow = options.follow_links;
  // What the name opens, as the system follows it (the links of /proc,
  // such as /dev/stdout, lead to a pipe or a file no name of theirs spells).
  struct stat old {};
  bool replaces = (follow ? ::stat(path.c_str(), &old) : ::lstat(path.c_str(), &old)) == 0;
  if (!replaces && errno != ENOENT) return failed(errno);
  if (replaces && !S_ISREG(old.st_mode)) {
    // A pipe or a device is written into (a new file renamed over it would
    // take its place); a folder fails to open. Where links are not
    // followed, what holds the name (a link among them) is replaced, and a
    // folder fails the rename.
    if (follow) {
      if (auto written = write_in_place(path, bytes, false); !written) return failed(written.error());
      return {};
    }
    replaces = false;
  }
  const auto target = resolved_target(path, follow);
  if (!target) return failed(target.error());
  // Where the links' own names do not lead to the file the name opens (a
  // link of /proc, or one changed meanwhile), that file is written into.
  struct stat reached {};
  if (replaces && follow && (::stat(target->c_str(), &reached) != 0 || reached.st_dev != old.st_dev || reached.st_ino != old.st_ino)) {
    if (auto written = write_in_place(path, bytes, always); !written) return failed(written.error());
    return {};
  }
  // A file this process may not write stays refused, as writing into it
  // would be, although the folder would take a new file in its place.
  if (replaces && ::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0) return failed(errno);
  Sibling sibling;
  if (const int error = sibling.create(*target, options.sibling_name); error != 0) {
    // A file that may be written in a folder that takes no new one.
    if (replaces && (error == EACCES || error == EPERM) && options.no_sibling == WriteFileOptions::NoSibling::WriteInPlace) {
      if (auto written = write_in_place(*target, bytes, always); !written) return failed(written.error());
      return {};
    }
    return failed(error);
  }
  // Owner and group first: a change of owner clears the set-id bits, so
  // the mode follows.
  const bool owner_kept = !replaces || take_owner(sibling.fd(), old);
  if (replaces) copy_attributes(*target, sibling.fd());
  if (const int error = set_mode(sibling.fd(), options, replaces ? &old : nullptr); error != 0) return failed(error);
  // A file with other hard links (a new file would part it from them), or
  // whose owner or group the new file cannot be given, keeps its place and
  // is written over; the new file, flushed first, holds the whole new
  // content until that is done, and stays where the old one could not be
  // written.
  const bool over_the_old = replaces && (old.st_nlink > 1 || !owner_kept);
  // The new bytes reach the disk before the name does: without that a
  // crash soon after the rename can leave the name on an empty file where
  // the old bytes were. With Flush::WhenReplacingContent a new name, or one
  // of an empty file, loses nothing, and goes without.
  const bool flushed = always || over_the_old || (replaces && old.st_size > 0);
  if (auto written = flushed ? write_to_disk(sibling.fd(), bytes, always) : write_all_bytes(sibling.fd(), bytes); !written) {
    return failed(written.error());
  }
  if (const int error = sibling.close(); error != 0) return failed(error);
  if (over_the_old) {
    if (auto written = write_in_place(*target, bytes, true, AtTheName::NoLink); !written) {
      return std::unexpected(WriteFileFailure{written.error(), sibling.keep()});
    }
    return {};
  }
  if (const int error = sibling.rename_over(*target); error != 0) return failed(error);
  if (always) sync_folder(*target);
  return {};
}

std::expected<std::optional<std::string>, WriteFileFailure> write_new_file_bytes(const std::function<std::string(int)>& name, int names,
                                                                                 std::span<const std::uint8_t> bytes,
                                                                                 const WriteFileOptions& options) {
  const bool always = options.flush == WriteFileOptions::Flush::Always;
  const std::string first = name(0);
  Sibling sibling;
  if (const int error = sibling.create(first, options.sibling_name); error != 0) return failed(error);
  if (const int error = set_mode(sibling.fd(), options, nullptr); error != 0) return failed(error);
  if (auto written = always ? write_to_disk(sibling.fd(), bytes, true) : write_all_bytes(sibling.fd(), bytes); !written) {
    return failed(written.error());
  }
  if (const int error = sibling.close(); error != 0) return failed(error);
  for (int n = 0; n < names; ++n) {
    std::string candidate = n == 0 ? first : name(n);
    const int error = sibling.publish_as(candidate);
    if (error == 0) {
      if (always) sync_folder(candidate);
      return candidate;
    }
    if (error != EEXIST) return failed(error);
  }
  return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, std::error_code> read_file_bytes(const std::string& path,
                                                                         std::uint64_t max_bytes) {
  return read_whole<std::vector<std::uint8_t>>(path, max_bytes);
}

std::expected<std::string, std::error_code> read_file_text(const std::string& path,
                                                          std::uint64_t max_bytes) {
  return read_whole<std::string>(path, max_bytes);
}

}  // namespace base
