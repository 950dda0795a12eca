/*
 * Reorders, reverses and turns pages chosen by zero-based index. The editing functions first list
 * the pages and check the indices through checked_pages. Moving and reversing then shuffle the
 * list in memory and hand it to rebuild_page_tree, which writes the new order. Turning leaves the
 * order alone and stores the changed page objects one by one.
 */
#include "organize/page_order.hpp"

#include "organize/page_tree.hpp"

#include "cos_access.hpp"

#include <algorithm>
#include <unordered_map>

namespace varnosta::organize {
namespace {

using namespace detail;

// Brings an angle into 0 to 359. In C++ the remainder takes the sign of the dividend, so -90 gives
// -90 here and needs 360 added to become 270.
std::int64_t reduce_degrees(std::int64_t value) {
  const std::int64_t r = value % 360;
  return r < 0 ? r + 360 : r;
}

OrganizeResult<std::vector<PageEntry>> checked_pages(const pdf::CosDocument& document,
                                                     std::span<const std::uint64_t> indices) {
  auto pages = list_page_refs(document);
  if (!pages) return pages;
  if (auto checked = check_page_indices(indices, pages->size()); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return pages;
}

// Gives document order without duplicates, which the binary search in move_pages and the count of
// distinct pages in reverse_pages both rely on.
std::vector<std::uint64_t> sorted_unique(std::span<const std::uint64_t> indices) {
  std::vector<std::uint64_t> sorted(indices.begin(), indices.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  return sorted;
}

}  // namespace

// An absent, unresolvable or non-integer value counts as 0, so a damaged entry reads as an upright
// page instead of failing the call.
std::int64_t page_rotate_value(const pdf::CosDocument& document, const pdf::CosObject* value) {
  const Held resolved = resolve_held(document, value);
  if (!resolved) return 0;
  return pdf::object_as_integer(*resolved).value_or(0);
}

// The target is a position among the pages that stay, not in the original list. With pages A B C D
// E, moving indices 3 and 1 to target 1 leaves A C E and gives A B D C E. The block keeps document
// order whatever order the caller named.
OrganizeResult<void> move_pages(pdf::CosDocument& document, std::span<const std::uint64_t> pages,
                                std::uint64_t target) {
  auto entries = checked_pages(document, pages);
  if (!entries) return std::unexpected(std::move(entries.error()));
  const std::vector<std::uint64_t> moved = sorted_unique(pages);
  std::vector<PageEntry> block;
  std::vector<PageEntry> rest;
  for (std::uint64_t i = 0; i < entries->size(); ++i) {
    if (std::binary_search(moved.begin(), moved.end(), i)) {
      block.push_back(std::move((*entries)[i]));
    } else {
      rest.push_back(std::move((*entries)[i]));
    }
  }
  // A target beyond the remaining pages is clamped, so the block lands at the end.
  const auto at = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(target, rest.size()));
  rest.insert(rest.begin() + at, std::make_move_iterator(block.begin()),
              std::make_move_iterator(block.end()));
  return rebuild_page_tree(document, rest);
}

// Swaps the chosen pages among their own positions; the others stay put. Choosing 1, 3 and 4 in A
// B C D E gives A E C D B. The same index given twice counts once towards the minimum of two.
OrganizeResult<void> reverse_pages(pdf::CosDocument& document,
                                   std::span<const std::uint64_t> pages) {
  auto entries = checked_pages(document, pages);
  if (!entries) return std::unexpected(std::move(entries.error()));
  const std::vector<std::uint64_t> selected = sorted_unique(pages);
  if (selected.size() < 2) {
    return std::unexpected(OrganizeError::with_message("reversing needs at least two pages"));
  }
  std::vector<PageEntry> picked;
  picked.reserve(selected.size());
  for (std::uint64_t i : selected) picked.push_back((*entries)[i]);
  for (std::size_t k = 0; k < selected.size(); ++k) {
    (*entries)[selected[k]] = std::move(picked[selected.size() - 1 - k]);
  }
  return rebuild_page_tree(document, *entries);
}

OrganizeResult<void> rotate_pages(pdf::CosDocument& document, std::span<const std::uint64_t> pages,
                                  std::int64_t angle) {
  if (angle % 90 != 0) {
    return std::unexpected(OrganizeError::with_message("rotation must be a multiple of 90 degrees"));
  }
  auto entries = checked_pages(document, pages);
  if (!entries) return std::unexpected(std::move(entries.error()));
  // Several places can share one page object, so turning it at one place would also turn it at the
  // others. Such a choice is refused before anything is stored.
  if (auto whole = check_repeated_pages_whole(*entries, pages); !whole) return whole;
  const std::int64_t delta = reduce_degrees(angle);
  // A page object that the tree lists at several places turns once for
  // all of them: its first listed index turns it, the others show it.
  std::unordered_map<CosObjectId, std::uint64_t, pdf::CosObjectIdHash> turned_at;
  for (const std::uint64_t index : pages) {
    const PageEntry& entry = (*entries)[index];
    // The skip applies to a different index of the same object. The same index given twice passes
    // and turns the page again, so 90 degrees named twice gives 180.
    if (const auto [at, fresh] = turned_at.emplace(entry.id, index); !fresh && at->second != index) continue;
    auto page = owned_dictionary_object(document, entry.id);
    if (!page) return std::unexpected(OrganizeError::from_pdf(std::move(page.error())));
    // The page is read from the document again here, so its own value includes an earlier turn
    // from this loop. The inherited value from the listing serves when the page has none.
    const CosObject* own = page->dict()->get("Rotate");
    const std::int64_t current =
        page_rotate_value(document, own != nullptr ? own : entry.attributes.get("Rotate"));
    // Reducing before adding keeps the sum at 718 or less, so a huge stored value can't overflow.
    // A page at 270 turned by -90 adds 270 to 270, and 540 reduces to 180.
    const std::int64_t turned = reduce_degrees(reduce_degrees(current) + delta);
    pdf::dict_set(*page->dict(), "Rotate", CosObject::integer(turned));
    if (auto stored = store(document, entry.id, std::move(page->object)); !stored) {
      return std::unexpected(OrganizeError::from_pdf(std::move(stored.error())));
    }
  }
  return {};
}

// The result lies between 0 and 359, so the narrowing cast is exact. It isn't rounded to a quarter
// turn: a stored 45 comes back as 45.
OrganizeResult<std::uint32_t> effective_page_rotation(const pdf::CosDocument& document,
                                                      std::uint64_t page) {
  auto entries = list_page_refs(document);
  if (!entries) return std::unexpected(std::move(entries.error()));
  if (page >= entries->size()) return std::unexpected(OrganizeError::page_not_found(page));
  const std::int64_t value = page_rotate_value(document, (*entries)[page].attributes.get("Rotate"));
  return static_cast<std::uint32_t>(reduce_degrees(value));
}

}  // namespace varnosta::organize
