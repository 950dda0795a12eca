/*
 * Checks how a font's encoding decides between horizontal and vertical writing, and how a
 * character code becomes text. The writing tests place a font in a one-page document as object 6,
 * with the streams it refers to from object 7 on, and compare the outcome as a word or an error
 * text. References inside the strings therefore depend on the order of the lists. The last test
 * needs no document: it reads mappings straight into a font's map and looks codes up.
 */
#include "edit/text_encoding.hpp"

#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"
#include "page_fixture.hpp"

#include <gtest/gtest.h>

namespace varnosta::edit {
namespace {

using edit_testing::stream_object;

// Object 6 is the font; `objects` are 7 on.
std::expected<bool, EditError> encoding_of(const std::string& font, const std::vector<std::string>& objects = {}) {
  std::vector<std::string> extra = {font};
  extra.insert(extra.end(), objects.begin(), objects.end());
  const pdf::CosDocument document = edit_testing::page_document("", "", extra);
  const pdf::SharedObject object = pdf::resolve_object(document, pdf::CosObject::reference(6, 0));
  EXPECT_TRUE(object && object->as_dictionary());
  // The expectation above records the failure but does not stop, so this return keeps a null
  // dictionary from being used.
  if (!object || object->as_dictionary() == nullptr) return false;
  return read_text_encoding(document, *object->as_dictionary());
}

std::string type0(const std::string& encoding) { return "<< /Type /Font /Subtype /Type0 /Encoding " + encoding + " >>"; }

std::string cmap(const std::string& entries, const std::string& program) { return stream_object(entries, program); }

std::string result_text(const std::expected<bool, EditError>& r) {
  if (!r) return r.error().text();
  return *r ? "vertical" : "horizontal";
}

TEST(TextEncoding, WritingModes) {
  // A WMode of 1 in the stream's dictionary settles the matter without reading the program, while
  // 0 leaves it to the program, which can still say vertical. Only a Type0 font has its encoding
  // followed.
  const struct {
    std::string font;
    std::vector<std::string> objects;
    const char* expected;
  } cases[] = {
      {"<< /Type /Font /Subtype /TrueType /Encoding 7 0 R >>", {cmap("", "/WMode 1 def")}, "horizontal"},
      {"<< /Type /Font /Subtype /Type0 >>", {}, "horizontal"},
      {type0("/Identity-V"), {}, "vertical"},
      {type0("/Identity-H"), {}, "horizontal"},
      {type0("/V"), {}, "horizontal"},
      {type0("7 0 R"), {cmap("/WMode 1", "garbage that is never read")}, "vertical"},
      {type0("7 0 R"), {cmap("/WMode 0", "/WMode 1 def")}, "vertical"},
      {type0("7 0 R"), {cmap("", "/WMode 0 def /WMode 1 def")}, "vertical"},
      {type0("7 0 R"), {cmap("", "/WMode 1.0 def")}, "vertical"},
      {type0("7 0 R"), {cmap("", "/WMode 2 def")}, "the text writing mode is invalid"},
      {type0("7 0 R"), {cmap("/WMode 3", "")}, "the text writing mode is invalid"},
      {type0("7 0 R"), {cmap("", "/WMode def")}, "the text writing mode is invalid"},
      {type0("7 0 R"), {cmap("/UseCMap 7 0 R", "")}, "the text encoding is cyclic"},
      {type0("7 0 R"), {"<< /A 1 >>"}, "the text encoding is invalid"},
      {type0("7 0 R"), {cmap("/Filter /NoSuchFilter", "x")},
       "the text encoding cannot be decoded within its size limit"},
      // The entry is followed before the operator.
      {type0("7 0 R"), {cmap("/UseCMap 8 0 R", "9 0 R usecmap"), cmap("", "/WMode 1 def"), cmap("", "")},
       "vertical"},
      {type0("7 0 R"), {cmap("", "/Identity-V usecmap")}, "vertical"},
  };
  for (const auto& c : cases) EXPECT_EQ(result_text(encoding_of(c.font, c.objects)), c.expected) << c.font;
}

TEST(TextEncoding, ChainLength) {
  // Seven undecided streams end horizontal; an eighth is too deep.
  auto chain = [](int n) {
    std::vector<std::string> objects;
    for (int i = 0; i < n; ++i) {
      // Stream i is object 7 + i and points to 8 + i; the last points nowhere. Seven streams are
      // objects 7 to 13.
      objects.push_back(cmap(i + 1 < n ? "/UseCMap " + std::to_string(8 + i) + " 0 R" : "", ""));
    }
    return objects;
  };
  EXPECT_EQ(result_text(encoding_of(type0("7 0 R"), chain(7))), "horizontal");
  EXPECT_EQ(result_text(encoding_of(type0("7 0 R"), chain(8))), "the text encoding is nested too deeply");
}

TEST(CodeText, LaterDefinitionWins) {
  fonts::PdfFont font = fonts::default_helvetica_font();
  // Emptied so that lookups see only the mappings read below.
  font.unicode_map = {};
  fonts::read_tounicode_cmap(
      "1 beginbfrange <41> <43> <0061> endbfrange 1 beginbfchar <42> <0078> endbfchar "
      "1 beginbfchar <50> <0079> endbfchar 1 beginbfrange <50> <50> <007A> endbfrange "
      "1 beginbfrange <60> <61> <FFFF> endbfrange",
      font.unicode_map);
  EXPECT_EQ(unicode_text_for_code(font, 0x43), "c");
  EXPECT_EQ(unicode_text_for_code(font, 0x42), "x");
  // The later range beats the earlier single mapping, just as the later single one beat the range
  // at 0x42: order decides, not kind.
  EXPECT_EQ(unicode_text_for_code(font, 0x50), "z");
  // One past FFFF wraps round to zero, giving a string of one null character, not an empty one.
  EXPECT_EQ(unicode_text_for_code(font, 0x61), std::string(1, '\0'));
  EXPECT_FALSE(unicode_text_for_code(font, 0x70));
}

}  // namespace
}  // namespace varnosta::edit
