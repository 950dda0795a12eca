/*
 * Reads the pieces of both cross-reference forms: the three tokens of a table entry from a lexer,
 * and the binary row of a stream, which read_row turns into numbers and row_entry into an entry or
 * nothing.
 */
#include "xref/xref_tokens.hpp"

#include "base/checked.hpp"

namespace varnosta::pdf::xref_detail {

std::optional<std::uint64_t> parse_decimal(Bytes token) {
  if (!token.empty() && token[0] == '+') token = token.subspan(1);
  if (token.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (std::uint8_t b : token) {
    if (b < '0' || b > '9') return std::nullopt;
    // Both steps are checked, so a token such as 18446744073709551616 gives nothing instead of
    // wrapping to 0.
    auto times_ten = base::checked_mul<std::uint64_t>(value, 10);
    if (!times_ten) return std::nullopt;
    auto sum = base::checked_add<std::uint64_t>(*times_ten, b - '0');
    if (!sum) return std::nullopt;
    value = *sum;
  }
  return value;
}

std::uint16_t entry_generation(Bytes token) {
  auto value = parse_decimal(token);
  // 70000 passes here and is clamped to 65535, while 4294967296 gives 0.
  if (!value || *value > 4294967295u) return 0;
  return clamp_generation(*value);
}

EntryTokens read_entry_tokens(CosLexer& lexer) {
  EntryTokens tokens;
  skip_whitespace_and_comments(lexer);
  tokens.start = lexer.pos;
  tokens.offset = lex_take_while(lexer);
  skip_whitespace_and_comments(lexer);
  tokens.generation = lex_take_while(lexer);
  skip_whitespace_and_comments(lexer);
  tokens.kind = lex_take_while(lexer);
  return tokens;
}

RowFields read_row(Bytes row, const std::array<std::uint8_t, 3>& widths) {
  std::uint64_t values[3] = {1, 0, 0};
  std::size_t pos = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (widths[i] == 0) continue;
    std::uint64_t v = 0;
    // Bytes are big-endian: widths {0, 2, 1} over 01 2C 05 give kind 1, field2 300 and field3 5. A
    // field wider than eight bytes keeps its low 64 bits.
    for (std::size_t k = 0; k < widths[i]; ++k) v = (v << 8) | row[pos + k];
    pos += widths[i];
    values[i] = v;
  }
  return {values[0], values[1], values[2]};
}

std::optional<XrefEntry> row_entry(const RowFields& fields) {
  switch (fields.kind) {
    case 0:
      return XrefEntry{XrefFree{clamp_generation(fields.field3)}};
    case 1:
      if (fields.field2 == 0) return std::nullopt;
      return XrefEntry{XrefInUse{fields.field2, clamp_generation(fields.field3)}};
    case 2:
      return XrefEntry{XrefCompressed{clamp_u32(fields.field2), clamp_u32(fields.field3)}};
    default:
      return std::nullopt;
  }
}

}  // namespace varnosta::pdf::xref_detail
