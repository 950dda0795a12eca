#include "pdf/open_document.hpp"
#include "preflight/document_checks.hpp"
#include "preflight_fixtures.hpp"

#include <gtest/gtest.h>

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace preflight_test;

// One line of the PDF/A folder's EXPECTED.tsv.
struct Verdict {
  std::string path;
  std::string profile;  // "PDF/A-1b", "PDF/A-2b"
  std::string clause;
  bool pass = false;
};

std::vector<Verdict> read_verdicts() {
  std::vector<Verdict> out;
  std::ifstream in(base_testing::corpus_dir() / "pdfa" / "EXPECTED.tsv");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "path\tprofile\tclause\texpected");
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (true) {
      const std::size_t tab = line.find('\t', at);
      fields.push_back(line.substr(at, tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    EXPECT_EQ(fields.size(), 4u) << line;
    if (fields.size() != 4) continue;
    out.push_back({fields[0], fields[1], fields[2], fields[3] == "pass"});
  }
  return out;
}

// The corpus keeps the two XFA files of the PDF/A-2b folders in xfa/ only.
std::filesystem::path verdict_file(const Verdict& v) {
  const std::filesystem::path in_pdfa = base_testing::corpus_dir() / "pdfa" / v.path;
  if (std::filesystem::exists(in_pdfa)) return in_pdfa;
  return base_testing::corpus_dir() / v.path;
}

struct Outcome {
  bool opened = false;
  std::vector<preflight::PdfaFinding> findings;
  double seconds = 0;
};

Outcome check_corpus_file(const Verdict& v) {
  Outcome o;
  const std::string text = base_testing::read_file_text(verdict_file(v));
  const auto start = std::chrono::steady_clock::now();
  auto document = pdf::open_document(varnosta::pdf_testing::bytes(text), pdf::SecurityCredentials::none());
  if (document) {
    o.opened = true;
    o.findings = preflight::check_pdfa_document(*document, PdfaLevel::Pdfa2b);
  }
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return o;
}

// A pass file agrees when nothing is found; a fail file when something is
// found under the clause its name gives.
bool agrees(const Verdict& v, const Outcome& o) {
  if (!o.opened) return false;
  if (v.pass) return o.findings.empty();
  for (const preflight::PdfaFinding& f : o.findings) {
    if (f.clause == v.clause) return true;
  }
  return false;
}

std::string name_of(const Verdict& v) { return std::filesystem::path(v.path).filename().string(); }

// Every PDF/A-2b verdict of the clauses the checks once left unread: the
// stream framing, the fonts' programs, the output intents' profiles and
// the packet header, both the files meant to pass and those meant to fail.
TEST(PdfaCorpus, ClauseFilesAgree) {
  TOLVANESK_REQUIRE_CORPUS();
  const std::set<std::string> clauses = {"6.1.7.1",  "6.2.11.4.1", "6.2.11.4.2", "6.2.11.5",
                                         "6.2.11.6", "6.2.3",      "6.6.2.1",    "6.6.2.3.2"};
  std::size_t seen = 0;
  for (const Verdict& v : read_verdicts()) {
    if (v.profile != "PDF/A-2b" || !clauses.contains(v.clause)) continue;
    ++seen;
    const Outcome o = check_corpus_file(v);
    EXPECT_TRUE(agrees(v, o)) << name_of(v) << " (" << (v.pass ? "pass" : "fail") << " " << v.clause
                              << "): " << ::testing::PrintToString(finding_lines(o.findings));
  }
  EXPECT_GE(seen, 30u);
}

// Files whose verdict the checks don't reach, by file name, with the
// reason; none today.
const std::map<std::string, std::string> known_misses = {};

TEST(HeavyPdfaCorpus, VerdictsAgree) {
  TOLVANESK_REQUIRE_CORPUS();
  std::size_t counted = 0;
  std::size_t agreed = 0;
  std::vector<std::string> misses;
  for (const Verdict& v : read_verdicts()) {
    if (v.profile != "PDF/A-2b") continue;
    const Outcome o = check_corpus_file(v);
    EXPECT_LT(o.seconds, 10.0) << v.path;
    ++counted;
    if (agrees(v, o)) {
      ++agreed;
      continue;
    }
    misses.push_back(name_of(v));
    EXPECT_TRUE(known_misses.contains(name_of(v)))
        << v.path << " (" << (v.pass ? "pass" : "fail") << " " << v.clause
        << "): " << ::testing::PrintToString(finding_lines(o.findings));
  }
  ASSERT_GT(counted, 0u);
  EXPECT_GE(agreed * 100, counted * 97) << agreed << " of " << counted;
  RecordProperty("agreement", std::to_string(agreed) + " of " + std::to_string(counted));
  for (const auto& [name, reason] : known_misses) {
    EXPECT_NE(std::find(misses.begin(), misses.end(), name), misses.end()) << name << " now agrees: " << reason;
  }
}

}  // namespace
