// varnosta-edit flatten --comments --fields over every file of the corpus's
// qpdf and pypdf folders whose pages list annotations (as pikepdf reads
// them), judged as the named files are: qpdf --check no worse than the
// manifest, every page's render by pdftoppm and mutool draw at 100 dpi at
// least 38 dB from the original's, Poppler listing only links afterwards,
// qpdf's JSON listing no field, and the new stream marked /VNMark
// /Flattened. Files that differ for a reason of their own are named.
#include "../flatten_judge.hpp"

#include "base_testing/corpus.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace flatten_judge;

// What a file may keep after flattening, and why.
struct KnownDifference {
  bool refused = false;            // the flattening is refused
  bool keeps_annotations = false;  // Poppler still lists other annotations
  bool poppler_differs = false;    // a page's pdftoppm render falls under 38 dB
  bool mupdf_differs = false;      // a page's mutool draw render falls under 38 dB, or mutool can't draw it
  bool keeps_fields = false;       // qpdf still lists fields
};

// As this sweep finds them, checked by the signs of each group.
// Flattening draws a field from its value where the form asks viewers to
// (NeedAppearances) or the stored look is missing or stale, as a viewer
// shows it: those pages ("drawn_again") differ from mutool's drawing of the
// original, which shows the stored appearances, and stay under 38 dB beside
// pdftoppm's, which draws the values with its own font metrics. 024's three
// comments have no appearance: they are drawn with the comment builders and
// flattened, and both peers draw the originals their own way. source2's
// /APEX:Zone annotation is no comment and has no appearance, so it stays and
// is named. manual-appearances' and minimal-signed-restricted's widgets
// stay with their fields (a signature, and appearances of their own that
// the form keeps); sample-form's check boxes left Off have no look for Off,
// so viewers draw nothing there and they go undrawn. button-set-broken's
// broken button set has widgets without appearances, drawn in their states
// and flattened with the rest, whose values are drawn again as in
// button-set: both peers differ.
// form-bad-fields-array and form-no-need-appearances-filled differ in
// pdftoppm alone: stored appearances that disagree with their values, which
// poppler draws again. mutool can't draw field-parse-errors, and
// pdflatex-forms differs in it.
const std::map<std::string, KnownDifference>& known_differences() {
  constexpr KnownDifference poppler{false, false, true, false, false};
  constexpr KnownDifference drawn_again{false, false, true, true, false};
  constexpr KnownDifference widgets_kept{false, true, false, false, true};
  constexpr KnownDifference mutool_fails{false, false, false, true, false};
  static const std::map<std::string, KnownDifference> known = {
      {"pypdf/010-pdflatex-forms/pdflatex-forms.pdf", drawn_again},
      {"pypdf/024-annotations/annotated_pdf.pdf", drawn_again},
      {"qpdf/examples/qtest/mod-info/files/source2.pdf", {false, true, false, false, false}},
      {"qpdf/qpdf/qtest/qpdf/button-set-broken-out.pdf", drawn_again},
      {"qpdf/qpdf/qtest/qpdf/button-set-broken.pdf", drawn_again},
      {"qpdf/qpdf/qtest/qpdf/button-set-out.pdf", drawn_again},
      {"qpdf/qpdf/qtest/qpdf/button-set.pdf", drawn_again},
      {"qpdf/qpdf/qtest/qpdf/default-da-q.pdf", drawn_again},
      {"qpdf/qpdf/qtest/qpdf/field-parse-errors-out.pdf", mutool_fails},
      {"qpdf/qpdf/qtest/qpdf/field-parse-errors.pdf", mutool_fails},
      {"qpdf/qpdf/qtest/qpdf/field-types.pdf", drawn_again},
      {"qpdf/qpdf/qtest/qpdf/form-bad-fields-array.pdf", poppler},
      {"qpdf/qpdf/qtest/qpdf/form-filled-with-atril.pdf", drawn_again},
      {"qpdf/qpdf/qtest/qpdf/form-no-need-appearances-filled.pdf", poppler},
      {"qpdf/qpdf/qtest/qpdf/json-changed-need-appearances.pdf", drawn_again},
      {"qpdf/qpdf/qtest/qpdf/manual-appearances.pdf", widgets_kept},
      {"qpdf/qpdf/qtest/qpdf/minimal-signed-restricted.pdf", widgets_kept},
      {"qpdf/qpdf/qtest/qpdf/more-choices.pdf", drawn_again},
      {"qpdf/qpdf/qtest/qpdf/need-appearances-more-out.pdf", drawn_again},
      {"qpdf/qpdf/qtest/qpdf/need-appearances-more.pdf", drawn_again},
      {"qpdf/qpdf/qtest/qpdf/need-appearances-more2.pdf", drawn_again},
      {"qpdf/qpdf/qtest/qpdf/need-appearances-more3.pdf", drawn_again},
      {"qpdf/qpdf/qtest/qpdf/need-appearances-out.pdf", drawn_again},
      {"qpdf/qpdf/qtest/qpdf/need-appearances-utf8.pdf", drawn_again},
      {"qpdf/qpdf/qtest/qpdf/need-appearances.pdf", drawn_again},
      {"qpdf/qpdf/qtest/qpdf/need-appearances2.pdf", drawn_again},
      {"qpdf/qpdf/qtest/qpdf/remove-acroform-out.pdf", drawn_again},
      {"qpdf/qpdf/qtest/qpdf/resource-from-dr.pdf", drawn_again},
      {"qpdf/qpdf/qtest/storage/field-types.pdf", drawn_again},
  };
  return known;
}

// The qpdf --check statuses from best to worst: clean, warnings, errors.
int check_rank(int status) { return status == 0 ? 0 : status == 3 ? 1 : 2; }

std::vector<std::string> annotated_files(const std::filesystem::path& dir) {
  const auto script = dir / "annotated.py";
  std::ofstream(script) << "import pikepdf, sys\n"
                           "for path in sys.argv[2:]:\n"
                           "    try:\n"
                           "        pdf = pikepdf.open(sys.argv[1] + '/' + path)\n"
                           "        if any(len(p.obj.get('/Annots', [])) > 0 for p in pdf.pages): print(path)\n"
                           "    except Exception:\n"
                           "        pass\n";
  std::string command = "/usr/bin/python3 " + q(script) + " " + q(base_testing::corpus_dir());
  for (const auto& file : base_testing::corpus_files()) {
    if ((file.path.starts_with("qpdf/") || file.path.starts_with("pypdf/")) && file.path.ends_with(".pdf") &&
        !file.needs_password) {
      command += " " + shell_quote(file.path);
    }
  }
  const auto r = run_command(command, 1200, base_testing::ErrorOutput::discarded);
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> out;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  return out;
}

TEST(HeavyFlattenSweep, AnnotatedCorpusFilesLookTheSameAndLoseTheirAnnotations) {
  for (const char* program : {"qpdf", "pdftoppm", "mutool"}) {
    TOLVANESK_REQUIRE(base_testing::have_program(program), program << " is not installed");
  }
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c \"import gi, pikepdf; gi.require_version('Poppler', '0.18')\"")
                        .status == 0,
                    "python3-gi with Poppler, and python3-pikepdf");
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  const std::vector<std::string> files = annotated_files(dir.path());
  ASSERT_GE(files.size(), 100u);
  std::map<std::string, int> manifest;
  for (const auto& file : base_testing::corpus_files()) manifest[file.path] = file.qpdf_check;
  std::set<std::string> differing;
  double lowest = 1e9;
  std::string lowest_file;
  int flattened = 0, refused = 0, pages_judged = 0;
  for (std::size_t n = 0; n < files.size(); ++n) {
    const std::string& name = files[n];
    SCOPED_TRACE(name);
    const auto known = known_differences().find(name);
    const KnownDifference expected = known != known_differences().end() ? known->second : KnownDifference{};
    const std::string file = corpus(name);
    const auto work = dir / std::to_string(n);
    std::filesystem::create_directories(work);
    const auto out = work / "flat.pdf";
    const auto r = run_command(fmt::format("{} flatten {} {} --comments --fields", tool(), q(file), q(out)), 600,
                               base_testing::ErrorOutput::merged);
    if (r.status != 0) {
      ++refused;
      if (!expected.refused) differing.insert(name);
      EXPECT_TRUE(expected.refused) << r.output;
      EXPECT_EQ(r.status, 2) << r.output;
      EXPECT_FALSE(std::filesystem::exists(out));
      continue;
    }
    ++flattened;
    EXPECT_FALSE(expected.refused);
    const int before_check = manifest.contains(name) ? manifest[name] : 0;
    const int after_check = run_command("qpdf --check " + q(out), 120).status;
    EXPECT_LE(check_rank(after_check), check_rank(before_check)) << "qpdf --check " << after_check;

    const int pages = page_count(out.string());
    pages_judged += pages;
    const double by_poppler = lowest_psnr(work, file, out.string(), pages, false);
    // mutool draw fails on the files it can't draw (the helper's own check).
    const double by_mupdf = expected.mupdf_differs ? 1e9 : lowest_psnr(work, file, out.string(), pages, true);
    for (const double psnr : {by_poppler, by_mupdf}) {
      if (psnr < lowest) {
        lowest = psnr;
        lowest_file = name;
      }
    }
    if (std::min(by_poppler, by_mupdf) < 38.0) differing.insert(name);
    EXPECT_EQ(by_poppler < 38.0, expected.poppler_differs) << "pdftoppm, lowest page " << by_poppler << " dB";
    if (!expected.mupdf_differs) {
      EXPECT_GE(by_mupdf, 38.0) << "mutool draw";
    }

    const auto before = poppler_annotations(work, file), after = poppler_annotations(work, out.string());
    ASSERT_EQ(before.size(), after.size());
    bool kept = false;
    for (std::size_t p = 0; p < after.size(); ++p) {
      kept = kept || after[p].size() != after[p].count("link");
      // Links are never flattened.
      EXPECT_EQ(after[p].count("link"), before[p].count("link")) << "page " << p + 1;
    }
    if (kept) differing.insert(name);
    EXPECT_EQ(kept, expected.keeps_annotations) << "Poppler lists annotations other than links";

    const bool fields_left = !field_pages(out.string()).empty();
    if (fields_left) differing.insert(name);
    EXPECT_EQ(fields_left, expected.keeps_fields) << "qpdf lists fields";

    const KnownDifference seen{false, kept, by_poppler < 38.0, !expected.mupdf_differs && by_mupdf < 38.0, fields_left};
    // What a file shows that the table does not say, in the table's form.
    if (seen.keeps_annotations != expected.keeps_annotations || seen.poppler_differs != expected.poppler_differs ||
        (!expected.mupdf_differs && seen.mupdf_differs) || seen.keeps_fields != expected.keeps_fields) {
      std::fprintf(stderr, "  seen: %s {false, %d, %d, %d, %d}\n", name.c_str(), seen.keeps_annotations,
                   seen.poppler_differs, seen.mupdf_differs, seen.keeps_fields);
    }
    // The first line of the answer is the count of what was flattened; the
    // lines after it name what could not be drawn.
    if (r.output.substr(0, r.output.find('\n')) != "0") {
      const auto qdf = work / "qdf.pdf";
      EXPECT_NE(run_command("qpdf --qdf --object-streams=disable " + q(out) + " " + q(qdf), 120).status, 2);
      std::ifstream in(qdf, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NE(text.find("/VNMark /Flattened"), std::string::npos);
    }
    std::filesystem::remove_all(work);
  }
  std::fprintf(stderr,
               "flattening sweep: %zu annotated files, %d flattened (%d pages rendered twice each), %d refused; "
               "lowest render %.1f dB (%s); %zu files differ, %zu named\n",
               files.size(), flattened, pages_judged, refused, lowest, lowest_file.c_str(), differing.size(),
               known_differences().size());
  for (const auto& name : differing) std::fprintf(stderr, "  differs: %s\n", name.c_str());
}

}  // namespace
