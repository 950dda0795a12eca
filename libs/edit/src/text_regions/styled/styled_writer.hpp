#pragma once

#include "content/pages.hpp"
#include "edit/edit_error.hpp"
#include "edit/styled_text.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace varnosta::edit {

using content::PageEntry;

// What the first half of a styled rewrite prepared for the writer.
struct StyledWriteInput {
  std::uint64_t page_index = 0;
  const PageEntry* page = nullptr;
  const TextParagraph* paragraph = nullptr;
  std::string_view text;
  const StyledTextRequest* request = nullptr;
  const pdf::CosDictionary* resources = nullptr;
  StyledPieces* pieces = nullptr;
  StyledTextFonts* fonts = nullptr;
  StyledTextGeometry geometry;
  std::uint64_t fallback_glyphs_per_font = 240;
};

// Fonts, line layout, the content of the new rows and the page's write
// back; the substitute face the fonts report.
std::expected<std::optional<std::string>, EditError> write_styled_text(pdf::CosDocument& document,
                                                                       const StyledWriteInput& in);

}  // namespace varnosta::edit
