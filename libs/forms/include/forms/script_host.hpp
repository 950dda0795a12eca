#pragma once

#include "forms/form_field.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Field scripts are never run here: every operation that would run one asks
// a script host, which answers with the value and the changes the script
// made to fields.
namespace varnosta::forms {

enum class ScriptEvent : std::uint8_t { Keystroke = 0, Validate = 1, Calculate = 2, Format = 3 };

// A tri-state flag change: clear, set or keep.
enum class FlagChange : std::uint8_t { Clear = 0, Set = 1, Keep = 2 };

enum class IconChange : std::uint8_t { NotGiven, Remove, Set };

// One change a script made to one field.
struct ScriptFieldChange {
  std::string name;
  std::optional<pdf::CosObjectId> field_id;
  std::optional<std::vector<std::string>> value;
  bool reformat = false;
  std::optional<std::vector<std::pair<std::string, std::string>>> items;  // (export value, display text)
  std::vector<std::pair<std::string, std::string>> actions;               // (trigger, script)
  FlagChange read_only = FlagChange::Keep;
  FlagChange required = FlagChange::Keep;
  std::optional<std::uint32_t> display;  // 0 visible, 1 hidden, 2 no print, 3 no view
  // Colour arrays: the colour space word, then the components as texts.
  std::optional<std::vector<std::string>> text_color;
  std::optional<std::vector<std::string>> fill_color;
  std::optional<std::vector<std::string>> border_color;
  std::optional<std::string> border_style;
  std::optional<double> border_width;
  std::optional<double> text_size;
  std::optional<std::string> tooltip;
  std::optional<std::array<double, 4>> rect;
  IconChange button_icon = IconChange::NotGiven;
  std::uint64_t button_icon_handle = 0;  // object number << 16 | generation
  std::optional<std::string> button_caption;
  friend bool operator==(const ScriptFieldChange&, const ScriptFieldChange&) = default;
};

// A host's answer for one event.
struct ScriptOutcome {
  std::string value;
  std::vector<ScriptFieldChange> changes;
  std::optional<std::string> message;
  bool accepted = true;
  // Whether the script set the event's value (the recalculation stores a
  // calculated value only then); false from the inert host.
  bool value_set = false;
  friend bool operator==(const ScriptOutcome&, const ScriptOutcome&) = default;
};

// The host the caller supplies.
class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  // True once the host has given up running scripts.
  virtual bool is_stopped() const = 0;
  virtual ScriptOutcome run_event(ScriptEvent event, std::string_view script, const FormField& field,
                                  std::string_view value, std::span<const FormField> fields,
                                  const pdf::CosDocument& document) const = 0;
  virtual std::optional<ScriptOutcome> rerun_event(ScriptEvent event, std::string_view script,
                                                   const FormField& field, std::string_view value,
                                                   std::span<const FormField> fields,
                                                   const pdf::CosDocument& document) const = 0;
};

// The value unchanged and accepted, with no changes and no message.
ScriptOutcome pass_through_format(ScriptEvent event, std::string_view value);

// The host that runs nothing: never stopped, every event answered by
// pass_through_format, no rerun.
const ScriptHost& inert_script_host();

}  // namespace varnosta::forms
