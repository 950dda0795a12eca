// The page text readers over the whole clean corpus beside pdftotext, on
// hostile pages, and on running text of growing length.
#include "edit_commands.hpp"
#include "../text_agreement.hpp"

#include "base_testing/corpus.hpp"
#include "base_testing/require.hpp"
#include "edit/page_text.hpp"
#include "edit/paragraphs.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdio>
#include <set>

// clang says so through __has_feature, g++ through __SANITIZE_ADDRESS__.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EDIT_HEAVY_SANITIZED 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define EDIT_HEAVY_SANITIZED 1
#endif

namespace varnosta::edit_text {
namespace {

// Files whose pages pdftotext reads differently, each for a reason of its
// own; the sweep fails when one of them agrees.
const std::set<std::string> known_differences = {
    // Glyphs beyond the page box: pdftotext leaves out what falls outside
    // the crop box (a row of 40 W of which 24 are on the page).
    "qpdf/compare-for-test/qtest/compare/diff-data-size-unc.pdf",
    "qpdf/compare-for-test/qtest/compare/diff-data-size.pdf",
    "qpdf/compare-for-test/qtest/compare/diff-data-unc.pdf",
    "qpdf/compare-for-test/qtest/compare/diff-data.pdf",
    "qpdf/compare-for-test/qtest/compare/diff-id.pdf",
    "qpdf/compare-for-test/qtest/compare/diff-non-stream.pdf",
    "qpdf/compare-for-test/qtest/compare/diff-num-objects.pdf",
    "qpdf/compare-for-test/qtest/compare/diff-object-type.pdf",
    "qpdf/compare-for-test/qtest/compare/diff-stream-dict.pdf",
    "qpdf/compare-for-test/qtest/compare/ostream1.pdf",
    "qpdf/compare-for-test/qtest/compare/ostream2.pdf",
    "qpdf/compare-for-test/qtest/compare/zlib-9.pdf",
    "qpdf/compare-for-test/qtest/compare/zlib-new-id.pdf",
    "qpdf/compare-for-test/qtest/compare/zlib-new-id1.pdf",
    "qpdf/compare-for-test/qtest/compare/zlib-new-id2.pdf",
    "qpdf/compare-for-test/qtest/compare/zlib-ng.pdf",
    "qpdf/compare-for-test/qtest/compare/zlib.pdf",
    // Text that poppler does not extract (drawn under or outside what it
    // keeps of the page).
    "pypdf/007-imagemagick-images/imagemagick-images.pdf",
    "qpdf/qpdf/qtest/qpdf/fax-decode-parms.pdf",
    // A damaged cross-reference that poppler rebuilds; the page's content
    // is not reached through the tables this reader keeps.
    "qpdf/qpdf/qtest/qpdf/incremental-3.pdf",
    // Test files of font and transparency rules whose text poppler reads
    // differently (fonts without usable widths or maps, text in groups).
    "pdfa/PDF_A-2b/6.1_File_structure/6.1.13_Implementation_limits/veraPDF test suite 6-1-13-t03-fail-a.pdf",
    "pdfa/PDF_A-2b/6.1_File_structure/6.1.13_Implementation_limits/veraPDF test suite 6-1-13-t04-fail-b.pdf",
    "pdfa/PDF_A-2b/6.2_Graphics/6.2.10_Transparency/veraPDF test suite 6-2-10-t04-fail-e.pdf",
    "pdfa/PDF_A-2b/6.2_Graphics/6.2.10_Transparency/veraPDF test suite 6-2-10-t04-pass-a.pdf",
    "pdfa/PDF_A-2b/6.2_Graphics/6.2.11_Fonts/6.2.11.5_Font_metrics/veraPDF test suite 6-2-11-5-t01-fail-c.pdf",
};

TEST(HeavyCorpus, AgreesWithPdftotext) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  std::uint64_t pages = 0, agreeing = 0;
  std::vector<std::string> missed;
  for (const auto& file : base_testing::corpus_manifest().files) {
    if (!file.plain() || file.needs_password || !file.is_pdf()) continue;
    const PageAgreement a = compare_with_pdftotext(base_testing::corpus_path(file), 0.98, true);
    if (!a.problem.empty()) continue;
    pages += a.pages_with_text;
    agreeing += a.agreeing;
    const bool known = known_differences.contains(file.path);
    if (!a.misses.empty() && !known) missed.push_back(file.path + " " + testing::PrintToString(a.misses));
    if (a.misses.empty() && known) ADD_FAILURE() << file.path << " agrees now: take it off the list";
  }
  ASSERT_GT(pages, 0u);
  std::fprintf(stderr, "%llu of %llu pages agree\n", static_cast<unsigned long long>(agreeing),
               static_cast<unsigned long long>(pages));
  for (const auto& m : missed) std::fprintf(stderr, "miss: %s\n", m.c_str());
  EXPECT_TRUE(missed.empty()) << "misses outside the known differences";
  EXPECT_GE(static_cast<double>(agreeing) / static_cast<double>(pages), 0.97)
      << agreeing << " of " << pages << " pages; misses:\n" << testing::PrintToString(missed);
}

std::uint64_t max_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss);
}

std::string stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

pdf::CosDocument hostile(const std::string& content, const std::string& resources,
                         const std::vector<std::string>& extra = {}) {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << " + resources + " >> >>",
      stream(content)};
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  return pdf_testing::open_text(pdf_testing::make_pdf(bodies));
}

std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

struct HostileCase {
  const char* name;
  pdf::CosDocument (*make)();
};

// The calling thread's processor time: a loaded machine stretches wall time.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void expect_refused(const pdf::CosDocument& document) {
  const std::uint64_t rss_before = max_rss_kib();
  const double start = thread_seconds();
  const auto lines = edit::page_text_blocks(document, 0);
  const double seconds = thread_seconds() - start;
  ASSERT_FALSE(lines);
  EXPECT_EQ(lines.error().text(), "the page's text is too large to read");
  const std::uint64_t grown_kib = max_rss_kib() - rss_before;
  std::fprintf(stderr, "refused after %.2f s of processor time, peak memory grown by %llu MiB\n", seconds,
               static_cast<unsigned long long>(grown_kib / 1024));
#if !defined(EDIT_HEAVY_SANITIZED)
  // The sanitizers' allocator makes every run several times dearer: the
  // limit holds for the plain build.
  EXPECT_LT(seconds, 10.0);
#endif
  EXPECT_LT(grown_kib, 1024u * 1024u);
}

TEST(HeavyHostilePages, SpansOfOneLargeActualText) {
  const std::string text = "<< /ActualText (" + std::string(4000000, 'x') + ") >>";
  expect_refused(hostile(repeated("/Span /P0 BDC EMC\n", 1000000),
                         "/Properties << /P0 5 0 R >> /Font << /F1 6 0 R >>",
                         {text, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
}

TEST(HeavyHostilePages, TenMillionSaves) { expect_refused(hostile(repeated("q\n", 10000000), "")); }

TEST(HeavyHostilePages, TwentyMillionUnmappedShows) {
  expect_refused(hostile("BT /F1 10 Tf " + repeated("(\001)Tj\n", 20000000) + "ET", "/Font << /F1 5 0 R >>",
                         {"<< /Type /Font /Subtype /Type1 /BaseFont /NoSuchFace /Encoding << /Differences [1 /g1] >> >>"}));
}

TEST(HeavyHostilePages, LargeColourBeforeManyShows) {
  const std::string colour = "/CS0 cs " + repeated("0 ", 1000000) + "scn\n";
  expect_refused(hostile(colour + "BT /F1 10 Tf " + repeated("(a)Tj\n", 1000000) + "ET", "/Font << /F1 5 0 R >>",
                         {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
}

// Within the budget a colour of a million operands is read once, not again
// for every run drawn in it.
TEST(HeavyHostilePages, LargeColourBeforeShowsWithinTheBudget) {
  const std::string colour = "/CS0 cs " + repeated("0 ", 1000000) + "scn\n";
  const pdf::CosDocument document =
      hostile(colour + "BT /F1 10 Tf 72 720 Td " + repeated("(a)Tj\n", 100000) + "ET", "/Font << /F1 5 0 R >>",
              {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  const double start = thread_seconds();
  const auto lines = edit::page_text_blocks(document, 0);
  const double seconds = thread_seconds() - start;
  ASSERT_TRUE(lines) << lines.error().text();
  ASSERT_FALSE(lines->empty());
  EXPECT_EQ(lines->front().text.substr(0, 3), "aaa");
  EXPECT_EQ(lines->front().fill_colour, (std::array<double, 3>{0, 0, 0}));
#if defined(EDIT_HEAVY_SANITIZED)
  std::fprintf(stderr, "read after %.2f s (sanitizer build, not checked)\n", seconds);
#else
  EXPECT_LT(seconds, 10.0);
#endif
}

TEST(HeavyScaling, RunningTextGrowsLinearly) {
  auto seconds_for = [](std::size_t glyphs) {
    std::string content = "BT /F1 10 Tf 72 720 Td 12 TL ";
    const std::string line = "(the quick brown fox jumps over the lazy dog and on and on) '\n";
    const std::size_t per_line = 59;
    for (std::size_t n = 0; n < glyphs; n += per_line) content += line;
    content += "ET";
    const pdf::CosDocument document = hostile(content, "/Font << /F1 5 0 R >>",
                                              {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
    double best = 1e9;
    for (int k = 0; k < 3; ++k) {
      const double start = thread_seconds();
      const auto paragraphs = edit::regroup_page_text(document, 0);
      EXPECT_TRUE(paragraphs);
      best = std::min(best, thread_seconds() - start);
    }
    return best;
  };
  double previous = seconds_for(10000);
  for (std::size_t glyphs = 20000; glyphs <= 320000; glyphs *= 2) {
    const double now = seconds_for(glyphs);
    std::printf("%zu glyphs: %.3f s of processor time\n", glyphs, now);
    EXPECT_LE(now, previous * 2.3) << glyphs << " glyphs: " << now << " s after " << previous << " s";
    previous = now;
  }
}

}  // namespace
}  // namespace varnosta::edit_text
