#pragma once

#include "forms/af_calls.hpp"
#include "forms/notation.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

// A field's additional-action scripts as read: what was recognised in
// them, and the texts kept as they stand.
namespace varnosta::forms {

struct FieldScripts {
  std::optional<AfFormat> format;
  std::optional<CalculateScript> calculation;  // never CustomCalculation
  std::optional<AfRange> validate_range;
  std::optional<std::string> format_script;
  std::optional<std::string> keystroke_script;
  std::optional<std::string> validate_script;
  std::optional<std::string> calculate_script;
  // "format", "keystroke", "validate", "calculate": the events whose text
  // was kept, in that order.
  std::vector<std::string_view> script_events;
  bool xfa_date = false;

  bool has_calculation() const { return calculation.has_value() || calculate_script.has_value(); }
  friend bool operator==(const FieldScripts&, const FieldScripts&) = default;
};

// The JavaScript text of an action's /JS (a text string, or a stream read
// as UTF-8 under the budget); none otherwise.
std::optional<std::string> action_javascript_text(const pdf::CosDocument& document,
                                                  const pdf::CosObject& action,
                                                  pdf::DecodeBudget& budget);

FieldScripts read_field_scripts(const pdf::CosDocument& document,
                                const pdf::CosDictionary& field,
                                std::span<const pdf::CosObjectId> widgets,
                                pdf::DecodeBudget& budget);

// The range of an AFRange_Validate call's arguments; none when they are not
// accepted.
std::optional<AfRange> read_range_validate(const ScriptArgList& args);

// Trims Unicode white space at both ends.
std::string_view trim_unicode_space(std::string_view text);

// The same rule under the name some callers use.
inline std::optional<std::string> action_script_text(const pdf::CosDocument& document,
                                                     const pdf::CosObject& action,
                                                     pdf::DecodeBudget& budget) {
  return action_javascript_text(document, action, budget);
}

}  // namespace varnosta::forms
