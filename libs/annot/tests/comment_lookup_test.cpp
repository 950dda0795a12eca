#include "annot/comment_access.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/info.hpp"

#include "annot_fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace varnosta::annot;
using namespace annot_test;

// Pages 3 and 4; page 3 lists a note (6), an inline square, a free text
// (7) and a locked note (8); page 4 (index 1) starts with a link.
pdf::CosDocument commented() {
  return doc({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R 4 0 R] /Count 3 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Annots [6 0 R << /Subtype /Square /Rect [0 0 50 50] >> 7 0 R 8 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Annots [9 0 R 10 0 R] >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Name /Note /F 512 >>",
      "<< /Type /Annot /Subtype /FreeText /Rect [0 0 100 50] /DA (/Helv 12 Tf 0 g) /F 4 >>",
      "<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /F 132 >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 20 20] >>",
      "<< /Type /Annot /Subtype /Widget /Rect [0 0 20 20] >>",
  });
}

TEST(CommentLookup, PromotesAnInlineCommentOnce) {
  pdf::CosDocument d = commented();
  const auto first = find_comment_for_edit(d, 0, 1);
  ASSERT_TRUE(first) << first.error().text();
  const auto entries = page_annotation_refs(d, {3, 0});
  ASSERT_NE(entries[1].as_reference(), nullptr);
  EXPECT_EQ(*entries[1].as_reference(), first->comment);
  EXPECT_EQ(find_comment_for_edit(d, 0, 1).value(), *first);
  EXPECT_EQ(text(pdf::CosObject::dictionary(load_annotation_dict(d, first->comment.number, 0))),
            canonical("<< /Subtype /Square /Rect [0 0 50 50] >>"));
}

TEST(CommentLookup, RefusesWhatIsNotAComment) {
  pdf::CosDocument d = commented();
  const struct {
    std::uint64_t page, index;
    const char* message;
  } cases[] = {
      {2, 0, "there is no comment 1 on page 3"},
      {2, 1, "there is no comment 2 on page 3"},
      {0, 4, "there is no comment 5 on page 1"},
      {3, 0, "page 4 does not exist"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_comment_for_edit(d, c.page, c.index).error().text(), c.message);
  }
  EXPECT_TRUE(check_not_locked(d, {6, 0}));
  EXPECT_TRUE(check_not_locked(d, {7, 0}));
  EXPECT_EQ(check_not_locked(d, {8, 0}).error().text(), "the comment is locked");
}

TEST(CommentProperties, AuthorSubjectAndIcon) {
  pdf::CosDocument d = commented();
  ASSERT_TRUE(change_comment_properties(d, 0, 2, std::string("Zoë"), std::string("Plain"), 14,
                                        std::string("D:20260101000000Z")));
  const pdf::CosDictionary free_text = load_annotation_dict(d, 7, 0);
  EXPECT_EQ(free_text.get("T")->as_string()->bytes, std::string("\xFE\xFF\x00Z\x00o\x00\xEB", 8));
  EXPECT_EQ(text(*free_text.get("Subj")), "(Plain)");
  EXPECT_EQ(text(*free_text.get("M")), "(D:20260101000000Z)");
  EXPECT_EQ(free_text.get("AP"), nullptr);  // the look did not change
  EXPECT_EQ(change_comment_properties(d, 0, 2, std::nullopt, std::nullopt, 3, std::nullopt)
                .error()
                .text(),
            "only sticky notes have an icon");
  EXPECT_EQ(change_comment_properties(d, 0, 3, std::string("x"), std::nullopt, 14, std::nullopt)
                .error()
                .text(),
            "the comment is locked");

  ASSERT_TRUE(change_comment_properties(d, 0, 0, std::nullopt, std::nullopt, 13, std::nullopt));
  const pdf::CosDictionary note = load_annotation_dict(d, 6, 0);
  EXPECT_EQ(text(*note.get("Name")), "/UpArrow");
  ASSERT_NE(note.get("AP"), nullptr);
  EXPECT_NE(note.get("AP")->as_dictionary()->get("N")->as_reference(), nullptr);
  EXPECT_EQ(icon_name(0), "Comment");
  EXPECT_EQ(icon_name(13), "UpArrow");
}

TEST(CommentReaders, KindsAndFillAndSign) {
  const pdf::CosDocument d = empty_doc();
  for (const char* markup : {"Sound", "FileAttachment", "Redact", "Text"}) {
    EXPECT_TRUE(is_markup_subtype(markup)) << markup;
  }
  for (const char* other : {"Popup", "Widget", "Link", "3D", "PrinterMark"}) {
    EXPECT_FALSE(is_markup_subtype(other)) << other;
  }
  EXPECT_FALSE(is_markup_dict(dict("<< /Rect [0 0 1 1] >>")));
  const struct {
    const char* annotation;
    bool fill_sign;
  } cases[] = {
      {"<< /Subtype /Stamp /Name /VNCheck >>", true},
      {"<< /Subtype /FreeText /IT /FreeTextTypeWriter >>", true},
      {"<< /Subtype /FreeText >>", false},
      {"<< /Subtype /Stamp /Name /VNCustomSignature >>", false},
      {"<< /Subtype /Stamp /Name /VNCustomSignature /VNPictureImage true >>", true},
      {"<< /Subtype /Ink /Subj (Signature) >>", true},
      {"<< /Subtype /Ink /Subj (signature) >>", false},
      {"<< /Subtype /Square /VNFillSign true >>", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_annotation_kind(d, dict(c.annotation)), c.fill_sign) << c.annotation;
  }
  EXPECT_EQ(read_annotation_text(d, dict("<< /Subtype /FreeText /Contents (  word  ) >>"), "Contents"),
            "word");
  EXPECT_EQ(read_annotation_text(
                d, dict("<< /Subtype /FreeText /IT /FreeTextTypeWriter /Contents (  word  ) >>"),
                "Contents"),
            "  word  ");
  EXPECT_FALSE(read_annotation_text(d, dict("<< /Contents (   ) >>"), "Contents"));
  EXPECT_EQ(read_annotation_flags(d, dict("<< /F 132.0 >>")), 132);
  EXPECT_EQ(read_annotation_flags(d, dict("<< /F 1.5 >>")), 0);
}

}  // namespace
