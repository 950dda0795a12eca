#include "colour_edits.hpp"

#include "edit/convert_colours.hpp"

#include <string>

namespace varnosta::engine {

std::optional<std::expected<void, EngineError>> run_colour_edit(pdf::CosDocument& working, const EditAction& action) {
  if (action.kind() != EditKind::ConvertColours) return std::nullopt;
  const ConvertColours& convert = *action.get_if<ConvertColours>();
  auto counts = edit::convert_page_colours(working, convert.pages, convert.options);
  if (!counts) return std::unexpected(EngineError::edit(std::move(counts.error())));
  if (counts->operators_rewritten == 0 && counts->images_converted == 0) {
    return std::unexpected(
        EngineError::edit(edit::EditError::with_message(std::string(edit::nothing_to_convert_message))));
  }
  return std::expected<void, EngineError>();
}

}  // namespace varnosta::engine
