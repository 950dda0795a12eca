/*
 * Runs auto_tag_text on small built files and checks both its refusals and the exact objects and
 * content it writes. The refusal helpers also compare snapshots, so a refused document must be
 * left unchanged. The success tests read back the catalog, structure tree, parent tree and page
 * streams, and their expected object numbers depend on how many objects the input file has. Adding
 * an object to a fixture therefore shifts the numbers expected after it.
 */
#include "a11y/auto_tag.hpp"

#include "a11y/parent_tree.hpp"
#include "a11y/structure_tree.hpp"
#include "a11y_fixtures.hpp"
#include "content/content_operation.hpp"
#include "content/joined_content.hpp"
#include "pdf/object_writer.hpp"
#include "pdf/stream_decode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta;
using namespace varnosta::a11y;
using a11y_fixtures::PagesPdf;
using a11y_fixtures::text_line;
using pdf::CosObject;

// Expected strings follow the writer's own spacing and keep the keys in their stored order, as in
// "<</Suspects true/Marked true>>", so a change in key order fails a test too.
std::string text_of(const CosObject& object) {
  pdf::ByteBuffer bytes;
  pdf::write_object(object, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// Meant for calls that should be refused: the snapshot is compared whatever the outcome, and a
// success comes back as "tagged" so that the caller's text comparison fails readably.
std::string refusal(pdf::CosDocument& document) {
  const auto before = pdf::take_snapshot(document);
  auto tagged = auto_tag_text(document);
  EXPECT_TRUE(pdf::snapshot_matches(before, document));
  return tagged ? std::string("tagged") : auto_tag_error_text(tagged.error());
}

// Builds a new document on each call, so a PagesPdf can be altered and tried again without traces
// of an earlier run.
std::string refusal(const PagesPdf& pdf) {
  auto document = a11y_fixtures::open_pages(pdf);
  return refusal(document);
}

// The page's decoded content as the tagger wrote it.
std::string page_content(const pdf::CosDocument& document, std::size_t index) {
  // Reads Contents as one stream, so it suits a page after tagging, when its parts have been
  // joined, and not one whose Contents is an array.
  const auto page = content::list_pages(document).at(index);
  const auto contents = pdf::resolve_object(document, *page.dictionary.get("Contents"));
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  auto decoded = pdf::decode_stream_budgeted(budget, document, *contents->as_stream());
  EXPECT_TRUE(decoded);
  return decoded ? std::string(decoded->begin(), decoded->end()) : std::string();
}

// One PagesPdf is changed step by step, so each check builds on the fields set before it. Several
// inputs have two reasons to be refused, which fixes the order of the checks.
TEST(AutoTag, DocumentRefusals) {
  PagesPdf pdf;
  pdf.contents = {text_line("a", 12)};
  // Both a structure tree and a form are present; the message about the tree must come first.
  pdf.catalog_extra = "/StructTreeRoot << >> /AcroForm << >>";
  EXPECT_EQ(refusal(pdf), "the document already has a structure tree; review its existing tags instead");
  pdf.catalog_extra = "/AcroForm << >>";
  // A lone ET is an error in itself, yet the form is reported: that check comes before the page's
  // operators are judged.
  pdf.contents = {"ET"};
  EXPECT_EQ(refusal(pdf), "page 1: form fields need their own tags; this text-only action cannot tag them");
  pdf.catalog_extra.clear();
  // A text object that shows nothing does not count as text, so this is refused just as a page
  // with only a path is.
  pdf.contents = {"BT ET"};
  EXPECT_EQ(refusal(pdf), "the document has no text objects to tag");
  pdf.contents = {"0 0 m 1 1 l S"};
  EXPECT_EQ(refusal(pdf), "the document has no text objects to tag");
  auto no_pages = pdf_testing::open_text(
      pdf_testing::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
  EXPECT_EQ(refusal(no_pages), "the document has no text objects to tag");
  auto no_catalog = a11y_fixtures::open_pages(pdf);
  // Root is now a number, so no catalog can be found. The contents left from the step before would
  // otherwise give the "no text objects" message.
  no_catalog.set_trailer_entry("Root", CosObject::integer(1));
  EXPECT_EQ(refusal(no_catalog), "the PDF has no document catalog");
  // A refusal on page 3 after two pages that pass.
  pdf.contents = {text_line("a", 12), text_line("b", 12), "ET"};
  EXPECT_EQ(refusal(pdf), "page 3: unmatched ET operator");
}

TEST(AutoTag, PageCountLimit) {
  // 1001 pages of one shared page dictionary's content.
  auto build = [](std::size_t count) {
    // The page tree's body is left blank and filled in once the kids are known. Objects are 1
    // catalog, 2 page tree, 3 the content all pages share, and pages from 4.
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (std::size_t i = 0; i < count; ++i) {
      kids += std::to_string(4 + i) + " 0 R ";
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>";
    bodies.push_back(a11y_fixtures::stream_body("BT /F1 12 Tf (a) Tj ET"));
    for (std::size_t i = 0; i < count; ++i) {
      bodies.push_back("<< /Type /Page /Parent 2 0 R /Contents 3 0 R /Resources << /Font << /F1 << "
                       "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
    }
    return pdf_testing::open_text(pdf_testing::make_pdf(bodies));
  };
  // One page over the limit is refused and exactly 1000 passes, so both sides of the bound are
  // held.
  auto refused = build(1001);
  EXPECT_EQ(refusal(refused), "the document has too many pages to auto-tag in one edit (maximum 1000)");
  auto fits = build(1000);
  auto tagged = auto_tag_text(fits);
  ASSERT_TRUE(tagged) << auto_tag_error_text(tagged.error());
  // Every page has text and takes one key, 0 to 999, which leaves 1000 as the next.
  EXPECT_EQ(tagged->parent_tree_next_key, 1000u);
}

TEST(AutoTag, WritesTheTreeThePagesAndTheCatalog) {
  PagesPdf pdf;
  // Page 1 mixes a line at size 20, a path, a line at 12 and an empty text object; page 2 has only
  // an image; page 3 has text again. The pages use objects 5 to 10, so the image is 11 and the
  // MarkInfo dictionary 12.
  pdf.contents = {text_line("Title", 20) + "0 0 m 10 10 l S\n" + text_line("Body text here", 12, 650) +
                      "BT ET\n",
                  "/Im1 Do\n", text_line("More body text", 12)};
  pdf.resources_extra = "/XObject << /Im1 11 0 R >>";
  pdf.catalog_extra = "/MarkInfo 12 0 R";
  pdf.more_objects = {
      a11y_fixtures::stream_body(
          "x", " /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray"),
      "<< /Suspects true >>"};
  auto document = a11y_fixtures::open_pages(pdf);
  auto tagged = auto_tag_text(document);
  ASSERT_TRUE(tagged) << auto_tag_error_text(tagged.error());
  EXPECT_EQ(*tagged, (AutoTagOutcome{2, 2, 1}));

  const auto catalog = pdf::get_object(document, 1, 0);
  const pdf::CosDictionary& cat = *catalog->as_dictionary();
  // MarkInfo was a reference to object 12. The catalog now holds a dictionary of its own, with the
  // old Suspects entry kept and Marked added.
  EXPECT_EQ(text_of(*cat.get("MarkInfo")), "<</Suspects true/Marked true>>");
  const auto root_id = *pdf::dict_get_reference(cat, "StructTreeRoot");
  // The root and the Document element took the first two free numbers.
  EXPECT_EQ(root_id, pdf::CosObjectId(13, 0));
  const auto root = find_struct_tree_root(document);
  ASSERT_TRUE(root);
  EXPECT_EQ(text_of(CosObject::dictionary(*root)),
            "<</Type /StructTreeRoot/K 14 0 R/ParentTree 21 0 R/ParentTreeNextKey 2>>");
  // The Document lists elements of both text pages in page order. Their numbers are not
  // consecutive, 16 being followed by 19, so other new objects are numbered in between.
  EXPECT_EQ(text_of(*pdf::get_object(document, 14, 0)),
            "<</Type /StructElem/S /Document/P 13 0 R/K [15 0 R 16 0 R 19 0 R]>>");
  EXPECT_EQ(text_of(*pdf::get_object(document, 15, 0)),
            "<</Type /StructElem/S /H1/P 14 0 R/Pg 5 0 R/K 0>>");
  EXPECT_EQ(text_of(*pdf::get_object(document, 16, 0)),
            "<</Type /StructElem/S /P/P 14 0 R/Pg 5 0 R/K 1>>");
  // Key 0 is page 1, whose array is indexed by MCID: 0 the H1, 1 the P. Key 1 is page 3, with one
  // element.
  EXPECT_EQ(text_of(*pdf::get_object(document, 21, 0)), "<</Nums [0 [15 0 R 16 0 R] 1 [19 0 R]]>>");

  // Page 2 holds only an image: artifact content and no structure parent key.
  const auto pages = content::list_pages(document);
  EXPECT_EQ(pdf::dict_get_integer(pages[0].dictionary, "StructParents"), 0);
  EXPECT_FALSE(pdf::dict_find(pages[1].dictionary, "StructParents"));
  // Keys count only the pages that got tags, so the third page has key 1, not 2.
  EXPECT_EQ(pdf::dict_get_integer(pages[2].dictionary, "StructParents"), 1);
  EXPECT_EQ(page_content(document, 1), "/Artifact BMC\n/Im1 Do\nEMC\n");
  // The heading, path and body each get a mark of their own, in the original order, and MCIDs
  // count only the tagged text. The empty BT ET stays unmarked. Numbers are written in short form:
  // the fixture's 20.000000 comes back as 20.
  EXPECT_EQ(page_content(document, 0),
            "/H1 <</MCID 0>> BDC\nBT\n/F1 20 Tf\n72 700 Td\n(Title) Tj\nET\nEMC\n"
            "/Artifact BMC\n0 0 m\n10 10 l\nS\nEMC\n"
            "/P <</MCID 1>> BDC\nBT\n/F1 12 Tf\n72 650 Td\n(Body text here) Tj\nET\nEMC\n"
            "BT\nET\n");
  // A second run meets the tree it made.
  EXPECT_EQ(refusal(document), "the document already has a structure tree; review its existing tags instead");
  // The old streams stay in the file.
  EXPECT_TRUE(pdf::get_object(document, 6, 0)->as_stream() != nullptr);
}

// Page 1 joins streams 5 and 6 into valid content, but page 2 uses 5 alone, which ends after the
// operand (a). Each page must be judged by its own joined content.
TEST(AutoTag, SharedAndSplitContentGetStreamsOfTheirOwn) {
  auto document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /Font << /F1 7 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /Contents [5 0 R 6 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
      a11y_fixtures::stream_body("BT /F1 12 Tf (a)"),
      a11y_fixtures::stream_body("Tj ET"),
      a11y_fixtures::font_body(),
  }));
  // Page 2's content alone leaves an operand without its operator.
  EXPECT_EQ(refusal(document), "page 2: content has malformed or too many operators");
  auto fine = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /Font << /F1 7 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /Contents [5 0 R 6 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
      a11y_fixtures::stream_body("BT /F1 12 Tf (a) Tj ET"),
      a11y_fixtures::stream_body("BT /F1 12 Tf (b) Tj ET"),
      a11y_fixtures::font_body(),
  }));
  ASSERT_TRUE(auto_tag_text(fine));
  const auto pages = content::list_pages(fine);
  const auto c0 = pdf::dict_get_reference(pages[0].dictionary, "Contents");
  const auto c1 = pdf::dict_get_reference(pages[1].dictionary, "Contents");
  ASSERT_TRUE(c0 && c1);
  // Stream 6 belongs to both pages, and its text needs MCID 1 on page 1 but MCID 0 on page 2, so
  // one shared stream could not serve both.
  EXPECT_NE(*c0, *c1);
  EXPECT_NE(c1->number, 6u);
  EXPECT_EQ(page_content(fine, 1), "/P <</MCID 0>> BDC\nBT\n/F1 12 Tf\n(b) Tj\nET\nEMC\n");
  // Page 1's two streams became one, with MCIDs 0 and 1.
  EXPECT_EQ(page_content(fine, 0),
            "/P <</MCID 0>> BDC\nBT\n/F1 12 Tf\n(a) Tj\nET\nEMC\n/P <</MCID 1>> BDC\nBT\n/F1 12 Tf\n(b) Tj\nET\nEMC\n");
}

TEST(AutoTag, AStringCutBetweenStreamsKeepsItsBytes) {
  // The streams split a string: the joining space stays out of it, as
  // readers that run the streams together read it; a cut between tokens
  // keeps its space.
  auto document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 7 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 5 0 R 6 0 R] >>",
      a11y_fixtures::stream_body("BT /F1 12 Tf (Pot"),
      a11y_fixtures::stream_body("ato \\(1\\)) Tj"),
      a11y_fixtures::stream_body("ET"),
      a11y_fixtures::font_body(),
  }));
  ASSERT_TRUE(auto_tag_text(document));
  // "(Pot" and "ato" meet inside a string and must give "Potato" with no space. Tj and ET meet
  // between tokens and must remain two operators. The escaped parentheses stay escaped.
  EXPECT_EQ(page_content(document, 0), "/P <</MCID 0>> BDC\nBT\n/F1 12 Tf\n(Potato \\(1\\)) Tj\nET\nEMC\n");
}

}  // namespace
