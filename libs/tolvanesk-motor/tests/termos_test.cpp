#include "funcoes/padroes/termos.hpp"

#include "page_fixture.hpp"

#include "base/utf8.hpp"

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

// One line of glyphs 10 wide and an em (12) tall, `gap` ems apart, flagged
// where the gap is a word space to the extraction (over 0.15 em): a space
// adds an em to the next gap, '+' a tenth of an em, '=' sets the next glyph
// right against the one before, '_' draws a space glyph (0.28 em wide) and
// "\n" starts a line below.
ExtractedPageText spaced_line(std::string_view text, double gap) {
  ExtractedPageText p;
  std::uint32_t line = 0;
  double x = 0;
  double extra = 0;
  bool touching = false;
  bool first = true;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c == ' ' || c == '+') {
      extra += c == ' ' ? 1.0 : 0.1;
      continue;
    }
    if (c == '=') {
      touching = true;
      continue;
    }
    if (c == '\n') {
      ++line;
      x = 0;
      first = true;
      continue;
    }
    const double before = first || touching ? 0 : gap + extra;
    const float left = static_cast<float>(x + before * 12);
    const float width = c == '_' ? 3.3F : 10.0F;
    const float y = static_cast<float>(line) * 30;
    TextSpan s;
    s.text = c == '_' ? std::string(" ") : std::string(text.substr(at, pos - at));
    s.box = {left, y, left + width, y + 12};
    s.quad = {left, y, left + width, y, left + width, y + 12, left, y + 12};
    p.spans.push_back(s);
    p.line_ids.push_back(line);
    p.space_before.push_back(!first && before > 0.15 && c != '_' &&
                             p.spans[p.spans.size() - 2].text != " ");
    x = left + width;
    extra = 0;
    touching = false;
    first = false;
  }
  return p;
}

TEST(TermMatcher, LettersSetApartOneByOneReadAsTheirWord) {
  struct Row {
    std::string_view text;
    double gap;  // ems between letters
    std::string_view term;
    List found;
  };
  const Row rows[] = {
      // Even letter spacing below 0.4 em, as the readers that lay out
      // lines join it; the word gap still parts the words.
      {"Maria Souza", 0.2, "Maria Souza", {"MariaSouza"}},
      {"Maria Souza", 0.33, "souza", {"Souza"}},
      {"Maria Souza", 0.39, "Maria Souza", {"MariaSouza"}},
      {"Maria Souza", 0.2, "MariaSouza", {}},
      {"N=o=m=e=: Maria", 0.25, "Maria", {"Maria"}},
      {"1 2 3 4 5", 0.0, "123", {}},
      {"12345", 0.3, "12345", {"12345"}},
      // From 0.4 em they stand apart.
      {"Maria", 0.45, "Maria", {}},
      {"Maria", 0.6, "Maria", {}},
      // A gap wider than the run's even spacing, a space glyph, a line
      // break or a word of more than one glyph parts the letters.
      {"Mar+ia", 0.2, "Maria", {}},
      {"Mar+ia", 0.2, "mar ia", {"Maria"}},
      {"Mar_ia", 0.2, "Maria", {}},
      {"Mar\nia", 0.2, "Maria", {}},
      {"M=a=ri=a", 0.2, "Maria", {}},
      {"M=a=ri a", 0.2, "Maria", {}},
      // Letters closer than a word space were never apart.
      {"Maria", 0.1, "Maria", {"Maria"}},
      // Letters typed with a space glyph between: one word where the
      // stretch of the line (up to a gap of 0.8 em) has no word of more
      // than one glyph, or where the space leaves at most 0.15 em.
      {"M_a_r_i_a", 0.0, "Maria", {"M a r i a"}},
      {"a_e_i", 0.0, "aei", {"a e i"}},
      {"N=o=m=e M_a_r_i_a", 0.0, "Maria", {"M a r i a"}},
      {"N=o=m=e_M_a_r_i_a", 0.0, "Maria", {}},
      {"E=u_e_o_J=o=a=o", 0.0, "eo", {}},
      {"N=o=m=e_M_a_r_i_a", -0.07, "Maria", {"M a r i a"}},
      {"M_a_r_i_a", 0.07, "Maria", {}},
      // Words a tenth of an em apart, where the extraction has no space:
      // the readers that lay out lines read one.
      {"M=a=r=i=a+S=o=u=z=a", 0.0, "Maria Souza", {"MariaSouza"}},
      {"M=a=r=i=a+S=o=u=z=a", 0.0, "MariaSouza", {"MariaSouza"}},
      {"M=a=r=i=a+S=o=u=z=a", -0.01, "Maria Souza", {}},
  };
  for (const Row& row : rows) {
    const ExtractedPageText p = spaced_line(row.text, row.gap);
    List out;
    for (const GlyphRange& r : find_term(row.term, p)) out.push_back(covered(p, r));
    EXPECT_EQ(out, row.found) << row.text << " at " << row.gap << " em, term " << row.term;
  }
  // Glyphs as tall as their fonts' boxes (14 for a 12 em): the gaps are
  // measured in ems all the same.
  const auto tall = [](double gap) {
    ExtractedPageText p = spaced_line("Maria", gap);
    for (TextSpan& s : p.spans) s.quad[5] = s.quad[7] = s.quad[1] + 14;
    return p;
  };
  EXPECT_EQ(find_term("Maria", tall(0.37), false, 14.0 / 12).size(), 1u);
  EXPECT_TRUE(find_term("Maria", tall(0.45), false, 14.0 / 12).empty());
}

TEST(TermMatcher, SeveralTermsOnOneReadingFindWhatEachFindsAlone) {
  // The page is read once for all the terms: a hyphenated line end and
  // letters set apart, read in their own modes, must serve each term as
  // they serve it alone; terms that normalise to nothing find nothing.
  const std::vector<std::string> terms = {"\u200b", "informação", "Maria Souza", "",
                                          "souza",  "nova",       "mação"};
  const ExtractedPageText pages[] = {page_of("a infor-\nmação nova Souza"),
                                     spaced_line("Maria Souza", 0.2), page_of("nada aqui")};
  std::size_t found = 0;
  for (const ExtractedPageText& p : pages) {
    const std::vector<std::vector<GlyphRange>> all = find_terms(terms, p);
    ASSERT_EQ(all.size(), terms.size());
    for (std::size_t k = 0; k < terms.size(); ++k) {
      EXPECT_EQ(all[k], find_term(terms[k], p)) << terms[k];
      found += all[k].size();
    }
  }
  EXPECT_EQ(found, 6u);
}

TEST(TermMatcher, NormalisedTerm) {
  EXPECT_EQ(normalise_term("  Ab\u00adC \t d  "), U"abc d");
  EXPECT_TRUE(normalise_term("\u200b \u00ad").empty());
}

}  // namespace
