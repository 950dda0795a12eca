// CMap text: tokens, groups, the code space and CID ranges of encoding
// CMaps, and ToUnicode blocks.
#include "fonts/cmap_text.hpp"

#include "fonts/font_reader.hpp"

#include <gtest/gtest.h>

namespace varnosta::fonts {
namespace {

// Relies on next_cmap_token moving `pos` forward. The End token is left out, so the size counts
// real tokens.
std::vector<CmapToken> tokens(std::string_view text) {
  std::vector<CmapToken> out;
  std::size_t pos = 0;
  while (true) {
    CmapToken t = next_cmap_token(text, pos);
    if (t.kind == CmapToken::End) break;
    out.push_back(std::move(t));
  }
  return out;
}

TEST(CmapText, Tokens) {
  const auto t = tokens("<0A 0b> <ABC> <> <12G4> /CIDInit (a(b)c) << >> [ ] { } > 12 %begincidchar\nend");
  ASSERT_EQ(t.size(), 15u);
  EXPECT_EQ(t[0].kind, CmapToken::HexString);
  EXPECT_EQ(t[0].bytes, "\x0A\x0B");
  // An odd number of digits, no digits and a character outside hex are all marked bad, yet each
  // string stays one token, so the later positions hold.
  for (int i : {1, 2, 3}) EXPECT_EQ(t[i].kind, CmapToken::BadHexString) << i;
  const char* words[] = {"/CIDInit", "(a(b)c)", "<<", ">>"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t[4 + i].kind, CmapToken::Word);
    EXPECT_EQ(t[4 + i].word, words[i]);
  }
  EXPECT_EQ(t[8].kind, CmapToken::ArrayStart);
  EXPECT_EQ(t[9].kind, CmapToken::ArrayEnd);
  EXPECT_EQ(t[10].word, "{");
  EXPECT_EQ(t[12].word, ">");
  EXPECT_EQ(t[13].word, "12");
  EXPECT_EQ(t[14].word, "end");  // the comment is skipped
  // An unclosed string still yields a token before End, which `front()` needs.
  EXPECT_EQ(tokens("<41").front().kind, CmapToken::BadHexString);
}

TEST(CmapText, CidNumbers) {
  const struct {
    const char* word;
    // The value must fit 32 bits: 4294967295 is accepted, and one more is refused instead of
    // wrapping to 0.
    std::optional<std::uint32_t> value;
  } cases[] = {{"34", 34},  {"+7", 7},  {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
               {"-1", std::nullopt}, {"3.5", std::nullopt}, {"+", std::nullopt}};
  for (const auto& c : cases) {
    CmapToken t;
    t.kind = CmapToken::Word;
    t.word = c.word;
    EXPECT_EQ(cmap_cid_number(t), c.value) << c.word;
  }
}

TEST(CmapText, CidCmap) {
  const CidCmap cmap = read_cid_cmap(
      "%!PS begincidchar\n"
      "2 begincodespacerange <8140> <9FFC> <00> <80> endcodespacerange\n"
      "1 begincodespacerange <00> <FFFF> endcodespacerange\n"
      "3 begincidchar <0041> 34 <0042> -1 <0043> 3.5 endcidchar\n"
      "2 begincidrange <0000> <00FF> 1 <0010> <0020> 500 endcidrange\n"
      "1 begincidrange <0100> <0101> endcidrange\n"
      "/Identity-H usecmap\n");
  // <00> <FFFF> is dropped, its ends differing in length. The one-byte range comes first although
  // the text gives the two-byte one before it.
  ASSERT_EQ(cmap.code_space.size(), 2u);
  EXPECT_EQ(cmap.code_space[0], (CodeSpaceRange{std::string(1, '\0'), "\x80", 1}));
  EXPECT_EQ(cmap.code_space[1].byte_count, 2u);
  // The entries with -1 and 3.5 and the range without a CID add nothing. A single code becomes a
  // range of one, and the overlapping ranges both stay, in text order.
  EXPECT_EQ(cmap.cid_ranges,
            (std::vector<CidRange>{{0x41, 0x41, 34}, {0, 0xFF, 1}, {0x10, 0x20, 500}}));
  EXPECT_TRUE(read_cid_cmap("/Identity-H usecmap").cid_ranges.empty());
}

TEST(CmapText, ToUnicodeBlocks) {
  UnicodeMap map;
  read_tounicode_cmap(
      "3 beginbfchar <20> <0041> <21> <D83DDE00> <22> <D83D> endbfchar\n"
      "5 beginbfrange <0041> <0043> <00C0> <0000> <0005> <FFFF> <0100> <01FF> <00FF>\n"
      "<0010> <0013> [<0041> <0042> /x <0043>] <0030> <0031> [<0041> <0042> <0043>]\n"
      "endbfrange\n"
      "2 beginbfrange /a <0001> <0041> <0060> <0061> <0041> endbfrange\n"
      "1 beginbfrange <00000000> <00010000> <0000> endbfrange\n",
      map);
  // Range targets count up in 16 bits: 0x42 gives C0 + 1 = C1, 0x102 gives 00FF + 2 = 0101, and
  // 0x02 gives FFFF + 2, which wraps to 0001. The lone surrogate D83D becomes U+FFFD. In the array
  // /x uses up code 0x12, so <0043> falls to 0x13.
  const std::pair<std::uint32_t, const char*> expect[] = {
      {0x20, "A"}, {0x21, "\U0001F600"}, {0x22, "\uFFFD"}, {0x42, "\u00C1"}, {0x02, "\u0001"},
      {0x102, "\u0101"}, {0x10, "A"}, {0x11, "B"}, {0x13, "C"}, {0x30, "A"}, {0x31, "B"}};
  for (const auto& [code, text] : expect) EXPECT_EQ(code_text(map, code), text) << code;
  EXPECT_EQ(code_text(map, 0x12), std::nullopt);
  // The range ends at 0x31, so the array's third string has no code.
  EXPECT_EQ(code_text(map, 0x32), std::nullopt);
  EXPECT_EQ(code_text(map, 0x60), std::nullopt);  // the block ended at the name
  EXPECT_EQ(code_text(map, 0xFFFF), std::nullopt);  // 65537 codes are skipped

  UnicodeMap whole;
  // 65536 codes, one fewer than the block skipped above, are accepted.
  read_tounicode_cmap("1 beginbfrange <0000> <FFFF> <0000> endbfrange", whole);
  EXPECT_EQ(code_text(whole, 0x4E2D), "\u4E2D");
}

TEST(CmapText, IdentityToUnicode) {
  const std::string& text = identity_tounicode_text();
  EXPECT_TRUE(text.starts_with("1 begincodespacerange <0000> <FFFF> endcodespacerange\n100 beginbfrange\n<0020> <007E> <0020>\n"));
  // The 249 ranges counted below fill blocks of 100, 100 and 49.
  EXPECT_NE(text.find("\n49 beginbfrange\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("<FF00> <FFFF> <FF00>\nendbfrange\n"));
  UnicodeMap map;
  read_tounicode_cmap(text, map);
  EXPECT_EQ(code_text(map, 0x4E2D), "\u4E2D");
  EXPECT_EQ(code_text(map, 0x0009), std::nullopt);
  // Surrogates are not characters, so the generated ranges leave them out.
  EXPECT_EQ(code_text(map, 0xD800), std::nullopt);
  EXPECT_EQ(map.ranges.size(), 249u);
}

}  // namespace
}  // namespace varnosta::fonts
