/*
 * Checks what has to hold when pages are copied within a document or between two: equal objects
 * are folded together, fields and fonts of the same name are kept apart, layers keep their states,
 * and annotations point at the copies. Some tests run a single step on a target written to look as
 * if the objects had already been copied, and others run a whole page import. Bodies are numbered
 * from 1 in list order and refer to each other by literal numbers, so adding or moving one changes
 * the meaning of those after it. Results are compared as compact PDF text.
 */
#include "organize/dedupe.hpp"
#include "organize/form_merge.hpp"
#include "organize/import_pages.hpp"
#include "organize/page_tree.hpp"

#include "organize_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

namespace {

using namespace organize_test;
using namespace varnosta::organize;
namespace pdf = varnosta::pdf;

// Gone means that the number reads as null at generation 0. An object whose body was null from the
// start would look absent as well.
bool exists(const CosDocument& d, std::uint32_t n) { return !pdf::get_object(d, n, 0)->is_null(); }

std::vector<CosObjectId> ids(std::initializer_list<std::uint32_t> numbers) {
  std::vector<CosObjectId> out;
  for (std::uint32_t n : numbers) out.push_back({n, 0});
  return out;
}

// Object 3 holds references to objects 4 and 5; the rows give 4 and 5.
struct DedupeCase {
  const char* name;
  std::string first;
  std::string second;
  // When true, 5 is folded onto 4: the lower number stays, 5 disappears, and object 3 ends up
  // naming 4 twice.
  bool merged;
};

// Objects are compared by content, so key order doesn't matter, but a stream with a different
// Filter is a different stream. Annotations and fields stay two objects even when they are
// identical, since each is an item of its own on a page or in a form. 0.0 and -0.0 are equal to
// the C++ comparison operator, so comparing the numbers that way would merge a pair that must stay
// apart.
TEST(DedupeObjects, WhichPairsMerge) {
  const std::vector<DedupeCase> cases = {
      {"key order", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /BaseFont /Helvetica /Type /Font /Subtype /Type1 >>", true},
      {"same stream bytes", "<< /Length 3 >>\nstream\nabc\nendstream", "<< /Length 3 >>\nstream\nabc\nendstream",
       true},
      {"other compression", "<< /Length 3 >>\nstream\nabc\nendstream",
       "<< /Length 3 /Filter /ASCIIHexDecode >>\nstream\nabc\nendstream", false},
      {"annotations", "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>",
       "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>", false},
      {"fields", "<< /FT /Tx /T (a) >>", "<< /FT /Tx /T (a) >>", false},
      {"zero and minus zero", "<< /Type /ExtGState /LW 0.0 >>", "<< /Type /ExtGState /LW -0.0 >>", false},
      {"colour spaces", "[/ICCBased 6 0 R]", "[/ICCBased 6 0 R]", true},
  };
  for (const DedupeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Object 6 is the stream that the two colour space arrays refer to. It isn't among the ids
    // handed over, and the other rows make no use of it.
    CosDocument d = doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                         "<< /A 4 0 R /B 5 0 R >>", c.first, c.second, "<< /Length 0 >>\nstream\n\nendstream"});
    dedupe_objects(d, ids({3, 4, 5}), false);
    EXPECT_EQ(exists(d, 5), !c.merged);
    EXPECT_EQ(object_text(d, 3), c.merged ? "<</A 4 0 R/B 4 0 R>>" : "<</A 4 0 R/B 5 0 R>>");
  }
}

TEST(DedupeObjects, NewObjectsFoldOntoExistingOnesAndChainsFollow) {
  // 3 and 4 exist; 5 and 6 are a new font and its descriptor, equal to them.
  CosDocument d = doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                       "<< /Type /Font /FontDescriptor 4 0 R >>", "<< /Type /FontDescriptor /Flags 4 >>",
                       "<< /Type /Font /FontDescriptor 6 0 R >>", "<< /Type /FontDescriptor /Flags 4 >>",
                       "<< /F 5 0 R >>"});
  // 6 equals 4, but 5 and 3 name different descriptors and match only once 6 is taken as 4. Then 5
  // gives way to 3, and object 7 must follow that step as well, from 5 0 R to 3 0 R.
  dedupe_objects(d, ids({5, 6, 7}), true);
  EXPECT_FALSE(exists(d, 5));
  EXPECT_FALSE(exists(d, 6));
  EXPECT_EQ(object_text(d, 7), "<</F 3 0 R>>");
  // The existing objects are never changed.
  EXPECT_EQ(object_text(d, 3), "<</Type /Font/FontDescriptor 4 0 R>>");
  // Without the flag nothing happens to an empty list.
  CosDocument same = doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                          "<< /Type /Font >>", "<< /Type /Font >>"});
  // Objects 3 and 4 are equal here, yet neither was handed over, so both must stay.
  dedupe_objects(same, {}, false);
  EXPECT_TRUE(exists(same, 4));
}

TEST(DedupeObjects, AnIndirectNumberEqualsADirectOne) {
  CosDocument d = doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                       "<< /Type /ExtGState /LW 5 >>", "<< /Type /ExtGState /LW 5 0 R >>", "5"});
  // Object 5 is the number 5. Once the reference is followed both graphics states say LW 5, and 4,
  // the later one, is folded away.
  dedupe_objects(d, ids({3, 4, 5}), false);
  EXPECT_FALSE(exists(d, 4));
}

// Rename table: the target's fields, the imported roots' names, what they
// become.
TEST(RenameClashingFields, NamesAreKeptApart) {
  struct Case {
    const char* name;
    std::vector<std::string> target;
    std::vector<std::string> imported;
    // Holds the old and the new name of each renamed root, in the order of the roots. A root that
    // keeps its name has no entry.
    std::vector<RenamedField> expected;
  };
  // The suffix is the lowest number still free: with Name and Name-1 in the target, an imported
  // Name becomes Name-2. A name given out in the same call counts as taken, so two imported Names
  // become Name-1 and Name-2. When the target has no such field, the first import keeps its name
  // and only the second changes.
  const std::vector<Case> cases = {
      {"one clash", {"Name"}, {"Name"}, {{"Name", "Name-1"}}},
      {"next free number", {"Name", "Name-1"}, {"Name"}, {{"Name", "Name-2"}}},
      {"two imported", {"Name"}, {"Name", "Name"}, {{"Name", "Name-1"}, {"Name", "Name-2"}}},
      {"imported names avoided", {"Total", "Total-1"}, {"Total"}, {{"Total", "Total-2"}}},
      {"first import keeps its name", {}, {"Sig", "Sig"}, {{"Sig", "Sig-1"}}},
      {"no clash", {"A"}, {"B"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string fields;
    std::vector<std::string> bodies = flat_pages(0);
    for (const std::string& t : c.target) {
      // The next body pushed will have the number size() + 1, so the reference has to be written
      // before the push.
      fields += std::to_string(bodies.size() + 1) + " 0 R ";
      bodies.push_back("<< /FT /Tx /T (" + t + ") >>");
    }
    // The catalog can be written only now that the numbers of the target's fields are known. The
    // imported fields follow after it and are not in Fields; they reach the rename only through
    // roots.
    bodies[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> >>";
    std::vector<CosObjectId> roots;
    for (const std::string& t : c.imported) {
      roots.push_back({static_cast<std::uint32_t>(bodies.size() + 1), 0});
      bodies.push_back("<< /FT /Tx /T (" + t + ") >>");
    }
    CosDocument d = doc(bodies);
    auto renamed = rename_clashing_fields(d, roots);
    ASSERT_TRUE(renamed) << renamed.error().text();
    EXPECT_EQ(*renamed, c.expected);
  }
}

TEST(RenameClashingFields, AParentRenamedCarriesItsKidsAndANamelessLevelPassesThrough) {
  // Target: Address (3). Imported: Address (4) with kids Street (5) and a
  // nameless level (6) holding City (7).
  std::vector<std::string> bodies = flat_pages(0);
  bodies[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R] >> >>";
  bodies.push_back("<< /FT /Tx /T (Address) >>");
  bodies.push_back("<< /T (Address) /Kids [5 0 R 6 0 R] >>");
  bodies.push_back("<< /FT /Tx /T (Street) /Parent 4 0 R >>");
  bodies.push_back("<< /Kids [7 0 R] /Parent 4 0 R >>");
  bodies.push_back("<< /FT /Tx /T (City) /Parent 6 0 R >>");
  CosDocument d = doc(bodies);
  auto renamed = rename_clashing_fields(d, ids({4}));
  ASSERT_TRUE(renamed);
  // One entry is enough. The full name of a field is built from its parents' names, so Street
  // moves from Address.Street to Address-1.Street without a change to its own object, and the
  // nameless level 6 adds nothing to the name of City.
  EXPECT_EQ(*renamed, (std::vector<RenamedField>{{"Address", "Address-1"}}));
  EXPECT_EQ(object_text(d, 4), "<</T (Address-1)/Kids [5 0 R 6 0 R]>>");
  EXPECT_EQ(object_text(d, 5), "<</FT /Tx/T (Street)/Parent 4 0 R>>");
}

TEST(AppendFormFields, ListsEachRootOnceAndMakesTheFormIndirect) {
  CosDocument d = doc(flat_pages(0));
  // The id comes twice in one call and once more in a later call, and Fields must hold it once
  // after both. The document has no object 9, and the append works all the same.
  ASSERT_TRUE(append_form_fields(d, ids({9, 9})));
  const auto root = pdf::get_object(d, 1, 0)->as_dictionary()->get("AcroForm");
  ASSERT_TRUE(root != nullptr && root->as_reference() != nullptr);
  EXPECT_EQ(object_text(d, root->as_reference()->number), "<</Fields [9 0 R]>>");
  ASSERT_TRUE(append_form_fields(d, ids({9})));
  EXPECT_EQ(object_text(d, root->as_reference()->number), "<</Fields [9 0 R]>>");
}

TEST(MergeFormDefaults, AClashingFontArrivesRenamedAndTheAppearanceStringsFollow) {
  // The target's form already serves field 3 and names Helvetica "My Font".
  std::vector<std::string> target_bodies = flat_pages(
      0, "/AcroForm << /Fields [3 0 R 6 0 R] /DA (/My#20Font 0 Tf 0 g) /DR << /Font << /My#20Font 4 0 R /Z 5 0 R >> >> >>");
  // This body and the four pushed after it become objects 3 to 7, the numbers already used in the
  // form's Fields and DR and in the Kids and Parent entries.
  target_bodies.push_back("<< /FT /Tx /T (old) >>");
  target_bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  target_bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
  // The copied field 6 and its widget 7, which has an appearance string of its own.
  target_bodies.push_back("<< /FT /Tx /T (new) /Kids [7 0 R] >>");
  target_bodies.push_back("<< /Subtype /Widget /Parent 6 0 R /DA (1 0 0 rg /My#20Font 12 Tf) >>");
  CosDocument target = doc(target_bodies);
  // The source gives "My Font" to Courier, already uses "My Font_1", and
  // has the same ZapfDingbats.
  std::vector<std::string> source_bodies = flat_pages(
      0, "/AcroForm << /DR 3 0 R /DA (/My#20Font 0 Tf 0 g) /Q 2 /NeedAppearances false >>");
  // The source numbers its own objects from 3 as well: the resources are 3, Courier 4, Times-Roman
  // 5 and ZapfDingbats 6. In PDF names #20 stands for a space.
  source_bodies.push_back("<< /Font << /My#20Font 4 0 R /My#20Font_1 5 0 R /Z 6 0 R >> /ProcSet [/PDF] >>");
  source_bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  source_bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
  source_bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
  const CosDocument source = doc(source_bodies);

  // Only field 6 is handed over as copied, so field 3 counts as the target's own and must not
  // change.
  ASSERT_TRUE(merge_form_defaults(target, source, ids({6}), {}));
  const auto* catalog = pdf::get_object(target, 1, 0)->as_dictionary();
  const std::string form = text(*catalog->get("AcroForm"));
  EXPECT_EQ(form.substr(0, form.find("/DR")), "<</Fields [3 0 R 6 0 R]/DA (/My#20Font 0 Tf 0 g)");
  const auto* resources = catalog->get("AcroForm")->as_dictionary()->get("DR")->as_dictionary();
  const auto* fonts = resources->get("Font")->as_dictionary();
  // A font that is absent or not held by reference gives "none", so a wrong merge shows as a
  // failed comparison and not as a null pointer in use.
  const auto base_font = [&](const char* name) {
    const CosObject* entry = fonts->get(name);
    if (entry == nullptr || entry->as_reference() == nullptr) return std::string("none");
    return text(*pdf::get_object(target, entry->as_reference()->number, 0)->as_dictionary()->get("BaseFont"));
  };
  // Two target fonts and three source fonts make four, because Z is the same font in both and
  // stays the target's 5 0 R. Courier can't be My Font, which is Helvetica here, nor My Font_1,
  // which the source gives to Times-Roman, so it becomes My Font_2.
  EXPECT_EQ(fonts->size(), 4u);
  EXPECT_EQ(base_font("My Font"), "/Helvetica");
  EXPECT_EQ(base_font("My Font_1"), "/Times-Roman");
  EXPECT_EQ(base_font("My Font_2"), "/Courier");
  EXPECT_EQ(text(*fonts->get("Z")), "5 0 R");
  EXPECT_EQ(text(*resources->get("ProcSet")), "[/PDF]");
  // A NeedAppearances of false isn't carried over; the import test below shows that true is.
  EXPECT_EQ(form.find("NeedAppearances"), std::string::npos);
  // The form's own defaults stay for field 3; the copied field takes the
  // source's, and its widget's string names the renamed font.
  EXPECT_EQ(object_text(target, 3), "<</FT /Tx/T (old)>>");
  // The form has room for one set of defaults, so DA and Q of the source move down into the copied
  // field. The font in DA has to change with them, because My Font would pick Helvetica in this
  // document.
  EXPECT_EQ(object_text(target, 6), "<</FT /Tx/T (new)/Kids [7 0 R]/DA (/My#20Font_2 0 Tf 0 g)/Q 2>>");
  // Only the font name is exchanged; the colour before it and the size 12 after it stay as they
  // were.
  EXPECT_EQ(object_text(target, 7), "<</Subtype /Widget/Parent 6 0 R/DA (1 0 0 rg /My#20Font_2 12 Tf)>>");
}

TEST(ImportPages, TheImportedFieldsKeepTheFontsTheirAppearanceStringsName) {
  // A target with no form takes a page whose text field is drawn with the
  // source form's "Helv" and asks viewers to draw it.
  CosDocument target = doc(flat_pages(1));
  std::vector<std::string> source_bodies = flat_pages(
      1, "/AcroForm << /Fields [4 0 R] /DR << /Font << /Helv 5 0 R >> >> /DA (/Helv 0 Tf 0 g) /NeedAppearances true >>",
      "/MediaBox [0 0 200 200] /Annots [4 0 R]");
  source_bodies.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (nome) /V (Alice) /Rect [10 10 90 30] /P 3 0 R >>");
  source_bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const CosDocument source = doc(source_bodies);

  ASSERT_TRUE(import_pages(target, source, "fonte", Pages{0}, 1, false));
  const auto* catalog = pdf::get_object(target, 1, 0)->as_dictionary();
  ASSERT_NE(catalog->get("AcroForm"), nullptr);
  // The form, its DR and the font dictionary may each be direct or held by reference, so each is
  // resolved first. The test fixes what they contain and not how they are stored.
  const CosObject form_object = *pdf::resolve_object(target, *catalog->get("AcroForm"));
  const auto* form = form_object.as_dictionary();
  ASSERT_NE(form, nullptr);
  ASSERT_NE(form->get("DR"), nullptr);
  const CosObject resources = *pdf::resolve_object(target, *form->get("DR"));
  const CosObject fonts = *pdf::resolve_object(target, *resources.as_dictionary()->get("Font"));
  const CosObject* helv = fonts.as_dictionary()->get("Helv");
  ASSERT_NE(helv, nullptr);
  EXPECT_EQ(text(*pdf::resolve_object(target, *helv)->as_dictionary()->get("BaseFont")), "/Helvetica");
  // The field has a value but no appearance stream, so without this flag a viewer wouldn't be told
  // to draw the text.
  EXPECT_EQ(text(*form->get("NeedAppearances")), "true");
}

TEST(ImportPages, CalculatedFieldsKeepTheirTurnAndSignaturesTheirFlag) {
  // The source calculates "total" (5) and "left" (6), whose page stays
  // behind, and holds a signature.
  CosDocument target = doc(flat_pages(1));
  std::vector<std::string> source_bodies = flat_pages(
      2, "/AcroForm << /Fields [5 0 R 6 0 R] /CO [6 0 R 5 0 R] /SigFlags 3 >>", "/MediaBox [0 0 200 200]");
  // The page bodies at index 2 and 3 are objects 3 and 4. They are replaced here because each page
  // must list its own field, while flat_pages gives the same entries to both.
  source_bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R] >>";
  source_bodies[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [6 0 R] >>";
  source_bodies.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (total) /Rect [10 10 90 30] /P 3 0 R >>");
  source_bodies.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (left) /Rect [10 10 90 30] /P 4 0 R >>");
  const CosDocument source = doc(source_bodies);

  ASSERT_TRUE(import_pages(target, source, "fonte", Pages{0}, 1, false));
  const auto* catalog = pdf::get_object(target, 1, 0)->as_dictionary();
  ASSERT_NE(catalog->get("AcroForm"), nullptr);
  const CosObject form_object = *pdf::resolve_object(target, *catalog->get("AcroForm"));
  const auto* form = form_object.as_dictionary();
  ASSERT_NE(form, nullptr);
  ASSERT_NE(form->get("CO"), nullptr);
  const CosObject order = *pdf::resolve_object(target, *form->get("CO"));
  // The source calculates 6 first and then 5. Field 6 sits on the page that isn't taken, so only
  // the copy of 5 may be left; an entry for 6 would have nothing to point at.
  ASSERT_EQ(order.as_array()->size(), 1u);
  const CosObjectId* total = (*order.as_array())[0].as_reference();
  ASSERT_NE(total, nullptr);
  // The copy has a new number in the target, so it is recognised by its T entry.
  EXPECT_EQ(text(*pdf::get_object(target, total->number, total->generation)->as_dictionary()->get("T")), "(total)");
  ASSERT_NE(form->get("SigFlags"), nullptr);
  // 3 is 1 + 2. The first bit, which says that the document holds signatures, comes over; the
  // second, which asks for append-only saving, does not.
  EXPECT_EQ(text(*form->get("SigFlags")), "1");
}

TEST(MergeOptionalContent, GroupsArriveOnOrOffAsInTheSource) {
  struct Case {
    const char* name;
    std::string source_config;
    const char* on;
    const char* off;
    const char* radio_groups = nullptr;  // absent when the joined file has none
    const char* locked = nullptr;
    // The default is for the rows whose source gives no Order: the copies are then listed in the
    // order of the pairs.
    const char* order = "[13 0 R 14 0 R 15 0 R]";
    const char* usage = nullptr;  // after a second input's copy 23 of 3 joined too
  };
  // The source's groups are objects 3 (listed ON) and 4 (listed OFF) and 5
  // (unlisted); their copies in the target are 13, 14 and 15. Object 6 is
  // a group of the source that did not come over.
  const std::vector<Case> cases = {
      {"no configuration", "", "[13 0 R 14 0 R 15 0 R]", "[]"},
      {"listed off", "/D << /ON [3 0 R] /OFF [4 0 R] >>", "[13 0 R 15 0 R]", "[14 0 R]"},
      {"base state off", "/D << /BaseState /OFF /ON [3 0 R] /OFF [4 0 R] >>", "[13 0 R]", "[14 0 R 15 0 R]"},
      {"choices and locks", "/D << /OFF [4 0 R] /RBGroups [[3 0 R 4 0 R 6 0 R] [5 0 R 6 0 R]] /Locked [6 0 R 5 0 R] >>",
       "[13 0 R 15 0 R]", "[14 0 R]", "[[13 0 R 14 0 R]]", "[15 0 R]"},
      {"choices held by reference", "/D 7 0 R", "[13 0 R 14 0 R 15 0 R]", "[]", "[[15 0 R 13 0 R]]", "[14 0 R]"},
      // A group the order leaves out stays out of the layers panel; one
      // that did not come over leaves its place, and its label's.
      {"nested order", "/D << /Order [4 0 R [(Extras) 3 0 R 6 0 R] [(Vazio) 6 0 R] [6 0 R]] >>",
       "[13 0 R 14 0 R 15 0 R]", "[]", nullptr, nullptr, "[14 0 R [(Extras) 13 0 R]]"},
      {"an order that holds itself", "/D << /Order [3 0 R 9 0 R] >>", "[13 0 R 14 0 R 15 0 R]", "[]", nullptr, nullptr,
       "[13 0 R [15 0 R]]"},
      // A group printed though hidden on screen goes on being so.
      {"states that follow the use",
       "/D << /AS [<< /Event /Print /Category [/Print] /OCGs [3 0 R 6 0 R] >> << /Event /View /OCGs [6 0 R] >>"
       " << /Event /Export /Category [/Export] /OCGs 10 0 R >>] >>",
       "[13 0 R 14 0 R 15 0 R]", "[]", nullptr, nullptr, "[13 0 R 14 0 R 15 0 R]",
       "[<</Event /Print/Category [/Print]/OCGs [13 0 R 23 0 R]>> "
       "<</Event /Export/Category [/Export]/OCGs [14 0 R 13 0 R 23 0 R]>>]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> source_bodies = flat_pages(0);
    source_bodies[0] = "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [3 0 R 4 0 R 5 0 R] " +
                       c.source_config + " >> >>";
    // These are the groups 3 to 6. The four bodies after them are 7 to 10: a configuration, its
    // choice sets, an order array and a group list, which single rows use by number.
    for (int i = 0; i < 4; ++i) source_bodies.push_back("<< /Type /OCG /Name (g) >>");
    source_bodies.push_back("<< /RBGroups 8 0 R /Locked [4 0 R] >>");
    source_bodies.push_back("[[5 0 R 3 0 R]]");
    // Object 9 lists itself and then 5. The inner mention of itself is dropped, so [3 0 R 9 0 R]
    // becomes [13 0 R [15 0 R]] and the walk comes to an end.
    source_bodies.push_back("[9 0 R 5 0 R]");
    source_bodies.push_back("[4 0 R 3 0 R]");
    const CosDocument source = doc(source_bodies);
    CosDocument target = doc(flat_pages(0));
    // The pair for group 3 is given twice, and 13 must still be listed once.
    const std::vector<std::pair<CosObjectId, CosObjectId>> pairs = {
        {{3, 0}, {13, 0}}, {{4, 0}, {14, 0}}, {{5, 0}, {15, 0}}, {{3, 0}, {13, 0}}};
    ASSERT_TRUE(merge_optional_content(target, source, pairs));
    const auto* props = pdf::get_object(target, 1, 0)->as_dictionary()->get("OCProperties")->as_dictionary();
    const auto* d = props->get("D")->as_dictionary();
    EXPECT_EQ(text(*props->get("OCGs")), "[13 0 R 14 0 R 15 0 R]");
    EXPECT_EQ(text(*d->get("ON")), c.on);
    EXPECT_EQ(text(*d->get("OFF")), c.off);
    EXPECT_EQ(text(*d->get("Order")), c.order);
    // A null in the table demands that the key be absent. Comparing optionals keeps that case
    // apart from a key that is present with an empty array.
    for (auto [key, expected] : {std::pair{"RBGroups", c.radio_groups}, std::pair{"Locked", c.locked}}) {
      const CosObject* value = d->get(key);
      EXPECT_EQ(value != nullptr ? std::optional<std::string>(text(*value)) : std::nullopt,
                expected != nullptr ? std::optional<std::string>(expected) : std::nullopt)
          << key;
    }
    if (c.usage != nullptr) {
      const std::vector<std::pair<CosObjectId, CosObjectId>> again = {{{3, 0}, {23, 0}}};
      // The same source is merged again, now with 3 copied as 23. The new copy must join the Print
      // and Export entries that are already there and not add a second pair of them. Export lists
      // 4 and 3 through object 10, so it reads 14, 13 and then 23. The View entry held only group
      // 6 and was dropped the first time.
      ASSERT_TRUE(merge_optional_content(target, source, again));
      const pdf::SharedObject catalog = pdf::get_object(target, 1, 0);
      const auto* joined = catalog->as_dictionary()->get("OCProperties")->as_dictionary();
      ASSERT_NE(joined->get("D")->as_dictionary()->get("AS"), nullptr);
      EXPECT_EQ(text(*joined->get("D")->as_dictionary()->get("AS")), c.usage);
    }
  }
}

// Gives the object numbers in page order, so a test sees both where the pages stand and whether a
// kept page is still the same object. The listing is assumed to succeed.
std::vector<std::uint32_t> page_numbers(const CosDocument& d) {
  std::vector<std::uint32_t> out;
  const auto entries = list_page_refs(d);
  for (const PageEntry& e : *entries) out.push_back(e.id.number);
  return out;
}

TEST(AddingPages, BlankPagesGoWhereAskedWithTheirMediaBox) {
  CosDocument d = doc(flat_pages(2));
  auto first = insert_blank_page(d, 0, 595.28, 841.89);
  ASSERT_TRUE(first);
  // The document has three pages by now, so position 99 lies past the end and means after the last
  // page.
  auto last = insert_blank_page(d, 99, 10, 20);
  ASSERT_TRUE(last);
  EXPECT_EQ(page_numbers(d), (std::vector<std::uint32_t>{first->number, 3, 4, last->number}));
  EXPECT_EQ(text(*pdf::get_object(d, first->number, 0)->as_dictionary()->get("MediaBox")), "[0 0 595.28 841.89]");
}

TEST(AddingPages, DuplicatesFollowTheLastSelectedPageInPageOrder) {
  struct Case {
    Pages pages;
    std::optional<std::uint64_t> position;
    std::vector<int> order;  // source page numbers from 0, -1-n for the copy of n
  };
  // In the first row the pages are given as 3 and 1, yet the copies stand in page order, 1 before
  // 3, right after page 3, the last one selected. In the second row a position is given, so the
  // copy of page 2 goes to the front.
  const std::vector<Case> cases = {
      {{3, 1}, std::nullopt, {0, 1, 2, 3, -2, -4, 4}},
      {{2}, 0, {-3, 0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    // Object 99 doesn't exist, and a page whose Contents leads nowhere must still be duplicated.
    CosDocument d = doc(flat_pages(5, "", "/Contents 99 0 R"));
    ASSERT_TRUE(duplicate_pages(d, c.pages, c.position));
    const std::vector<std::uint32_t> numbers = page_numbers(d);
    ASSERT_EQ(numbers.size(), c.order.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      if (c.order[i] >= 0) {
        EXPECT_EQ(numbers[i], static_cast<std::uint32_t>(3 + c.order[i])) << i;
      } else {
        // The five original pages are objects 3 to 7, so a higher number can only belong to a new
        // object.
        EXPECT_GT(numbers[i], 7u) << i;
      }
    }
  }
  CosDocument d = doc(flat_pages(2));
  // Pages count from 0 in the code and from 1 in messages, so index 2 of a document with two pages
  // is reported as page 3.
  EXPECT_EQ(duplicate_pages(d, Pages{2}, std::nullopt).error().text(), "page 3 does not exist");
}

TEST(AddingPages, ADuplicateSharesItsResourcesAndOwnsItsComments) {
  std::vector<std::string> bodies = flat_pages(1, "", "/Resources << /Font << /F1 4 0 R >> >> /Annots [5 0 R]");
  bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  bodies.push_back("<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /P 3 0 R >>");
  CosDocument d = doc(bodies);
  ASSERT_TRUE(duplicate_pages(d, Pages{0}, std::nullopt));
  const std::vector<std::uint32_t> numbers = page_numbers(d);
  ASSERT_EQ(numbers.size(), 2u);
  const auto* copy = pdf::get_object(d, numbers[1], 0)->as_dictionary();
  EXPECT_EQ(text(*copy->get("Resources")), "<</Font <</F1 4 0 R>>>>");
  const CosObjectId annot = *copy->get("Annots")->as_array()->front().as_reference();
  // Object 5 is the comment of the original page. Its P entry can name only one page, so the copy
  // needs a comment of its own whose P names the new page.
  EXPECT_NE(annot.number, 5u);
  EXPECT_EQ(text(*pdf::get_object(d, annot.number, 0)->as_dictionary()->get("P")),
            std::to_string(numbers[1]) + " 0 R");
}

TEST(AddingPages, ReplacedPagesKeepTheirObjectAndTakeTheOthersContent) {
  // Target page 1 (object 4) has a CropBox, a bookmark-like key and a
  // comment; the source page inherits Rotate and MediaBox.
  std::vector<std::string> target_bodies = flat_pages(2, "", "/MediaBox [0 0 100 100]");
  target_bodies[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /CropBox [0 0 50 50] /Annots [5 0 R] /VNKeep 1 >>";
  target_bodies.push_back("<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>");
  CosDocument target = doc(target_bodies);
  std::vector<std::string> source_bodies = flat_pages(1, "", "/Contents 4 0 R");
  source_bodies[1] = "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 90 /MediaBox [0 0 300 400] >>";
  source_bodies.push_back("<< /Length 3 >>\nstream\nq Q\nendstream");
  const CosDocument source = doc(source_bodies);

  ASSERT_TRUE(replace_pages(target, Pages{1}, source, Pages{0}));
  // The replaced page is still object 4, so a bookmark or link aimed at it still finds it.
  EXPECT_EQ(page_numbers(target), (std::vector<std::uint32_t>{3, 4}));
  const auto* page = pdf::get_object(target, 4, 0)->as_dictionary();
  // The source page has no CropBox. If the old one stayed, it would cut the new 300 by 400 page
  // down to 50 by 50.
  EXPECT_EQ(page->get("CropBox"), nullptr);
  // An inherited value is copied once, as an object of its own.
  EXPECT_EQ(text(*pdf::resolve_object(target, *page->get("MediaBox"))), "[0 0 300 400]");
  // Rotate stands on the Pages node of the source. The page now hangs under another parent, so the
  // value has to be written on the page itself.
  EXPECT_EQ(text(*page->get("Rotate")), "90");
  EXPECT_EQ(text(*page->get("Annots")), "[5 0 R]");
  EXPECT_EQ(text(*page->get("VNKeep")), "1");
  ASSERT_NE(page->get("Contents"), nullptr);

  // The rows cover unequal counts, an empty selection, a page the source doesn't have and a page
  // the target doesn't have. Two equal counts of zero are refused as well.
  const struct {
    Pages pages;
    Pages from;
    const char* text;
  } refusals[] = {
      {{0, 1}, {0}, "1 pages can't replace 2"},
      {{}, {}, "0 pages can't replace 0"},
      {{0}, {1}, "page 2 does not exist"},
      {{2}, {0}, "page 3 does not exist"},
  };
  for (const auto& r : refusals) {
    // A new target for each row keeps the objects of one attempt out of the count of the next.
    CosDocument fresh = doc(target_bodies);
    const auto before = pdf::list_object_numbers(fresh);
    auto replaced = replace_pages(fresh, r.pages, source, r.from);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().text(), r.text);
    // A failed import leaves no new object behind.
    EXPECT_EQ(pdf::list_object_numbers(fresh).size(), before.size()) << r.text;
  }
}

TEST(ImportPages, RepeatedPagesShareContentAndSplitFieldWidgets) {
  // Source page 0 has a merged field and widget (4) and a link to itself.
  std::vector<std::string> source_bodies = flat_pages(1, "/AcroForm << /Fields [4 0 R] >>",
                                                      "/Contents 6 0 R /Annots [4 0 R 5 0 R]");
  source_bodies.push_back("<< /FT /Tx /T (Name) /Subtype /Widget /Rect [0 0 1 1] /P 3 0 R >>");
  source_bodies.push_back("<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /Dest [3 0 R /Fit] >>");
  source_bodies.push_back("<< /Length 3 >>\nstream\nq Q\nendstream");
  const CosDocument source = doc(source_bodies);
  CosDocument target = doc(flat_pages(1));
  // The same source page is taken twice in one call, which must give two page objects.
  auto imported = insert_imported_pages(target, source, Pages{0, 0}, 1, false);
  ASSERT_TRUE(imported) << imported.error().text();
  ASSERT_EQ(imported->new_pages.size(), 2u);
  const auto* first = pdf::get_object(target, imported->new_pages[0].number, 0)->as_dictionary();
  const auto* second = pdf::get_object(target, imported->new_pages[1].number, 0)->as_dictionary();
  // Both copies refer to the same content stream, so a repeated page doesn't store it again.
  EXPECT_EQ(text(*first->get("Contents")), text(*second->get("Contents")));
  const CosObjectId w1 = *first->get("Annots")->as_array()->at(0).as_reference();
  const CosObjectId w2 = *second->get("Annots")->as_array()->at(0).as_reference();
  const CosObjectId l2 = *second->get("Annots")->as_array()->at(1).as_reference();
  EXPECT_NE(w1, w2);
  // Both widgets belong to one field, which the form lists once.
  const auto parent1 = pdf::get_object(target, w1.number, 0)->as_dictionary()->get("Parent");
  const auto parent2 = pdf::get_object(target, w2.number, 0)->as_dictionary()->get("Parent");
  // One dictionary can't be the widget on two pages, so the merged field is split: the part with T
  // becomes a parent, and the two widgets are its Kids in page order.
  ASSERT_TRUE(parent1 && parent2);
  EXPECT_EQ(text(*parent1), text(*parent2));
  const auto* field = pdf::get_object(target, parent1->as_reference()->number, 0)->as_dictionary();
  EXPECT_EQ(text(*field->get("Kids")), text(CosObject::array({CosObject::reference(w1.number, 0),
                                                                 CosObject::reference(w2.number, 0)})));
  EXPECT_EQ(text(*field->get("T")), "(Name)");
  // The link of the repeat aims at the first copy.
  EXPECT_EQ(text(*pdf::get_object(target, l2.number, 0)->as_dictionary()->get("Dest")),
            "[" + std::to_string(imported->new_pages[0].number) + " 0 R /Fit]");
  // The target had one page and gained two.
  EXPECT_EQ(page_numbers(target).size(), 3u);
}

TEST(ImportPages, AReplyToACommentOfAPageLeftBehindComesAlone) {
  // Page 0 holds a reply (5) to page 1's comment (6), a reply (7) to that
  // reply and the pop-up (8) of page 1's comment; only page 0 is taken.
  std::vector<std::string> source_bodies = flat_pages(2);
  source_bodies[2] = "<< /Type /Page /Parent 2 0 R /Annots [5 0 R 7 0 R 8 0 R] >>";
  source_bodies[3] = "<< /Type /Page /Parent 2 0 R /Annots [6 0 R] >>";
  source_bodies.push_back("<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /IRT 6 0 R /Contents (reply) >>");
  source_bodies.push_back(
      "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /P 4 0 R /Contents (LeftBehind) /Popup 8 0 R >>");
  source_bodies.push_back("<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /IRT 5 0 R >>");
  source_bodies.push_back("<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] /Parent 6 0 R >>");
  const CosDocument source = doc(source_bodies);
  CosDocument target = doc(flat_pages(0));
  auto imported = insert_imported_pages(target, source, Pages{0}, 0, false);
  ASSERT_TRUE(imported) << imported.error().text();
  const auto* page = pdf::get_object(target, imported->new_pages[0].number, 0)->as_dictionary();
  const pdf::CosArray& annots = *page->get("Annots")->as_array();
  ASSERT_EQ(annots.size(), 3u);
  const auto annot = [&](std::size_t i) {
    return pdf::get_object(target, annots[i].as_reference()->number, 0)->as_dictionary();
  };
  // The comment 6 isn't copied, so an IRT would have nothing to name; the reply 5 stays as a
  // comment of its own. The reply 7 keeps its IRT, aimed at the copy of 5, and the pop-up 8 comes
  // without its Parent.
  EXPECT_EQ(annot(0)->get("IRT"), nullptr);
  EXPECT_EQ(text(*annot(1)->get("IRT")), text(annots[0]));
  EXPECT_EQ(annot(2)->get("Parent"), nullptr);
  // The search covers all numbered objects and not only the page, because following IRT or Parent
  // would bring comment 6 in as an object that no page lists.
  for (std::uint32_t n : pdf::list_object_numbers(target)) {
    EXPECT_EQ(text(*pdf::get_object(target, n, 0)).find("LeftBehind"), std::string::npos) << n;
  }
}

TEST(ImportPages, InheritedValuesAreCopiedOncePerAncestor) {
  // Three source pages inherit one direct Resources dictionary and MediaBox.
  std::vector<std::string> source_bodies = flat_pages(3);
  source_bodies[1] =
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 10 10] "
      "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>";
  const CosDocument source = doc(source_bodies);
  CosDocument target = doc(flat_pages(0));
  auto imported = insert_imported_pages(target, source, Pages{0, 1, 2}, 0, false);
  ASSERT_TRUE(imported);
  std::set<std::string> resources;
  for (CosObjectId id : imported->new_pages) {
    const auto* page = pdf::get_object(target, id.number, 0)->as_dictionary();
    ASSERT_NE(page->get("Resources"), nullptr);
    EXPECT_NE(page->get("Resources")->as_reference(), nullptr);
    resources.insert(text(*page->get("Resources")));
    // The copies hang directly under object 2, the target's own Pages node, and not under a copy
    // of the source's.
    EXPECT_EQ(page->get("Parent")->as_reference()->number, 2u);
  }
  // The set holds the reference text of each page's Resources. One element for three pages means
  // that they share a single copy, although the source holds the dictionary directly in its Pages
  // node.
  EXPECT_EQ(resources.size(), 1u);
}

// The corners may come in either order and are sorted, so 612 792 0 0 reads as 0 0 612 792. Items
// that are no numbers are skipped, which leaves four in the last row. With fewer than four numbers
// there is no rectangle.
TEST(ImportPages, ReadBoxRectangle) {
  const struct {
    const char* array;
    std::optional<std::array<double, 4>> rect;
  } cases[] = {
      {"[612 792 0 0]", std::array<double, 4>{0, 0, 612, 792}},
      {"[0 0 612]", std::nullopt},
      {"[0 /x 0 612 792]", std::array<double, 4>{0, 0, 612, 792}},
  };
  for (const auto& c : cases) {
    // The box sits in the catalog here, as the function takes whichever dictionary and key it is
    // given.
    const CosDocument d = doc({std::string("<< /Type /Catalog /Box ") + c.array + " >>"});
    EXPECT_EQ(read_box_rectangle(d, *pdf::get_object(d, 1, 0)->as_dictionary(), "Box"), c.rect) << c.array;
  }
}

}  // namespace
