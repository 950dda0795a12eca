/*
 * Builds small PDFs in memory from lists of object texts, flattens chosen pages, and reads the
 * changed document back to see what was drawn and what was left. An object's number is its place
 * in the list, counted from 1, so references such as "7 0 R" hold only while that order is kept.
 * Flattening changes the document it is given, which is why each case opens a new one. The checks
 * read back the page's last content stream, its Annots, the form's Fields and CO arrays, the
 * appearance streams, or the report and error text. Page arguments count from 0, while the
 * messages count from 1.
 */
#include "content/pages.hpp"
#include "edit/content_core.hpp"
#include "edit/flatten.hpp"
#include "pdf/filters.hpp"
#include "page_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta;
using edit::FlattenScope;

// Ten units on each side, so the scale in an expected matrix is simply the Rect's width and height
// divided by 10.
const std::string square_appearance =
    edit_testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 g 0 0 10 10 re f");

// Objects 1 catalogue, 2 pages, 3 the page (with the entries), 4 its
// content, 5 an appearance of BBox [0 0 10 10], then the annotations (6 on)
// and the extra objects after them.
pdf::CosDocument annotated(const std::string& page_entries, const std::vector<std::string>& annotations,
                           const std::vector<std::string>& extra = {}, const std::string& catalogue = "") {
  // The references are written before the annotations are added, so they rely on the first
  // annotation becoming object 6; two annotations give "6 0 R 7 0 R ".
  std::string annots;
  for (std::size_t i = 0; i < annotations.size(); ++i) annots += std::to_string(6 + i) + " 0 R ";
  // These five bodies fix the numbers 1 to 5. The catalogue and page texts go inside their
  // dictionaries, so callers pass bare entries such as "/Rotate 90", without the enclosing << >>.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R " + catalogue + " >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [" + annots + "] " +
          page_entries + " >>",
      edit_testing::stream_object("", "0 0 m"), square_appearance};
  // Annotations must come before the extra objects: the first extra is number 6 plus the count of
  // annotations, so it is 7 after one annotation and 8 after two.
  bodies.insert(bodies.end(), annotations.begin(), annotations.end());
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  return pdf_testing::open_text(pdf_testing::make_pdf(bodies));
}

// The flattened stream's text, or empty when the page has one stream.
std::string flattened(const pdf::CosDocument& document, std::uint64_t page = 0) {
  auto entry = edit::page_for_edit(document, page);
  auto parts = edit::read_page_content(document, entry->dictionary);
  // The fixture page starts with one stream, "0 0 m", so a second one means that flattening added
  // drawing. Only the last stream is returned, which keeps the page's own content out of the
  // comparison. A failed read also gives an empty string.
  if (!parts || parts->size() < 2) return {};
  return std::string(parts->back().data.begin(), parts->back().data.end());
}

// Counts the entries whether Annots is an array in the page or a reference to one. A missing entry
// counts as 0, the same as an empty array, so a test that must tell the two apart looks at the
// dictionary itself.
std::size_t annots_left(const pdf::CosDocument& document, std::uint64_t page = 0) {
  auto entry = edit::page_for_edit(document, page);
  const pdf::CosObject* annots = entry->dictionary.get("Annots");
  if (annots == nullptr) return 0;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *annots);
  return resolved && resolved->as_array() ? resolved->as_array()->size() : 0;
}

TEST(Flatten, PlacementsAndWhatStays) {
  // The Rect is 20 wide and 40 high against a 10 by 10 BBox, so the plain placement scales by 2
  // and 4 and moves to (100, 100). The unequal scales show up any swap of the axes. The dictionary
  // is left open so that a case can add entries before its closing ">>".
  const std::string square = "<< /Type /Annot /Subtype /Square /Rect [100 100 120 140] /AP << /N 5 0 R >> ";
  struct Case {
    // Printed with a failed check, since the cases share one loop and the line number alone would
    // not tell which one failed.
    const char* name;
    std::string page_entries;
    std::vector<std::string> annotations;
    std::vector<std::string> extra;
    // Compared as a whole, so it fixes the number format, the order of the drawings, the resource
    // names and the line ends; empty means that no stream was added.
    std::string drawn;  // the flattened stream
    std::size_t left;   // Annots entries left
  };
  // NoRotate turns the appearance about the Rect's upper left corner, here (100, 140). Unturned, a
  // form point (x, y) lands on (2x + 100, 4y + 100); a quarter turn about that corner gives (140 -
  // 4y, 140 + 2x), which is "0 2 -4 0 140 140". The opposite turn gives (60 + 4y, 140 - 2x). A
  // Rotate of 45 is no quarter turn and is placed as if it were 0. In the checked box case the Off
  // look has a 20 by 20 BBox, so choosing it would show as a scale of 0.5 instead of 1.
  const std::vector<Case> cases = {
      {"plain", "", {square + ">>"}, {}, "q 2 0 0 4 100 100 cm /VNFl0 Do Q\n", 0},
      {"NoRotate on a page turned 90",
       "/Rotate 90",
       {square + "/F 16 >>"},
       {},
       "q 0 2 -4 0 140 140 cm /VNFl0 Do Q\n",
       0},
      {"NoRotate on a page turned -90 (270)",
       "/Rotate -90",
       {square + "/F 16 >>"},
       {},
       "q 0 -2 4 0 60 140 cm /VNFl0 Do Q\n",
       0},
      {"NoRotate on a page turned 45",
       "/Rotate 45",
       {square + "/F 16 >>"},
       {},
       "q 2 0 0 4 100 100 cm /VNFl0 Do Q\n",
       0},
      {"without NoRotate on a page turned 90",
       "/Rotate 90",
       {square + ">>"},
       {},
       "q 2 0 0 4 100 100 cm /VNFl0 Do Q\n",
       0},
      {"a name in use is passed over",
       "/Resources << /XObject << /VNFl0 5 0 R >> >>",
       {square + ">>"},
       {},
       "q 2 0 0 4 100 100 cm /VNFl1 Do Q\n",
       0},
      {"hidden: stays with its pop-up and reply",
       "",
       {square + "/F 2 /Popup 7 0 R >>",
        "<< /Type /Annot /Subtype /Popup /Parent 6 0 R /Rect [0 0 1 1] >>",
        "<< /Type /Annot /Subtype /Text /IRT 6 0 R /Rect [0 0 1 1] >>"},
       {},
       "",
       3},
      {"pop-up, reply and the reply's pop-up go with it; a group member is flattened on its own",
       "",
       {square + "/Popup 7 0 R >>",
        "<< /Type /Annot /Subtype /Popup /Parent 6 0 R /Rect [0 0 1 1] >>",
        "<< /Type /Annot /Subtype /Text /IRT 6 0 R /Popup 9 0 R /Rect [0 0 1 1] >>",
        "<< /Type /Annot /Subtype /Popup /Parent 8 0 R /Rect [0 0 1 1] >>",
        "<< /Type /Annot /Subtype /Square /IRT 6 0 R /RT /Group /Rect [0 0 5 5] /AP << /N 5 0 R >> "
        ">>"},
       {},
       "q 2 0 0 4 100 100 cm /VNFl0 Do Q\nq 0.5 0 0 0.5 0 0 cm /VNFl1 Do Q\n",
       0},
      {"optional content by an OCG reference",
       "",
       {square + "/OC 7 0 R >>"},
       {"<< /Type /OCG /Name (Layer) >>"},
       "/OC /VNFlOC0 BDC\nq 2 0 0 4 100 100 cm /VNFl0 Do Q\nEMC\n",
       0},
      {"optional content by a direct OCG stays, with its reply",
       "",
       {square + "/OC << /Type /OCG /Name (L) >> >>",
        "<< /Type /Annot /Subtype /Text /IRT 6 0 R /Rect [0 0 1 1] >>"},
       {},
       "",
       2},
      {"a zero-width appearance: the comment stays",
       "",
       {"<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 7 0 R >> >>"},
       {edit_testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 0 10]", "")},
       "",
       1},
      {"a zero-width appearance: the widget goes undrawn",
       "",
       {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 10 10] /AP << /N 7 0 R >> >>"},
       {edit_testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 0 10]", "")},
       "",
       0},
      {"a checked box draws the state AS names",
       "",
       {"<< /Type /Annot /Subtype /Widget /FT /Btn /T (c) /V /Yes /AS /Yes /Rect [0 0 10 10] "
        "/AP << /N << /Yes 5 0 R /Off 7 0 R >> >> >>"},
       {edit_testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "")},
       "q 1 0 0 1 0 0 cm /VNFl0 Do Q\n",
       0},
      {"a link stays",
       "",
       {"<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /AP << /N 5 0 R >> >>"},
       {},
       "",
       1},
      // Viewers draw nothing for it, whatever the value says.
      {"a box Off with no look for Off goes undrawn",
       "",
       {"<< /Type /Annot /Subtype /Widget /FT /Btn /T (c) /V /Yes /AS /Off /Rect [0 0 10 10] "
        "/AP << /N << /Yes 5 0 R >> >> >>"},
       {},
       "",
       0},
  };
  // A failed ASSERT ends the whole test and skips the remaining cases, whereas a failed EXPECT
  // lets the loop go on.
  for (const Case& c : cases) {
    pdf::CosDocument document = annotated(c.page_entries, c.annotations, c.extra);
    const std::vector<std::uint64_t> pages = {0};
    // The scope chooses comments and the last argument chooses form fields, so this call takes
    // both kinds and one table can hold squares and widgets together.
    auto placed = edit::flatten_page(document, pages, FlattenScope::Comments, true);
    ASSERT_TRUE(placed) << c.name << ": " << placed.error().text();
    EXPECT_EQ(flattened(document), c.drawn) << c.name;
    // Checked apart from the drawing because the two can differ: a widget with a zero-width
    // appearance adds nothing to the page and still leaves the list, while a comment with the same
    // appearance stays.
    EXPECT_EQ(annots_left(document), c.left) << c.name;
  }
}

TEST(Flatten, ScopesAndRefusals) {
  const std::vector<std::uint64_t> pages = {0};
  const std::string square = "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 5 0 R >> >>";
  const std::string widget = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 10 10] /AP << /N 5 0 R >> >>";
  {
    // One comment and one widget over the same appearance, so the counts below show which of the
    // two kinds was taken.
    pdf::CosDocument document = annotated("", {square, widget});
    auto placed = edit::flatten_page(document, pages, FlattenScope::NoComments, false);
    ASSERT_TRUE(placed);
    // Choosing neither comments nor fields is no error: the call succeeds with a count of 0 and
    // leaves both annotations listed.
    EXPECT_EQ(*placed, 0u);
    EXPECT_EQ(annots_left(document), 2u);
  }
  {
    pdf::CosDocument document = annotated("", {square, widget});
    auto placed = edit::flatten_page(document, pages, FlattenScope::NoComments, true);
    ASSERT_TRUE(placed);
    // The returned count is of annotations drawn, here the widget alone.
    EXPECT_EQ(*placed, 1u);
    EXPECT_EQ(annots_left(document), 1u);  // the comment
  }
  {
    // A text box without an appearance whose text the standard fonts can't
    // draw: refused, nothing changed.
    pdf::CosDocument document = annotated(
        "", {square, "<< /Type /Annot /Subtype /FreeText /Rect [0 0 100 20] /DA (/Helv 12 Tf 0 g) "
                     "/Contents <FEFF4E2D> >>"});
    auto placed = edit::flatten_page(document, pages, FlattenScope::Comments, false);
    // The error may be read only once the call is known to have failed, so this has to stop the
    // test before the text is compared.
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().text(),
              "can't flatten a comment on page 1: it shows ? in place of \"\xE4\xB8\xAD\" (U+4E2D), which its font "
              "can't draw, and flattening would make that permanent (nothing was flattened); change or remove that "
              "text first");
    // The square comes first and could have been drawn, so finding both entries still listed and
    // no added stream shows that one refused comment holds back the whole call.
    EXPECT_EQ(annots_left(document), 2u);
    EXPECT_EQ(flattened(document), "");
  }
  {
    pdf::CosDocument document = annotated("", {square});
    // Index 1 is past the end of a one-page document. It stands after a valid index, and the call
    // still fails as a whole, naming the page by its one-based number.
    const std::vector<std::uint64_t> past = {0, 1};
    auto placed = edit::flatten_page(document, past, FlattenScope::Comments, false);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().text(), "page 2 does not exist");
  }
}

TEST(Flatten, FieldTreeAndSharedAnnots) {
  // A field with a widget on each page; page 2's Annots is a shared array
  // object only it lists.
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots 9 0 R >>",
      square_appearance,
      "<< /FT /Tx /T (name) /V (Ana) /Kids [7 0 R 8 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [0 0 10 10] /AP << /N 5 0 R >> >>",
      "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [0 0 10 10] /AP << /N 5 0 R >> >>",
      "[8 0 R]"};
  // Reads AcroForm and Fields as direct objects, as the fixture writes them; a reference in either
  // place would need resolving first. The dictionary belongs to the resolved root, so root has to
  // outlive the reference to it.
  const auto fields_of = [](const pdf::CosDocument& document) {
    const pdf::SharedObject root = pdf::resolve_object(document, *document.trailer().get("Root"));
    const pdf::CosDictionary& form = *root->as_dictionary()->get("AcroForm")->as_dictionary();
    return form.get("Fields")->as_array()->size();
  };
  {
    pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
    const std::vector<std::uint64_t> first = {0};
    ASSERT_TRUE(edit::flatten_page(document, first, FlattenScope::NoComments, true));
    // Field 6 has widgets 7 and 8 on different pages. Taking only the first page removes 7, and
    // the field keeps its place in the tree because 8 is still shown.
    EXPECT_EQ(fields_of(document), 1u);
    EXPECT_EQ(annots_left(document, 0), 0u);
    EXPECT_EQ(annots_left(document, 1), 1u);
  }
  {
    pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
    const std::vector<std::uint64_t> all = {0, 1};
    ASSERT_TRUE(edit::flatten_page(document, all, FlattenScope::NoComments, true));
    // With both widgets gone the field has no kids left, so it leaves Fields as well.
    EXPECT_EQ(fields_of(document), 0u);
    // The direct Annots went; the array object stays, empty.
    EXPECT_EQ(edit::page_for_edit(document, 0)->dictionary.get("Annots"), nullptr);
    // Fetched by number, not through the page, to look at the shared array object itself.
    const pdf::SharedObject shared = pdf::get_object(document, 9, 0);
    ASSERT_TRUE(shared && shared->as_array());
    EXPECT_TRUE(shared->as_array()->empty());
  }
}

// The calculation order loses the fields flattening takes out of the tree,
// and those only a page listed whose widgets it took, which would otherwise
// stay in the file with their values and scripts; a field still on a page,
// and one neither the tree nor a page listed, keep their turn.
TEST(Flatten, CalculationOrderLosesTheFlattenedFields) {
  // The tree lists 6 and 10. Field 11 is in CO alone, 12 is in CO and on the first page but not in
  // the tree, and the empty object 9 only holds its number so that the later ones keep theirs.
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 10 0 R] /CO [10 0 R 6 0 R 11 0 R 12 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 0 R 10 0 R 12 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [8 0 R] >>",
      square_appearance,
      "<< /FT /Tx /T (name) /V (Ana) /Kids [7 0 R 8 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [0 0 10 10] /AP << /N 5 0 R >> >>",
      "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [0 0 10 10] /AP << /N 5 0 R >> >>",
      "<< >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (total) /V (42) /Rect [0 20 10 30] /AP << /N 5 0 R >> "
      "/AA << /C << /S /JavaScript /JS (event.value = 42) >> >> >>",
      "<< /FT /Tx /T (hidden) /V (7) >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (unlisted) /V (99) /Rect [0 40 10 50] /AP << /N 5 0 R >> "
      "/AA << /C << /S /JavaScript /JS (event.value = 99) >> >> >>"};
  // Gives the object numbers in CO from first to last, so a comparison catches a changed order as
  // well as a lost entry. Each item must be a reference, since its number is read without a check.
  const auto order_of = [](const pdf::CosDocument& document) {
    const pdf::SharedObject root = pdf::resolve_object(document, *document.trailer().get("Root"));
    const pdf::SharedObject form = pdf::resolve_object(document, *root->as_dictionary()->get("AcroForm"));
    std::vector<std::uint32_t> numbers;
    for (const pdf::CosObject& item : *form->as_dictionary()->get("CO")->as_array()) {
      numbers.push_back(item.as_reference()->number);
    }
    return numbers;
  };
  // Flattening the first page takes 10 and 12, while 6 still has widget 8 on the second page,
  // which leaves 6 and 11. Both pages together take 6 too. The second page alone takes only widget
  // 8, so the four entries keep their first order: 10, 6, 11, 12.
  const struct {
    std::vector<std::uint64_t> pages;
    std::vector<std::uint32_t> order;
  } cases[] = {{{0}, {6, 11}}, {{0, 1}, {11}}, {{1}, {10, 6, 11, 12}}};
  for (const auto& c : cases) {
    pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
    ASSERT_TRUE(edit::flatten_page(document, c.pages, FlattenScope::NoComments, true));
    EXPECT_EQ(order_of(document), c.order) << c.pages.size() << " pages from " << c.pages.front() + 1;
  }
}

// Flattening the whole form takes its fields without a widget with it (a
// hidden total, a parent left with no kids); nothing of them is drawn, so
// the report names them. Flattening some pages leaves them in the form.
TEST(Flatten, FieldsNoPageShowedAreNamedWhenTheyGo) {
  // Fields 9 and 11 have values but no widget on either page, and 10 is a parent that only groups
  // 11. Field 6 is the ordinary one, with a widget on each page.
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 9 0 R 10 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [8 0 R] >>",
      square_appearance,
      "<< /FT /Tx /T (name) /V (Ana) /Kids [7 0 R 8 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [0 0 10 10] /AP << /N 5 0 R >> >>",
      "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [0 0 10 10] /AP << /N 5 0 R >> >>",
      "<< /FT /Tx /T (total) /V (42) >>",
      "<< /T (group) /Kids [11 0 R] >>",
      "<< /FT /Tx /T (inner) /V (7) /Parent 10 0 R >>"};
  // The names are full ones, joined with dots from the parent down: 11 appears as "group.inner",
  // and its parent 10 gets no entry of its own. With only the first page flattened the form lives
  // on, so nothing is reported.
  const struct {
    std::vector<std::uint64_t> pages;
    std::vector<std::string> unshown;
  } cases[] = {{{0, 1}, {"total", "group.inner"}}, {{0}, {}}};
  for (const auto& c : cases) {
    pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
    // Uses the call that returns a report, because flatten_page gives back only the number placed.
    const auto report = edit::flatten_pages(document, c.pages, FlattenScope::NoComments, true);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->unshown_fields, c.unshown) << c.pages.size() << " pages";
  }
  EXPECT_EQ(edit::unshown_fields_notice({"total", "group.inner"}),
            "2 form field(s) that no page showed went with the flattened form, and their values with them: total, "
            "group.inner");
}

// Appearances stored without a Subtype (as some form writers leave them) are
// drawn from the page's content only as form XObjects: the flattened one
// gets the Subtype, and one that has a Subtype keeps its dictionary as it is.
TEST(Flatten, AppearanceWithoutSubtypeBecomesAForm) {
  const std::vector<std::uint64_t> pages = {0};
  const std::string widget =
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (ABC) /Rect [0 0 10 10] /AP << /N 7 0 R >> >>";
  // The sizes tell a small addition from a rewritten dictionary. The first starts as BBox and
  // Length and gains Subtype, which makes 3, so no Type is added with it. The second keeps its 4
  // entries, and the third keeps its 3 with PS left in place.
  const struct {
    const char* entries;
    const char* subtype;
    std::size_t size;  // entries of the stored dictionary, Length included
  } cases[] = {{"/BBox [0 0 10 10]", "Form", 3},
               {"/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "Form", 4},
               {"/Subtype /PS /BBox [0 0 10 10]", "PS", 3}};
  for (const auto& c : cases) {
    pdf::CosDocument document =
        annotated("", {widget}, {edit_testing::stream_object(c.entries, "BT /F1 9 Tf 1 2 Td (ABC) Tj ET")});
    auto placed = edit::flatten_page(document, pages, FlattenScope::NoComments, true);
    ASSERT_TRUE(placed) << placed.error().text();
    EXPECT_EQ(*placed, 1u);
    // Rect and BBox are the same square here, so the matrix is the identity, and this line is the
    // same for the three dictionaries.
    EXPECT_EQ(flattened(document), "q 1 0 0 1 0 0 cm /VNFl0 Do Q\n");
    // Object 7 is the widget's own appearance stream; reading it by number shows that the Subtype
    // was written into that stored object.
    const pdf::SharedObject appearance = pdf::get_object(document, 7, 0);
    ASSERT_TRUE(appearance && appearance->as_stream());
    const pdf::CosDictionary& dict = appearance->as_stream()->dict;
    EXPECT_EQ(pdf::dict_get_name(dict, "Subtype"), std::optional<std::string_view>(c.subtype)) << c.entries;
    EXPECT_EQ(dict.size(), c.size) << c.entries;
    EXPECT_NE(dict.get("BBox"), nullptr) << c.entries;
  }
}

}  // namespace

// The appearance that a flattened field's page draws: that of its VNFl0.
std::string drawn_appearance(const pdf::CosDocument& document) {
  // Follows the page's Resources to XObject and then to VNFl0. Resources may be a reference, but
  // XObject is read as a direct dictionary and VNFl0 must exist once there are Resources.
  auto entry = edit::page_for_edit(document, 0);
  const pdf::CosObject* resources = entry->dictionary.get("Resources");
  if (resources == nullptr) return {};
  const pdf::SharedObject r = pdf::resolve_object(document, *resources);
  const pdf::CosDictionary* xobjects = r->as_dictionary()->get("XObject")->as_dictionary();
  const pdf::SharedObject form = pdf::resolve_object(document, *xobjects->get("VNFl0"));
  if (form->as_stream() == nullptr) return {};
  auto data = pdf::decode_stream(*form->as_stream(), 1 << 20);
  // A stream that can't be decoded gives an empty string, which the callers then search like any
  // other text.
  return data ? std::string(data->begin(), data->end()) : std::string();
}

// A form that asks viewers to draw its fields (as LibreOffice writes one)
// is flattened as a viewer shows it: from the typed value, not from the
// stale appearance; a field without an appearance is drawn from its value
// too; a field whose appearance stands, in a form that asks nothing, keeps
// it.
TEST(Flatten, FieldsDrawnFromTheirValues) {
  const std::vector<std::uint64_t> pages = {0};
  // Only an empty marked-content pair, so it holds no text and "(Alice)" can't come from it.
  const std::string stale = edit_testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 20]", "/Tx BMC\nEMC");
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  struct Case {
    const char* name;
    const char* form_entries;
    const char* appearance;  // the widget's AP entry
    // Whether the page's appearance should contain "(Alice)" after flattening.
    bool typed_value_drawn;
  };
  const Case cases[] = {
      {"NeedAppearances over a stale appearance", "/NeedAppearances true", "/AP << /N 7 0 R >>", true},
      {"no appearance at all", "", "", true},
      {"an appearance that stands", "", "/AP << /N 7 0 R >>", false},
  };
  for (const Case& c : cases) {
    const std::string widget = std::string("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Alice) ") +
                               "/DA (/Helv 12 Tf 0 g) /Rect [100 600 200 620] /F 4 " + c.appearance + " >>";
    // The one widget is object 6, which makes the stale stream 7 and the font 8, the numbers that
    // AP and DR name. The stream is added even when the widget has no AP, so that the font stays
    // at 8.
    pdf::CosDocument document = annotated(
        "", {widget}, {stale, font},
        std::string("/AcroForm << /Fields [6 0 R] /DR << /Font << /Helv 8 0 R >> >> ") + c.form_entries + " >>");
    auto report = edit::flatten_pages(document, pages, FlattenScope::NoComments, true);
    ASSERT_TRUE(report) << c.name << ": " << report.error().text();
    EXPECT_EQ(report->placed, 1u) << c.name;
    // A field drawn from its value counts as placed, so it must not be listed among the undrawn as
    // well.
    EXPECT_TRUE(report->undrawn.empty()) << c.name;
    EXPECT_EQ(annots_left(document), 0u) << c.name;
    // The value is looked for in the form's decoded content, not in the page's stream, which only
    // calls the form by name.
    EXPECT_EQ(drawn_appearance(document).find("(Alice)") != std::string::npos, c.typed_value_drawn)
        << c.name << ": " << drawn_appearance(document);
  }
}

// Comments written into the page's list without an appearance are drawn by
// the comment builders and flattened; one no builder can draw stays, and
// the report names it.
TEST(Flatten, CommentsWithoutAppearanceAreDrawnOrNamed) {
  const std::vector<std::uint64_t> pages = {0};
  // The square is written straight into the Annots array and so has no object number, while the
  // other entry is object 5. This covers both ways of listing an annotation.
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Annots [<< /Type /Annot /Subtype /Square /Rect [100 100 120 140] /C [1 0 0] >> 5 0 R] >>",
      edit_testing::stream_object("", "0 0 m"),
      "<< /Type /Annot /Subtype /Unknownkind /Rect [0 0 10 10] >>",
  }));
  auto report = edit::flatten_pages(document, pages, FlattenScope::Comments, false);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(report->placed, 1u);
  // The one left is the annotation of unknown kind: failing to draw it neither fails the call nor
  // removes it from the page.
  EXPECT_EQ(annots_left(document), 1u);
  EXPECT_NE(flattened(document).find("/VNFl0 Do"), std::string::npos);
  ASSERT_EQ(report->undrawn.size(), 1u);
  // The entry holds a zero-based page, the subtype without its slash and the object id; the notice
  // below turns page 0 into "page 1".
  EXPECT_EQ(report->undrawn[0], (edit::UndrawnAnnotation{0, "Unknownkind", pdf::CosObjectId{5, 0}}));
  EXPECT_EQ(edit::undrawn_notice(report->undrawn),
            "1 annotation(s) chosen for flattening could not be drawn and stay on their pages: page 1 (Unknownkind)");
}

// A value the standard fonts can't draw ("π"), under NeedAppearances: the
// field is drawn again from its value, whatever its appearance showed, the
// "π" from a fallback face; a character that no face draws is refused,
// since flattening would erase the value.
TEST(Flatten, ValuesTheStandardFontsCantDraw) {
  const std::vector<std::uint64_t> pages = {0};
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  // A refused case leaves its drawn text empty, since the loop reads it only when a report came
  // back.
  struct Case {
    const char* name;
    std::string appearance;
    bool refused;
    const char* value = "<FEFF007003C0>";
    const char* drawn = "<70C0>";  // in the page's appearance
  };
  const std::string empty = edit_testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 20]", "/Tx BMC\nEMC");
  // The first appearance selects its font as /F1 and the second has no text at all, so a "/VN" in
  // the result can't be left over from either and shows that the field was drawn anew. The third
  // value ends in a surrogate pair, one character outside the basic plane.
  const Case cases[] = {
      {"an appearance that shows the value",
       edit_testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F1 8 0 R "
                                   ">> >>",
                                   "/Tx BMC BT /F1 12 Tf 2 5 Td <70C0> Tj ET EMC"),
       false, "<FEFF007003C0>", "/VN"},
      {"an appearance that shows nothing", empty, false, "<FEFF007003C0>", "/VN"},
      {"a character no face draws", empty, true, "<FEFF0070DBFFDFFD>", ""},
  };
  for (const Case& c : cases) {
    // The value is put in by format, which works with this text because PDF dictionaries use angle
    // brackets; a literal brace here would have to be doubled.
    const std::string widget = fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V {} "
                                           "/DA (/Helv 12 Tf 0 g) /Rect [100 600 200 620] /F 4 /AP << /N 7 0 R >> >>",
                                           c.value);
    pdf::CosDocument document =
        annotated("", {widget}, {c.appearance, font},
                  "/AcroForm << /Fields [6 0 R] /NeedAppearances true /DR << /Font << /Helv 8 0 R >> >> >>");
    auto report = edit::flatten_pages(document, pages, FlattenScope::NoComments, true);
    // Compares failure with what the case expects, so a refusal that didn't come and one that
    // wasn't expected are both caught before the branches below.
    EXPECT_EQ(!report, c.refused) << c.name;
    if (report) {
      EXPECT_EQ(report->placed, 1u) << c.name;
      EXPECT_NE(drawn_appearance(document).find(c.drawn), std::string::npos) << c.name;
    } else {
      // Only the fixed start of the message is matched, which leaves out the part that names the
      // character.
      EXPECT_NE(report.error().text().find("can't flatten a form field on page 1: it shows ? in place of"),
                std::string::npos)
          << report.error().text();
      // A refused field keeps its widget on the page, so its value is still there to be changed.
      EXPECT_EQ(annots_left(document), 1u) << c.name;
    }
  }
}
