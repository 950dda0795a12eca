#include "base/file_bytes.hpp"

#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>

#include <csignal>

#include <fstream>
#include <string>
#include <string_view>
#include <thread>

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

}  // namespace
