// FieldName -> FieldValue as pdftk dump_data_fields_utf8 reads them, for the
// tests that judge our values beside pdftk's own fill.
#pragma once

#include <base_testing/run_command.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

namespace forms_tool_testing {

inline std::map<std::string, std::string> pdftk_values(const std::filesystem::path& file) {
  const auto r = base_testing::run_command("pdftk " + base_testing::shell_quote(file.string()) + " dump_data_fields_utf8", 120);
  EXPECT_EQ(r.status, 0) << r.output;
  std::map<std::string, std::string> out;
  std::istringstream lines(r.output);
  std::string line;
  std::string name;
  std::string value;
  auto finish = [&] {
    if (!name.empty()) out[name] = value;
    name.clear();
    value.clear();
  };
  while (std::getline(lines, line)) {
    if (line == "---") finish();
    if (line.rfind("FieldName: ", 0) == 0) name = line.substr(11);
    if (line.rfind("FieldValue: ", 0) == 0) value = line.substr(12);
  }
  finish();
  return out;
}

}  // namespace forms_tool_testing
