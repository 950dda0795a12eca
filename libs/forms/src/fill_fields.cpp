/*
 * Fills every field that goes by one name and keeps those fields in agreement. set_field_values
 * picks one field to take the input, checks read-only flags, has the value applied to it and then
 * copies the stored result to its twins, the fields of the same name and kind. A radio button
 * without twins passes its value to the parent nodes of that name instead. Fonts held inline in
 * the form's resources are moved to objects of their own along the way, unless a signature has
 * been signed. Single fills go through fill_fields_by_name, while batches reuse a FieldNameIndex.
 */
#include "forms/button_appearance.hpp"
#include "forms/field_dict_helpers.hpp"
#include "forms/field_tree.hpp"
#include "forms/field_values.hpp"
#include "forms/form_fill.hpp"
#include "forms/object_writers.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/set_field_value.hpp"
#include "forms/value_appearances.hpp"

#include <algorithm>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {

// Bounds the recursion of walk_named_parents on deeply nested field trees.
constexpr std::size_t tree_walk_limit = 64;

CosObject reference_to(CosObjectId id) { return CosObject::reference(id.number, id.generation); }

// The interactive form dictionary, with the catalog's id and whether the
// catalog holds it inline.
struct FormDictionary {
  CosObjectId catalog;
  // Set when the catalog refers to the form by reference; it decides where write_form_dictionary
  // puts the dictionary back.
  std::optional<CosObjectId> own_id;
  // A copy, so changes reach the document only through write_form_dictionary.
  CosDictionary dict;
};

// Any missing or mistyped link on the way from the trailer to the form gives no result, which
// callers treat as a document without a form.
std::optional<FormDictionary> read_form_dictionary(const pdf::CosDocument& document) {
  const std::optional<CosObjectId> root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return std::nullopt;
  const SharedObject catalog = pdf::get_object(document, root->number, root->generation);
  const CosDictionary* catalog_dict = catalog->dictionary_or_stream_dict();
  if (catalog_dict == nullptr) return std::nullopt;
  const CosObject* value = catalog_dict->get("AcroForm");
  if (value == nullptr) return std::nullopt;
  FormDictionary form{*root, std::nullopt, {}};
  if (const CosObjectId* id = value->as_reference()) {
    const SharedObject object = pdf::get_object(document, id->number, id->generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) return std::nullopt;
    form.own_id = *id;
    form.dict = *dict;
    return form;
  }
  if (const CosDictionary* dict = value->as_dictionary()) {
    form.dict = *dict;
    return form;
  }
  return std::nullopt;
}

// A form with an object of its own replaces that object; an inline one has to be written back
// through the catalog.
std::expected<void, FormError> write_form_dictionary(pdf::CosDocument& document, FormDictionary form) {
  if (form.own_id) {
    pdf::set_object(document, form.own_id->number, form.own_id->generation, CosObject::dictionary(std::move(form.dict)));
    return {};
  }
  if (auto set = set_catalog_acroform(document, form.catalog, std::move(form.dict)); !set) {
    return std::unexpected(FormError::from_pdf(set.error()));
  }
  return {};
}

// Whether the default resources hold a font inline, looked up without
// copying the form dictionary (its Fields may be long).
bool has_inline_form_font(const pdf::CosDocument& document) {
  // Each level needs its own holder, because the dictionary found at one level is still being read
  // while the next is looked up.
  SharedObject catalog_holder;
  const CosDictionary* catalog = dictionary_in_place(document, document.trailer().get("Root"), catalog_holder);
  if (catalog == nullptr) return false;
  SharedObject form_holder;
  const CosDictionary* form = dictionary_in_place(document, catalog->get("AcroForm"), form_holder);
  if (form == nullptr) return false;
  SharedObject dr_holder;
  const CosDictionary* dr = dictionary_in_place(document, form->get("DR"), dr_holder);
  if (dr == nullptr) return false;
  SharedObject font_holder;
  const CosDictionary* fonts = dictionary_in_place(document, dr->get("Font"), font_holder);
  if (fonts == nullptr) return false;
  // An entry that is a reference already has its own object, so only direct dictionaries and
  // streams count.
  return std::any_of(fonts->entries().begin(), fonts->entries().end(), [](const pdf::DictEntry& entry) {
    return entry.value.as_dictionary() != nullptr || entry.value.as_stream() != nullptr;
  });
}

// Moves the inline fonts of the default resources into objects of their
// own; whether anything changed.
std::expected<void, FormError> normalise_form_fonts(pdf::CosDocument& document) {
  // The cheap test comes first, so the form dictionary is copied only when there is a font to
  // move.
  if (!has_inline_form_font(document)) return {};
  std::optional<FormDictionary> form = read_form_dictionary(document);
  if (!form) return {};
  const CosObject* dr_value = form->dict.get("DR");
  if (dr_value == nullptr) return {};
  // Plain values rather than optionals: g++ 12 takes an inlined optional
  // id for one that may be read unset.
  const bool dr_indirect = dr_value->as_reference() != nullptr;
  const CosObjectId dr_id = dr_indirect ? *dr_value->as_reference() : CosObjectId{};
  const SharedObject dr_object = pdf::resolve_object(document, *dr_value);
  const CosDictionary* dr_dict = dr_object->as_dictionary();
  if (dr_dict == nullptr) return {};
  // The resolved objects are only read; the edits go into copies that are stored at the end.
  CosDictionary dr = *dr_dict;
  const CosObject* font_value = dr.get("Font");
  if (font_value == nullptr) return {};
  const bool font_indirect = font_value->as_reference() != nullptr;
  const CosObjectId font_id = font_indirect ? *font_value->as_reference() : CosObjectId{};
  const SharedObject font_object = pdf::resolve_object(document, *font_value);
  const CosDictionary* font_dict = font_object->as_dictionary();
  if (font_dict == nullptr) return {};
  CosDictionary fonts = *font_dict;
  bool changed = false;
  // The loop runs over the original entries while the copy is changed, so replacing an entry
  // cannot disturb the iteration.
  for (const pdf::DictEntry& entry : font_dict->entries()) {
    if (entry.value.as_dictionary() == nullptr && entry.value.as_stream() == nullptr) continue;
    const CosObjectId id = pdf::add_new_object(document, entry.value);
    pdf::dict_set(fonts, entry.key, reference_to(id));
    changed = true;
  }
  if (!changed) return {};
  // The change is written to the nearest container that is an object of its own: the font
  // dictionary, else the resources, else the form. If the form holds DR inline and its Font is a
  // reference, only the font object is rewritten and the form stays untouched.
  if (font_indirect) {
    pdf::set_object(document, font_id.number, font_id.generation, CosObject::dictionary(std::move(fonts)));
    return {};
  }
  pdf::dict_set(dr, "Font", CosObject::dictionary(std::move(fonts)));
  if (dr_indirect) {
    pdf::set_object(document, dr_id.number, dr_id.generation, CosObject::dictionary(std::move(dr)));
    return {};
  }
  pdf::dict_set(form->dict, "DR", CosObject::dictionary(std::move(dr)));
  return write_form_dictionary(document, std::move(*form));
}

// The value may sit on the signature field or on any ancestor, so the whole chain is searched,
// beginning with the field itself.
bool signature_is_signed(const pdf::CosDocument& document, CosObjectId id) {
  for (const CosObjectId& node : walk_field_parents(document, id)) {
    const SharedObject object = pdf::get_object(document, node.number, node.generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict != nullptr && dict_has_value(document, *dict, "V")) return true;
  }
  return false;
}

// No result for the other input types and for a radio input without a state; the caller then has
// no state to search the fields for.
std::optional<std::string> radio_text(const FieldValueInput& value) {
  if (const auto* text = std::get_if<TextValue>(&value)) return text->text;
  if (const auto* radio = std::get_if<RadioValue>(&value)) return radio->state;
  return std::nullopt;
}

// The chosen field's I mapped onto the twin's own options; none when a
// position finds no equal option left.
std::optional<std::vector<std::int64_t>> map_selection(const pdf::CosDocument& document, const FormField& chosen,
                                                       const CosDictionary& chosen_dict, const FormField& twin) {
  const CosObject* i = chosen_dict.get("I");
  if (i == nullptr) return std::nullopt;
  const SharedObject resolved = pdf::resolve_object(document, *i);
  const pdf::CosArray* array = resolved->as_array();
  if (array == nullptr) return std::nullopt;
  // Marks the twin's options already taken, so that equal options are matched one to one. If
  // positions 0 and 1 of the chosen field are both A and the twin has A, B, A, the result is 0 and
  // 2.
  std::vector<bool> used(twin.options.size(), false);
  std::vector<std::int64_t> mapped;
  for (const CosObject& item : *array) {
    const std::optional<std::int64_t> position = pdf::object_as_integer(item);
    if (!position || *position < 0 || static_cast<std::uint64_t>(*position) >= chosen.options.size()) {
      return std::nullopt;
    }
    const FieldOption& option = chosen.options[static_cast<std::size_t>(*position)];
    bool found = false;
    for (std::size_t k = 0; k < twin.options.size(); ++k) {
      if (!used[k] && twin.options[k] == option) {
        used[k] = true;
        mapped.push_back(static_cast<std::int64_t>(k));
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  // The twin may list its options in another order. The positions are sorted because
  // read_selected_indices accepts only an ascending list.
  std::sort(mapped.begin(), mapped.end());
  return mapped;
}

// Carries the chosen field's stored value over to one twin, in the way its kind needs. The chosen
// field must have been written and read again first, since both its object and its values are used
// here.
std::expected<void, FormError> update_twin(pdf::CosDocument& document, const FormField& chosen, const FormField& twin,
                                           const ScriptHost& host) {
  switch (twin.kind) {
    case FieldKind::Text:
    case FieldKind::ComboBox:
    case FieldKind::ListBox: {
      auto chosen_object = load_dictionary_object(document, chosen.id);
      if (!chosen_object) return std::unexpected(chosen_object.error());
      const CosDictionary& chosen_dict = dictionary_of(*chosen_object);
      auto object = load_dictionary_object(document, twin.id);
      if (!object) return std::unexpected(object.error());
      CosDictionary& dict = dictionary_of(*object);
      // A chosen field without a V clears the twin's as well, so an old value does not survive
      // there.
      if (const CosObject* v = chosen_dict.get("V")) pdf::dict_set(dict, "V", *v);
      else pdf::dict_remove(dict, "V");
      std::optional<std::vector<std::int64_t>> selection;
      if (twin.kind != FieldKind::Text) {
        selection = map_selection(document, chosen, chosen_dict, twin);
        if (selection) {
          pdf::CosArray items;
          for (std::int64_t k : *selection) items.push_back(CosObject::integer(k));
          pdf::dict_set(dict, "I", CosObject::array(std::move(items)));
        } else {
          pdf::dict_remove(dict, "I");
        }
      }
      // RV is a second, formatted copy of the value and would still hold the old text.
      pdf::dict_remove(dict, "RV");
      if (auto stored = store_object(document, twin.id, std::move(*object)); !stored) return stored;
      // The twin was read before the fill, so its selection is worked out anew on a copy before
      // the appearance is drawn.
      FormField redrawn = twin;
      if (twin.kind != FieldKind::Text) redrawn.selected = choice_selected_positions(twin.options, chosen.values, selection);
      return refresh_value_appearances(document, redrawn, chosen.values, host);
    }
    case FieldKind::CheckBox: {
      std::optional<std::string> state;
      if (!chosen.values.empty()) {
        // A twin may call its on state something else, so it is checked with its own first on
        // state and not with the chosen field's value. If the chosen field is on as "1" and the
        // twin's widget uses "On", the twin is set to "On". "Yes" serves when no widget has a
        // name.
        state = "Yes";
        for (const FieldWidget& widget : twin.widgets) {
          if (widget.on_state) {
            state = *widget.on_state;
            break;
          }
        }
      }
      return set_button_state(document, twin, state, false, 0);
    }
    case FieldKind::RadioButton: {
      const std::optional<std::string> first =
          chosen.values.empty() ? std::nullopt : std::optional(chosen.values.front());
      const bool has_state = first && std::any_of(twin.widgets.begin(), twin.widgets.end(),
                                                  [&](const FieldWidget& w) { return w.on_state == *first; });
      if (has_state) {
        // Buttons that share the state are told apart by their place: the
        // twin's button in the place of the one the fill turned on.
        const std::string on_name = decode_name_escapes(*first);
        // Stops at the shorter of the two widget lists, as the fields may have different numbers
        // of buttons.
        for (std::size_t i = 0; i < chosen.widgets.size() && i < twin.widgets.size(); ++i) {
          auto widget = load_dictionary_object(document, chosen.widgets[i].id);
          if (!widget) return std::unexpected(widget.error());
          const CosObject* shown = dictionary_of(*widget).get("AS");
          // Both must hold: the chosen field's button at this place is on, and the twin's button
          // there has the same state. The position is then passed on, so that of several buttons
          // sharing the state this one goes on.
          if (shown != nullptr && shown->is_name(on_name) && twin.widgets[i].on_state == first) {
            return set_button_state(document, twin, first, true, i);
          }
        }
        // No place matched, so set_button_state picks the button by its own order of preference.
        return set_button_state(document, twin, first, false, 0);
      }
      // The twin has no button for this state, so all its buttons go off. That call also writes
      // Off as the value, which is why the chosen field's value is stored after it and not before.
      if (auto set = set_button_state(document, twin, std::nullopt, false, 0); !set) return set;
      if (!first) return {};
      auto object = load_dictionary_object(document, twin.id);
      if (!object) return std::unexpected(object.error());
      pdf::dict_set(dictionary_of(*object), "V", CosObject::name(decode_name_escapes(*first)));
      return store_object(document, twin.id, std::move(*object));
    }
    // These kinds have no value to carry over.
    case FieldKind::PushButton:
    case FieldKind::Signature:
      return {};
  }
  return {};
}

// Adds node to out when its full name is the wanted one and at least one of its kids is among ids,
// then descends into the kids that have a name of their own. Such a node is the shared parent of
// fields that take their name from it.
void walk_named_parents(const pdf::CosDocument& document, CosObjectId node, std::size_t depth, std::string_view name,
                        const ObjectIdSet& ids, ObjectIdSet& visited, std::vector<CosObjectId>& out) {
  // The visited set stops loops and keeps a node reachable by two paths from being added twice.
  if (depth >= tree_walk_limit || !visited.insert(node).second) return;
  const SharedObject object = pdf::get_object(document, node.number, node.generation);
  const CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return;
  const std::vector<CosObject> kids = array_of_key(document, node, "Kids");
  bool added = false;
  for (const CosObject& kid : kids) {
    const CosObjectId* kid_id = kid.as_reference();
    if (kid_id == nullptr) continue;
    // The set lookup comes before the name, which has to be built from the document. The flag
    // keeps a node with several wanted kids from being added once for each.
    if (!added && ids.contains(*kid_id) && field_node_full_name(document, node) == name) {
      out.push_back(node);
      added = true;
    }
    const SharedObject kid_object = pdf::get_object(document, kid_id->number, kid_id->generation);
    const CosDictionary* kid_dict = kid_object->dictionary_or_stream_dict();
    // A kid without a T adds nothing to the name, so there is no further named node to look for
    // through it.
    if (kid_dict != nullptr && kid_dict->get("T") != nullptr) {
      walk_named_parents(document, *kid_id, depth + 1, name, ids, visited, out);
    }
  }
}

}  // namespace

const std::vector<std::size_t>& FieldNameIndex::positions_of(std::string_view name) const {
  // Lets an unknown name return a reference too; being static, the empty list outlives the call.
  static const std::vector<std::size_t> none;
  const auto found = positions.find(std::string(name));
  return found == positions.end() ? none : found->second;
}

// Reads the form once so that a batch of fills can look names up. Fields sharing a name are listed
// in the order they were read, which makes the first of them the default choice in
// set_field_values.
FieldNameIndex build_field_name_index(const pdf::CosDocument& document) {
  FieldNameIndex index{read_form_fields(document).fields, {}};
  // The table is replaced before it is filled, because the hash key has to be set while it is
  // still empty.
  index.positions = decltype(index.positions)(16, base::SipHasher{base::random_sip_key()});
  for (std::size_t i = 0; i < index.fields.size(); ++i) index.positions[index.fields[i].full_name].push_back(i);
  return index;
}

std::vector<CosObjectId> find_named_parents(const pdf::CosDocument& document, std::string_view name,
                                            std::span<const CosObjectId> ids) {
  std::vector<CosObjectId> out;
  const std::optional<FormDictionary> form = read_form_dictionary(document);
  if (!form) return out;
  const CosObject* fields = form->dict.get("Fields");
  if (fields == nullptr) return out;
  const SharedObject resolved = pdf::resolve_object(document, *fields);
  const ObjectIdSet wanted(ids.begin(), ids.end());
  // Shared by the walks from all the roots, so a node found under one root is not added again
  // under another.
  ObjectIdSet visited;
  for (const CosObject& item : array_items(resolved.get()).value_or(std::vector<CosObject>{})) {
    if (const CosObjectId* id = item.as_reference()) walk_named_parents(document, *id, 0, name, wanted, visited, out);
  }
  return out;
}

// Positions index into fields; those past the end are ignored, and with none left the name counts
// as unknown. The order of steps matters: the refusals come before any write, the chosen field is
// written before the fonts are moved, and the twins come last because they copy what was stored.
// An error in a later step leaves the earlier writes in place.
std::expected<void, FormError> set_field_values(pdf::CosDocument& document, std::span<const FormField> fields,
                                                std::span<const std::size_t> positions, std::string_view name,
                                                const FieldValueInput& value, const ScriptHost& host) {
  std::vector<std::size_t> valid;
  for (std::size_t position : positions) {
    if (position < fields.size()) valid.push_back(position);
  }
  if (valid.empty()) return std::unexpected(FormError::no_such_field(std::string(name)));
  const FormField& first = fields[valid.front()];
  // The first field takes the input unless it is a radio button and another radio field of the
  // name has the wanted state. If the first offers A and B and the second offers C, an input of C
  // goes to the second. When none has it, the first stays chosen.
  const FormField* chosen = &first;
  const std::optional<std::string> text = radio_text(value);
  if (first.kind == FieldKind::RadioButton && text) {
    for (std::size_t position : valid) {
      const FormField& candidate = fields[position];
      if (candidate.kind == FieldKind::RadioButton && find_button_state(candidate, *text)) {
        chosen = &candidate;
        break;
      }
    }
  }
  const auto read_only = [](const FormField& field) { return (field.flags & field_flag_read_only) != 0; };
  bool refuse = read_only(*chosen);
  // For radio buttons, one read-only field of the name is enough to refuse the whole fill. For the
  // other kinds, the flag of the field taking the input decides.
  if (chosen->kind == FieldKind::RadioButton) {
    for (std::size_t position : valid) {
      if (fields[position].kind == FieldKind::RadioButton && read_only(fields[position])) refuse = true;
    }
  } else {
    refuse = refuse || read_only(first);
  }
  if (refuse) return std::unexpected(FormError::read_only(std::string(name)));
  // Rejected input ends the fill here, before resources or twins are touched.
  if (auto set = af_format_validate(document, *chosen, value, host, false); !set) return set;

  // A signed form keeps its resources as they were signed; the walk over
  // the signatures is only taken when there is a font to move.
  if (has_inline_form_font(document)) {
    // Looks at all the fields of the form, not just those of this name, because the resources are
    // shared by the whole form.
    const bool any_signed = std::any_of(fields.begin(), fields.end(), [&](const FormField& field) {
      return field.kind == FieldKind::Signature && signature_is_signed(document, field.id);
    });
    if (!any_signed) {
      if (auto normalised = normalise_form_fonts(document); !normalised) return normalised;
    }
  }

  std::vector<std::size_t> twins;
  // Fields of another kind under the same name are left as they are, and comparing ids keeps the
  // chosen field out even if it is listed twice.
  for (std::size_t position : valid) {
    if (fields[position].id != chosen->id && fields[position].kind == chosen->kind) twins.push_back(position);
  }
  if (twins.empty()) {
    if (chosen->kind != FieldKind::RadioButton) return {};
    auto object = load_dictionary_object(document, chosen->id);
    if (!object) return std::unexpected(object.error());
    const CosObject* v = dictionary_of(*object).get("V");
    // Without a stored value there is nothing to hand to the parents.
    if (v == nullptr) return {};
    const CosObject written = *v;
    std::vector<CosObjectId> ids;
    // Takes the ids of all the fields under the name, so a parent is found through whichever of
    // them is its kid.
    for (std::size_t position : valid) ids.push_back(fields[position].id);
    for (const CosObjectId& node : find_named_parents(document, name, ids)) {
      auto parent = load_dictionary_object(document, node);
      if (!parent) return std::unexpected(parent.error());
      pdf::dict_set(dictionary_of(*parent), "V", written);
      if (auto stored = store_object(document, node, std::move(*parent)); !stored) return stored;
    }
    return {};
  }
  // The chosen field as written: only its own value is read again, not the
  // whole form, so that a batch over one index stays linear.
  FormField renewed = *chosen;
  // The new values go into a copy, since the caller's fields are read-only here. If they cannot be
  // read, there is nothing to carry over and the twins stay as they are.
  if (!reread_field_values(document, renewed)) return {};
  // A failure stops the loop, with the twins before it already updated.
  for (std::size_t position : twins) {
    if (auto updated = update_twin(document, renewed, fields[position], host); !updated) return updated;
  }
  return {};
}

// Fills through an index and then brings its entries for this name up to date, so that the next
// fill in a batch sees the stored values. Calculated fields are not refreshed here.
std::expected<void, FormError> set_field_values(pdf::CosDocument& document, FieldNameIndex& index,
                                                std::string_view name, const FieldValueInput& value,
                                                const ScriptHost& host) {
  const std::vector<std::size_t>& positions = index.positions_of(name);
  auto set = set_field_values(document, index.fields, positions, name, value, host);
  // Runs even when the fill failed, because some of the fields may have been written before the
  // error. Only index.fields changes, so the reference to the positions stays valid.
  for (std::size_t position : positions) {
    if (position < index.fields.size()) reread_field_values(document, index.fields[position]);
  }
  return set;
}

// The one-off form of a fill: it reads the whole form, sets the fields of the name and
// recalculates. For many names, the overload taking an index avoids the repeated read.
std::expected<void, FormError> fill_fields_by_name(pdf::CosDocument& document, std::string_view name,
                                                   const FieldValueInput& value, const ScriptHost& host) {
  const FormFields read = read_form_fields(document);
  // A document without fields gets its own error, distinct from the one for an unknown name.
  if (read.fields.empty()) return std::unexpected(FormError::no_form_fields());
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < read.fields.size(); ++i) {
    if (read.fields[i].full_name == name) positions.push_back(i);
  }
  if (auto set = set_field_values(document, read.fields, positions, name, value, host); !set) return set;
  // Recalculation comes last because it has to see the new values in the document. If it fails,
  // the error is returned but the filled values remain.
  if (auto recalculated = recalculate_fields(document, host, nullptr); !recalculated) {
    return std::unexpected(recalculated.error());
  }
  return {};
}

}  // namespace varnosta::forms
