#pragma once

#include "forms/form_field.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

// How a field's value becomes texts, which selected indices are believed,
// and how each widget is given to exactly one field.
namespace varnosta::forms {

std::vector<std::string> read_value_strings(const pdf::CosDocument& document, const pdf::CosObject* value,
                                            pdf::DecodeBudget& budget);
std::optional<std::vector<std::int64_t>> read_selected_indices(const pdf::CosDocument& document,
                                                               const pdf::CosDictionary& field,
                                                               std::size_t option_count);
bool value_is_array(const pdf::CosDocument& document, const pdf::CosObject* value);
std::vector<std::uint64_t> selected_option_indices(std::span<const FieldOption> options,
                                                   std::span<const std::string> values,
                                                   const std::optional<std::vector<std::int64_t>>& indices);
bool has_widget_kid(const pdf::CosDocument& document, std::span<const pdf::CosObjectId> kids);
std::vector<pdf::CosObjectId> claim_new_widgets(std::span<const pdf::CosObjectId> widgets, ObjectIdSet& claimed);
// The options of an Opt array (entries that are not usable are skipped).
std::vector<FieldOption> read_field_options(const pdf::CosDocument& document, const pdf::CosArray& opt);

inline std::vector<std::uint64_t> choice_selected_positions(
    std::span<const FieldOption> options, std::span<const std::string> values,
    const std::optional<std::vector<std::int64_t>>& indices) {
  return selected_option_indices(options, values, indices);
}

}  // namespace varnosta::forms
