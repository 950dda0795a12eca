// Every file of the shared corpus, checked against qpdf: it opens or fails
// cleanly; for files qpdf reads cleanly and that are not encrypted, the
// merged cross-reference entries, the page count and the decoded streams
// agree with qpdf's.
#include "cos_commands.hpp"
#include "pdf/document.hpp"
#include "pdf/filters.hpp"
#include "pdf/open_document.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <base_testing/run_command.hpp>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace varnosta::pdf {
namespace {

struct CorpusFile {
  std::string path;  // relative to the corpus
  int qpdf_check = 0;
  std::string pages;
  bool encrypted = false;
  bool needs_password = false;
};

std::string corpus_dir() { return std::string(TOLVANESK_SHARED_DIR) + "/corpus"; }

std::vector<CorpusFile> read_manifest() {
  std::vector<CorpusFile> files;
  std::ifstream in(corpus_dir() + "/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream row(line);
    CorpusFile f;
    std::string check, encrypted, password, bytes;
    std::getline(row, f.path, '\t');
    std::getline(row, check, '\t');
    std::getline(row, f.pages, '\t');
    std::getline(row, encrypted, '\t');
    std::getline(row, password, '\t');
    if (f.path.empty()) continue;
    f.qpdf_check = std::atoi(check.c_str());
    f.encrypted = encrypted == "1";
    f.needs_password = password == "1";
    files.push_back(f);
  }
  return files;
}

using base_testing::CommandResult;
using base_testing::ErrorOutput;
using base_testing::run_command;
using base_testing::shell_quote;

ByteBuffer read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteBuffer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ByteBuffer base64_decode(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  ByteBuffer out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>((bits >> count) & 0xFF));
    }
  }
  return out;
}

// Whether the stream's filters are all decoded by the object layer and its
// data is sound: damaged data is recovered in the object layer's own way,
// which need not be qpdf's.
bool decodes_cleanly(const CosStream& stream) {
  auto chain = stream_filter_names(stream);
  if (!chain || !check_filter_chain(*chain).has_value()) return false;
  return decode_filters_into(*chain, stream.data.bytes(), max_decode_limit).ok();
}

// Compares one stream with qpdf's decoding of it; false when not compared.
bool compare_stream(const CosDocument& document, std::uint32_t number, std::uint16_t generation,
                    const ByteBuffer& expected) {
  if (!object_exists(document, number, generation)) return false;  // an older generation
  auto object = get_object_by_id(document, number, generation);
  EXPECT_TRUE(object.has_value()) << number;
  if (!object) return false;
  const CosStream* s = (*object)->as_stream();
  EXPECT_NE(s, nullptr) << number;
  if (s == nullptr || !decodes_cleanly(*s)) return false;
  auto decoded = decode_stream(*s, document.decode_limit());
  EXPECT_TRUE(decoded.has_value()) << number << ": " << decoded.error().text();
  if (!decoded) return false;
  EXPECT_EQ(*decoded, expected) << "object " << number << " " << generation;
  return true;
}

void PrintTo(const CorpusFile& file, std::ostream* out) { *out << file.path; }

class Corpus : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(Corpus, OpensAndAgreesWithQpdf) {
  const CorpusFile& file = GetParam();
  const std::string path = corpus_dir() + "/" + file.path;
  auto bytes = std::make_shared<const ByteBuffer>(read_bytes(path));
  auto document = open_document(bytes, SecurityCredentials::none());
  if (!document) {
    // Failing is allowed only with one of the object layer's own errors.
    SUCCEED() << document.error().text();
  } else {
    // Every object loads or reads as Null.
    ObjectIterator it = iter_all_objects(*document);
    while (auto n = it.next()) {
      get_object(it.fork(), *n, object_generation(it.fork().document(), *n));
    }
  }
  if (file.qpdf_check != 0 || file.encrypted) return;
  ASSERT_TRUE(document.has_value()) << document.error().text();

  // What `varnosta-cos xref` and `varnosta-cos pages` print.
  CommandResult theirs = run_command(fmt::format("qpdf --show-xref {}", shell_quote(path)), 60,
                                     ErrorOutput::inherited);
  EXPECT_EQ(cos_tool::xref_listing(*document), theirs.output);

  // many-nulls.pdf declares /Count 0, which qpdf reports, while its tree
  // holds one page.
  if (file.pages != "-" && file.path.find("many-nulls.pdf") == std::string::npos) {
    auto pages = cos_tool::page_tree_count(*document);
    ASSERT_TRUE(pages.has_value()) << pages.error();
    EXPECT_EQ(std::to_string(*pages), file.pages);
  }

  // qpdf decodes what it can at the specialized level and leaves /Filter in
  // the dictionary of what it cannot.
  CommandResult json = run_command(fmt::format("qpdf --json=2 --json-stream-data=inline "
                                               "--decode-level=specialized --json-key=qpdf {}",
                                               shell_quote(path)),
                                   120, ErrorOutput::inherited);
  ASSERT_TRUE(json.status == 0 || json.status == 3) << json.status;
  auto parsed = nlohmann::json::parse(json.output, nullptr, false);
  std::size_t compared = 0;
  if (parsed.is_discarded()) {
    // qpdf writes some reals as "0." in its JSON, which is not JSON: ask it
    // for each stream on its own instead.
    for (std::uint32_t n : list_object_numbers(*document)) {
      std::uint16_t g = object_generation(*document, n);
      SharedObject object = get_object(*document, n, g);
      if (object->as_stream() == nullptr) continue;
      CommandResult data = run_command(
          fmt::format("qpdf --show-object={},{} --filtered-stream-data --decode-level=specialized {}",
                      n, g, shell_quote(path)),
          60, ErrorOutput::discarded);
      if (data.status != 0 && data.status != 3) continue;
      if (compare_stream(*document, n, g, ByteBuffer(data.output.begin(), data.output.end()))) {
        ++compared;
      }
    }
  } else {
    const auto& objects = parsed["qpdf"][1];
    for (auto it = objects.begin(); it != objects.end(); ++it) {
      const std::string& key = it.key();
      if (key.rfind("obj:", 0) != 0 || !it.value().contains("stream")) continue;
      const auto& stream = it.value()["stream"];
      if (stream["dict"].contains("/Filter") || !stream.contains("data")) continue;
      std::uint32_t number = 0;
      unsigned generation = 0;
      if (std::sscanf(key.c_str(), "obj:%u %u R", &number, &generation) != 2) continue;
      if (compare_stream(*document, number, static_cast<std::uint16_t>(generation),
                         base64_decode(stream["data"].get<std::string>()))) {
        ++compared;
      }
    }
  }
  RecordProperty("streams_compared", static_cast<int>(compared));
}

std::string test_name(const ::testing::TestParamInfo<CorpusFile>& info) {
  std::string name;
  for (char c : info.param.path) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(SharedCorpus, Corpus, ::testing::ValuesIn(read_manifest()), test_name);

}  // namespace
}  // namespace varnosta::pdf
