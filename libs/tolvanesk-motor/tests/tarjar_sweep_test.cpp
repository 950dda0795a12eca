// A word of page 1 of every clean corpus file redacted through
// `tolvanesk-motor run tarjar`: afterwards no byte search of the decoded
// file (qpdf --qdf --decode-level=all) finds it unless the report counts a
// copy, and page 1's content outside the marks renders as it did (PSNR of
// at least 30 dB at 72 dpi), and no operator names a resource the
// redaction removed. Refusals leave no file; a crash is never a
// result.
#include "base_testing/corpus.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

const std::string helper =
    std::string(TOLVANESK_SOURCE_DIR) + "/libs/tolvanesk-motor/tests/tarjar_hostile_fixtures.py";

// Lists the operators that name a resource their resources lack.
const std::string dangling_helper =
    std::string(TOLVANESK_SOURCE_DIR) + "/libs/tolvanesk-motor/tests/dangling_resources.py";

std::string q(const fs::path& p) { return shell_quote(p.string()); }

// The first word of five or more ASCII letters of page 1, as poppler reads it.
std::optional<std::string> first_word(const fs::path& pdf) {
  std::istringstream text(run_command("pdftotext -q -f 1 -l 1 " + q(pdf) + " -", 120,
                                      base_testing::ErrorOutput::discarded)
                              .output);
  for (std::string w; text >> w;) {
    if (w.size() >= 5 && std::all_of(w.begin(), w.end(), [](unsigned char c) { return std::isalpha(c) != 0; })) {
      return w;
    }
  }
  return std::nullopt;
}

struct Shard {
  std::string collection;
  unsigned part = 0;
  unsigned parts = 1;
};

void PrintTo(const Shard& s, std::ostream* out) { *out << s.collection << "-" << s.part; }

class HeavyTarjarSweep : public testing::TestWithParam<Shard> {};

// Pages whose rendering outside the found words changes for a reason the
// removal rules give, with that reason. A path that comes under a mark goes
// whole unless it is a frame or a background around the marks.
const std::map<std::string, std::string>& known_page_differences() {
  static const std::map<std::string, std::string> known = {
      {"qpdf/qpdf/qtest/qpdf/annotations-rotated-270.pdf",
       "a filled box that the mark over \"field\" covers in part goes whole"},
      {"qpdf/qpdf/qtest/qpdf/test80a2.pdf", "a field's frame that the mark over \"salad\" reaches goes whole"},
  };
  return known;
}

TEST_P(HeavyTarjarSweep, PageOneWordLeavesNoUncountedCopy) {
  for (const char* p : {"/usr/bin/python3", "qpdf", "pdftotext", "pdftoppm"}) TOLVANESK_REQUIRE_PROGRAM(p);
  const Shard& shard = GetParam();
  const base_testing::TempDir dir{"tarjar-sweep"};
  unsigned index = 0;
  unsigned redacted = 0;
  std::vector<std::string> bad;
  for (const base_testing::CorpusFile& file : base_testing::corpus_files()) {
    if (!file.plain() || !file.is_pdf() || !file.path.starts_with(shard.collection + "/")) continue;
    if (index++ % shard.parts != shard.part) continue;
    if (file.bytes > 8u << 20) continue;
    // The word is page 1's as poppler reads it, and poppler does not finish
    // reading this one.
    if (base_testing::poppler_hangs_on(file)) continue;
    const fs::path in = base_testing::corpus_path(file);
    const std::optional<std::string> word = first_word(in);
    if (!word) continue;
    const std::string options = R"({"termos":[")" + *word + R"("],"paginas":[1]})";
    const fs::path out = dir / "out.pdf";
    fs::remove(out);
    const auto found = motor_testing::run_motor("localizar", options, in, dir / "none.pdf");
    const auto r = motor_testing::run_motor("tarjar", options, in, out);
    if (r.status != 0) {
      // A refusal names its reason; a crash or an unreadable answer is a fault.
      if (r.report.is_discarded() && r.output.find(':') == std::string::npos) bad.push_back(file.path + ": " + r.output);
      if (fs::exists(out)) bad.push_back(file.path + ": a refusal wrote a file");
      continue;
    }
    ++redacted;
    const fs::path qdf = dir / "out.qdf";
    run_command("qpdf --qdf --decode-level=all --object-streams=disable " + q(out) + " " + q(qdf), 120,
                base_testing::ErrorOutput::discarded);
    // Outside PDF names (a word that is also a key, /Contents, stays one)
    // and qpdf's own comments.
    const std::string hits = run_command("grep -a -v '^%%' " + q(qdf) + " | grep -a -c -P -- " +
                                             shell_quote("(?<![/A-Za-z])" + *word),
                                         60)
                                 .output;
    const bool left = !hits.empty() && hits != "0\n";
    const bool counted = r.report["ainda_em"]["total"].get<std::uint64_t>() > 0 || !r.report["restantes"].empty();
    if (left && !counted) bad.push_back(file.path + ": \"" + *word + "\" still in the file and not counted");
    // No operator names a resource the redaction took away: each one
    // naming a missing resource was already so in the input. Lines are
    // compared without the path to the content, whose forms the
    // redaction may rename.
    const auto dangling = [&](const fs::path& pdf) -> std::optional<std::set<std::string>> {
      const auto listed =
          run_command("/usr/bin/python3 " + q(dangling_helper) + " " + q(pdf), 120, base_testing::ErrorOutput::discarded);
      if (listed.status != 0) return std::nullopt;
      std::set<std::string> lines;
      std::istringstream text(listed.output);
      for (std::string l; std::getline(text, l);) lines.insert(l.substr(0, l.rfind(' ')));
      return lines;
    };
    // A file the check cannot read is not judged; our output it must read.
    if (const auto dangling_before = dangling(in)) {
      const auto dangling_after = dangling(out);
      if (!dangling_after) bad.push_back(file.path + ": the resource check could not read the output");
      for (const std::string& l : dangling_after.value_or(std::set<std::string>{})) {
        if (!dangling_before->contains(l)) bad.push_back(file.path + ": names a resource it no longer has: " + l);
      }
    }
    // Page 1 outside the marks.
    // The found rectangles are in the page's units; pdftoppm draws a unit
    // as a point whatever the page's UserUnit.
    const std::string unit_text =
        run_command("/usr/bin/python3 -c " +
                        shell_quote("import sys, pikepdf\npdf = pikepdf.open(sys.argv[1])\n"
                                    "print(float(pdf.pages[0].obj.get('/UserUnit', 1)) or 1)") +
                        " " + q(in),
                    60, base_testing::ErrorOutput::discarded)
            .output;
    const double unit = unit_text.empty() ? 1.0 : std::max(std::atof(unit_text.c_str()), 1e-3);
    std::string boxes;
    if (!found.report.is_discarded()) {
      for (const auto& o : found.report["ocorrencias"]) {
        for (const auto& rc : o["retangulos"]) {
          if (rc[0].is_null() || rc[1].is_null() || rc[2].is_null() || rc[3].is_null()) continue;
          boxes += " " + std::to_string(rc[0].get<double>() / unit - 2) + " " + std::to_string(rc[1].get<double>() / unit - 2) +
                   " " + std::to_string(rc[2].get<double>() / unit + 2) + " " + std::to_string(rc[3].get<double>() / unit + 2);
        }
      }
    }
    // The page content only: the annotations under the marks leave with
    // them, whatever they covered elsewhere. The page as shown, its crop
    // box, is what the found rectangles are measured on.
    if (run_command("cd " + q(dir.path()) + " && pdftoppm -q -r 72 -cropbox -f 1 -l 1 -hide-annotations -png " + q(in) +
                        " a && pdftoppm -q -r 72 -cropbox -f 1 -l 1 -hide-annotations -png " + q(out) + " b",
                    300)
            .status != 0) {
      continue;
    }
    fs::path a, b;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string n = e.path().filename().string();
      if (n.starts_with("a-") && n.ends_with(".png")) a = e.path();
      if (n.starts_with("b-") && n.ends_with(".png")) b = e.path();
    }
    if (a.empty() || b.empty()) continue;
    const std::string psnr =
        run_command("/usr/bin/python3 " + q(helper) + " psnr " + q(a) + " " + q(b) + boxes, 120).output;
    fs::remove(a);
    fs::remove(b);
    if (psnr.empty() || std::stod(psnr) < 30) {
      if (known_page_differences().contains(file.path)) {
        RecordProperty("known_difference", file.path + ": " + known_page_differences().at(file.path));
      } else {
        bad.push_back(file.path + ": page 1 changed outside the marks, " + psnr);
      }
    }
  }
  std::string listing;
  for (const std::string& b : bad) listing += "\n  " + b;
  std::cout << shard.collection << " part " << shard.part << ": " << redacted << " redacted" << listing << "\n";
  EXPECT_TRUE(bad.empty()) << listing;
}

INSTANTIATE_TEST_SUITE_P(Corpus, HeavyTarjarSweep,
                         testing::Values(Shard{"pypdf"}, Shard{"pdfa"}, Shard{"signed"}, Shard{"xfa"},
                                         Shard{"qpdf", 0, 6}, Shard{"qpdf", 1, 6}, Shard{"qpdf", 2, 6},
                                         Shard{"qpdf", 3, 6}, Shard{"qpdf", 4, 6}, Shard{"qpdf", 5, 6}));

}  // namespace
