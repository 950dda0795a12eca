#pragma once

// The font checks against the corpus: the font kinds pdffonts reports
// beside those tovrin-fonts loads, and the text pdftotext reads beside the
// text tovrin-fonts shows.

#include "base_testing/run_command.hpp"

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrin::interpret::testing {

inline std::string fonts_tool() {
  std::string path = TOLVANESK_BIN_DIR;
  path += "/tovrin-fonts";
  return path;
}

// A corpus file's full path (appended in place, for the same g++ 12 misreading).
inline std::string corpus_file_path(std::string_view relative) {
  std::string path = TOLVANESK_SHARED_DIR;
  path += "/corpus/";
  path += relative;
  return path;
}

// tovrin-fonts with its arguments. Appended to a named string: g++ 12
// misreads `std::string(...) + "..."` chains as reads past the temporary
// (-Warray-bounds).
inline std::string fonts_command(std::initializer_list<std::string_view> parts) {
  std::string command = fonts_tool();
  for (const std::string_view part : parts) command += part;
  return command;
}

using FontObject = std::pair<int, int>;

// pdffonts' Type 1 and Type 1C fonts by object, as the program variant we
// should load: not embedded Standard, embedded Type1Program, Type 1C Cff.
inline std::map<FontObject, std::string> pdffonts_variants(const std::string& path) {
  std::map<FontObject, std::string> out;
  const auto result = base_testing::run_command("pdffonts " + base_testing::shell_quote(path), 60,
                                                base_testing::ErrorOutput::discarded);
  std::istringstream in(result.output);
  std::string line;
  for (int skip = 0; skip < 2 && std::getline(in, line); ++skip) {
  }
  while (std::getline(in, line)) {
    if (line.size() < 60) continue;
    const std::string type = line.substr(37, 17);
    std::istringstream tail(line.substr(54));
    std::string encoding, emb, sub, uni, object;
    int generation = 0;
    tail >> encoding;
    // The encoding column may hold spaces ("Custom" never does; "Identity-H" neither).
    tail >> emb >> sub >> uni >> object >> generation;
    // "[none]": a font written directly in a resource dictionary, which has
    // no object to be found by here.
    if (object == "[none]") continue;
    const int number = std::atoi(object.c_str());
    const bool type1 = type.rfind("Type 1 ", 0) == 0 || type.rfind("Type 1C ", 0) == 0;
    if (!type1 || type.rfind("Type 1C (OT)", 0) == 0) continue;
    if (type.rfind("Type 1C", 0) == 0) {
      out[{number, generation}] = "Cff";
    } else {
      out[{number, generation}] = emb == "yes" ? "Type1Program" : "Standard";
    }
  }
  return out;
}

// Whether every font pdffonts lists is a Type 1 or Type 1C font (the kinds
// this build loads), and it lists one at least.
inline bool only_type1_fonts(const std::string& path) {
  const auto result = base_testing::run_command("pdffonts " + base_testing::shell_quote(path), 60,
                                                base_testing::ErrorOutput::discarded);
  std::istringstream in(result.output);
  std::string line;
  int rows = 0;
  for (int n = 0; std::getline(in, line); ++n) {
    if (n < 2 || line.size() < 60) continue;
    const std::string type = line.substr(37, 17);
    const bool type1 = (type.rfind("Type 1 ", 0) == 0 || type.rfind("Type 1C ", 0) == 0);
    if (!type1) return false;
    ++rows;
  }
  return rows > 0;
}

// One font line of `tovrin-fonts list`: its object, kind and the word
// after it, and the whole line.
struct ListedFont {
  FontObject object;
  std::string kind;
  std::string variant;
  std::string line;
};

inline std::vector<ListedFont> listed_fonts(const std::string& path, int seconds, int* status) {
  std::vector<ListedFont> out;
  const auto result = base_testing::run_command(fonts_command({" list ", base_testing::shell_quote(path)}), seconds,
                                                base_testing::ErrorOutput::discarded);
  if (status) *status = result.status;
  std::istringstream in(result.output);
  std::string line;
  while (std::getline(in, line)) {
    const auto at = line.find(" obj ");
    if (at == std::string::npos) continue;
    std::istringstream words(line.substr(at + 5));
    ListedFont font;
    words >> font.object.first >> font.object.second >> font.kind >> font.variant;
    font.line = line;
    out.push_back(std::move(font));
  }
  return out;
}

// Our variants by object, from `tovrin-fonts list`.
inline std::map<FontObject, std::string> our_variants(const std::string& path, int seconds, int* status) {
  std::map<FontObject, std::string> out;
  for (const ListedFont& f : listed_fonts(path, seconds, status)) out[f.object] = f.kind == "Type1" ? f.variant : f.kind;
  return out;
}

// The pages whose annotations draw text with fonts of their own (the list's
// "page N annot" lines): text our page walk does not reach.
inline std::set<int> pages_with_annotation_fonts(const std::string& path, int seconds) {
  std::set<int> out;
  const auto result = base_testing::run_command(fonts_command({" list ", base_testing::shell_quote(path)}), seconds,
                                                base_testing::ErrorOutput::discarded);
  std::istringstream in(result.output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string page, marker;
    int number = 0;
    if (words >> page >> number >> marker && page == "page" && marker == "annot") out.insert(number);
  }
  return out;
}

inline std::string non_space(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out.push_back(c);
  }
  return out;
}

// The share of b's bytes that a holds too (as multisets): how much of the
// reference text b the text a has; 1 for an empty b.
inline double shared_share(const std::string& a, const std::string& b) {
  if (b.empty()) return 1;
  std::map<char, long> count;
  for (const char c : a) ++count[c];
  long common = 0;
  for (const char c : b) {
    if (count[c] > 0) {
      --count[c];
      ++common;
    }
  }
  return static_cast<double>(common) / static_cast<double>(b.size());
}

inline std::string our_text(const std::string& path, int page, int seconds, int* status) {
  const auto r = base_testing::run_command(fonts_command({" show ", base_testing::shell_quote(path), " ",
                                                              std::to_string(page), " --text"}),
                                           seconds, base_testing::ErrorOutput::discarded);
  if (status) *status = r.status;
  return non_space(r.output);
}

inline std::string pdftotext_page(const std::string& path, int page) {
  const auto r = base_testing::run_command("pdftotext -raw -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                               " " + base_testing::shell_quote(path) + " -",
                                           60, base_testing::ErrorOutput::discarded);
  return non_space(r.output);
}

}  // namespace tovrin::interpret::testing
