#include "base/file_bytes.hpp"

#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ReadFile, WholeContentWithinTheLimit) {
  const base_testing::TempDir dir;
  std::string large(300000, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
  struct Case {
    const char* name;
    std::string content;
    std::uint64_t limit;
    bool fits;
  };
  const Case cases[] = {
      {"empty", "", 0, true},
      {"small", "%PDF-1.7\n", 100, true},
      {"exactly the limit", "12345", 5, true},
      {"one byte over", "123456", 5, false},
      {"large", large, large.size(), true},
      {"large, one byte short of room", large, large.size() - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(dir / "f", c.content);
    const auto bytes = base::read_file_bytes(dir / "f", c.limit);
    const auto text = base::read_file_text(dir / "f", c.limit);
    if (c.fits) {
      ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
      ASSERT_TRUE(text.has_value()) << text.error().message();
      EXPECT_EQ(*text, c.content);
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.content);
    } else {
      ASSERT_FALSE(bytes.has_value());
      EXPECT_EQ(bytes.error(), std::errc::file_too_large);
      ASSERT_FALSE(text.has_value());
      EXPECT_EQ(text.error(), std::errc::file_too_large);
    }
  }
}

// Files of tens of megabytes are read in stretches at once: every byte in
// its place whatever stretch holds it (each 4-byte word holds its own
// index), a length that ends inside a page, and the limit as for any file.
TEST(ReadFile, LargeFilesWholeAndInPlace) {
  const base_testing::TempDir dir;
  for (const std::size_t size : {std::size_t{16} << 20, (std::size_t{37} << 20) + 12345}) {
    SCOPED_TRACE(size);
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i / 4) >> (8 * (i % 4)));
    write(dir / "large", content);
    const auto bytes = base::read_file_bytes(dir / "large", size);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    const std::string_view read(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    EXPECT_TRUE(read == content);
    const auto text = base::read_file_text(dir / "large", size);
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_TRUE(*text == content);
    const auto short_of_room = base::read_file_bytes(dir / "large", size - 1);
    ASSERT_FALSE(short_of_room.has_value());
    EXPECT_EQ(short_of_room.error(), std::errc::file_too_large);
  }
}

TEST(ReadFile, FailuresCarryTheSystemsError) {
  const base_testing::TempDir dir;
  const auto missing = base::read_file_text(dir / "missing", 100);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  const auto folder = base::read_file_text(dir.path(), 100);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), std::errc::is_a_directory);
}

// Files that report no size (a pipe, a file of /proc) are read to their end
// all the same, and the limit still holds.
TEST(ReadFile, FilesWithoutASize) {
  const base_testing::TempDir dir;
  const auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string sent(200000, 'x');
  for (const std::uint64_t limit : {sent.size(), sent.size() - 1}) {
    SCOPED_TRACE(limit);
    std::jthread writer([&] {
      // A reader that stops early closes the pipe under the writer.
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      std::ofstream out(fifo, std::ios::binary);
      out << sent;
    });
    const auto got = base::read_file_text(fifo, limit);
    if (limit >= sent.size()) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, sent);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), std::errc::file_too_large);
    }
  }
  const auto status = base::read_file_text("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->find("Name:"), std::string::npos);
}

// ---- writing whole files ----

std::string text_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The sibling at the caller's name: a leftover there (here a link to a file
// outside) is removed and never written through. Without following links,
// a link or a pipe at the name is replaced by the file, its target
// untouched. Extended attributes go with the content; a file with another
// hard link stays one file with both names.
// How many of the pages from `from` to `to` bytes into a mapping are in
// memory.
std::size_t resident_pages(const std::uint8_t* data, std::size_t from, std::size_t to) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in((to - from) / page);
  if (::mincore(const_cast<std::uint8_t*>(data) + from, to - from, in.data()) != 0)
    return ~std::size_t{0};
  return static_cast<std::size_t>(
      std::count_if(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; }));
}

// A buffer is mapped from its first whole page to its last, the parts
// before and after its whole 2 MiB stretches too, and what it held stays;
// nothing past it is touched. One under 256 KiB is left to its faults.
TEST(PrefaultPages, MapsTheWholeBufferAndKeepsWhatItHeld) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t mapped = 16 * mib;
  void* mapping =
      ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  auto* base_at = static_cast<std::uint8_t*>(mapping);
  const auto at = reinterpret_cast<std::uintptr_t>(base_at);
  std::uint8_t* aligned = base_at + (2 * mib - at % (2 * mib)) % (2 * mib);
  // Neither end on a page, nor on a 2 MiB stretch.
  const std::size_t head = 3 * page + 7;
  const std::size_t size = 9 * mib + 5 * page + 11;
  std::uint8_t* data = aligned + head;
  data[page] = 0xa5;
  data[size - 2] = 0x5a;
  base::prefault_pages(data, size);
  const std::size_t first = (head + page - 1) / page * page;
  const std::size_t last = (head + size) / page * page;
  EXPECT_EQ(resident_pages(aligned, first, last), (last - first) / page);
  EXPECT_EQ(resident_pages(aligned, last + page, 14 * mib), 0u);
  EXPECT_EQ(data[page], 0xa5);
  EXPECT_EQ(data[size - 2], 0x5a);
  EXPECT_EQ(data[4 * mib], 0);

  std::uint8_t* small = aligned + 12 * mib;
  base::prefault_pages(small, 128 * 1024);
  EXPECT_EQ(resident_pages(small, 0, 128 * 1024), 0u);
  ASSERT_EQ(::munmap(mapping, mapped), 0);
}

// The pages of a buffer a stream fills are mapped ahead of its reader, but
// never further than a little past the step it last began, so a stream that
// stops there leaves the rest unmapped. A short buffer is mapped a step at a
// time as each begins.
TEST(PagesAhead, MapsNoFurtherThanALittlePastTheReader) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  const std::size_t size = 96 * mib;
  void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  auto* data = static_cast<std::uint8_t*>(mapping);
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t limit = 8 * mib + base::PagesAhead::pages_ahead_window;
  {
    base::PagesAhead pages(data, size);
    pages.begin_step(0, 4 * mib);
    pages.begin_step(4 * mib, 4 * mib);
    // The mapping thread reaches its limit (its steps end on 2 MiB
    // stretches of memory, so the last may stop short of it by that much),
    // and goes no further while the reader stays.
    const std::size_t near_limit = limit - 2 * mib - page;
    for (int wait = 0; wait < 60000 && resident_pages(data, near_limit, near_limit + page) == 0;
         ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(resident_pages(data, near_limit, near_limit + page), 1u);
    EXPECT_EQ(resident_pages(data, limit, size), 0u);
  }
  EXPECT_EQ(resident_pages(data, limit, size), 0u);
  ASSERT_EQ(::munmap(mapping, size), 0);

  const std::size_t small = base::PagesAhead::pages_ahead_from - mib;
  mapping = ::mmap(nullptr, small, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  data = static_cast<std::uint8_t*>(mapping);
  {
    base::PagesAhead pages(data, small);
    pages.begin_step(mib, 2 * mib);
    EXPECT_EQ(resident_pages(data, mib, 3 * mib), 2 * mib / page);
    EXPECT_EQ(resident_pages(data, 3 * mib, small), 0u);
  }
  ASSERT_EQ(::munmap(mapping, small), 0);
}

TEST(ReplaceFile, WhatHoldsTheNameAndWhatTheNewFileKeeps) {
  const base_testing::TempDir dir;
  const base_testing::TempDir outside;
  write(outside / "theirs", "theirs");
  base::WriteFileOptions options;
  options.sibling_name = [](const std::string& target) { return target + ".saving"; };
  options.follow_links = false;
  options.mode = 0600;
  std::filesystem::create_symlink(outside / "theirs", dir / "doc.saving");
  std::filesystem::create_symlink(outside / "theirs", dir / "doc");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  for (const char* name : {"doc", "pipe"}) {
    SCOPED_TRACE(name);
    const auto written = base::replace_file_bytes((dir / name).string(), bytes_of("mine"), options);
    ASSERT_TRUE(written) << written.error().error.message();
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / name)));
    EXPECT_EQ(text_of(dir / name), "mine");
    EXPECT_EQ(mode_of(dir / name), 0600u);
  }
  EXPECT_EQ(text_of(outside / "theirs"), "theirs");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"doc", "pipe"}));

  write(dir / "marked", "old");
  ::chmod((dir / "marked").c_str(), 0640);
  const bool attributes = ::setxattr((dir / "marked").c_str(), "user.tolvanesk.test", "value", 5, 0) == 0;
  std::filesystem::create_hard_link(dir / "marked", outside / "other-name");
  const auto has_attribute = [&] {
    char value[8] = {};
    return ::getxattr((dir / "marked").c_str(), "user.tolvanesk.test", value, sizeof value) == 5;
  };
  // Two names: the file is written over, the other name sees it.
  ASSERT_TRUE(base::replace_file_bytes((dir / "marked").string(), bytes_of("new and longer"), {}));
  EXPECT_EQ(text_of(outside / "other-name"), "new and longer");
  EXPECT_EQ(std::filesystem::hard_link_count(dir / "marked"), 2u);
  // One name: a new file takes its place, with the old one's mode and
  // attributes.
  std::filesystem::remove(outside / "other-name");
  ASSERT_TRUE(base::replace_file_bytes((dir / "marked").string(), bytes_of("new"), {}));
  EXPECT_EQ(text_of(dir / "marked"), "new");
  EXPECT_EQ(mode_of(dir / "marked"), 0640u);
  if (attributes) {
    EXPECT_TRUE(has_attribute());
  }
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"doc", "marked", "pipe"}));
  EXPECT_EQ(names_in(outside.path()), std::vector<std::string>{"theirs"});
}

// A new file takes the first name nothing holds, a link that points nowhere
// counting as held; where every name is held nothing is replaced and
// nothing is left.
TEST(WriteNewFile, TakesTheFirstFreeNameAndNeverReplaces) {
  const base_testing::TempDir dir;
  const auto name = [&](int n) { return (dir / ("a" + std::to_string(n))).string(); };
  write(dir / "a0", "held");
  std::filesystem::create_symlink(dir / "nowhere", dir / "a1");
  base::WriteFileOptions options;
  options.flush = base::WriteFileOptions::Flush::Always;
  const auto written = base::write_new_file_bytes(name, 3, bytes_of("mine"), options);
  ASSERT_TRUE(written) << written.error().error.message();
  ASSERT_TRUE(written->has_value());
  EXPECT_EQ(**written, name(2));
  EXPECT_EQ(text_of(dir / "a2"), "mine");
  const auto full = base::write_new_file_bytes(name, 3, bytes_of("more"), options);
  ASSERT_TRUE(full);
  EXPECT_FALSE(full->has_value());
  EXPECT_EQ(text_of(dir / "a0"), "held");
  EXPECT_EQ(text_of(dir / "a2"), "mine");
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a0", "a1", "a2"}));
}

}  // namespace
