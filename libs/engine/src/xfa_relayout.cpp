/*
 * Lays an XFA form out again when a changed field can affect the layout, then redraws the field
 * appearances. The result has three outcomes: empty when no new layout was made, a possibly empty
 * list of warnings when one was, and an error text when loading, layout or drawing failed.
 */
#include "engine/xfa_relayout.hpp"

#include "engine/xfa_bridges.hpp"
#include "xfa/layout_and_write.hpp"
#include "xfa/layout_record.hpp"
#include "xfa/xfa_form.hpp"

#include <memory>
#include <utility>

namespace varnosta::engine {

std::expected<std::optional<std::vector<std::string>>, std::string> relayout_changed_xfa_text(
    pdf::CosDocument& working, const xfa::XfaForm* form, std::span<const forms::FormField> fields) {
  if (!xfa::read_layout_record(working)) return std::nullopt;
  // A form loaded here lives until the step ends.
  std::shared_ptr<const xfa::XfaForm> loaded;
  for (const forms::FormField& field : fields) {
    // Radio buttons, push buttons and signatures: the kinds with bit 2 set.
    if ((static_cast<std::uint8_t>(field.kind) & 2u) != 0) continue;
    const std::optional<std::string> path = changed_field_som_path(working, field);
    if (!path) continue;
    if (form == nullptr) {
      auto template_loaded = xfa::load_form_template(working);
      if (!template_loaded) return std::unexpected(xfa::fmt_xfa_error(template_loaded.error()));
      loaded = std::move(template_loaded->form);
      // Later fields reuse this form, so the template is loaded at most once, and only after a
      // changed field is found.
      form = loaded.get();
    }
    if (!xfa::is_growable_text_field(*form, *path) && !xfa::is_embedded_path(*form, *path)) continue;
    auto report = xfa::layout_and_write(working, *form);
    if (!report) return std::unexpected(xfa::fmt_xfa_error(report.error()));
    // Must follow the layout, because it reads the fields afresh from the document just written.
    if (std::optional<std::string> message = refresh_field_appearances(working)) {
      return std::unexpected(std::move(*message));
    }
    // The layout covers the whole form rather than this field, so the first field that calls for
    // it ends the search.
    return std::optional<std::vector<std::string>>(std::move(report->warnings));
  }
  return std::nullopt;
}

}  // namespace varnosta::engine
