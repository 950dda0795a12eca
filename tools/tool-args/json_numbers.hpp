#pragma once

// Whole numbers read from the tools' JSON requests. JSON's own get casts
// any number it holds to the integer type asked for: a fraction, a negative
// into an unsigned or a number out of range is undefined there, or comes out
// as some other number.

#include "base/checked.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

namespace tool_args {

// The number as T when it is a whole number T holds; none otherwise (a
// fraction, out of range, or not a number).
template <std::integral T>
std::optional<T> whole_number(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return base::narrow<T>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return base::narrow<T>(value.get<std::int64_t>());
  return std::nullopt;
}

template <typename T>
inline constexpr bool is_integer_list = false;
template <std::integral T>
inline constexpr bool is_integer_list<std::vector<T>> = true;
template <std::integral T, std::size_t N>
inline constexpr bool is_integer_list<std::array<T, N>> = true;

// False when get<T>() would cast a number T cannot hold exactly: T an
// integer type (or a list of them) and the value a number that is not a
// whole one in T's range. Every other value is left to get, which refuses a
// wrong type itself.
template <typename T>
bool holds_exactly(const nlohmann::json& value) {
  if constexpr (std::integral<T> && !std::same_as<T, bool>) {
    return !value.is_number() || whole_number<T>(value).has_value();
  } else if constexpr (is_integer_list<T>) {
    if (!value.is_array()) return true;
    for (const nlohmann::json& e : value) {
      if (!holds_exactly<typename T::value_type>(e)) return false;
    }
    return true;
  } else {
    return true;
  }
}

}  // namespace tool_args
