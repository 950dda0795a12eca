#pragma once

#include "tovrin-syntax/typed_access.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// The list-shaped reads of dictionary entries and arrays that the content
// interpreter takes its parameters with: numbers up to the first element
// that is not one, pairs of numbers, exact counts, and elements with their
// references left unresolved.
namespace tovrin::syntax {

// A number with integer and real kept apart.
template <>
std::optional<SyntaxNumber> syntax_read_target<SyntaxNumber>(SyntaxReader& reader, const SyntaxContext& context);

// The elements read as 32-bit reals, up to the end of the array or the
// first element that is not a number.
std::vector<float> syntax_array_collect_numbers(const SyntaxArray& array);
// The same as 64-bit reals.
std::vector<double> syntax_array_collect_doubles(const SyntaxArray& array);
// Pairs of reals read two at a time; a last number without a partner, or a
// non-number, ends the list.
std::vector<std::pair<float, float>> syntax_array_collect_pairs(const SyntaxArray& array);
// Exactly `out.size()` numbers: the array must begin with that many and no
// further number may follow them.
bool syntax_array_exact_numbers(const SyntaxArray& array, std::span<double> out);

std::optional<SyntaxNumber> syntax_dict_get_numeric(const SyntaxDict& dict, std::string_view key);
std::optional<std::vector<float>> syntax_dict_get_number_list(const SyntaxDict& dict, std::string_view key);
std::optional<std::vector<std::pair<float, float>>> syntax_dict_get_number_pairs(const SyntaxDict& dict,
                                                                                 std::string_view key);

// Exactly N numbers (2, 3, 4, 6 or 9), each read as a 32-bit real.
template <std::size_t N>
std::optional<std::array<float, N>> syntax_dict_get_numbers(const SyntaxDict& dict, std::string_view key) {
  auto array = syntax_dict_get_typed<SyntaxArray>(dict, key);
  if (!array) return std::nullopt;
  std::array<double, N> wide{};
  if (!syntax_array_exact_numbers(*array, wide)) return std::nullopt;
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<float>(wide[i]);
  return out;
}

// Six numbers under the same rule, kept in 64-bit precision.
std::optional<std::array<double, 6>> syntax_dict_get_matrix(const SyntaxDict& dict, std::string_view key);
// Exactly two booleans.
std::optional<std::array<bool, 2>> syntax_dict_get_bool_pair(const SyntaxDict& dict, std::string_view key);
// Unsigned 16-bit integers up to the first element that is not one.
std::optional<std::vector<std::uint16_t>> syntax_dict_get_u16_list(const SyntaxDict& dict, std::string_view key);

// One element of an array as written: a reference is given as its
// identifier, unresolved; anything else as the object read.
struct SyntaxElement {
  std::optional<ObjectId> reference;
  std::optional<SyntaxObject> object;
};
// The next element, or nothing at the end of the array.
std::optional<SyntaxElement> syntax_array_next_unresolved(SyntaxArrayIter& iter);

}  // namespace tovrin::syntax
