#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

// Checks documents with xmllint, the well-formedness checker of libxml2, run
// with a timeout over temporary files.
namespace xml_lint {

struct Result {
  bool ok = false;     // well-formed: xmllint's exit status is 0
  bool clean = false;  // and it said nothing, not even a warning or a namespace error
  std::string output;
};

// A directory that removes itself.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xml-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs `xmllint --noout` over all documents at once.
inline Result check_all(const std::vector<std::string>& documents) {
  TempDir dir;
  if (dir.path().empty()) return {false, false, "cannot make a temporary directory"};
  std::string command = "timeout 60 xmllint --noout";
  for (std::size_t i = 0; i < documents.size(); ++i) {
    auto file = dir.path() / ("doc" + std::to_string(i) + ".xml");
    std::ofstream out(file, std::ios::binary);
    out.write(documents[i].data(), static_cast<std::streamsize>(documents[i].size()));
    if (!out) return {false, false, "cannot write " + file.string()};
    command += " '" + file.string() + "'";
  }
  command += " 2>&1";
  Result result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {false, false, "cannot run xmllint"};
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  int status = ::pclose(pipe);
  result.ok = status == 0;
  result.clean = result.ok && result.output.empty();
  return result;
}

inline Result check(std::string_view document) { return check_all({std::string(document)}); }

}  // namespace xml_lint
