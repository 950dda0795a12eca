// `varnosta-sign fields` beside qpdf's form listing and pdfsig's list of
// signatures, on the signed files of the corpus and on the whole corpus.
#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using base_testing::run_command;
using base_testing::shell_quote;
using nlohmann::json;

const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-sign";

struct Listing {
  json fields;        // the tool's output; null when it failed
  std::string error;  // what it printed when it failed
};

Listing listing_of(const fs::path& file) {
  const auto result = run_command("timeout 20 " + shell_quote(tool) + " fields " + shell_quote(file.string()));
  if (result.status != 0) return {json(), result.output};
  return {json::parse(result.output, nullptr, false), ""};
}

json fields_of(const fs::path& file) { return listing_of(file).fields; }

// The signature fields of qpdf's form listing, once per field object (qpdf
// lists a field once per widget), in its order; none when qpdf cannot read
// the file.
std::optional<std::vector<std::pair<std::string, std::string>>> qpdf_signature_fields(const fs::path& file) {
  const auto result = run_command("timeout 60 qpdf --json=2 --json-key=acroform " + shell_quote(file.string()) +
                                  " 2>/dev/null");
  if (result.status != 0 && result.status != 3) return std::nullopt;
  const json out = json::parse(result.output, nullptr, false);
  if (out.is_discarded()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> fields;
  std::set<std::string> seen;
  for (const json& field : out["acroform"]["fields"]) {
    if (field.value("fieldtype", "") != "/Sig") continue;
    const std::string object = field.value("object", "");
    if (!seen.insert(object).second) continue;
    fields.emplace_back(object, field.value("fullname", ""));
  }
  return fields;
}

std::string object_ref(const json& object) {
  return object.is_string() ? object.get<std::string>() + " R" : std::string();
}

// Our fields that qpdf lists, in our order, and the names of those it
// leaves out (no page's Annots holds them).
void compare_with_qpdf(const fs::path& file, std::vector<std::string>* skipped) {
  const auto theirs = qpdf_signature_fields(file);
  if (!theirs) return;
  const Listing listing = listing_of(file);
  // Files the object layer does not open (its repair cases and passwords)
  // have no listing to compare; opening is not the listing's business.
  if (listing.fields.is_null() && (listing.error.find("no document catalog") != std::string::npos ||
                                   listing.error.find("password") != std::string::npos)) {
    return;
  }
  const json& ours = listing.fields;
  ASSERT_TRUE(ours.is_object()) << file << ": " << listing.error;
  std::set<std::string> listed_by_qpdf;
  for (const auto& [object, name] : *theirs) listed_by_qpdf.insert(object);
  std::vector<std::string> ours_listed;
  std::set<std::string> ours_objects;
  for (const json& field : ours["fields"]) {
    const std::string object = object_ref(field["object"]);
    ours_objects.insert(object);
    if (listed_by_qpdf.contains(object)) {
      ours_listed.push_back(field["name"].get<std::string>());
    } else if (skipped != nullptr) {
      skipped->push_back(field["name"].get<std::string>());
    }
  }
  std::vector<std::string> theirs_names;
  for (const auto& [object, name] : *theirs) {
    EXPECT_TRUE(ours_objects.contains(object)) << file << ": qpdf lists " << object << " (" << name << ")";
    theirs_names.push_back(name);
  }
  EXPECT_EQ(ours_listed, theirs_names) << file;
}

struct PdfsigRow {
  std::size_t signatures = 0;
};

std::map<std::string, std::size_t> pdfsig_counts() {
  std::map<std::string, std::size_t> counts;
  std::ifstream in(base_testing::corpus_dir() / "signed" / "PDFSIG.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    ++counts[line.substr(0, line.find('\t'))];
  }
  return counts;
}

// The signed files whose fields hold no applied signature: zeroed contents
// and the never-signed placeholder.
const std::set<std::string> unsigned_fields = {
    "pyhanko-coverage-anomalies-base.pdf",
    "node-signpdf-with-placeholder.pdf",
};

TEST(VarnostaSignFields, SignedCorpusFilesHaveThePdfsigSignaturesAndQpdfsNames) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const auto counts = pdfsig_counts();
  ASSERT_GE(counts.size(), 30u);
  for (const auto& [name, count] : counts) {
    const fs::path file = base_testing::corpus_dir() / "signed" / name;
    const json ours = fields_of(file);
    ASSERT_TRUE(ours.is_object()) << name;
    EXPECT_TRUE(ours["complete"].get<bool>()) << name;
    ASSERT_EQ(ours["fields"].size(), count) << name;
    std::size_t signed_fields = 0;
    for (const json& field : ours["fields"]) signed_fields += field["signed"].get<bool>() ? 1 : 0;
    EXPECT_EQ(signed_fields, unsigned_fields.contains(name) ? 0 : count) << name;
    compare_with_qpdf(file, nullptr);
  }
}

TEST(VarnostaSignFields, NamesAreThosePdfsigPrints) {
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  for (const char* name : {"pyhanko-minimal-two-fields-signed-twice.pdf", "pdfium-two_signatures.pdf",
                           "pdfcpu-testPAdES_BLTA.pdf"}) {
    const fs::path file = base_testing::corpus_dir() / "signed" / name;
    const auto result = run_command("timeout 60 pdfsig " + shell_quote(file.string()) + " 2>&1");
    std::vector<std::string> theirs;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
      const std::string marker = "  - Signature Field Name: ";
      if (line.starts_with(marker)) theirs.push_back(line.substr(marker.size()));
    }
    std::vector<std::string> ours;
    const json listing = fields_of(file);
    for (const json& field : listing["fields"]) ours.push_back(field["name"].get<std::string>());
    EXPECT_EQ(ours, theirs) << name;
  }
}

class HeavyFieldsCorpus : public testing::TestWithParam<base_testing::CorpusFile> {};

TEST_P(HeavyFieldsCorpus, AgreesWithQpdf) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const base_testing::CorpusFile& file = GetParam();
  if (!file.is_pdf() || file.needs_password) GTEST_SKIP() << "not a PDF qpdf opens without a password";
  std::vector<std::string> skipped;
  compare_with_qpdf(base_testing::corpus_path(file), &skipped);
  if (!skipped.empty()) {
    std::string list;
    for (const auto& name : skipped) list += (list.empty() ? "" : ", ") + name;
    RecordProperty("not_on_a_page", list);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, HeavyFieldsCorpus, testing::ValuesIn(base_testing::corpus_manifest().files),
                         base_testing::corpus_test_name<testing::TestParamInfo<base_testing::CorpusFile>>);

}  // namespace
