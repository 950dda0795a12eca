/*
 * Puts copies of a field's widget on further pages and gives push buttons a picture.
 * duplicate_field settles the target pages first, then clones the field's first widget for each,
 * hangs the clones under the field's Kids and redraws the field. A field whose dictionary is also
 * its widget has no separate kid to copy, so split_merged_widget parts the two beforehand. The
 * FormFields read at the start is a snapshot: pointers and ids taken from it do not follow later
 * writes. set_button_image stands apart and stores one shared icon in the MK of the button's
 * widgets.
 */
#include "annot/draw.hpp"
#include "forms/appearance.hpp"
#include "forms/af_calls.hpp"
#include "forms/field_lifecycle.hpp"
#include "forms/field_tree.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/value_appearances.hpp"
#include "pdf/structure_tree.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {

// Keys that move to the new widget when a merged dictionary is split. Keys not listed, such as FT,
// V or DA, stay on the field, and AA is absent because its entries are divided by trigger.
constexpr const char* widget_keys[] = {"Type", "Subtype", "Rect",   "P", "AP",           "AS", "MK",
                                       "F",    "BS",      "Border", "H", "StructParent", "A"};
// AA triggers that concern the annotation (pointer, focus, page). Other keys, such as K, F, V and
// C, count as the field's.
constexpr std::string_view widget_triggers[] = {"E", "X", "D", "U", "Fo", "Bl", "PO", "PC", "PV", "PI"};

CosObject reference_to(CosObjectId id) { return CosObject::reference(id.number, id.generation); }

// The first match wins; the id tells apart fields that share a name. The result points into the
// vector, which has to outlive it.
const FormField* field_by_name(const std::vector<FormField>& fields, std::string_view name,
                               std::optional<CosObjectId> id = std::nullopt) {
  for (const FormField& field : fields) {
    if (field.full_name == name && (!id || field.id == *id)) return &field;
  }
  return nullptr;
}

}  // namespace

// With E and K as input, the first result holds E and the second K. A half without entries comes
// back as nullopt, so that no empty AA gets written.
std::pair<std::optional<CosDictionary>, std::optional<CosDictionary>> split_widget_actions(
    const std::optional<CosDictionary>& actions) {
  if (!actions) return {};
  CosDictionary widget;
  CosDictionary field;
  for (const pdf::DictEntry& entry : actions->entries()) {
    const bool is_widget = std::find(std::begin(widget_triggers), std::end(widget_triggers), entry.key) !=
                           std::end(widget_triggers);
    pdf::dict_set(is_widget ? widget : field, entry.key, entry.value);
  }
  return {widget.empty() ? std::nullopt : std::optional(std::move(widget)),
          field.empty() ? std::nullopt : std::optional(std::move(field))};
}

// The field keeps its object id, so references to it from the field tree stay valid; the widget
// gets a new id, and the references meant for the annotation (structure tree, Annots) are turned
// to that. The page is a zero-based index.
std::expected<CosObjectId, FormError> split_merged_widget(pdf::CosDocument& document, const FormField& field,
                                                          std::optional<std::uint64_t> page) {
  auto object = load_dictionary_object(document, field.id);
  if (!object) return std::unexpected(object.error());
  CosDictionary& dict = dictionary_of(*object);
  CosDictionary widget;
  for (const char* key : widget_keys) {
    if (const CosObject* value = dict.get(key)) pdf::dict_set(widget, key, *value);
  }
  SharedObject aa_holder;
  const CosDictionary* aa = pdf::resolve_to_dictionary(document, dict.get("AA"), aa_holder);
  // This works on a copy of the entries, because AA in dict is replaced or removed below; from
  // then on aa is merely compared with null.
  const auto [widget_actions, field_actions] =
      split_widget_actions(aa != nullptr ? std::optional(*aa) : std::nullopt);
  if (widget_actions) pdf::dict_set(widget, "AA", CosObject::dictionary(*widget_actions));
  pdf::dict_set(widget, "Parent", reference_to(field.id));
  const CosObjectId widget_id = pdf::add_new_object(document, CosObject::dictionary(std::move(widget)));

  for (const char* key : widget_keys) pdf::dict_remove(dict, key);
  if (aa != nullptr) {
    if (field_actions) pdf::dict_set(dict, "AA", CosObject::dictionary(*field_actions));
    else pdf::dict_remove(dict, "AA");
  }
  pdf::dict_set(dict, "Kids", CosObject::array({reference_to(widget_id)}));
  if (auto stored = store_object(document, field.id, std::move(*object)); !stored) {
    return std::unexpected(stored.error());
  }
  // The tags follow the widget to its new object; a tree that cannot be
  // followed keeps its tags as they were.
  if (auto retagged = pdf::retarget_object_references(document, field.id, widget_id);
      !retagged && !retagged.error().refused) {
    return std::unexpected(FormError::from_pdf(std::move(retagged.error().pdf)));
  }

  const std::vector<CosObjectId> pages = annot::list_pages_as_numbered(document).value_or(std::vector<CosObjectId>{});
  if (page && *page < pages.size()) {
    const CosObjectId page_id = pages[*page];
    const SharedObject page_object = pdf::get_object(document, page_id.number, page_id.generation);
    const CosDictionary* page_dict = page_object->dictionary_or_stream_dict();
    const CosObject* annots = page_dict != nullptr ? page_dict->get("Annots") : nullptr;
    // Swaps references in place, so the array keeps its order, which is also the order annotations
    // are painted in.
    const auto rewritten = [&](std::vector<CosObject> items) {
      for (CosObject& item : items) {
        if (const CosObjectId* id = item.as_reference(); id != nullptr && *id == field.id) item = reference_to(widget_id);
      }
      return items;
    };
    if (annots != nullptr && annots->as_array() != nullptr) {
      CosObject copy = *page_object;
      pdf::dict_set(dictionary_of(copy), "Annots", CosObject::array(rewritten(*annots->as_array())));
      if (auto stored = store_object(document, page_id, std::move(copy)); !stored) {
        return std::unexpected(stored.error());
      }
    } else if (annots != nullptr && annots->as_reference() != nullptr) {
      // Here the array is an object of its own and is rewritten under its id; the page dictionary
      // needs no change.
      const CosObjectId array_id = *annots->as_reference();
      const SharedObject target = pdf::get_object(document, array_id.number, array_id.generation);
      std::vector<CosObject> items = target->as_array() != nullptr ? *target->as_array() : std::vector<CosObject>{};
      pdf::set_object(document, array_id.number, array_id.generation, CosObject::array(rewritten(std::move(items))));
    }
  }
  return widget_id;
}

// Returns how many widgets were added, 0 if the field already shows on each page asked for. Page
// numbers are zero-based and printed plus one in messages.
std::expected<std::uint64_t, FormError> duplicate_field(pdf::CosDocument& document, std::string_view name,
                                                        std::span<const std::uint64_t> pages) {
  const FormFields read = read_form_fields(document);
  const FormField* field = field_by_name(read.fields, name);
  if (field == nullptr) return std::unexpected(FormError::no_such_field(std::string(name)));
  if (field->widgets.empty()) return std::unexpected(FormError::refused(fmt::format("{} has no widget", name)));
  auto numbered = numbered_pages(document);
  if (!numbered && !pages.empty()) return std::unexpected(std::move(numbered.error()));
  const std::vector<CosObjectId> page_ids =
      std::move(numbered).value_or(std::vector<CosObjectId>{});
  for (std::uint64_t page : pages) {
    if (page >= page_ids.size()) {
      return std::unexpected(FormError::refused(fmt::format("page {} does not exist", page + 1)));
    }
  }
  // Page objects the tree lists more than once, found in one pass: a copy
  // on one of them is refused by page_for_new_widget, which names the other.
  std::unordered_map<CosObjectId, std::size_t, pdf::CosObjectIdHash> listings;
  for (const CosObjectId& id : page_ids) ++listings[id];
  std::vector<std::uint64_t> targets;
  for (std::uint64_t page : pages) {
    // A widget whose page is unknown has an empty optional, which equals no number, so it does not
    // count as present.
    const bool present = std::any_of(field->widgets.begin(), field->widgets.end(),
                                     [&](const FieldWidget& widget) { return widget.page == page; });
    if (present) continue;
    // page_for_new_widget scans the whole list, so it is called just for objects listed more than
    // once.
    if (listings[page_ids[page]] > 1) {
      if (auto target = page_for_new_widget(page_ids, page); !target) return std::unexpected(target.error());
    }
    targets.push_back(page);
  }
  if (targets.empty()) return 0;

  CosObjectId source = field->widgets.front().id;
  // Equal ids mean field and widget share one dictionary. After the split, field still carries the
  // old widget id, so source takes the new one.
  if (source == field->id) {
    auto split = split_merged_widget(document, *field, field->widgets.front().page);
    if (!split) return std::unexpected(split.error());
    source = *split;
  }
  auto source_object = load_dictionary_object(document, source);
  if (!source_object) return std::unexpected(source_object.error());
  const CosDictionary source_dict = dictionary_of(*source_object);
  // A copy on a page turned otherwise than the source's turns by the
  // difference, so that it reads as the source does on its page.
  const FieldWidget& shown = field->widgets.front();
  const PageRotations rotations = page_shown_rotations(document);
  const auto rotation_of = [&](CosObjectId page) {
    const auto turned = rotations.find(page);
    return turned == rotations.end() ? 0 : turned->second;
  };
  // The turn at which the source is seen: page rotation minus widget rotation. A widget at 90 on
  // an unturned page gives -90; on a page turned by 270 its copy gets 270 + 90 = 360, thus 0. An
  // unknown source page leaves the copies' R as cloned.
  const std::optional<int> source_turn =
      shown.page && *shown.page < page_ids.size()
          ? std::optional<int>(rotation_of(page_ids[*shown.page]) - static_cast<int>(shown.rotation))
          : std::nullopt;
  std::vector<CosObject> copies;
  for (std::uint64_t page : targets) {
    CosDictionary copy = pdf::clone_dict_entries(source_dict);
    if (source_turn) {
      // The second modulo lifts negatives: a source turn of 90 and an unturned target give -90,
      // hence 270.
      const int turn = ((rotation_of(page_ids[page]) - *source_turn) % 360 + 360) % 360;
      if (turn != shown.rotation) {
        SharedObject mk_holder;
        const CosDictionary* source_mk = pdf::resolve_to_dictionary(document, copy.get("MK"), mk_holder);
        // MK may be an indirect object shared with the source, so the change is made in a copy
        // stored directly in the new widget.
        CosDictionary mk = source_mk != nullptr ? *source_mk : CosDictionary{};
        pdf::dict_set(mk, "R", CosObject::integer(turn));
        pdf::dict_set(copy, "MK", CosObject::dictionary(std::move(mk)));
      }
    }
    pdf::dict_set(copy, "P", reference_to(page_ids[page]));
    pdf::dict_set(copy, "Parent", reference_to(field->id));
    // StructParent is the source's key into the structure parent tree; a clone that kept it would
    // claim the source's tag.
    pdf::dict_remove(copy, "StructParent");
    const CosObjectId id = pdf::add_new_object(document, CosObject::dictionary(std::move(copy)));
    if (auto added = add_widget_to_page(document, page_ids[page], id); !added) {
      return std::unexpected(added.error());
    }
    copies.push_back(reference_to(id));
  }
  auto field_object = load_dictionary_object(document, field->id);
  if (!field_object) return std::unexpected(field_object.error());
  // Kids is read again from the document, not the snapshot, so it includes a widget just split
  // off. A merged field copied to two pages ends with three kids and returns 2.
  std::vector<CosObject> kids = array_of_key(document, field->id, "Kids");
  kids.insert(kids.end(), copies.begin(), copies.end());
  pdf::dict_set(dictionary_of(*field_object), "Kids", CosObject::array(std::move(kids)));
  if (auto stored = store_object(document, field->id, std::move(*field_object)); !stored) {
    return std::unexpected(stored.error());
  }
  if (auto drawn = regenerate_field_appearance_by_name(document, name, std::nullopt, false, 0); !drawn) {
    return std::unexpected(drawn.error());
  }
  return copies.size();
}

// An image fills a unit square, which cm scales to the box: 200 by 100 gives q 200 0 0 100 0 0 cm
// /Im0 Do Q. Zero is raised to 1, since a zero scale has no inverse. Im0 has to match the resource
// name in set_button_image.
std::string button_image_content(std::uint32_t width, std::uint32_t height) {
  return fmt::format("q {} 0 0 {} 0 0 cm /Im0 Do Q", std::max<std::uint32_t>(width, 1),
                     std::max<std::uint32_t>(height, 1));
}

std::expected<void, FormError> set_button_image(pdf::CosDocument& document, std::string_view name,
                                                std::optional<CosObjectId> field_id, CosObjectId image,
                                                std::uint32_t width, std::uint32_t height) {
  const FormFields read = read_form_fields(document);
  const FormField* field = field_by_name(read.fields, name, field_id);
  if (field == nullptr) return std::unexpected(FormError::no_such_field(std::string(name)));
  if (field->kind != FieldKind::PushButton) {
    return std::unexpected(FormError::refused(fmt::format("{} is not a button or image field", name)));
  }
  AppearanceBox box;
  box.w = std::max<std::uint32_t>(width, 1);
  box.h = std::max<std::uint32_t>(height, 1);
  CosDictionary xobjects;
  pdf::dict_set(xobjects, "Im0", reference_to(image));
  CosDictionary resources;
  pdf::dict_set(resources, "XObject", CosObject::dictionary(std::move(xobjects)));
  const CosObjectId icon = pdf::add_new_object(
      document, CosObject::stream(new_form_xobject_stream(box, std::move(resources), button_image_content(width, height))));
  for (const FieldWidget& widget : field->widgets) {
    auto object = load_dictionary_object(document, widget.id);
    if (!object) return std::unexpected(object.error());
    CosDictionary& dict = dictionary_of(*object);
    SharedObject mk_holder;
    const CosDictionary* old_mk = pdf::resolve_to_dictionary(document, dict.get("MK"), mk_holder);
    CosDictionary mk = old_mk != nullptr ? *old_mk : CosDictionary{};
    pdf::dict_set(mk, "I", reference_to(icon));
    // TP 1 shows the icon alone. Without TP a viewer falls back to 0, caption only, and the image
    // would stay hidden; a TP already set is kept.
    if (mk.get("TP") == nullptr) pdf::dict_set(mk, "TP", CosObject::integer(1));
    pdf::dict_set(dict, "MK", CosObject::dictionary(std::move(mk)));
    if (auto stored = store_object(document, widget.id, std::move(*object)); !stored) return stored;
  }
  // The id goes along so that, among fields of one name, the one just changed is redrawn.
  return regenerate_field_appearance_by_name(document, name, field->id, false, 0);
}

}  // namespace varnosta::forms
