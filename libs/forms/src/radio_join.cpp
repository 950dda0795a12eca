// The closing step of a patch: the field's appearances drawn again, and a
// radio button field renamed onto another group moved into it.
#include "forms/field_patch.hpp"

#include "forms/button_appearance.hpp"
#include "forms/field_dict_helpers.hpp"
#include "forms/field_lifecycle.hpp"
#include "forms/object_writers.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/value_appearances.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {

// Entries that describe a field, taken out of each widget that becomes a kid of the group. A T
// left behind would make the reader treat the widget as a field of its own. DA is not among them,
// so a widget keeps its own text style.
constexpr std::array<std::string_view, 15> field_keys = {"T",  "FT", "Kids", "Ff", "V",  "DV", "Opt", "TU",
                                                         "TM", "MaxLen", "Q", "DS", "RV", "TI", "I"};
// The AA events that belong to a widget. Field events such as K, F, V and C are missing on purpose
// of the filter below: they don't move into the group.
constexpr std::array<std::string_view, 10> widget_events = {"E", "X", "D", "U", "Fo", "Bl", "PO", "PC", "PV", "PI"};

// CO without the field, stored back where it was; nothing when it is not
// listed.
std::expected<void, FormError> drop_from_calculation_order(pdf::CosDocument& document, CosObjectId field) {
  const std::optional<CosObjectId> root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return {};
  const SharedObject catalog = pdf::get_object(document, root->number, root->generation);
  const CosDictionary* catalog_dict = catalog->dictionary_or_stream_dict();
  if (catalog_dict == nullptr) return {};
  const CosObject* acroform = catalog_dict->get("AcroForm");
  if (acroform == nullptr) return {};
  const CosObjectId* form_id = acroform->as_reference();
  SharedObject form_holder;
  const CosDictionary* form = pdf::resolve_to_dictionary(document, acroform, form_holder);
  if (form == nullptr) return {};
  const CosObject* co = form->get("CO");
  if (co == nullptr) return {};
  const SharedObject items_holder = pdf::resolve_object(document, *co);
  const pdf::CosArray* items = items_holder->as_array();
  if (items == nullptr) return {};
  const auto refers = [&](const CosObject& item) { return item.as_reference() != nullptr && *item.as_reference() == field; };
  // Leaves before any write when the field isn't listed, so the document gains no needless change.
  if (std::none_of(items->begin(), items->end(), refers)) return {};
  pdf::CosArray kept;
  for (const CosObject& item : *items) {
    if (!refers(item)) kept.push_back(item);
  }
  // CO is written back where it lives: in its own object if it is a reference, else in the form's
  // object, else in the AcroForm dictionary held directly by the catalog.
  if (const CosObjectId* array_id = co->as_reference()) {
    pdf::set_object(document, array_id->number, array_id->generation, CosObject::array(std::move(kept)));
    return {};
  }
  // `form` points into an object shared with other holders, so the change is made on a copy.
  CosDictionary copy = *form;
  pdf::dict_set(copy, "CO", CosObject::array(std::move(kept)));
  if (form_id != nullptr) {
    auto object = load_dictionary_object(document, *form_id);
    if (!object) return std::unexpected(object.error());
    dictionary_of(*object) = std::move(copy);
    return store_object(document, *form_id, std::move(*object));
  }
  if (auto set = set_catalog_acroform(document, *root, std::move(copy)); !set) {
    return std::unexpected(FormError::from_pdf(set.error()));
  }
  return {};
}

// Compares decoded names, because the reader gives on states decoded. Only the first match is
// renamed.
void rename_state(CosDictionary& states, std::string_view old_state, const std::string& new_state) {
  for (const pdf::DictEntry& entry : states.entries()) {
    if (decode_name_escapes(entry.key) != old_state) continue;
    // Key and value are copied out before the removal, which changes the very entries being
    // walked; the return after it ends the walk for the same reason.
    const std::string key = entry.key;
    CosObject value = entry.value;
    pdf::dict_remove(states, key);
    pdf::dict_set(states, new_state, std::move(value));
    return;
  }
}

}  // namespace

std::expected<void, FormError> join_radio_group(pdf::CosDocument& document, const FormField& field,
                                                std::string_view found_by, std::string_view new_name,
                                                const std::optional<FormField>& group, WidgetSelection selection) {
  // Without a group to join, the field is only redrawn, wholly or one widget as the selection
  // says.
  if (!group) {
    return regenerate_field_appearance_by_name(document, new_name, field.id, selection.only_one, selection.widget);
  }
  // The redraw uses the old name and so has to come before the field is detached below.
  if (auto redrawn = regenerate_field_appearance_by_name(document, found_by, std::nullopt, false, 0); !redrawn) {
    return redrawn;
  }
  std::set<std::string> group_states;
  for (const FieldWidget& widget : group->widgets) {
    if (widget.on_state) group_states.insert(*widget.on_state);
  }
  // Covers the states of both sides, so a new name clashes neither with the group nor with a
  // joining widget that keeps its state.
  std::set<std::string> used = group_states;
  for (const FieldWidget& widget : field.widgets) {
    if (widget.on_state) used.insert(*widget.on_state);
  }
  std::map<std::string, std::string> renamed;
  for (const FieldWidget& widget : field.widgets) {
    // Only states the group already uses are renamed, or the newcomers would switch on with the
    // group's buttons. Joining widgets that share a state get one new name and remain one choice.
    if (!widget.on_state || !group_states.contains(*widget.on_state) || renamed.contains(*widget.on_state)) continue;
    // One candidate more than there are used names, so at least one is free. With the group on A
    // and Choice1 and the field on A and B, three names are used and A becomes Choice2.
    const std::size_t last = used.size() + 1;
    for (std::size_t n = 1; n <= last; ++n) {
      std::string candidate = fmt::format("Choice{}", n);
      if (used.contains(candidate)) continue;
      used.insert(candidate);
      renamed.emplace(*widget.on_state, std::move(candidate));
      break;
    }
  }
  // A group whose one widget is its own dictionary has no kids yet; it is split first so that Kids
  // can hold the old widget beside the new ones.
  if (group->widgets.size() == 1 && group->widgets.front().id == group->id) {
    if (auto split = split_merged_widget(document, *group, group->widgets.front().page); !split) {
      return std::unexpected(split.error());
    }
  }
  // The field leaves the tree and the calculation order before its widgets change, so neither goes
  // on naming it as a field.
  if (auto detached = detach_field(document, field.id); !detached) return detached;
  if (auto dropped = drop_from_calculation_order(document, field.id); !dropped) return dropped;
  pdf::CosArray new_kids;
  for (const FieldWidget& widget : field.widgets) {
    auto object = load_dictionary_object(document, widget.id);
    if (!object) return std::unexpected(object.error());
    CosDictionary& dict = dictionary_of(*object);
    for (std::string_view key : field_keys) pdf::dict_remove(dict, key);
    if (dict.get("AA") != nullptr) {
      SharedObject holder;
      const CosDictionary* aa = pdf::resolve_to_dictionary(document, dict.get("AA"), holder);
      // The kept events go into a fresh direct dictionary, so an AA object that others refer to
      // stays as it is. With no event kept, AA goes altogether.
      CosDictionary kept;
      if (aa != nullptr) {
        for (const pdf::DictEntry& entry : aa->entries()) {
          if (std::find(widget_events.begin(), widget_events.end(), entry.key) != widget_events.end()) {
            pdf::dict_set(kept, entry.key, entry.value);
          }
        }
      }
      if (kept.empty()) {
        pdf::dict_remove(dict, "AA");
      } else {
        pdf::dict_set(dict, "AA", CosObject::dictionary(std::move(kept)));
      }
    }
    if (widget.on_state) {
      if (const auto to = renamed.find(*widget.on_state); to != renamed.end()) {
        SharedObject holder;
        if (const CosDictionary* ap = pdf::resolve_to_dictionary(document, dict.get("AP"), holder)) {
          // The appearance dictionary and its state dictionaries are copied before the rename, as
          // other widgets may refer to the same objects.
          CosDictionary copy = *ap;
          for (const char* key : {"N", "D", "R"}) {
            SharedObject sub_holder;
            const CosDictionary* states = pdf::resolve_to_dictionary(document, copy.get(key), sub_holder);
            if (states == nullptr) continue;
            CosDictionary states_copy = *states;
            rename_state(states_copy, to->first, to->second);
            pdf::dict_set(copy, key, CosObject::dictionary(std::move(states_copy)));
          }
          pdf::dict_set(dict, "AP", CosObject::dictionary(std::move(copy)));
        }
      }
    }
    // Every joining widget starts off, so the move adds no second selected button to the group.
    pdf::dict_set(dict, "AS", CosObject::name("Off"));
    pdf::dict_set(dict, "Parent", CosObject::reference(group->id.number, group->id.generation));
    if (auto stored = store_object(document, widget.id, std::move(*object)); !stored) return stored;
    new_kids.push_back(CosObject::reference(widget.id.number, widget.id.generation));
  }
  {
    auto object = load_dictionary_object(document, group->id);
    if (!object) return std::unexpected(object.error());
    // The old kids stay in front, so their positions in the group don't shift.
    std::vector<CosObject> kids = array_of_key(document, group->id, "Kids");
    for (CosObject& kid : new_kids) kids.push_back(std::move(kid));
    pdf::dict_set(dictionary_of(*object), "Kids", CosObject::array(std::move(kids)));
    if (auto stored = store_object(document, group->id, std::move(*object)); !stored) return stored;
  }
  // The tree has changed, so the group is read afresh to learn where the joined widgets ended up.
  const FormFields fields = read_form_fields(document);
  const auto joined = std::find_if(fields.fields.begin(), fields.fields.end(),
                                   [&](const FormField& f) { return f.full_name == new_name; });
  // With no field of that name in the new reading there is nothing to redraw, and the move still
  // counts as done.
  if (joined == fields.fields.end()) return {};
  for (const FieldWidget& widget : field.widgets) {
    // Positions differ between the two fields: widget 0 of the joining field becomes widget 2 of a
    // group that had two. A widget not found there is passed over.
    const auto position = std::find_if(joined->widgets.begin(), joined->widgets.end(),
                                       [&](const FieldWidget& w) { return w.id == widget.id; });
    if (position == joined->widgets.end()) continue;
    if (auto redrawn = regenerate_field_appearance_by_name(
            document, new_name, std::nullopt, true, static_cast<std::size_t>(position - joined->widgets.begin()));
        !redrawn) {
      return redrawn;
    }
  }
  return {};
}

}  // namespace varnosta::forms
