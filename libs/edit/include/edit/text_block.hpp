#pragma once

#include "edit/edit_error.hpp"
#include "pdf/document.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

// The regrouped text blocks of a page.
namespace varnosta::edit {

struct TextBlock {
  std::string text;
  bool box_known = false;
  // Two corners in user space.
  std::array<double, 4> box{};
};

// The page's text blocks, regrouped. Reading page text is not part of this
// build: this answers that it is not available.
std::expected<std::vector<TextBlock>, EditError> regroup_page_text(const pdf::CosDocument& document,
                                                                   std::uint64_t page_index);

// Whether the page still holds backdrop content. Not part of this build.
std::expected<bool, EditError> backdrop_content(const pdf::CosDocument& document,
                                                std::uint64_t page_index);

}  // namespace varnosta::edit
