/*
 * Works out what a push button does and returns it as one FieldAction alternative. The action is
 * looked for on the field first and then on its widgets in order, and its S entry decides how the
 * rest is read. Scripts are not run: their text is compared with a few known calls, and one that
 * matches none is returned as text. An action type that is not handled gives NoAction. Script text
 * is read against a decode budget that the caller owns.
 */
#include "forms/button_action.hpp"

#include "base/utf8.hpp"
#include "forms/af_calls.hpp"
#include "forms/field_scripts.hpp"
#include "forms/field_tree.hpp"
#include "forms/form_field.hpp"
#include "text_util.hpp"

#include <algorithm>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::SharedObject;

namespace {

// substr shortens the count to what is there, so a text shorter than the prefix compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::optional<std::string> first_arg_text(const std::optional<ScriptArgList>& args) {
  if (!args || args->empty()) return std::nullopt;
  return arg_text(args->front());
}

// True just for a boolean false. A missing key or a value of another type gives false, which lets
// callers treat their entry as true by default.
bool resolves_to_false(const pdf::CosDocument& document, const CosDictionary& dict, std::string_view key) {
  const CosObject* value = dict.get(key);
  if (value == nullptr) return false;
  const SharedObject resolved = pdf::resolve_object(document, *value);
  return resolved->as_boolean() != nullptr && !*resolved->as_boolean();
}

// A missing key and a list without usable names both give an empty vector, so callers cannot tell
// them apart.
std::vector<std::string> name_list_or_empty(const pdf::CosDocument& document, const CosDictionary& dict,
                                            std::string_view key) {
  const CosObject* value = dict.get(key);
  if (value == nullptr) return {};
  return read_field_name_list(document, *value).value_or(std::vector<std::string>{});
}

FieldAction read_action_dictionary(const pdf::CosDocument& document, const CosDictionary& action,
                                   std::span<const pdf::CosObjectId> pages, pdf::DecodeBudget& budget) {
  const auto type = pdf::dict_get_name(action, "S");
  if (!type) return NoAction{};
  if (*type == "URI") {
    const CosObject* uri = action.get("URI");
    if (uri == nullptr) return NoAction{};
    if (auto text = text_of_string_or_name(*pdf::resolve_object(document, *uri))) return UriAction{std::move(*text)};
    return NoAction{};
  }
  // Without an H entry the action hides; H must be false for it to show the fields.
  if (*type == "Hide") return HideAction{name_list_or_empty(document, action, "T"), !resolves_to_false(document, action, "H")};
  if (*type == "GoTo") {
    const CosObject* d = action.get("D");
    if (d == nullptr) return NoAction{};
    const SharedObject dest = pdf::resolve_object(document, *d);
    const pdf::CosArray* items = dest->as_array();
    if (items == nullptr || items->empty()) return NoAction{};
    // Just an explicit destination whose first item is a page reference is followed; a named
    // destination is a string or name, not an array, and has already given NoAction.
    const pdf::CosObjectId* page = items->front().as_reference();
    if (page == nullptr) return NoAction{};
    const auto found = std::find(pages.begin(), pages.end(), *page);
    if (found == pages.end()) return NoAction{};
    // Zero-based position in the caller's page list: a reference equal to the third entry gives 2.
    return GoToAction{static_cast<std::uint64_t>(found - pages.begin())};
  }
  if (*type == "Named") {
    const auto name = pdf::dict_get_name(action, "N");
    if (!name) return NoAction{};
    return NamedAction{base::utf8_lossy(*name)};
  }
  if (*type == "ResetForm") {
    bool exclude = false;
    if (const CosObject* flags = action.get("Flags")) {
      // The lowest bit turns the list round, so that the named fields are the ones left alone.
      // Flags of 3 exclude; flags of 2, or a value that is not an integer, do not.
      if (const std::int64_t* i = pdf::resolve_object(document, *flags)->as_integer()) exclude = (*i & 1) != 0;
    }
    return ResetFormAction{name_list_or_empty(document, action, "Fields"), exclude};
  }
  if (*type == "JavaScript") {
    const auto text = action_javascript_text(document, CosObject::dictionary(action), budget);
    if (!text) return NoAction{};
    return recognise_button_script(*text);
  }
  if (*type == "SubmitForm") {
    std::string address;
    // F may be the address itself or a file specification dictionary with the address in its own
    // F. If neither gives text, the action is still returned, with an empty address.
    if (const CosObject* f = action.get("F")) {
      const SharedObject value = pdf::resolve_object(document, *f);
      if (auto text = text_of_string_or_name(*value)) {
        address = std::move(*text);
      } else if (const CosDictionary* filespec = value->dictionary_or_stream_dict()) {
        if (const CosObject* inner = filespec->get("F")) {
          address = text_of_string_or_name(*pdf::resolve_object(document, *inner)).value_or("");
        }
      }
    }
    return SubmitFormAction{std::move(address)};
  }
  if (*type == "SetOCGState") {
    SetOcgStateAction result;
    result.preserve_radio_buttons = !resolves_to_false(document, action, "PreserveRB");
    if (const CosObject* state = action.get("State")) {
      const SharedObject items = pdf::resolve_object(document, *state);
      if (const pdf::CosArray* list = items->as_array()) {
        // The state that the references which follow take; none until a
        // state name is met.
        bool has_state = false;
        OcgState current = OcgState::On;
        // The limit counts state names as well as references; elements after it are ignored.
        const std::size_t count = std::min(list->size(), ocg_state_element_limit);
        for (std::size_t i = 0; i < count; ++i) {
          const CosObject& element = (*list)[i];
          if (const pdf::CosName* name = element.as_name()) {
            // A state holds until the next name: [/ON a b /OFF c] gives On for a and b and Off for
            // c. An unknown name cancels the state, so references after it are dropped until a
            // known one follows.
            has_state = true;
            if (name->bytes == "ON") current = OcgState::On;
            else if (name->bytes == "OFF") current = OcgState::Off;
            else if (name->bytes == "Toggle") current = OcgState::Toggle;
            else has_state = false;
          } else if (const pdf::CosObjectId* id = element.as_reference()) {
            if (has_state) result.changes.push_back({current, *id});
          }
        }
      }
    }
    return result;
  }
  return NoAction{};
}

}  // namespace

// A comes before the U entry of AA, the action for releasing the mouse button. The object is
// returned unresolved and as a copy, since the holder ends with this call.
std::optional<CosObject> find_field_action(const pdf::CosDocument& document, const CosDictionary& dictionary) {
  if (const CosObject* a = dictionary.get("A")) return *a;
  SharedObject holder;
  if (const CosDictionary* aa = pdf::resolve_to_dictionary(document, dictionary.get("AA"), holder)) {
    if (const CosObject* u = aa->get("U")) return *u;
  }
  return std::nullopt;
}

// A single value is treated like an array of one. Items for which no name is found are skipped, so
// the result can be shorter than the array.
std::optional<std::vector<std::string>> read_field_name_list(const pdf::CosDocument& document, const CosObject& value) {
  std::vector<std::string> names;
  if (const pdf::CosArray* items = value.as_array()) {
    for (const CosObject& item : *items) {
      if (auto name = field_name_of_reference(document, item)) names.push_back(std::move(*name));
    }
    return names;
  }
  if (auto name = field_name_of_reference(document, value)) names.push_back(std::move(*name));
  return names;
}

// The tests run in a fixed order and the first match decides: a script that both resets the form
// and shows an alert becomes a reset.
FieldAction recognise_button_script(std::string_view script) {
  const std::string_view text = detail::trim_space(script);
  // A print call counts at the start of the script, or as this.print right after a semicolon with
  // at most one space between. The bare form is accepted at the start alone.
  if (starts_with(text, "this.print(") || starts_with(text, "print(") ||
      text.find(";this.print(") != std::string_view::npos || text.find("; this.print(") != std::string_view::npos) {
    return NamedAction{"Print"};
  }
  {
    std::optional<ScriptArgList> args = find_call(text, "this.resetForm");
    if (!args) args = find_call(text, "resetForm");
    if (args) {
      // The field list stays empty for a call without arguments, and also when the first argument
      // is neither a list nor a string.
      ResetFormAction reset;
      if (!args->empty()) {
        const ScriptArg& first = args->front();
        if (const ScriptArgList* list = std::get_if<ScriptArgList>(&first.value)) {
          for (const ScriptArg& item : *list) {
            // Booleans and nested lists cannot name a field, so they are passed over and the other
            // items kept.
            if (std::holds_alternative<bool>(item.value) || std::holds_alternative<ScriptArgList>(item.value)) continue;
            if (auto name = arg_text(item)) reset.fields.push_back(std::move(*name));
          }
        } else if (const std::string* s = std::get_if<std::string>(&first.value)) {
          reset.fields.push_back(*s);
        }
      }
      return reset;
    }
  }
  if (auto message = first_arg_text(find_call(text, "app.alert"))) return AlertAction{std::move(*message)};
  if (auto address = first_arg_text(find_call(text, "app.launchURL"))) return UriAction{std::move(*address)};
  // Spaces and closing semicolons are removed so that "this.pageNum ++ ;" equals "this.pageNum++".
  // The whole script has to match, so a page step inside a longer script is returned as
  // JavaScript.
  std::string compact = detail::without_space(text);
  while (!compact.empty() && compact.back() == ';') compact.pop_back();
  if (compact == "event.target.buttonImportIcon()") return ImportIconAction{};
  if (compact == "pageNum++" || compact == "this.pageNum++") return NamedAction{"NextPage"};
  if (compact == "pageNum--" || compact == "this.pageNum--") return NamedAction{"PrevPage"};
  if (compact == "this.pageNum=0") return NamedAction{"FirstPage"};
  return JavaScriptAction{std::string(text)};
}

FieldAction read_button_action(bool push_button, const pdf::CosDocument& document, const CosDictionary& field,
                               std::span<const pdf::CosObjectId> widgets, std::span<const pdf::CosObjectId> pages,
                               pdf::DecodeBudget& budget) {
  if (!push_button) return NoAction{};
  // A true mark here decides the matter before any action is looked at.
  if (const CosObject* mark = field.get("VNXfaImage")) {
    const SharedObject resolved = pdf::resolve_object(document, *mark);
    if (resolved->as_boolean() != nullptr && *resolved->as_boolean()) return ImportIconAction{};
  }
  std::optional<CosObject> action = find_field_action(document, field);
  // Stops at the first widget that has an action; later ones are not consulted.
  for (std::size_t i = 0; !action && i < widgets.size(); ++i) {
    const SharedObject widget = pdf::get_object(document, widgets[i].number, widgets[i].generation);
    if (const CosDictionary* dict = widget->dictionary_or_stream_dict()) action = find_field_action(document, *dict);
  }
  if (!action) return NoAction{};
  // The action can be a reference, and this holder must outlive the read below because dict points
  // into it.
  const SharedObject resolved = pdf::resolve_object(document, *action);
  const CosDictionary* dict = resolved->dictionary_or_stream_dict();
  if (dict == nullptr) return NoAction{};
  return read_action_dictionary(document, *dict, pages, budget);
}

const char* field_action_name(const FieldAction& action) {
  static constexpr const char* names[] = {"None",        "ResetForm", "Named",      "URI",
                                          "GoTo",        "Hide",      "SetOCGState", "Alert",
                                          "SubmitForm",  "ImportIcon", "JavaScript"};
  // The table is indexed by the variant's position, so its order must follow the alternatives of
  // FieldAction. Adding or moving an alternative means changing both together, or names shift and
  // an index can run past the end.
  return names[action.index()];
}

}  // namespace varnosta::forms
