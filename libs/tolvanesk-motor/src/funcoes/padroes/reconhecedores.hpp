#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The recognisers of personal data in the pattern text of a page (every
// white-space character already a plain space): each answers the character
// ranges it finds, ascending and without overlaps.
namespace tolvanesk::motor {

enum class PatternKind : std::uint8_t {
  Cpf = 0,
  Cnpj = 1,
  Email = 2,
  Telefone = 3,
  Rg = 4,
  Cep = 5,
};

// "cpf", "cnpj", "email", "telefone", "rg", "cep".
std::string_view pattern_kind_name(PatternKind kind);
std::optional<PatternKind> pattern_kind_by_name(std::string_view name);

struct CharRange {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const CharRange&, const CharRange&) = default;
};

std::vector<CharRange> recognise_pattern(PatternKind kind, std::u32string_view text);

std::vector<CharRange> find_cpfs(std::u32string_view text);
std::vector<CharRange> find_cnpjs(std::u32string_view text);
std::vector<CharRange> find_emails(std::u32string_view text);
std::vector<CharRange> find_telephones(std::u32string_view text);
std::vector<CharRange> find_rgs(std::u32string_view text);
std::vector<CharRange> find_ceps(std::u32string_view text);

// ASCII letters and digits, Unicode letters above U+00A9 and numbers above
// U+00B1: what may not touch a token.
bool is_pattern_letter_or_digit(char32_t c);

// Whether one of the keywords stands right before position p, over at most
// eight separators (space, "#", "-", ".", ":", "ª", "°", "º"); "nº" and "no"
// between keyword and number are passed too.
bool keyword_precedes(std::u32string_view text, std::size_t p, std::span<const std::u32string_view> keywords);

// The sum of digits[i] × (n + 1 − i) for i below n.
std::uint64_t weighted_digit_sum(std::span<const std::uint8_t> digits, std::size_t n);

}  // namespace tolvanesk::motor
