#pragma once

#include "a11y/tagging_errors.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

// Dissolving a table's tags: the Table becomes a Div, its row groups and
// rows Div, its cells and caption P (or Div when they hold further
// elements), and the attribute objects owned by Table go. Marked content,
// the parent tree and page content are not touched.
namespace varnosta::a11y {

// Distinct indirect elements one dissolve may visit, and the nesting of
// kids below one of them.
inline constexpr std::size_t table_visit_limit = 100000;
inline constexpr std::size_t table_kids_depth_limit = 256;

// The state of one dissolve.
struct RetagContext {
  pdf::CosDictionary role_map;
  std::vector<pdf::CosObjectId> queue;
  const pdf::CosDocument& document;
  std::uint64_t retyped = 0;
};

// The number of elements retyped.
std::expected<std::uint64_t, TableTagError> dissolve_table(pdf::CosDocument& document,
                                                           pdf::CosObjectId table);

// A rewritten copy of a table part; none for an element that is not one.
std::expected<std::optional<pdf::CosDictionary>, TableTagError> retag_table_part(
    RetagContext& context, const pdf::CosDictionary& element, bool also_table, std::size_t depth);

std::expected<pdf::CosObject, TableTagError> retag_kids(RetagContext& context, const pdf::CosObject& kids,
                                                       std::size_t depth);

}  // namespace varnosta::a11y
