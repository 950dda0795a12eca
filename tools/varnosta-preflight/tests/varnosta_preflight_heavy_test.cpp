// Every clean file of the shared corpus: checked at both levels, then
// converted; a conversion either refuses or passes the outside tools, with
// every font embedded and its pages rendered as before. An ordinary file
// (not made for PDF/A, signatures, XFA or JBIG2 tests) that Ghostscript
// turns into PDF/A-2b must convert.
#include "preflight_tool_checks.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

namespace {

using namespace preflight_tool_test;

class HeavyCorpusConversion : public ::testing::TestWithParam<base_testing::CorpusFile> {};

bool ordinary(const base_testing::CorpusFile& file) {
  return file.plain() && (file.path.starts_with("pypdf/") || file.path.starts_with("qpdf/"));
}

// Whether `gs -dPDFA=2` writes the file as PDF/A-2b: it exits 0 with the
// input's pages. Of a file without pages it makes one blank page, which is
// no conversion of that file.
bool ghostscript_converts(const base_testing::CorpusFile& file) {
  const std::filesystem::path definitions = "/usr/share/ghostscript/10.00.0/lib/PDFA_def.ps";
  const std::filesystem::path profile = "/usr/share/color/icc/ghostscript/srgb.icc";
  if (!base_testing::have_program("gs") || !std::filesystem::exists(definitions) || !std::filesystem::exists(profile)) {
    if (base_testing::checks_required()) ADD_FAILURE() << "Ghostscript (gs, libgs10-common) is missing";
    return false;
  }
  base_testing::TempDir dir;
  // The definitions file names the profile by its bare file name.
  std::filesystem::copy_file(definitions, dir / "PDFA_def.ps");
  std::filesystem::copy_file(profile, dir / "srgb.icc");
  const auto r = run_command("cd " + dir.path().string() +
                                 " && gs -q -dNOSAFER -dBATCH -dNOPAUSE -dPDFA=2 -dPDFACompatibilityPolicy=1 "
                                 "-sColorConversionStrategy=RGB -sDEVICE=pdfwrite -o out.pdf PDFA_def.ps " +
                                 shell_quote(base_testing::corpus_path(file).string()),
                             300);
  if (r.status != 0) return false;
  const auto pages = [&](const std::string& path) {
    return run_command("qpdf --show-npages " + shell_quote(path) + " 2>/dev/null").output;
  };
  const std::string in = pages(base_testing::corpus_path(file).string());
  return !in.empty() && in != "0\n" && in == pages((dir / "out.pdf").string());
}

TEST_P(HeavyCorpusConversion, ChecksAndConverts) {
  const base_testing::CorpusFile& file = GetParam();
  const std::string path = shell_quote(base_testing::corpus_path(file).string());
  for (const char* level : {"2b", "3b"}) {
    const auto start = std::chrono::steady_clock::now();
    const auto checked = preflight("check " + path + " --level " + level, 120);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0) << level;
    // 0 clean, 1 findings, 2 a file that can't be opened.
    EXPECT_TRUE(checked.status == 0 || checked.status == 1 || checked.status == 2) << checked.status << checked.output;
  }
  // A converted file the outside tools find fault with, by the end of its
  // path, with the one problem expected and why.
  const std::map<std::string, std::pair<std::string, std::string>> known = {
      {"veraPDF test suite 6-2-3-t01-fail-b.pdf",
       {"the output intent's profile can't be decoded",
        "the PDF/A output intent is judged by its profile's N alone, so its undecodable profile stays"}},
      {"xfa/pdfium-xfa_image_edit.pdf",
       {"page 1 at",
        "the editing session lays out a dynamic XFA form that was never laid out when it opens it, so the saved "
        "page shows the form that the input's empty page lacks"}},
  };
  std::string refusal;
  std::vector<std::string> problems = convert_corpus_file(file, true, &refusal);
  if (!refusal.empty() && ordinary(file) && ghostscript_converts(file)) {
    ADD_FAILURE() << "Ghostscript makes PDF/A-2b of it, the conversion refuses: " << refusal;
  }
  // The sweep's counts come from the report: converted, or the refusal.
  RecordProperty("outcome", refusal.empty() ? "converted" : refusal);
  for (const auto& [name, difference] : known) {
    if (!file.path.ends_with(name)) continue;
    const auto it = std::find_if(problems.begin(), problems.end(),
                                 [&](const std::string& p) { return p.starts_with(difference.first); });
    EXPECT_NE(it, problems.end()) << name << " no longer shows: " << difference.first << " (" << difference.second << ")";
    if (it != problems.end()) problems.erase(it);
  }
  for (const std::string& p : problems) ADD_FAILURE() << p;
}

std::vector<base_testing::CorpusFile> clean_pdf_files() {
  std::vector<base_testing::CorpusFile> out;
  for (const base_testing::CorpusFile& f : base_testing::corpus_files()) {
    if (f.clean() && f.is_pdf() && !f.needs_password) out.push_back(f);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Corpus, HeavyCorpusConversion, ::testing::ValuesIn(clean_pdf_files()),
                         base_testing::corpus_test_name<::testing::TestParamInfo<base_testing::CorpusFile>>);

}  // namespace
