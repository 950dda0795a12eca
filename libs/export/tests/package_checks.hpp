/*
 * Exported packages are checked here from the outside, with the command line tools unzip and
 * xmllint instead of the code under test. A test saves the bytes of an export to a file, then
 * checks the whole archive or reads back single entries by name. The checks record failures
 * without ending the test.
 */
#pragma once

#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace export_test {

// The stream is flushed and closed on return, so a command started next reads the whole file.
inline void save(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One entry's bytes, through unzip.
inline std::string zip_entry(const std::filesystem::path& file, const std::string& name) {
  std::string pattern;
  for (const char c : name) {
    // unzip takes the name as a wildcard pattern, in which [Content_Types].xml would stand for a
    // set of letters; it is passed as \[Content_Types\].xml.
    if (c == '[' || c == ']' || c == '*' || c == '?') pattern.push_back('\\');
    pattern.push_back(c);
  }
  // Error output is discarded to keep messages out of the entry's bytes. A missing entry gives an
  // empty string.
  return base_testing::run_command("unzip -p " + base_testing::shell_quote(file.string()) + " " +
                                       base_testing::shell_quote(pattern),
                                   60, base_testing::ErrorOutput::discarded)
      .output;
}

inline std::vector<std::string> zip_names(const std::filesystem::path& file) {
  const auto listed = base_testing::run_command("unzip -Z1 " + base_testing::shell_quote(file.string()), 60,
                                                base_testing::ErrorOutput::discarded);
  std::vector<std::string> names;
  std::istringstream in(listed.output);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

// The package tests as unzip and xmllint read it: an intact archive, every
// XML part well formed, no number attribute that is nan or inf. Returns the
// entry names in archive order.
inline std::vector<std::string> check_package(const std::filesystem::path& file) {
  EXPECT_EQ(base_testing::run_command("unzip -tq " + base_testing::shell_quote(file.string())).status, 0) << file;
  const std::vector<std::string> names = zip_names(file);
  // This finds cx="nan" or y="-INF", while the word bounds let a value such as "information" pass.
  static const std::regex non_finite(R"re(="[^"]*\b(nan|inf)\b)re", std::regex::icase);
  for (const std::string& name : names) {
    if (!name.ends_with(".xml") && !name.ends_with(".rels")) continue;
    const std::string xml = zip_entry(file, name);
    const base_testing::TempDir dir("export-part");
    const auto part = dir / "part.xml";
    save(part, std::vector<std::uint8_t>(xml.begin(), xml.end()));
    const auto lint = base_testing::run_command("xmllint --noout " + base_testing::shell_quote(part.string()));
    // An empty part fails here too, since XML needs a root element.
    EXPECT_EQ(lint.status, 0) << name << ": " << lint.output;
    EXPECT_FALSE(std::regex_search(xml, non_finite)) << name;
  }
  return names;
}

}  // namespace export_test
