#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The listings of varnosta-forms, as a library so that tests compare the
// very texts the tool prints with outside tools.
namespace varnosta::forms_tool {

// Every field record with its widgets, then omitted_from_fields; as text
// lines or as one JSON document.
std::string fields_listing(const pdf::CosDocument& document, bool json);

// The calculation order's entries ("listed" or "unlisted", then the name
// and object id), then its problem texts.
std::string order_listing(const pdf::CosDocument& document);

// Sets the calculation order; the error's text on refusal.
std::expected<void, std::string> set_order(pdf::CosDocument& document, std::span<const std::string> names);

// What the script readers find in a text: tokens, comment spans, the
// recognised format, calculation, range and button action, and the fields
// a calculate script reads.
std::string script_listing(std::string_view script);

// The displayed value of VALUE under the format recognised in SCRIPT (the
// value as it is when the script calls no AF format function).
std::string show_listing(std::string_view script, std::string_view value);

// Sets (true) or removes (false) the AcroForm's NeedAppearances entry;
// nothing happens when the document has no AcroForm.
void set_need_appearances(pdf::CosDocument& document, bool on);

// The copy with generated appearances (the document itself when none was
// needed), and the cache's counters as "build_count N", "reuse_count N",
// "cached_bytes N" lines.
struct AppearancesResult {
  pdf::CosDocument document;
  std::string counters;
};
AppearancesResult regenerate_listing(const pdf::CosDocument& document, bool need_appearances, bool clear_flag);

// The authoring commands. Each changes the document in place and gives the
// refusal's text when the value, change list or field is refused.
//
// VALUE: {"Text": "..."}, {"Check": true}, {"Radio": null | "state"},
// {"Widget": 0}, {"Choice": ["a", "b"]} or {"ChoiceIndices": [0, 2]}.
std::expected<void, std::string> set_value_command(pdf::CosDocument& document, std::string_view name,
                                                   std::string_view value_json, bool reset);
// CHANGES: a JSON list of change objects whose keys are the members of a
// script field change ("name", "value", "items" as [export, display]
// pairs, "actions" as [trigger, script] pairs, "read_only" 0/1/2, ...,
// "button_icon" null to remove or a handle number).
std::expected<void, std::string> changes_command(pdf::CosDocument& document, std::string_view changes_json);
// Redraws the field's widgets, or only widget N (counted from 1).
std::expected<void, std::string> redraw_command(pdf::CosDocument& document, std::string_view name,
                                                std::optional<std::size_t> widget);
// Sets (or, without a script, removes) the field's script for EVENT.
std::expected<void, std::string> event_command(pdf::CosDocument& document, std::string_view name,
                                               std::string_view event, const std::optional<std::string>& script);

// The form-authoring commands; each gives the refusal's text.
std::expected<void, std::string> fill_command(pdf::CosDocument& document, std::string_view name,
                                              std::string_view value_json);
// Imports FDF, XFDF, XML or text form data into the fields; the summary as
// lines: "fields_filled N", "refused_field NAME" each, "comments_added N",
// "warning TEXT" each.
std::expected<std::string, std::string> import_command(pdf::CosDocument& document, std::span<const std::uint8_t> data);
// Pastes the comments of the XFDF text onto the page (counted from 1) with
// the prefix (a fresh 8-4-4-4-12 hexadecimal one when none is given) and
// prints the summary as import_command does; a paste that adds no comment
// is refused.
std::expected<std::string, std::string> paste_command(pdf::CosDocument& document, std::string_view xfdf,
                                                      std::uint64_t page, const std::optional<std::string>& prefix,
                                                      std::optional<std::array<double, 2>> offset);
// Resets the named fields (all without names); the count of fields reset.
std::expected<std::uint64_t, std::string> clear_command(pdf::CosDocument& document,
                                                        const std::optional<std::vector<std::string>>& names);
// KIND: {"Text": {"multiline": true}}, {"Date": {}}, {"CheckBox": {}},
// {"RadioButton": {"export_value": "A", "group": "g"}},
// {"Dropdown": {"options": ["a"], "editable": true}},
// {"ListBox": {"options": ["a"], "multiple": true}}, {"Button": {"caption": "Go"}},
// {"Image": {}} or {"Signature": {}}; a bare kind name takes the defaults.
// PAGE counts from 1. The name of the field that got the widget.
std::expected<std::string, std::string> create_command(pdf::CosDocument& document, std::uint64_t page,
                                                       const std::array<double, 4>& rect, std::string_view kind_json,
                                                       const std::optional<std::string>& name);
// Deletes the field, or only its widget N (counted from 1).
std::expected<void, std::string> delete_command(pdf::CosDocument& document, std::string_view name,
                                                std::optional<std::size_t> widget);
std::expected<void, std::string> delete_id_command(pdf::CosDocument& document, pdf::CosObjectId id);
// Pages count from 1; the number of copies made.
std::expected<std::uint64_t, std::string> duplicate_command(pdf::CosDocument& document, std::string_view name,
                                                            std::span<const std::uint64_t> pages);
// Stores the picture file and makes it the push button's icon.
std::expected<void, std::string> image_command(pdf::CosDocument& document, std::string_view name,
                                               std::string_view file_name, std::span<const std::uint8_t> picture);
std::expected<void, std::string> js_command(pdf::CosDocument& document, std::string_view name,
                                            const std::optional<std::string>& script);
std::expected<void, std::string> field_script_command(pdf::CosDocument& document, std::string_view name,
                                                      std::string_view event,
                                                      const std::optional<std::string>& script);
// CHANGES as for changes_command, then the recalculation.
std::expected<void, std::string> run_js_command(pdf::CosDocument& document, std::string_view changes_json);
// ORDER: R, C, S or none; pages count from 1.
std::expected<void, std::string> tabs_command(pdf::CosDocument& document, std::string_view order,
                                              std::span<const std::uint64_t> pages);
// DIRECTION: earlier or later.
std::expected<void, std::string> tab_move_command(pdf::CosDocument& document, std::string_view name,
                                                  std::string_view direction);
// The names of the password fields that hold a typed value, one a line.
std::string passwords_listing(const pdf::CosDocument& document);

// PATCH.json read as a field property patch, members by name: the field's
// name after the patch, or the refusal.
std::expected<std::string, std::string> patch_command(pdf::CosDocument& document, std::string_view name,
                                                      std::string_view patch_json);
// The number of calculated fields whose value was written.
std::expected<std::uint64_t, std::string> recalc_command(pdf::CosDocument& document);

}  // namespace varnosta::forms_tool
