#pragma once

#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

// What a push button's click does, as read.
namespace varnosta::forms {

enum class OcgState : std::uint8_t { On, Off, Toggle };

struct OcgStateChange {
  OcgState state = OcgState::On;
  pdf::CosObjectId group;
  friend bool operator==(const OcgStateChange&, const OcgStateChange&) = default;
};

struct ResetFormAction {
  std::vector<std::string> fields;
  bool exclude = false;
  friend bool operator==(const ResetFormAction&, const ResetFormAction&) = default;
};
struct NamedAction {
  std::string name;
  friend bool operator==(const NamedAction&, const NamedAction&) = default;
};
struct UriAction {
  std::string address;
  friend bool operator==(const UriAction&, const UriAction&) = default;
};
struct GoToAction {
  std::uint64_t page = 0;
  friend bool operator==(const GoToAction&, const GoToAction&) = default;
};
struct HideAction {
  std::vector<std::string> fields;
  bool hide = true;
  friend bool operator==(const HideAction&, const HideAction&) = default;
};
struct SetOcgStateAction {
  std::vector<OcgStateChange> changes;
  bool preserve_radio_buttons = true;
  friend bool operator==(const SetOcgStateAction&, const SetOcgStateAction&) = default;
};
struct AlertAction {
  std::string message;
  friend bool operator==(const AlertAction&, const AlertAction&) = default;
};
struct SubmitFormAction {
  std::string address;
  friend bool operator==(const SubmitFormAction&, const SubmitFormAction&) = default;
};
struct ImportIconAction {
  friend bool operator==(const ImportIconAction&, const ImportIconAction&) = default;
};
struct JavaScriptAction {
  std::string script;
  friend bool operator==(const JavaScriptAction&, const JavaScriptAction&) = default;
};
struct NoAction {
  friend bool operator==(const NoAction&, const NoAction&) = default;
};

using FieldAction = std::variant<NoAction, ResetFormAction, NamedAction, UriAction, GoToAction,
                                 HideAction, SetOcgStateAction, AlertAction, SubmitFormAction,
                                 ImportIconAction, JavaScriptAction>;

// The /State walk stops after this many elements.
inline constexpr std::size_t ocg_state_element_limit = 1024;

// The action object of a dictionary: /A, else /AA /U.
std::optional<pdf::CosObject> find_field_action(const pdf::CosDocument& document,
                                                const pdf::CosDictionary& dictionary);

std::optional<std::vector<std::string>> read_field_name_list(const pdf::CosDocument& document,
                                                             const pdf::CosObject& value);

FieldAction recognise_button_script(std::string_view script);

// A GoTo names its page by its index in `pages`, the pages as readers
// number them (annot::list_pages_as_numbered): the first listing of a page
// object that the tree lists twice, where readers go.
FieldAction read_button_action(bool push_button, const pdf::CosDocument& document,
                               const pdf::CosDictionary& field,
                               std::span<const pdf::CosObjectId> widgets,
                               std::span<const pdf::CosObjectId> pages,
                               pdf::DecodeBudget& budget);

// "None", "ResetForm", "Named", "URI", "GoTo", "Hide", "SetOCGState",
// "Alert", "SubmitForm", "ImportIcon" or "JavaScript".
const char* field_action_name(const FieldAction& action);

}  // namespace varnosta::forms
