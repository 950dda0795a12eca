/*
 * Runs the colour conversion action on the working document and turns the counts it returns into a
 * result. An action of another kind gives nullopt, a conversion that changed nothing gives an
 * error, and one that changed something succeeds. What kept its colours is worded by one lambda,
 * whose text ends up in the error or in a document notice.
 */
#include "colour_edits.hpp"

#include "edit/convert_colours.hpp"
#include "pdf/document.hpp"

#include <fmt/format.h>

#include <string>

namespace varnosta::engine {

std::optional<std::expected<void, EngineError>> run_colour_edit(pdf::CosDocument& working, const EditAction& action) {
  if (action.kind() != EditKind::ConvertColours) return std::nullopt;
  const ConvertColours& convert = *action.get_if<ConvertColours>();
  auto counts = edit::convert_page_colours(working, convert.pages, convert.options);
  if (!counts) return std::unexpected(EngineError::edit(std::move(counts.error())));
  // Nonzero picks the detailed error when nothing was converted, and adds a notice when something
  // was.
  const std::uint64_t unreached =
      counts->images_left_unconverted + counts->colours_left + counts->pages_unread + counts->appearances_left +
      counts->forms_unread;
  // What keeps its colours, told in one list.
  const auto kept = [&] {
    // These two counts are printed even when 0, while the ones below join only when nonzero, so
    // the list is never blank.
    std::string out = fmt::format("{} images that could not be converted, {} shadings, patterns, inline images, "
                                  "inks of unknown colour or coloured Type 3 glyphs",
                                  counts->images_left_unconverted, counts->colours_left);
    if (counts->pages_unread != 0) {
      out += fmt::format(", {} pages whose content could not be read", counts->pages_unread);
    }
    if (counts->forms_unread != 0) {
      out += fmt::format(", {} forms whose content could not be read", counts->forms_unread);
    }
    if (counts->appearances_left != 0) {
      out += fmt::format(", {} comment appearances of annotations that other pages list too",
                         counts->appearances_left);
    }
    return out;
  };
  // Annotation colours alone are enough to succeed: 0 operators, 0 images and 3 annotation colours
  // pass this test.
  if (counts->operators_rewritten == 0 && counts->images_converted == 0 && counts->annotation_colours_converted == 0) {
    // Colours the conversion cannot reach are no "nothing to convert".
    if (unreached != 0) {
      return std::unexpected(EngineError::edit(edit::EditError::with_message(
          fmt::format("nothing on those pages could be converted; these keep their colours: {}", kept()))));
    }
    return std::unexpected(
        EngineError::edit(edit::EditError::with_message(std::string(edit::nothing_to_convert_message))));
  }
  // The conversion is told whole: what it could not reach keeps its colours
  // on pages that the answer would otherwise call converted.
  if (unreached != 0) {
    pdf::add_document_notice(working,
                             fmt::format("Some colours of the converted pages were left as they were: {}", kept()));
  }
  return std::expected<void, EngineError>();
}

}  // namespace varnosta::engine
