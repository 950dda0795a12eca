/*
 * Checks how text objects on a PDF page are measured and then turned into heading or paragraph
 * tags. The first tests write raw content streams, scan the page and compare one stats record for
 * each BT/ET block, in stream order. The later tests skip the PDF and pass hand-made records to
 * the heading rules, so a failure there points at classification rather than measuring.
 */
#include "a11y/text_measure.hpp"

#include "a11y_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta;
using namespace varnosta::a11y;
using a11y_fixtures::PagesPdf;

// A failed scan is reported and gives an empty vector, so callers assert the size before they
// index the result.
std::vector<TextObjectStats> measure(const std::string& content, const std::string& resources_extra = "",
                                     const std::vector<std::string>& more = {}) {
  PagesPdf pdf;
  pdf.contents = {content};
  pdf.resources_extra = resources_extra;
  pdf.more_objects = more;
  auto document = a11y_fixtures::open_pages(pdf);
  ScanTotals totals;
  auto scan = scan_page_content(document, content::list_pages(document).at(0), 0, totals);
  EXPECT_TRUE(scan) << (scan ? "" : auto_tag_error_text(scan.error()));
  if (!scan) return {};
  FontCache cache;
  return measure_page_text(document, *scan, cache);
}

// The arguments fill the record by position. Segments count lines of text, not show operators.
TextObjectStats stats(double size, std::uint64_t segments, std::uint64_t characters, bool bold = false,
                      bool letters = true) {
  return {size, segments, characters, bold, letters};
}

TEST(TextMeasure, SizesLinesAndLetters) {
  const auto s = measure(
      "BT /F1 12 Tf 72 700 Td (Hello) Tj 0 -14 Td (world) Tj ET\n"
      "BT /F1 12 Tf 72 600 Td (one) Tj 20 0 Td (line) Tj [(a) -20 (b)] TJ ET\n"
      "BT /F1 10 Tf 3 Tr (hidden) Tj 0 Tr ET\n"
      "BT /F9 10 Tf (no font) Tj ET\n"
      "BT /F1 10 Tf (   ) Tj ET\n"
      "q 2 0 0 2 0 0 cm BT /F1 6.9 Tf (12345) Tj ET Q\n"
      "BT /F2 11 Tf (Bold) Tj /F1 11 Tf (ab) Tj ET\n"
      "BT /F1 10 Tf 14 TL (a) Tj T* (b) ' ET\n");
  ASSERT_EQ(s.size(), 8u);
  EXPECT_EQ(s[0], stats(12, 2, 10));
  // A purely horizontal Td and the TJ adjustment stay on the line: 3 + 4 + 2 characters in one
  // segment.
  EXPECT_EQ(s[1], stats(12, 1, 9));
  // Render mode 3 paints nothing, so the block keeps its place in the result with default stats.
  EXPECT_EQ(s[2], TextObjectStats{});
  EXPECT_EQ(s[3], TextObjectStats{});
  EXPECT_EQ(s[4], TextObjectStats{});
  // 6.9 points scaled by 2 is 13.8, counted as 14; digits are no letters.
  EXPECT_EQ(s[5], stats(14, 1, 5, false, false));
  // Bold holds with 4 of the 6 characters shown in /F2.
  EXPECT_EQ(s[6], stats(11, 1, 6, true));
  // T* and the ' operator each move down a line, and the blank line between them is not counted.
  EXPECT_EQ(s[7], stats(10, 2, 2));
}

TEST(TextMeasure, SavedStatesBeyondTheLimit) {
  // This scale is set outside any q, so it must outlast all 70 Q; a single leftover 1.5 would give
  // 15 instead of 10.
  std::string content = "2 0 0 2 0 0 cm ";
  for (int i = 0; i < 70; ++i) content += "q 1.5 0 0 1.5 0 0 cm ";
  for (int i = 0; i < 70; ++i) content += "Q ";
  content += "BT /F1 5 Tf (a) Tj ET";
  // Every Q undid its q: the text is drawn at 2 x 5 points.
  const auto s = measure(content);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].size, 10);
}

TEST(TextMeasure, FontLoadsAreCapped) {
  // 257 distinct font dictionaries; the last one is not loaded.
  std::string fonts;
  std::vector<std::string> more;
  std::string content;
  for (int i = 0; i < 257; ++i) {
    // Object numbers start at 7 and must follow the order of more_objects: /G0 is object 7, /G256
    // is object 263.
    fonts += "/G" + std::to_string(i) + " " + std::to_string(7 + i) + " 0 R ";
    more.push_back(a11y_fixtures::font_body());
    content += "BT /G" + std::to_string(i) + " 10 Tf (a) Tj ET\n";
  }
  PagesPdf pdf;
  pdf.contents = {content};
  pdf.fonts = fonts;
  pdf.more_objects = more;
  auto document = a11y_fixtures::open_pages(pdf);
  ScanTotals totals;
  auto scan = scan_page_content(document, content::list_pages(document).at(0), 0, totals);
  ASSERT_TRUE(scan) << auto_tag_error_text(scan.error());
  FontCache cache;
  const auto s = measure_page_text(document, *scan, cache);
  ASSERT_EQ(s.size(), 257u);
  EXPECT_EQ(s[255].characters, 1u);
  // Text in the font past the cap counts no characters, yet its block still has an entry.
  EXPECT_EQ(s[256].characters, 0u);
  EXPECT_EQ(cache.loaded, 256u);
}

TEST(TextMeasure, HeadingCandidates) {
  const BodyStyle body{12, false};
  const BodyStyle bold_body{12, true};
  EXPECT_TRUE(is_heading_candidate(body, stats(14, 1, 10)));
  // Without bold, 13.5 against a 12-point body is too small a step, while 14 is enough.
  EXPECT_FALSE(is_heading_candidate(body, stats(13.5, 1, 10)));
  EXPECT_TRUE(is_heading_candidate(body, stats(13.5, 2, 10, true)));
  EXPECT_FALSE(is_heading_candidate(body, stats(13.5, 3, 10, true)));
  EXPECT_TRUE(is_heading_candidate(body, stats(11, 1, 10, true)));
  // Bold sets nothing apart when the body is bold too.
  EXPECT_FALSE(is_heading_candidate(bold_body, stats(11, 1, 10, true)));
  EXPECT_FALSE(is_heading_candidate(body, stats(10.5, 1, 10, true)));
  EXPECT_FALSE(is_heading_candidate(body, stats(24, 4, 10)));
  EXPECT_FALSE(is_heading_candidate(body, stats(24, 1, 201)));
  // Both limits are inclusive: 3 lines and 200 characters still pass.
  EXPECT_TRUE(is_heading_candidate(body, stats(24, 3, 200)));
  EXPECT_FALSE(is_heading_candidate(body, stats(24, 1, 10, false, false)));
  EXPECT_FALSE(is_heading_candidate(body, stats(24, 0, 10)));
}

TEST(TextMeasure, BodyAndLevels) {
  using T = TextTag;
  // Headings at 14, 18, 24 and 14 points among 12-point body text.
  const std::vector<TextObjectStats> doc = {
      stats(14, 1, 5), stats(12, 3, 300), stats(18, 1, 5), stats(24, 1, 5), stats(12, 2, 150),
      stats(14, 1, 5)};
  // Sizes 24, 18 and 14 rank 1, 2 and 3. The opening 14 has no heading before it and becomes H1;
  // the last one follows an H1 and stops at H2.
  EXPECT_EQ(classify_text_objects(doc), (std::vector<T>{T::H1, T::P, T::H2, T::H1, T::P, T::H2}));
  // Bold before not bold at one size; a heading is at most one level deeper
  // than the one before, and at most H6.
  std::vector<TextObjectStats> many = {stats(12, 3, 1000)};
  // Three characters each keep these far below the 1000 that make 12 points the body.
  for (double size : {30.0, 28.0, 26.0, 24.0, 22.0, 20.0, 18.0}) many.push_back(stats(size, 1, 3));
  many.push_back(stats(20, 1, 3, true));
  EXPECT_EQ(classify_text_objects(many),
            (std::vector<T>{T::P, T::H1, T::H2, T::H3, T::H4, T::H5, T::H6, T::H6, T::H6}));
  // A tie in body characters goes to the larger size.
  auto body = body_style(std::vector<TextObjectStats>{stats(10, 3, 100), stats(12, 3, 100)});
  ASSERT_TRUE(body);
  EXPECT_EQ(body->size, 12);
  // No sized text at all: every text object is P.
  EXPECT_EQ(classify_text_objects(std::vector<TextObjectStats>{{}, {}}), (std::vector<T>{T::P, T::P}));
  EXPECT_TRUE(heading_style_order({28, false}, {24, true}));
  EXPECT_TRUE(heading_style_order({24, true}, {24, false}));
  // Equal styles compare false, as a strict ordering used for sorting requires.
  EXPECT_FALSE(heading_style_order({24, false}, {24, false}));
}

}  // namespace
