/*
 * Edits the tab order a PDF page carries, either through its Tabs entry or by reordering the
 * widgets in its Annots array. To move a field one place, set_annotation_order ranks the fields of
 * one page by their tab positions, swaps two neighbours, flattens the result to widget ids and has
 * rebuild_annots_order deal those into the array. Failures come back as FormError, and a move past
 * either end succeeds without a write.
 */
#include "annot/draw.hpp"
#include "forms/field_dict_helpers.hpp"
#include "forms/field_tree.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/tab_order.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {

std::uint64_t tab_key(std::int64_t position) {
  // A widget whose position is unknown sorts last.
  return position < 0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(position);
}

}  // namespace

// Deals the ids of order into the slots that widgets hold and leaves other annotations where they
// are. With items [A, note, B], widgets {A, B} and order [B, A], the result is [B, note, A].
std::vector<CosObject> rebuild_annots_order(std::span<const CosObject> items, const ObjectIdSet& widgets,
                                            std::span<const CosObjectId> order) {
  std::vector<CosObject> out;
  out.reserve(items.size());
  ObjectIdSet seen;
  std::size_t next = 0;
  for (const CosObject& item : items) {
    const CosObjectId* id = item.as_reference();
    // A repeated reference to a widget is copied as it stands and uses up no id, as is a widget
    // met after order has run out, so the array keeps its length.
    if (id != nullptr && widgets.contains(*id) && seen.insert(*id).second && next < order.size()) {
      out.push_back(CosObject::reference(order[next].number, order[next].generation));
      ++next;
      continue;
    }
    out.push_back(item);
  }
  return out;
}

std::expected<void, FormError> write_page_annots(pdf::CosDocument& document, CosObjectId page,
                                                 std::vector<CosObject> items) {
  auto object = load_dictionary_object(document, page);
  if (!object) return std::unexpected(object.error());
  pdf::dict_set(dictionary_of(*object), "Annots", CosObject::array(std::move(items)));
  return store_object(document, page, std::move(*object));
}

std::expected<void, FormError> remove_page_tabs(pdf::CosDocument& document, CosObjectId page) {
  auto object = load_dictionary_object(document, page);
  if (!object) return std::unexpected(object.error());
  pdf::dict_remove(dictionary_of(*object), "Tabs");
  return store_object(document, page, std::move(*object));
}

std::expected<void, FormError> set_page_tabs(pdf::CosDocument& document, std::span<const std::uint64_t> pages,
                                             TabOrder order) {
  // Indexed by the value of TabOrder, so the names must stay in the order of its enumerators; None
  // has no name here and is handled before the lookup.
  static constexpr const char* names[] = {"R", "C", "S"};
  auto numbered = numbered_pages(document);
  if (!numbered && !pages.empty()) return std::unexpected(std::move(numbered.error()));
  const std::vector<CosObjectId> ids = std::move(numbered).value_or(std::vector<CosObjectId>{});
  for (std::uint64_t index : pages) {
    // Indexes count from 0 and the message from 1: with 4 pages, index 4 is refused as page 5.
    // Pages earlier in the list are already stored by then.
    if (index >= ids.size()) {
      return std::unexpected(FormError::refused(fmt::format("page {} does not exist", index + 1)));
    }
    auto object = load_dictionary_object(document, ids[index]);
    if (!object) return std::unexpected(object.error());
    CosDictionary& dict = dictionary_of(*object);
    if (order == TabOrder::None) pdf::dict_remove(dict, "Tabs");
    else pdf::dict_set(dict, "Tabs", CosObject::name(names[static_cast<std::size_t>(order)]));
    if (auto stored = store_object(document, ids[index], std::move(*object)); !stored) return stored;
  }
  return {};
}

std::expected<void, FormError> set_annotation_order(pdf::CosDocument& document, std::string_view name, bool earlier) {
  const FormFields read = read_form_fields(document);
  const std::vector<FormField>& fields = read.fields;
  bool named = false;
  std::optional<std::size_t> moving;
  std::uint64_t page = 0;
  for (std::size_t i = 0; i < fields.size() && !moving; ++i) {
    if (fields[i].full_name != name) continue;
    named = true;
    for (const FieldWidget& widget : fields[i].widgets) {
      if (!widget.page) continue;
      // The field moves on the lowest page that holds one of its widgets: pages 5 and 2 select 2.
      // Setting moving also ends the outer loop, so the first field of this name with a page is
      // taken.
      if (!moving || *widget.page < page) page = *widget.page;
      moving = i;
    }
  }
  if (!named) return std::unexpected(FormError::no_such_field(std::string(name)));
  if (!moving) {
    // No widget has a page where the pages can't be numbered: that is the
    // reason.
    if (auto numbered = numbered_pages(document); !numbered)
      return std::unexpected(std::move(numbered.error()));
    return std::unexpected(FormError::refused(fmt::format("{} is not on a page", name)));
  }

  std::vector<std::pair<std::uint64_t, std::size_t>> entries;  // (key, field position)
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (const std::optional<std::int64_t> key = widget_tab_position(fields[i].widgets, page)) {
      entries.emplace_back(tab_key(*key), i);
    }
  }
  // Pairs compare by key, then by field position, so fields with equal keys keep their order in
  // the form. Keys 3, unknown and 0 for fields 0, 1 and 2 give fields 2, 0, 1.
  std::sort(entries.begin(), entries.end());
  const auto at = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.second == *moving; });
  const std::size_t j = static_cast<std::size_t>(at - entries.begin());
  if (earlier) {
    if (j == 0) return {};
    // Whole pairs are swapped, so the keys may no longer ascend; the code below reads just the
    // positions, and sorting again would undo the move.
    std::swap(entries[j - 1], entries[j]);
  } else {
    if (j + 1 >= entries.size()) return {};
    std::swap(entries[j], entries[j + 1]);
  }
  std::vector<CosObjectId> order;
  ObjectIdSet taken;
  for (const auto& [key, position] : entries) {
    std::vector<const FieldWidget*> on_page;
    for (const FieldWidget& widget : fields[position].widgets) {
      if (widget.page == page) on_page.push_back(&widget);
    }
    std::sort(on_page.begin(), on_page.end(), [](const FieldWidget* a, const FieldWidget* b) {
      return std::pair(tab_key(a->tab_index), a->id) < std::pair(tab_key(b->tab_index), b->id);
    });
    for (const FieldWidget* widget : on_page) {
      if (taken.insert(widget->id).second) order.push_back(widget->id);
    }
  }
  auto numbered = numbered_pages(document);
  if (!numbered) return std::unexpected(std::move(numbered.error()));
  const std::vector<CosObjectId>& pages = *numbered;
  if (page >= pages.size()) return std::unexpected(FormError::refused("no such page"));
  const CosObjectId page_id = pages[page];
  const SharedObject page_object = pdf::get_object(document, page_id.number, page_id.generation);
  const CosDictionary* page_dict = page_object->dictionary_or_stream_dict();
  const CosObject* annots = page_dict != nullptr ? page_dict->get("Annots") : nullptr;
  if (annots == nullptr) return std::unexpected(FormError::refused("the page has no annotations"));
  const SharedObject resolved = pdf::resolve_object(document, *annots);
  const std::vector<CosObject> items = array_items(resolved.get()).value_or(std::vector<CosObject>{});
  std::vector<CosObject> rebuilt = rebuild_annots_order(items, collect_page_widget_ids(fields, page), order);
  // An Annots array that is an object of its own is replaced under its id, so the page's reference
  // to it still holds; an array held directly in the page means rewriting the page dictionary.
  if (const CosObjectId* array_id = annots->as_reference()) {
    pdf::set_object(document, array_id->number, array_id->generation, CosObject::array(std::move(rebuilt)));
  } else if (auto written = write_page_annots(document, page_id, std::move(rebuilt)); !written) {
    return written;
  }
  // With Tabs gone, page_mode falls back to the annotation order. An R or C left in place would
  // order the widgets by their rectangles and hide the move.
  return remove_page_tabs(document, page_id);
}

}  // namespace varnosta::forms
