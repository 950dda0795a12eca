// Every clean file of the shared corpus: checked at both levels, then
// converted; a conversion either refuses or passes the outside tools, with
// every font embedded and its pages rendered as before. An ordinary file
// (not made for PDF/A, signatures, XFA or JBIG2 tests) that Ghostscript
// turns into PDF/A-2b must convert.
#include "preflight_tool_checks.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>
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

// A converted file the outside tools find fault with, by the end of its
// path, with the problem expected and why; a file may have several.
struct KnownDifference {
  std::string_view file;
  std::string_view problem;
  std::string_view reason;
};

constexpr std::string_view poppler_form =
    "NeedAppearances is set, so pdftotext reads poppler's own drawing of the fields: a text field's value (the "
    "UTF-8 bytes of \u03c0\u02ac in a PDFDocEncoding string) that poppler draws as \u00f7 and the redrawn field as "
    "\u00f7??, and the marks of the buttons that are on, which the redrawn buttons draw from their captions";
constexpr std::string_view poppler_list =
    "besides the form's text field and buttons, poppler writes every option of a list box, below its box too; the "
    "redrawn list shows the options its box has room for";
constexpr std::string_view small_page =
    "its page is smaller than 3 units, which the conversion grows to the 3 PDF/A's implementation limits ask "
    "for, so the renderings differ in size";

constexpr KnownDifference known_differences[] = {
    {"/need-appearances.pdf", "pdftotext keeps", poppler_form},
    {"/need-appearances-out.pdf", "pdftotext keeps", poppler_form},
    {"/need-appearances2.pdf", "pdftotext keeps", poppler_form},
    {"/need-appearances-more.pdf", "pdftotext keeps", poppler_form},
    {"/need-appearances-more-out.pdf", "pdftotext keeps", poppler_form},
    {"/need-appearances-more2.pdf", "pdftotext keeps", poppler_form},
    {"/need-appearances-utf8.pdf", "pdftotext keeps", poppler_form},
    {"/json-changed-need-appearances.pdf", "pdftotext keeps", poppler_form},
    {"/button-set-out.pdf", "pdftotext keeps", poppler_form},
    {"/button-set-broken-out.pdf", "pdftotext keeps", poppler_form},
    {"/more-choices.pdf", "pdftotext keeps", poppler_list},
    {"/resource-from-dr.pdf", "pdftotext keeps", poppler_list},
    {"/dr-with-indirect-item.pdf", "page 1 at", small_page},
    {"/dr-with-indirect-item-out.pdf", "page 1 at", small_page},
    {"veraPDF test suite 6-1-13-t09-fail-a.pdf", "page 1 at", small_page},
    {"/incremental-3.pdf", "pdftotext keeps",
     "its last update frees the page's content stream: pdftotext rebuilds the cross-reference table and reads the "
     "freed stream, while qpdf, mutool and the conversion find the page empty"},
    {"/incremental-3.pdf", "page 1 at", "pdftoppm draws the freed content stream (see above)"},
    {"/nontrivial-crypt-filter-decrypted.pdf", "pdftotext keeps",
     "PDF/A-2b takes out its PNG attachment with the file attachment annotation that shows it, whose appearance "
     "holds the words \"Click for attachment2\""},
    {"/object-stream-self-ref.pdf", "page 1 renders on one side only",
     "poppler can't read the input (an object stream that refers to itself); qpdf and the engine read it"},
    {"/reuse-xref-stream.pdf", "page 1 at",
     "its font is named Times-Italics, no standard name: poppler draws the input with a stand-in of its own, the "
     "output with the URW face the conversion embeds for it"},
    {"veraPDF test suite 6-2-11-4-1-t01-fail-a.pdf", "page 1 at",
     "the system has no TrajanPro, which the file doesn't embed: the conversion embeds a face that stands in for it"},
};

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
  std::string refusal;
  std::vector<std::string> problems = convert_corpus_file(file, true, &refusal);
  if (!refusal.empty() && ordinary(file) && ghostscript_converts(file)) {
    ADD_FAILURE() << "Ghostscript makes PDF/A-2b of it, the conversion refuses: " << refusal;
  }
  // The sweep's counts come from the report: converted, or the refusal.
  RecordProperty("outcome", refusal.empty() ? "converted" : refusal);
  for (const KnownDifference& known : known_differences) {
    if (!file.path.ends_with(known.file)) continue;
    const auto it = std::find_if(problems.begin(), problems.end(),
                                 [&](const std::string& p) { return p.starts_with(known.problem); });
    EXPECT_NE(it, problems.end()) << known.file << " no longer shows: " << known.problem << " (" << known.reason << ")";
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
