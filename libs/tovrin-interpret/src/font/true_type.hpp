#pragma once

#include "tovrin-interpret/fonts.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// What the kind loaders share with the Type 1 path: decoded program
// streams, the standard substitute of a dictionary, and sfnt reading.
namespace tovrin::interpret::detail {

// The decoded bytes of a descriptor's program stream.
std::optional<std::vector<std::uint8_t>> decoded_program(const syntax::SyntaxStream& stream);
// The standard substitute by name, else by description (approximate).
std::shared_ptr<Type1Font> standard_substitute(const InterpContext& context, const syntax::SyntaxDict& font,
                                               const syntax::SyntaxDict* descriptor);
// The post names of face 0 in glyph order (version 1 and 2.0 tables).
std::vector<std::pair<std::uint32_t, std::string>> sfnt_post_names(std::span<const std::uint8_t> sfnt);
// The bytes of a table of face 0.
std::optional<std::span<const std::uint8_t>> sfnt_table(std::span<const std::uint8_t> sfnt, std::uint32_t tag);
inline constexpr std::uint32_t sfnt_tag(const char (&t)[5]) {
  return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
         (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint8_t(t[3]);
}
// A name's letters and digits, lower-cased.
std::string folded_letters(std::string_view text);

}  // namespace tovrin::interpret::detail
