// The text under each MCID of a page, from short content streams.
#include "a11y/mcid_text.hpp"

#include "a11y_fixtures.hpp"
#include "content/pages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta;
using namespace varnosta::a11y;

// Puts the content in a one-page PDF and returns the text map of that page. The `more` objects are
// numbered from 7 up, which is why a case can name 7 0 R in its resources.
McidTextMap text_of_page(const std::string& content, const std::string& resources = "",
                         const std::vector<std::string>& more = {}) {
  a11y_fixtures::PagesPdf pdf;
  pdf.contents = {content};
  pdf.resources_extra = resources;
  pdf.more_objects = more;
  const auto document = a11y_fixtures::open_pages(pdf);
  return collect_mcid_text(document, content::list_pages(document).at(0).dictionary);
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(McidText, Cases) {
  // Leaves the text object open, so a case must supply its own ET.
  const std::string bt = "BT /F1 12 Tf 72 700 Td ";
  // `resources` comes last so that a case without extra resources can leave it out of its braces.
  struct Case {
    std::string name;
    std::string content;
    McidTextMap expected;
    std::string resources;
  };
  // A TJ number moves the pen by thousandths of the font size. At size 12, -333 opens a gap of
  // 3.996 units, which reads as a space, while -100 opens 1.2 units and reads as kerning. With 14
  // TL, T* goes from y 700 to 686, so the words part there without any gap in x.
  const std::vector<Case> cases = {
      {"one word", "/P <</MCID 3>> BDC " + bt + "(Hello) Tj ET EMC", {{3, "Hello"}}},
      {"BMC inside belongs to the MCID, a top-level BMC to none",
       "/P <</MCID 3>> BDC /Span BMC " + bt + "(A) Tj ET EMC EMC /Artifact BMC " + bt + "(B) Tj ET EMC", {{3, "A"}}},
      {"a named property list", "/P /MC7 BDC " + bt + "(A) Tj ET EMC", {{7, "A"}},
       "/Properties << /MC7 << /MCID 7 >> >>"},
      {"a name missing from Properties keeps the enclosing MCID",
       "/P <</MCID 2>> BDC /P /Nope BDC " + bt + "(B) Tj ET EMC EMC", {{2, "B"}}},
      {"a gap of a third of the size is a space", "/P <</MCID 0>> BDC " + bt + "(ab) Tj [-333] TJ (cd) Tj ET EMC",
       {{0, "ab cd"}}},
      {"kerning of -100 is not", "/P <</MCID 0>> BDC " + bt + "[(ab) -100 (cd)] TJ ET EMC", {{0, "abcd"}}},
      {"a new line is a new word", "/P <</MCID 0>> BDC " + bt + "14 TL (ab) Tj T* (cd) Tj ET EMC", {{0, "ab cd"}}},
      {"TJ without an array shows nothing", "/P <</MCID 0>> BDC " + bt + "(ab) TJ ET EMC", {}},
      {"no doubled space after a space", "/P <</MCID 0>> BDC " + bt + "(ab ) Tj [-333] TJ (cd) Tj ET EMC",
       {{0, "ab cd"}}},
      {"no doubled space before a space", "/P <</MCID 0>> BDC " + bt + "(ab) Tj [-333] TJ ( cd) Tj ET EMC",
       {{0, "ab cd"}}},
      {"a form XObject is not entered", "/P <</MCID 1>> BDC /X1 Do EMC", {}, "/XObject << /X1 7 0 R >>"},
      {"a missing font makes Tj and ' do nothing, the line move too",
       "/P <</MCID 0>> BDC " + bt + "14 TL (a) Tj /Nope 12 Tf (b) ' /F1 12 Tf (c) Tj ET EMC", {{0, "ac"}}},
      {"\" sets the spacing and moves to the next line",
       "/P <</MCID 0>> BDC " + bt + "14 TL (a) Tj 1 0 (c) \" ET EMC", {{0, "a c"}}},
      {"a scaled CTM keeps the words together", "2 0 0 2 0 0 cm /P <</MCID 0>> BDC " + bt + "(ab) Tj (cd) Tj ET EMC",
       {{0, "abcd"}}},
  };
  // This becomes object 7. It has a font of its own, so entering the form would put "Inside" under
  // MCID 1 and fail the case that expects an empty map.
  const std::vector<std::string> form = {a11y_fixtures::stream_body(
      "BT /F1 12 Tf (Inside) Tj ET", " /Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                                     "/Resources << /Font << /F1 3 0 R >> >>")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole map is compared, so an MCID that shows no text must be absent; an entry with an
    // empty string would fail.
    EXPECT_EQ(text_of_page(c.content, c.resources, form), c.expected);
  }
  // 300 q and 300 Q restore the state the first q saved (F1); one Q
  // fewer leaves the missing font.
  EXPECT_EQ(text_of_page("/F1 12 Tf q /Nope 12 Tf " + repeat("q ", 299) + repeat("Q ", 300) +
                         "/P <</MCID 0>> BDC BT (ok) Tj ET EMC"),
            (McidTextMap{{0, "ok"}}));
  // The 299 pops undo the 299 saves made after /Nope was set. The save holding F1 stays on the
  // stack, Tj has no font to show with, and MCID 0 gets no entry.
  EXPECT_EQ(text_of_page("/F1 12 Tf q /Nope 12 Tf " + repeat("q ", 299) + repeat("Q ", 299) +
                         "/P <</MCID 0>> BDC BT (ok) Tj ET EMC"),
            McidTextMap{});
}

TEST(McidText, NoContentsOrUndecodableContents) {
  a11y_fixtures::PagesPdf pdf;
  pdf.contents = {"0 g"};
  const auto document = a11y_fixtures::open_pages(pdf);
  // A page dictionary without Contents gives an empty map, not an error.
  EXPECT_TRUE(collect_mcid_text(document, pdf::CosDictionary{}).empty());
  // The content would give "x" under MCID 0 if it were decoded, so the empty map comes from the
  // unknown filter.
  const auto broken = pdf_testing::open_text(pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       a11y_fixtures::stream_body("/P <</MCID 0>> BDC BT /F1 12 Tf (x) Tj ET EMC", " /Filter /NoSuchFilter"),
       a11y_fixtures::font_body()}));
  EXPECT_TRUE(collect_mcid_text(broken, content::list_pages(broken).at(0).dictionary).empty());
}

TEST(McidText, LongTextStopsGrowing) {
  const std::string word = "(" + std::string(100, 'a') + ") Tj ";
  // Offers 30 shows of 100 bytes, 3000 bytes in all, under a single MCID.
  const auto map = text_of_page("/P <</MCID 0>> BDC BT /F1 1 Tf " + repeat(word, 30) + "ET EMC");
  ASSERT_EQ(map.size(), 1u);
  EXPECT_GT(map.at(0).size(), mcid_text_byte_limit);
  // Growth may pass the limit by one show at most: the 100 letters plus one joining space. A show
  // is not cut in the middle.
  EXPECT_LE(map.at(0).size(), mcid_text_byte_limit + 101);
}

}  // namespace
