/*
 * Builds small PDFs from literal object bodies and checks how redaction marks are read from page
 * annotations, removed again and tied to page numbers. The reading tests put a usable mark beside
 * the pages of marks that can't be used, since both come back in one result. The removal tests
 * change an opened document and then read its Annots again through small helpers. Object numbers
 * in the expected values follow from the position of each body in its list, and page indexes count
 * from 0.
 */
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "redact/marks.hpp"
#include "redact/redaction_error.hpp"

#include <pdf_testing/small_pdf.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace varnosta;
using Area = std::array<double, 4>;
using Rgb = std::array<double, 3>;

// One page whose Annots holds the annotation object 4; object 5 is the
// Boolean true.
pdf::CosDocument one_mark(const std::string& entries) {
  // The bodies are numbered from 1 in list order, which is what the references in the text rely
  // on: 1 is the catalog, 2 the page tree, 3 the page. A body inserted before the annotation would
  // shift 4 and 5 and break the cases that name them.
  return pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Redact " + entries + " >>",
      "true",
  }));
}

// An area is left, bottom, right, top. Each group of eight QuadPoints numbers becomes the box
// around its four points: 10 20 30 20 10 5 30 5 has x values 10 and 30 and y values 20 and 5, so
// it gives 10, 5, 30, 20. Rect counts only when QuadPoints yields no area.
TEST(RedactionMarks, AreasFromQuadPointsThenRect) {
  struct Case {
    std::string entries;
    std::vector<Area> areas;  // empty: the mark is unusable
  };
  // The two arrays treat a stray name differently. In QuadPoints the name keeps its place, so it
  // spoils its own group of eight and the next group still starts at the ninth entry. In Rect the
  // name is dropped first, so 0 0 /X 10 10 leaves four numbers and is usable. Rect needs exactly
  // four numbers; three or five make it unusable. Its corners may come in any order: 100 200 50 20
  // becomes 50, 20, 100, 200.
  const std::vector<Case> cases = {
      {"/QuadPoints [10 20 30 20 10 5 30 5]", {{10, 5, 30, 20}}},
      // A trailing partial group is ignored.
      {"/QuadPoints [1 2 3 2 1 0 3 0 9 9]", {{1, 0, 3, 2}}},
      // A group with a name is skipped; the next group is used.
      {"/QuadPoints [/X 2 3 2 1 0 3 0 4 6 5 6 4 5 5 5]", {{4, 5, 5, 6}}},
      // Beyond the 32-bit range the group is unusable, and Rect is used.
      {"/QuadPoints [1e39 0 1 0 0 1 1 1] /Rect [0 0 7 7]", {{0, 0, 7, 7}}},
      // Stored as 32-bit floats.
      {"/QuadPoints [0.1 0 1 0 0.1 1 1 1]", {{0.10000000149011612, 0, 1, 1}}},
      {"/QuadPoints [] /Rect [100 200 50 20]", {{50, 20, 100, 200}}},
      {"/Rect [0 0 /X 10 10]", {{0, 0, 10, 10}}},
      // Rect numbers are not rounded.
      {"/Rect [0.1 0 1 1]", {{0.1, 0, 1, 1}}},
      {"/Rect [0 0 10]", {}},
      {"/Rect [0 0 10 10 20]", {}},
      {"", {}},
      {"/QuadPoints [0 0 1 0 0 1 1 1 2 2 3 2 2 3 3 3]", {{0, 0, 1, 1}, {2, 2, 3, 3}}},
  };
  // Each case opens its own document, so a row can't affect the next one. The trace prints the
  // entries, as the rows have no names.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    const pdf::CosDocument document = one_mark(c.entries);
    const redact::MarkReading reading = redact::read_redaction_marks(document);
    // A mark without an area isn't dropped silently: its page, index 0 here, is reported as
    // unusable, so a caller can tell it from a page with no mark.
    if (c.areas.empty()) {
      EXPECT_TRUE(reading.marks.empty());
      EXPECT_EQ(reading.unusable_pages, std::vector<std::uint64_t>{0});
      continue;
    }
    // This has to stop the test on failure, because the lines below index the first mark.
    ASSERT_EQ(reading.marks.size(), 1u);
    EXPECT_TRUE(reading.unusable_pages.empty());
    // The areas are compared exactly, without a tolerance. That is what tells a QuadPoints 0.1,
    // widened from a 32-bit float, from a Rect 0.1 kept as a double.
    EXPECT_EQ(reading.marks[0].areas, c.areas);
    EXPECT_EQ(reading.marks[0].annotation, (pdf::CosObjectId{4, 0}));
    EXPECT_EQ(reading.marks[0].page_index, 0u);
  }
}

// The first row fixes the defaults: no interior colour, size 0, red text, Helvetica, quadding 1,
// no repeat and no text. Every other row changes only what its entry can validly set, so a
// malformed entry must fall back to these values and leave the mark usable.
TEST(RedactionMarks, AppearanceEntries) {
  struct Case {
    std::string entries;
    std::optional<Rgb> interior;
    double font_size;
    Rgb text_color;
    redact::OverlayFont font;
    std::uint8_t quadding;
    bool repeat;
    std::string overlay;
  };
  using F = redact::OverlayFont;
  // IC is read by how many numbers remain once other entries are dropped: one is grey, three are
  // RGB, four are CMYK, and two give no colour. 0 1 0 0 becomes 1, 0, 1. In DA an operator with
  // missing or non-numeric operands is passed over, so 12 Tf without a font name sets no size. Q
  // is clamped to 0 through 2, but 0.5 isn't a whole number and gives the default 1. Object 5 is
  // true, yet Repeat 5 0 R stays false, so the reference isn't followed.
  const std::vector<Case> cases = {
      {"", std::nullopt, 0, {1, 0, 0}, F::Helvetica, 1, false, ""},
      {"/IC [0.5]", Rgb{0.5, 0.5, 0.5}, 0, {1, 0, 0}, F::Helvetica, 1, false, ""},
      {"/IC [0 1 0 0]", Rgb{1, 0, 1}, 0, {1, 0, 0}, F::Helvetica, 1, false, ""},
      {"/IC [1 0]", std::nullopt, 0, {1, 0, 0}, F::Helvetica, 1, false, ""},
      {"/IC [0.2 /X 0.4 0.6]", Rgb{0.2, 0.4, 0.6}, 0, {1, 0, 0}, F::Helvetica, 1, false, ""},
      {"/DA (/Helv 0 Tf 0 g)", std::nullopt, 0, {0, 0, 0}, F::Helvetica, 1, false, ""},
      {"/DA (/TiRo 12 Tf 0 0 1 rg)", std::nullopt, 12, {0, 0, 1}, F::Times, 1, false, ""},
      {"/DA (12 Tf)", std::nullopt, 0, {1, 0, 0}, F::Helvetica, 1, false, ""},
      {"/DA (//Cour 9 Tf x g 0 x 1 rg)", std::nullopt, 9, {1, 0, 0}, F::Courier, 1, false, ""},
      // Later operators win, a size of 0 or less reads as 0.
      {"/DA (/Courier 9 Tf /Times-Roman -3 Tf 0.5 g)", std::nullopt, 0, {0.5, 0.5, 0.5}, F::Times, 1,
       false, ""},
      {"/Q 5", std::nullopt, 0, {1, 0, 0}, F::Helvetica, 2, false, ""},
      {"/Q -1", std::nullopt, 0, {1, 0, 0}, F::Helvetica, 0, false, ""},
      {"/Q 2.0", std::nullopt, 0, {1, 0, 0}, F::Helvetica, 2, false, ""},
      {"/Q 0.5", std::nullopt, 0, {1, 0, 0}, F::Helvetica, 1, false, ""},
      {"/Q 5 0 R", std::nullopt, 0, {1, 0, 0}, F::Helvetica, 1, false, ""},
      {"/Repeat true", std::nullopt, 0, {1, 0, 0}, F::Helvetica, 1, true, ""},
      {"/Repeat 5 0 R", std::nullopt, 0, {1, 0, 0}, F::Helvetica, 1, false, ""},
      {"/OverlayText (SECRET)", std::nullopt, 0, {1, 0, 0}, F::Helvetica, 1, false, "SECRET"},
      {"/OverlayText <FEFF00C9007403E9>", std::nullopt, 0, {1, 0, 0}, F::Helvetica, 1, false,
       "\u00c9t\u03e9"},
      {"/OverlayText /Name", std::nullopt, 0, {1, 0, 0}, F::Helvetica, 1, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    // The Rect makes every mark usable, including the row with no entries; without it that mark
    // would be missing from the list.
    const pdf::CosDocument document = one_mark("/Rect [0 0 10 10] " + c.entries);
    const std::vector<redact::RedactionMark> marks = redact::list_redaction_marks(document);
    ASSERT_EQ(marks.size(), 1u);
    const redact::RedactionMark& m = marks[0];
    EXPECT_EQ(m.interior_color, c.interior);
    EXPECT_EQ(m.font_size, c.font_size);
    EXPECT_EQ(m.text_color, c.text_color);
    EXPECT_EQ(m.font, c.font);
    EXPECT_EQ(m.quadding, c.quadding);
    EXPECT_EQ(m.repeat, c.repeat);
    EXPECT_EQ(m.overlay_text, c.overlay);
  }
}

// Marks are identified by object number, so a Redact written directly into Annots is unusable even
// though its Rect is good.
TEST(RedactionMarks, DirectAndForeignEntries) {
  // Page 1: a direct Redact (unusable), a Square, a number; page 2 (Annots
  // through an array object): a usable mark, a mark without area, then a
  // stream-dictionary Redact.
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /Annots [<< /Subtype /Redact /Rect [0 0 5 5] >> 5 0 R 7] >>",
      "<< /Type /Page /Parent 2 0 R /Annots 6 0 R >>",
      "<< /Subtype /Square /Rect [0 0 5 5] >>",
      "[8 0 R 9 0 R 10 0 R]",
      "null",
      "<< /Subtype /Redact /QuadPoints [0 0 1 0 0 1 1 1] >>",
      "<< /Subtype /Redact /Rect [0 0 1] >>",
      "<< /Subtype /Redact /Rect [1 1 2 2] /Length 0 >>\nstream\n\nendstream",
  }));
  // Two marks come from page 2, in Annots order. Object 9 has a Rect of three numbers, so it only
  // adds page index 1 to the unusable pages, and object 10 counts although its dictionary belongs
  // to a stream. The Square and the number 7 on page 1 leave no trace. The null body only holds
  // place 7 so that the later numbers fit.
  const redact::MarkReading reading = redact::read_redaction_marks(document);
  ASSERT_EQ(reading.marks.size(), 2u);
  EXPECT_EQ(reading.marks[0].annotation, (pdf::CosObjectId{8, 0}));
  EXPECT_EQ(reading.marks[0].page_index, 1u);
  EXPECT_EQ(reading.marks[1].annotation, (pdf::CosObjectId{10, 0}));
  EXPECT_EQ(reading.unusable_pages, (std::vector<std::uint64_t>{0, 1}));
}

// The page argument is the object number of the page, not its index. Entries come back as a flat
// list whether Annots is an array or a reference to one. The object must exist and be a
// dictionary, as neither is checked here.
std::vector<pdf::CosObject> annots_of(const pdf::CosDocument& document, std::uint32_t page) {
  const pdf::SharedObject object = pdf::get_object(document, page, 0);
  return redact::read_page_annots(document, *object->as_dictionary());
}

// A direct entry has no object number and shows as 0, which no object in use can have, so one list
// can compare references and direct entries in order.
std::vector<std::uint32_t> numbers(const std::vector<pdf::CosObject>& entries) {
  std::vector<std::uint32_t> out;
  for (const auto& e : entries) out.push_back(e.as_reference() ? e.as_reference()->number : 0);
  return out;
}

// The chain to follow runs over both pages: mark 5 on page 1, its reply 7, then reply 8 and a
// direct Text on page 2 that both answer 7. Removal that looked at a single page, or only at
// direct replies, would leave some of them behind.
TEST(RedactionMarks, RemovingTakesPopupsRepliesAndTheirReplies) {
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /Annots [5 0 R 6 0 R 7 0 R 12 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Annots 11 0 R >>",
      // 5: the mark with its pop-up 6, 7 a reply to it.
      "<< /Subtype /Redact /Rect [0 0 9 9] /Popup 6 0 R >>",
      "<< /Subtype /Popup /Parent 5 0 R >>",
      "<< /Subtype /Text /IRT 5 0 R /Rect [0 0 1 1] >>",
      // 8: a reply to the reply, on page 2; 9: grouped with the mark, stays
      // without IRT; 10: a replace-text member counts as a reply.
      "<< /Subtype /Text /IRT 7 0 R >>",
      "<< /Subtype /Square /RT /Group /IRT 5 0 R >>",
      "<< /Subtype /StrikeOut /RT /Group /IT /StrikeOutTextEdit /IRT 5 0 R >>",
      "[8 0 R 9 0 R 10 0 R 13 0 R << /Subtype /Text /IRT 7 0 R >> << /Subtype /Line /RT /Group "
      "/IRT 5 0 R >>]",
      "<< /Subtype /Text /Rect [0 0 1 1] >>",
      "<< /Subtype /Link >>",
  }));
  const auto removed = redact::remove_redaction_marks(document);
  ASSERT_TRUE(removed) << removed.error().text();
  // The result counts the marks alone, not the pop-up and replies that go with them.
  EXPECT_EQ(*removed, 1u);
  EXPECT_EQ(numbers(annots_of(document, 3)), (std::vector<std::uint32_t>{12}));
  // The array object itself is rewritten; the page keeps its reference.
  EXPECT_TRUE(pdf::get_object(document, 4, 0)->as_dictionary()->get("Annots")->as_reference());
  const std::vector<pdf::CosObject> second = annots_of(document, 4);
  // Of the six entries on page 2, reply 8, strike-out 10 and the direct Text go. Square 9, link 13
  // and the direct Line, shown as 0, stay in their order. The size is settled here before the
  // third entry is indexed.
  ASSERT_EQ(numbers(second), (std::vector<std::uint32_t>{9, 13, 0}));
  // Annotations that were only grouped with the mark lose IRT, which would otherwise point at an
  // annotation no longer on the page. This holds for the object and for the direct entry; RT stays
  // as it was.
  EXPECT_EQ(pdf::get_object(document, 9, 0)->as_dictionary()->get("IRT"), nullptr);
  EXPECT_EQ(second[2].as_dictionary()->get("IRT"), nullptr);
  EXPECT_TRUE(second[2].as_dictionary()->get("RT")->is_name("Group"));
  EXPECT_TRUE(redact::list_redaction_marks(document).empty());
}

// Neither entry is usable: one is direct, the other has a Rect of three numbers. Removal then
// reports an error instead of a count of 0, and both entries must still be there afterwards.
TEST(RedactionMarks, RemovingWithoutUsableMarksFails) {
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /Annots [<< /Subtype /Redact /Rect [0 0 5 5] >> 4 0 R] >>",
      "<< /Subtype /Redact /Rect [0 0 5] >>",
  }));
  const auto removed = redact::remove_redaction_marks(document);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().text(), "there are no redaction marks to apply");
  EXPECT_EQ(annots_of(document, 3).size(), 2u);
}

// Kids [A A B]: readers number A as pages 1 and 2, B as page 3. A's mark
// is on both its numbers, B's on page 3 only; the direct Redact entry on B
// is counted unusable there.
TEST(RedactionMarks, PageNumbersAreThoseReadersShowWhenAPageIsListedTwice) {
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
      "/Annots [6 0 R << /Type /Annot /Subtype /Redact >>] >>",
      "<< /Type /Annot /Subtype /Redact /Rect [0 0 10 10] >>",
      "<< /Type /Annot /Subtype /Redact /Rect [20 20 30 30] >>",
  }));
  // A mark on a repeated page is listed once, with its first index in page_index and the others in
  // also_on_pages, so three page slots give two marks.
  const redact::MarkReading reading = redact::read_redaction_marks(document);
  ASSERT_EQ(reading.marks.size(), 2u);
  EXPECT_EQ(reading.marks[0].annotation, (pdf::CosObjectId{5, 0}));
  EXPECT_EQ(reading.marks[0].page_index, 0u);
  EXPECT_EQ(reading.marks[0].also_on_pages, std::vector<std::uint64_t>{1});
  EXPECT_EQ(reading.marks[1].annotation, (pdf::CosObjectId{6, 0}));
  EXPECT_EQ(reading.marks[1].page_index, 2u);
  EXPECT_TRUE(reading.marks[1].also_on_pages.empty());
  // The two unusable lists run side by side: entry 0 of the second holds the further indexes of
  // the page in entry 0 of the first. It is empty here because B is listed once.
  EXPECT_EQ(reading.unusable_pages, std::vector<std::uint64_t>{2});
  ASSERT_EQ(reading.unusable_also_on_pages.size(), 1u);
  EXPECT_TRUE(reading.unusable_also_on_pages[0].empty());
  struct Case {
    std::optional<std::vector<std::uint64_t>> pages;
    bool a;
    bool b;
  };
  // No page list means no limit, while an empty list selects nothing. Index 1 finds A's mark only
  // through also_on_pages, and index 3 lies past the last page and matches neither.
  for (const Case& c : {Case{std::nullopt, true, true}, Case{std::vector<std::uint64_t>{0}, true, false},
                        Case{std::vector<std::uint64_t>{1}, true, false}, Case{std::vector<std::uint64_t>{2}, false, true},
                        Case{std::vector<std::uint64_t>{3}, false, false}, Case{std::vector<std::uint64_t>{}, false, false}}) {
    SCOPED_TRACE(c.pages ? c.pages->size() : 99);
    EXPECT_EQ(redact::mark_on_pages(reading.marks[0], c.pages), c.a);
    EXPECT_EQ(redact::mark_on_pages(reading.marks[1], c.pages), c.b);
  }
}

}  // namespace
