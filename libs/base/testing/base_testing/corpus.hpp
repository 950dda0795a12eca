#pragma once

// The shared corpus of real PDF files and its manifest, which says what
// qpdf makes of each file.

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#if !defined(TOLVANESK_SHARED_DIR) || !defined(TOLVANESK_SOURCE_DIR)
#error "TOLVANESK_SHARED_DIR names the folder of the shared corpus, TOLVANESK_SOURCE_DIR the source tree"
#endif

namespace base_testing {

// One line of MANIFEST.tsv.
struct CorpusFile {
  std::string path;          // relative to the corpus folder
  int qpdf_check = 0;        // the exit status of `qpdf --check`: 0 clean, 3 warnings, 2 errors
  std::optional<std::uint64_t> pages;  // `qpdf --show-npages`; none where qpdf gave none
  bool encrypted = false;
  bool needs_password = false;  // qpdf opens it only with a user password
  std::uint64_t bytes = 0;

  bool clean() const { return qpdf_check == 0; }
  // Clean and unencrypted: the files whose structure qpdf reports in full.
  bool plain() const { return qpdf_check == 0 && !encrypted; }
  bool is_pdf() const { return path.ends_with(".pdf"); }
};

// The files poppler does not finish reading. shared-unnamed-field.pdf's form
// is a chain of 25 fields each listing the next twice as its kid: poppler
// builds a field for every path down the chain, 2^25 of them, whenever it
// loads a page (pdftotext, pdfinfo and its GLib reading alike).
inline bool poppler_hangs_on(const CorpusFile& file) { return file.path.ends_with("shared-unnamed-field.pdf"); }

// How GoogleTest shows a file that a test is run with.
inline void PrintTo(const CorpusFile& file, std::ostream* out) { *out << file.path; }

// The name of the test of one file in a test suite over corpus files: its
// path in letters, digits and underscores, and its place in the list.
template <typename ParamInfo>
std::string corpus_test_name(const ParamInfo& info) {
  std::string name;
  for (const char c : info.param.path) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name.push_back(word ? c : '_');
  }
  return name + "_" + std::to_string(info.index);
}

inline std::filesystem::path corpus_dir() {
  return std::filesystem::path(TOLVANESK_SHARED_DIR) / "corpus";
}

inline std::filesystem::path corpus_path(const CorpusFile& file) { return corpus_dir() / file.path; }

struct CorpusManifest {
  std::vector<CorpusFile> files;
  std::string problem;  // why the manifest could not be read in full; empty when it was
};

namespace corpus_detail {

template <typename Number>
bool read_number(std::string_view text, Number& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

inline bool read_flag(std::string_view text, bool& out) {
  if (text != "0" && text != "1") return false;
  out = text == "1";
  return true;
}

}  // namespace corpus_detail

// Reads a manifest. Any line that does not have the six columns in their
// forms makes `problem` say so: a changed format must not read as files
// with zero pages.
inline CorpusManifest read_corpus_manifest(const std::filesystem::path& manifest_file) {
  CorpusManifest manifest;
  std::ifstream in(manifest_file);
  if (!in) {
    manifest.problem = "cannot read " + manifest_file.string();
    return manifest;
  }
  std::string line;
  std::getline(in, line);
  if (line != "path\tqpdf_check_exit\tpages\tencrypted\tneeds_password\tbytes") {
    manifest.problem = "unexpected column names: " + line;
    return manifest;
  }
  for (int number = 2; std::getline(in, line); ++number) {
    if (line.empty()) continue;
    std::vector<std::string_view> fields;
    std::string_view rest = line;
    while (true) {
      const std::size_t tab = rest.find('\t');
      fields.push_back(rest.substr(0, tab));
      if (tab == std::string_view::npos) break;
      rest.remove_prefix(tab + 1);
    }
    CorpusFile file;
    std::uint64_t pages = 0;
    const bool ok = fields.size() == 6 && !fields[0].empty() &&
                    corpus_detail::read_number(fields[1], file.qpdf_check) &&
                    (fields[2] == "-" || corpus_detail::read_number(fields[2], pages)) &&
                    corpus_detail::read_flag(fields[3], file.encrypted) &&
                    corpus_detail::read_flag(fields[4], file.needs_password) &&
                    corpus_detail::read_number(fields[5], file.bytes);
    if (!ok) {
      manifest.problem = "line " + std::to_string(number) + " is not in the manifest's form: " + line;
      return manifest;
    }
    file.path = std::string(fields[0]);
    if (fields[2] != "-") file.pages = pages;
    manifest.files.push_back(std::move(file));
  }
  if (manifest.files.empty()) manifest.problem = manifest_file.string() + " lists no files";
  return manifest;
}

// The manifest of the shared corpus, read once.
inline const CorpusManifest& corpus_manifest() {
  static const CorpusManifest manifest = read_corpus_manifest(corpus_dir() / "MANIFEST.tsv");
  return manifest;
}

inline std::vector<CorpusFile> corpus_files() { return corpus_manifest().files; }

// The files of the corpus that the default test run checks, as listed in
// libs/base/testing/corpus_sample.txt; the whole corpus is for the heavy run.
inline std::filesystem::path corpus_sample_list() {
  return std::filesystem::path(TOLVANESK_SOURCE_DIR) / "libs/base/testing/corpus_sample.txt";
}

inline std::vector<std::string> read_corpus_sample_list(const std::filesystem::path& list) {
  std::vector<std::string> paths;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() != '#') paths.push_back(line);
  }
  return paths;
}

inline const std::vector<std::string>& corpus_sample_paths() {
  static const std::vector<std::string> paths = read_corpus_sample_list(corpus_sample_list());
  return paths;
}

inline bool in_corpus_sample(std::string_view path) {
  for (const std::string& p : corpus_sample_paths()) {
    if (p == path) return true;
  }
  return false;
}

// The manifest's lines of the sample, or of every other file: a test over
// the corpus runs the first by default and the second as a heavy test.
inline std::vector<CorpusFile> corpus_sample() {
  std::vector<CorpusFile> out;
  for (const CorpusFile& f : corpus_manifest().files) {
    if (in_corpus_sample(f.path)) out.push_back(f);
  }
  return out;
}

inline std::vector<CorpusFile> corpus_outside_sample() {
  std::vector<CorpusFile> out;
  for (const CorpusFile& f : corpus_manifest().files) {
    if (!in_corpus_sample(f.path)) out.push_back(f);
  }
  return out;
}

}  // namespace base_testing
