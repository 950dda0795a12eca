#pragma once

// Tables of glyph names laid out without pointers: one block of characters
// and each entry's start in it. Built-in tables of this form sit in read-only
// data as they are, with nothing for the loader to relocate at start-up.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tovrin::interpret {

template <std::size_t Bytes, std::size_t Count>
struct NameTable {
  char chars[Bytes];
  std::uint32_t starts[Count + 1];

  static constexpr std::size_t size() { return Count; }

  // An empty entry is an absent one (no glyph name is empty).
  constexpr std::string_view operator[](std::size_t i) const {
    return {chars + starts[i], static_cast<std::size_t>(starts[i + 1] - starts[i])};
  }

  constexpr std::optional<std::string_view> at_code(std::uint8_t code) const {
    const std::string_view name = (*this)[code];
    if (name.empty()) return std::nullopt;
    return name;
  }

  // The entry equal to `name` among the sorted entries [first, last).
  constexpr std::optional<std::size_t> find(std::string_view name, std::size_t first = 0,
                                            std::size_t last = Count) const {
    const std::size_t end = last;
    while (first < last) {
      const std::size_t middle = first + (last - first) / 2;
      if ((*this)[middle] < name) {
        first = middle + 1;
      } else {
        last = middle;
      }
    }
    if (first == end || (*this)[first] != name) return std::nullopt;
    return first;
  }
};

}  // namespace tovrin::interpret
