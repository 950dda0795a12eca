// "Tag form fields" on short files: the tree it builds or extends, the keys
// it takes, the widgets it skips and its refusals.
#include "a11y/form_tags.hpp"

#include "a11y_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta;
using namespace varnosta::a11y;
using a11y_fixtures::object_text;

// Two pages (5 and 7) with the given Annots; more objects from 9.
a11y_fixtures::PagesPdf form_pages(const std::vector<std::string>& more, const std::string& catalog_extra,
                                   const std::string& annots = "/Annots [9 0 R]") {
  // Two pages take objects 5 to 8. Both get the same annots text, so a widget named there is
  // listed by both pages unless a test changes one of them.
  a11y_fixtures::PagesPdf pdf;
  pdf.contents = {"0 g", "0 g"};
  // Fields is empty on purpose of the checks: widgets are found through the pages' Annots, while
  // the AcroForm only has to be there.
  pdf.catalog_extra = "/AcroForm << /Fields [] >> " + catalog_extra;
  pdf.page_extra = annots;
  pdf.more_objects = more;
  return pdf;
}

std::string widget(const std::string& extra = "") {
  return "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /FT /Tx " + extra + " >>";
}

TEST(FormTags, NewTreeForTwoPages) {
  auto pdf = form_pages({widget(), widget(), "[10 0 R]", "<< /Suspects true >>"}, "/MarkInfo 12 0 R");
  // form_pages gives both pages the same Annots, so the built text is patched to make them differ.
  std::string text = pdf.build();
  // Page 2 lists the second widget, through the array 11 (same length, so
  // the cross-reference table still holds).
  const auto at = text.rfind("/Annots [9 0 R]");
  // Searching from the end hits page 2, which is written after page 1. Both strings are 15
  // characters, the new one padded with a space, so no later offset moves.
  text.replace(at, 15, "/Annots 11 0 R ");
  auto document = pdf_testing::open_text(text);
  auto tagged = tag_form_fields(document);
  ASSERT_TRUE(tagged) << tagged.error();
  EXPECT_EQ(*tagged, 2u);
  // 13 root, 14 Document, 15 parent tree, 16 and 17 the Form elements.
  EXPECT_NE(object_text(document, 1).find("/MarkInfo <</Suspects true/Marked true>>/StructTreeRoot 13 0 R"),
            std::string::npos)
      << object_text(document, 1);
  EXPECT_EQ(object_text(document, 13),
            "<</Type /StructTreeRoot/K 14 0 R/ParentTree 15 0 R/ParentTreeNextKey 2>>");
  EXPECT_EQ(object_text(document, 14), "<</S /Document/P 13 0 R/K [16 0 R 17 0 R]>>");
  // A widget's key leads straight to its element, with no array around it as a page's key has,
  // because a StructParent stands for one object and not for a list of MCIDs.
  EXPECT_EQ(object_text(document, 15), "<</Nums [0 16 0 R 1 17 0 R]>>");
  // The element's only kid is an object reference to the widget, and Pg names the page that lists
  // it: 5 for the first widget, 7 for the second.
  EXPECT_EQ(object_text(document, 16), "<</S /Form/P 14 0 R/Pg 5 0 R/K <</Type /OBJR/Obj 9 0 R/Pg 5 0 R>>>>");
  EXPECT_EQ(object_text(document, 17), "<</S /Form/P 14 0 R/Pg 7 0 R/K <</Type /OBJR/Obj 10 0 R/Pg 7 0 R>>>>");
  // The number on the widget must equal its key in Nums, 0 for object 9 and 1 for object 10;
  // otherwise the lookup from widget to tag would end at the wrong element.
  EXPECT_NE(object_text(document, 9).find("/StructParent 0"), std::string::npos);
  EXPECT_NE(object_text(document, 10).find("/StructParent 1"), std::string::npos);
  // A second run finds nothing left.
  EXPECT_EQ(tag_form_fields(document).error(), "the AcroForm has no untagged page widgets");
}

// Each case builds a form file, runs the tagging once and compares the count or refusal. Where
// objects are listed, their text afterwards is compared too.
TEST(FormTags, Cases) {
  // An existing tree: 10 root, 11 Document, 12 parent tree.
  const std::string tree = "/StructTreeRoot 10 0 R";
  // The three bodies are root, Document and parent tree in that order. They get numbers 10 to 12
  // only when exactly one object, the widget 9, stands before them.
  const auto existing = [](const std::string& root_extra, const std::string& element, const std::string& nums) {
    return std::vector<std::string>{"<< /Type /StructTreeRoot /K 11 0 R /ParentTree 12 0 R " + root_extra + " >>",
                                    element, "<< /Nums [" + nums + "] >>"};
  };
  struct Case {
    std::string name;
    std::vector<std::string> objects;  // from 9
    std::string catalog;
    std::string annots;
    std::string result;  // "tagged N" or the refusal
    // Left empty, only the result is checked. New objects take the numbers after the last input
    // object, so adding an input object moves the numbers expected here.
    std::vector<std::pair<std::uint32_t, std::string>> objects_after;
  };
  // Joins two lists so that a case can put widgets before the tree and further elements after it;
  // the order fixes the object numbers.
  auto with = [](std::vector<std::string> first, std::vector<std::string> rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
  };
  // In the first case ParentTreeNextKey says 5, but Nums already uses 7, so the new key is 8 and
  // the next becomes 9. In the case of a listed widget, element 14 already refers to widget 10, so
  // only 9 is tagged, with key 1. A root K may be an array if it has one entry, not two. The last
  // "all tagged" case has a Div on top, which would be refused if there were work to do; finding
  // no untagged widget comes first.
  const std::vector<Case> cases = {
      {"keys after the largest", with(with({widget()}, existing("/ParentTreeNextKey 5", "<< /S /Document /P 10 0 R /K 13 0 R >>",
                                     "7 13 0 R")),
            {"<< /S /P /P 11 0 R >>"}),
       tree, "/Annots [9 0 R]", "tagged 1",
       {{12, "<</Nums [7 13 0 R 8 14 0 R]>>"},
        {10, "<</Type /StructTreeRoot/K 11 0 R/ParentTree 12 0 R/ParentTreeNextKey 9>>"},
        {11, "<</S /Document/P 10 0 R/K [13 0 R 14 0 R]>>"}}},
      // A StructParent alone, say one a removed tree left behind, does not
      // put the widget where a reader walking the tree finds it.
      {"a StructParent alone does not tag a widget",
       {widget("/StructParent -1"), widget("/StructParent (x)"), widget("/StructParent 0")}, "",
       "/Annots [9 0 R 10 0 R 11 0 R]", "tagged 3", {}},
      // Listed but without its StructParent: tagging it again would read it twice.
      {"a widget an element lists is tagged",
       with(with({widget(), widget()},
                 {"<< /Type /StructTreeRoot /K 12 0 R /ParentTree 13 0 R >>",
                  "<< /S /Document /P 11 0 R /K [14 0 R] >>", "<< /Nums [0 14 0 R] >>"}),
            {"<< /S /Form /P 12 0 R /K << /Type /OBJR /Obj 10 0 R >> >>"}),
       "/StructTreeRoot 11 0 R", "/Annots [9 0 R 10 0 R]", "tagged 1",
       {{13, "<</Nums [0 14 0 R 1 15 0 R]>>"}}},
      {"a shared Annots array is read once", {"[10 0 R]", widget()}, "", "/Annots 9 0 R", "tagged 1",
       {{14, "<</S /Form/P 12 0 R/Pg 5 0 R/K <</Type /OBJR/Obj 10 0 R/Pg 5 0 R>>>>"}}},
      {"a widget on two pages counts once", {widget()}, "", "/Annots [9 0 R]", "tagged 1", {}},
      {"a direct widget is skipped", {}, "", "/Annots [" + widget() + "]",
       "the AcroForm has no untagged page widgets", {}},
      {"no AcroForm", {widget()}, "", "/Annots [9 0 R]", "the PDF has no AcroForm fields", {}},
      {"a Div on top", with({widget()}, existing("", "<< /S /Div /P 10 0 R >>", "")), tree, "/Annots [9 0 R]",
       "the structure tree root must point directly to a Document element", {}},
      {"two top elements", with({widget()}, {"<< /Type /StructTreeRoot /K [11 0 R 11 0 R] /ParentTree 12 0 R >>",
                                             "<< /S /Document >>", "<< /Nums [] >>"}),
       tree, "/Annots [9 0 R]", "the structure tree root K must be an indirect reference", {}},
      {"a Document in a one-element K", with({widget()}, {"<< /Type /StructTreeRoot /K [11 0 R] /ParentTree 12 0 R >>",
                                                          "<< /S /Document >>", "<< /Nums [] >>"}),
       tree, "/Annots [9 0 R]", "tagged 1", {{11, "<</S /Document/K [13 0 R]>>"}}},
      {"a parent tree of Kids", with({widget()}, {"<< /Type /StructTreeRoot /K 11 0 R /ParentTree 12 0 R >>",
                                                  "<< /S /Document >>", "<< /Kids [] >>"}),
       tree, "/Annots [9 0 R]", "the structure parent tree must use a direct Nums array", {}},
      {"all tagged, the tree not checked",
       with({widget("/StructParent 3")}, existing("", "<< /S /Div /K << /Type /OBJR /Obj 9 0 R >> >>", "")), tree,
       "/Annots [9 0 R]", "the AcroForm has no untagged page widgets", {}},
      {"no key left", with({widget()}, existing("/ParentTreeNextKey 9223372036854775807", "<< /S /Document >>", "")),
       tree, "/Annots [9 0 R]", "the structure parent tree has no available next key", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pdf = form_pages(c.objects, c.catalog, c.annots);
    // form_pages puts an AcroForm in every file, so this case has to clear it. The match is by
    // name: renaming the case would leave the form in, and the expected refusal would not come.
    if (c.name == "no AcroForm") pdf.catalog_extra = "";
    auto document = a11y_fixtures::open_pages(pdf);
    auto tagged = tag_form_fields(document);
    // Success and refusal are folded into one string, so one comparison covers both and a wrong
    // refusal shows its message.
    EXPECT_EQ(tagged ? "tagged " + std::to_string(*tagged) : tagged.error(), c.result);
    for (const auto& [number, text] : c.objects_after) EXPECT_EQ(object_text(document, number), text);
  }
}

}  // namespace
