// Recalculating dependent fields after values changed: AFSimple_Calculate
// and simplified notations evaluated here, other calculate scripts handed
// to the script host.
#include "forms/calculation_order.hpp"
#include "forms/form_fill.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/script_changes.hpp"
#include "forms/set_field_value.hpp"
#include "forms/value_appearances.hpp"

#include <algorithm>

namespace varnosta::forms {

// Returns how many values were stored, or the first error; values stored before that error stay in
// the document. The order is walked once, so a field that depends on a later one still reads that
// field's old value.
std::expected<std::uint64_t, FormError> recalculate_fields(pdf::CosDocument& document, const ScriptHost& host,
                                                           ObjectIdSet* changed) {
  std::vector<FormField> fields = read_form_fields(document).fields;
  if (std::none_of(fields.begin(), fields.end(),
                   [](const FormField& field) { return field.scripts.has_calculation(); })) {
    return 0;
  }
  std::vector<pdf::CosObjectId> order;
  // The order is kept as object ids, not as indexes, because the list is read again after a script
  // changes something and positions may then shift.
  for (const CalculationEntry& entry : read_calculation_order(document, fields).entries) {
    if (entry.field < fields.size()) order.push_back(fields[entry.field].id);
  }
  // Captures the list by reference, so it sees a list that was read again as well as values set
  // earlier in the loop: once A holds 5, a later sum over A adds 5.
  const NameLookup lookup = [&fields](std::string_view name) { return values_under_name(fields, name); };
  std::uint64_t written = 0;
  for (const pdf::CosObjectId& id : order) {
    if (host.is_stopped()) return written;
    auto found = std::find_if(fields.begin(), fields.end(), [&](const FormField& f) { return f.id == id; });
    if (found == fields.end()) continue;
    const std::string current = found->values.empty() ? std::string() : found->values.front();
    std::optional<std::string> candidate;
    if (found->scripts.calculate_script) {
      // A copy, because the list that found points into is replaced below while the name and id
      // are still needed.
      const FormField field = *found;
      ScriptOutcome outcome =
          host.run_event(ScriptEvent::Calculate, *field.scripts.calculate_script, field, current, fields, document);
      const ScriptFieldChange* own = nullptr;
      for (const ScriptFieldChange& change : outcome.changes) {
        if (change.name == field.full_name && (!change.field_id || *change.field_id == field.id)) {
          own = &change;
          break;
        }
      }
      std::optional<std::string> own_value;
      if (own != nullptr && own->value) own_value = own->value->empty() ? std::string() : own->value->front();
      // Passing this field as the source keeps its own value from being written here. That value
      // was picked out as own_value and goes through the common store step below.
      if (auto applied = apply_script_field_changes(document, outcome.changes, field.full_name, field.id, host);
          !applied) {
        return std::unexpected(applied.error());
      }
      if (!outcome.changes.empty()) {
        fields = read_form_fields(document).fields;
        found = std::find_if(fields.begin(), fields.end(), [&](const FormField& f) { return f.id == id; });
        if (found == fields.end()) continue;
      }
      // A value the script gave the event wins over one it assigned to its own field by name. If
      // the outcome is not accepted there is no candidate, and the field keeps its value.
      if (outcome.accepted) candidate = own_value && !outcome.value_set ? *own_value : outcome.value;
    } else if (found->scripts.calculation) {
      if (const auto* simple = std::get_if<SimpleCalculation>(&*found->scripts.calculation)) {
        candidate = evaluate_simple_calculate(simple->op, simple->names, lookup);
      } else if (const auto* notation = std::get_if<NotationCalculation>(&*found->scripts.calculation)) {
        if (const std::optional<double> value =
                evaluate_notation(parse_simplified_field_notation(notation->notation), lookup)) {
          candidate = calculated_number_text(*value);
        }
      }
    }
    if (!candidate) continue;
    FormField& field = *found;
    std::optional<std::size_t> option;
    if (field.kind == FieldKind::ComboBox) {
      // Export values get a pass of their own before display texts, so an exact export value
      // always wins. With an option exporting 1 and showing One, the candidate One matches in the
      // second pass and becomes 1.
      for (std::size_t i = 0; i < field.options.size() && !option; ++i) {
        if (field.options[i].export_value == *candidate) option = i;
      }
      for (std::size_t i = 0; i < field.options.size() && !option; ++i) {
        if (field.options[i].display_text == *candidate) {
          option = i;
          candidate = field.options[i].export_value;
        }
      }
    }
    if (*candidate == current || (field.kind != FieldKind::Text && field.kind != FieldKind::ComboBox)) continue;
    if (auto stored = store_calculated_value(document, field.id, *candidate, option, field.kind == FieldKind::ComboBox);
        !stored) {
      return std::unexpected(stored.error());
    }
    // Updates the list in memory too, since fields later in the order read their operands from it.
    field.values = {*candidate};
    // A caller that passes a set receives the ids instead of redrawn appearances.
    if (changed != nullptr) {
      changed->insert(field.id);
    } else if (auto refreshed = refresh_value_appearances(document, field, field.values, host); !refreshed) {
      return std::unexpected(refreshed.error());
    }
    written += 1;
  }
  return written;
}

}  // namespace varnosta::forms
