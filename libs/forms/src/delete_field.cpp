/*
 * Deletes a field, or one widget of a field, together with what the document holds about it. The
 * entry points read the fields first, ask for the structure tree to be untagged, and then change
 * page annotations, the field hierarchy and the calculation order, in that order. A failure at the
 * untagging step returns before those removals begin. The helpers hold no state between calls, so
 * each one looks its objects up in the document again and sees what earlier steps wrote.
 */
#include "forms/field_lifecycle.hpp"
#include "forms/field_tree.hpp"
#include "forms/object_writers.hpp"
#include "forms/read_form_fields.hpp"
#include "pdf/structure_tree.hpp"

#include <fmt/format.h>

#include <functional>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {

// Caps how many emptied ancestors remove_field takes out in one climb, next to its check for a
// parent it has already visited.
constexpr std::size_t ancestor_removal_limit = 64;

// The first match wins when names repeat. The pointer refers into the caller's vector, so the
// FormFields it came from must outlive it.
const FormField* field_by_name(const std::vector<FormField>& fields, std::string_view name) {
  for (const FormField& field : fields) {
    if (field.full_name == name) return &field;
  }
  return nullptr;
}

// The tags stop naming the widgets that go: an object reference in the
// structure tree would keep a deleted widget, with its value, tooltip and
// appearance, in the saved file. Run before anything is removed, so that a
// tree that cannot be cleaned leaves the document as it was.
std::expected<void, FormError> untag_widgets(pdf::CosDocument& document, std::string_view name,
                                             const ObjectIdSet& widgets) {
  auto untagged = pdf::untag_removed_annotations(document, widgets);
  if (untagged) return {};
  // Only a refusal gets the explanation about tags. Other failures come from the PDF layer and
  // keep their own error.
  if (!untagged.error().refused) return std::unexpected(FormError::from_pdf(std::move(untagged.error().pdf)));
  return std::unexpected(FormError::refused(fmt::format(
      "the document's tags hold {} in a way that can't be cleaned (an element written in place, or a "
      "structure tree too large or too deep to follow); nothing was deleted",
      name)));
}

// The field's own id is included because field and widget can be one merged object. The set also
// absorbs the duplicate when that is so.
ObjectIdSet field_widget_ids(const FormField& field) {
  ObjectIdSet ids{field.id};
  for (const FieldWidget& widget : field.widgets) ids.insert(widget.id);
  return ids;
}

}  // namespace

// Removes from the AcroForm's CO the references that drop accepts. A missing catalog, AcroForm or
// CO counts as success, since there is then nothing to filter. The result is written back to
// wherever the array lives: its own object, an AcroForm object, or an AcroForm written inside the
// catalog.
std::expected<void, FormError> filter_calculation_order(pdf::CosDocument& document,
                                                        const std::function<bool(CosObjectId)>& drop) {
  const std::optional<CosObjectId> root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return {};
  const SharedObject catalog = pdf::get_object(document, root->number, root->generation);
  const CosDictionary* catalog_dict = catalog->dictionary_or_stream_dict();
  if (catalog_dict == nullptr) return {};
  const CosObject* acroform_value = catalog_dict->get("AcroForm");
  if (acroform_value == nullptr) return {};
  const SharedObject acroform = pdf::resolve_object(document, *acroform_value);
  const CosDictionary* form = acroform->dictionary_or_stream_dict();
  if (form == nullptr) return {};
  const CosObject* co = form->get("CO");
  if (co == nullptr) return {};
  const SharedObject resolved = pdf::resolve_object(document, *co);
  const std::vector<CosObject> items = array_items(resolved.get()).value_or(std::vector<CosObject>{});
  std::vector<CosObject> kept;
  for (const CosObject& item : items) {
    const CosObjectId* id = item.as_reference();
    // drop can only judge references, so an element written in place stays.
    if (id == nullptr || !drop(*id)) kept.push_back(item);
  }
  // Equal sizes mean nothing was dropped, and returning here avoids rewriting an object that has
  // not changed.
  if (kept.size() == items.size()) return {};
  // A CO array with an object of its own is replaced under the same id, so the AcroForm's
  // reference to it stays valid and the form needs no edit.
  if (const CosObjectId* array_id = co->as_reference(); array_id != nullptr && resolved->as_array() != nullptr) {
    pdf::set_object(document, array_id->number, array_id->generation, CosObject::array(std::move(kept)));
    return {};
  }
  if (const CosObjectId* form_id = acroform_value->as_reference()) {
    return set_co_array(document, *form_id, std::move(kept));
  }
  // Here the AcroForm sits directly in the catalog and has no id to store under, so an edited copy
  // goes back through the catalog.
  CosDictionary copy = *form;
  pdf::dict_set(copy, "CO", CosObject::array(std::move(kept)));
  if (auto set = set_catalog_acroform(document, *root, std::move(copy)); !set) {
    return std::unexpected(FormError::from_pdf(set.error()));
  }
  return {};
}

// Gives delete_field_by_id something to put in its error where a name would stand: object 12,
// generation 0 becomes "ObjRef { num: 12, generation: 0 }".
std::string object_id_debug_text(CosObjectId id) {
  return fmt::format("ObjRef {{ num: {}, generation: {} }}", id.number, id.generation);
}

// Goes through every listed page because the caller passes no page for the annotations. Pages
// without Annots, or whose Annots hold none of the ids, are left unwritten. An empty id set
// therefore changes nothing.
std::expected<void, FormError> remove_annotation_references(pdf::CosDocument& document, const ObjectIdSet& ids) {
  for (const CosObjectId& page : page_ids_in_order(document)) {
    const SharedObject object = pdf::get_object(document, page.number, page.generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    const CosObject* annots = dict->get("Annots");
    if (annots == nullptr) continue;
    const SharedObject resolved = pdf::resolve_object(document, *annots);
    const std::vector<CosObject> items = array_items(resolved.get()).value_or(std::vector<CosObject>{});
    std::vector<CosObject> kept = without_references(items, ids);
    if (kept.size() == items.size()) continue;
    // An Annots array that is its own object is replaced in place, and the page dictionary keeps
    // pointing at it. Otherwise the array belongs to the page, and the page itself has to be
    // stored again.
    if (const CosObjectId* array_id = annots->as_reference(); array_id != nullptr && resolved->as_array() != nullptr) {
      pdf::set_object(document, array_id->number, array_id->generation, CosObject::array(std::move(kept)));
      continue;
    }
    auto copy = load_dictionary_object(document, page);
    if (!copy) return std::unexpected(copy.error());
    pdf::dict_set(dictionary_of(*copy), "Annots", CosObject::array(std::move(kept)));
    if (auto stored = store_object(document, page, std::move(*copy)); !stored) return stored;
  }
  return {};
}

std::expected<void, FormError> remove_from_calculation_order(pdf::CosDocument& document, CosObjectId id) {
  return filter_calculation_order(document, [&](CosObjectId item) { return item == id; });
}

// Takes out a field whose tags have already been dealt with, so callers run untag_widgets first.
// After the field is gone it climbs through the parents and removes those left with an empty Kids
// array. With a.b.c, where c is the only kid of b and b the only kid of a, all three go; if a has
// another kid, the climb ends there.
std::expected<void, FormError> remove_field(pdf::CosDocument& document, const FormField& field) {
  ObjectIdSet widgets;
  for (const FieldWidget& widget : field.widgets) widgets.insert(widget.id);
  if (auto removed = remove_annotation_references(document, widgets); !removed) return removed;
  // The parent has to be read before detach_field runs, because the climb below starts from it and
  // the detached field is not consulted again.
  std::optional<CosObjectId> parent;
  {
    const SharedObject object = pdf::get_object(document, field.id.number, field.id.generation);
    if (const CosDictionary* dict = object->dictionary_or_stream_dict()) parent = pdf::dict_get_reference(*dict, "Parent");
  }
  if (auto detached = detach_field(document, field.id); !detached) return detached;
  // Both the field's id and its widgets' ids are matched, so a CO entry naming either one goes.
  if (auto filtered = filter_calculation_order(
          document, [&](CosObjectId id) { return id == field.id || widgets.contains(id); });
      !filtered) {
    return filtered;
  }
  ObjectIdSet removed;
  // The visited set ends a Parent chain that loops back on itself, and the limit ends one that is
  // merely very long.
  while (parent && !removed.contains(*parent) && removed.size() < ancestor_removal_limit) {
    const SharedObject object = pdf::get_object(document, parent->number, parent->generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) break;
    const CosObject* kids = dict->get("Kids");
    if (kids == nullptr) break;
    const SharedObject resolved = pdf::resolve_object(document, *kids);
    const pdf::CosArray* array = resolved->as_array();
    // A parent that still has kids stays, and so do its own ancestors. A Kids entry that isn't an
    // array also ends the climb, as emptiness can't be established.
    if (array == nullptr || !array->empty()) break;
    // Read before current is detached, for the same reason as the first parent above.
    const std::optional<CosObjectId> next = pdf::dict_get_reference(*dict, "Parent");
    const CosObjectId current = *parent;
    removed.insert(current);
    if (auto gone = remove_annotation_references(document, ObjectIdSet{current}); !gone) return gone;
    if (auto detached = detach_field(document, current); !detached) return detached;
    parent = next;
  }
  if (removed.empty()) return {};
  // The earlier filtering knew only the field and its widgets, so the ancestors need a pass of
  // their own.
  return filter_calculation_order(document, [&](CosObjectId id) { return removed.contains(id); });
}

std::expected<void, FormError> delete_field(pdf::CosDocument& document, std::string_view name) {
  const FormFields read = read_form_fields(document);
  const FormField* field = field_by_name(read.fields, name);
  if (field == nullptr) return std::unexpected(FormError::no_such_field(std::string(name)));
  if (auto untagged = untag_widgets(document, name, field_widget_ids(*field)); !untagged) return untagged;
  return remove_field(document, *field);
}

// Works like delete_field but selects by object id, which tells apart fields that share a full
// name.
std::expected<void, FormError> delete_field_by_id(pdf::CosDocument& document, CosObjectId id) {
  const FormFields read = read_form_fields(document);
  for (const FormField& field : read.fields) {
    if (field.id != id) continue;
    if (auto untagged = untag_widgets(document, field.full_name, field_widget_ids(field)); !untagged) return untagged;
    return remove_field(document, field);
  }
  return std::unexpected(FormError::no_such_field(object_id_debug_text(id)));
}

// Removes one widget and keeps the field, adjusting Kids, Opt, V and DV to match. position counts
// from zero, while the refusal message counts from one: position 2 in a field of two widgets
// reports "has no widget 3".
std::expected<void, FormError> delete_widget(pdf::CosDocument& document, std::string_view name,
                                             std::size_t position) {
  const FormFields read = read_form_fields(document);
  const FormField* found = field_by_name(read.fields, name);
  if (found == nullptr) return std::unexpected(FormError::no_such_field(std::string(name)));
  const FormField& field = *found;
  if (position >= field.widgets.size()) {
    return std::unexpected(FormError::refused(fmt::format("{} has no widget {}", name, position + 1)));
  }
  const FieldWidget& widget = field.widgets[position];
  // Removing the last widget would leave a field with nothing to show, and a widget that is the
  // field object can't go without it. Both cases delete the whole field.
  if (field.widgets.size() < 2 || widget.id == field.id) {
    if (auto untagged = untag_widgets(document, name, field_widget_ids(field)); !untagged) return untagged;
    return remove_field(document, field);
  }

  // Options are taken to pair with widgets by index only when the counts agree. This is worked out
  // from the fields as read, before anything is removed.
  const bool parallel_options =
      (field.kind == FieldKind::CheckBox || field.kind == FieldKind::RadioButton) &&
      field.widgets.size() == field.options.size();
  bool state_shared = false;
  // A state that another widget also carries must survive as the value. With states A, B, B and
  // value B, deleting position 2 leaves V alone because position 1 still shows B; with value A,
  // deleting position 0 turns V to Off.
  for (std::size_t i = 0; i < field.widgets.size(); ++i) {
    if (i != position && widget.on_state && field.widgets[i].on_state == widget.on_state) state_shared = true;
  }
  const bool value_goes = widget.on_state && !state_shared &&
                          std::find(field.values.begin(), field.values.end(), *widget.on_state) != field.values.end();

  if (auto untagged = untag_widgets(document, name, ObjectIdSet{widget.id}); !untagged) return untagged;
  if (auto removed = remove_annotation_references(document, ObjectIdSet{widget.id}); !removed) return removed;
  if (auto detached = detach_field(document, widget.id); !detached) return detached;
  if (auto filtered = remove_from_calculation_order(document, widget.id); !filtered) return filtered;

  // Fetched only after the detaching and filtering above, so that the copy stored at the end
  // includes whatever those steps changed in the field.
  const SharedObject object = pdf::get_object(document, field.id.number, field.id.generation);
  CosObject copy = object->dictionary_or_stream_dict() != nullptr ? *object : CosObject::dictionary({});
  CosDictionary& dict = dictionary_of(copy);
  bool changed = false;
  if (const CosObject* kids = dict.get("Kids")) {
    const SharedObject resolved = pdf::resolve_object(document, *kids);
    if (const pdf::CosArray* array = resolved->as_array()) {
      std::vector<CosObject> kept = without_references(*array, widget.id);
      // The reference may already be gone from Kids by now, so only a real difference in size
      // counts as a change.
      if (kept.size() != array->size()) {
        pdf::dict_set(dict, "Kids", CosObject::array(std::move(kept)));
        changed = true;
      }
    }
  }
  if (parallel_options) {
    if (const CosObject* opt = dict.get("Opt")) {
      const SharedObject resolved = pdf::resolve_object(document, *opt);
      // The stored Opt must have as many entries as there were widgets, which also keeps position
      // within range. With three entries x, y, z and position 1, the result is x, z.
      if (const pdf::CosArray* array = resolved->as_array(); array != nullptr && array->size() == field.widgets.size()) {
        pdf::CosArray shorter = *array;
        shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(position));
        pdf::dict_set(dict, "Opt", CosObject::array(std::move(shorter)));
        changed = true;
      }
    }
  }
  if (value_goes && dict.get("V") != nullptr) {
    pdf::dict_set(dict, "V", CosObject::name("Off"));
    changed = true;
  }
  // The default value is compared by itself, since value_goes speaks only for the current values.
  // It is reset when it names the state that disappears with this widget.
  if (const CosObject* dv = dict.get("DV"); dv != nullptr && widget.on_state && !state_shared) {
    const SharedObject resolved = pdf::resolve_object(document, *dv);
    if (const pdf::CosName* dv_name = resolved->as_name(); dv_name != nullptr && dv_name->bytes == *widget.on_state) {
      pdf::dict_set(dict, "DV", CosObject::name("Off"));
      changed = true;
    }
  }
  if (!changed) return {};
  pdf::set_object(document, field.id.number, field.id.generation, std::move(copy));
  return {};
}

}  // namespace varnosta::forms
