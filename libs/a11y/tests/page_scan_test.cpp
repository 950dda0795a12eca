/*
 * Scans small generated pages and checks whether they are accepted, which operator ranges are
 * recorded, and the exact refusal text. The helpers lead from a content string to a PDF and on to
 * a scan of its first page. Page indexes passed in start at 0, while the messages count from 1.
 * Running totals are handed to the scan, so a test can start just below a document limit without
 * building a huge file.
 */
#include "a11y/page_scan.hpp"

#include "a11y_fixtures.hpp"
#include "pdf/flate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta;
using namespace varnosta::a11y;
using a11y_fixtures::PagesPdf;

// Folds success and refusal into one string, so a table of cases needs a single comparison.
struct ScanResult {
  std::expected<PageScan, AutoTagError> scan;
  std::string text() const { return scan ? std::string("ok") : auto_tag_error_text(scan.error()); }
};

// `totals` is a copy, so a caller sets where the counts start but does not see what the scan adds.
ScanResult scan_pdf(const PagesPdf& pdf, ScanTotals totals = {}) {
  auto document = a11y_fixtures::open_pages(pdf);
  const auto pages = content::list_pages(document);
  // ASSERT_FALSE cannot be used in a function that returns a value. With no pages, the at(0) below
  // throws.
  EXPECT_FALSE(pages.empty());
  // The document ends with this function, while tests go on to read the result's ranges and fonts.
  return {scan_page_content(document, pages.at(0), 0, totals)};
}

ScanResult scan_content(const std::string& content, const std::string& resources_extra = "") {
  PagesPdf pdf;
  pdf.contents = {content};
  pdf.resources_extra = resources_extra;
  return scan_pdf(pdf);
}

TEST(PageScan, WalkRefusals) {
  // The operator named in a message is the one at which the walk stops. In "0 0 m BT ET" the path
  // opened by m is still unpainted when BT comes; in "BT 0 0 m ET" the path operator itself is
  // refused inside text. Unterminated text and paths show up when the content ends. In the last
  // case the byte ff is not valid UTF-8, so the message carries the replacement character, ef bf
  // bd.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"BT /F1 12 Tf (a) Tj ET", "ok"},
      {"/F1 12 Tf BT (a) Tj ET", "page 1: unsupported or painted operator Tf"},
      {"BT q (a) Tj Q ET", "page 1: unsupported or painted operator q"},
      {"BT BT ET ET", "page 1: unsupported or painted operator BT"},
      {"(a) Tj", "page 1: unsupported or painted operator Tj"},
      {"ET", "page 1: unmatched ET operator"},
      {"BT (a) Tj", "page 1: unterminated BT text object"},
      {"0 0 m 1 1 l", "page 1: unterminated path object"},
      {"0 0 m BT ET", "page 1: painted content interrupts an unfinished path"},
      {"0 0 m /Sh sh", "page 1: painted content interrupts an unfinished path"},
      {"/Artifact BMC 0 0 m 1 1 l f EMC", "page 1: unsupported or painted operator BMC"},
      {"/P <</MCID 0>> BDC BT (a) Tj ET EMC", "page 1: unsupported or painted operator BDC"},
      {"BX EX", "page 1: unsupported or painted operator BX"},
      {"BT 0 0 m ET", "page 1: unsupported or painted operator m"},
      {"BT /Im1 Do ET", "page 1: unsupported or painted operator Do"},
      {"/Fm1 Do", "page 1: unsupported or painted operator Do"},
      {"/Nothing Do", "page 1: unsupported or painted operator Do"},
      {"Do", "page 1: unsupported or painted operator Do"},
      {"/Im1 Do", "ok"},
      {"0 0 1 1 re W n q 1 0 0 1 0 0 cm 1 g Q", "ok"},
      {"abc\xff", "page 1: unsupported or painted operator abc\xef\xbf\xbd"},
  };
  for (const auto& [content, expected] : cases) {
    PagesPdf pdf;
    pdf.contents = {content};
    // Objects 7 and 8: an image and a form XObject.
    pdf.resources_extra = "/XObject << /Im1 7 0 R /Fm1 8 0 R >>";
    // Do is accepted for the image but refused for the form, for a name not in the resources and
    // for a missing operand.
    pdf.more_objects = {
        a11y_fixtures::stream_body(
            "x", " /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray"),
        a11y_fixtures::stream_body("", " /Subtype /Form /BBox [0 0 1 1]")};
    EXPECT_EQ(scan_pdf(pdf).text(), expected) << content;
  }
}

TEST(PageScan, TextObjectsAndPaintedRanges) {
  auto result = scan_content(
      "q 0 0 m 1 1 l f Q BT ET BT /F1 9 Tf 1 0 0 1 5 5 Tm [(a) 3 (b)] TJ ET 0 0 1 1 re W n "
      "0 0 m 2 2 l S 1 0 0 1 0 0 cm BT (x) ' ET /Sh sh 3 3 re B");
  ASSERT_TRUE(result.scan) << result.text();
  // q 0 0 m 1 1 l f Q | BT ET | BT Tf Tm TJ ET | re W n | m l S | cm | BT ' ET | sh | re B
  //  0 1   2     3 4    5  6    7  8  9  10 11   12 13 14  15 16 17  18  19 20 21  22   23 24
  const std::vector<TextObjectSpan> texts = {{7, 11}, {19, 21}};
  // Spans are operator indexes with both ends included. BT ET at 5 and 6 shows nothing and is not
  // recorded.
  EXPECT_EQ(result.scan->text_objects, texts);
  const std::map<std::size_t, std::size_t> painted = {{1, 3}, {15, 17}, {22, 22}, {23, 24}};
  // A range runs from the first path operator to the painting one, so m l f is 1 to 3, and sh
  // stands alone as 22 to 22. The path at 12 to 14 ends with n, paints nothing and is left out.
  EXPECT_EQ(result.scan->painted_ranges, painted);
  EXPECT_TRUE(result.scan->fonts.get("F1") != nullptr);
}

TEST(PageScan, PageRefusals) {
  PagesPdf pdf;
  pdf.contents = {"BT (a) Tj ET"};
  // The structure parent key is refused although the annotation array is empty, which alone would
  // pass.
  pdf.page_extra = "/StructParents 0 /Annots []";
  EXPECT_EQ(scan_pdf(pdf).text(), "page 1: page already has a structure parent key");
  pdf.page_extra = "/Annots []";
  EXPECT_EQ(scan_pdf(pdf).text(), "ok");
  // Object 99 does not exist. The dangling reference is refused like a filled array, not taken as
  // an absence of annotations.
  pdf.page_extra = "/Annots 99 0 R";
  EXPECT_EQ(scan_pdf(pdf).text(), "page 1: annotations need separate structure tags");
  pdf.page_extra = "/Annots [<< /Subtype /Link >>]";
  EXPECT_EQ(scan_pdf(pdf).text(), "page 1: annotations need separate structure tags");
}

TEST(PageScan, ContentsForms) {
  // Pages are objects 3 to 7, so index i in the results is object 3 + i and "page i + 1" in a
  // message.
  auto document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Contents 99 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Contents [8 0 R 9 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Contents [8 0 R 10 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>",
      a11y_fixtures::stream_body("BT (a)"),
      a11y_fixtures::stream_body("Tj ET"),
      "<< >>",
      a11y_fixtures::stream_body("garbage", " /Filter /FlateDecode"),
  }));
  const auto pages = content::list_pages(document);
  ASSERT_EQ(pages.size(), 5u);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // Fresh totals for each page keep the five scans independent.
    ScanTotals totals;
    auto scan = scan_page_content(document, pages[i], i, totals);
    texts.push_back(scan ? "ok " + std::to_string(scan->operations.size())
                         : auto_tag_error_text(scan.error()));
  }
  // A page without Contents is valid and has no operators, unlike the next page, whose Contents
  // names a missing object.
  EXPECT_EQ(texts[0], "ok 0");
  EXPECT_EQ(texts[1], "page 2: contents are not a stream or array of streams");
  // Streams are joined: a text object may run from one into the next.
  EXPECT_EQ(texts[2], "ok 3");
  // Object 10 is a plain dictionary. One bad entry refuses the page even though the stream before
  // it is good.
  EXPECT_EQ(texts[3], "page 4: contents include a non-stream object");
  // The text after the prefix comes from the decoder, so the test does not pin it.
  EXPECT_TRUE(texts[4].starts_with("page 5: content cannot be decoded strictly: ")) << texts[4];
}

// A page whose streams decode to the sizes given, each of spaces.
std::string sized_streams_pdf(const std::vector<std::size_t>& sizes) {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"};
  std::string refs;
  // The first stream is object 4, after the catalog, the page tree and the page. The bodies must
  // be appended in this same order for the references to fit.
  for (std::size_t i = 0; i < sizes.size(); ++i) refs += std::to_string(4 + i) + " 0 R ";
  bodies.push_back("<< /Type /Page /Parent 2 0 R /Contents [" + refs + "] >>");
  for (std::size_t size : sizes) {
    const std::string data(size, ' ');
    // Runs of spaces pack very small, so the file stays small while its decoded size reaches the
    // limit.
    const auto packed = pdf::zlib_compress(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    bodies.push_back(a11y_fixtures::stream_body(std::string(packed.begin(), packed.end()), " /Filter /FlateDecode"));
  }
  return pdf_testing::make_pdf(bodies);
}

std::string scan_sized(const std::vector<std::size_t>& sizes) {
  auto document = pdf_testing::open_text(sized_streams_pdf(sizes));
  ScanTotals totals;
  auto scan = scan_page_content(document, content::list_pages(document).at(0), 0, totals);
  return scan ? "ok" : auto_tag_error_text(scan.error());
}

TEST(PageScan, SixteenMebibyteEdge) {
  // 16 * 1024 * 1024 bytes. The joining space added after each stream counts towards it.
  constexpr std::size_t limit = 16777216;
  const std::string refused = "page 1: decoding the content takes more than 16 MiB";
  // One stream of limit - 1 bytes and its joining space make 16 MiB.
  EXPECT_EQ(scan_sized({limit - 1}), "ok");
  // The stream fills the limit by itself and its joining space goes one byte over.
  EXPECT_EQ(scan_sized({limit}), refused);
  // The first stream and its space come to limit - 1: the next one, even an
  // empty one, is refused before it is decoded.
  EXPECT_EQ(scan_sized({limit - 2, 0}), refused);
  // The first stream and its space come to limit - 2, so the second is still decoded; its own
  // space brings the sum to limit - 1.
  EXPECT_EQ(scan_sized({limit - 3, 0}), "ok");
}

TEST(PageScan, OperationLimits) {
  std::string ops;
  // The q operators are left open on purpose: the scan accepts unbalanced saves, so the count is
  // the one thing tested.
  for (int i = 0; i < 100000; ++i) ops += "q\n";
  EXPECT_EQ(scan_content(ops).text(), "ok");
  // The Q is operator 100001.
  EXPECT_EQ(scan_content(ops + "Q\n").text(), "page 1: content has malformed or too many operators");
  // A stray bracket gives the same message as too many operators.
  EXPECT_EQ(scan_content("BT (a) Tj ET ]").text(), "page 1: content has malformed or too many operators");
  // The document totals run over the pages.
  PagesPdf pdf;
  pdf.contents = {"q Q"};
  // The second total counts operators: 1999999 and the two of "q Q" make 2000001, which is
  // refused.
  ScanTotals near{0, 1999999};
  auto result = scan_pdf(pdf, near);
  EXPECT_EQ(result.text(), "page 1: the document has too much content to auto-tag in one edit");
  // The first total counts decoded bytes. "q Q" and its joining space take 4, so this start ends
  // one byte over 134217728, which is 128 MiB.
  ScanTotals bytes{134217728 - 3, 0};
  EXPECT_EQ(scan_pdf(pdf, bytes).text(), "page 1: the document has too much content to auto-tag in one edit");
  // Starting 4 bytes below ends exactly at 128 MiB, which is still allowed.
  ScanTotals fits{134217728 - 4, 0};
  EXPECT_EQ(scan_pdf(pdf, fits).text(), "ok");
}

TEST(PageScan, TextObjectLimit) {
  std::string ops;
  // 4096 objects of three operators make 12288, far below the 100000 allowed above, so the refusal
  // at the end can come from the text object count alone.
  for (int i = 0; i < 4096; ++i) ops += "BT (a) Tj ET\n";
  auto full = scan_content(ops);
  ASSERT_TRUE(full.scan) << full.text();
  EXPECT_EQ(full.scan->text_objects.size(), 4096u);
  // Empty text objects are not counted.
  EXPECT_EQ(scan_content(ops + "BT ET\n").text(), "ok");
  EXPECT_EQ(scan_content(ops + "BT (b) Tj ET\n").text(), "page 1: too many text objects (maximum 4096)");
}

}  // namespace
