/*
 * Turns syntax arrays and dictionary entries into plain C++ values: number lists, pairs, a
 * six-number matrix, two booleans. The dictionary getters fetch an array by key, yield nothing
 * when that fails, and then walk it with an iterator of their own or through a collector. List
 * readers stop at the first element that does not fit and keep what came before it, while the
 * fixed-size readers refuse an array that is too short or has a further value of the same type.
 */
#include "tovrin-syntax/dict_values.hpp"

#include "tovrin-syntax/object_reader.hpp"

namespace tovrin::syntax {

template <>
std::optional<SyntaxNumber> syntax_read_target<SyntaxNumber>(SyntaxReader& reader, const SyntaxContext&) {
  return syntax_parse_number(reader);
}

namespace {

// The next element as a number; nothing at the end or at a non-number
// (which is consumed).
template <typename T>
std::optional<T> next_number(SyntaxArrayIter& iter) {
  if (iter.at_end()) return std::nullopt;
  return syntax_array_next_typed<T>(iter);
}

}  // namespace

// Stops for good at the first non-number, so [1 2 /A 3] gives {1, 2}. An empty array gives an
// empty list.
std::vector<float> syntax_array_collect_numbers(const SyntaxArray& array) {
  std::vector<float> out;
  SyntaxArrayIter iter(array);
  while (auto v = next_number<float>(iter)) out.push_back(*v);
  return out;
}

std::vector<double> syntax_array_collect_doubles(const SyntaxArray& array) {
  std::vector<double> out;
  SyntaxArrayIter iter(array);
  while (auto v = next_number<double>(iter)) out.push_back(*v);
  return out;
}

// Keeps complete pairs and drops a number left without a partner: [1 2 3] gives the single pair
// (1, 2).
std::vector<std::pair<float, float>> syntax_array_collect_pairs(const SyntaxArray& array) {
  std::vector<std::pair<float, float>> out;
  SyntaxArrayIter iter(array);
  for (;;) {
    auto lo = next_number<float>(iter);
    if (!lo) break;
    auto hi = next_number<float>(iter);
    if (!hi) break;
    out.emplace_back(*lo, *hi);
  }
  return out;
}

// Fills out from the front as it reads, so on false the span may already hold some of the array's
// numbers.
bool syntax_array_exact_numbers(const SyntaxArray& array, std::span<double> out) {
  SyntaxArrayIter iter(array);
  for (double& v : out) {
    auto n = next_number<double>(iter);
    if (!n) return false;
    v = *n;
  }
  if (iter.at_end()) return true;
  // A further number makes the value unreadable; anything else is ignored.
  return !syntax_array_next_typed<double>(iter).has_value();
}

std::optional<SyntaxNumber> syntax_dict_get_numeric(const SyntaxDict& dict, std::string_view key) {
  return syntax_dict_get_typed<SyntaxNumber>(dict, key);
}

std::optional<std::vector<float>> syntax_dict_get_number_list(const SyntaxDict& dict, std::string_view key) {
  auto array = syntax_dict_get_typed<SyntaxArray>(dict, key);
  if (!array) return std::nullopt;
  return syntax_array_collect_numbers(*array);
}

std::optional<std::vector<std::pair<float, float>>> syntax_dict_get_number_pairs(const SyntaxDict& dict,
                                                                                 std::string_view key) {
  auto array = syntax_dict_get_typed<SyntaxArray>(dict, key);
  if (!array) return std::nullopt;
  return syntax_array_collect_pairs(*array);
}

std::optional<std::array<double, 6>> syntax_dict_get_matrix(const SyntaxDict& dict, std::string_view key) {
  auto array = syntax_dict_get_typed<SyntaxArray>(dict, key);
  if (!array) return std::nullopt;
  // A failed read may leave this partly filled; it is local, so a caller sees six numbers or
  // nothing.
  std::array<double, 6> out{};
  if (!syntax_array_exact_numbers(*array, out)) return std::nullopt;
  return out;
}

std::optional<std::array<bool, 2>> syntax_dict_get_bool_pair(const SyntaxDict& dict, std::string_view key) {
  auto array = syntax_dict_get_typed<SyntaxArray>(dict, key);
  if (!array) return std::nullopt;
  SyntaxArrayIter iter(*array);
  std::array<bool, 2> out{};
  for (bool& b : out) {
    if (iter.at_end()) return std::nullopt;
    auto v = syntax_array_next_typed<bool>(iter);
    if (!v) return std::nullopt;
    b = *v;
  }
  if (iter.at_end()) return out;
  // A third boolean refuses the whole pair, but a third element of another type is ignored, as
  // with the matrix.
  if (syntax_array_next_typed<bool>(iter)) return std::nullopt;
  return out;
}

std::optional<std::vector<std::uint16_t>> syntax_dict_get_u16_list(const SyntaxDict& dict, std::string_view key) {
  auto array = syntax_dict_get_typed<SyntaxArray>(dict, key);
  if (!array) return std::nullopt;
  std::vector<std::uint16_t> out;
  SyntaxArrayIter iter(*array);
  while (auto v = next_number<std::uint16_t>(iter)) out.push_back(*v);
  return out;
}

// Hands out the next element without following a reference. Both fields of the result can be
// empty, which marks an element that could not be read, not the end of the array.
std::optional<SyntaxElement> syntax_array_next_unresolved(SyntaxArrayIter& iter) {
  if (iter.at_end()) return std::nullopt;
  SyntaxReader& reader = iter.reader;
  SyntaxElement element;
  // Must come before the object read: "5 0 R" begins with a number, and reading an object first
  // would give 5 and leave "0 R" behind.
  if (auto ref = syntax_read_reference(reader)) {
    element.reference = *ref;
    return element;
  }
  element.object = syntax_read_object(reader, iter.array.context);
  // After an unreadable element there is no known place to go on from, so the reader is moved to
  // the end and the next call returns nothing.
  if (!element.object) reader.position = reader.data.size();
  return element;
}

}  // namespace tovrin::syntax
