#include "content/optional_content.hpp"
#include "content/content_operation.hpp"
#include "content/pages.hpp"
#include "pdf/image_data.hpp"
#include "pdf/object.hpp"
#include "pdf/stream_decode.hpp"
#include "redact/interp.hpp"
#include "redact/redaction_error.hpp"
#include "redact/sanitize.hpp"
#include "redact/structure.hpp"
#include "pdf/object_writer.hpp"
#include "stream-codecs/ccitt_g4_encoder.hpp"

#include <pdf_testing/small_pdf.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace varnosta;
using redact::Rect;

std::string stream_body(const std::string& dict_entries, const std::string& data) {
  return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// A one-page file: 1 catalog, 2 pages, 3 page, 4 Helvetica, 5 the content,
// then `extra` from object 6 on.
std::string one_page(const std::string& content, const std::string& resources = "",
                     const std::vector<std::string>& extra = {},
                     const std::string& contents = "5 0 R") {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> " +
          resources + " >> /Contents " + contents + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      stream_body("", content)};
  for (const auto& e : extra) bodies.push_back(e);
  return pdf_testing::make_pdf(bodies);
}

struct Walked {
  redact::WalkResult result;
  redact::RemovalStatistics statistics;
  std::string part;  // the new bytes of the first part, or "" when unchanged
  bool changed = false;
};

Walked walk(pdf::CosDocument& document, std::vector<Rect> areas, bool count_only = false) {
  Walked w;
  const auto pages = content::list_pages(document);
  pdf::ImageDecodeBudget content_budget = redact::new_content_budget(document);
  auto context = redact::new_removal_context(std::move(areas), count_only, w.statistics,
                                             pdf::default_decode_budget(), content_budget);
  auto budget = pdf::default_decode_budget();
  auto page_content = redact::read_page_content_streams(document, pages[0].dictionary, 0, budget);
  EXPECT_TRUE(page_content);
  pdf::CosDictionary resources =
      *pdf::resolve_dictionary(document, *pages[0].dictionary.get("Resources"));
  w.result = redact::walk_page_content(document, context, page_content->bytes, resources);
  if (!w.result.parts.empty() && w.result.parts[0]) {
    w.changed = true;
    w.part.assign(w.result.parts[0]->begin(), w.result.parts[0]->end());
  }
  return w;
}

Walked walk_text(const std::string& content, std::vector<Rect> areas, bool count_only = false,
                 const std::string& resources = "", const std::vector<std::string>& extra = {}) {
  pdf::CosDocument document = pdf_testing::open_text(one_page(content, resources, extra));
  return walk(document, std::move(areas), count_only);
}

// Helvetica 12 at (100, 100): A and B are each 8.004 wide.
TEST(TextRemoval, RewritesShownStringsAroundRemovedGlyphs) {
  struct Case {
    std::string content;
    Rect area;
    std::string expected;
    std::optional<Rect> second_area = {};
  };
  // The gap of a removed run (A and B are 667 wide), the adjustments inside
  // it included, is rounded to a step of 20 thousandths at 12 points, a
  // quarter point on the page, so that the glyphs' exact widths cannot be
  // read back from it; a later gap on the line takes back what the earlier
  // ones moved it, so the rest of the line stays within half a step.
  const std::vector<Case> cases = {
      {"BT /F1 12 Tf 100 100 Td (AB) Tj ET", {99, 95, 120, 115}, "BT\n/F1 12 Tf\n100 100 Td\n[-1340] TJ\nET\n"},
      {"BT /F1 12 Tf 100 100 Td (AB) Tj ET", {109, 95, 120, 115}, "BT\n/F1 12 Tf\n100 100 Td\n[(A) -660] TJ\nET\n"},
      // A hex string comes back literal; kerning merges with the removed gap.
      {"BT /F1 12 Tf 100 100 Td [<4142> 100 (C)] TJ ET", {109, 95, 115.5, 115},
       "BT\n/F1 12 Tf\n100 100 Td\n[(A) -560 (C)] TJ\nET\n"},
      {"BT /F1 12 Tf 14 TL 100 114 Td (AB) ' ET", {99, 95, 120, 115},
       "BT\n/F1 12 Tf\n14 TL\n100 114 Td\nT*\n[-1340] TJ\nET\n"},
      {"BT /F1 12 Tf 14 TL 100 114 Td 1 2 (AB) \" ET", {99, 95, 140, 115},
       "BT\n/F1 12 Tf\n14 TL\n100 114 Td\n1 Tw\n2 Tc\nT*\n[-1660] TJ\nET\n"},
      // A run at the start of the string.
      {"BT /F1 12 Tf 100 100 Td (ABA) Tj ET", {99, 95, 106, 115}, "BT\n/F1 12 Tf\n100 100 Td\n[-660 (BA)] TJ\nET\n"},
      // Two cuts on one line: 7 thousandths short after the first, so the
      // second is rounded long; glyph by glyph strings with kerning between
      // the removed ones come back as one gap.
      {"BT /F1 12 Tf 100 100 Td (ABABA) Tj ET", {109, 95, 115.5, 115}, "BT\n/F1 12 Tf\n100 100 Td\n[(A) -660 (A) -680 (A)] TJ\nET\n",
       Rect{125, 95, 131.5, 115}},
      {"BT /F1 12 Tf 100 100 Td [(A) 5 (B) 3 (B) -9 (A)] TJ ET", {109, 95, 124.5, 115},
       "BT\n/F1 12 Tf\n100 100 Td\n[(A) -1335 (A)] TJ\nET\n"},
      // Squeezed to no width, the removed text leaves no gap to measure.
      {"BT /F1 12 Tf 0 Tz 100 100 Td [(A) -250 (B)] TJ ET", {99, 95, 120, 115},
       "BT\n/F1 12 Tf\n0 Tz\n100 100 Td\n[] TJ\nET\n"},
  };
  for (const auto& c : cases) {
    std::vector<Rect> areas = {c.area};
    if (c.second_area) areas.push_back(*c.second_area);
    Walked w = walk_text(c.content, areas);
    EXPECT_TRUE(w.changed) << c.content;
    EXPECT_EQ(w.part, c.expected) << c.content;
  }
}

TEST(TextRemoval, SliversStayAndCountOnlyChangesNothing) {
  // 0.5 into the mark sideways on a glyph 8 wide keeps it.
  Walked sliver = walk_text("BT /F1 12 Tf 100 100 Td (A) Tj ET", {{107.5, 90, 130, 120}});
  EXPECT_FALSE(sliver.changed);
  Walked count = walk_text("BT /F1 12 Tf 100 100 Td (AB) Tj ET", {{99, 95, 120, 115}}, true);
  EXPECT_FALSE(count.changed);
  EXPECT_EQ(count.result.found_count, 2u);
  EXPECT_EQ(count.statistics.glyphs_removed, 0u);
  Walked removed = walk_text("BT /F1 12 Tf 100 100 Td (AB) Tj ET", {{99, 95, 120, 115}});
  EXPECT_EQ(removed.statistics.glyphs_removed, 2u);
}

// Text of a hundredth of a point is too small for the tolerances: a glyph
// goes when its origin, or at least half of its box, lies under the mark.
// A mark drawn from the glyphs' boxes and stored in single precision can
// begin a hair after the first origin.
TEST(TextRemoval, TinyGlyphsGoByTheirOriginOrHalfTheirBox) {
  struct Case {
    double area_x0;
    std::uint64_t removed;
  };
  // A is 0.00667 wide from 100, B follows it.
  for (const Case& c : {Case{100, 2}, Case{100.00001, 2}, Case{100.005, 1}, Case{100.0067, 1}}) {
    Walked w = walk_text("BT /F1 0.01 Tf 100 100 Td (AB) Tj ET", {{c.area_x0, 99, 101, 101}});
    EXPECT_EQ(w.statistics.glyphs_removed, c.removed) << c.area_x0;
  }
}

TEST(Paths, StrokedLinesGrowByHalfTheWidthTimesTheJoinFactors) {
  struct Case {
    std::string content;
    double area_y0;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"100 100 m 200 100 l S", 100.7, true},
      {"100 100 m 200 100 l S", 100.75, false},
      {"2 J 100 100 m 200 100 l S", 100.99, true},
      {"2 J 100 100 m 200 100 l S", 101.01, false},
  };
  for (const auto& c : cases) {
    Walked w = walk_text(c.content, {{50, c.area_y0, 250, 150}});
    EXPECT_EQ(w.statistics.paths_removed, c.removed ? 1u : 0u) << c.content << " " << c.area_y0;
  }
}

TEST(Paths, ClipsAndShadings) {
  Walked clip_n = walk_text("110 110 10 10 re W n", {{100, 100, 200, 200}});
  EXPECT_FALSE(clip_n.changed);
  Walked clip_f = walk_text("1 w 110 110 10 10 re W f", {{100, 100, 200, 200}});
  EXPECT_EQ(clip_f.part, "1 w\n0 0 0 0 re\nW\nn\n");
  Walked sh = walk_text("/Sh1 sh", {{10, 10, 20, 20}, {30, 30, 40, 40}});
  const auto parsed = content::parse_content(
      std::span(reinterpret_cast<const std::uint8_t*>(sh.part.data()), sh.part.size()), {sh.part.size()});
  ASSERT_EQ(parsed.operations.size(), 1u + 2 * 12 + 1 + 1);
  EXPECT_EQ(parsed.operations.front().op, "q");
  EXPECT_EQ(parsed.operations[11].op, "W*");
  EXPECT_EQ(parsed.operations[12].op, "n");
  EXPECT_EQ(parsed.operations[25].op, "sh");
  EXPECT_EQ(parsed.operations.back().op, "Q");
}

TEST(InlineImages, OverlapRemovesTouchingKeeps) {
  const std::string image = "q 10 0 0 10 100 100 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI Q";
  EXPECT_EQ(walk_text(image, {{105, 105, 120, 120}}).statistics.images_removed, 1u);
  EXPECT_FALSE(walk_text(image, {{110, 100, 120, 120}}).changed);
}

TEST(MarkedContent, ReplacementTextsOfChangedSequencesGo) {
  Walked w = walk_text(
      "/Span << /MCID 3 /ActualText (AB) /Alt (x) >> BDC BT /F1 12 Tf 100 100 Td (AB) Tj ET EMC "
      "/Span << /MCID 4 /ActualText (CD) >> BDC BT /F1 12 Tf 300 100 Td (CD) Tj ET EMC",
      {{99, 95, 120, 115}});
  EXPECT_NE(w.part.find("/Span <</MCID 3>> BDC"), std::string::npos) << w.part;
  EXPECT_NE(w.part.find("/ActualText (CD)"), std::string::npos) << w.part;
  EXPECT_EQ(w.statistics.marked_content_texts_cleared, 1u);
}

const std::string form_dict = "/Type /XObject /Subtype /Form /BBox [0 0 612 792]";

TEST(Forms, CopiedWhereCoveredAndKeptElsewhere) {
  pdf::CosDocument document = pdf_testing::open_text(one_page(
      "/Fm1 Do q 1 0 0 1 0 300 cm /Fm1 Do Q", "/XObject << /Fm1 6 0 R >>",
      {stream_body(form_dict + " /Resources << /Font << /F1 4 0 R >> >>",
                   "BT /F1 12 Tf 100 100 Td (AB) Tj ET")}));
  Walked w = walk(document, {{99, 95, 120, 115}});
  EXPECT_EQ(w.part, "/VNRedacted1 Do\nq\n1 0 0 1 0 300 cm\n/Fm1 Do\nQ\n");
  ASSERT_EQ(w.result.form_copies.size(), 1u);
  EXPECT_EQ(w.result.form_copies[0].form, (pdf::CosObjectId{6, 0}));
  EXPECT_EQ(w.statistics.forms_copied, 1u);
}

TEST(Refusals, GiveTheirTextsAndLeaveTheFileAlone) {
  struct Case {
    std::string file;
    std::string text;
  };
  const std::string vertical_font =
      "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-V /DescendantFonts [7 0 R] >>";
  const std::vector<Case> cases = {
      {one_page("/Fm1 Do", "/XObject << /Fm1 6 0 R >>",
                {stream_body(form_dict + " /Matrix [1 0 0 1 0]", "0 0 m 10 10 l S")}),
       "a form XObject's /Matrix isn't six numbers given directly or through one reference, so "
       "where it draws can't be told"},
      {one_page("BT /V1 12 Tf 100 100 Td <0001> Tj ET", "/Font << /V1 6 0 R >>",
                {vertical_font,
                 "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /X /CIDSystemInfo << /Registry "
                 "(Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 /W2 [1 2 3] >>"}),
       "page 1 has vertical-writing text while a redaction mark is pending, and Varnosta cannot "
       "tell whether that text lies under the mark yet, so nothing was changed"},
      {one_page("", "", {}, "<< /Length 0 >>"),
       "page 1 has content that can't be read, so it can't be redacted safely"},
  };
  for (const auto& c : cases) {
    pdf::CosDocument document = pdf_testing::open_text(c.file);
    redact::RemovalStatistics statistics;
    pdf::ImageDecodeBudget budget = redact::new_content_budget(document);
    auto context = redact::new_removal_context({{0, 0, 612, 792}}, false, statistics,
                                               pdf::default_decode_budget(), budget);
    auto rewritten = redact::rewrite_page(document, 0, context);
    ASSERT_FALSE(rewritten) << c.text;
    EXPECT_EQ(rewritten.error().text(), c.text);
    EXPECT_TRUE(document.objects().empty()) << c.text;
  }
}

// A frame around the marks and a background that holds them stay (the
// background with the marks clipped out of it); a path that comes under a
// mark any other way goes whole, as do curves and fills of other shapes.
TEST(Paths, FramesAndBackgroundsAroundTheMarksStay) {
  struct Case {
    std::string content;
    bool changed;
    std::string part;  // the new content when changed
  };
  const std::vector<Case> cases = {
      {"10 10 500 700 re S", false, ""},
      {"10 10 m 510 10 l 510 710 l 10 710 l h S", false, ""},
      {"0.9 g 10 10 500 700 re f", true,
       "0.9 g\nq\n-1000010 -1000010 m\n1000010 -1000010 l\n1000010 1000010 l\n-1000010 1000010 l\nh\n100 100 m\n"
       "100 200 l\n200 200 l\n200 100 l\nh\nW*\nn\n10 10 500 700 re\nf\nQ\n"},
      // Under the mark in part, a curve, two rectangles, a clip: removed.
      {"150 150 500 700 re f", true, ""},
      {"150 150 m 300 300 l S", true, ""},
      {"10 10 m 500 10 600 700 10 700 c S", true, ""},
      {"10 10 500 700 re 120 120 5 5 re f", true, ""},
      {"10 10 500 700 re W f", true, ""},
  };
  for (const auto& c : cases) {
    Walked w = walk_text(c.content, {{100, 100, 200, 200}});
    EXPECT_EQ(w.changed, c.changed) << c.content;
    EXPECT_EQ(w.part, c.part) << c.content;
  }
}

// Readers keep a path that another operator comes into before it is
// painted, or that goes on in the next content stream, and paint it with the
// next painting operator: the path is judged whole, as a painted one is.
// Under a mark it goes (a clip within the mark becomes an empty clip), a
// background holding the marks and a path beside them stay; a path carried
// into the next stream is written there, both streams again.
TEST(Paths, APathOtherOperatorsOrStreamsComeIntoIsJudgedWhole) {
  struct Case {
    std::vector<std::string> parts;
    std::vector<std::string> expected;  // per part the new bytes, "=" when unchanged
  };
  const std::vector<Case> cases = {
      {{"120 120 50 50 re 0 0 1 rg f"}, {"0 0 1 rg\nf\n"}},
      {{"120 120 m 170 120 l 170 170 l h q Q f"}, {"q\nQ\nf\n"}},
      {{"1 w 120 120 10 10 re W 0 g n"}, {"1 w\n0 0 0 0 re\nW\n0 g\nn\n"}},
      {{"120 120 50 50 re"}, {""}},
      {{"300 300 50 50 re 0 0 1 rg f"}, {"="}},
      {{"10 10 500 700 re 0.9 g f"}, {"="}},
      {{"120 120 50 50 re", "f 300 300 m 310 310 l S"}, {"", "300 300 m\n310 310 l\nS\n"}},
      {{"120 120 m 170 120 l", "170 170 l h", "f"}, {"", "", ""}},
      {{"300 300 50 50 re", "f"}, {"", "300 300 50 50 re\nf\n"}},
      {{"300 300 50 50 re f", "0 g"}, {"=", "="}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> extra;
    std::string contents = "[5 0 R";
    for (std::size_t k = 1; k < c.parts.size(); ++k) {
      extra.push_back(stream_body("", c.parts[k]));
      contents += " " + std::to_string(5 + k) + " 0 R";
    }
    contents += "]";
    pdf::CosDocument document = pdf_testing::open_text(one_page(c.parts[0], "", extra, contents));
    Walked w = walk(document, {{100, 100, 200, 200}});
    ASSERT_EQ(w.result.parts.size(), c.parts.size()) << c.parts[0];
    for (std::size_t k = 0; k < c.parts.size(); ++k) {
      const auto& part = w.result.parts[k];
      EXPECT_EQ(part ? std::string(part->begin(), part->end()) : std::string("="), c.expected[k])
          << c.parts[0] << " part " << k;
    }
  }
}

// Landscape content turned a quarter turn: a filled and stroked rectangle
// whose fill stays off the mark, and which only the miter limit's reach
// brings to it, is still a rectangle square to the page, so it stays with
// the mark clipped out of it. Turned any other way its box holds more than
// the rectangle, and it goes whole.
TEST(Paths, QuarterTurnedRectangleBesideAMarkStays) {
  // On the page: x 203 to 250, y 50 to 300, beside the mark's right edge.
  const std::string rect = "50 150 250 47 re\nB\n";
  Walked turned = walk_text("q 0 1 -1 0 400 0 cm 50 150 250 47 re B Q", {{100, 100, 200, 200}});
  EXPECT_TRUE(turned.changed);
  EXPECT_NE(turned.part.find("W*\nn\n" + rect + "Q\n"), std::string::npos) << turned.part;
  Walked sheared = walk_text("q 0 1 -1 0.01 400 0 cm 50 150 250 47 re B Q", {{100, 100, 200, 200}});
  EXPECT_TRUE(sheared.changed);
  EXPECT_EQ(sheared.part.find("re"), std::string::npos) << sheared.part;
}

TEST(TextRemoval, GapStepKeepsTheLineWithinAQuarterPoint) {
  EXPECT_EQ(redact::removed_gap_rounding(12), 20);
  EXPECT_EQ(redact::removed_gap_rounding(36), 6);
  EXPECT_EQ(redact::removed_gap_rounding(400), 1);
  EXPECT_EQ(redact::removed_gap_rounding(2), 50);
  EXPECT_EQ(redact::removed_gap_rounding(0), 50);
}

// Vertical writing in an Identity-V font whose metrics read in full is cut
// glyph by glyph: the gap a removed glyph leaves is its vertical advance
// (DW2's or W2's) with the TJ numbers inside it, written as one TJ number
// that moves the rest of the column down by as much. Metrics that don't
// read in full or entries that name one CID twice refuse the page; another
// vertical encoding can't place every glyph either: away from the marks
// (by its metrics' reach) such text stays, near them it refuses.
TEST(TextRemoval, VerticalWritingIsCutGlyphByGlyph) {
  const auto file = [](const std::string& content, const std::string& metrics,
                       const std::string& encoding) {
    return one_page(content, "/Font << /V1 6 0 R >>",
                    {"<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /" + encoding +
                         " /DescendantFonts [7 0 R] >>",
                     "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /X /CIDSystemInfo << "
                     "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 " +
                         metrics + " >>"});
  };
  // Glyph k of a column from (400, 400) at 12 points stands 12 k lower;
  // the mark holds the second glyph only.
  const Rect second{395, 377, 405, 379};
  const struct {
    std::string content;
    std::string metrics;
    std::string encoding = "Identity-V";
    std::string expected;  // "" unchanged, "refused"
  } cases[] = {
      {"BT /V1 12 Tf 400 400 Td <000100020003> Tj ET", "", "Identity-V",
       "BT\n/V1 12 Tf\n400 400 Td\n[<0001> 1000 <0003>] TJ\nET\n"},
      // W2's advance for the removed glyph, the TJ number after it inside
      // the gap (1250 rounded to the step of 20).
      {"BT /V1 12 Tf 400 400 Td [<00010002> 250 <0003>] TJ ET", "/W2 [2 [-1500 500 880]]",
       "Identity-V", "BT\n/V1 12 Tf\n400 400 Td\n[<0001> 1760 <0003>] TJ\nET\n"},
      // A column whose TJ number takes the second glyph away from the mark.
      {"BT /V1 12 Tf 400 400 Td [<0001> -2000 <0002>] TJ ET", "", "Identity-V", ""},
      // After a column the walk knows where the line stands.
      {"BT /V1 12 Tf 400 400 Td <0001> Tj <0002> Tj <0003> Tj ET", "", "Identity-V",
       "BT\n/V1 12 Tf\n400 400 Td\n<0001> Tj\n[1000] TJ\n<0003> Tj\nET\n"},
      {"BT /V1 12 Tf 400 400 Td <000100020003> Tj ET", "/W2 [1 2 3]", "Identity-V", "refused"},
      {"BT /V1 12 Tf 400 400 Td <000100020003> Tj ET", "/W2 [1 [-1000 500 880 1]]", "Identity-V",
       "refused"},
      {"BT /V1 12 Tf 400 400 Td <000100020003> Tj ET",
       "/W2 [1 [-1000 500 880 -1000 500 880] 2 3 -1500 500 880]", "Identity-V", "refused"},
      {"BT /V1 12 Tf 400 400 Td <000100020003> Tj ET", "/DW2 [880]", "Identity-V", "refused"},
      {"BT /V1 12 Tf 400 400 Td <000100020003> Tj ET", "", "UniJIS-UCS2-V", "refused"},
      // Away from the marks such text stays, and so does the page.
      {"BT /V1 12 Tf 100 700 Td <000100020003> Tj ET", "", "UniJIS-UCS2-V", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content + " " + c.metrics + " " + c.encoding);
    pdf::CosDocument document = pdf_testing::open_text(file(c.content, c.metrics, c.encoding));
    redact::RemovalStatistics statistics;
    pdf::ImageDecodeBudget budget = redact::new_content_budget(document);
    auto context = redact::new_removal_context({second}, false, statistics,
                                               pdf::default_decode_budget(), budget);
    auto rewritten = redact::rewrite_page(document, 0, context);
    if (c.expected == "refused") {
      ASSERT_FALSE(rewritten);
      EXPECT_NE(rewritten.error().text().find("vertical-writing"), std::string::npos)
          << rewritten.error().text();
      continue;
    }
    ASSERT_TRUE(rewritten) << rewritten.error().text();
    pdf::CosDocument again = pdf_testing::open_text(file(c.content, c.metrics, c.encoding));
    Walked w = walk(again, {second});
    EXPECT_EQ(w.part, c.expected);
  }
}

TEST(Refusals, TheFormAllowanceOfOnePage) {
  std::string content;
  for (int i = 0; i < 50001; ++i) content += "/Fm1 Do\n";
  pdf::CosDocument document = pdf_testing::open_text(
      one_page(content, "/XObject << /Fm1 6 0 R >>", {stream_body(form_dict, "0 0 m")}));
  Walked w = walk(document, {{0, 0, 612, 792}});
  ASSERT_TRUE(w.result.status);
  EXPECT_EQ(w.result.status->text(), "the page draws more than 50000 form XObjects");
}

TEST(RedactionErrors, TextsByKind) {
  using redact::RedactionError;
  using K = redact::RedactionErrorKind;
  struct Case {
    RedactionError error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {RedactionError::with_kind(K::NoMarks), "there are no redaction marks to apply"},
      {RedactionError::with_kind(K::StillUnderMarks, 3),
       "redaction could not be verified: 3 item(s) were still found under the marks, so nothing "
       "was changed"},
      {RedactionError::unsafe_pattern(2, "a pattern draws text"),
       "page 2 cannot be redacted safely: a pattern draws text; nothing was changed"},
      {RedactionError::with_kind(K::SharedJbig2Symbols, 0),
       "something else in the file refers to JBIG2 symbol data shared with something being "
       "removed, so that data, which can show what was removed, would stay in the file; this was "
       "refused"},
      {RedactionError::with_kind(K::SharedJbig2Symbols, 2),
       "2 item(s) share JBIG2 symbol data with something being removed and can't be stored "
       "without it, so that data, which can show what was removed, would stay in the file; this "
       "was refused"},
      {RedactionError::from_pdf(pdf::PdfError::missing_object(7)), pdf::PdfError::missing_object(7).text()},
      {RedactionError::from_edit(edit::EditError::missing_page(4)),
       edit::EditError::missing_page(4).text()},
      {RedactionError("redaction could not fully read the content that uses these resources"),
       "redaction could not fully read the content that uses these resources"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

// 4 x 2 images drawn over (100, 100)-(140, 120); the area covers the left half.
struct ImageCase {
  std::string name;
  std::string entries;
  std::string samples;
  bool clearable;
  std::string cleared;  // the decoded samples after clearing
};

TEST(Images, ClearedUnderTheAreaOrRemovedWhole) {
  const std::string rgb(24, '\x7f');
  const std::vector<ImageCase> cases = {
      {"rgb", "/ColorSpace /DeviceRGB /BitsPerComponent 8", rgb, true,
       std::string(6, '\0') + std::string(6, '\x7f') + std::string(6, '\0') + std::string(6, '\x7f')},
      {"cmyk", "/ColorSpace /DeviceCMYK /BitsPerComponent 8", std::string(32, '\x40'), true,
       std::string(8, '\0') + std::string(8, '\x40') + std::string(8, '\0') + std::string(8, '\x40')},
      {"mask", "/ImageMask true", std::string("\x00\x00", 2), true, std::string("\xC0\xC0", 2)},
      {"mask decode 1 0", "/ImageMask true /Decode [1 0]", std::string("\xFF\xFF", 2), true,
       std::string("\x3F\x3F", 2)},
      // A soft mask that is not a stream cannot be cleared with the image;
      // one that is missing is no mask.
      {"smask direct", "/ColorSpace /DeviceGray /BitsPerComponent 8 /SMask << /A 1 >>", std::string(8, 'a'), false,
       ""},
      {"smask missing", "/ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 9 0 R", std::string(8, 'a'), true,
       std::string("\0\0aa\0\0aa", 8)},
      {"dct unreadable", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", std::string(8, 'a'), false,
       ""},
      {"devicen", "/ColorSpace [/DeviceN [/A /B] /DeviceGray 9 0 R] /BitsPerComponent 8",
       std::string(16, 'a'), true, std::string(4, '\0') + "aaaa" + std::string(4, '\0') + "aaaa"},
  };
  for (const auto& c : cases) {
    pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(
        {"<< /Type /Catalog >>",
         stream_body("/Type /XObject /Subtype /Image /Width 4 /Height 2 " + c.entries, c.samples)}));
    pdf::SharedObject image = pdf::get_object(document, 2, 0);
    pdf::ImageDecodeBudget budget{1 << 30, 0};
    auto result = redact::clear_image_under_marks(document, *image->as_stream(),
                                                  {40, 0, 0, 20, 100, 100}, {{0, 0, 120, 200}},
                                                  budget);
    if (!c.clearable) {
      EXPECT_TRUE(std::holds_alternative<redact::ImageNotClearable>(result)) << c.name;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<redact::ClearedImage>(result)) << c.name;
    const auto& stream = std::get<redact::ClearedImage>(result).image;
    auto decoded = pdf::decode_image_xobject_data(budget, document, stream, 1 << 20);
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.cleared) << c.name;
  }
  // An area that only touches the image's edge clears nothing.
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(
      {"<< /Type /Catalog >>",
       stream_body("/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB "
                   "/BitsPerComponent 8",
                   rgb)}));
  pdf::ImageDecodeBudget budget{1 << 30, 0};
  auto touching = redact::clear_image_under_marks(document, *pdf::get_object(document, 2, 0)->as_stream(),
                                                  {40, 0, 0, 20, 100, 100}, {{0, 0, 100, 200}}, budget);
  EXPECT_TRUE(std::holds_alternative<redact::ImageUnchanged>(touching));
}

// A soft mask can draw a shape of its own: it is cleared with its image, to
// fully transparent, and handed back to be stored beside it.
TEST(Images, SoftAndStencilMasksAreClearedWithTheirImage) {
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(
      {"<< /Type /Catalog >>",
       stream_body("/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                   "/SMask 3 0 R /Mask 4 0 R",
                   std::string(8, 'a')),
       stream_body("/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                   std::string(8, '\xFF')),
       stream_body("/Type /XObject /Subtype /Image /Width 8 /Height 2 /ImageMask true", std::string(2, '\0'))}));
  pdf::ImageDecodeBudget budget{1 << 30, 0};
  auto result = redact::clear_image_under_marks(document, *pdf::get_object(document, 2, 0)->as_stream(),
                                                {40, 0, 0, 20, 100, 100}, {{0, 0, 120, 200}}, budget);
  ASSERT_TRUE(std::holds_alternative<redact::ClearedImage>(result));
  const auto& cleared = std::get<redact::ClearedImage>(result);
  ASSERT_EQ(cleared.masks.size(), 2u);
  EXPECT_EQ(cleared.masks[0].first, "SMask");
  EXPECT_EQ(cleared.masks[1].first, "Mask");
  auto alpha = pdf::decode_image_xobject_data(budget, document, cleared.masks[0].second, 1 << 20);
  ASSERT_TRUE(alpha);
  EXPECT_EQ(std::string(alpha->begin(), alpha->end()), std::string("\0\0\xFF\xFF\0\0\xFF\xFF", 8));
  // The stencil is twice as fine: its first four columns are masked out.
  auto stencil = pdf::decode_image_xobject_data(budget, document, cleared.masks[1].second, 1 << 20);
  ASSERT_TRUE(stencil);
  EXPECT_EQ(std::string(stencil->begin(), stencil->end()), std::string("\xF0\xF0", 2));
}

// The pixels cleared under rotated, mirrored and skewed matrices are exactly
// those whose cell, mapped to its bounding box, overlaps an area.
TEST(Images, ClearedPixelsAreThoseWhoseCellsOverlap) {
  const std::uint64_t w = 37;
  const std::uint64_t h = 23;
  const std::string samples(w * h, '\x80');
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(
      {"<< /Type /Catalog >>",
       stream_body("/Type /XObject /Subtype /Image /Width 37 /Height 23 /ColorSpace /DeviceGray "
                   "/BitsPerComponent 8",
                   samples)}));
  const std::vector<Rect> areas = {{150, 120, 190, 170}, {80, 60, 120, 75}, {0, 0, 0, 0}};
  const double c30 = std::cos(0.5236), s30 = std::sin(0.5236);
  for (const redact::Matrix& m : {redact::Matrix{200 * c30, 200 * s30, -100 * s30, 100 * c30, 120, 40},
                                  redact::Matrix{-150, 0, 0, 120, 260, 50},
                                  redact::Matrix{0, 140, -160, 0, 230, 40},
                                  redact::Matrix{180, 30, 50, -110, 60, 190}}) {
    pdf::ImageDecodeBudget budget{1 << 30, 0};
    auto result = redact::clear_image_under_marks(document, *pdf::get_object(document, 2, 0)->as_stream(), m,
                                                  areas, budget);
    ASSERT_TRUE(std::holds_alternative<redact::ClearedImage>(result));
    auto decoded = pdf::decode_image_xobject_data(budget, document, std::get<redact::ClearedImage>(result).image, 1 << 20);
    ASSERT_TRUE(decoded);
    for (std::uint64_t j = 0; j < h; ++j) {
      for (std::uint64_t i = 0; i < w; ++i) {
        const Rect cell = content::transform_rect(
            m, Rect{double(i) / w, 1 - double(j + 1) / h, double(i + 1) / w, 1 - double(j) / h});
        bool hit = false;
        for (const Rect& a : areas) hit = hit || redact::rects_overlap(cell, a);
        EXPECT_EQ((*decoded)[j * w + i], hit ? 0 : 0x80) << i << "," << j << " under " << m.a << " " << m.b;
      }
    }
  }
}

TEST(Images, BilevelImagesComeBackInTheirSmallestForm) {
  // Scattered black dots on white, as a cleared scan might hold.
  const std::uint64_t w = 256, h = 128;
  std::vector<std::uint8_t> samples(w / 8 * h, 0xFF);
  std::uint32_t seed = 12345;
  for (int i = 0; i < 300; ++i) {
    seed = seed * 1103515245u + 12345u;
    const std::uint64_t x = (seed >> 8) % w;
    const std::uint64_t y = (seed >> 20) % h;
    samples[y * (w / 8) + x / 8] = static_cast<std::uint8_t>(samples[y * (w / 8) + x / 8] & ~(0x80u >> (x % 8)));
  }
  pdf::CosDictionary dict;
  pdf::dict_set(dict, "Type", pdf::CosObject::name("XObject"));
  pdf::dict_set(dict, "Subtype", pdf::CosObject::name("Image"));
  pdf::dict_set(dict, "Width", pdf::CosObject::integer(w));
  pdf::dict_set(dict, "Height", pdf::CosObject::integer(h));
  pdf::dict_set(dict, "ImageMask", pdf::CosObject::boolean(true));
  const pdf::CosStream plain = redact::reencode_cleared_image(dict, samples, w, h, false, false);
  EXPECT_EQ(pdf::dict_get_name(plain.dict, "Filter"), "FlateDecode");
  for (bool from_jbig2 : {false, true}) {
    const pdf::CosStream chosen = redact::reencode_cleared_image(dict, samples, w, h, true, from_jbig2);
    const auto size = redact::written_stream_size(chosen);
    EXPECT_LE(size, redact::written_stream_size(plain));
    auto g4 = codecs::encode_ccitt_g4(samples, w, h);
    ASSERT_TRUE(g4);
    EXPECT_LE(chosen.data.size(), std::max(g4->size(), plain.data.size()));
    if (!from_jbig2) {
      EXPECT_NE(pdf::dict_get_name(chosen.dict, "Filter"), "JBIG2Decode");
    }
    pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({"<< /Type /Catalog >>"}));
    pdf::ImageDecodeBudget budget{1 << 30, 0};
    auto decoded = pdf::decode_image_xobject_data(budget, document, chosen, 1 << 20);
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(*decoded, samples) << *pdf::dict_get_name(chosen.dict, "Filter");
  }
}

TEST(OptionalContent, MembershipsByPolicy) {
  // 6 and 7 are groups, 6 hidden; 8.. are memberships.
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(
      {"<< /Type /Catalog /OCProperties << /OCGs [2 0 R 3 0 R] /D << /OFF [2 0 R] >> >> >>",
       "<< /Type /OCG /Name (a) >>", "<< /Type /OCG /Name (b) >>",
       "<< /Type /OCMD /OCGs [2 0 R 3 0 R] >>", "<< /Type /OCMD /OCGs [2 0 R 3 0 R] /P /AllOn >>",
       "<< /Type /OCMD /OCGs [2 0 R 3 0 R] /P /Strange >>", "<< /Type /OCMD /OCGs [] /P /AllOn >>",
       "<< /Type /OCMD /VE [/Not 2 0 R] >>", "<< /Type /OCMD /VE [/Not 2 0 R 3 0 R] >>"}));
  const auto hidden = content::hidden_optional_content_groups(document);
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0], (pdf::CosObjectId{2, 0}));
  struct Case {
    std::uint32_t membership;
    bool hidden;
  };
  const std::vector<Case> cases = {{2, true}, {3, false}, {4, false}, {5, true},
                                   {6, true}, {7, false}, {8, false}, {9, true}};
  redact::RemovalStatistics statistics;
  pdf::ImageDecodeBudget budget{};
  auto context = redact::new_removal_context({}, false, statistics, pdf::default_decode_budget(), budget);
  context.hidden_layers = true;
  context.hidden_groups.insert({2, 0});
  for (const auto& c : cases) {
    EXPECT_EQ(redact::is_optional_content_hidden(context, document,
                                                 pdf::CosObject::reference(c.membership, 0)),
              c.hidden)
        << c.membership;
  }
  EXPECT_TRUE(context.kept_hidden_groups.contains({2, 0}));
  context.hidden_layers = false;
  context.optional_content_cache.clear();
  EXPECT_FALSE(redact::is_optional_content_hidden(context, document, pdf::CosObject::reference(2, 0)));
}

TEST(MarkedContent, ComparisonByIdentifier) {
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({"<< /Type /Catalog >>"}));
  const std::string before =
      "/P <</MCID 0>> BDC BT (a) Tj ET EMC /P <</MCID 1>> BDC q 1 0 0 1 0 0 cm BT (b) Tj ET Q EMC "
      "/P <</MCID 2>> BDC 0 0 1 1 re f EMC";
  const std::string after =
      "/P <</MCID 0>> BDC BT\n(a)   Tj ET EMC /P <</MCID 1>> BDC q 1 0 0 1 0 0 cm Q EMC "
      "/P <</MCID 2>> BDC 0 0 1 1 re W n EMC";
  auto span = [](const std::string& s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  const auto changes = redact::compare_marked_content(document, {}, span(before), span(after));
  EXPECT_EQ(changes.changed, (std::set<std::uint64_t>{1, 2}));
  EXPECT_EQ(changes.without_marks, (std::set<std::uint64_t>{1, 2}));
}

}  // namespace

namespace {

TEST(Type3Fonts, UnusedOnesLeaveThePageFonts) {
  const std::string type3 =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /a 7 0 R /b 8 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> "
      "/FirstChar 97 /LastChar 98 /Widths [1000 1000] >>";
  const std::string glyph = stream_body("", "1000 0 d0 0 0 1000 1000 re f");
  auto file = [&](const std::string& content) {
    return pdf_testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R "
         "/T3 6 0 R >> >> /Contents 5 0 R >>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", stream_body("", content), type3,
         glyph, glyph});
  };
  struct Case {
    std::string content;
    Rect area;
    bool type3_kept;
  };
  const std::vector<Case> cases = {
      // A rewritten page that no longer selects the Type 3 font loses it.
      {"BT /F1 12 Tf 100 100 Td (ab) Tj ET", {99, 95, 106, 115}, false},
      // Its text removed but its Tf still there: the font is still named and stays.
      {"BT /T3 12 Tf 100 100 Td (ab) Tj /F1 12 Tf (kept) Tj ET", {99, 95, 124.5, 115}, true},
  };
  for (const auto& c : cases) {
    pdf::CosDocument document = pdf_testing::open_text(file(c.content));
    redact::RemovalStatistics statistics;
    pdf::ImageDecodeBudget budget = redact::new_content_budget(document);
    auto context = redact::new_removal_context({c.area}, false, statistics,
                                               pdf::default_decode_budget(), budget);
    auto rewritten = redact::rewrite_page(document, 0, context);
    ASSERT_TRUE(rewritten) << rewritten.error().text();
    const auto page = pdf::get_object(document, 3, 0);
    const auto* resources = page->as_dictionary()->get("Resources")->as_dictionary();
    const auto* fonts = resources->get("Font")->as_dictionary();
    EXPECT_EQ(fonts->get("T3") != nullptr, c.type3_kept) << c.content;
    EXPECT_NE(fonts->get("F1"), nullptr);
  }
}

}  // namespace

namespace {

// 1 catalog, 2 pages, 3 page, 4 tree root, 5 section, 6 paragraph.
std::string tagged(const std::string& paragraph_kids, const std::string& section_kids = "[6 0 R]") {
  return pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 4 0 R >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
       "<< /Type /StructTreeRoot /K 5 0 R /ParentTree << /Nums [0 [6 0 R 6 0 R]] >> >>",
       "<< /S /Sect /P 4 0 R /Pg 3 0 R /Alt (section) /K " + section_kids + " >>",
       "<< /S /P /P 5 0 R /ActualText (secret) /MCID 9 /K " + paragraph_kids + " >>"});
}

TEST(StructureTree, GoneSequencesLeaveTheirElements) {
  struct Case {
    std::string kids;
    std::set<std::uint64_t> changed;
    std::set<std::uint64_t> gone;
    std::string k_after;  // "" when K is gone
  };
  const std::vector<Case> cases = {
      {"[0 1]", {1}, {1}, "[0]"},
      {"[0 1]", {1}, {}, "[0 1]"},
      {"1", {1}, {1}, ""},
  };
  for (const auto& c : cases) {
    pdf::CosDocument document = pdf_testing::open_text(tagged(c.kids));
    auto cleaned = redact::clean_structure_for_marked_content(document, {3, 0}, {}, c.changed, c.gone);
    ASSERT_TRUE(cleaned) << cleaned.error().text();
    const auto paragraph = pdf::get_object(document, 6, 0);
    const auto* p = paragraph->as_dictionary();
    EXPECT_EQ(p->get("ActualText"), nullptr) << c.kids;
    const pdf::CosObject* k = p->get("K");
    if (c.k_after.empty()) {
      EXPECT_EQ(k, nullptr);
    } else {
      ASSERT_NE(k, nullptr);
      pdf::ByteBuffer written;
      pdf::write_object(*k, written);
      EXPECT_EQ(std::string(written.begin(), written.end()), c.k_after);
    }
    EXPECT_EQ(pdf::get_object(document, 5, 0)->as_dictionary()->get("Alt"), nullptr);
    EXPECT_NE(pdf::get_object(document, 4, 0)->as_dictionary()->get("ParentTree"), nullptr);
  }
}

TEST(StructureTree, ElementsWrittenInPlaceRefuse) {
  pdf::CosDocument document = pdf_testing::open_text(tagged("[0]", "[<< /S /P /K [0 1] >>]"));
  auto cleaned = redact::clean_structure_for_marked_content(document, {3, 0}, {}, {1}, {1});
  ASSERT_FALSE(cleaned);
  EXPECT_EQ(cleaned.error().text(),
            "the document's tags can't be cleaned completely (an element written in place, or a "
            "structure tree too large or too deep to follow); the operation was refused");
}

}  // namespace

#include "redact/page_tree.hpp"

namespace {

// 1 catalog, 2 root node, 3 and 4 pages, 5 and 6 patterns.
std::string patterned_tree(const std::string& page_resources, const std::string& node_patterns) {
  return pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /Pattern << " + node_patterns + " >> >> >>",
       "<< /Type /Page /Parent 2 0 R " + page_resources + " >>",
       "<< /Type /Page /Parent 2 0 R /Resources << >> >>", "<< /PatternType 1 >>", "<< /PatternType 1 >>"});
}

TEST(PageTree, PatternsOfNodesNobodyInheritsFrom) {
  struct Case {
    std::string page_resources;
    std::string node_patterns;
    std::string expected;  // the node's Resources written out
  };
  const std::vector<Case> cases = {
      {"/Resources << >>", "/P1 5 0 R /P2 6 0 R", "<</Pattern <</P2 6 0 R>>>>"},
      {"/Resources << >>", "/P1 5 0 R", "<<>>"},
      // A page inherits: the node is left alone.
      {"", "/P1 5 0 R /P2 6 0 R", "<</Pattern <</P1 5 0 R/P2 6 0 R>>>>"},
  };
  for (const auto& c : cases) {
    pdf::CosDocument document = pdf_testing::open_text(patterned_tree(c.page_resources, c.node_patterns));
    ASSERT_TRUE(redact::prune_pages_node_patterns(document, {{5, 0}}));
    pdf::ByteBuffer written;
    pdf::write_object(*pdf::get_object(document, 2, 0)->as_dictionary()->get("Resources"), written);
    EXPECT_EQ(std::string(written.begin(), written.end()), c.expected) << c.node_patterns;
  }
  pdf::CosDocument untouched = pdf_testing::open_text(patterned_tree("/Resources << >>", "/P1 5 0 R"));
  ASSERT_TRUE(redact::prune_pages_node_patterns(untouched, {}));
  EXPECT_TRUE(untouched.objects().empty());
}

TEST(PageTree, ResourcesOfNodesThatAreNotPages) {
  pdf::CosDocument document = pdf_testing::open_text(patterned_tree("/Resources << /X 1 >>", "/P1 5 0 R"));
  auto gathered = redact::collect_page_tree_resources(document);
  ASSERT_TRUE(std::holds_alternative<std::vector<pdf::CosObject>>(gathered));
  EXPECT_EQ(std::get<std::vector<pdf::CosObject>>(gathered).size(), 1u);
}

}  // namespace

namespace {

// A soft mask's group shows text that readers extract: the walk reads it at
// the matrix of the moment the graphics state sets it. Set twice, the mask
// is cut where its text comes under the mark and left as it is elsewhere.
TEST(SoftMasks, GroupTextIsCountedAndCutWhereTheMaskIsSet) {
  const std::string file = one_page(
      "q /M1 gs 0 0 1 rg 0 0 612 792 re f Q\nq 1 0 0 1 0 300 cm /M1 gs 0 0 1 rg 0 0 612 792 re f Q",
      "/ExtGState << /M1 << /SMask << /S /Luminosity /G 6 0 R >> >> >>",
      {stream_body("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency >> "
                   "/Resources << /Font << /F1 4 0 R >> >>",
                   "BT /F1 12 Tf 1 g 100 100 Td (AB) Tj ET")});
  pdf::CosDocument counted = pdf_testing::open_text(file);
  EXPECT_EQ(walk(counted, {{99, 95, 120, 115}}, true).result.found_count, 2u);
  // Set while a path is built, where readers take it too.
  pdf::CosDocument in_path = pdf_testing::open_text(one_page(
      "0 0 1 rg 0 0 612 792 re /M1 gs f", "/ExtGState << /M1 << /SMask << /S /Luminosity /G 6 0 R >> >> >>",
      {stream_body("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >>",
                   "BT /F1 12 Tf 1 g 100 100 Td (AB) Tj ET")}));
  const Walked cut_in_path = walk(in_path, {{99, 95, 120, 115}});
  EXPECT_NE(cut_in_path.part.find("/VNRedacted1 gs"), std::string::npos) << cut_in_path.part;
  pdf::CosDocument document = pdf_testing::open_text(file);
  const Walked w = walk(document, {{99, 95, 120, 115}});
  ASSERT_TRUE(w.changed);
  EXPECT_NE(w.part.find("/VNRedacted1 gs"), std::string::npos) << w.part;
  EXPECT_NE(w.part.find("/M1 gs"), std::string::npos) << w.part;
  ASSERT_EQ(w.result.added_ext_gstates.size(), 1u);
  EXPECT_EQ(w.result.replaced_ext_gstates, std::vector<std::string>{"M1"});
  // The new state's mask draws a copy of the group without the text.
  const pdf::SharedObject state =
      pdf::get_object(document, w.result.added_ext_gstates[0].second.number, w.result.added_ext_gstates[0].second.generation);
  const auto* group_ref = state->as_dictionary()->get("SMask")->as_dictionary()->get("G")->as_reference();
  ASSERT_NE(group_ref, nullptr);
  EXPECT_NE(group_ref->number, 6u);
  const pdf::SharedObject group = pdf::get_object(document, group_ref->number, group_ref->generation);
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  auto bytes = pdf::decode_stream_budgeted(budget, document, *group->as_stream());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()).find("(AB)"), std::string::npos);
  // Away from the mark the group is not touched (the fill under the mask,
  // a background to any mark, is clipped around it).
  pdf::CosDocument apart = pdf_testing::open_text(file);
  const Walked away = walk(apart, {{300, 300, 320, 320}});
  EXPECT_TRUE(away.result.added_ext_gstates.empty());
  EXPECT_EQ(away.part.find("VNRedacted"), std::string::npos) << away.part;
}

}  // namespace

namespace {

TEST(GlyphsNobodySees, CoversAfterAndWhiteOnNothing) {
  using Kind = redact::PaintRecord::Kind;
  const auto glyph = [](Rect box, bool white, std::uint64_t n, bool hidden = false) {
    return redact::PaintRecord{Kind::Glyph, box, white, true, hidden, n};
  };
  const auto cover = [](Rect box) { return redact::PaintRecord{Kind::Cover, box, false, true, false, 0}; };
  const auto paint = [](Rect box, bool white) { return redact::PaintRecord{Kind::Paint, box, white, true, false, 0}; };
  const Rect a{10, 10, 20, 20};
  const Rect b{30, 10, 40, 20};
  const Rect c{50, 10, 60, 20};
  const Rect d{70, 10, 80, 20};
  const std::vector<redact::PaintRecord> records = {
      // Painted before the glyph: a cover does not hide it.
      cover(Rect{0, 0, 100, 5}),
      glyph(a, false, 0),
      // A white box under the white glyph c leaves it on nothing; the dark
      // box under d shows it.
      paint(Rect{45, 5, 65, 25}, true),
      paint(Rect{65, 5, 85, 25}, false),
      glyph(b, false, 1),
      glyph(c, true, 2),
      glyph(d, true, 3),
      // Hidden already: not told again.
      glyph(Rect{90, 10, 95, 20}, true, 4, true),
      // Covers a whole and b only in part.
      cover(Rect{5, 5, 35, 25}),
  };
  const auto unseen = redact::glyphs_nobody_sees(records, 1000000);
  EXPECT_EQ(unseen.size(), 2u);
  EXPECT_TRUE(unseen.contains(0));
  EXPECT_TRUE(unseen.contains(2));
  // Past the work allowed nothing is told.
  EXPECT_TRUE(redact::glyphs_nobody_sees(records, 2).empty());

  // Two covers that hold b only together leave it seen; a cover with a NaN
  // in its box, painted last, hides nothing and does not keep the first
  // cover from hiding a.
  const std::vector<redact::PaintRecord> split = {
      glyph(a, false, 0),          glyph(b, false, 1),          cover(Rect{5, 5, 25, 25}),
      cover(Rect{28, 5, 35, 25}), cover(Rect{35, 5, 45, 25}), cover(Rect{std::nan(""), 0, 100, 100}),
  };
  const auto split_unseen = redact::glyphs_nobody_sees(split, 1000000);
  EXPECT_EQ(split_unseen.size(), 1u);
  EXPECT_TRUE(split_unseen.contains(0));
}

}  // namespace
