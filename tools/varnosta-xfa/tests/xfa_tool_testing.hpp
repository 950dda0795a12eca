#pragma once

// What the varnosta-xfa tool tests share: the outside programs they run and
// the fixture PDFs they make from XDP texts.
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace varnosta::xfa_tool::tool_testing {

inline const std::string python = "/usr/bin/python3";
inline const std::string tests_dir = std::string(TOLVANESK_SOURCE_DIR) + "/tools/varnosta-xfa/tests";

inline std::filesystem::path web_dir() { return std::filesystem::path(TOLVANESK_SOURCE_DIR) / "web"; }

inline bool have_pikepdf() {
  return base_testing::run_command(python + " -c 'import pikepdf'", 30).status == 0;
}

inline bool have_pdfjs() {
  return std::filesystem::exists(web_dir() / "node_modules/pdfjs-dist/legacy/build/pdf.mjs");
}

// The front end's node when the install brought one, else the one on PATH.
inline std::string node_program() {
  const auto own = web_dir() / "node_modules/.bin/node";
  return std::filesystem::exists(own) ? own.string() : std::string("node");
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The XDP written into a one-page PDF as an XFA array (tests/xfa_pdf.py).
inline std::filesystem::path fixture_pdf(const std::string& xdp, const base_testing::TempDir& dir,
                                         const std::string& name) {
  const auto in = dir / (name + ".xdp");
  const auto out = dir / (name + ".pdf");
  write_file(in, xdp);
  const auto r = base_testing::run_command(python + " " + base_testing::shell_quote(tests_dir + "/xfa_pdf.py") + " " +
                                               base_testing::shell_quote(in.string()) + " " +
                                               base_testing::shell_quote(out.string()),
                                           120);
  EXPECT_EQ(r.output, "OK\n") << name;
  return out;
}

// "a[0].b[2]" as "a.b".
inline std::string without_indexes(std::string path) {
  for (std::size_t at; (at = path.find('[')) != std::string::npos;) {
    const std::size_t end = path.find(']', at);
    path.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  }
  return path;
}

}  // namespace varnosta::xfa_tool::tool_testing
