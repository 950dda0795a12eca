/*
 * Copies pages from one PDF into another, and builds inserting, duplicating and replacing pages on
 * that one copying path. New page ids are reserved first, then each page is copied with its
 * resources and annotations through a shared map of source to target objects. Once the pages are
 * over, fields, scripts and optional content are merged and the page tree is rebuilt. The callers
 * add what suits them, such as page labels, form defaults, removal of duplicate objects and a
 * bookmark for the import. The order matters, since later steps read the maps and lists that the
 * copying filled.
 */
#include "organize/import_pages.hpp"

#include "organize/dedupe.hpp"
#include "organize/delete_pages.hpp"
#include "organize/destinations.hpp"
#include "organize/form_merge.hpp"
#include "organize/outline.hpp"
#include "organize/outline_error.hpp"
#include "organize/page_labels.hpp"
#include "organize/page_tree.hpp"

#include "cos_access.hpp"

#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace varnosta::organize {
namespace {

using namespace detail;

// Ancestors walked for inherited resources, and Parent links followed for
// the fields that imported annotations keep.
constexpr std::size_t ancestor_limit = 256;

OrganizeError organize_pdf(pdf::PdfError error) { return OrganizeError::from_pdf(std::move(error)); }

template <typename T>
OrganizeResult<T> from_pdf(pdf::PdfResult<T> result) {
  if (!result) return std::unexpected(organize_pdf(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

CosObject ref(CosObjectId id) { return CosObject::reference(id.number, id.generation); }

bool is_widget(const CosDictionary& dict) {
  const CosObject* subtype = dict.get("Subtype");
  return subtype != nullptr && subtype->is_name("Widget");
}

// The widget part's keys of a merged field and widget.
constexpr std::array<std::string_view, 25> widget_keys = {
    "Type", "Subtype", "Rect", "P",   "AP",       "AS", "MK", "BS", "Border",
    "C",    "CA",      "F",    "H",   "R",        "NM", "M",  "StructParent",
    "StructParents", "OC", "Tabs", "A", "Contents", "BM", "Lang", "AF"};
// Triggers in an AA dictionary that belong to the annotation, such as mouse and focus events. The
// others, such as a field's K, F, V and C, stay with the field.
constexpr std::array<std::string_view, 10> annotation_triggers = {"E",  "X",  "D",  "U",  "Fo",
                                                                  "Bl", "PO", "PC", "PV", "PI"};

// The two halves of a dictionary that was form field and widget annotation at once. Neither half
// has its Parent or Kids link to the other yet; the callers add those.
struct SplitDictionary {
  CosDictionary field;
  CosDictionary widget;
};

// Sorts each entry into one half by its key. A key that is not in widget_keys goes to the field,
// so unknown entries end up there. AA is the exception, because both halves may own triggers in
// it.
SplitDictionary split_field_and_widget(const pdf::CosDocument& document, const CosDictionary& dict) {
  SplitDictionary split;
  std::optional<CosDictionary> widget_aa;
  std::optional<CosDictionary> field_aa;
  for (const pdf::DictEntry& entry : dict.entries()) {
    if (std::find(widget_keys.begin(), widget_keys.end(), entry.key) != widget_keys.end()) {
      pdf::dict_set(split.widget, entry.key, pdf::clone_object(entry.value));
    } else if (entry.key == "AA") {
      // AA may be a reference, so it is resolved before it is divided. If it does not lead to a
      // dictionary, the entry goes to the field unchanged.
      const Held aa = resolve_held(document, &entry.value);
      const CosDictionary* triggers = aa.value == nullptr ? nullptr : aa->as_dictionary();
      if (triggers == nullptr) {
        pdf::dict_set(split.field, entry.key, pdf::clone_object(entry.value));
        continue;
      }
      widget_aa.emplace();
      field_aa.emplace();
      for (const pdf::DictEntry& trigger : triggers->entries()) {
        const bool widget_trigger = std::find(annotation_triggers.begin(), annotation_triggers.end(),
                                              trigger.key) != annotation_triggers.end();
        pdf::dict_set(widget_trigger ? *widget_aa : *field_aa, trigger.key,
                      pdf::clone_object(trigger.value));
      }
    } else {
      pdf::dict_set(split.field, entry.key, pdf::clone_object(entry.value));
    }
  }
  // A half that received no triggers gets no AA at all: an AA holding only E and K gives the
  // widget E and the field K, while one holding only K leaves the widget without AA.
  if (widget_aa && !widget_aa->empty()) {
    pdf::dict_set(split.widget, "AA", CosObject::dictionary(std::move(*widget_aa)));
  }
  if (field_aa && !field_aa->empty()) {
    pdf::dict_set(split.field, "AA", CosObject::dictionary(std::move(*field_aa)));
  }
  return split;
}

// Adds kid to the Kids of field, wherever that array is stored. The Parent entry of the kid is the
// caller's task.
pdf::PdfResult<void> append_field_kid(pdf::CosDocument& target, CosObjectId field, CosObjectId kid) {
  auto owned = owned_dictionary_object(target, field);
  if (!owned) return std::unexpected(std::move(owned.error()));
  CosDictionary& dict = *owned->dict();
  // A Kids array that is an object of its own is extended in place and the field's dictionary is
  // left alone. If the reference leads to something other than an array, a new array takes its
  // place.
  if (const CosObject* kids = dict.get("Kids"); kids != nullptr && kids->as_reference() != nullptr) {
    const CosObjectId array_id = *kids->as_reference();
    CosObject array = *load(target, array_id);
    if (array.as_array() == nullptr) array = CosObject::array({});
    array.as_array()->push_back(ref(kid));
    return store(target, array_id, std::move(array));
  }
  // Kids is direct or missing here, so the list is rebuilt in the field itself; a field without
  // usable Kids gets an array with this one entry.
  CosArray kids;
  if (const CosObject* existing = dict.get("Kids"); existing != nullptr && existing->as_array()) {
    kids = *existing->as_array();
  }
  kids.push_back(ref(kid));
  pdf::dict_set(dict, "Kids", CosObject::array(std::move(kids)));
  return store(target, field, std::move(owned->object));
}

// Widgets that a field of the source's form lists among its Kids but that
// lack the Parent link back to it, with that field: some producers leave
// the link out, and the field (its name, its value) is then reachable only
// from the form.
using OrphanWidgets = std::map<CosObjectId, CosObjectId>;
// Walks the form's field tree from its roots with an explicit stack. A missing catalog, form or
// Fields array gives an empty map, which the callers treat as nothing to repair.
OrphanWidgets orphan_widgets(const pdf::CosDocument& source) {
  OrphanWidgets orphans;
  const std::optional<Catalog> catalog = find_catalog(source);
  if (!catalog) return orphans;
  const Held form = resolve_entry(source, *catalog->dict, "AcroForm", catalog->object);
  const CosDictionary* form_dict = form.dict();
  if (form_dict == nullptr) return orphans;
  const Held fields = resolve_entry(source, *form_dict, "Fields", form.holder);
  const CosArray* roots = fields.array();
  if (roots == nullptr) return orphans;
  IdSet visited;
  std::vector<std::pair<CosObjectId, int>> pending;
  for (const CosObject& item : *roots) {
    if (const CosObjectId* id = item.as_reference()) pending.emplace_back(*id, 0);
  }
  while (!pending.empty()) {
    const auto [id, depth] = pending.back();
    pending.pop_back();
    // The visited set ends loops in a damaged tree, and the depth limit ends very long chains.
    if (depth > field_depth_limit || already_visited(visited, id)) continue;
    const SharedObject object = load(source, id);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    const Held kids = resolve_entry(source, *dict, "Kids", object);
    const CosArray* array = kids.array();
    if (array == nullptr) continue;
    for (const CosObject& item : *array) {
      const CosObjectId* kid = item.as_reference();
      if (kid == nullptr) continue;
      const SharedObject kid_object = load(source, *kid);
      const CosDictionary* kid_dict = kid_object->dictionary_or_stream_dict();
      if (kid_dict == nullptr) continue;
      // A kid with its own T or FT is a field in its own right and is walked further, as is one
      // that has a Parent. Only a bare widget counts as an orphan.
      if (is_widget(*kid_dict) && kid_dict->get("Parent") == nullptr && kid_dict->get("FT") == nullptr &&
          kid_dict->get("T") == nullptr) {
        // If two fields list the same widget, emplace keeps the one found first.
        orphans.emplace(*kid, id);
      } else {
        pending.emplace_back(*kid, depth + 1);
      }
    }
  }
  return orphans;
}

// Copies the field of every copied orphan widget and links the copy to it,
// so that the field arrives with its widget as a field of the target.
OrganizeResult<void> adopt_orphan_widgets(ObjectRemap& shared, pdf::CosDocument& target,
                                          const OrphanWidgets& orphans) {
  for (const auto& [widget, field] : orphans) {
    // A widget missing from the map was not on an imported page, so its field is not brought over
    // on its account.
    const auto copy = shared.object_map.find(widget);
    if (copy == shared.object_map.end()) continue;
    const CosObjectId widget_copy = copy->second;
    auto field_copy = copy_referenced_object(shared, target, field);
    if (!field_copy) return std::unexpected(std::move(field_copy.error()));
    // The copy gets the link its source lacked, which makes it look like a regular kid to the
    // steps that follow.
    if (auto linked = rewrite_key(target, widget_copy, "Parent", ref(*field_copy)); !linked) {
      return std::unexpected(organize_pdf(std::move(linked.error())));
    }
  }
  return {};
}

bool is_popup(const CosDictionary& dict) {
  const CosObject* subtype = dict.get("Subtype");
  return subtype != nullptr && subtype->is_name("Popup");
}

// The source's objects that copied field trees and field actions may keep
// when only some pages are imported: the Parent chains of their comments.
std::shared_ptr<const ObjectIdSet> kept_form_objects(const pdf::CosDocument& source,
                                                     const std::vector<PageEntry>& pages,
                                                     std::span<const std::uint64_t> indices,
                                                     const OrphanWidgets& orphans) {
  auto kept = std::make_shared<ObjectIdSet>();
  // A page asked for several times adds nothing new to the set, so each page is looked at once.
  std::vector<std::uint64_t> distinct(indices.begin(), indices.end());
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  for (std::uint64_t index : distinct) {
    const SharedObject page = load(source, pages[index].id);
    const CosDictionary* dict = page->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    const Held annots = resolve_entry(source, *dict, "Annots", page);
    const CosArray* array = annots.array();
    if (array == nullptr) continue;
    // An annotation given by reference starts the chain itself. A direct one has no id to keep, so
    // the chain starts at its Parent.
    for (const CosObject& item : *array) {
      std::optional<CosObjectId> current;
      if (const CosObjectId* id = item.as_reference()) {
        current = *id;
      } else if (const CosDictionary* direct = item.as_dictionary(); direct != nullptr && !is_popup(*direct)) {
        current = pdf::dict_get_reference(*direct, "Parent");
      }
      for (std::size_t added = 0; current && added < ancestor_limit; ++added) {
        // This call also records the id and is what fills the set. Meeting a known id ends the
        // walk, because the chain above it has been followed already or leads back into itself.
        if (already_visited(*kept, *current)) break;
        const SharedObject object = load(source, *current);
        const CosDictionary* d = object->dictionary_or_stream_dict();
        if (d == nullptr) break;
        // A pop-up's parent is the comment it opens, kept only where a
        // kept page lists that comment.
        if (is_popup(*d)) break;
        // An orphan widget has no Parent to follow, so the field that lists it stands in; without
        // this the field would not be among the kept objects.
        const auto orphan = orphans.find(*current);
        current = orphan != orphans.end() ? std::optional(orphan->second) : pdf::dict_get_reference(*d, "Parent");
      }
    }
  }
  return kept;
}

// One import: the shared copying state and the once-per-ancestor copies of
// inherited values.
class PageImport {
 public:
  PageImport(pdf::CosDocument& target, const pdf::CosDocument& source, CosObjectId root,
             ObjectRemap& shared)
      : target_(target), source_(source), root_(root), shared_(shared) {}

  // Maps each placed annotation to its new page. It is complete only after the last copy_page, and
  // fix_copied_annotations needs it then.
  ObjectIdMap& annotation_pages() { return annotation_pages_; }

  // Writes a copy of the page over the object new_id, which the caller has already made. With
  // repeat set, the page came over earlier in the same import: content and resources still go
  // through the shared map, while annotations use a fresh one so that the second page gets its
  // own.
  OrganizeResult<void> copy_page(const PageEntry& entry, CosObjectId new_id, bool repeat) {
    const SharedObject page = load(source_, entry.id);
    CosDictionary dict;
    if (const CosDictionary* d = page->dictionary_or_stream_dict()) dict = *d;
    std::optional<ObjectRemap> fresh;
    // A page taken again leaves behind what its first copy did, told once.
    std::optional<ObjectRemap::LeftBehind> counted_before;
    // The annotations copied so far through the shared state: those the
    // page taken again adds there (the extra widgets of its fields) are
    // repeats too.
    const std::size_t shared_annotations = shared_.copied_annotations.size();
    if (repeat) {
      // The fresh state starts with no copied objects, but knows the same new pages and kept
      // objects, so links from the repeated annotations lead to the same places as those of the
      // first copy.
      fresh.emplace(source_, shared_.page_map, shared_.kept_objects);
      counted_before = shared_.left_behind;
    }
    ObjectRemap& annotation_state = repeat ? *fresh : shared_;
    // What the page's entries name is reached from the page.
    const CopiedFrom held(shared_, entry.id.number);
    if (fresh) fresh->holder = entry.id.number;

    const std::optional<CosDictionary> merged = merged_resources(dict, entry.id);
    CosDictionary out;
    for (const pdf::DictEntry& item : dict.entries()) {
      const std::string& key = item.key;
      // Parent is set anew below. StructParents is an index into the source's structure tree and B
      // lists its article threads, neither of which belongs to the page alone; Thumb and PieceInfo
      // are not carried over either.
      if (key == "Parent" || key == "B" || key == "StructParents" || key == "Thumb" ||
          key == "PieceInfo") {
        continue;
      }
      if (key == "Annots") {
        auto annots = copy_annotations(item.value, new_id, repeat, annotation_state);
        if (!annots) return std::unexpected(std::move(annots.error()));
        pdf::dict_set(out, key, CosObject::array(std::move(*annots)));
        continue;
      }
      // The merged dictionary already contains the page's own resources and is copied after the
      // loop.
      if (key == "Resources" && merged) continue;
      auto copied = copy_page_objects(shared_, target_, item.value);
      if (!copied) return std::unexpected(std::move(copied.error()));
      pdf::dict_set(out, key, std::move(*copied));
    }
    if (merged) {
      auto copied = copy_page_objects(shared_, target_, CosObject::dictionary(*merged));
      if (!copied) return std::unexpected(std::move(copied.error()));
      pdf::dict_set(out, "Resources", std::move(*copied));
    }
    for (std::size_t index = 0; index < inheritable_page_keys.size(); ++index) {
      const std::string_view key = inheritable_page_keys[index];
      // The page's own value wins over the inherited one. Resources also come through here if the
      // page has none and merged_resources had nothing to combine.
      if (out.get(key) != nullptr) continue;
      const CosObject* inherited = entry.attributes.get(key);
      if (inherited == nullptr) continue;
      auto copied = copy_inherited(entry.attributes, index, *inherited);
      if (!copied) return std::unexpected(std::move(copied.error()));
      pdf::dict_set(out, std::string(key), std::move(*copied));
    }
    // Set after the copied entries so that these values replace whatever Type the source page had.
    pdf::dict_set(out, "Type", CosObject::name("Page"));
    pdf::dict_set(out, "Parent", ref(root_));
    pdf::set_object(target_, new_id.number, new_id.generation, CosObject::dictionary(std::move(out)));
    if (fresh) {
      auto append = [](auto& to, auto& from) { to.insert(to.end(), from.begin(), from.end()); };
      // Annotations added to the shared list during this call are repeats as well: if it held 5
      // before and holds 7 now, the last two are marked.
      shared_.repeated_copies.insert(shared_.copied_annotations.begin() +
                                         static_cast<std::ptrdiff_t>(shared_annotations),
                                     shared_.copied_annotations.end());
      // Joins the lists of the fresh state to the shared ones, since the steps after copying read
      // only the shared state.
      append(shared_.copied_annotations, fresh->copied_annotations);
      append(shared_.copied_root_fields, fresh->copied_root_fields);
      append(shared_.copied_ocgs, fresh->copied_ocgs);
      append(shared_.unread, fresh->unread);
      shared_.repeated_copies.insert(fresh->copied_annotations.begin(),
                                     fresh->copied_annotations.end());
      // Puts the counts back to what they were before this page, so that a page imported twice
      // does not report the same losses twice.
      shared_.left_behind = std::move(*counted_before);
    }
    return {};
  }

 private:
  // Resources merged from the page's ancestors; nothing when no ancestor
  // added a category or a name.
  std::optional<CosDictionary> merged_resources(const CosDictionary& page, CosObjectId page_id) {
    // The resources in effect so far, copied only once a merge changes
    // them: most pages take an ancestor's dictionary as it stands.
    static const CosDictionary empty;
    // Points at the nearest Resources found so far and stays null until there is one.
    // current_holder keeps the object it points into alive.
    const CosDictionary* current = nullptr;
    Held current_holder;
    std::optional<CosDictionary> working;
    if (const CosObject* own = page.get("Resources")) {
      current_holder = resolve_held(source_, own);
      current = current_holder.value != nullptr ? current_holder->as_dictionary() : nullptr;
      // Resources that do not resolve to a dictionary count as an empty one, so everything the
      // ancestors offer is then added.
      if (current == nullptr) current = &empty;
    }
    // Starting with the page itself ends the walk if the Parent links lead back to it.
    IdSet visited{page_id};
    std::optional<CosObjectId> parent = pdf::dict_get_reference(page, "Parent");
    for (std::size_t walked = 0; parent && walked < ancestor_limit; ++walked) {
      if (already_visited(visited, *parent)) break;
      const SharedObject node = load(source_, *parent);
      const CosDictionary* node_dict = node->dictionary_or_stream_dict();
      if (node_dict == nullptr) break;
      // Moved on before the resources are looked at, so that the continue statements below still
      // go up one level.
      parent = pdf::dict_get_reference(*node_dict, "Parent");
      const Held resources = resolve_entry(source_, *node_dict, "Resources", node);
      const CosDictionary* res = resources.value != nullptr ? resources->as_dictionary() : nullptr;
      if (res == nullptr) continue;
      // The page has no Resources of its own, so the nearest ancestor's become the base. That
      // alone is not a merge: working stays empty and copy_page takes the value through the
      // inherited attributes.
      if (current == nullptr) {
        current = res;
        current_holder = resources;
        continue;
      }
      for (const pdf::DictEntry& category : res->entries()) {
        const CosDictionary& mine_dict = working ? *working : *current;
        const CosObject* mine = mine_dict.get(category.key);
        if (mine == nullptr) {
          // The first change copies the base; later ones work on that copy. The source itself is
          // never modified.
          if (!working) working = *current;
          pdf::dict_set(*working, category.key, pdf::clone_object(category.value));
          continue;
        }
        const Held my_names = resolve_held(source_, mine);
        const Held their_names = resolve_held(source_, &category.value, resources.holder);
        const CosDictionary* a = my_names.value ? my_names->as_dictionary() : nullptr;
        const CosDictionary* b = their_names.value ? their_names->as_dictionary() : nullptr;
        if (a == nullptr || b == nullptr) continue;
        // Building a combined category is only worth it if the ancestor has a name that is missing
        // here.
        const bool lacks_a_name = std::any_of(b->entries().begin(), b->entries().end(),
                                              [&](const pdf::DictEntry& name) { return a->get(name.key) == nullptr; });
        if (!lacks_a_name) continue;
        CosDictionary combined = *a;
        for (const pdf::DictEntry& name : b->entries()) {
          // The nearer definition wins. If the page's Font has F1 and the ancestor's has F1 and
          // F2, the result holds the page's F1 and the ancestor's F2.
          if (combined.get(name.key) == nullptr) pdf::dict_set(combined, name.key, pdf::clone_object(name.value));
        }
        if (!working) working = *current;
        pdf::dict_set(*working, category.key, CosObject::dictionary(std::move(combined)));
      }
    }
    return working;
  }

  // An inherited value, copied once per ancestor: a direct dictionary or
  // array becomes one new object that every page taking it refers to, so
  // that it is not repeated per page.
  OrganizeResult<CosObject> copy_inherited(const PageAttributes& attributes, std::size_t index,
                                           const CosObject& value) {
    // Numbers, names and references need no shared object of their own and go through the normal
    // copying.
    if (value.as_dictionary() == nullptr && value.as_array() == nullptr) {
      return copy_page_objects(shared_, target_, value);
    }
    // The address of the object holding the value, together with the position of the key,
    // identifies the value. Two pages below one ancestor find the same entry, while the MediaBox
    // and Resources of that ancestor have separate ones.
    const std::pair<const CosObject*, std::size_t> key{attributes.holder(index).get(), index};
    if (const auto found = inherited_copies_.find(key); found != inherited_copies_.end()) {
      return ref(found->second);
    }
    auto copied = copy_page_objects(shared_, target_, value);
    if (!copied) return copied;
    const CosObjectId id{insert_new_object(target_, std::move(*copied)), 0};
    inherited_copies_.emplace(key, id);
    // An address used as a key must not be reused for another object while the map exists, so the
    // holder is kept as long as the map.
    holders_.push_back(attributes.holder(index));
    return ref(id);
  }

  // Returns the page's new Annots array in the source's order. Each annotation is either placed as
  // one more widget of a field copied earlier, or copied in full, through shared_ or through the
  // state passed in. A value that is not an array gives an empty one.
  OrganizeResult<CosArray> copy_annotations(const CosObject& value, CosObjectId page_id, bool repeat,
                                            ObjectRemap& state) {
    CosArray out;
    const Held annots = resolve_held(source_, &value);
    const CosArray* array = annots.array();
    if (array == nullptr) return out;
    for (const CosObject& element : *array) {
      const CosObjectId* element_id = element.as_reference();
      // Only references and direct dictionaries can be annotations; nulls and other values are
      // dropped.
      if (element_id == nullptr && element.as_dictionary() == nullptr) continue;
      const Held resolved = resolve_held(source_, &element, annots.holder);
      const CosDictionary* dict = resolved.dict();
      const bool widget = dict != nullptr && is_widget(*dict);
      const std::optional<CosObjectId> parent =
          widget ? pdf::dict_get_reference(*dict, "Parent") : std::nullopt;
      // A widget without a Parent may be field and widget in one. Whether it really is a field
      // shows later, in the shared list of root fields.
      const bool merged_field = widget && dict->get("Parent") == nullptr;

      std::optional<CosObjectId> placed;
      // The field of this widget was copied with the first page. Copying it again through the
      // fresh state would make a second field, so the existing copy gets another widget instead.
      if (repeat && parent) {
        if (const auto field = shared_.object_map.find(*parent); field != shared_.object_map.end()) {
          auto added = extra_widget(*resolved, field->second, false);
          if (!added) return std::unexpected(std::move(added.error()));
          placed = *added;
        }
      }
      // The first copy of a merged field was split by split_root_field, so its Parent now names
      // the new field object, and the repeated widget is hung under that. If the first copy has no
      // Parent, the annotation is copied in full below.
      if (!placed && repeat && merged_field && element_id != nullptr) {
        if (const auto first = shared_.object_map.find(*element_id); first != shared_.object_map.end()) {
          const SharedObject first_copy = load(target_, first->second);
          const CosDictionary* first_dict = first_copy->dictionary_or_stream_dict();
          if (const auto first_parent =
                  first_dict ? pdf::dict_get_reference(*first_dict, "Parent") : std::nullopt) {
            auto added = extra_widget(*resolved, *first_parent, true);
            if (!added) return std::unexpected(std::move(added.error()));
            placed = *added;
          }
        }
      }
      if (!placed) {
        // Merged fields use the shared state even on a repeated page, because split_root_field and
        // the later repeats look them up there.
        ObjectRemap& through = merged_field ? shared_ : state;
        if (element_id != nullptr) {
          auto copied = copy_referenced_object(through, target_, *element_id);
          if (!copied) return std::unexpected(std::move(copied.error()));
          placed = *copied;
        } else {
          // A direct annotation has no id in the source. It gets an object of its own, made before
          // the copying so that its id can be passed along, and filled afterwards.
          const CosObjectId id{insert_new_object(target_, CosObject::null()), 0};
          auto copied = copy_page_objects(through, target_, element, id);
          if (!copied) return std::unexpected(std::move(copied.error()));
          pdf::set_object(target_, id.number, id.generation, std::move(*copied));
          placed = id;
        }
        if (merged_field) {
          if (auto split = split_root_field(*placed); !split) return std::unexpected(split.error());
        }
      }
      // Recorded for each placed annotation, however it was placed, so that each entry of the new
      // Annots has its page in the map.
      annotation_pages_[*placed] = page_id;
      out.push_back(ref(*placed));
    }
    return out;
  }

  // One more widget of a field that came over with an earlier copy.
  OrganizeResult<CosObjectId> extra_widget(const CosObject& widget, CosObjectId field,
                                           bool split) {
    // The id has to exist before the contents are copied, since the copying is given it as the
    // object the contents belong to. The null is replaced further down.
    const CosObjectId id{insert_new_object(target_, CosObject::null()), 0};
    auto copied = copy_page_objects(shared_, target_, widget, id);
    if (!copied) return std::unexpected(std::move(copied.error()));
    CosObject object = std::move(*copied);
    // The source object is field and widget in one, but the field already exists in the target, so
    // only the widget half is kept and pointed at it.
    if (split) {
      if (const CosDictionary* dict = object.dictionary_or_stream_dict()) {
        CosDictionary part = split_field_and_widget(target_, *dict).widget;
        pdf::dict_set(part, "Parent", ref(field));
        object = CosObject::dictionary(std::move(part));
      }
      // Copying the merged object may have listed it as a root field. It is a mere kid now, and
      // leaving it in the list would add it to the form as a field as well.
      std::erase(shared_.copied_root_fields, id);
    }
    pdf::set_object(target_, id.number, id.generation, std::move(object));
    // The field must list the widget too; this is the counterpart of the widget's Parent link.
    if (auto appended = append_field_kid(target_, field, id); !appended) {
      return std::unexpected(organize_pdf(std::move(appended.error())));
    }
    return id;
  }

  // A copied merged field and widget becomes a field object holding the
  // widget as its kid.
  OrganizeResult<void> split_root_field(CosObjectId copy) {
    const auto listed = std::find(shared_.copied_root_fields.begin(),
                                  shared_.copied_root_fields.end(), copy);
    // A widget that the copying did not list as a root field has no field half to separate and
    // stays whole.
    if (listed == shared_.copied_root_fields.end()) return {};
    const SharedObject object = load(target_, copy);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) return {};
    SplitDictionary parts = split_field_and_widget(target_, *dict);
    pdf::dict_set(parts.field, "Kids", CosObject::array({ref(copy)}));
    // The field half gets the new id and the widget keeps the old one, so the page's Annots and
    // the object map still lead to the widget. The root field list is then pointed at the new
    // field.
    const CosObjectId field{insert_new_object(target_, CosObject::dictionary(std::move(parts.field))), 0};
    pdf::dict_set(parts.widget, "Parent", ref(field));
    pdf::set_object(target_, copy.number, copy.generation, CosObject::dictionary(std::move(parts.widget)));
    *listed = field;
    return {};
  }

  pdf::CosDocument& target_;
  const pdf::CosDocument& source_;
  CosObjectId root_;
  // Owned by insert_imported_pages, which goes on reading it after the last page has been copied.
  ObjectRemap& shared_;
  ObjectIdMap annotation_pages_;
  std::map<std::pair<const CosObject*, std::size_t>, CosObjectId> inherited_copies_;
  // Keeps the ancestors whose addresses key inherited_copies_ alive.
  std::vector<SharedObject> holders_;
};

// Counts the different indices, so that a list such as 0, 0, 1 counts as two pages.
std::uint64_t distinct_count(std::span<const std::uint64_t> indices) {
  std::vector<std::uint64_t> sorted(indices.begin(), indices.end());
  std::sort(sorted.begin(), sorted.end());
  return static_cast<std::uint64_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
}

// Taken before a change and handed to new_object_ids afterwards, it tells which objects the change
// added.
std::set<std::uint32_t> object_number_set(const pdf::CosDocument& document) {
  const std::vector<std::uint32_t> numbers = pdf::list_object_numbers(document);
  return {numbers.begin(), numbers.end()};
}

// The page index a top-level bookmark leads to.
std::optional<std::uint64_t> bookmark_page(DestinationLookup& lookup, const pdf::CosDocument& document,
                                           const CosDictionary& bookmark) {
  auto through = [&](const CosObject& value) -> std::optional<std::uint64_t> {
    const auto elements = resolve_destination_array(lookup, document, value);
    if (!elements) return std::nullopt;
    return destination_page_index(lookup, *elements);
  };
  // Dest is tried first. If it is absent or leads to no page, the action in A gets its turn.
  if (const CosObject* dest = bookmark.get("Dest")) {
    if (auto page = through(*dest)) return page;
  }
  const Held action = resolve_entry(document, bookmark, "A");
  const CosDictionary* a = action.value ? action->as_dictionary() : nullptr;
  if (a == nullptr) return std::nullopt;
  // An action without S is read as a GoTo, while one of another kind leads to no page of this
  // document.
  if (const CosObject* s = a->get("S"); s != nullptr && !s->is_name("GoTo")) return std::nullopt;
  if (const CosObject* d = a->get("D")) return through(*d);
  return std::nullopt;
}

// Puts the source's outline under one new closed bookmark named title, which opens the first
// imported page. This runs after the pages were inserted, so the page count and indices it works
// with already include them.
OrganizeResult<void> carry_bookmarks(pdf::CosDocument& target, const pdf::CosDocument& source,
                                     const ImportedPages& imported, std::string_view title,
                                     std::uint64_t position) {
  const std::vector<CarriedBookmark> carried = read_carried_outline(source, imported.page_map);
  // Without imported pages or bookmarks to carry, the target gets no title bookmark either.
  if (imported.new_pages.empty() || carried.empty()) return {};
  auto count = page_count(target);
  if (!count) return std::unexpected(std::move(count.error()));
  const std::uint64_t n = imported.new_pages.size();
  // Index of the first page after the imported ones. With 13 pages of which 3 are new and position
  // 4, this is 3 + min(10, 4) = 7; position 50 gives 13. The inner min keeps the unsigned
  // subtraction from wrapping.
  const std::uint64_t end = n + std::min(*count - std::min(*count, n), position);

  // The pages of the existing top-level bookmarks are looked up before the new bookmark is added,
  // so the list holds only the old ones.
  std::vector<std::pair<CosObjectId, std::optional<std::uint64_t>>> top_level;
  if (const std::optional<CosObjectId> root = outline_root_id(target)) {
    DestinationLookup lookup = destination_lookup_with_pages(target);
    for (CosObjectId item : outline_children_of(target, *root)) {
      const SharedObject object = load(target, item);
      const CosDictionary* dict = object->dictionary_or_stream_dict();
      top_level.emplace_back(item, dict ? bookmark_page(lookup, target, *dict) : std::nullopt);
    }
  }
  auto outline = [](OutlineResult<void> r) -> OrganizeResult<void> {
    if (!r) return std::unexpected(outline_error_to_organize(r.error()));
    return {};
  };
  auto parent = find_or_create_outline_parent(target, {});
  if (!parent) return std::unexpected(outline_error_to_organize(parent.error()));

  // The carried bookmarks are written below this one and need its id, so the object is made empty
  // first and filled once First and Last are known.
  const CosObjectId bookmark{insert_new_object(target, CosObject::null()), 0};
  CosDictionary dict;
  pdf::dict_set_string(dict, "Title", pdf::encode_text_string(title));
  pdf::dict_set(dict, "Dest", CosObject::array({ref(imported.new_pages.front()), CosObject::name("Fit")}));
  auto written = write_carried_outline(target, bookmark, carried);
  if (!written) return std::unexpected(organize_pdf(std::move(written.error())));
  if (written->written) {
    pdf::dict_set(dict, "First", ref(written->first));
    pdf::dict_set(dict, "Last", ref(written->last));
    // A negative Count marks the bookmark as closed; the number is that of the carried bookmarks
    // as write_carried_outline reports it.
    pdf::dict_set(dict, "Count", CosObject::integer(-static_cast<std::int64_t>(written->count)));
  }
  pdf::set_object(target, bookmark.number, bookmark.generation, CosObject::dictionary(std::move(dict)));

  std::vector<CosObjectId> children = outline_children_of(target, *parent);
  // The default is the end of the list, used if no bookmark leads past the imported pages.
  std::size_t at = children.size();
  for (const auto& [item, page] : top_level) {
    // The new bookmark goes in front of the first one that leads to a page after the import. In
    // the example with end 7, a bookmark to page 2 is passed over and one to page 8 stops the
    // search. Bookmarks without a known page are passed over too.
    if (!page || *page < end) continue;
    const auto found = std::find(children.begin(), children.end(), item);
    if (found != children.end()) at = static_cast<std::size_t>(found - children.begin());
    break;
  }
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), bookmark);
  if (auto linked = outline(link_outline_children(target, *parent, children)); !linked) return linked;
  return outline(recount_outline(target));
}

}  // namespace

// Copies the pages at the given source indices, in that order and with repeats allowed, to
// position in the target. Labels, outline and form defaults are left to the callers, which find
// what they need for that in the returned maps and lists.
OrganizeResult<ImportedPages> insert_imported_pages(pdf::CosDocument& target,
                                                    const pdf::CosDocument& source,
                                                    std::span<const std::uint64_t> pages,
                                                    std::uint64_t position, bool keep_field_names) {
  auto source_pages = list_page_refs(source);
  if (!source_pages) return std::unexpected(std::move(source_pages.error()));
  // All indices are checked before the first object is added to the target.
  for (std::uint64_t index : pages) {
    if (index >= source_pages->size()) return std::unexpected(OrganizeError::page_not_found(index));
  }
  auto target_pages = list_page_refs(target);
  if (!target_pages) return std::unexpected(std::move(target_pages.error()));
  auto root = page_tree_root(target);
  if (!root) return std::unexpected(std::move(root.error()));

  ObjectRemap shared(source);
  const OrphanWidgets orphans = orphan_widgets(source);
  std::vector<CosObjectId> reserved;
  reserved.reserve(pages.size());
  // Every page gets its new id before any page is copied, so that a link from the first page to
  // the third already finds its target. A page named twice maps to the id of its first copy.
  for (std::uint64_t index : pages) {
    const CosObjectId page_id = (*source_pages)[index].id;
    if (const auto found = shared.page_map.find(page_id); found != shared.page_map.end()) {
      reserved.push_back(found->second);
      continue;
    }
    const CosObjectId id{insert_new_object(target, CosObject::null()), 0};
    shared.page_map.emplace(page_id, id);
    reserved.push_back(id);
  }
  // The restriction applies only if some source page stays behind. Indices 0, 1, 1 of a three-page
  // source leave one out, so kept_objects is set; with all three taken it is not.
  if (distinct_count(pages) < source_pages->size()) {
    shared.kept_objects = kept_form_objects(source, *source_pages, pages, orphans);
  }

  PageImport import(target, source, *root, shared);
  ImportedPages result;
  IdSet copied;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const PageEntry& entry = (*source_pages)[pages[i]];
    const bool repeat = already_visited(copied, entry.id);
    // Later copies of the same page need an object of their own, since the reserved id belongs to
    // the first. The new_pages list therefore has a different id for each requested entry.
    const CosObjectId id = repeat ? CosObjectId{insert_new_object(target, CosObject::null()), 0} : reserved[i];
    if (auto page = import.copy_page(entry, id, repeat); !page) {
      return std::unexpected(std::move(page.error()));
    }
    result.new_pages.push_back(id);
  }
  // Waits for the last page, because only then does the object map show which orphan widgets came
  // over. It also comes before the fields are renamed and added to the form, so that the adopted
  // fields can take part.
  if (auto adopted = adopt_orphan_widgets(shared, target, orphans); !adopted) {
    return std::unexpected(std::move(adopted.error()));
  }
  // The copied annotations and pages, whose actions may name the fields.
  std::vector<CosObjectId> action_holders = shared.copied_annotations;
  action_holders.insert(action_holders.end(), result.new_pages.begin(), result.new_pages.end());
  if (auto fixed = fix_copied_annotations(shared, target, import.annotation_pages()); !fixed) {
    return std::unexpected(std::move(fixed.error()));
  }
  // Clashes are settled before the fields join the target's form, and the list of new names is
  // what the script step below works from. With keep_field_names set, that list stays empty.
  if (!keep_field_names) {
    auto renamed = rename_clashing_fields(target, shared.copied_root_fields);
    if (!renamed) return std::unexpected(std::move(renamed.error()));
    result.renamed_fields = std::move(*renamed);
  }
  if (auto appended = append_form_fields(target, shared.copied_root_fields); !appended) {
    return std::unexpected(std::move(appended.error()));
  }
  if (auto followed =
          rename_in_imported_scripts(target, shared.copied_root_fields, result.renamed_fields, action_holders);
      !followed) {
    return std::unexpected(std::move(followed.error()));
  }
  if (auto merged = merge_optional_content(target, source, shared.copied_ocgs); !merged) {
    return std::unexpected(std::move(merged.error()));
  }
  std::vector<PageEntry> entries = std::move(*target_pages);
  // A position past the end appends. The list was read before the copying, so it holds only the
  // target's earlier pages.
  const std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(position, entries.size()));
  std::vector<PageEntry> added;
  // The attributes stay empty because copy_page has written the inherited values into the page
  // itself.
  for (CosObjectId id : result.new_pages) added.push_back(PageEntry{id, {}});
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
  if (auto rebuilt = rebuild_page_tree(target, entries); !rebuilt) {
    return std::unexpected(std::move(rebuilt.error()));
  }
  // The shared state is emptied into the result only here, after the last step that reads it.
  result.page_map = std::move(shared.page_map);
  result.object_map = std::move(shared.object_map);
  result.root_fields = std::move(shared.copied_root_fields);
  result.jumps_left_behind = shared.jumps_left_behind;
  result.field_actions_left_behind = shared.left_behind.field_actions;
  result.empty_hides = shared.left_behind.empty_hides;
  result.replies_cut = shared.left_behind.replies;
  result.unread = placed_unread_objects(source, std::move(shared.unread));
  return result;
}

// The full import with labels, form defaults and bookmarks. The page count and the object numbers
// are taken before the insertion, since both are needed as they were.
OrganizeResult<PageImportResult> import_pages(pdf::CosDocument& target, const pdf::CosDocument& source,
                                              std::string_view bookmark_title,
                                              std::span<const std::uint64_t> pages,
                                              std::uint64_t position, bool keep_field_names) {
  auto count = page_count(target);
  if (!count) return std::unexpected(std::move(count.error()));
  const std::set<std::uint32_t> before = object_number_set(target);
  auto imported = insert_imported_pages(target, source, pages, position, keep_field_names);
  if (!imported) return std::unexpected(std::move(imported.error()));
  // The position is limited by the old page count, which gives the same place that
  // insert_imported_pages used.
  if (auto labels = shift_labels_for_inserted_pages(target, std::min(position, *count),
                                                    imported->new_pages.size());
      !labels) {
    return std::unexpected(std::move(labels.error()));
  }
  if (auto carried = merge_form_defaults(target, source, imported->root_fields, imported->object_map); !carried) {
    return std::unexpected(std::move(carried.error()));
  }
  // Comes after the form defaults, so that objects added by that step are included in the search
  // for duplicates. The bookmarks follow later and are not part of it.
  const std::vector<CosObjectId> added = new_object_ids(target, before);
  dedupe_objects(target, added, true);
  if (auto carried = carry_bookmarks(target, source, *imported, bookmark_title, position); !carried) {
    return std::unexpected(std::move(carried.error()));
  }
  return PageImportResult{std::move(imported->new_pages), std::move(imported->renamed_fields),
                          std::move(imported->unread)};
}

// Reads a box as left, bottom, right, top, whichever two opposite corners the file names: (200,
// 300, 0, 0) comes back as (0, 0, 200, 300). The key is looked up in the given dictionary only, so
// an inherited box is not found.
std::optional<std::array<double, 4>> read_box_rectangle(const pdf::CosDocument& document,
                                                        const CosDictionary& dict,
                                                        std::string_view key) {
  const Held value = resolve_entry(document, dict, key);
  const CosArray* array = value.array();
  if (array == nullptr) return std::nullopt;
  std::vector<double> numbers;
  for (const CosObject& item : *array) {
    const Held element = resolve_held(document, &item, value.holder);
    if (!element) continue;
    if (const std::int64_t* i = element->as_integer()) numbers.push_back(static_cast<double>(*i));
    if (const double* d = element->as_real()) numbers.push_back(*d);
  }
  // Elements that are not numbers were skipped, so the count covers the numbers alone: four
  // numbers with a stray name among them still make a box, three do not.
  if (numbers.size() != 4) return std::nullopt;
  // If one of the two values is NaN the other is taken; only two NaN values give NaN.
  auto low = [](double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); };
  auto high = [](double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); };
  return std::array<double, 4>{low(numbers[0], numbers[2]), low(numbers[1], numbers[3]),
                               high(numbers[0], numbers[2]), high(numbers[1], numbers[3])};
}

// --- Adding pages ------------------------------------------------------------------

OrganizeResult<CosObjectId> insert_blank_page(pdf::CosDocument& document, std::uint64_t position,
                                              double width, double height) {
  auto entries = list_page_refs(document);
  if (!entries) return std::unexpected(std::move(entries.error()));
  auto root = page_tree_root(document);
  if (!root) return std::unexpected(std::move(root.error()));
  CosDictionary page;
  pdf::dict_set(page, "Type", CosObject::name("Page"));
  pdf::dict_set(page, "Parent", ref(*root));
  pdf::dict_set(page, "MediaBox", CosObject::array({CosObject::integer(0), CosObject::integer(0),
                                                    CosObject::real(width), CosObject::real(height)}));
  // An empty dictionary of its own, so that the page does not take over resources from the tree
  // above it.
  pdf::dict_set(page, "Resources", CosObject::dictionary({}));
  const CosObjectId id{pdf::add_dictionary(document, std::move(page)), 0};
  // The limited position serves the page list and the labels alike, so both shift at the same
  // place.
  const std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(position, entries->size()));
  entries->insert(entries->begin() + static_cast<std::ptrdiff_t>(at), PageEntry{id, {}});
  if (auto rebuilt = rebuild_page_tree(document, *entries); !rebuilt) {
    return std::unexpected(std::move(rebuilt.error()));
  }
  if (auto labels = shift_labels_for_inserted_pages(document, at, 1); !labels) {
    return std::unexpected(std::move(labels.error()));
  }
  return id;
}

// Compares object numbers only. An object that existed before and was changed since is therefore
// not in the result.
std::vector<CosObjectId> new_object_ids(const pdf::CosDocument& document,
                                        const std::set<std::uint32_t>& before) {
  std::vector<CosObjectId> ids;
  for (std::uint32_t number : pdf::list_object_numbers(document)) {
    if (!before.contains(number)) ids.push_back({number, pdf::object_generation(document, number)});
  }
  return ids;
}

// Turns the refusal text, if there is one for these objects, into an error. Callers use it to stop
// where a copy would lack content.
OrganizeResult<void> refuse_lost_content(const std::vector<pdf::UnreadObject>& unread) {
  if (std::optional<std::string> refusal = pdf::left_out_content_refusal(unread)) {
    return std::unexpected(OrganizeError::with_message(std::move(*refusal)));
  }
  return {};
}

// Inserts the copies and merges duplicates among the new objects. Field names are kept as they
// are, and labels are left to the caller.
OrganizeResult<ImportedPages> insert_page_copies(pdf::CosDocument& document,
                                                 const pdf::CosDocument& source,
                                                 std::span<const std::uint64_t> pages,
                                                 std::uint64_t position) {
  const std::set<std::uint32_t> before = object_number_set(document);
  auto imported = insert_imported_pages(document, source, pages, position, true);
  // Collected before the result is checked, because both outcomes need the list: a failed import
  // deletes these objects again, a successful one searches them for duplicates.
  const std::vector<CosObjectId> added = new_object_ids(document, before);
  if (!imported) {
    for (CosObjectId id : added) pdf::delete_object(document, id.number, id.generation);
    return imported;
  }
  dedupe_objects(document, added, true);
  return imported;
}

// Each chosen page is copied once and the copies stand together in page order, whatever the order
// of the list: 4, 1, 4 gives copies of 1 and 4. Returns the objects that could not be read.
OrganizeResult<std::vector<pdf::UnreadObject>> duplicate_pages(pdf::CosDocument& document,
                                                               std::span<const std::uint64_t> pages,
                                                               std::optional<std::uint64_t> position) {
  auto count = page_count(document);
  if (!count) return std::unexpected(std::move(count.error()));
  if (auto checked = check_page_indices(pages, *count); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  if (pages.empty()) return {};
  // Without a position the copies follow the last chosen page, so pages 1 and 4 put them at 5. The
  // maximum needs a list that is not empty, which the line above ensures.
  const std::uint64_t at = position.value_or(*std::max_element(pages.begin(), pages.end()) + 1);
  std::vector<std::uint64_t> sorted(pages.begin(), pages.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // The copying reads from a snapshot, because the document itself changes while the pages are
  // being inserted.
  const pdf::CosDocument before(document);
  auto copies = insert_page_copies(document, before, sorted, at);
  if (!copies) return std::unexpected(std::move(copies.error()));
  if (auto kept = refuse_lost_content(copies->unread); !kept) {
    return std::unexpected(std::move(kept.error()));
  }
  if (auto labels =
          shift_labels_for_inserted_pages(document, std::min(at, *count), copies->new_pages.size());
      !labels) {
    return std::unexpected(std::move(labels.error()));
  }
  return std::move(copies->unread);
}

// Gives existing pages the content of source pages, paired by their place in the two lists. The
// copies are appended, their content entries moved onto the old page objects, and the appended
// pages deleted. The old pages keep their object ids, so links to them still hold, and entries
// outside replaced_keys, such as Annots, stay.
OrganizeResult<std::vector<pdf::UnreadObject>> replace_pages(
    pdf::CosDocument& document, std::span<const std::uint64_t> pages,
    const pdf::CosDocument& source, std::span<const std::uint64_t> source_pages) {
  auto count = page_count(document);
  if (!count) return std::unexpected(std::move(count.error()));
  if (auto checked = check_page_indices(pages, *count); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  {
    auto listed = list_page_refs(document);
    if (!listed) return std::unexpected(std::move(listed.error()));
    if (auto whole = check_repeated_pages_whole(*listed, pages); !whole) {
      return std::unexpected(std::move(whole.error()));
    }
  }
  // Pages are replaced one for one, so the lists must have the same length, and an empty request
  // is refused as well.
  if (pages.size() != source_pages.size() || pages.empty()) {
    return std::unexpected(OrganizeError::with_message(
        fmt::format("{} pages can't replace {}", source_pages.size(), pages.size())));
  }
  const std::uint64_t n = *count;
  // Appending at the end leaves the indices in pages valid, since no existing page moves.
  auto copies = insert_page_copies(document, source, source_pages, n);
  if (!copies) return std::unexpected(std::move(copies.error()));
  if (auto kept = refuse_lost_content(copies->unread); !kept) {
    return std::unexpected(std::move(kept.error()));
  }
  // The copies give the pages their content and resources only: what they
  // left out of their annotations, thumbnail or group is gone with them.
  std::vector<pdf::UnreadObject> unread;
  for (pdf::UnreadObject& u : copies->unread) {
    if (u.place != pdf::UnreadPlace::Annotation && u.place != pdf::UnreadPlace::Thumbnail &&
        u.place != pdf::UnreadPlace::TransparencyGroup) {
      unread.push_back(std::move(u));
    }
  }
  // Read again after the insertion, so that the list includes the copies along with the values
  // they inherit in the present tree.
  auto entries = list_page_refs(document);
  if (!entries) return std::unexpected(std::move(entries.error()));
  static constexpr std::array<std::string_view, 8> replaced_keys = {
      "Contents", "Resources", "MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox", "Rotate"};
  const std::size_t pairs = std::min(copies->new_pages.size(), pages.size());
  for (std::size_t p = 0; p < pairs; ++p) {
    const CosObjectId new_page = copies->new_pages[p];
    const auto entry = std::find_if(entries->begin(), entries->end(),
                                    [&](const PageEntry& e) { return e.id == new_page; });
    const SharedObject new_object = load(document, new_page);
    const CosDictionary* new_dict = new_object->dictionary_or_stream_dict();
    const CosObjectId old_page = (*entries)[pages[p]].id;
    auto owned = owned_dictionary_object(document, old_page);
    if (!owned) return std::unexpected(organize_pdf(std::move(owned.error())));
    for (std::string_view key : replaced_keys) {
      const CosObject* value = new_dict != nullptr ? new_dict->get(key) : nullptr;
      // A value that the copy does not hold itself may come from the tree above it; the old page
      // has to receive that too.
      if (value == nullptr && entry != entries->end()) value = entry->attributes.get(key);
      if (value != nullptr) {
        pdf::dict_set(*owned->dict(), std::string(key), pdf::clone_object(*value));
      } else {
        // A key the new page lacks must not survive from the old one: a replacement without
        // CropBox would otherwise be cut to the former page's box.
        pdf::dict_remove(*owned->dict(), key);
      }
    }
    if (auto stored = store(document, old_page, std::move(owned->object)); !stored) {
      return std::unexpected(organize_pdf(std::move(stored.error())));
    }
  }
  std::vector<std::uint64_t> appended;
  // The copies occupy the indices from n on: two copies appended to ten pages are 10 and 11.
  for (std::uint64_t i = 0; i < copies->new_pages.size(); ++i) appended.push_back(n + i);
  if (auto deleted = delete_pages(document, appended); !deleted) {
    return std::unexpected(std::move(deleted.error()));
  }
  return unread;
}

}  // namespace varnosta::organize
