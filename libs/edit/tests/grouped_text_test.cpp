// Grouped text in Form XObjects made page text, on pages written in the
// test.
#include "edit/grouped_text.hpp"

#include "edit/content_core.hpp"
#include "edit/page_content.hpp"
#include "edit/page_text.hpp"
#include "page_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace varnosta::edit {
namespace {

// An empty resources string leaves /Resources out. The bounding box holds the places the tests
// draw text at, such as 72 700.
std::string form(const std::string& content, const std::string& resources = "") {
  return edit_testing::stream_object(
      "/Type /XObject /Subtype /Form /BBox [0 0 600 800]" + (resources.empty() ? "" : " /Resources " + resources),
      content);
}

// Each line ends in a bar, so an empty result means that no text line was found; text still inside
// a form doesn't count. The page must be readable, as the result is used unchecked.
std::string page_text(const pdf::CosDocument& document) {
  std::string out;
  const auto lines = page_text_blocks(document, 0);
  for (const TextLine& l : *lines) out += l.text + "|";
  return out;
}

// The bytes of the streams as they stand, joined without a separator, so that line breaks put in
// by the edit can be checked.
std::string content_text(const pdf::CosDocument& document) {
  auto page = page_for_edit(document, 0);
  std::string out;
  const auto parts = read_page_content(document, page->dictionary);
  for (const auto& p : *parts) out.append(p.data.begin(), p.data.end());
  return out;
}

// The first sweep puts Fm1's content into the page and with it the draw of Fm2, which the second
// sweep opens: two placements prepared.
TEST(GroupedText, NestedFormsArePreparedSweepBySweep) {
  // Fm1 draws Fm2, which shows text; the Do follows a Q with no space.
  pdf::CosDocument document = edit_testing::page_document(
      "q Q/Fm1 Do", "/XObject << /Fm1 6 0 R >>",
      {form("q 1 0 0 1 10 10 cm /Fm2 Do Q", "<< /XObject << /Fm2 7 0 R >> /Font << /F1 5 0 R >> >>"),
       form("BT /F1 12 Tf 72 700 Td (Inner words) Tj ET", "<< /Font << /F1 5 0 R >> >>")});
  EXPECT_EQ(page_text(document), "");
  auto report = prepare_grouped_text(document, 0);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(report->prepared, 2u);
  EXPECT_EQ(report->repaired_fonts, 0u);
  EXPECT_TRUE(report->left_intact.empty());
  EXPECT_EQ(page_text(document), "Inner words|");
  EXPECT_EQ(document.notices().back(), "Prepared 2 grouped text placement(s) on page 1 for direct source-text editing");
  // The content put in starts on a line of its own; directly after the Q, its q would be read with
  // it as one word.
  EXPECT_EQ(content_text(document).substr(0, 4), "q Q\n");
}

// A page with nothing to do must come back unchanged in its objects and its notices, and not as an
// error.
TEST(GroupedText, NothingToPrepareLeavesTheDocument) {
  const struct {
    std::string content;
    std::string resources;
    std::vector<std::string> extra;
  } cases[] = {
      {"BT /F1 12 Tf 72 700 Td (Plain) Tj ET", "", {}},
      // One form without text drawn 65 times counts once.
      {[] {
         std::string s;
         for (int i = 0; i < 65; ++i) s += "/Fm Do ";
         return s;
       }(),
       "/XObject << /Fm 6 0 R >>",
       {form("0 0 10 10 re f")}},
  };
  for (const auto& c : cases) {
    pdf::CosDocument document = edit_testing::page_document(c.content, c.resources, c.extra);
    const pdf::DocumentSnapshot before = pdf::take_snapshot(document);
    const auto notices = document.notices().size();
    auto report = prepare_grouped_text(document, 0);
    ASSERT_TRUE(report) << report.error().text();
    EXPECT_EQ(*report, GroupedTextReport{});
    EXPECT_TRUE(pdf::snapshot_matches(before, document));
    EXPECT_EQ(document.notices().size(), notices);
  }
}

TEST(GroupedText, Limits) {
  // 65 different forms, none with text: the 65th placement fails it all.
  std::string content, xobjects = "/XObject <<";
  std::vector<std::string> extra;
  // X0 is object 6 and X64 object 70, following the order of extra.
  for (int i = 0; i < 65; ++i) {
    content += "/X" + std::to_string(i) + " Do ";
    xobjects += " /X" + std::to_string(i) + " " + std::to_string(6 + i) + " 0 R";
    extra.push_back(form("0 0 10 10 re f"));
  }
  pdf::CosDocument many = edit_testing::page_document(content, xobjects + " >>", extra);
  const pdf::DocumentSnapshot before = pdf::take_snapshot(many);
  // The limit refuses the page as a whole: the 64 placements within it are not prepared either.
  auto refused = prepare_grouped_text(many, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "too many grouped text placements on this page (limit 64); the page was left unchanged");
  EXPECT_TRUE(pdf::snapshot_matches(before, many));

  // Nine forms nested, the last with text: eight sweeps open eight, the
  // ninth is reported.
  std::vector<std::string> chain;
  // Form i is object 6 + i and draws N(i+1), object 7 + i; N8, object 14, holds the text.
  for (int i = 0; i < 9; ++i) {
    const std::string font = "/Font << /F1 5 0 R >>";
    if (i < 8) {
      chain.push_back(form("/N" + std::to_string(i + 1) + " Do",
                           "<< /XObject << /N" + std::to_string(i + 1) + " " + std::to_string(7 + i) + " 0 R >> " +
                               font + " >>"));
    } else {
      chain.push_back(form("BT /F1 12 Tf 72 700 Td (Deep) Tj ET", "<< " + font + " >>"));
    }
  }
  pdf::CosDocument deep = edit_testing::page_document("/N0 Do", "/XObject << /N0 6 0 R >>", chain);
  auto report = prepare_grouped_text(deep, 0);
  ASSERT_TRUE(report) << report.error().text();
  // N0 to N7 are opened, one in each sweep, which leaves the text inside the ninth form and the
  // page still without a text line.
  EXPECT_EQ(report->prepared, 8u);
  // The innermost form goes by the name ungrouping gave it on the page.
  ASSERT_EQ(report->left_intact.size(), 1u);
  EXPECT_TRUE(report->left_intact[0].ends_with(": its text is grouped more than 8 levels deep")) << report->left_intact[0];
  EXPECT_EQ(page_text(deep), "");
}

// A page dictionary has room for one StructParents value. The untagged page takes over 3 from T1,
// the first form drawn, so T2 with its 4 can't be opened too and stays a form.
TEST(GroupedText, TaggedFormsOnAnUntaggedPage) {
  pdf::CosDocument document = edit_testing::page_document(
      "/T1 Do /T2 Do", "/XObject << /T1 6 0 R /T2 7 0 R >>",
      {edit_testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 600 800] /StructParents 3 "
                                   "/Resources << /Font << /F1 5 0 R >> >>",
                                   "BT /F1 12 Tf 72 700 Td (One) Tj ET"),
       edit_testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 600 800] /StructParents 4 "
                                   "/Resources << /Font << /F1 5 0 R >> >>",
                                   "BT /F1 12 Tf 72 600 Td (Two) Tj ET")});
  auto report = prepare_grouped_text(document, 0);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(report->prepared, 1u);
  EXPECT_EQ(report->left_intact,
            (std::vector<std::string>{"T2: it is tagged content, and the page's structure already links other content"}));
  // Looked up again after the edit, to read the dictionary as it is now.
  auto page = page_for_edit(document, 0);
  EXPECT_EQ(pdf::dict_get_integer(page->dictionary, "StructParents"), std::optional<std::int64_t>(3));
}

}  // namespace
}  // namespace varnosta::edit
