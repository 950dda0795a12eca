/*
 * Has Ghostscript convert corpus files to PDF/A-2b and runs the project's own checks over what it
 * wrote, so that a finding outside a file's list of accepted ones fails the test. The
 * parameterized tests hand their file to check_peer, which tests the requirements, then calls
 * ghostscript_findings to convert, reopen and check. Both fixtures run the same body; their
 * separate names let a test filter pick the short or the heavy set.
 */
#include "pdf/open_document.hpp"
#include "preflight/document_checks.hpp"
#include "preflight_fixtures.hpp"

#include <gtest/gtest.h>

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace preflight_test;
using Lines = std::vector<std::string>;

// What Ghostscript's PDF/A-2b output of a file may still be found to
// break, each with the reason Ghostscript gives it.
struct PeerFile {
  const char* path;
  Lines known;  // "clause|page|message" lines allowed in the findings
};

std::string name_of(const ::testing::TestParamInfo<PeerFile>& info) {
  std::string name = std::filesystem::path(info.param.path).stem().string();
  // GoogleTest takes only letters, digits and underscores here, so "minimal-document" becomes
  // "minimal_document". Names must also be unique within a suite, so two files with the same stem
  // can't share one.
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

Lines ghostscript_findings(const std::string& path) {
  base_testing::TempDir dir;
  // The definitions file names the profile by its bare file name.
  std::filesystem::copy_file("/usr/share/ghostscript/10.00.0/lib/PDFA_def.ps", dir / "PDFA_def.ps");
  std::filesystem::copy_file("/usr/share/color/icc/ghostscript/srgb.icc", dir / "srgb.icc");
  // The cd is needed because the definitions, the profile and out.pdf are all given by bare name.
  // PDFA_def.ps stands before the input so that its definitions are run first.
  const base_testing::CommandResult r = base_testing::run_command(
      "cd " + dir.path().string() +
          " && gs -q -dNOSAFER -dPDFA=2 -dPDFACompatibilityPolicy=1 -sColorConversionStrategy=RGB "
          "-sDEVICE=pdfwrite -o out.pdf PDFA_def.ps " +
          base_testing::shell_quote((base_testing::corpus_dir() / path).string()),
      300);
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string text = base_testing::read_file_text(dir / "out.pdf");
  auto document = pdf::open_document(varnosta::pdf_testing::bytes(text), pdf::SecurityCredentials::none());
  EXPECT_TRUE(document) << (document ? "" : document.error().text());
  // ASSERT_TRUE can't be used in a function that returns a value, so this return guards the
  // dereference below. The text is in no known list, so check_peer reports it as well.
  if (!document) return {"cannot open"};
  return finding_lines(preflight::check_pdfa_document(*document, PdfaLevel::Pdfa2b));
}

class GhostscriptPeer : public ::testing::TestWithParam<PeerFile> {};
class HeavyGhostscriptPeer : public ::testing::TestWithParam<PeerFile> {};

void check_peer(const PeerFile& file) {
  TOLVANESK_REQUIRE_PROGRAM("gs");
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE(std::filesystem::exists("/usr/share/ghostscript/10.00.0/lib/PDFA_def.ps"), "libgs10-common");
  TOLVANESK_REQUIRE(std::filesystem::exists("/usr/share/color/icc/ghostscript/srgb.icc"), "libgs-common");
  // The comparison goes one way: a known line that no longer turns up doesn't fail the test, and
  // one entry covers repeated findings.
  for (const std::string& line : ghostscript_findings(file.path)) {
    EXPECT_NE(std::find(file.known.begin(), file.known.end(), line), file.known.end()) << file.path << ": " << line;
  }
}

TEST_P(GhostscriptPeer, OutputHasOnlyKnownFindings) { check_peer(GetParam()); }
TEST_P(HeavyGhostscriptPeer, OutputHasOnlyKnownFindings) { check_peer(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Sample, GhostscriptPeer,
    ::testing::Values(PeerFile{"pypdf/001-trivial/minimal-document.pdf", {}},
                      PeerFile{"pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf", {}}),
    name_of);

INSTANTIATE_TEST_SUITE_P(
    Corpus, HeavyGhostscriptPeer,
    ::testing::Values(PeerFile{"pypdf/013-reportlab-overlay/reportlab-overlay.pdf", {}},
                      PeerFile{"pypdf/022-pdfkit/pdfkit.pdf", {}},
                      // Ghostscript copies annotations that have no
                      // appearance stream as they are.
                      PeerFile{"pypdf/024-annotations/annotated_pdf.pdf",
                               {"6.3.3|1|A Text annotation has no appearance stream",
                                "6.3.3|1|A Highlight annotation has no appearance stream",
                                "6.3.3|1|A Ink annotation has no appearance stream"}}),
    name_of);

}  // namespace
