#pragma once

#include "forms/field_edit_records.hpp"
#include "forms/form_error.hpp"
#include "forms/form_field.hpp"
#include "forms/script_host.hpp"
#include "forms/widget_look.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Changing a field's properties: the checks of a patch and its steps, from
// the widget actions and the rename to the scripts, the radio groups and
// the recalculation that follows.
namespace varnosta::forms {

// Validates the patch against the field (the first of that name, and of
// that id when one is given) and applies it; the field's fully qualified
// name after the patch. Steps already taken stay in the document when a
// later one refuses: callers work on a copy.
std::expected<std::string, FormError> patch_field(pdf::CosDocument& document, std::string_view name,
                                                  std::optional<pdf::CosObjectId> id, const FieldPatch& patch);

// --- Widget actions -------------------------------------------------------------------------

// Replaces the mouse-up, mouse-down, enter, exit, focus and blur actions of
// every widget of the field; a trigger missing from the list loses its
// action, one listed as keep keeps it.
std::expected<void, FormError> set_field_actions(pdf::CosDocument& document, std::string_view name,
                                                 std::span<const WidgetActionEntry> entries);
// The action dictionary written for an action kind (GoTo takes the page's
// object); none for keep.
std::optional<pdf::CosDictionary> build_widget_action(const WidgetAction& action,
                                                      std::optional<pdf::CosObjectId> page);

// --- Renaming -------------------------------------------------------------------------------

struct RenameOutcome {
  std::string name;                        // the fully qualified name after the step
  std::optional<FormField> radio_group;    // the group this field's buttons join
};
std::expected<RenameOutcome, FormError> rename_field(pdf::CosDocument& document, std::span<const FormField> fields,
                                                     const FormField& field, std::string_view found_by,
                                                     const FieldPatch& patch);
// Some ancestor through Parent (from the field's own Parent) holds a
// non-null value for the key; at most 65 ancestors, loops stopped.
bool parent_has_key(const pdf::CosDocument& document, pdf::CosObjectId field, std::string_view key);
// The script with its references to `old_name` pointing at `new_name`;
// none when it names the old field nowhere or would not read back with the
// expected names.
std::optional<std::string> rename_field_in_script(std::string_view script, std::string_view old_name,
                                                  std::string_view new_name);
// The calculate action of every field rewritten once for a field's new
// fully qualified name.
std::expected<void, FormError> rename_in_calculate_scripts(pdf::CosDocument& document, std::span<const FormField> fields,
                                                           std::string_view old_name, std::string_view new_name);
// A name as a notation token: operators, backslashes and white space
// escaped, and a leading digit or point.
std::string notation_name_text(std::string_view name);

// --- Field dictionary and default appearance ------------------------------------------------

struct SelectionOutcome {
  std::vector<std::uint64_t> selected;  // ascending
  std::uint64_t option_count = 0;
  friend bool operator==(const SelectionOutcome&, const SelectionOutcome&) = default;
};

struct EffectiveOptions {
  std::vector<FieldOption> options;
  std::vector<std::uint64_t> selected;
};
EffectiveOptions effective_options(const pdf::CosDocument& document, const FormField& field, const FieldPatch& patch);

struct FieldDictionaryInputs {
  std::uint32_t flags = 0;
  const FieldPatch* patch = nullptr;
  bool parent_has_max_len = false;
  bool parent_has_default = false;
  std::optional<pdf::CosArray> button_options;
  FieldKind kind = FieldKind::Text;
  std::vector<std::string> values;
  EffectiveOptions options;
  std::string default_appearance;
};
std::expected<std::optional<SelectionOutcome>, FormError> update_field_dictionary(pdf::CosDocument& document,
                                                                                  pdf::CosObjectId field,
                                                                                  const FieldDictionaryInputs& inputs);

// "Helv", "TiRo" or "Cour".
std::string_view patch_font_resource(PatchFont font);
double effective_font_size(bool size_given, std::string_view default_appearance, double size);
std::string look_default_appearance(PatchFont font, const RgbColour& text_colour, double size);
std::string rewrite_default_appearance(std::string_view default_appearance, bool size_given,
                                       const AppearancePatch* appearance, double size);

// --- Widget looks and texts -----------------------------------------------------------------

std::expected<void, FormError> apply_appearance_patch(pdf::CosDocument& document, pdf::CosObjectId widget,
                                                      const AppearancePatch& appearance);
std::expected<void, FormError> apply_look_and_rectangle(pdf::CosDocument& document, const FormField& field,
                                                        std::string_view name, const FieldPatch& patch);

struct WidgetSelection {
  bool only_one = false;
  std::size_t widget = 0;
  friend bool operator==(const WidgetSelection&, const WidgetSelection&) = default;
};
std::expected<WidgetSelection, FormError> write_widget_texts(pdf::CosDocument& document, const FormField& field,
                                                             const FieldPatch& patch,
                                                             std::string_view default_appearance);
std::expected<void, FormError> store_selection(pdf::CosDocument& document, pdf::CosObjectId field,
                                               const std::optional<SelectionOutcome>& selection);
// A choice field's selected options stored as its value (V, and I).
std::expected<void, FormError> store_selection_value(pdf::CosDocument& document, const FormField& field,
                                                     std::span<const std::uint64_t> selected,
                                                     std::uint64_t option_count);
std::optional<pdf::CosObject> widget_default_appearance(const pdf::CosDictionary& widget);
std::optional<std::string> widget_appearance_text(const std::optional<pdf::CosObject>& value);
std::expected<void, FormError> write_widget_default_appearance(pdf::CosDocument& document, pdf::CosObjectId widget,
                                                               std::string_view text);

// --- Scripts --------------------------------------------------------------------------------

// S JavaScript, JS the text's bytes as they are.
pdf::CosDictionary make_javascript_action(std::string_view script);
// The calculate script a form is written as; none for no calculation and a
// blank custom script.
std::optional<std::string> calculate_script_text(const CalculateForm& form);
// S JavaScript and JS: a custom script as a text string, a generated one
// as its bytes when ASCII, as a text string otherwise.
std::optional<pdf::CosDictionary> make_calculate_action(const CalculateForm& form);
// The format and keystroke scripts of a format (empty texts for none).
std::pair<std::string, std::string> format_script_texts(const AfFormat& format);
// "AFRange_Validate(true, 0, true, 100);".
std::string range_validate_text(std::optional<double> minimum, std::optional<double> maximum);
std::expected<void, FormError> set_field_additional_actions(pdf::CosDocument& document, pdf::CosObjectId field,
                                                            pdf::CosDictionary actions);
// The format, validate and calculate members written into the field's AA,
// and its place in the calculation order.
std::expected<void, FormError> write_field_scripts(pdf::CosDocument& document, const FormField& field,
                                                   const FieldPatch& patch);

// --- Radio groups and the closing redraw ----------------------------------------------------

std::expected<void, FormError> join_radio_group(pdf::CosDocument& document, const FormField& field,
                                                std::string_view found_by, std::string_view new_name,
                                                const std::optional<FormField>& group, WidgetSelection selection);

}  // namespace varnosta::forms
