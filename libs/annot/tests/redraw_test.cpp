/*
 * Checks how comment appearances are rebuilt and stored, and the lookups this depends on.
 * Documents are written as lists of object bodies, so an object's number is its place in the list,
 * counted from 1. The redraw tests change a document and then load the comment again, because
 * dictionaries loaded earlier are copies. The later tests cover helpers on their own: choosing
 * between Rect and BBox, copying nested values within a budget, and numbering pages in damaged or
 * looping page trees. Refusals are compared by their full message.
 */
#include "annot/comment_access.hpp"
#include "annot/draw.hpp"
#include "annot/redraw.hpp"
#include "fonts/text_lines.hpp"

#include "annot_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace varnosta::annot;
using namespace annot_test;

std::string object_text(const pdf::CosDocument& d, std::uint32_t number) {
  return text(*pdf::get_object(d, number, 0));
}

// The returned reference points into the object kept alive by holder. It is valid until holder is
// reassigned or destroyed, so a second call with the same holder ends the use of the first result.
const pdf::CosStream& normal_appearance(const pdf::CosDocument& d, std::uint32_t number,
                                        pdf::SharedObject& holder) {
  const pdf::CosDictionary comment = load_annotation_dict(d, number, 0);
  const pdf::CosObjectId n = *comment.get("AP")->as_dictionary()->get("N")->as_reference();
  holder = pdf::get_object(d, n.number, n.generation);
  return *holder->as_stream();
}

TEST(RedrawMessage, EscapesTheCharacter) {
  const struct {
    char32_t c;
    const char* shown;
  } cases[] = {
      {U'\t', "\\t"},        {U'\0', "\\0"},          {U'"', "\\\""},
      {U'\\', "\\\\"},       {U'\u00E9', "\u00E9"},   {U'\U0001F600', "\U0001F600"},
      {U'\u0301', "\\u{301}"}, {U'\u200B', "\\u{200b}"}, {U'\u00A0', "\u00A0"},
  };
  // Control characters, quotes and backslashes get short escapes. A combining accent or a
  // zero-width space can't be seen alone in a message, so those appear as hexadecimal code points,
  // while a no-break space is kept as it is.
  for (const auto& c : cases) {
    EXPECT_EQ(varnosta::fonts::escaped_message_char(c.c), c.shown) << std::uint32_t(c.c);
  }
}

TEST(Redraw, RefusesToLoseCharactersOfAnotherProgramsAppearance) {
  // 4: without AP, 5: with an appearance, 6: drawn before with the same fonts.
  const std::string note = "/Subtype /FreeText /Rect [0 0 100 50] /DA (/Helv 12 Tf 0 g) "
                           "/Contents <FEFF004E4E2D>";
  // Objects 4, 5 and 6 have the same text, "N" followed by U+4E2D, and differ just in their
  // appearance entries. Object 7 is the existing appearance that 5, 6 and 8 share.
  pdf::CosDocument d = doc({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R 6 0 R 8 0 R] >>",
      "<< " + note + " >>",
      "<< " + note + " /AP << /N 7 0 R >> >>",
      "<< " + note + " /AP << /N 7 0 R >> /VNUndrawn <FEFF4E2D> >>",
      "<< /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream",
      "<< /Subtype /FreeText /Rect [0 0 100 50] /DA (/Helv 12 Tf 0 g) /Contents <FEFFD83DDE00> "
      "/AP << /N 7 0 R >> >>",
  });
  const std::string before = object_text(d, 5);
  // Object 5 has an appearance and no VNUndrawn entry, so that appearance may show the character
  // properly. Redrawing would replace it with a question mark, hence the refusal.
  EXPECT_EQ(redraw_annotation_appearance(d, 5, 0).error().text(),
            "Varnosta can't redraw this comment: the standard fonts can't draw \"\u4E2D\" (U+4E2D) "
            "in the comment's text, which would then show as ? (the comment was left as it is)");
  // The refusal has to leave the comment's dictionary unchanged.
  EXPECT_EQ(object_text(d, 5), before);
  // The contents hold the surrogate pair D83D DE00, which must be joined before it is reported:
  // 0x10000 + 0x3D x 0x400 + 0x200 = 0x1F600.
  EXPECT_EQ(redraw_annotation_appearance(d, 8, 0).error().text(),
            "Varnosta can't redraw this comment: the standard fonts can't draw \"\U0001F600\" "
            "(U+1F600) in the comment's text, which would then show as ? (the comment was left as "
            "it is)");
  // These two lose nothing by a redraw: 4 has no appearance yet, and 6 already records the same
  // character as undrawn.
  for (std::uint32_t number : {4u, 6u}) {
    ASSERT_TRUE(redraw_annotation_appearance(d, number, 0)) << number;
    const pdf::CosDictionary redrawn = load_annotation_dict(d, number, 0);
    // The undrawn character is recorded as UTF-16 with a byte order mark, which lets a later
    // redraw go ahead as it does for object 6.
    EXPECT_EQ(text(*redrawn.get("VNUndrawn")), text(pdf::CosObject::string("\xFE\xFF\x4E\x2D")));
    EXPECT_NE(text(*redrawn.get("AP")), "<</N 7 0 R>>");
  }
}

TEST(Redraw, KindsWithoutABuilderNameTheirKind) {
  pdf::CosDocument d = doc({
      "<< /Type /Catalog >>",
      "<< /Subtype /Circle /Rect [0 0] >>",
      "(not a dictionary)",
  });
  EXPECT_EQ(redraw_annotation_appearance(d, 2, 0).error().text(),
            "Circle comments can't be restyled yet (their appearance can't be regenerated)");
  // A string object has no Subtype to name, so the kind is empty and the message starts with a
  // space.
  EXPECT_EQ(redraw_annotation_appearance(d, 3, 0).error().text(),
            " comments can't be restyled yet (their appearance can't be regenerated)");
}

// A highlight whose quads reach past its Rect: its appearance grows within
// the page box, so the box it gets shows which page was used.
TEST(RedrawGeometry, PageThatListsTheCommentWins) {
  const std::string highlight =
      "/Subtype /Highlight /Rect [10 10 100 20] /QuadPoints [10 20 400 20 10 10 400 10] /C [1 1 0]";
  // Page 4 has no CropBox of its own and inherits the 150-point one from the page tree node,
  // whereas page 3 overrides it with 612. The right edge of the box therefore tells the two pages
  // apart.
  pdf::CosDocument d = doc({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /CropBox [0 0 150 150] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
      "<< " + highlight + " /P 3 0 R >>",
      "<< " + highlight + " >>",
  });
  // Comment 5 names page 3 in its P entry but is listed in the Annots of page 4. The listing
  // decides, so the quads reaching to x = 400 are cut at 150.
  ASSERT_TRUE(rebuild_annotation_appearance(d, 5, 0));
  pdf::SharedObject holder;
  const std::string listed_box = text(*normal_appearance(d, 5, holder).dict.get("BBox"));
  // The inherited CropBox (150 wide) bounds it, not page 3's own box.
  const auto listed = *normal_appearance(d, 5, holder).dict.get("BBox")->as_array();
  EXPECT_LE(*listed[2].as_real(), 150.0) << listed_box;
  // The comment's Rect has to grow together with the appearance box.
  EXPECT_EQ(text(*load_annotation_dict(d, 5, 0).get("Rect")), listed_box);

  // A page named by the caller comes first, even before it lists the comment.
  ASSERT_TRUE(rebuild_annotation_appearance(d, 6, 0, pdf::CosObjectId{3, 0}));
  const auto known = *normal_appearance(d, 6, holder).dict.get("BBox")->as_array();
  EXPECT_GT(*known[2].as_real(), 150.0);
  // On no page at all there is no page box to grow into.
  pdf::CosDocument alone = doc({"<< /Type /Catalog >>", "<< " + highlight + " >>"});
  // Without a page the Rect stays as it was, although the quads reach past it.
  ASSERT_TRUE(rebuild_annotation_appearance(alone, 2, 0));
  EXPECT_EQ(text(*load_annotation_dict(alone, 2, 0).get("Rect")), canonical("[10 10 100 20]"));
}

TEST(DrawAnnotation, InstallsTheAppearanceAndTheIconBox) {
  // The AP of object 2 is a separate object with rollover and down states and an unknown key X, so
  // the test can see which entries survive the new appearance.
  pdf::CosDocument d = doc({
      "<< /Type /Catalog >>",
      "<< /Subtype /Text /Rect [100 700 300 500] /AS /On /AP 3 0 R /VNUndrawn <FEFF4E2D> >>",
      "<< /N 9 0 R /D 9 0 R /R 9 0 R /X 1 >>",
      "<< /Subtype /Text /Rect [100 1e8 300 500] >>",
  });
  AppearanceDraw draw;
  draw.appearance.dict = dict("<< /BBox [0 0 20 20] /Resources << /XObject << >> >> >>");
  // A stream is placed directly inside the resources here. PDF requires streams to be indirect
  // objects, so storing the appearance must move it out and leave a reference, which is checked at
  // the end of this part.
  pdf::dict_set(*draw.appearance.dict.get_mut("Resources")->as_dictionary()->get_mut("XObject")->as_dictionary(),
                "I", pdf::CosObject::stream(pdf::new_stream({}, {})));
  draw.icon_rect = std::vector<double>{100, 700, 300, 500};
  const pdf::CosDictionary loaded = load_annotation_dict(d, 2, 0);
  ASSERT_TRUE(draw_annotation(d, 2, 0, loaded, draw));
  const pdf::CosDictionary drawn = load_annotation_dict(d, 2, 0);
  // The icon keeps the upper left corner of the old Rect, whose y values are reversed: left 100
  // and top 700. With the 20 x 20 BBox, the bottom is 700 - 20 = 680 and the right edge 100 + 20 =
  // 120.
  EXPECT_EQ(text(*drawn.get("Rect")), canonical("[100.0 680.0 120.0 700.0]"));
  // AS selects one of several named states, and the new normal appearance is a single stream, so
  // the entry has to go.
  EXPECT_EQ(drawn.get("AS"), nullptr);
  // The draw reports no undrawn character, so the old record must be cleared, or it would describe
  // an appearance that is gone.
  EXPECT_EQ(drawn.get("VNUndrawn"), nullptr);
  const pdf::CosDictionary* ap = drawn.get("AP")->as_dictionary();
  ASSERT_NE(ap, nullptr);
  // The down and rollover states would still show the old picture, so they are dropped; the
  // unknown key X is kept.
  EXPECT_EQ(ap->get("D"), nullptr);
  EXPECT_EQ(ap->get("R"), nullptr);
  EXPECT_NE(ap->get("X"), nullptr);
  pdf::SharedObject holder;
  const pdf::CosStream& stream = normal_appearance(d, 2, holder);
  const pdf::CosObject* inner =
      stream.dict.get("Resources")->as_dictionary()->get("XObject")->as_dictionary()->get("I");
  EXPECT_NE(inner->as_reference(), nullptr);

  // An icon box of a Rect out of range is not applied; the BBox is.
  AppearanceDraw far;
  far.icon_rect = std::vector<double>{100, 1e8, 300, 500};
  far.rect_from_bbox = true;
  far.bbox = {1, 2, 3, 4};
  far.undrawn = U'\u4E2D';
  // The coordinate 1e8 rules out the icon box, which leaves the BBox to supply the Rect. This time
  // an undrawn character is set, so VNUndrawn is written.
  ASSERT_TRUE(draw_annotation(d, 4, 0, load_annotation_dict(d, 4, 0), far));
  EXPECT_EQ(text(*load_annotation_dict(d, 4, 0).get("Rect")), canonical("[1.0 2.0 3.0 4.0]"));
  EXPECT_NE(load_annotation_dict(d, 4, 0).get("VNUndrawn"), nullptr);
  EXPECT_EQ(draw_annotation(d, 99, 0, {}, far).error().text(),
            pdf::PdfError::not_a_dictionary({99, 0}).text());
}

TEST(DrawRecord, BBoxBecomesRectOnlyWhenTheyDiffer) {
  const pdf::CosDictionary ink = dict("<< /Subtype /Ink /Rect [10 20 30 40] >>");
  const struct {
    const char* bbox;
    bool applied;
  } cases[] = {
      {"[10 20 30 40]", false}, {"[10 20 30 41]", true}, {"[10 20 30]", false}, {"[10 20 30 (x)]", false},
  };
  // A changed edge, 41 instead of 40, makes the BBox the new Rect. A BBox with three entries or
  // with a string in it is not used.
  for (const auto& c : cases) {
    pdf::CosStream appearance;
    pdf::dict_set(appearance.dict, "BBox", object(c.bbox));
    EXPECT_EQ(appearance_bbox_for_rect(appearance, ink).rect_from_bbox, c.applied) << c.bbox;
  }
  pdf::CosStream appearance;
  pdf::dict_set(appearance.dict, "BBox", object("[0 0 1 1]"));
  // Ink without a Rect takes the BBox as well, while a Square doesn't, even though it has no Rect
  // either.
  EXPECT_TRUE(appearance_bbox_for_rect(appearance, dict("<< /Subtype /Ink >>")).rect_from_bbox);
  EXPECT_FALSE(appearance_bbox_for_rect(appearance, dict("<< /Subtype /Square >>")).rect_from_bbox);
  const AppearanceDraw note =
      appearance_bbox_for_rect(appearance, dict("<< /Subtype /Text /Rect [1 2 3 4] >>"));
  // A Text comment passes on its Rect as the icon box, from which draw_annotation later places the
  // icon.
  EXPECT_EQ(note.icon_rect, (std::vector<double>{1, 2, 3, 4}));
  // "3 4 R" parses as one reference, so this Rect has three entries rather than four numbers and
  // gives no icon box.
  EXPECT_FALSE(appearance_bbox_for_rect(appearance, dict("<< /Subtype /Text /Rect [1 2 3 4 R] >>"))
                   .icon_rect);
}

TEST(ResolveDeep, BudgetsAndDepths) {
  const pdf::CosDocument d = doc({
      "<< /Type /Catalog >>",
      "[1 2 3 0 R]",
      "<< /Deep 3 0 R >>",
      "[1 2 3 4 5 6 7 8 9 10]",
      "[5 0 R]",
      "<< /Length 0 >>\nstream\n\nendstream",
  });
  const struct {
    const char* value;
    unsigned depth;
    std::uint64_t budget;
    const char* answer;  // nullptr: nothing
    std::uint64_t left;
  } cases[] = {
      {"4 0 R", 4, 5, nullptr, 3},
      {"4 0 R", 4, 11, "[1 2 3 4 5 6 7 8 9 10]", 0},
      {"4 0 R", 4, 12, "[1 2 3 4 5 6 7 8 9 10]", 1},
      {"2 0 R", 0, 100, "[1 2 3 0 R]", 96},
      {"2 0 R", 1, 100, "[1 2 << /Deep 3 0 R >>]", 94},
      {"2 0 R", 4, 0, nullptr, 0},
      {"6 0 R", 4, 100, nullptr, 100},
      {"[1 6 0 R]", 4, 100, nullptr, 100},
      // An array that holds itself is copied to the depth asked for.
      {"5 0 R", 8, 1000, "[[[[[[[[[5 0 R]]]]]]]]]", 982},
  };
  // In the cases that succeed, the cost adds up to one for each object fetched plus one for each
  // entry. Object 4 costs 1 + 10 = 11, so 11 is just enough. Object 2 costs 1 + 3 = 4 at depth 0,
  // and 1 + 1 more when depth 1 also opens object 3. The array that holds itself is opened 9 times
  // for depth 8, at 2 each: 1000 - 18 = 982.
  for (const auto& c : cases) {
    // resolve_deep lowers the budget it is given, so it works on a copy and the remainder can be
    // compared.
    std::uint64_t budget = c.budget;
    const auto answer = resolve_deep(d, object(c.value), c.depth, budget);
    if (c.answer == nullptr) {
      EXPECT_FALSE(answer) << c.value << " " << c.budget;
    } else {
      ASSERT_TRUE(answer) << c.value;
      EXPECT_EQ(text(*answer), canonical(c.answer));
    }
    // The remainder is checked after failures too: running out may already have used part of the
    // budget, 5 down to 3, while a value that holds a stream leaves it untouched.
    EXPECT_EQ(budget, c.left) << c.value << " " << c.budget;
  }
}

TEST(PageList, APageWrittenInsideKidsEndsTheNumbering) {
  // The renderer draws the page written inside the array as page 2: page 3
  // is object 4, which a numbering that left the page out would call page 2.
  const pdf::CosDocument d = doc({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R << /Type /Page /MediaBox [0 0 9 9] >> 4 0 R] >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 2 0 R >>",
  });
  const std::string refusal =
      "the page tree is damaged: it holds a page written inside a Kids array, not as an object of "
      "its own";
  ASSERT_FALSE(list_pages_as_numbered(d));
  EXPECT_EQ(list_pages_as_numbered(d).error().text(), refusal);
  // Pages listed before the damaged entry still have a certain number, so index 0 resolves; from
  // index 1 on the numbering is refused.
  EXPECT_EQ(page_id_by_index(d, 0).value(), (pdf::CosObjectId{3, 0}));
  for (const std::uint64_t index : {1, 2}) {
    ASSERT_FALSE(page_id_by_index(d, index)) << index;
    EXPECT_EQ(page_id_by_index(d, index).error().text(), refusal);
  }
  // Each page object once, for those that read every page.
  EXPECT_EQ(list_pages_in_order(d).value(), (std::vector<pdf::CosObjectId>{{3, 0}, {4, 0}}));
}

TEST(PageList, NoTreeLoopsAndIndexes) {
  const pdf::CosDocument no_root = doc({"<< /Type /Catalog >>"});
  EXPECT_EQ(page_id_by_index(no_root, 0).error().text(), "the document has no page tree");
  // The Kids array names its own node, object 2, and lists page 3 twice. The walk must end in
  // spite of the loop.
  const pdf::CosDocument looping = doc({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 2 0 R 4 0 R 3 0 R] >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 2 0 R >>",
  });
  // This list is for visiting pages, so the repeated page 3 appears once; the numbered list
  // further down keeps the repetition.
  const auto pages = list_pages_in_order(looping);
  ASSERT_TRUE(pages);
  EXPECT_EQ(*pages, (std::vector<pdf::CosObjectId>{{3, 0}, {4, 0}}));
  // Indexes number the pages as the tree lists them: 3, listed again, is
  // page 3 too.
  EXPECT_EQ(list_pages_as_numbered(looping).value(), (std::vector<pdf::CosObjectId>{{3, 0}, {4, 0}, {3, 0}}));
  EXPECT_EQ(page_id_by_index(looping, 1).value(), (pdf::CosObjectId{4, 0}));
  EXPECT_EQ(page_id_by_index(looping, 2).value(), (pdf::CosObjectId{3, 0}));
  EXPECT_EQ(page_id_by_index(looping, 3).error().text(), "page 4 does not exist");
  // Messages show the index plus one, which would wrap to 0 for the largest index, so the number
  // stays at the maximum.
  EXPECT_EQ(page_id_by_index(looping, UINT64_MAX).error().text(),
            "page 18446744073709551615 does not exist");
}

}  // namespace
