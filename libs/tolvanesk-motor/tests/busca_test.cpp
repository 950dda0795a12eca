/*
 * Runs the pattern and term search over page texts built in memory and checks its matches,
 * failures and JSON report. Options go in as JSON text and become search options, a callable hands
 * out a page's text by zero-based index, and the search visits the pages in the order of the list.
 * Failures of either step come back as the same kind of result, so a test reads matches or an
 * error message. Later tests add a second source with the page's whole content, then check the
 * text building and report writing on their own.
 */
#include "funcoes/padroes/busca.hpp"

#include "page_fixture.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace tolvanesk::motor;
using varnosta::render::ExtractedPageText;

Json obj(std::string_view text) { return Json::parse(text); }

// A source over fixed pages; a page that is not listed fails to extract.
PageTextSource source(std::map<std::uint32_t, ExtractedPageText> pages) {
  // The returned callable outlives this function, so it holds the map through a shared pointer
  // captured by value. Copies of the callable then read the same map.
  auto shared = std::make_shared<std::map<std::uint32_t, ExtractedPageText>>(std::move(pages));
  return [shared](std::uint32_t index)
             -> std::expected<std::shared_ptr<const ExtractedPageText>, std::string> {
    const auto it = shared->find(index);
    if (it == shared->end()) return std::unexpected(std::string("the document could not be parsed"));
    return std::make_shared<const ExtractedPageText>(it->second);
  };
}

// An option error returns before a page is read. Pages are keyed from 0, while messages and ids
// count from 1.
MotorResult<SearchResult> search(std::map<std::uint32_t, ExtractedPageText> pages, std::vector<std::uint32_t> list,
                                 std::string_view options) {
  auto o = search_options(obj(options));
  if (!o) return std::unexpected(o.error());
  return find_patterns(source(std::move(pages)), list, *o);
}

TEST(SearchOptions, Patterns) {
  const auto ok = search_options(obj(R"({"padroes":[" cpf ","cpf","rg"]})"));
  ASSERT_TRUE(ok);
  // Names are trimmed, and a repeated name is kept, in the order given.
  EXPECT_EQ(ok->patterns, (std::vector<PatternKind>{PatternKind::Cpf, PatternKind::Cpf, PatternKind::Rg}));
  EXPECT_EQ(search_options(obj(R"({"padroes":["CPF"]})")).error().message, "padroes: \"CPF\" não existe");
  EXPECT_EQ(search_options(obj(R"({"padroes":[7]})")).error().message, "padroes: 7 não existe");
  // A value that is not a list counts as no patterns, unlike a bad entry inside a list, which is
  // an error.
  EXPECT_TRUE(search_options(obj(R"({"padroes":"cpf"})"))->patterns.empty());
}

TEST(SearchOptions, Terms) {
  // The empty entry, the blank one and the number are dropped without an error, and the remaining
  // term is trimmed.
  const auto t = search_options(obj(R"({"termos":["", "  ", 3, " João "]})"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->terms, std::vector<std::string>{"João"});
  Json many = Json::object();
  many["termos"] = Json::array();
  for (int i = 0; i < 500; ++i) many["termos"].push_back("t");
  EXPECT_TRUE(search_options(many));
  // The limit counts entries, repeated or not: 500 equal terms pass and the 501st is refused.
  many["termos"].push_back("t");
  EXPECT_EQ(search_options(many).error().message, "termos: até 500, de até 200 caracteres");
  std::string accents;
  // The length is counted in characters: 200 accented letters take 400 bytes in UTF-8 and still
  // pass.
  for (int i = 0; i < 200; ++i) accents += "é";
  EXPECT_TRUE(search_options(Json{{"termos", {accents}}}));
  EXPECT_FALSE(search_options(Json{{"termos", {accents + "a"}}}));
  // Accents are folded unless the caller asks to keep them.
  EXPECT_TRUE(t->ignore_accents);
  EXPECT_FALSE(search_options(obj(R"({"termos":["a"],"ignorar_acentos":false})"))->ignore_accents);
  EXPECT_TRUE(search_options(obj(R"({"termos":["a"],"ignorar_acentos":"nao"})"))->ignore_accents);
}

TEST(FindPatterns, CpfBeforeRgAndTermsAfterPatterns) {
  const auto r = search({{0, page_of("RG 529.982.247-25 e 01310-100")}}, {0},
                        R"({"padroes":["rg","cpf","cep"],"termos":["982","e 0"]})");
  ASSERT_TRUE(r);
  // The terms overlap finds of the patterns ("982" lies inside the CPF, "e 0" runs into the CEP),
  // so they add no match of their own.
  ASSERT_EQ(r->matches.size(), 2u);
  EXPECT_EQ(r->matches[0].kind, "cpf");
  EXPECT_EQ(r->matches[0].text, "529.982.247-25");
  // Page index 0 gives 1, and spaces have no glyph: R is 0, G is 1, and the first 5 is 2.
  EXPECT_EQ(r->matches[0].id, "1:2");
  EXPECT_EQ(r->matches[1].kind, "cep");
  EXPECT_EQ(r->matches[1].text, "01310-100");
}

TEST(FindPatterns, TermsTwiceAcrossLinesAndIds) {
  // The first "Ana" is followed by "e", so it does not match. The second matches because the line
  // break counts as the space of the term.
  const auto r = search({{2, page_of("Ana e\nBeto, ana\nbeto")}}, {2}, R"({"termos":["ana beto"]})");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->matches.size(), 1u);
  const SearchMatch& m = r->matches[0];
  EXPECT_EQ(m.text, "ana\nbeto");
  EXPECT_EQ(m.id, "3:9");
  ASSERT_EQ(m.rectangles.size(), 2u);  // one per line
  // A fixture letter is 10 wide and 12 high, and lines are 20 apart: "ana" starts in column 6 of
  // the second line, so it spans x 60 to 90 from y 20.
  EXPECT_EQ(m.rectangles[0], (Rect{60, 20, 90, 32}));
  EXPECT_EQ(m.rectangles[1], (Rect{0, 40, 40, 52}));
}

TEST(FindPatterns, PageOrderEmptyPagesAndFailures) {
  ExtractedPageText blank = page_of("x");
  blank.spans[0].text = " \u00a0";
  const auto r = search({{0, page_of("tel 3456-7890")}, {1, blank}, {2, ExtractedPageText{}}}, {2, 0, 1},
                        R"({"padroes":["telefone"]})");
  ASSERT_TRUE(r);
  // These are zero-based indexes in the order of the list, not of the pages. A page of blanks
  // alone counts as one without text.
  EXPECT_EQ(r->pages_without_text, (std::vector<std::uint32_t>{2, 1}));
  ASSERT_EQ(r->matches.size(), 1u);
  const auto failed = search({{0, page_of("a")}}, {0, 4}, R"({"termos":["a"]})");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), motor_error(MotorErrorKind::Ilegivel, "página 5: the document could not be parsed"));
}

TEST(FindPatterns, PageReadInPartIsRefused) {
  // The decode limit stopped the page: what it did not read may hold the
  // term, so the search says so instead of "no occurrence".
  ExtractedPageText partial = page_of("nada aqui");
  partial.incomplete = true;
  const auto r = search({{0, page_of("a")}, {1, partial}}, {0, 1}, R"({"termos":["segredo"]})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, MotorErrorKind::Ilegivel);
  EXPECT_NE(r.error().message.find("página 2"), std::string::npos) << r.error().message;
}

TEST(FindPatterns, OccurrenceLimit) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "a ";
  auto ok = search({{0, page_of(text)}}, {0}, R"({"termos":["a"]})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->matches.size(), 5000u);
  // 5000 finds are still allowed; this last letter makes the 5001st.
  text += "a";
  auto over = search({{0, page_of(text)}}, {0}, R"({"termos":["a"]})");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "mais de 5000 ocorrências: escolha menos padrões ou menos páginas");
}

// A long list is searched several pages at a time: the matches, the pages
// without text and the first failure are those of the pages searched one
// after the other, the hidden text's included.
TEST(FindPatterns, LongListAsPageByPage) {
  std::map<std::uint32_t, ExtractedPageText> pages;
  std::map<std::uint32_t, ExtractedPageText> whole;
  std::vector<std::uint32_t> list;
  for (std::uint32_t p = 0; p < 60; ++p) {
    const std::string text = "ana " + std::to_string(p) + " e ana\nbeto ana";
    pages.emplace(p, p % 7 == 3 ? ExtractedPageText{} : page_of(text));
    // The content holds one more occurrence below the shown text.
    whole.emplace(p, page_of(text + "\n\n\nana"));
    // 37 and 60 share no factor, so the list visits each page once, out of order: 0, 37, 14, 51
    // and so on. Results sorted by page number would fail the comparison.
    list.push_back((p * 37) % 60);
  }
  const auto options = search_options(obj(R"({"termos":["ana"],"padroes":["cep"]})"));
  ASSERT_TRUE(options);
  const PageTextSource hidden = source(whole);
  const auto all = find_patterns(source(pages), list, *options, &hidden);
  ASSERT_TRUE(all);
  SearchResult one_by_one;
  for (const std::uint32_t p : list) {
    const std::vector<std::uint32_t> one{p};
    auto r = find_patterns(source(pages), one, *options, &hidden);
    ASSERT_TRUE(r);
    for (SearchMatch& m : r->matches) one_by_one.matches.push_back(std::move(m));
    for (const std::uint32_t q : r->pages_without_text) one_by_one.pages_without_text.push_back(q);
  }
  ASSERT_EQ(all->matches.size(), one_by_one.matches.size());
  // Nine of the 60 pages show nothing, so the shown texts hold 51 × 3 = 153 finds. Passing 180
  // needs finds from the hidden content.
  EXPECT_GT(all->matches.size(), 3 * list.size());
  for (std::size_t i = 0; i < all->matches.size(); ++i) {
    const SearchMatch& a = all->matches[i];
    const SearchMatch& b = one_by_one.matches[i];
    EXPECT_EQ(std::tie(a.id, a.text, a.rectangles, a.kind, a.page, a.first, a.end, a.unseen),
              std::tie(b.id, b.text, b.rectangles, b.kind, b.page, b.first, b.end, b.unseen))
        << i;
  }
  EXPECT_EQ(all->pages_without_text, one_by_one.pages_without_text);

  // The first failure in the list's order wins: an unreadable page, or the
  // limit passed on a page before it.
  std::map<std::uint32_t, ExtractedPageText> many;
  std::string text;
  for (int i = 0; i < 100; ++i) text += "a ";
  std::vector<std::uint32_t> order;
  for (std::uint32_t p = 0; p < 60; ++p) {
    many.emplace(p, page_of(text));
    order.push_back(p);
  }
  const auto a = search_options(obj(R"({"termos":["a"]})"));
  ASSERT_TRUE(a);
  const std::string limit = "mais de 5000 ocorrências: escolha menos padrões ou menos páginas";
  struct Case {
    std::uint32_t unreadable;         // a page whose shown text fails, or 99
    std::uint32_t hidden_unreadable;  // a page whose whole content fails, or 99
    std::string error;
  };
  const std::string unreadable = ": the document could not be parsed";
  // With 100 finds a page, indexes 0 to 49 hold exactly 5000 and index 50 passes the limit at the
  // latest. A page failing at 20 is met before that, one at 55 after it. At 50 the shown text
  // already passes the limit, so the failing content of that page does not matter.
  for (const Case& c : {Case{99, 99, limit}, Case{55, 99, limit}, Case{20, 99, "página 21" + unreadable},
                        Case{99, 7, "página 8" + unreadable}, Case{7, 3, "página 4" + unreadable},
                        Case{99, 50, limit}, Case{99, 51, limit}}) {
    auto shown = many;
    // Pages stop at 59, so erasing 99 removes nothing and that source stays whole.
    shown.erase(c.unreadable);
    auto content = many;
    content.erase(c.hidden_unreadable);
    const PageTextSource in_content = source(content);
    const auto r = find_patterns(source(shown), order, *a, &in_content);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message, c.error);
  }
}

// The whole content may part words where the shown text does not: a find
// there whose glyphs the page shows is a visible occurrence, under the
// shown text's glyphs; a copy the page does not show stays unseen.
TEST(FindPatterns, AFindOfTheWholeContentThatThePageShowsIsVisible) {
  const ExtractedPageText shown = page_of("x anabeto");
  ExtractedPageText whole = page_of("x anabeto\n\n\nana beto");
  whole.space_before[4] = 1;  // the b of the first line
  const auto options = search_options(obj(R"({"termos":["ana beto"]})"));
  ASSERT_TRUE(options);
  const PageTextSource hidden = source({{0, whole}});
  const std::vector<std::uint32_t> list{0};
  const auto r = find_patterns(source({{0, shown}}), list, *options, &hidden);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->matches.size(), 2u);
  const SearchMatch& seen = r->matches[0];
  // The range is half open, over the shown glyphs: x is 0 and "anabeto" is 1 to 7, so the end is
  // 8. The text is the shown one, without the space.
  EXPECT_EQ(std::tie(seen.id, seen.text, seen.first, seen.end, seen.unseen),
            std::make_tuple(std::string("1:1"), std::string("anabeto"), std::size_t{1},
                            std::size_t{8}, false));
  EXPECT_EQ(seen.rectangles, (std::vector<Rect>{{20, 0, 90, 12}}));
  const SearchMatch& below = r->matches[1];
  // The "o" marks a glyph number of the whole content: the first line takes 0 to 7, so the copy
  // below starts at 8.
  EXPECT_EQ(std::tie(below.id, below.unseen), std::make_tuple(std::string("1:o8"), true));
}

TEST(PatternText, SeparatorsAndOrigins) {
  ExtractedPageText p = page_of("ab c\nd");
  p.spans[1].text = "b\tx";
  const PatternText t = build_pattern_text(p);
  EXPECT_EQ(t.chars, U"ab x c d");
  // The characters of one span share its glyph, so "b", the tab turned space and "x" all give 1.
  // Separators added between words or lines have no glyph and give -1.
  EXPECT_EQ(t.origin, (std::vector<std::int64_t>{0, 1, 1, 1, -1, 2, -1, 3}));
  EXPECT_EQ(glyph_range_of(t, {4, 5}), std::nullopt);
  // Characters 2 to 6 have origins 1, 1, -1, 2, -1. The separators are skipped, which leaves
  // glyphs 1 and 2.
  EXPECT_EQ(glyph_range_of(t, {2, 7}), (GlyphRange{1, 3}));
}

TEST(Report, RoundingAndKeys) {
  // Rounding works on what the float really holds: 12.345f is slightly above its decimal and goes
  // up, 1.005f slightly below and goes down. JSON has no infinity, so null is written.
  EXPECT_EQ(json_text(rect_to_json_rounded({12.345f, -12.345f, 1.005f, std::numeric_limits<float>::infinity()})),
            "[12.35,-12.35,1.0,null]");
  SearchResult r;
  r.matches.push_back(SearchMatch{"1:0", "ab", {{0, 0, 10, 12}}, "termo", 0, 0, 2});
  r.matches.push_back(SearchMatch{"2:4", "x", {{1, 2, 3, 4}}, "cpf", 1, 4, 5});
  r.matches.push_back(SearchMatch{"2:9", "y", {{1, 2, 3, 4}}, "cpf", 1, 9, 10});
  r.pages_without_text = {3};
  EXPECT_EQ(json_text(localizar_full_report(r)),
            R"({"ocorrencias":[{"glifos":[0,2],"id":"1:0","pagina":1,"retangulos":[[0.0,0.0,10.0,12.0]],"texto":"ab","tipo":"termo"},)"
            R"({"glifos":[4,5],"id":"2:4","pagina":2,"retangulos":[[1.0,2.0,3.0,4.0]],"texto":"x","tipo":"cpf"},)"
            R"({"glifos":[9,10],"id":"2:9","pagina":2,"retangulos":[[1.0,2.0,3.0,4.0]],"texto":"y","tipo":"cpf"}],)"
            R"("paginas_sem_texto":[4],"por_tipo":{"cpf":2,"termo":1}})");
  EXPECT_EQ(json_text(localizar_full_report(SearchResult{})),
            R"({"ocorrencias":[],"paginas_sem_texto":[],"por_tipo":{}})");
}

}  // namespace
