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

// The clause of a verdict as the checks here cite it; nothing when the
// checks don't look at that clause. 6.2.11.4.1 is font embedding (cited as
// 6.2.11.4), 6.2.9.3 PostScript XObjects (cited as 6.2.9); the subset and
// CIDSet rules of 6.2.11.4.2, the form XObject and reference XObject rules
// of 6.2.9.1 and 6.2.9.2 and the clauses missing from the list are not
// checked.
std::optional<std::string> checked_clause(const std::string& clause) {
  static const std::set<std::string> cited = {
      "6.1.2",  "6.1.3",  "6.1.7.1", "6.1.7.2", "6.1.13",  "6.2.3",     "6.2.4.3",   "6.2.4.4", "6.2.5",
      "6.2.8",  "6.2.10", "6.3.1",   "6.3.2",   "6.3.3",   "6.4.1",     "6.5.1",     "6.5.2",   "6.6.2.1",
      "6.6.2.3.1", "6.6.2.3.3", "6.6.3", "6.6.4", "6.8",
  };
  if (clause == "6.2.11.4.1") return "6.2.11.4";
  if (clause == "6.2.9.3") return "6.2.9";
  if (cited.contains(clause)) return clause;
  return std::nullopt;
}

struct Outcome {
  bool opened = false;
  std::vector<preflight::PdfaFinding> findings;
  double seconds = 0;
};

Outcome check_corpus_file(const std::string& path) {
  Outcome o;
  const std::string text = base_testing::read_file_text(base_testing::corpus_dir() / path);
  const auto start = std::chrono::steady_clock::now();
  auto document = pdf::open_document(varnosta::pdf_testing::bytes(text), pdf::SecurityCredentials::none());
  if (document) {
    o.opened = true;
    o.findings = preflight::check_pdfa_document(*document, PdfaLevel::Pdfa2b);
  }
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return o;
}

bool agrees(const Verdict& v, const std::string& clause, const Outcome& o) {
  if (v.pass) return o.opened && o.findings.empty();
  if (!o.opened) return false;
  for (const preflight::PdfaFinding& f : o.findings) {
    if (f.clause == clause) return true;
  }
  return false;
}

// Files whose verdict the checks here don't reach, by file name, with the
// reason. Each file says what its test breaks; the checks follow their own
// rules, which are narrower than the test suite's in places and cite some
// breaches under another clause.
const std::string stream_keys_only =
    "6.1.7.1 is cited only for a stream dictionary with an F or FFilter key; the stream's framing isn't read";
const std::string glyphs_not_read =
    "embedding is judged by a font-file entry in the descriptor; the program's glyphs aren't matched with the text";
const std::string intent_components_only =
    "the first PDF/A output intent is read only for its number of components (N, else the profile header's colour "
    "space); the profile itself isn't validated";
const std::string device_colour_clause =
    "DeviceRGB or DeviceGray without a PDF/A output intent is cited as 6.2.3 (device colour without an output "
    "intent); only DeviceCMYK also gets a 6.2.4.3 finding then";
const std::map<std::string, std::string> known_misses = {
    {"veraPDF test suite 6-1-7-1-t01-fail-a.pdf", stream_keys_only + " (the end of line after the stream keyword)"},
    {"veraPDF test suite 6-1-7-1-t03-fail-a.pdf", stream_keys_only + " (Length against the data)"},
    {"veraPDF test suite 6-2-10-t01-fail-g.pdf",
     "a page group's blending colour space is judged only when there is no PDF/A output intent; it isn't compared "
     "with the intent's profile"},
    {"veraPDF test suite 6-2-11-4-1-t02-fail-a.pdf", glyphs_not_read},
    {"veraPDF test suite 6-2-11-4-1-t02-fail-e.pdf", glyphs_not_read},
    {"veraPDF test suite 6-2-3-t01-fail-b.pdf", intent_components_only},
    {"veraPDF test suite 6-2-3-t02-fail-a.pdf",
     "the first PDF/A output intent with a DestOutputProfile decides; later intents aren't compared with it"},
    {"veraPDF test suite 6-2-3-t03-fail-a.pdf", intent_components_only + " (its device class)"},
    {"veraPDF test suite 6-2-4-3-t01-fail-a.pdf", device_colour_clause},
    {"veraPDF test suite 6-2-4-3-t01-fail-c.pdf", device_colour_clause},
    {"veraPDF test suite 6-2-4-3-t01-fail-j.pdf", device_colour_clause},
    {"veraPDF test suite 6-2-4-3-t03-fail-a.pdf", device_colour_clause},
    {"veraPDF test suite 6-2-4-4-t01-fail-a.pdf",
     "a DeviceN space with a DeviceCMYK alternate and no output intent is device colour (6.2.3, 6.2.4.3); 6.2.4.4 is "
     "cited only for a Separation defined twice and for DeviceN colorants missing from Colorants"},
    {"veraPDF test suite 6-2-4-3-t03-fail-d.pdf",
     "device colour is found through colour operators, colour-space resources and colour-space entries; a path "
     "painted in the initial fill colour, with no colour operator, isn't device colour to the survey"},
    {"veraPDF test suite 6-2-4-3-t02-pass-b.pdf",
     "every form XObject is surveyed for device colour, also one that no content stream draws: its DeviceCMYK "
     "beside an RGB output intent is cited as 6.2.4.3"},
    {"veraPDF test suite 6-3-3-t02-fail-a.pdf",
     "an appearance dictionary needs an N entry; other entries beside it (D, R) aren't refused"},
    {"veraPDF test suite 6-3-3-t02-fail-b.pdf",
     "the value of an appearance's N isn't examined, so a button's N that is a stream, not a subdictionary, "
     "passes"},
    {"veraPDF test suite 6-4-1-t01-fail-a.pdf",
     "a widget's A action is refused only when it is of a forbidden type (6.5.1); 6.4.1 is cited only for "
     "NeedAppearances"},
    {"veraPDF test suite 6-4-1-t01-fail-b.pdf", "a widget's additional actions are cited as 6.5.2, not 6.4.1"},
    {"veraPDF test suite 6-6-2-1-t01-fail-b.pdf",
     "the xpacket header isn't read (its bytes attribute); 6.6.2.1 is cited only when there is no readable "
     "Metadata stream"},
    {"veraPDF test suite 6-6-2-1-t01-fail-c.pdf",
     "the xpacket header isn't read (its encoding attribute); 6.6.2.1 is cited only when there is no readable "
     "Metadata stream"},
};

TEST(PdfaCorpus, SampleAgreesWithTheVerdicts) {
  TOLVANESK_REQUIRE_CORPUS();
  const std::set<std::string> sample = {
      "veraPDF test suite 6-1-2-t01-fail-a.pdf",  "veraPDF test suite 6-3-2-t01-fail-a.pdf",
      "veraPDF test suite 6-6-2-1-t01-fail-a.pdf", "veraPDF test suite 6-2-4-3-t01-pass-a.pdf",
      "veraPDF test suite 6-2-10-t01-pass-a.pdf",
  };
  std::size_t seen = 0;
  for (const Verdict& v : read_verdicts()) {
    if (!sample.contains(std::filesystem::path(v.path).filename().string())) continue;
    ++seen;
    const Outcome o = check_corpus_file(v.path);
    EXPECT_TRUE(agrees(v, *checked_clause(v.clause), o)) << v.path << ": " << ::testing::PrintToString(finding_lines(o.findings));
  }
  EXPECT_EQ(seen, sample.size());
}

TEST(HeavyPdfaCorpus, VerdictsAgree) {
  TOLVANESK_REQUIRE_CORPUS();
  std::size_t counted = 0;
  std::size_t agreed = 0;
  std::vector<std::string> misses;
  for (const Verdict& v : read_verdicts()) {
    const Outcome o = check_corpus_file(v.path);
    EXPECT_LT(o.seconds, 10.0) << v.path;
    const std::optional<std::string> clause = checked_clause(v.clause);
    if (v.profile != "PDF/A-2b" || !clause) continue;
    ++counted;
    if (agrees(v, *clause, o)) {
      ++agreed;
      continue;
    }
    const std::string name = std::filesystem::path(v.path).filename().string();
    misses.push_back(name);
    EXPECT_TRUE(known_misses.contains(name))
        << v.path << " (" << (v.pass ? "pass" : "fail") << " " << v.clause
        << "): " << ::testing::PrintToString(finding_lines(o.findings));
  }
  ASSERT_GT(counted, 0u);
  // 110 of 131 files agree; every other one is listed above.
  EXPECT_GE(agreed, 110u) << agreed << " of " << counted;
  RecordProperty("agreement", std::to_string(agreed) + " of " + std::to_string(counted));
  for (const auto& [name, reason] : known_misses) {
    EXPECT_NE(std::find(misses.begin(), misses.end(), name), misses.end()) << name << " now agrees: " << reason;
  }
}

}  // namespace
