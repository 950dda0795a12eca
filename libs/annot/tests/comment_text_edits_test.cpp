// Editing a comment's text and the font size of text boxes.
#include "annot/comment_access.hpp"
#include "annot/comment_edits.hpp"
#include "annot/create.hpp"
#include "annot_fixtures.hpp"
#include "pdf/text_string.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace varnosta::annot;
using annot_test::doc;
using annot_test::text;
namespace pdf = varnosta::pdf;

// The comment under test is object 4 and the sole entry of the only page's Annots. The tests
// therefore edit it as page 0, index 0, and read it back by its object number.
pdf::CosDocument with_comment(const std::string& body) {
  return doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>", body});
}

pdf::CosDictionary comment(const pdf::CosDocument& d) { return load_annotation_dict(d, 4, 0); }

// An absent key gives a marker text instead of a null pointer, so a failed comparison prints what
// was found.
std::string entry(const pdf::CosDictionary& d, const char* key) {
  const pdf::CosObject* v = d.get(key);
  return v != nullptr ? text(*v) : "(absent)";
}

// Reads reals and integers alike, since a Rect may mix them, as [100 500 100.5 600] does. A
// missing key or a value that is no array gives an empty list, which is why the size is asserted
// before the items are used.
std::vector<double> numbers(const pdf::CosDictionary& d, const char* key) {
  std::vector<double> out;
  const pdf::CosObject* v = d.get(key);
  if (v == nullptr || v->as_array() == nullptr) return out;
  for (const pdf::CosObject& item : *v->as_array()) {
    if (const double* r = item.as_real()) out.push_back(*r);
    if (const std::int64_t* i = item.as_integer()) out.push_back(static_cast<double>(*i));
  }
  return out;
}

// The dictionary is left open so that a test can append entries such as /F 128. Whoever uses it
// must add the closing >>.
const std::string text_box =
    "<< /Type /Annot /Subtype /FreeText /Rect [100 500 300 600] /DA (0 0 1 rg /HeBo 12 Tf) /BS << /W 1 >> "
    "/Contents (Short) ";

TEST(EditCommentText, TextBoxesGrowAndNotesKeepTheirLook) {
  // Three lines' worth at 12 pt in a box 200 wide with border 1: the top
  // stays and the bottom is 12 * 1.2 * 3 + 2 * 3 + 2 = 51.2 below it.
  pdf::CosDocument d = with_comment(text_box + ">>");
  const std::string words =
      "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen";
  ASSERT_TRUE(edit_annotation_text(d, 0, 0, words, std::string("D:20260101")));
  const pdf::CosDictionary edited = comment(d);
  const std::vector<double> rect = numbers(edited, "Rect");
  ASSERT_EQ(rect.size(), 4u);
  EXPECT_NEAR(rect[0], 100, 1e-9);
  EXPECT_NEAR(rect[2], 300, 1e-9);
  EXPECT_NEAR(rect[3], 600, 1e-9);
  EXPECT_NEAR(rect[3] - rect[1], 51.2, 1e-9);
  EXPECT_EQ(pdf::decode_text_string(edited.get("Contents")->as_string()->bytes), words);
  // RC and DS hold the styled form of the text and AP its drawing. All three must be there after
  // the edit, although the box started without them.
  EXPECT_NE(edited.get("RC"), nullptr);
  EXPECT_NE(edited.get("DS"), nullptr);
  EXPECT_NE(edited.get("AP"), nullptr);
  EXPECT_EQ(entry(edited, "M"), "(D:20260101)");

  // CR LF gives the box LF gives.
  pdf::CosDocument lf = with_comment(text_box + ">>");
  pdf::CosDocument crlf = with_comment(text_box + ">>");
  // With no date given, the edit is called with nullopt; these two documents differ only in the
  // line breaks passed in, so equal boxes show that CR LF counts as one break.
  ASSERT_TRUE(edit_annotation_text(lf, 0, 0, "a\nb\nc", std::nullopt));
  ASSERT_TRUE(edit_annotation_text(crlf, 0, 0, "a\r\nb\r\nc", std::nullopt));
  EXPECT_EQ(numbers(comment(lf), "Rect"), numbers(comment(crlf), "Rect"));

  // A box 0.5 wide takes its width from the widest line, at least 40.
  pdf::CosDocument thin = with_comment(
      "<< /Type /Annot /Subtype /FreeText /Rect [100 500 100.5 600] /DA (0 g /Helv 12 Tf) /Contents (x) >>");
  ASSERT_TRUE(edit_annotation_text(thin, 0, 0, "a", std::nullopt));
  const std::vector<double> thin_rect = numbers(comment(thin), "Rect");
  EXPECT_NEAR(thin_rect[2] - thin_rect[0], 40, 1e-9);

  // A locked note: Contents changes, RC goes, the appearance stays.
  pdf::CosDocument note = with_comment(
      "<< /Type /Annot /Subtype /Text /F 128 /Rect [0 0 20 20] /Contents (old) /RC (<p>old</p>) /AP << /N 9 0 R >> >>");
  // Flag 128 is Locked, which guards the comment itself and not its text, so the edit goes
  // through. AP is compared as a written reference, without reading object 9.
  ASSERT_TRUE(edit_annotation_text(note, 0, 0, "new", std::nullopt));
  EXPECT_EQ(comment(note).get("RC"), nullptr);
  EXPECT_EQ(entry(comment(note), "AP"), "<</N 9 0 R>>");
  EXPECT_EQ(pdf::decode_text_string(comment(note).get("Contents")->as_string()->bytes), "new");

  // A note whose text its maker locked (LockedContents) keeps it.
  pdf::CosDocument sealed = with_comment(
      "<< /Type /Annot /Subtype /Text /F 516 /Rect [0 0 20 20] /Contents (old) /RC (<p>old</p>) >>");
  // 516 is LockedContents (512) plus Print (4). The refusal must come before any write, so both
  // the plain and the rich text are compared with the old ones.
  EXPECT_EQ(edit_annotation_text(sealed, 0, 0, "new", std::nullopt).error().text(), "the comment's text is locked");
  EXPECT_EQ(entry(comment(sealed), "Contents"), "(old)");
  EXPECT_EQ(entry(comment(sealed), "RC"), "(<p>old</p>)");
}

// A pop-up saved with its own copy of the note's text takes the new text:
// the old words stayed in the file. A Popup entry naming another comment
// changes nothing there, and a pop-up without a copy is given none.
TEST(EditCommentText, ItsOwnPopupsCopyFollows) {
  // The note is object 4 and names object 5 as its Popup. Each case supplies its own object 5: a
  // pop-up with a copy, an unrelated comment, or a pop-up without text.
  const auto page = [](const std::string& popup) {
    return doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
                "<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /Contents (old) /Popup 5 0 R >>", popup});
  };
  pdf::CosDocument copied =
      page("<< /Type /Annot /Subtype /Popup /Rect [0 0 99 99] /Parent 4 0 R /Contents (old) /RC (<p>old</p>) >>");
  ASSERT_TRUE(edit_annotation_text(copied, 0, 0, "new", std::nullopt));
  const pdf::CosDictionary popup = load_annotation_dict(copied, 5, 0);
  EXPECT_EQ(pdf::decode_text_string(popup.get("Contents")->as_string()->bytes), "new");
  // The rich copy has to go as well, or the pop-up would still hold the old words there.
  EXPECT_EQ(popup.get("RC"), nullptr);
  EXPECT_EQ(entry(popup, "Parent"), "4 0 R");

  // Object 5 is a Text comment without a Parent here, so the note's Popup entry alone must not be
  // enough to change it.
  pdf::CosDocument other = page("<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /Contents (other) >>");
  ASSERT_TRUE(edit_annotation_text(other, 0, 0, "new", std::nullopt));
  EXPECT_EQ(entry(load_annotation_dict(other, 5, 0), "Contents"), "(other)");

  pdf::CosDocument plain = page("<< /Type /Annot /Subtype /Popup /Rect [0 0 99 99] /Parent 4 0 R >>");
  ASSERT_TRUE(edit_annotation_text(plain, 0, 0, "new", std::nullopt));
  EXPECT_EQ(entry(load_annotation_dict(plain, 5, 0), "Contents"), "(absent)");
}

// The size is replaced inside DA while the colour operators before it are kept. In the last row DA
// has no font name, and Helv is written in its place.
TEST(CommentFontSize, DaRewritesBoxesAndRefusals) {
  const struct {
    std::string da;
    const char* written;
  } cases[] = {
      {"0 0 1 rg /HeBo 12 Tf", "(0 0 1 rg /HeBo 20 Tf)"},
      {"0 0 1 rg 1 0 0 RG /HeBo 12 Tf", "(0 0 1 rg 1 0 0 RG /HeBo 20 Tf)"},
      {"0 0 1 rg 12 Tf", "(0 0 1 rg /Helv 20 Tf)"},
  };
  for (const auto& c : cases) {
    pdf::CosDocument d = with_comment("<< /Type /Annot /Subtype /FreeText /Rect [100 500 300 600] /DA (" + c.da +
                                      ") /Contents (Some words) >>");
    ASSERT_TRUE(set_annotation_font_size(d, 0, 0, std::nullopt, 20)) << c.da;
    EXPECT_EQ(entry(comment(d), "DA"), c.written);
    EXPECT_NE(comment(d).get("DS"), nullptr);
  }
  // A larger size lowers a plain box's bottom; a smaller one keeps the box.
  pdf::CosDocument d = with_comment(text_box + ">>");
  const std::string long_text = "one two three four five six seven eight nine ten eleven twelve";
  // The text is set first so that the box already fits it at 12 pt. Only then does a lower bottom
  // at 24 pt show growth caused by the size.
  ASSERT_TRUE(edit_annotation_text(d, 0, 0, long_text, std::nullopt));
  const std::vector<double> at12 = numbers(comment(d), "Rect");
  ASSERT_TRUE(set_annotation_font_size(d, 0, 0, std::nullopt, 24));
  const std::vector<double> at24 = numbers(comment(d), "Rect");
  EXPECT_LT(at24[1], at12[1]);
  EXPECT_EQ(at24[3], at12[3]);
  // At 8 pt the text needs less room, yet the Rect must equal the one from 24 pt exactly: a change
  // of size never shrinks the box.
  ASSERT_TRUE(set_annotation_font_size(d, 0, 0, std::nullopt, 8));
  EXPECT_EQ(numbers(comment(d), "Rect"), at24);

  // NaN is neither below 1 nor above 400, so a range check written as two rejections would let it
  // pass.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::string body;
    double size;
    const char* message;
  } refusals[] = {
      {text_box + ">>", 0.5, "font size must be 1–400 pt"},
      {text_box + ">>", 400.5, "font size must be 1–400 pt"},
      {text_box + ">>", nan, "font size must be 1–400 pt"},
      {text_box + "/F 128 >>", 12, "the comment is locked"},
      {"<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] >>", 12,
       "only text boxes, typewriter text and callouts have a font size"},
  };
  for (const auto& r : refusals) {
    pdf::CosDocument refused = with_comment(r.body);
    // The whole dictionary is compared as text before and after, so a refusal that had already
    // written DA or Rect would be caught. Locked (128) refuses a new size although it allows a new
    // text.
    const std::string before = text(pdf::CosObject::dictionary(comment(refused)));
    EXPECT_EQ(set_annotation_font_size(refused, 0, 0, std::nullopt, r.size).error().text(), r.message);
    EXPECT_EQ(text(pdf::CosObject::dictionary(comment(refused))), before);
  }
  // Both ends of the range are themselves valid sizes.
  for (const double size : {1.0, 400.0}) {
    pdf::CosDocument ok = with_comment(text_box + ">>");
    EXPECT_TRUE(set_annotation_font_size(ok, 0, 0, std::nullopt, size)) << size;
  }
}

}  // namespace
