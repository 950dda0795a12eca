/*
 * Connects form field records with what the document stores for them. changed_field_som_path
 * compares a field's record with its V entry and, when they differ, gives the path stored beside
 * it. refresh_field_appearances redraws the fields after a change, and undrawable_char_warnings
 * then can read the markers on the widgets and word them as messages. The functions share no
 * state; each reads what it needs from the document passed in.
 */
#include "engine/xfa_bridges.hpp"

#include "fonts/text_lines.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/value_appearances.hpp"

#include <fmt/format.h>


namespace varnosta::engine {
namespace {

// The text of a string (decoded as a PDF text string) or of a name; none
// for other objects and for the name Off.
std::optional<std::string> value_text(const pdf::CosObject& value) {
  if (value.is_name("Off")) return std::nullopt;
  return forms::text_of_string_or_name(value);
}

// A field without values counts as holding the empty text.
bool first_value_is(const forms::FormField& field, const std::string& text) {
  return (field.values.empty() ? std::string() : field.values.front()) == text;
}

// Whether the strings of a V array (references followed, other entries
// passed over) agree with the record; `start` when they decide nothing.
bool array_agrees(const pdf::CosDocument& document, const pdf::CosArray& array, const forms::FormField& field,
                  bool start) {
  const bool text_field = field.kind == forms::FieldKind::Text;
  std::size_t matched = 0;
  for (const pdf::CosObject& element : array) {
    const pdf::SharedObject item = pdf::resolve_object(document, element);
    const pdf::CosString* s = item->as_string();
    if (s == nullptr) continue;
    const std::optional<std::string> text = forms::text_of_string_or_name(*item);
    // For a text field the first string in the array decides alone, and later ones are not looked
    // at.
    if (text_field) return first_value_is(field, *text);
    // Other kinds are compared in order, so the record a, b does not agree with an array b, a.
    if (matched >= field.values.size() || field.values[matched] != *text) return false;
    ++matched;
  }
  if (text_field) return start;
  // Catches an array that ends early: the record a, b against an array with just a gives 1 matched
  // of 2, which is a difference.
  return matched == field.values.size();
}

}  // namespace

std::optional<std::string> changed_field_som_path(const pdf::CosDocument& document, const forms::FormField& field) {
  const bool text_field = field.kind == forms::FieldKind::Text;
  // The answer when V is missing or says nothing usable: an empty record agrees with that, any
  // other differs. A record holding A against the name Off therefore counts as changed, because
  // value_text gives no text and this value stands.
  bool equal = field.values.empty() || (text_field && field.values.front().empty());
  const pdf::SharedObject object = pdf::get_object(document, field.id.number, field.id.generation);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return std::nullopt;
  if (const pdf::CosObject* entry = dict->get("V")) {
    const pdf::SharedObject value = pdf::resolve_object(document, *entry);
    if (const pdf::CosArray* array = value->as_array()) {
      equal = array_agrees(document, *array, field, equal);
    } else if (value->as_string() != nullptr || value->as_name() != nullptr) {
      if (const std::optional<std::string> text = value_text(*value)) {
        // Outside text fields a single V stands for exactly one value, so a record with none or
        // with two differs from it.
        equal = text_field ? first_value_is(field, *text) : field.values.size() == 1 && field.values[0] == *text;
      }
    }
  }
  if (equal) return std::nullopt;
  const pdf::CosObject* som = dict->get("VNSom");
  // A changed field without a usable path gives the same empty result as an unchanged one; callers
  // can't tell them apart.
  if (som == nullptr) return std::nullopt;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *som);
  if (resolved->as_string() == nullptr) return std::nullopt;
  return forms::text_of_string_or_name(*resolved);
}

// Returns the message of the first failure, or nothing on success. Fields before the failing one
// have already been redrawn in the document by then.
std::optional<std::string> refresh_field_appearances(pdf::CosDocument& document) {
  const forms::FormFields fields = forms::read_form_fields(document);
  for (const forms::FormField& field : fields.fields) {
    if (field.kind == forms::FieldKind::Signature) {
      const pdf::SharedObject object = pdf::get_object(document, field.id.number, field.id.generation);
      const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
      // A V entry on a signature field means it has been signed, so its appearance is left alone.
      // Unsigned signature fields are redrawn like the rest.
      if (dict != nullptr && dict->get("V") != nullptr) continue;
    }
    if (auto drawn = forms::regenerate_field_appearance(document, field, false, 0); !drawn) {
      return fmt::format("{}: {}", field.full_name, forms::fmt_form_error(drawn.error()));
    }
  }
  return std::nullopt;
}

std::vector<std::string> undrawable_char_warnings(const pdf::CosDocument& document) {
  std::vector<std::string> out;
  const forms::FormFields fields = forms::read_form_fields(document);
  for (const forms::FormField& field : fields.fields) {
    for (const forms::FieldWidget& widget : field.widgets) {
      const pdf::SharedObject object = pdf::get_object(document, widget.id.number, widget.id.generation);
      const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
      if (dict == nullptr) continue;
      const std::optional<char32_t> c = forms::read_widget_undrawn_marker(document, *dict);
      if (!c) continue;
      // Four digits are a minimum: 0x41 prints as U+0041 and 0x1F600 as U+1F600. The cast makes
      // the code point print as a number.
      out.push_back(fmt::format("form field {} holds \"{}\" (U+{:04X}), which its font can't draw: it shows ? in its place",
                                field.full_name, fonts::escaped_message_char(*c), static_cast<std::uint32_t>(*c)));
      // One warning per field is enough, even when several of its widgets carry a marker.
      break;
    }
  }
  return out;
}

}  // namespace varnosta::engine
