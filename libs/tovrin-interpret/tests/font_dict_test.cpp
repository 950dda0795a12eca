/*
 * Tests how a simple font's dictionary is read: widths, encoding, description and ToUnicode map.
 * The tests build small documents in memory with the font as object 5, and most run a table of
 * dictionary fragments through one reader, comparing the result with expected values. Malformed
 * entries sit beside well-formed ones, so the tables also fix what the readers do with bad input.
 */
#include "tovrin-interpret/font_dict.hpp"
#include "tovrin-interpret/fonts.hpp"

#include "interpret_test_support.hpp"

#include <gtest/gtest.h>

namespace tovrin::interpret {
namespace {

using testing::ObjectFile;

// Object 5 of a small document: the font dictionary under test.
struct FontFile {
  explicit FontFile(std::map<int, std::string> objects) : file(objects) {}
  // Falls back to an empty dictionary when object 5 is not one, so the readers can be called
  // without a check.
  syntax::SyntaxDict font() const { return file.object(5).as_dict() ? *file.object(5).as_dict() : syntax::SyntaxDict{}; }
  // Empty when the font has no FontDescriptor entry; the tests turn that into a null pointer for
  // the readers.
  std::optional<syntax::SyntaxDict> descriptor() const {
    return syntax::syntax_dict_get_typed<syntax::SyntaxDict>(font(), "FontDescriptor");
  }
  ObjectFile file;
};

TEST(SimpleFontDict, Widths) {
  struct Case {
    std::string entries;
    std::vector<std::pair<int, float>> widths;  // code, width; -1 for missing
    bool table;
    float missing;
  };
  // A bad element keeps its place: /x leaves 33 without a width and 34 still gets 600. Codes stop
  // at 255: from 250, the sixth width lands on 255 and the seventh is dropped. Without LastChar
  // there is no table, only the descriptor's 250. A reversed range gives a table with no width at
  // 30 or 40. The reference 7 0 R resolves to 320.
  const Case cases[] = {
      {"/FirstChar 32 /LastChar 34 /Widths [500 /x 600]", {{32, 500}, {33, -1}, {34, 600}, {35, -1}, {0, -1}}, true, 0},
      {"/FirstChar 250 /LastChar 300 /Widths [1 2 3 4 5 6 7]", {{250, 1}, {255, 6}, {249, -1}}, true, 0},
      {"/FirstChar 32 /Widths [500] /FontDescriptor 6 0 R", {}, false, 250},
      {"/FirstChar 40 /LastChar 30 /Widths [500]", {{40, -1}, {30, -1}}, true, 0},
      {"/FirstChar 0 /LastChar 1 /Widths [1.5 7 0 R]", {{0, 1.5f}, {1, 320}}, true, 0},
  };
  for (const Case& c : cases) {
    FontFile f({{5, "<< /Type /Font /Subtype /Type1 " + c.entries + " >>"},
                {6, "<< /Type /FontDescriptor /MissingWidth 250 >>"},
                {7, "320"}});
    // Kept in a named local because the reader receives a pointer into it.
    const auto descriptor = f.descriptor();
    const SimpleWidths w = read_simple_widths(f.font(), descriptor ? &*descriptor : nullptr);
    EXPECT_EQ(!w.widths.empty(), c.table) << c.entries;
    EXPECT_EQ(w.missing_width, c.missing) << c.entries;
    // With no table the vector is empty, so indexing it by code below would read out of bounds.
    if (!c.table) continue;
    ASSERT_EQ(w.widths.size(), 256u);
    for (const auto& [code, width] : c.widths) {
      EXPECT_EQ(w.widths[code].value_or(-1), width) << c.entries << " code " << code;
    }
  }
}

TEST(SimpleFontDict, Encodings) {
  struct Case {
    std::string encoding;
    BaseEncoding base;
    std::vector<std::pair<int, std::string>> names;  // "" for none
  };
  // Numbers in Differences set the code and each name advances it. After 300 the names are
  // dropped, not wrapped: 44, which is 300 - 256, stays unnamed. 65.7 counts as 65. From -1, /x is
  // dropped and /y lands on 0; after 255 takes /z, /w is dropped and does not overwrite 0. An
  // unknown encoding name or a number leaves BuiltIn.
  const Case cases[] = {
      {"/MacRomanEncoding", BaseEncoding::MacRoman, {{65, "A"}}},
      {"/Foo", BaseEncoding::BuiltIn, {{65, ""}}},
      {"5", BaseEncoding::BuiltIn, {}},
      {"<< /Differences [65 /A /B 300 /C /D] >>", BaseEncoding::BuiltIn, {{65, "A"}, {66, "B"}, {67, ""}, {44, ""}}},
      {"<< /Differences [65.7 /A] /BaseEncoding /WinAnsiEncoding >>", BaseEncoding::WinAnsi, {{65, "A"}, {128, "Euro"}}},
      {"<< /Differences [-1 /x /y 255 /z /w] >>", BaseEncoding::BuiltIn, {{0, "y"}, {255, "z"}}},
  };
  for (const Case& c : cases) {
    FontFile f({{5, "<< /Type /Font /Encoding " + c.encoding + " >>"}});
    const SimpleEncoding e = read_simple_encoding(f.font());
    EXPECT_EQ(e.base, c.base) << c.encoding;
    for (const auto& [code, name] : c.names) {
      EXPECT_EQ(std::string(e.name_of(static_cast<std::uint8_t>(code)).value_or("")), name) << c.encoding << " " << code;
    }
  }
}

TEST(SimpleFontDict, Descriptions) {
  struct Case {
    std::string font;
    std::string descriptor;
    std::string name;
    bool serif, italic, bold, monospaced;
    std::uint32_t weight;
  };
  // Only a six-letter subset tag is cut, so AB+Arial stays whole. Flags 34 is 32 + 2, where 2
  // means serif; 65 is 64 + 1, italic and fixed pitch. Bold and weight are independent here:
  // Arial,Bold is bold at weight 400, while FontWeight 700 alone does not set bold.
  const Case cases[] = {
      {"/BaseFont /ABCDEF+Arial,Bold", "", "Arial,Bold", false, false, true, false, 400},
      {"/BaseFont /AB+Arial", "", "AB+Arial", false, false, false, false, 400},
      {"/BaseFont /Foo-Italic", "", "Foo-Italic", false, true, false, false, 400},
      {"/BaseFont /Foo", "/Flags 34 /FontWeight 700", "Foo", true, false, false, false, 700},
      {"/BaseFont /Mono", "/Flags 65", "Mono", false, true, false, true, 400},
  };
  for (const Case& c : cases) {
    // Object 6 is always in the file, but without this reference the font has no descriptor, which
    // exercises the null case.
    FontFile f({{5, "<< /Type /Font " + c.font + (c.descriptor.empty() ? "" : " /FontDescriptor 6 0 R") + " >>"},
                {6, "<< /Type /FontDescriptor /FontName /QWERTY+Inner /FontStretch /Condensed " + c.descriptor + " >>"}});
    const auto descriptor = f.descriptor();
    const FontDescription d = describe_font(f.font(), descriptor ? &*descriptor : nullptr);
    EXPECT_EQ(d.name.value_or(""), c.name) << c.font;
    EXPECT_EQ(d.serif, c.serif) << c.font;
    EXPECT_EQ(d.italic, c.italic) << c.font;
    EXPECT_EQ(d.bold, c.bold) << c.font;
    EXPECT_EQ(d.monospaced, c.monospaced) << c.font;
    EXPECT_EQ(d.weight, c.weight) << c.font;
    // FontName loses its tag as well, and is reported apart from the name taken from BaseFont.
    if (descriptor) {
      EXPECT_EQ(d.font_name.value_or(""), "Inner");
      EXPECT_EQ(d.stretch, FontStretch::Condensed);
    }
  }
}

TEST(SimpleFontDict, ToUnicode) {
  // Maps 0x41 to U+0061, a small a, so the result cannot be confused with the code's own ASCII
  // letter A.
  const std::string cmap = "begincodespacerange <00> <FF> endcodespacerange beginbfchar <41> <0061> endbfchar";
  FontFile named({{5, "<< /Type /Font /ToUnicode /Identity-H >>"}});
  FontFile stream({{5, "<< /Type /Font /ToUnicode 6 0 R >>"}, {6, testing::stream_body("", cmap)}});
  // The body is plain text, not hex digits, so the filter cannot decode it and no map is expected.
  FontFile broken({{5, "<< /Type /Font /ToUnicode 6 0 R >>"}, {6, testing::stream_body("/Filter /ASCIIHexDecode", cmap)}});
  const auto resolver = cmap_resolver_of(default_settings());
  const auto identity = read_to_unicode(named.font(), resolver);
  ASSERT_TRUE(identity);
  EXPECT_EQ(cmap::cmap_lookup(*identity, 0x1234, 2).cid, 0x1234u);
  const auto parsed = read_to_unicode(stream.font(), resolver);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(std::get<char32_t>(cmap::cmap_lookup_unicode(*parsed, 0x41)), U'a');
  EXPECT_FALSE(read_to_unicode(broken.font(), resolver));
  // A caller's resolver is asked by name.
  InterpSettings own = default_settings();
  std::vector<std::string> asked;
  // The lambda holds asked and cmap by reference, so both must outlive the resolver's use. It
  // returns the same map for whatever name it is given.
  own.cmap_resolver = std::make_shared<const CMapResolver>([&](const std::string& name) -> std::optional<CMapData> {
    asked.push_back(name);
    return std::make_shared<const std::vector<std::uint8_t>>(cmap.begin(), cmap.end());
  });
  const auto mine = read_to_unicode(named.font(), cmap_resolver_of(own));
  ASSERT_TRUE(mine);
  // One request, with the name free of its slash, shows that the lookup went through the caller's
  // resolver.
  EXPECT_EQ(asked, std::vector<std::string>{"Identity-H"});
  EXPECT_TRUE(embedded_cmap_archive_once("H"));
  EXPECT_FALSE(embedded_cmap_archive_once("Nope"));
}

}  // namespace
}  // namespace tovrin::interpret
