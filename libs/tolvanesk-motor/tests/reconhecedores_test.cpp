#include "funcoes/padroes/reconhecedores.hpp"

#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tolvanesk::motor;

std::u32string u32(std::string_view s) {
  std::u32string out;
  for (std::size_t pos = 0; pos < s.size();) out.push_back(base::decode_utf8_lossy(s, pos));
  return out;
}

std::string utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) base::append_utf8(out, c);
  return out;
}

// The texts that the recogniser finds in `text`.
std::vector<std::string> found(PatternKind kind, std::string_view text) {
  const std::u32string t = u32(text);
  std::vector<std::string> out;
  for (const CharRange& r : recognise_pattern(kind, t)) out.push_back(utf8(std::u32string_view(t).substr(r.start, r.end - r.start)));
  return out;
}

using List = std::vector<std::string>;

struct Case {
  std::string_view text;
  List want;
};

void check(PatternKind kind, std::span<const Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(found(kind, c.text), c.want) << pattern_kind_name(kind) << ": " << c.text;
}

TEST(Recognisers, Cpf) {
  const Case cases[] = {
      {"CPF 529.982.247-25.", {"529.982.247-25"}},
      {"52998224725", {"52998224725"}},
      {"529.982.24725", {}},          // two separators
      {"111.111.111-11", {}},         // all digits equal
      {"529.982.247-24", {}},         // wrong second check digit
      {"529.982.247-15", {}},         // wrong first check digit
      {"ABC529.982.247-25", {}},      // glued to letters
      {"529.982.247-250", {}},        // not a whole token
      {"529.982.247\u201325 e 52998224725", {"529.982.247\u201325", "52998224725"}},
      {"529982247-25", {}},           // one separator
  };
  check(PatternKind::Cpf, cases);
}

TEST(Recognisers, Cnpj) {
  const Case cases[] = {
      {"11.222.333/0001-81", {"11.222.333/0001-81"}},
      {"11222333000181", {"11222333000181"}},
      {"11.222.333/0001-82", {}},
      {"12.ABC.345/01DE-35", {"12.ABC.345/01DE-35"}},
      {"12ABC34501DE35", {}},         // capitals only when punctuated
      {"12.abc.345/01de-35", {}},     // lower case never
      {"00.000.000/0000-00", {}},     // all equal
      {"11.222.333/000181", {}},      // three separators
  };
  check(PatternKind::Cnpj, cases);
}

TEST(Recognisers, Email) {
  const Case cases[] = {
      {"Escreva para ana.souza@exemplo.com.br.", {"ana.souza@exemplo.com.br"}},
      {"x@dominio.c", {}},             // one-letter last label
      {"x@localhost", {}},             // no dot
      {"@exemplo.com", {}},            // nothing before the at sign
      {"._%@exemplo.com", {}},         // only extra characters
      {"joão+tag@correio.org e b@c.de", {"joão+tag@correio.org", "b@c.de"}},
      {"a@b.c0", {}},                  // last label must be letters
      {"a@b..com", {}},
      {"a@sub-dominio.exemplo.com", {"a@sub-dominio.exemplo.com"}},
  };
  check(PatternKind::Email, cases);
}

TEST(Recognisers, Telephone) {
  const Case cases[] = {
      {"(11) 98765-4321", {"(11) 98765-4321"}},
      {"11 98765-4321", {"11 98765-4321"}},
      {"+55 11 98765-4321", {"+55 11 98765-4321"}},
      {"3456-7890", {"3456-7890"}},
      {"0800 123 4567", {"0800 123 4567"}},
      {"98765432", {}},
      {"tel: 98765432", {"98765432"}},
      {"Celular nº 987654321", {"987654321"}},
      {"Celular no 987654321", {"987654321"}},
      {"(01) 2345-6789", {"2345-6789"}},
      {"radiotelefone 98765432", {}},
      // +55 with a contiguous number and no area code is no number; its "55"
      // then reads as an area code.
      {"+55 98765432", {"55 98765432"}},
      {"+54 11 98765-4321", {"11 98765-4321"}},
      {"0800 123 45678", {}},
      {"1234-5678", {}},               // a local number starts with 2 to 9
      {"98765-43210", {}},
  };
  check(PatternKind::Telefone, cases);
}

TEST(Recognisers, Rg) {
  const Case cases[] = {
      {"12.345.678-X", {"12.345.678-X"}},
      {"doc 1.234.567-8", {"1.234.567-8"}},
      {"123456789", {}},
      {"RG 123456789", {"123456789"}},
      {"R.G. 123456789", {"123456789"}},
      {"identidade: 12345678-9", {"12345678-9"}},
      {"RG nº 123456789", {"123456789"}},
      {"RG no 123456789", {"123456789"}},
      {"Cédula de Identidade 1234567X", {"1234567X"}},
      {"RG 1234", {}},                 // fewer than five digits
      {"RG 123456789012345", {}},      // more than fourteen
      {"PRG 123456789", {}},           // the keyword must be a whole word
  };
  check(PatternKind::Rg, cases);
}

TEST(Recognisers, Cep) {
  const Case cases[] = {
      {"01310-100", {"01310-100"}},
      {"01310100", {}},
      {"CEP 01310100", {"01310100"}},
      {"cep: 01310100", {"01310100"}},
      {"Cep:01310100", {"01310100"}},
      {"01.310-100", {"01.310-100"}},
      {"013101000", {}},
      {"CEP 01310-100 e 01.310-100", {"01310-100", "01.310-100"}},
  };
  check(PatternKind::Cep, cases);
}

TEST(Recognisers, KeywordTest) {
  constexpr std::u32string_view kw[] = {U"rg"};
  const std::u32string t = U"rg #: 1";
  EXPECT_TRUE(keyword_precedes(t, t.size() - 1, kw));
  const std::u32string far = U"rg ......... 1";  // more than eight separators
  EXPECT_FALSE(keyword_precedes(far, far.size() - 1, kw));
  EXPECT_FALSE(keyword_precedes(U"1", 0, kw));
}

TEST(Recognisers, WeightedDigitSum) {
  const std::uint8_t d[] = {5, 2, 9};
  EXPECT_EQ(weighted_digit_sum(d, 3), 5u * 4 + 2u * 3 + 9u * 2);
}

TEST(Recognisers, LetterOrDigit) {
  EXPECT_TRUE(is_pattern_letter_or_digit(U'a'));
  EXPECT_TRUE(is_pattern_letter_or_digit(U'\u00e9'));
  EXPECT_TRUE(is_pattern_letter_or_digit(U'\u00b2'));  // numeric, above U+00B1
  EXPECT_TRUE(is_pattern_letter_or_digit(U'\u00aa'));  // alphabetic, above U+00A9
  EXPECT_FALSE(is_pattern_letter_or_digit(U'-'));
  EXPECT_FALSE(is_pattern_letter_or_digit(U'\u00a9'));
}

}  // namespace
