/*
 * Looks up entries by tag and reads their values as unsigned numbers. The tag-specific functions
 * first search the sorted entries, then convert through ifd_entry_unsigned, so the rules on signs
 * and types sit in one place.
 */
#include "tiff/tiff_ifd_entry.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace varnosta::tiff {

namespace {

constexpr std::uint16_t tag_bits_per_sample = 258;
constexpr std::uint16_t tag_orientation = 274;

}  // namespace

const TiffIfdEntry* find_ifd_entry(std::span<const TiffIfdEntry> entries, std::uint16_t tag) {
  auto it = std::lower_bound(entries.begin(), entries.end(), tag,
                             [](const TiffIfdEntry& e, std::uint16_t t) { return e.tag < t; });
  // lower_bound gives the first tag not below the wanted one: among 256, 258 and 274, a search for
  // 270 lands on 274 and must be refused.
  if (it == entries.end() || it->tag != tag) return nullptr;
  return &*it;
}

std::optional<std::uint64_t> ifd_entry_unsigned(const TiffIfdEntry& entry, std::uint64_t i) {
  return std::visit(
      [i](const auto& v) -> std::optional<std::uint64_t> {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, TiffText>) {
          return std::nullopt;
        } else {
          using E = typename V::element_type;
          if constexpr (!std::is_integral_v<E>) {
            return std::nullopt;
          } else {
            if (i >= v.elements.size()) return std::nullopt;
            E e = v.elements[static_cast<std::size_t>(i)];
            if constexpr (std::is_signed_v<E>) {
              // Without this check the cast below would turn -1 into 18446744073709551615.
              if (e < 0) return std::nullopt;
            }
            return static_cast<std::uint64_t>(e);
          }
        }
      },
      entry.value);
}

std::vector<std::uint64_t> ifd_entry_unsigned_list(const TiffIfdEntry& entry) {
  std::vector<std::uint64_t> out;
  if (std::holds_alternative<TiffText>(entry.value)) return out;
  const std::uint64_t count = tiff_value_count(entry.value);
  for (std::uint64_t i = 0; i < count; ++i) {
    auto v = ifd_entry_unsigned(entry, i);
    // Stops instead of skipping, so positions stay true: signed shorts 8, -1, 8 give just 8.
    if (!v) break;
    out.push_back(*v);
  }
  return out;
}

std::optional<std::uint16_t> tiff_orientation(std::span<const TiffIfdEntry> entries) {
  const TiffIfdEntry* entry = find_ifd_entry(entries, tag_orientation);
  if (entry == nullptr) return std::nullopt;
  auto v = ifd_entry_unsigned(*entry, 0);
  if (!v) return std::nullopt;
  // Clamped before narrowing: 65537 becomes 65535, where a bare cast would give 1.
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(*v, 65535));
}

std::optional<std::vector<std::uint64_t>> tiff_bits_per_sample(
    std::span<const TiffIfdEntry> entries) {
  const TiffIfdEntry* entry = find_ifd_entry(entries, tag_bits_per_sample);
  if (entry == nullptr) return std::nullopt;
  // An entry without usable numbers, such as text, gives an empty list, which differs from a
  // missing tag.
  return ifd_entry_unsigned_list(*entry);
}

}  // namespace varnosta::tiff
