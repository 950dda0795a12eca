/*
 * Sets or removes the script for one event of a field. Mouse-up scripts go on each widget as its A
 * action, while the other events go into the field's AA dictionary under a one-letter key. A
 * calculate script also has to be listed in the AcroForm's CO, so that change updates the order
 * once the field is stored.
 */
#include "forms/event_scripts.hpp"

#include "forms/calculation_order.hpp"
#include "forms/field_dict_helpers.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {

// These are the keys of the AA dictionary. mouse_up is absent because set_field_event_script
// handles it before asking here.
std::optional<std::string_view> field_event_key(std::string_view event) {
  if (event == "format") return "F";
  if (event == "keystroke") return "K";
  if (event == "validate") return "V";
  if (event == "calculate") return "C";
  return std::nullopt;
}

// The elements of the AcroForm's CO, resolved; none without one.
std::vector<CosObject> calculation_order_items(const pdf::CosDocument& document) {
  // The holders keep the resolved objects alive while the dictionary pointers into them are in
  // use.
  SharedObject root_holder;
  SharedObject form_holder;
  const CosDictionary* catalog = pdf::resolve_to_dictionary(document, document.trailer().get("Root"), root_holder);
  if (catalog == nullptr) return {};
  const CosDictionary* form = pdf::resolve_to_dictionary(document, catalog->get("AcroForm"), form_holder);
  if (form == nullptr) return {};
  const CosObject* co = form->get("CO");
  if (co == nullptr) return {};
  const SharedObject items = pdf::resolve_object(document, *co);
  return array_items(items.get()).value_or(std::vector<CosObject>{});
}

}  // namespace

// Each call adds a new object to the document and returns a reference to it, so call it only when
// the action will be used.
CosObject new_javascript_action(pdf::CosDocument& document, std::string_view script) {
  CosDictionary action;
  pdf::dict_set(action, "S", CosObject::name("JavaScript"));
  pdf::dict_set(action, "JS", CosObject(pdf::encode_text_string(script)));
  const CosObjectId id = pdf::add_new_object(document, CosObject::dictionary(std::move(action)));
  return CosObject::reference(id.number, id.generation);
}

// Brings CO in line with whether the field has a calculation, and writes nothing if it already is.
// A new member goes to the end, after the existing entries, and removal takes out each reference
// to the field, duplicates included.
std::expected<void, FormError> update_calculation_order_membership(pdf::CosDocument& document, CosObjectId field,
                                                                   bool has_calculation) {
  std::vector<CosObject> items = calculation_order_items(document);
  const auto refers = [&](const CosObject& item) {
    const CosObjectId* id = item.as_reference();
    return id != nullptr && *id == field;
  };
  const bool member = std::any_of(items.begin(), items.end(), refers);
  if (member == has_calculation) return {};
  if (has_calculation) {
    items.push_back(CosObject::reference(field.number, field.generation));
  } else {
    std::erase_if(items, refers);
  }
  return write_calculation_order(document, std::move(items));
}

// A nullopt script removes the event's entry. Passing an unknown event is refused before the field
// is loaded.
std::expected<void, FormError> set_field_event_script(pdf::CosDocument& document, const FormField& field,
                                                      std::string_view event,
                                                      const std::optional<std::string>& script) {
  if (event == "mouse_up") {
    for (const FieldWidget& widget : field.widgets) {
      std::optional<CosObject> action;
      // Created inside the loop, so every widget gets an action object of its own. Setting it
      // replaces whatever A held, and a null script drops A whatever kind of action it was.
      if (script) action = new_javascript_action(document, *script);
      auto object = load_dictionary_object(document, widget.id);
      if (!object) return std::unexpected(object.error());
      if (action) {
        pdf::dict_set(dictionary_of(*object), "A", std::move(*action));
      } else {
        pdf::dict_remove(dictionary_of(*object), "A");
      }
      if (auto stored = store_object(document, widget.id, std::move(*object)); !stored) return stored;
    }
    return {};
  }
  const std::optional<std::string_view> key = field_event_key(event);
  if (!key) {
    return std::unexpected(FormError::refused(
        fmt::format("unknown field event {} (keystroke, format, validate, calculate, mouse_up)", event)));
  }
  auto object = load_dictionary_object(document, field.id);
  if (!object) return std::unexpected(object.error());
  CosDictionary& dict = dictionary_of(*object);
  SharedObject holder;
  const CosDictionary* current = pdf::resolve_to_dictionary(document, dict.get("AA"), holder);
  // Starts from the existing entries so that scripts for other events survive. The result is
  // written into the field itself, even if AA was a reference.
  CosDictionary aa = current != nullptr ? *current : CosDictionary{};
  if (script) {
    pdf::dict_set(aa, std::string(*key), new_javascript_action(document, *script));
  } else {
    pdf::dict_remove(aa, *key);
  }
  // Once the last event is removed the AA key goes too, so no empty dictionary stays behind.
  if (!aa.empty()) {
    pdf::dict_set(dict, "AA", CosObject::dictionary(std::move(aa)));
  } else {
    pdf::dict_remove(dict, "AA");
  }
  if (auto stored = store_object(document, field.id, std::move(*object)); !stored) return stored;
  // Runs after the field is stored. Replacing one calculate script with another leaves the field's
  // place in the order unchanged.
  if (event == "calculate") return update_calculation_order_membership(document, field.id, script.has_value());
  return {};
}

}  // namespace varnosta::forms
