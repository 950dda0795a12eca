#pragma once

#include "edit/edit_error.hpp"
#include "edit/styled_layout.hpp"
#include "edit/styled_request.hpp"
#include "edit/text_model.hpp"
#include "edit/thai_rows.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The font of every character of a styled replacement text, with what the
// page lacks added to it: the line's own font where it encodes the
// character, a sister font of its family, the complete embedded program
// of the line's font, Type 3 fallback glyphs, or a standard-14 font.
namespace varnosta::edit {

struct FontAssignment {
  std::vector<StyledChar> chars;
  // The BaseFont of the last standard-14 font added, if any.
  std::optional<std::string> substitute;
  ThaiShapingContext shaping;
};

struct StyledFontsInput {
  std::span<const StyleSource> pieces;
  const TextLine* default_line = nullptr;  // the paragraph's first line
  std::span<const TextLine> lines;         // by style source index
  std::string_view text;
  const StyledTextRequest* request = nullptr;
  const std::unordered_map<std::uint64_t, StyleRange>* styles = nullptr;
  std::uint64_t fallback_glyphs_per_font = 240;  // clamped to 1..240
};

// Fails at the first character no font can show, with the message that
// says which; fonts added before a failure stay in the document.
std::expected<FontAssignment, EditError> assign_styled_text_fonts(pdf::CosDocument& document,
                                                                  pdf::CosDictionary& font_entries, PageFonts& fonts,
                                                                  const StyledFontsInput& input);

}  // namespace varnosta::edit
