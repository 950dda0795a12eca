/*
 * Turns PDF text into shared buffers, opens text or saved bytes without a password, and runs the
 * qpdf program over saved bytes. A failed open is recorded as a non-fatal expectation and an empty
 * CosDocument is returned, so the calling test runs on. EXPECT_QPDF_CLEAN wraps qpdf_check and
 * shows qpdf's own output when the exit status is not 0.
 */
#pragma once

// Helpers of the save tests: opening PDF text, reading saved files back and
// checking them with qpdf.

#include "pdf/document.hpp"
#include "pdf/open_document.hpp"

#include <gtest/gtest.h>

#include <base_testing/read_file.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace varnosta::pdf::save_testing {

inline SharedBuffer buffer_of(std::string_view text) {
  return std::make_shared<const ByteBuffer>(text.begin(), text.end());
}

inline std::string text_of(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

inline CosDocument open_text(std::string_view text, std::uint64_t limit = max_decode_limit) {
  auto document = open_document(buffer_of(text), SecurityCredentials::none(), limit);
  EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().text());
  return document ? std::move(*document) : CosDocument{};
}

inline CosDocument reopen(const ByteBuffer& bytes) {
  auto document =
      open_document(std::make_shared<const ByteBuffer>(bytes), SecurityCredentials::none());
  EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().text());
  // Saved bytes must open without notices as well. front() is evaluated only when the expectation
  // fails, so it is not reached on an empty list.
  if (document) {
    EXPECT_TRUE(document->notices().empty()) << document->notices().front();
  }
  return document ? std::move(*document) : CosDocument{};
}

// The exit status of `qpdf --check` on the bytes, with its output.
struct QpdfCheck {
  // Stays -1 when the shell could not be started or did not exit normally, so it cannot pass for
  // status 0.
  int status = -1;
  std::string output;
};

inline QpdfCheck qpdf_check(const ByteBuffer& bytes) {
  namespace fs = std::filesystem;
  // The process id separates test programs that run at once, the counter the calls within one
  // program.
  static int counter = 0;
  const fs::path dir = fs::temp_directory_path() /
                       ("save-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
  fs::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the file is complete before qpdf
  // reads it.
  std::ofstream(dir / "file.pdf", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::string command = "timeout 60 qpdf --check '" + (dir / "file.pdf").string() + "' > '" +
                              (dir / "log").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  QpdfCheck result;
  if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.output = base_testing::read_file_text(dir / "log");
  fs::remove_all(dir);
  return result;
}

#define EXPECT_QPDF_CLEAN(bytes)                                     \
  do {                                                               \
    const auto check_ = ::varnosta::pdf::save_testing::qpdf_check(bytes); \
    EXPECT_EQ(check_.status, 0) << check_.output;                    \
  } while (false)

}  // namespace varnosta::pdf::save_testing
