#pragma once

#include "pdf/parser.hpp"
#include "pdf/xref.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// Tokens and rows shared by the cross-reference readers and lookups.
namespace varnosta::pdf::xref_detail {

using Bytes = std::span<const std::uint8_t>;

// Decimal digits with one optional leading '+', at least one digit, no
// overflow of 64 bits.
std::optional<std::uint64_t> parse_decimal(Bytes token);

// The generation of a table entry: a decimal number of 32 bits or 0, at most
// 65535.
std::uint16_t entry_generation(Bytes token);

// The three tokens of one table entry, each a run of regular bytes after
// white space and comments; `start` is where the offset token begins.
struct EntryTokens {
  std::uint64_t start = 0;
  Bytes offset;
  Bytes generation;
  Bytes kind;
};
EntryTokens read_entry_tokens(CosLexer& lexer);

// Whether a token is the single byte `c`.
inline bool is_single(Bytes token, char c) {
  return token.size() == 1 && token[0] == static_cast<std::uint8_t>(c);
}

inline bool token_equals(Bytes token, std::string_view text) {
  return token.size() == text.size() &&
         std::equal(token.begin(), token.end(), text.begin(),
                    [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

// The three fields of one cross-reference stream row; a field of width 0
// takes its default (1 for the kind, 0 for the others).
struct RowFields {
  std::uint64_t kind = 1;
  std::uint64_t field2 = 0;
  std::uint64_t field3 = 0;
};
// `row` holds at least widths[0] + widths[1] + widths[2] bytes.
RowFields read_row(Bytes row, const std::array<std::uint8_t, 3>& widths);

// The entry a row gives in a lookup: nothing for kind 1 with offset 0 and for
// kinds above 2.
std::optional<XrefEntry> row_entry(const RowFields& fields);

inline std::uint16_t clamp_generation(std::uint64_t v) {
  return v > 65535 ? std::uint16_t{65535} : static_cast<std::uint16_t>(v);
}
inline std::uint32_t clamp_u32(std::uint64_t v) {
  return v > 4294967295u ? std::uint32_t{4294967295u} : static_cast<std::uint32_t>(v);
}

}  // namespace varnosta::pdf::xref_detail
