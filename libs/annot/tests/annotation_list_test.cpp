/*
 * Checks the list of comments and the single readers beside it against small documents written as
 * PDF text. The first tests build whole page trees and look at order, page numbers and reply
 * links. The later ones run tables of annotation dictionaries through one or two readers each,
 * with the dictionary's text printed when a case fails.
 */
#include "annot/info.hpp"

#include "annot_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace varnosta::annot;
using namespace annot_test;

// Page 0 lists (in this order) a square low on the page, a reply grouped to
// a note on page 1, a link, a text box with a callout, a high note with a
// pop-up, a widget, and its pop-up. Page 1 lists the note, which page 0's
// reply also names, and lists the square a second time.
pdf::CosDocument listed() {
  // Objects are numbered by their place in this list, from 1, and the references depend on it.
  // Adding a body in the middle shifts the numbers of all that follow.
  return doc({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Annots [12 0 R 5 0 R] >>",
      // 5
      "<< /Type /Annot /Subtype /Square /Rect [200 300 100 100] /C [0 0 1 0] /F 16 "
      "/Contents (a\\r\\nb\\rc) /T (  Ana  ) /M (D:20240102030405Z) >>",
      "<< /Type /Annot /Subtype /Text /Rect [0 400 20 420] /IRT 12 0 R /RT /Group /F 132 >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>",
      "<< /Type /Annot /Subtype /FreeText /Rect [0 500 100 550] /RD [5 5 5 5] "
      "/CL [1 2 3 4 5 6] /C [0 0 1] /DA (/Helv 9 Tf 1 0 0 rg) /IT /FreeTextTypeWriter >>",
      "<< /Type /Annot /Subtype /Text /Rect [0 700 20 720] /Popup 11 0 R /StateModel /Review "
      "/C [0.5] /NM (note-9) >>",
      // 10
      "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] >>",
      "<< /Type /Annot /Subtype /Popup /Rect [300 600 200 500] /Open true /Parent 9 0 R >>",
      "<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /NM (target) >>",
  });
}

TEST(AnnotationList, ListsCommentsInPageAndHeightOrder) {
  const pdf::CosDocument d = listed();
  const std::vector<AnnotationInfo> list = list_annotations(d);
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> order;
  for (const AnnotationInfo& a : list) order.emplace_back(a.page_index, a.annot_index, a.subtype);
  // Each entry is page index, index in Annots and subtype. On page 0 the top edges run 720, 550,
  // 420, 300. The link, the widget and the pop-up are left out but still count in the index, which
  // is why the high note has 4. On page 1 the square, with its top at 300, comes before the note
  // at 20, although Annots names it second.
  const decltype(order) expected = {{0, 4, "Text"},     {0, 3, "FreeText"}, {0, 1, "Text"},
                                    {0, 0, "Square"},   {1, 1, "Square"},   {1, 0, "Text"}};
  EXPECT_EQ(order, expected);

  const AnnotationInfo& square = list[3];
  // The file gives the corners as 200 300 100 100; the list has the lower left one first.
  EXPECT_EQ(square.rect, (std::array<float, 4>{100, 100, 200, 300}));
  // Both the CR LF pair and the lone CR are read as one line feed.
  EXPECT_EQ(square.contents, "a\nb\nc");
  // The spaces around the name in T are trimmed.
  EXPECT_EQ(square.author, "Ana");
  EXPECT_EQ(square.modified, "D:20240102030405Z");
  EXPECT_EQ(square.id, (pdf::CosObjectId{5, 0}));
  // CMYK (0 0 1 0) read as yellow; F 16 is no-rotate, not locked.
  EXPECT_EQ(square.colour, (std::array<float, 3>{1, 1, 0}));
  EXPECT_TRUE(square.no_rotate);
  EXPECT_FALSE(square.locked);
  // The second listing is a record of its own.
  EXPECT_EQ(list[4].id, square.id);

  const AnnotationInfo& text_box = list[1];
  EXPECT_EQ(text_box.colour, (std::array<float, 3>{1, 0, 0}));  // DA's rg beats C
  // Rect [0 500 100 550] moved in by the 5 units of RD on each side.
  EXPECT_EQ(text_box.callout, (std::array<float, 4>{5, 505, 95, 545}));
  // The six numbers of CL make three points.
  EXPECT_EQ(text_box.points.size(), 3u);
  EXPECT_TRUE(text_box.fill_sign);
  EXPECT_EQ(text_box.intent, "FreeTextTypeWriter");

  const AnnotationInfo& note = list[0];
  // The note has a StateModel but no State, and then reads as "None".
  EXPECT_EQ(note.state, "None");
  EXPECT_EQ(note.state_model, "Review");
  // A single component is a grey level, repeated for red, green and blue.
  EXPECT_EQ(note.colour, (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
  // ASSERT ends the test here if there is no pop-up, since the next lines dereference it.
  ASSERT_TRUE(note.popup);
  EXPECT_EQ(note.popup->rect, (std::array<float, 4>{200, 500, 300, 600}));
  EXPECT_TRUE(note.popup->open);
  EXPECT_EQ(note.popup_id, (pdf::CosObjectId{11, 0}));

  // A grouped reply whose target lies on another page keeps no link and no
  // target name.
  const AnnotationInfo& reply = list[2];
  EXPECT_TRUE(reply.reply_group);
  // F 132 is 128 + 4, and 128 is the locked flag.
  EXPECT_TRUE(reply.locked);
  EXPECT_FALSE(reply.reply_to);
  EXPECT_FALSE(reply.in_reply_to_name);
}

TEST(AnnotationList, ReplyLinksGoToTheFirstListing) {
  // Object 5 is the first comment, listed on both pages, and object 6 the reply. The reply's IRT
  // goes from 8 to 9 to 5, so the chain of references must be followed to its end.
  const pdf::CosDocument d = doc({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /Annots [7 0 R 5 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Annots [5 0 R 6 0 R] >>",
      "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /NM (first) >>",
      "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /IRT 8 0 R >>",
      "<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] >>",
      "9 0 R",  // 8: a reference to a reference
      "5 0 R",
  });
  const std::vector<AnnotationInfo> list = list_annotations(d);
  ASSERT_EQ(list.size(), 3u);
  // Both comments on page 1 have the same Rect, and they stay in the order of Annots.
  EXPECT_EQ(list[2].annot_index, 1u);
  // The target is also listed on the reply's own page, yet the link names its first listing, on
  // page 0. The index is 1 because the pop-up before it takes index 0.
  EXPECT_EQ(list[2].reply_to, (AnnotationKey{0, 1}));
  EXPECT_EQ(list[2].in_reply_to_name, "first");
}

// A page object the tree lists twice is pages 1 and 2 to readers: the page
// after it is page 3, and the twice-listed page's comments are listed once,
// on page 1.
TEST(AnnotationList, PagesNumberedAsReadersNumberThem) {
  const pdf::CosDocument d = doc({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /Annots [5 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Annots [6 0 R] >>",
      "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /NM (twice) >>",
      "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /IRT 5 0 R >>",
  });
  const std::vector<AnnotationInfo> list = list_annotations(d);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].page_index, 0u);
  // The page listed twice takes indexes 0 and 1, so the next page has index 2 although only two
  // page objects exist.
  EXPECT_EQ(list[1].page_index, 2u);
  // This reply has no RT, and its link reaches a comment on another page.
  EXPECT_EQ(list[1].reply_to, (AnnotationKey{0, 0}));
}

TEST(AnnotationList, ReadersGiveNeutralAnswers) {
  const pdf::CosDocument d = empty_doc();
  // The inner rectangle needs a Rect and an RD of four usable numbers each and some width left
  // over: insets of 50 and 50 on a width of 100 leave nothing. A negative inset or a coordinate of
  // 1e8 also gives none. In CL, five numbers or a single value of 1e9 discard the whole callout.
  const struct {
    const char* annotation;
    std::optional<Rect> inner;
    std::size_t callout_points;
  } cases[] = {
      {"<< /Rect [0 0 100 50] /RD [5 5 5 5] >>", Rect{5, 5, 95, 45}, 0},
      {"<< /Rect [100 50 0 0] /RD [5 5 5 5] >>", Rect{5, 5, 95, 45}, 0},
      {"<< /Rect [0 0 100 50] /RD [50 0 50 0] >>", std::nullopt, 0},
      {"<< /Rect [0 0 100 50] >>", std::nullopt, 0},
      {"<< /Rect [0 0 100 50] /RD [-1 0 0 0] >>", std::nullopt, 0},
      {"<< /Rect [0 0 100 50 7] /RD [0 0 0 0] /CL [1 2 3 4 5] >>", std::nullopt, 0},
      {"<< /Rect [0 0 1e8 50] /RD [0 0 0 0] /CL [1 2 3 4] >>", std::nullopt, 2},
      {"<< /CL [1 2 3 4 5 6] >>", std::nullopt, 3},
      {"<< /CL [1 2 3 4 5 1e9] >>", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const pdf::CosDictionary a = dict(c.annotation);
    EXPECT_EQ(read_annotation_rect(d, a), c.inner) << c.annotation;
    const auto points = read_callout_points(d, a);
    // A missing callout counts as 0 points here, so the table does not tell it from an empty one.
    EXPECT_EQ(points ? points->size() : 0u, c.callout_points) << c.annotation;
  }
  // Values slightly out of range are clamped, 2 to 1 and -1 to 0, while 1e9 voids the colour. One,
  // three or four components are read as grey, RGB or CMYK; none or two give no colour.
  const struct {
    const char* annotation;
    std::optional<Colour> colour;
  } colours[] = {
      {"<< /C [0.2 2 -1] >>", Colour{0.2, 1, 0}},
      {"<< /C [1] >>", Colour{1, 1, 1}},
      {"<< /C [0 0 0 1] >>", Colour{0, 0, 0}},
      {"<< /C [] >>", std::nullopt},
      {"<< /C [1 2] >>", std::nullopt},
      {"<< /C [1e9 0 0] >>", std::nullopt},
      {"<< /C (red) >>", std::nullopt},
  };
  for (const auto& c : colours) EXPECT_EQ(read_rgb_colour(d, dict(c.annotation)), c.colour) << c.annotation;
}

TEST(AnnotationList, PopupMustBelongToTheComment) {
  const pdf::CosDocument d = doc({
      "<< /Type /Catalog >>",
      "<< /Subtype /Popup /Rect [0 0 10 10] >>",
      "<< /Subtype /Popup /Rect [0 0 10 10] /Parent 4 0 R >>",
      "<< /Subtype /Text >>",
      "<< /Subtype /Square >>",
      "<< /Subtype /Popup /Rect [0 0 10 (x)] >>",
  });
  // self is the id of the comment that holds the Popup entry. A pop-up without Parent (object 2)
  // is accepted even when self is unknown, but one with Parent (object 3) only if self matches it.
  // Object 4 is not a pop-up at all. Object 6 is found, but its broken Rect leaves it without a
  // state.
  const struct {
    const char* annotation;
    std::optional<pdf::CosObjectId> self;
    bool popup;
    bool state;
  } cases[] = {
      {"<< /Popup 2 0 R >>", std::nullopt, true, true},
      {"<< /Popup 3 0 R >>", pdf::CosObjectId{4, 0}, true, true},
      {"<< /Popup 3 0 R >>", pdf::CosObjectId{5, 0}, false, false},
      {"<< /Popup 3 0 R >>", std::nullopt, false, false},
      {"<< /Popup 4 0 R >>", std::nullopt, false, false},
      {"<< /Popup 6 0 R >>", std::nullopt, true, false},
  };
  for (const auto& c : cases) {
    const pdf::CosDictionary a = dict(c.annotation);
    EXPECT_EQ(find_popup(d, c.self, a).has_value(), c.popup) << c.annotation;
    EXPECT_EQ(read_popup_state(d, c.self, a).has_value(), c.state) << c.annotation;
  }
}

TEST(AnnotationList, LineEndingsByKind) {
  // A line without LE has two endings of kind 0. An LE with one name, or with one unknown name,
  // gives no endings at all instead of a partly filled pair. A text box has a single ending, and
  // only when it has a callout line; a square has none even with LE.
  const struct {
    const char* annotation;
    std::optional<std::vector<LineEnding>> endings;
  } cases[] = {
      {"<< /Subtype /Line >>", std::vector<LineEnding>{0, 0}},
      {"<< /Subtype /PolyLine /LE [/OpenArrow /Slash] >>", std::vector<LineEnding>{4, 9}},
      {"<< /Subtype /Line /LE [/OpenArrow] >>", std::nullopt},
      {"<< /Subtype /Line /LE [/OpenArrow /Wavy] >>", std::nullopt},
      {"<< /Subtype /FreeText /CL [0 0 1 1] >>", std::vector<LineEnding>{0}},
      {"<< /Subtype /FreeText /CL [0 0 1 1] /LE /Circle >>", std::vector<LineEnding>{2}},
      {"<< /Subtype /FreeText /LE /Circle >>", std::nullopt},
      {"<< /Subtype /Square /LE [/Circle /Circle] >>", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_comment_line_endings(dict(c.annotation)), c.endings) << c.annotation;
}

}  // namespace
