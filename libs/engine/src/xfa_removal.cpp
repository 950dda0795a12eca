/*
 * Takes the XFA data out of a PDF form and tells the user, through the batch's notices, what was
 * lost with it. The count of disagreeing fields and the check that the template can be read both
 * come before the strip, because afterwards there is no XFA left to read. The strip's report is
 * then combined with those two results into plain sentences. A failed strip returns its error and
 * adds no notice.
 */
#include "engine/xfa_removal.hpp"

#include "base/utf8.hpp"
#include "engine/form_script_steps.hpp"
#include "forms/field_value_input.hpp"
#include "forms/read_form_fields.hpp"
#include "xfa/data_values.hpp"
#include "xfa/xfa_error.hpp"
#include "xfa/xfa_form.hpp"
#include "xfa/xfa_kind.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

namespace varnosta::engine {

namespace {

// A radio group's selected state; "Off" selects nothing.
std::optional<std::string> selected_state(const xfa::FieldValue& entry) {
  // An absent value, an empty one and "Off" all become nullopt, so callers have a single form of
  // "nothing selected" to compare with.
  if (!entry.value || entry.value->empty() || *entry.value == "Off") return std::nullopt;
  return entry.value;
}

// Compares by the kind of input the data was turned into. An input that is neither text, check nor
// radio falls through to false and is not counted.
bool disagrees(const pdf::CosDocument& document, const forms::FormField& field, const xfa::FieldValue& entry,
               const forms::FieldValueInput& data) {
  if (const auto* text = std::get_if<forms::TextValue>(&data)) {
    // An absent field value counts as empty text. Data of white space alone is no disagreement: a
    // field holding "Ana" against data "  " gives false although the strings differ.
    return entry.value.value_or(std::string()) != text->text && !base::trim_white_space(text->text).empty();
  }
  if (const auto* check = std::get_if<forms::CheckValue>(&data)) return entry.on != check->checked;
  if (const auto* radio = std::get_if<forms::RadioValue>(&data)) {
    const std::optional<std::string> current = selected_state(entry);
    // Data that selects nothing disagrees just when the group has a state selected.
    if (!radio->state) return current.has_value();
    if (current == state_for_value(document, field, field.id, *radio->state)) return false;
    // The data may hold the text the XFA side shows for the current state
    // rather than a state name.
    return *radio->state != xfa::radio_data_value(document, field.id, entry.value, entry.shown);
  }
  return false;
}

}  // namespace

std::uint64_t count_xfa_disagreements(const pdf::CosDocument& document) {
  const forms::FormFields fields = forms::read_form_fields(document);
  const std::vector<xfa::FieldValue> entries = xfa::field_data_entries(fields);
  std::uint64_t count = 0;
  for (const auto& [name, data] : xfa::field_values_from_data(document, entries)) {
    // The position of the first field with this name also indexes entries, which therefore has to
    // keep the order of fields.fields. Data that names no field is skipped.
    const auto found = std::find_if(fields.fields.begin(), fields.fields.end(),
                                    [&](const forms::FormField& field) { return field.full_name == name; });
    if (found == fields.fields.end()) continue;
    const auto index = static_cast<std::size_t>(found - fields.fields.begin());
    if (disagrees(document, *found, entries[index], data)) ++count;
  }
  return count;
}

// A template that could not be read replaces the count of unshown values with a vaguer warning, so
// the two notes never appear together.
std::vector<std::string> xfa_removal_notes(const xfa::XfaRemovalReport& report, bool template_read,
                                           std::uint64_t disagreements) {
  std::vector<std::string> notes;
  if (!report.packet_names.empty()) {
    notes.push_back(fmt::format("The XFA was taken out of the form: its {} packet(s) are gone from the saved file",
                                fmt::join(report.packet_names, ", ")));
  }
  if (!template_read) {
    notes.emplace_back("The template could not be read, so data the fields didn't show may be gone with the XFA");
  } else if (report.unshown_values > 0) {
    notes.push_back(fmt::format("{} value(s) the form's XFA data held that no field showed are gone with it",
                                report.unshown_values));
  }
  // One sentence carries both counts, so two buttons and no image field give "2 button(s) ... and
  // 0 image field(s)".
  if (report.script_buttons + report.image_fields != 0) {
    notes.push_back(fmt::format("{} button(s) that ran XFA scripts and {} image field(s) do nothing now",
                                report.script_buttons, report.image_fields));
  }
  for (const std::string& kept : report.layout_warnings) notes.push_back("Kept as laid out: " + kept);
  if (report.usage_rights_removed) {
    notes.emplace_back("Adobe Reader extended features were removed (changing the form voids them)");
  }
  if (disagreements > 0) {
    notes.push_back(fmt::format("{} field(s) held a value other than the form's XFA data (data Varnosta could "
                                "not read into them); the data's version is gone",
                                disagreements));
  }
  return notes;
}

// A laid-out form counts whatever its other flags say; otherwise it needs fields and must not need
// rendering.
bool has_static_form(const xfa::XfaKind& kind) {
  return kind.laid_out || (kind.has_fields && !kind.needs_rendering);
}

// A null fields_from means that the field values are read from the document itself.
std::expected<void, EngineError> remove_xfa(pdf::CosDocument& document, BatchContext& context,
                                            const pdf::CosDocument* fields_from) {
  // What the fields and the data hold is read while the XFA is still there.
  const std::uint64_t disagreements =
      count_xfa_disagreements(fields_from != nullptr ? *fields_from : document);
  // Without XFA there is no template to miss.
  const bool template_read = !xfa::is_dynamic_xfa_form(document) || xfa::load_form_template(document).has_value();
  auto report = xfa::strip_xfa(document, fields_from);
  if (!report) return std::unexpected(EngineError::write_failed(xfa::fmt_xfa_error(report.error())));
  // The temporary vector lives until the loop ends, so its strings can be moved out.
  for (std::string& note : xfa_removal_notes(*report, template_read, disagreements)) {
    context.notices.push_back(std::move(note));
  }
  return {};
}

}  // namespace varnosta::engine
