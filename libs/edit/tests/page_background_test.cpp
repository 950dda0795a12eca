/*
 * Checks two readings of a page's content: the colour of an opaque fill that covers the whole page
 * before anything else is painted, and the thin horizontal or vertical lines drawn on it. Each
 * case writes its content into a one-page document of 612 by 792 points, takes that page's entry
 * and compares the result with a table. The last two tests cover the limit on the number of lines
 * and content that can't be decoded.
 */
#include "content/pages.hpp"
#include "edit/content_core.hpp"
#include "edit/page_background.hpp"
#include "page_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta;
using edit::RuledLine;

// Uses EXPECT because ASSERT needs a function that returns nothing. On failure it hands back an
// empty entry, and the failure is already recorded.
content::PageEntry first_page(const pdf::CosDocument& document) {
  auto page = edit::page_for_edit(document, 0);
  EXPECT_TRUE(page.has_value());
  return page ? *page : content::PageEntry{};
}

TEST(PageBackground, OpaqueFullPageFillsOnly) {
  // Plain spells out the neutral values (full alpha, Normal inside an array, no soft mask), which
  // must not disqualify a fill. The other states each carry one thing that makes the fill not
  // opaque or not plain.
  const std::string gs = "/ExtGState << /Half << /ca 0.5 >> /Masked << /SMask << /S /Luminosity >> >> "
                         "/Plain << /ca 1 /BM [/Normal] /SMask /None >> /Mult << /BM /Multiply >> >> "
                         "/Pattern << /P0 << >> >>";
  struct Case {
    const char* name;
    std::string content;
    std::optional<std::array<double, 3>> expected;
  };
  // The inset rows bracket the tolerance: 0.004 × 612 = 2.448 still counts as the full page, while
  // 0.006 × 612 = 3.672 on a single side does not. Opposite rectangles leave the page unpainted
  // under both rules: the windings cancel for f, and two layers make an even count for f*.
  // Rectangles in the same direction add up and still cover. A path with anything besides
  // rectangles is refused, as is a fill that comes after other painting.
  const std::vector<Case> cases = {
      {"rgb white", "1 1 1 rg 0 0 612 792 re f", std::array<double, 3>{1, 1, 1}},
      {"gray sc", "/DeviceGray cs 0.5 sc 0 0 612 792 re f", std::array<double, 3>{0.5, 0.5, 0.5}},
      {"cmyk k", "0 0 0 0.5 k 0 0 612 792 re f", std::array<double, 3>{0.5, 0.5, 0.5}},
      {"clamped", "2 -1 0.5 rg 0 0 612 792 re f", std::array<double, 3>{1, 0, 0.5}},
      {"plain gs", "/Plain gs 0 0 1 rg 0 0 612 792 re f", std::array<double, 3>{0, 0, 1}},
      {"scaled", "q 2 0 0 2 0 0 cm 1 1 1 rg 0 0 306 396 re f Q", std::array<double, 3>{1, 1, 1}},
      {"0.4 % inset", "1 1 1 rg 2.448 3.168 607.104 785.664 re f", std::array<double, 3>{1, 1, 1}},
      {"0.6 % inset one side", "1 1 1 rg 3.672 0 608.328 792 re f", std::nullopt},
      {"pattern", "/Pattern cs /P0 scn 0 0 612 792 re f", std::nullopt},
      {"alpha", "/Half gs 1 1 1 rg 0 0 612 792 re f", std::nullopt},
      {"soft mask", "/Masked gs 1 1 1 rg 0 0 612 792 re f", std::nullopt},
      {"blend", "/Mult gs 1 1 1 rg 0 0 612 792 re f", std::nullopt},
      {"smaller clip", "10 10 100 100 re W n 1 1 1 rg 0 0 612 792 re f", std::nullopt},
      {"full clip", "0 0 612 792 re W n 1 1 1 rg 0 0 612 792 re f", std::array<double, 3>{1, 1, 1}},
      {"text first", "BT /F1 12 Tf (a) Tj ET 1 1 1 rg 0 0 612 792 re f", std::nullopt},
      {"stroke first", "0 0 m 10 10 l S 1 1 1 rg 0 0 612 792 re f", std::nullopt},
      {"opposite rects f", "1 1 1 rg 0 0 612 792 re 612 0 -612 792 re f", std::nullopt},
      {"opposite rects f*", "1 1 1 rg 0 0 612 792 re 612 0 -612 792 re f*", std::nullopt},
      {"same rects f", "1 1 1 rg 0 0 612 792 re 0 0 10 10 re f", std::array<double, 3>{1, 1, 1}},
      {"curve in path", "1 1 1 rg 0 0 612 792 re 0 0 m 5 5 l f", std::nullopt},
      {"small rect", "1 1 1 rg 0 0 300 300 re f", std::nullopt},
      {"no paint", "1 1 1 rg 0 0 612 792 re n", std::nullopt},
  };
  for (const Case& c : cases) {
    const pdf::CosDocument document = edit_testing::page_document(c.content, gs);
    const auto found = edit::find_page_background(document, first_page(document));
    // Both sides must agree on having a colour before either is read below.
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.name;
    if (!found) continue;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR((*found)[i], (*c.expected)[i], 1e-9) << c.name;
  }
}

TEST(RuledLines, ThinStrokesAndBars) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<RuledLine> expected;
  };
  // A line may rise by 2 points over its length but not by 2.5. Ends are given with the smaller
  // coordinate first whatever the drawing direction: the top edge of the stroked rectangle is
  // drawn from 100 to 0 and reported from 0 to 100. A filled bar is reported by its two opposite
  // corners. With s, the closing segment from (100, 1) back to the origin counts as a line too,
  // while the side of length 1 is too short.
  const std::vector<Case> cases = {
      {"flat segment", "10 20 m 110 20 l S", {{10, 20, 110, 20}}},
      {"rising 2", "10 20 m 110 22 l S", {{10, 20, 110, 22}}},
      {"rising 2.5", "10 20 m 110 22.5 l S", {}},
      {"too short", "10 20 m 12 20 l S", {}},
      {"stroked rect", "0 0 100 50 re S",
       {{0, 0, 100, 0}, {100, 0, 100, 50}, {0, 50, 100, 50}, {0, 0, 0, 50}}},
      {"bar", "0 0 100 1.5 re f", {{0, 0, 100, 1.5}}},
      {"thick bar", "0 0 100 3 re f", {}},
      {"turned bar", "q 0.7071 0.7071 -0.7071 0.7071 0 0 cm 0 0 100 1 re f Q", {}},
      {"lines filled", "0 0 m 100 0 l f", {}},
      {"closed by s", "0 0 m 100 0 l 100 1 l s", {{0, 0, 100, 0}, {0, 0, 100, 1}}},
      {"matrix applied", "q 1 0 0 1 50 60 cm 0 0 m 100 0 l S Q", {{50, 60, 150, 60}}},
      {"cleared by n", "0 0 m 100 0 l n S", {}},
  };
  for (const Case& c : cases) {
    const pdf::CosDocument document = edit_testing::page_document(c.content);
    auto lines = edit::find_ruled_lines(document, first_page(document));
    ASSERT_TRUE(lines.has_value()) << c.name;
    // Must stop the test on a mismatch, since the loop below reads `expected` by the positions of
    // the lines found.
    ASSERT_EQ(lines->size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < lines->size(); ++i) {
      const RuledLine& a = (*lines)[i];
      const RuledLine& e = c.expected[i];
      EXPECT_NEAR(a.x0, e.x0, 1e-3) << c.name << " " << i;
      EXPECT_NEAR(a.y0, e.y0, 1e-3) << c.name << " " << i;
      EXPECT_NEAR(a.x1, e.x1, 1e-3) << c.name << " " << i;
      EXPECT_NEAR(a.y1, e.y1, 1e-3) << c.name << " " << i;
    }
  }
}

TEST(RuledLines, StopsAt4096) {
  std::string content;
  // Only 700 heights exist, so the 5000 segments repeat. Reaching the limit shows that lines lying
  // on each other each count.
  for (int i = 0; i < 5000; ++i) content += "0 " + std::to_string(i % 700) + " m 100 " + std::to_string(i % 700) + " l S\n";
  const pdf::CosDocument document = edit_testing::page_document(content);
  auto lines = edit::find_ruled_lines(document, first_page(document));
  ASSERT_TRUE(lines.has_value());
  // More lines than the limit is no error: the call succeeds with a list that has been cut off.
  EXPECT_EQ(lines->size(), edit::ruled_line_limit);
}

TEST(RuledLines, UndecodableContentFails) {
  // The stream claims Flate compression but holds plain text, so decoding it fails.
  const std::string bad = edit_testing::stream_object("/Filter /FlateDecode", "not deflate data");
  const pdf::CosDocument document =
      pdf_testing::open_text(pdf_testing::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                                   "/Contents 4 0 R >>",
                                                   bad}));
  auto lines = edit::find_ruled_lines(document, first_page(document));
  // Unreadable content is an error and not an empty list, so a caller can tell it from a page that
  // has no lines.
  ASSERT_FALSE(lines.has_value());
  EXPECT_EQ(lines.error().text(),
            "page content could not be completely decoded; cannot extract its ruled lines safely");
}

}  // namespace
