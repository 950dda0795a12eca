#include "organize/form_merge.hpp"

#include "organize/page_tree.hpp"

#include "cos_access.hpp"

#include "base/siphash.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace varnosta::organize {
namespace {

using namespace detail;

// Names come from files: sets and maps of them use a keyed hash.
struct NameHash {
  base::SipHasher hasher{base::random_sip_key()};
  std::size_t operator()(const std::string& text) const { return hasher(text); }
};
using NameSet = std::unordered_set<std::string, NameHash>;
using NameCounters = std::unordered_map<std::string, std::uint32_t, NameHash>;

OrganizeError organize_pdf(pdf::PdfError error) { return OrganizeError::from_pdf(std::move(error)); }

std::string join_field_name(const std::string& parent, const std::string& partial) {
  if (parent.empty()) return partial;
  return fmt::format("{}.{}", parent, partial);
}

std::string partial_name(const CosDictionary& dict) {
  const CosObject* t = dict.get("T");
  if (t == nullptr) return {};
  const pdf::CosString* s = t->as_string();
  if (s == nullptr) return {};
  return pdf::decode_text_string(s->bytes);
}

std::string child_field_name(const std::string& parent, const std::string& partial) {
  return partial.empty() ? parent : join_field_name(parent, partial);
}

std::vector<CosObjectId> kid_references(const pdf::CosDocument& document, const CosDictionary& dict,
                                        const SharedObject& owner) {
  std::vector<CosObjectId> kids;
  const Held held = resolve_entry(document, dict, "Kids", owner);
  if (const CosArray* array = held.array()) {
    for (const CosObject& item : *array) {
      if (const CosObjectId* id = item.as_reference()) kids.push_back(*id);
    }
  }
  return kids;
}

void collect_field_names(const pdf::CosDocument& document, CosObjectId id, const std::string& parent,
                         IdSet& visited, int depth, NameSet& names) {
  if (depth > field_depth_limit || already_visited(visited, id)) return;
  const SharedObject object = load(document, id);
  const CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return;
  const std::string partial = partial_name(*dict);
  if (!partial.empty()) names.insert(join_field_name(parent, partial));
  const std::string below = child_field_name(parent, partial);
  for (CosObjectId kid : kid_references(document, *dict, object)) {
    collect_field_names(document, kid, below, visited, depth + 1, names);
  }
}

struct Renaming {
  CosObjectId id;
  std::string partial;
  RenamedField names;
};

struct FieldRenameState {
  IdSet visited;
  NameSet imported_names;
  NameCounters counters;
};

std::uint32_t saturating_next(std::uint32_t n) {
  return n == std::numeric_limits<std::uint32_t>::max() ? n : n + 1;
}

void rename_field_tree(const pdf::CosDocument& document, CosObjectId id, const std::string& parent,
                       NameSet& existing, FieldRenameState& state, int depth,
                       std::vector<Renaming>& result) {
  if (depth > field_depth_limit || already_visited(state.visited, id)) return;
  const SharedObject object = load(document, id);
  const CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return;
  const std::string partial = partial_name(*dict);
  std::string below = parent;
  if (!partial.empty()) {
    const std::string full = join_field_name(parent, partial);
    if (!existing.contains(full)) {
      existing.insert(full);
      below = full;
    } else {
      auto counter = state.counters.find(full);
      std::uint32_t n = counter == state.counters.end() ? 1 : counter->second;
      std::string candidate = fmt::format("{}-{}", partial, n);
      std::string candidate_full = join_field_name(parent, candidate);
      while ((existing.contains(candidate_full) || state.imported_names.contains(candidate_full)) &&
             n != std::numeric_limits<std::uint32_t>::max()) {
        n = saturating_next(n);
        candidate = fmt::format("{}-{}", partial, n);
        candidate_full = join_field_name(parent, candidate);
      }
      state.counters[full] = saturating_next(n);
      result.push_back({id, candidate, {full, candidate_full}});
      existing.insert(candidate_full);
      below = candidate_full;
    }
  }
  for (CosObjectId kid : kid_references(document, *dict, object)) {
    rename_field_tree(document, kid, below, existing, state, depth + 1, result);
  }
}

// The topmost field above a widget, through at most 32 Parent links.
CosObjectId topmost_field(const pdf::CosDocument& document, CosObjectId widget) {
  CosObjectId current = widget;
  IdSet seen{current};
  for (int step = 0; step < field_depth_limit; ++step) {
    const SharedObject object = load(document, current);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) break;
    const std::optional<CosObjectId> parent = pdf::dict_get_reference(*dict, "Parent");
    if (!parent || already_visited(seen, *parent)) break;
    if (load(document, *parent)->dictionary_or_stream_dict() == nullptr) break;
    current = *parent;
  }
  return current;
}

OrganizeResult<std::vector<CosObjectId>> existing_roots(const pdf::CosDocument& target) {
  std::vector<CosObjectId> roots;
  if (const std::optional<Catalog> catalog = find_catalog(target)) {
    const Held form = resolve_entry(target, *catalog->dict, "AcroForm", catalog->object);
    if (const CosDictionary* form_dict = form.dict()) {
      const Held fields = resolve_entry(target, *form_dict, "Fields", form.holder);
      if (const CosArray* array = fields.array()) {
        for (const CosObject& item : *array) {
          if (const CosObjectId* id = item.as_reference()) roots.push_back(*id);
        }
      }
    }
  }
  auto pages = list_page_refs(target);
  if (!pages) return std::unexpected(std::move(pages.error()));
  for (const PageEntry& page : *pages) {
    const SharedObject page_object = load(target, page.id);
    const CosDictionary* page_dict = page_object->dictionary_or_stream_dict();
    if (page_dict == nullptr) continue;
    const Held annots = resolve_entry(target, *page_dict, "Annots", page_object);
    const CosArray* array = annots.array();
    if (array == nullptr) continue;
    for (const CosObject& item : *array) {
      const CosObjectId* id = item.as_reference();
      if (id == nullptr) continue;
      const SharedObject annot = load(target, *id);
      const CosDictionary* annot_dict = annot->dictionary_or_stream_dict();
      if (annot_dict == nullptr) continue;
      const Held subtype = resolve_entry(target, *annot_dict, "Subtype", annot);
      if (!subtype || !subtype->is_name("Widget")) continue;
      roots.push_back(topmost_field(target, *id));
    }
  }
  return roots;
}

bool holds_reference(const CosArray& array, CosObjectId id) {
  return std::any_of(array.begin(), array.end(), [&](const CosObject& item) {
    const CosObjectId* ref = item.as_reference();
    return ref != nullptr && *ref == id;
  });
}

// The catalog's dictionary entry `key` to edit: an indirect one under its
// number, else a clone of a direct one, else an empty one.
struct EditedEntry {
  std::optional<CosObjectId> indirect;
  CosDictionary dict;
};
EditedEntry edited_catalog_entry(const pdf::CosDocument& target, const Catalog& catalog,
                                 std::string_view key) {
  EditedEntry edited;
  const CosObject* value = catalog.dict->get(key);
  if (value == nullptr) return edited;
  if (const CosObjectId* id = value->as_reference()) {
    edited.indirect = *id;
    const SharedObject object = load(target, *id);
    if (const CosDictionary* dict = object->dictionary_or_stream_dict()) edited.dict = *dict;
    return edited;
  }
  if (const CosDictionary* dict = value->as_dictionary()) edited.dict = *dict;
  return edited;
}

// Stores the edited dictionary under its own number, keeping a stream's data.
pdf::PdfResult<void> store_dictionary(pdf::CosDocument& target, CosObjectId id, CosDictionary dict) {
  CosObject object = *load(target, id);
  if (pdf::CosStream* stream = object.as_stream()) {
    stream->dict = std::move(dict);
    return store(target, id, std::move(object));
  }
  return store(target, id, CosObject::dictionary(std::move(dict)));
}

CosArray resolved_array(const pdf::CosDocument& document, const CosDictionary& dict,
                        std::string_view key) {
  const Held held = resolve_entry(document, dict, key);
  if (const CosArray* array = held.array()) return *array;
  return {};
}

}  // namespace

OrganizeResult<std::vector<RenamedField>> rename_clashing_fields(
    pdf::CosDocument& target, std::span<const CosObjectId> imported_roots) {
  auto roots = existing_roots(target);
  if (!roots) return std::unexpected(std::move(roots.error()));
  NameSet existing;
  IdSet visited;
  for (CosObjectId root : *roots) collect_field_names(target, root, {}, visited, 0, existing);

  FieldRenameState state;
  IdSet imported_visited;
  for (CosObjectId root : imported_roots) {
    collect_field_names(target, root, {}, imported_visited, 0, state.imported_names);
  }
  std::vector<Renaming> renamings;
  for (CosObjectId root : imported_roots) {
    rename_field_tree(target, root, {}, existing, state, 0, renamings);
  }
  std::vector<RenamedField> result;
  for (Renaming& renaming : renamings) {
    auto owned = owned_dictionary_object(target, renaming.id);
    if (!owned) return std::unexpected(organize_pdf(std::move(owned.error())));
    pdf::dict_set_string(*owned->dict(), "T", pdf::encode_text_string(renaming.partial));
    if (auto stored = store(target, renaming.id, std::move(owned->object)); !stored) {
      return std::unexpected(organize_pdf(std::move(stored.error())));
    }
    result.push_back(std::move(renaming.names));
  }
  return result;
}

OrganizeResult<void> append_form_fields(pdf::CosDocument& target, std::span<const CosObjectId> roots) {
  if (roots.empty()) return {};
  const std::optional<Catalog> catalog = find_catalog(target);
  if (!catalog) return std::unexpected(OrganizeError::no_page_tree());
  EditedEntry form = edited_catalog_entry(target, *catalog, "AcroForm");
  CosArray fields = resolved_array(target, form.dict, "Fields");
  IdSet listed;
  for (const CosObject& item : fields) {
    if (const CosObjectId* id = item.as_reference()) listed.insert(*id);
  }
  for (CosObjectId root : roots) {
    if (already_visited(listed, root)) continue;
    fields.push_back(CosObject::reference(root.number, root.generation));
  }
  pdf::dict_set(form.dict, "Fields", CosObject::array(std::move(fields)));
  if (form.indirect) {
    if (auto stored = store_dictionary(target, *form.indirect, std::move(form.dict)); !stored) {
      return std::unexpected(organize_pdf(std::move(stored.error())));
    }
    return {};
  }
  const std::uint32_t number = pdf::add_dictionary(target, std::move(form.dict));
  auto rewritten = rewrite_key(target, catalog->id, "AcroForm", CosObject::reference(number, 0));
  if (!rewritten) return std::unexpected(organize_pdf(std::move(rewritten.error())));
  return {};
}

OrganizeResult<void> merge_optional_content(
    pdf::CosDocument& target, const pdf::CosDocument& source,
    std::span<const std::pair<CosObjectId, CosObjectId>> pairs) {
  if (pairs.empty()) return {};
  CosArray source_on;
  CosArray source_off;
  bool base_off = false;
  if (const std::optional<Catalog> source_catalog = find_catalog(source)) {
    const Held properties = resolve_entry(source, *source_catalog->dict, "OCProperties",
                                          source_catalog->object);
    if (const CosDictionary* props = properties.dict()) {
      const Held config = resolve_entry(source, *props, "D", properties.holder);
      if (const CosDictionary* d = config.dict()) {
        source_on = resolved_array(source, *d, "ON");
        source_off = resolved_array(source, *d, "OFF");
        const Held base = resolve_entry(source, *d, "BaseState", config.holder);
        base_off = base && base->is_name("OFF");
      }
    }
  }
  const std::optional<Catalog> catalog = find_catalog(target);
  if (!catalog) return std::unexpected(OrganizeError::no_page_tree());
  EditedEntry properties = edited_catalog_entry(target, *catalog, "OCProperties");
  CosArray groups = resolved_array(target, properties.dict, "OCGs");
  CosDictionary config;
  {
    const Held d = resolve_entry(target, properties.dict, "D");
    if (const CosDictionary* dict = d.dict()) config = *dict;
  }
  CosArray on = resolved_array(target, config, "ON");
  CosArray off = resolved_array(target, config, "OFF");
  CosArray order = resolved_array(target, config, "Order");
  for (const auto& [source_id, copy] : pairs) {
    const CosObject reference = CosObject::reference(copy.number, copy.generation);
    if (std::any_of(groups.begin(), groups.end(),
                    [&](const CosObject& item) { return pdf::object_eq(item, reference); })) {
      continue;
    }
    groups.push_back(reference);
    order.push_back(reference);
    if (holds_reference(source_off, source_id)) {
      off.push_back(reference);
    } else if (!base_off || holds_reference(source_on, source_id)) {
      on.push_back(reference);
    } else {
      off.push_back(reference);
    }
  }
  pdf::dict_set(properties.dict, "OCGs", CosObject::array(std::move(groups)));
  pdf::dict_set(config, "ON", CosObject::array(std::move(on)));
  pdf::dict_set(config, "OFF", CosObject::array(std::move(off)));
  pdf::dict_set(config, "Order", CosObject::array(std::move(order)));
  pdf::dict_set(properties.dict, "D", CosObject::dictionary(std::move(config)));
  pdf::PdfResult<void> stored =
      properties.indirect
          ? store_dictionary(target, *properties.indirect, std::move(properties.dict))
          : rewrite_key(target, catalog->id, "OCProperties",
                        CosObject::dictionary(std::move(properties.dict)));
  if (!stored) return std::unexpected(organize_pdf(std::move(stored.error())));
  return {};
}

}  // namespace varnosta::organize
