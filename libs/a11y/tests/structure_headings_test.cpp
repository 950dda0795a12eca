// The headings of a structure tree: levels, titles, pages and the walk's
// guards, from short tagged files.
#include "a11y/structure_headings.hpp"

#include "a11y_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta;
using namespace varnosta::a11y;

// Two pages: page 5 shows "Annual report" under MCID 0 and "Body" under
// MCID 1; page 7 "Results" under MCID 0. 9 the root (K 10 0 R, a RoleMap
// with MyHead -> H1 and a cycle), 10 the Document element with the kids
// given, then the elements from 11.
std::vector<std::string> headings(const std::string& kids, const std::vector<std::string>& elements) {
  a11y_fixtures::PagesPdf pdf;
  pdf.contents = {"/H1 <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Annual) Tj [-500] TJ (report) Tj ET EMC "
                  "/P <</MCID 1>> BDC BT /F1 12 Tf 72 600 Td (Body) Tj ET EMC",
                  "/H2 <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Results) Tj ET EMC"};
  pdf.catalog_extra = "/StructTreeRoot 9 0 R";
  pdf.more_objects = {"<< /Type /StructTreeRoot /K 10 0 R /RoleMap << /MyHead /H1 /Loop /Loop2 /Loop2 /Loop >> >>",
                      "<< /S /Document /P 9 0 R /K " + kids + " >>"};
  pdf.more_objects.insert(pdf.more_objects.end(), elements.begin(), elements.end());
  const auto document = a11y_fixtures::open_pages(pdf);
  std::vector<std::string> out;
  const auto found = headings_from_structure_tree(document);
  EXPECT_TRUE(found) << (found ? "" : found.error());
  for (const StructureHeading& h : found.value_or(std::vector<StructureHeading>{})) {
    out.push_back(std::to_string(h.level) + " p" + std::to_string(h.page_index) + " " +
                  (h.element ? h.element->text() : "direct") + " " + h.title);
  }
  return out;
}

using Lines = std::vector<std::string>;

TEST(StructureHeadings, LevelsAndRoles) {
  EXPECT_EQ(headings("[11 0 R 12 0 R]", {"<< /S /H1 /Pg 5 0 R /K 0 >>", "<< /S /H2 /Pg 7 0 R /K 0 >>"}),
            (Lines{"1 p0 11 0 R Annual report", "2 p1 12 0 R Results"}));
  // H takes its section depth, at least 1.
  EXPECT_EQ(headings("[11 0 R 12 0 R 14 0 R]",
                     {"<< /S /H /Pg 5 0 R /K 0 >>", "<< /S /Sect /K 13 0 R >>", "<< /S /H /Pg 5 0 R /K 0 >>",
                      "<< /S /Part /K << /S /Sect /K [<< /S /H /Pg 5 0 R /K 0 >> "
                      "<< /S /Art /K << /S /H /Pg 7 0 R /K 0 >> >>] >> >>"}),
            (Lines{"1 p0 11 0 R Annual report", "1 p0 13 0 R Annual report", "2 p0 direct Annual report",
                   "3 p1 direct Results"}));
  // A private name mapped to H1; H7 and H0 are not headings but their kids
  // are searched; a heading inside a heading is not listed, inside a P is.
  EXPECT_EQ(headings("[11 0 R 12 0 R 13 0 R]",
                     {"<< /S /MyHead /Pg 5 0 R /K [0 << /S /H2 /Pg 7 0 R /K 0 >>] >>",
                      "<< /S /H7 /K [<< /S /H0 /K << /S /H3 /Pg 7 0 R /K 0 >> >>] >>",
                      "<< /S /P /K << /S /H4 /Pg 5 0 R /K 0 >> >>"}),
            (Lines{"1 p0 11 0 R Annual report Results", "3 p1 direct Results", "4 p0 direct Annual report"}));
}

TEST(StructureHeadings, Titles) {
  const std::string long_title = "(" + std::string(300, 'x') + ")";
  EXPECT_EQ(headings("[11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R]",
                     {"<< /S /H1 /Pg 5 0 R /K 0 /ActualText (Given) >>",
                      "<< /S /H1 /Pg 5 0 R /K 0 /ActualText (  ) /Alt (Alt) >>",
                      "<< /S /H1 /Pg 5 0 R /K 5 /ActualText ( ) /Alt (Alt) /T (Title) >>",
                      "<< /S /H1 /Pg 5 0 R /K 5 /T (One\\r\\n  two\\tthree) >>",
                      "<< /S /H1 /Pg 5 0 R /K 5 /T " + long_title + " >>",
                      "<< /S /H1 /Pg 5 0 R /K 5 >>"}),
            (Lines{"1 p0 11 0 R Given", "1 p0 12 0 R Annual report", "1 p0 13 0 R Alt", "1 p0 14 0 R One two three",
                   "1 p0 15 0 R " + std::string(256, 'x')}));
}

TEST(StructureHeadings, PagesAndTheWalk) {
  // No page of its own: the first marked-content reference with a Pg;
  // none at all: skipped. A page inherited from the parent.
  EXPECT_EQ(headings("[11 0 R 12 0 R 13 0 R]",
                     {"<< /S /H1 /K [<< /Type /MCR /MCID 0 >> << /Type /MCR /Pg 7 0 R /MCID 0 >>] >>",
                      "<< /S /H1 /K 0 /T (Nowhere) >>", "<< /S /Sect /Pg 7 0 R /K << /S /H2 /K 0 >> >>"}),
            (Lines{"1 p1 11 0 R Results Results", "2 p1 direct Results"}));
  // A shared kid and a cycle are walked once.
  EXPECT_EQ(headings("[11 0 R 11 0 R 12 0 R]", {"<< /S /H1 /Pg 5 0 R /K 0 >>", "<< /S /Div /K [12 0 R 11 0 R] >>"}),
            (Lines{"1 p0 11 0 R Annual report"}));
  // A role-map cycle ends within its step limit: not a heading, its kids
  // searched.
  EXPECT_EQ(headings("[11 0 R]", {"<< /S /Loop /K << /S /H2 /Pg 7 0 R /K 0 >> >>"}), (Lines{"2 p1 direct Results"}));
  EXPECT_EQ(headings("[]", {}), Lines{});
  a11y_fixtures::PagesPdf untagged;
  untagged.contents = {"0 g"};
  EXPECT_EQ(headings_from_structure_tree(a11y_fixtures::open_pages(untagged)),
            std::vector<StructureHeading>{});
}

TEST(StructureHeadings, DeepNestingEndsAtTheLimit) {
  // 300 nested Divs, a heading at the bottom: past the depth limit.
  std::string kids = "<< /S /H1 /Pg 5 0 R /K 0 >>";
  for (int i = 0; i < 300; ++i) kids = "<< /S /Div /K " + kids + " >>";
  EXPECT_EQ(headings(kids, {}), Lines{});
  kids = "<< /S /H1 /Pg 5 0 R /K 0 >>";
  for (int i = 0; i < 100; ++i) kids = "<< /S /Div /K " + kids + " >>";
  EXPECT_EQ(headings(kids, {}), (Lines{"1 p0 direct Annual report"}));
}

TEST(StructureHeadings, TitleNormalising) {
  EXPECT_EQ(normalise_heading_title("  a \n\t b\u00a0c  "), "a b c");
  EXPECT_EQ(normalise_heading_title(std::string(300, 'y')), std::string(256, 'y'));
  EXPECT_EQ(normalise_heading_title("\xc3\xa9" + std::string(300, 'e')).size(), 257u);
}

}  // namespace
