// Colours, borders, opacities and line endings of existing comments.
#include "annot/comment_access.hpp"
#include "annot/comment_edits.hpp"
#include "annot/create.hpp"
#include "annot/rich_text_entries.hpp"
#include "annot_fixtures.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace varnosta::annot;
using annot_test::doc;
using annot_test::text;
namespace pdf = varnosta::pdf;

// Passed to the edits that take it; the checks below look at the changed entries and don't depend
// on its values.
const NewAnnotationMeta meta{"0b0b0b0b-0000-4000-8000-000000000000", std::nullopt};

// Objects 1 to 3 are the catalog, the page tree and the page, so the bodies start at object 4. The
// edits take the place in the page's list, from 0, while the checks take the object number: place
// 1 is object 5.
pdf::CosDocument with_comments(const std::string& annots, const std::vector<std::string>& bodies) {
  std::vector<std::string> all = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>"};
  all.insert(all.end(), bodies.begin(), bodies.end());
  return doc(all);
}

// Loads the object from the document on each call, so it shows what an edit stored and not an
// earlier copy.
std::string entry(const pdf::CosDocument& d, std::uint32_t number, const char* key) {
  const pdf::CosDictionary dict = load_annotation_dict(d, number, 0);
  const pdf::CosObject* v = dict.get(key);
  return v != nullptr ? text(*v) : "(absent)";
}

// Both bodies are left open so that a test can add entries before closing them. In DA, rg sets the
// text colour, here blue, and Tf the font and its size.
const std::string text_box =
    "<< /Type /Annot /Subtype /FreeText /Rect [100 500 300 600] /DA (0 0 1 rg /HeBo 12 Tf) /Contents (Words) ";
const std::string square = "<< /Type /Annot /Subtype /Square /Rect [10 20 110 120] /C [1 0 0] ";

TEST(CommentColours, BorderColourShapeFillAndOpacity) {
  pdf::CosDocument d = with_comments("4 0 R 5 0 R", {text_box + ">>", square + ">>"});
  // Parts out of range are pulled to the nearest limit: 2 becomes 1 and -1 becomes 0. The border
  // colour is the RG operator in DA, put beside the text's rg, which has to stay.
  ASSERT_TRUE(set_annotation_border_colour(d, 0, 0, Colour{2, -1, 0.5}, meta));
  EXPECT_EQ(entry(d, 4, "DA"), "(0 0 1 rg 1 0 0.5 RG /HeBo 12 Tf)");
  // No colour takes out the RG part alone, so DA is back to what it was.
  ASSERT_TRUE(set_annotation_border_colour(d, 0, 0, std::nullopt, meta));
  EXPECT_EQ(entry(d, 4, "DA"), "(0 0 1 rg /HeBo 12 Tf)");
  EXPECT_NE(entry(d, 4, "AP"), "(absent)");

  ASSERT_TRUE(set_annotation_border_shape(d, 0, 0, 1, meta));
  EXPECT_EQ(entry(d, 4, "VNBorderShape"), "/Oval");
  EXPECT_NE(entry(d, 4, "RD"), "(absent)");
  // The oval enlarged Rect and noted the growth in RD. Going back to the rectangle has to take
  // that growth off again, or the box would get bigger with each change of shape.
  ASSERT_TRUE(set_annotation_border_shape(d, 0, 0, 0, meta));
  EXPECT_EQ(entry(d, 4, "VNBorderShape"), "(absent)");
  EXPECT_EQ(entry(d, 4, "RD"), "(absent)");
  EXPECT_EQ(entry(d, 4, "Rect"), "[100 500 300 600]");

  ASSERT_TRUE(set_annotation_fill(d, 0, 1, Colour{0, 1, 0}, meta));
  EXPECT_EQ(entry(d, 5, "IC"), "[0 1 0]");
  ASSERT_TRUE(set_annotation_fill(d, 0, 1, std::nullopt, meta));
  EXPECT_EQ(entry(d, 5, "IC"), "(absent)");
  // A shape keeps its fill in IC, but a text box keeps it in C. Writing IC here would leave the
  // box with a colour in the wrong entry.
  ASSERT_TRUE(set_annotation_fill(d, 0, 0, Colour{1, 1, 0.5}, meta));
  EXPECT_EQ(entry(d, 4, "C"), "[1 1 0.5]");
  EXPECT_EQ(entry(d, 4, "IC"), "(absent)");

  // 1.7 is stored as 1, which equals CA: ca goes. Text opacity equal to the
  // fill's: VNTextOpacity goes.
  ASSERT_TRUE(set_annotation_opacity(d, 0, 1, 1.7, std::nullopt, meta));
  EXPECT_EQ(entry(d, 5, "ca"), "(absent)");
  ASSERT_TRUE(set_annotation_opacity(d, 0, 1, 0.25, std::nullopt, meta));
  EXPECT_EQ(entry(d, 5, "ca"), "0.25");
  // The first number is the opacity of the comment, the second that of its text. They are equal,
  // so one entry is enough.
  ASSERT_TRUE(set_annotation_opacity(d, 0, 0, 0.5, 0.5, meta));
  EXPECT_EQ(entry(d, 4, "ca"), "0.5");
  EXPECT_EQ(entry(d, 4, "VNTextOpacity"), "(absent)");

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 1e7 is refused, not pulled to 1 like the 2 above: slight overshoots are accepted, absurd
  // values and NaN are not.
  EXPECT_EQ(set_annotation_border_colour(d, 0, 0, Colour{1e7, 0, 0}, meta).error().text(), "invalid colour");
  EXPECT_EQ(set_annotation_border_colour(d, 0, 1, Colour{1, 0, 0}, meta).error().text(),
            "only text boxes, typewriter text and callouts have a border colour");
  EXPECT_EQ(set_annotation_opacity(d, 0, 1, std::nullopt, 0.5, meta).error().text(),
            "only text boxes, typewriter text and callouts have text of their own");
  EXPECT_EQ(set_annotation_opacity(d, 0, 1, nan, std::nullopt, meta).error().text(), "invalid opacity");
  EXPECT_EQ(set_annotation_fill(d, 0, 1, Colour{nan, 0, 0}, meta).error().text(), "invalid fill colour");

  // The CL entry makes this FreeText a callout. Callouts have a border colour but no border shape.
  pdf::CosDocument callout = with_comments("4 0 R", {text_box + "/CL [10 10 100 550] /RD [0 0 0 0] >>"});
  EXPECT_EQ(set_annotation_border_shape(callout, 0, 0, 1, meta).error().text(),
            "only text boxes and typewriter text have a border shape");
  pdf::CosDocument line = with_comments("4 0 R", {"<< /Type /Annot /Subtype /Line /L [0 0 50 50] /Rect [0 0 50 50] >>"});
  EXPECT_EQ(set_annotation_fill(line, 0, 0, Colour{1, 0, 0}, meta).error().text(),
            "only rectangles, ovals, polygons and text boxes can be filled");
  // 128 is PDF's Locked flag. A square can be filled, so the lock alone causes this refusal.
  pdf::CosDocument locked = with_comments("4 0 R", {square + "/F 128 >>"});
  EXPECT_EQ(set_annotation_fill(locked, 0, 0, Colour{1, 0, 0}, meta).error().text(), "the comment is locked");
}

// A text box another program wrote with a bold word and an italic one in
// its rich text: a new size or text colour goes into that text, which
// keeps both; a new border colour leaves it alone. Rich text the edit
// can't follow is kept as it was, and the answer's notice says so.
TEST(CommentStyle, TextBoxEditsKeepTheirRichText) {
  // Goes into a PDF literal string as it is, so it must hold no backslash and no unpaired
  // parenthesis.
  const std::string rc =
      "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" style=\"font-size:12.0pt;color:#0000FF\">"
      "<p dir=\"ltr\">Plain <span style=\"font-weight:bold\">BOLD</span> <span style=\"font-style:italic\">ital</span></p>"
      "</body>";
  const auto rich_box = [&](const std::string& markup) {
    return with_comments("4 0 R", {text_box + "/DS (font: Helvetica 12.0pt; color:#0000FF) /RC (" + markup + ") >>"});
  };
  // Looks for the two spans character by character, so a rewrite that kept the look but changed
  // the markup would fail too.
  const auto spans_kept = [](const std::string& written) {
    return written.find("<span style=\"font-weight:bold\">BOLD</span> <span style=\"font-style:italic\">"
                        "ital</span>") != std::string::npos;
  };
  pdf::CosDocument sized = rich_box(rc);
  // The size is stored in three places, RC, DS and DA, and all three must follow; a viewer may
  // read any of them. The blue stays in each.
  ASSERT_TRUE(set_annotation_font_size(sized, 0, 0, std::nullopt, 20));
  EXPECT_TRUE(spans_kept(entry(sized, 4, "RC"))) << entry(sized, 4, "RC");
  EXPECT_NE(entry(sized, 4, "RC").find("style=\"font-size:20pt;color:#0000FF\""), std::string::npos);
  EXPECT_EQ(entry(sized, 4, "DS"), "(font: Helvetica 20pt; color:#0000FF)");
  EXPECT_EQ(entry(sized, 4, "DA"), "(0 0 1 rg /HeBo 20 Tf)");
  // The rich text could be followed, so there is nothing to report.
  EXPECT_TRUE(sized.notices().empty());

  pdf::CosDocument coloured = rich_box(rc);
  ASSERT_TRUE(set_comment_style(coloured, 0, 0, CommentStyle{Colour{1, 0, 0}}, meta));
  EXPECT_TRUE(spans_kept(entry(coloured, 4, "RC")));
  EXPECT_NE(entry(coloured, 4, "RC").find("style=\"font-size:12.0pt;color:#FF0000\""), std::string::npos);
  EXPECT_EQ(entry(coloured, 4, "DS"), "(font: Helvetica 12.0pt; color:#FF0000)");

  pdf::CosDocument framed = rich_box(rc);
  const std::string before = entry(framed, 4, "RC");
  ASSERT_TRUE(set_annotation_border_colour(framed, 0, 0, Colour{0, 1, 0}, meta));
  // The border colour is kept in DA, and neither RC nor DS is about it, so both must come out
  // unchanged.
  EXPECT_EQ(entry(framed, 4, "RC"), before);
  EXPECT_EQ(entry(framed, 4, "DS"), "(font: Helvetica 12.0pt; color:#0000FF)");

  // Ends in the middle of a closing tag, which the edit can't follow.
  const std::string broken = "<body style=\"font-size:12pt\"><p>Plain <b>BOLD</b";
  pdf::CosDocument kept = rich_box(broken);
  const std::string kept_before = entry(kept, 4, "RC");
  // The edit still succeeds: DA gets the new size while RC keeps the old one. The notice checked
  // below tells the caller that the two now differ.
  ASSERT_TRUE(set_annotation_font_size(kept, 0, 0, std::nullopt, 20));
  EXPECT_EQ(entry(kept, 4, "RC"), kept_before);
  EXPECT_EQ(entry(kept, 4, "DA"), "(0 0 1 rg /HeBo 20 Tf)");
  // Compared as a whole list, so a second notice would fail as well.
  EXPECT_EQ(kept.notices(), std::vector<std::string>{std::string(kept_rich_text_notice)});
}

TEST(CommentStyle, OpacityWidthEndingsAndReplaceTextPairs) {
  pdf::CosDocument d = with_comments(
      "4 0 R 5 0 R",
      {square + "/ca 0.3 /VNTextOpacity 0.2 >>", "<< /Type /Annot /Subtype /Line /L [100 100 200 100] /Rect [99 99 201 101] /C [0 0 1] >>"});
  // The square starts with a fill opacity of 0.3 and a text opacity of 0.2. Setting one opacity
  // for the comment writes CA and removes both, or they would go on overriding it.
  CommentStyle opacity;
  opacity.opacity = 0.4;
  ASSERT_TRUE(set_comment_style(d, 0, 0, opacity, meta));
  EXPECT_EQ(entry(d, 4, "CA"), "0.4");
  EXPECT_EQ(entry(d, 4, "ca"), "(absent)");
  EXPECT_EQ(entry(d, 4, "VNTextOpacity"), "(absent)");

  // A closed arrow with width 1 reaches 0.5 + 9 + 1 = 10.5 past the end.
  CommentStyle arrow;
  arrow.width = 1;
  arrow.endings = std::vector<LineEnding>{0, 5};
  ASSERT_TRUE(set_comment_style(d, 0, 1, arrow, meta));
  EXPECT_EQ(entry(d, 5, "LE"), "[/None /ClosedArrow]");
  EXPECT_EQ(entry(d, 5, "BS"), "<</W 1>>");
  // Worked out from the line's ends and not from the old Rect: 100 - 10.5 = 89.5 and 200 + 10.5 =
  // 210.5. The same margin goes on all sides, also at the end without an arrow.
  EXPECT_EQ(entry(d, 5, "Rect"), "[89.5 89.5 210.5 110.5]");

  CommentStyle negative;
  // A negative width is stored as 0, while NaN below is refused.
  negative.width = -2;
  ASSERT_TRUE(set_comment_style(d, 0, 0, negative, meta));
  EXPECT_EQ(entry(d, 4, "BS"), "<</W 0>>");

  const double nan = std::numeric_limits<double>::quiet_NaN();
  CommentStyle bad;
  bad.width = nan;
  EXPECT_EQ(set_comment_style(d, 0, 0, bad, meta).error().text(), "invalid style");
  CommentStyle one;
  // A line takes two endings, so a list of one is refused. The square is refused with the same
  // message though its list is complete, since it has no ends.
  one.endings = std::vector<LineEnding>{5};
  EXPECT_EQ(set_comment_style(d, 0, 1, one, meta).error().text(), "this comment has no line endings to change");
  EXPECT_EQ(set_comment_style(d, 0, 0, arrow, meta).error().text(), "this comment has no line endings to change");

  // Recolouring the strike-out of a replace-text pair recolours its caret.
  pdf::CosDocument pair = with_comments("", {});
  ReplaceTextRequest request;
  // One quad of four x, y corners: top left, top right, bottom left, bottom right, on an empty
  // page. The request adds two comments, the strike-out first and the caret second.
  request.quads = {{10, 110, 60, 110, 10, 100, 60, 100}};
  request.text = "new";
  ASSERT_TRUE(replace_text_annotation(pair, request));
  // Read once and used for the rest of the test: restyling changes the objects in place, so their
  // numbers stay valid.
  const auto refs = page_annotation_refs(pair, {3, 0});
  CommentStyle red;
  red.colour = Colour{1, 0, 0};
  ASSERT_TRUE(set_comment_style(pair, 0, 0, red, meta));
  EXPECT_EQ(entry(pair, refs[0].as_reference()->number, "C"), "[1 0 0]");
  EXPECT_EQ(entry(pair, refs[1].as_reference()->number, "C"), "[1 0 0]");
  // A locked caret refuses the pair's restyle before anything changes.
  {
    const pdf::CosObjectId caret = *refs[1].as_reference();
    // Works on a copy and stores it back with F at 132, the Locked flag 128 plus 4.
    pdf::CosObject stored = *pdf::get_object(pair, caret.number, caret.generation);
    pdf::dict_set(*stored.as_dictionary(), "F", pdf::CosObject::integer(132));
    pdf::set_object(pair, caret.number, caret.generation, std::move(stored));
  }
  CommentStyle blue;
  blue.colour = Colour{0, 0, 1};
  EXPECT_EQ(set_comment_style(pair, 0, 0, blue, meta).error().text(), "the comment is locked");
  // The strike-out itself is not locked, yet it is still red: both halves are checked before
  // either is written, so a pair can't end up in two colours.
  EXPECT_EQ(entry(pair, refs[0].as_reference()->number, "C"), "[1 0 0]");
}

}  // namespace
