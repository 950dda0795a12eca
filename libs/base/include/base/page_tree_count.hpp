#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Readers disagree on a damaged page tree: one whose walk met what is no
// node in a Kids array (a null, a number, an object that is no dictionary)
// or an inner node met again (a node listing itself or an ancestor).
// poppler, MuPDF and qpdf give its root's count of pages and show what they
// find of them, so its pages are the ones a walk found only where that count
// agrees. Every page list follows this one rule: a damaged tree whose root
// gives a count other than the pages found is refused, rather than taken as
// other pages than a reader shows.
namespace base {

// The refusal where the counts are not at hand.
inline constexpr std::string_view damaged_page_tree_text =
    "the page tree is damaged: its root counts other pages than its nodes hold";

// The refusal of a tree whose walk found `held` pages: none when the tree
// is whole, when its root gives no count (`root_count` is none or negative)
// or when that count is `held`.
inline std::optional<std::string> damaged_page_tree_refusal(bool damaged,
                                                            std::optional<std::int64_t> root_count,
                                                            std::uint64_t held) {
  if (!damaged || !root_count || *root_count < 0 ||
      static_cast<std::uint64_t>(*root_count) == held) {
    return std::nullopt;
  }
  return "the page tree is damaged: its root counts " + std::to_string(*root_count) +
         (*root_count == 1 ? " page" : " pages") + " and its nodes hold " + std::to_string(held);
}

}  // namespace base
