#pragma once

#include "edit/edit_error.hpp"
#include "pdf/document.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

// The text blocks of a page as the engine shows them.
namespace varnosta::edit {

struct TextBlock {
  std::string text;
  bool box_known = false;
  // Two corners in user space.
  std::array<double, 4> box{};
};

// Whether the page (from 0) has a backdrop stream and no stream marked as
// its background.
std::expected<bool, EditError> backdrop_content(const pdf::CosDocument& document,
                                                std::uint64_t page_index);

}  // namespace varnosta::edit
