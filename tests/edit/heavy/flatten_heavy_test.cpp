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
  bool refused = false;          // the flattening is refused
  bool keeps_annotations = false;  // Poppler still lists other annotations
  bool renders_differ = false;   // a page's render falls under 38 dB
  bool keeps_fields = false;     // qpdf still lists fields
};

const std::map<std::string, KnownDifference>& known_differences() {
  static const std::map<std::string, KnownDifference> known = {
      // Three comments without an appearance, written inline: they can't be
      // drawn, so they stay.
      {"pypdf/024-annotations/annotated_pdf.pdf", {false, true, false, false}},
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
    const double by_mupdf = lowest_psnr(work, file, out.string(), pages, true);
    const double worst = std::min(by_poppler, by_mupdf);
    if (worst < lowest) {
      lowest = worst;
      lowest_file = name;
    }
    if (worst < 38.0) differing.insert(name);
    if (!expected.renders_differ) {
      EXPECT_GE(by_poppler, 38.0) << "pdftoppm";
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

    if (r.output != "0\n") {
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
               "lowest render %.1f dB (%s); %zu files differ as named\n",
               files.size(), flattened, pages_judged, refused, lowest, lowest_file.c_str(), differing.size());
  for (const auto& name : differing) std::fprintf(stderr, "  differs: %s\n", name.c_str());
}

}  // namespace
