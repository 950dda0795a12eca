#pragma once

#include "brenvik/load_document.hpp"

#include "model_listing.hpp"
#include "model_test_support.hpp"

#include <base/utf8.hpp>
#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

// The shared corpus, qpdf's view of its files, and the comparison of a
// loaded document with that view.
namespace brenvik::testing {

namespace fs = std::filesystem;

using base_testing::corpus_dir;
using base_testing::CorpusFile;

// The manifest's page count of a file, "-" where qpdf gave none;
// many-nulls.pdf declares /Count 0, which qpdf reports, while its tree
// holds one page.
inline std::string manifest_pages(const CorpusFile& entry) {
  if (entry.path.ends_with("/many-nulls.pdf")) return "1";
  return entry.pages ? std::to_string(*entry.pages) : "-";
}

inline std::string read_file(const fs::path& path) { return base_testing::read_file_text(path); }

inline void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string quoted(const fs::path& path) { return base_testing::shell_quote(path.string()); }

// qpdf 11.3 writes some reals as "0.", which JSON does not allow (a digit
// now follows every point outside strings), and names with the raw bytes of
// the file (made valid UTF-8 here).
inline std::string lenient_json(const std::string& raw) {
  const std::string text = base::utf8_lossy(raw);
  std::string out;
  out.reserve(text.size() + 64);
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    out.push_back(c);
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '.' && i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
               (i + 1 >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
      out.push_back('0');
    }
  }
  return out;
}

inline std::string json_kind(const nlohmann::json& entry) {
  if (entry.contains("stream")) return "Stream";
  const nlohmann::json& v = entry["value"];
  if (v.is_null()) return "Null";
  if (v.is_boolean()) return "Boolean";
  if (v.is_number_integer()) return "Integer";
  if (v.is_number_float()) return "Real";
  if (v.is_array()) return "Array";
  if (v.is_object()) return "Dictionary";
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    if (s.starts_with("/")) return "Name";
    if (s.starts_with("u:") || s.starts_with("b:")) return "String";
    return "Reference";
  }
  return "?";
}

// The objects of a file by id with their kinds, as qpdf sees them.
inline std::optional<std::map<ObjectId, std::string>> qpdf_object_kinds(
    const fs::path& file, const std::string& password = {}) {
  std::string command = "qpdf --json=2 --json-key=qpdf ";
  if (!password.empty()) command += "--password=" + base_testing::shell_quote(password) + " ";
  const auto result = base_testing::run_command(command + quoted(file), 120, base_testing::ErrorOutput::discarded);
  if (result.status != 0 && result.status != 3) return std::nullopt;
  const nlohmann::json json = nlohmann::json::parse(lenient_json(result.output), nullptr, false);
  if (json.is_discarded() || !json.contains("qpdf") || json["qpdf"].size() < 2) return std::nullopt;
  std::map<ObjectId, std::string> kinds;
  for (const auto& [key, entry] : json["qpdf"][1].items()) {
    unsigned number = 0;
    unsigned generation = 0;
    if (std::sscanf(key.c_str(), "obj:%u %u R", &number, &generation) != 2) continue;
    kinds[ObjectId{number, static_cast<std::uint16_t>(generation)}] = json_kind(entry);
  }
  return kinds;
}

// What differs between the model's objects and qpdf's, leaving out what
// qpdf lists without the file holding it: references to missing objects
// (qpdf shows them as null), older generations of a number that a later
// update reused, and the Encrypt dictionary, which the model drops once it
// has decrypted the file.
inline std::vector<std::string> differences(const ModelDocument& document,
                                            const std::map<ObjectId, std::string>& qpdf) {
  std::vector<std::string> out;
  std::set<std::uint32_t> numbers;
  for (const auto& [id, object] : document.objects) numbers.insert(id.number);
  for (const auto& [id, kind] : qpdf) {
    const auto it = document.objects.find(id);
    if (it != document.objects.end()) {
      const std::string_view ours = object_variant_name(it->second);
      if (ours != kind) out.push_back(fmt::format("{} {}: qpdf {}, model {}", id.number, id.generation, kind, ours));
      continue;
    }
    if (kind == "Null") continue;
    if (numbers.contains(id.number)) continue;
    if (document.security && document.security->encrypt_number == id.number) continue;
    out.push_back(fmt::format("{} {}: only qpdf has it ({})", id.number, id.generation, kind));
  }
  for (const auto& [id, object] : document.objects) {
    if (!qpdf.contains(id)) out.push_back(fmt::format("{} {}: only the model has it", id.number, id.generation));
  }
  return out;
}

inline double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A load of a file's bytes, with the processor time it took.
struct TimedLoad {
  std::expected<ModelDocument, ModelError> document;
  double seconds = 0;
};

inline TimedLoad timed_load(const std::string& bytes, const LoadSettings& settings = {}) {
  const double start = cpu_seconds();
  auto document = load_text(bytes, settings);
  return {std::move(document), cpu_seconds() - start};
}

// The pages reached through the page tree, or "-" when it cannot be read.
inline std::string pages_of_document(const ModelDocument& document) {
  const auto count = brenvik_load::count_pages(document);
  return count ? std::to_string(*count) : "-";
}

// Loads the file's bytes and checks its objects against qpdf's JSON of it
// and its page count; true when the comparison could be made.
inline bool agrees_with_qpdf(const fs::path& file, const std::string& bytes, const std::string& pages,
                             const std::string& label) {
  auto doc = load_text(bytes);
  if (!doc) {
    ADD_FAILURE() << label << ": " << doc.error().message();
    return false;
  }
  const auto qpdf = qpdf_object_kinds(file);
  if (!qpdf) {
    ADD_FAILURE() << label << ": qpdf gave no JSON";
    return false;
  }
  const std::vector<std::string> diff = differences(*doc, *qpdf);
  EXPECT_TRUE(diff.empty()) << label << ": " << diff.size() << " differences, first: " << diff.front();
  EXPECT_EQ(pages_of_document(*doc), pages) << label;
  return true;
}

// Files the model reads differently from qpdf on purpose, by name.
inline const std::map<std::string, std::string>& known_differences() {
  static const std::map<std::string, std::string> known = {
      {"qpdf/qpdf/qtest/qpdf/filter-abbreviation.pdf",
       "its streams name /Fl, an abbreviation only inline images may use; the model refuses it"},
      {"qpdf/qpdf/qtest/qpdf/good17.pdf", "qpdf lists object 109, which the table marks free"},
      {"qpdf/qpdf/qtest/qpdf/good18.pdf", "qpdf lists object 109, which the table marks free"},
      {"qpdf/qpdf/qtest/qpdf/hybrid-xref.pdf",
       "object 109 is listed only by the hybrid stream of a section without /Prev, which is not read"},
      {"qpdf/qpdf/qtest/qpdf/object-stream-self-ref.pdf",
       "objects 1 and 2 share an offset in the object stream's header; the first pair owns it"},
  };
  return known;
}

}  // namespace brenvik::testing
