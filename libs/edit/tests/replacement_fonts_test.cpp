// Document fonts reused for replacement text: subset tags, the programs that
// may be embedded again, one embedding per key, the built-in Thai key and
// the encoding tests.
#include "edit/replacement_fonts.hpp"

#include "content/pages.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"
#include "page_fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace varnosta::edit {
namespace {

// A fixed path, so the tests here that use FontsPage need the Noto fonts installed on the machine.
constexpr const char* noto_hebrew = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";

// A file that can't be opened gives an empty string and no error, so callers must check for that.
std::string file_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The two holders keep resolved objects alive while the pointers into them are used. The entries
// are cloned before the holders go out of scope, so a test may keep and extend the result.
pdf::CosDictionary page_fonts(const pdf::CosDocument& document) {
  const auto page = content::list_pages(document).at(0).dictionary;
  pdf::SharedObject holder, fonts_holder;
  const auto* resources = pdf::resolve_to_dictionary(document, page.get("Resources"), holder);
  return pdf::clone_dict_entries(*pdf::resolve_to_dictionary(document, resources->get("Font"), fonts_holder));
}

// /F2 to /F4 share an embedded Noto Sans Hebrew under three base names; /F1
// is Helvetica without a program; /F5 a Type 3 font that encodes a and b.
struct FontsPage {
  // Must be declared before document: members are initialised in this order, and the document's
  // initialiser embeds these bytes.
  std::string program = file_text(noto_hebrew);
  // The listed objects are numbered from 6: three fonts, their shared descriptor 9, the program
  // 10, the Type 3 font 11 and its glyph stream 12. Adding one in the middle shifts the numbers
  // after it, and the references in the strings must follow.
  pdf::CosDocument document = edit_testing::page_document(
      "", "/Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R /F4 8 0 R /F5 11 0 R >>",
      {"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Garamond /FontDescriptor 9 0 R >>",
       "<< /Type /Font /Subtype /TrueType /BaseFont /XABCDEF+Garamond /FontDescriptor 9 0 R >>",
       "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEf+Garamond /FontDescriptor 9 0 R >>",
       "<< /Type /FontDescriptor /FontName /Garamond /Flags 32 /FontFile2 10 0 R >>",
       edit_testing::stream_object("", program),
       "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
       "/FirstChar 97 /LastChar 98 /Widths [500 500] /Encoding << /Type /Encoding /Differences [97 /a /b] >> "
       "/CharProcs << /a 12 0 R /b 12 0 R >> >>",
       edit_testing::stream_object("", "500 0 d0")});
};

// A subset-tagged font's program is offered like any other: what it can
// draw is read from the program (font_draws_text), not from the tag.
TEST(ReplacementFonts, ProgramsThatMayBeEmbeddedAgainAreOfferedTaggedOrNot) {
  FontsPage page;
  // Stops here if the font file is missing; otherwise the comparisons below would run on an empty
  // program.
  ASSERT_FALSE(page.program.empty());
  const pdf::CosDictionary fonts = page_fonts(page.document);
  const std::vector<std::uint8_t> program(page.program.begin(), page.program.end());
  struct Case {
    const char* resource;
    bool reused;
  };
  // F1 exists but embeds no program, and F9 isn't in the dictionary at all; both simply give no
  // value.
  for (const Case c : {Case{"F1", false}, Case{"F2", true}, Case{"F3", true}, Case{"F4", true}, Case{"F9", false}}) {
    SCOPED_TRACE(c.resource);
    const auto found = reusable_document_font_program(page.document, fonts, c.resource);
    ASSERT_EQ(found.has_value(), c.reused);
    if (found) EXPECT_EQ(*found, program);
  }
  struct Tag {
    const char* name;
    bool tagged;
  };
  // A tag is exactly six capital letters and a plus sign at the start. Seven letters, five
  // letters, a lower-case letter or a tag at the end don't count, while an empty name after the
  // plus does.
  for (const Tag t : {Tag{"ABCDEF+Garamond", true}, Tag{"XABCDEF+Garamond", false}, Tag{"ABCDEf+Garamond", false},
                      Tag{"ABCDE+Garamond", false}, Tag{"ABCDEF+", true}, Tag{"Garamond+ABCDEF", false}}) {
    EXPECT_EQ(has_subset_tag(t.name), t.tagged) << t.name;
  }
}

TEST(ReplacementFonts, OneEmbeddingPerKey) {
  FontsPage page;
  pdf::CosDictionary fonts = page_fonts(page.document);
  // The state points to the document and to the local font dictionary, so both must outlive it;
  // embedding adds its entry to that dictionary.
  ReplacementFontState state{&page.document, &fonts, {}, {}};
  const std::vector<std::uint8_t> program(page.program.begin(), page.program.end());
  const auto first = embed_replacement_font_once(state, "F3", program, "Noto Sans Hebrew", "lost");
  ASSERT_TRUE(first) << first.error();
  const std::size_t entries = fonts.size();
  // The same key must give back the first resource name without a second entry; otherwise each
  // replaced text would embed the font again.
  const auto again = embed_replacement_font_once(state, "F3", program, "Noto Sans Hebrew", "lost");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(fonts.size(), entries);
  // The five fonts of the page plus the one embedded.
  EXPECT_EQ(entries, 6u);
  ASSERT_EQ(state.fonts.count(*first), 1u);
  // The state also keeps the loaded font under its resource name, ready to encode text; here it
  // must cover all the Hebrew letters of the word.
  EXPECT_TRUE(font_encodes_text(*state.fonts.at(*first), "\u05E9\u05DC\u05D5\u05DD"));
  // A program the embedding checks refuse gives their message.
  const std::vector<std::uint8_t> junk = {1, 2, 3};
  EXPECT_EQ(embed_replacement_font_once(state, "junk", junk, "Junk", "lost").error(),
            "select a standalone TrueType/OpenType font (not a font collection)");
}

TEST(ReplacementFonts, BuiltinThaiKeyAndEncodingTests) {
  pdf::CosDictionary dict;
  EXPECT_EQ(unique_builtin_thai_key(dict), "builtin:thai");
  // A key counts as taken even when its value is null. Each clash adds one underscore, so with two
  // names taken the third try is free.
  pdf::dict_set(dict, "builtin:thai", pdf::CosObject::null());
  pdf::dict_set(dict, "builtin:thai_", pdf::CosObject::null());
  EXPECT_EQ(unique_builtin_thai_key(dict), "builtin:thai__");

  FontsPage page;
  const pdf::CosDictionary fonts = page_fonts(page.document);
  pdf::SharedObject holder;
  // The holder must live until the font is loaded, because the dictionary pointer may refer into
  // it. This font encodes only codes 97 and 98, a and b, and no space.
  const fonts::PdfFont ab = fonts::load_pdf_font(page.document, *pdf::resolve_to_dictionary(page.document, fonts.get("F5"), holder));
  const fonts::PdfFont helvetica = fonts::default_helvetica_font();
  struct Case {
    const fonts::PdfFont* font;
    const char* text;
    bool words;
    bool text_too;
  };
  // The two tests differ only over spaces: font_encodes_words ignores them, so a text of nothing
  // but spaces passes, while font_encodes_text needs a code for them too. Helvetica has a space
  // and passes both, but fails both on a Hebrew letter.
  const Case cases[] = {
      {&ab, "ab ba", true, false},  // the spaces need no code
      {&ab, "   ", true, false},
      {&ab, "ab c", false, false},
      {&helvetica, "a b", true, true},
      {&helvetica, "a \u05D0", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(font_encodes_words(*c.font, c.text), c.words);
    EXPECT_EQ(font_encodes_text(*c.font, c.text), c.text_too);
  }
}

}  // namespace
}  // namespace varnosta::edit
