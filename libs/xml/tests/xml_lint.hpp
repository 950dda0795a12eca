#pragma once

#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

// Checks documents with xmllint, the well-formedness checker of libxml2, run
// with a timeout over temporary files.
namespace xml_lint {

struct Result {
  bool ok = false;     // well-formed: xmllint's exit status is 0
  bool clean = false;  // and it said nothing, not even a warning or a namespace error
  std::string output;
};

// Runs `xmllint --noout` over all documents at once.
inline Result check_all(const std::vector<std::string>& documents) {
  base_testing::TempDir dir("xml-test");
  std::string command = "xmllint --noout";
  for (std::size_t i = 0; i < documents.size(); ++i) {
    auto file = dir.file("doc" + std::to_string(i) + ".xml");
    std::ofstream out(file, std::ios::binary);
    out.write(documents[i].data(), static_cast<std::streamsize>(documents[i].size()));
    if (!out) return {false, false, "cannot write " + file.string()};
    command += " " + base_testing::shell_quote(file.string());
  }
  const base_testing::CommandResult run = base_testing::run_command(command, 60);
  Result result;
  result.output = run.output;
  result.ok = run.status == 0;
  result.clean = result.ok && result.output.empty();
  return result;
}

inline Result check(std::string_view document) { return check_all({std::string(document)}); }

}  // namespace xml_lint
