#include "funcoes/padroes/termos.hpp"

#include "page_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tolvanesk::motor;
using varnosta::render::ExtractedPageText;
using varnosta::render::TextSpan;

std::string covered(const ExtractedPageText& p, GlyphRange r) {
  std::string s;
  for (std::size_t i = r.first; i < r.end; ++i) s += p.spans[i].text;
  return s;
}

std::vector<std::string> finds(std::string_view term, std::string_view text, bool ignore_accents = false) {
  const ExtractedPageText p = page_of(text);
  std::vector<std::string> out;
  for (const GlyphRange& r : find_term(term, p, ignore_accents)) out.push_back(covered(p, r));
  return out;
}

using List = std::vector<std::string>;

TEST(TermMatcher, CaseSpacesAndLineBreaks) {
  EXPECT_EQ(finds("JOÃO SILVA", "Contrato de joão silva"), (List{"joãosilva"}));
  EXPECT_EQ(finds("joão  silva", "JOÃO SILVA"), (List{"JOÃOSILVA"}));
  EXPECT_EQ(finds("joão silva", "joão\nsilva"), (List{"joãosilva"}));
  EXPECT_EQ(finds("ana", "banana"), (List{"ana"}));  // inside a word, non-overlapping
  EXPECT_EQ(finds("ab", "ab ab"), (List{"ab", "ab"}));
  // A ligature's glyph holds several characters: a find may start or end
  // inside it and still takes the glyph whole.
  EXPECT_EQ(finds("ile", "a \uFB01le"), (List{"\uFB01le"}));
  EXPECT_EQ(finds("fifi", "\uFB01\uFB01 \uFB01fi"), (List{"\uFB01\uFB01", "\uFB01fi"}));
  EXPECT_EQ(finds("if", "fi\uFB01 \uFB01\uFB01"), (List{"i\uFB01", "\uFB01\uFB01"}));
}

TEST(TermMatcher, HyphenatedLineEnds) {
  const std::string_view text = "a infor-\nmação nova";
  EXPECT_EQ(finds("informação", text), (List{"infor-mação"}));
  EXPECT_EQ(finds("infor-mação", text), (List{"infor-mação"}));
  EXPECT_EQ(finds("infor- mação", text), (List{"infor-mação"}));
  // A hyphen before a number does not join.
  EXPECT_EQ(finds("x1", "x-\n1"), (List{}));
}

TEST(TermMatcher, SoftHyphensAndIgnorables) {
  EXPECT_EQ(finds("informação", "infor\u00ad\nmação"), (List{"infor\u00admação"}));
  EXPECT_EQ(finds("informação", "infor\u00admação"), (List{"infor\u00admação"}));
  EXPECT_EQ(finds("in\u200bfo", "info"), (List{"info"}));
  EXPECT_EQ(finds("\u200b \u00ad", "abc"), (List{}));
}

TEST(TermMatcher, WideLinesJoinWhenStackedBelow) {
  // Two lines of Chinese, the second right below the first: no space.
  ExtractedPageText p = page_of("中文\n字符");
  EXPECT_EQ(find_term("中文字符", p).size(), 1u);
  // The same second line far to the right gets a space.
  for (std::size_t i = 2; i < 4; ++i) {
    for (std::size_t k = 0; k < 8; k += 2) p.spans[i].quad[k] += 500;
  }
  EXPECT_TRUE(find_term("中文字符", p).empty());
  EXPECT_EQ(find_term("中文 字符", p).size(), 1u);
}

TEST(TermMatcher, AccentsFoldBothWays) {
  // Names are typed with and without their accents.
  EXPECT_EQ(finds("Joao", "Contrato de João Conceição", true), (List{"João"}));
  EXPECT_EQ(finds("JOÃO CONCEIÇÃO", "joao conceicao", true), (List{"joaoconceicao"}));
  EXPECT_EQ(finds("Lodz", "Łódź", true), (List{"Łódź"}));
  // An accent drawn as a glyph of its own goes with its letter.
  EXPECT_EQ(finds("Jose", "Jose\u0301 Silva", true), (List{"Jose\u0301"}));
  // Turned off, the accent counts; marks that are vowels of other scripts
  // always count.
  EXPECT_EQ(finds("Joao", "João", false), (List{}));
  EXPECT_EQ(finds("\u0915\u0941", "\u0915", true), (List{}));
}

TEST(TermMatcher, NormalisedTerm) {
  EXPECT_EQ(normalise_term("  Ab\u00adC \t d  "), U"abc d");
  EXPECT_TRUE(normalise_term("\u200b \u00ad").empty());
}

}  // namespace
