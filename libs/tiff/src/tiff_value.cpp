/*
 * Reads a value's field type and element count off the variant alternative it holds, without
 * touching the file bytes.
 */
#include "tiff/tiff_value.hpp"

#include <type_traits>

namespace varnosta::tiff {

TiffFieldType tiff_value_type(const TiffValue& value) {
  return std::visit([](const auto& v) { return std::decay_t<decltype(v)>::field_type; }, value);
}

std::uint64_t tiff_value_count(const TiffValue& value) {
  return std::visit(
      [](const auto& v) -> std::uint64_t {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, TiffText>) {
          // Text keeps no NUL, so "ab" counts 3.
          return v.text.size() + 1;
        } else {
          return v.elements.size();
        }
      },
      value);
}

}  // namespace varnosta::tiff
