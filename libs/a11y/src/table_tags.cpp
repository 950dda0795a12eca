/*
 * Turns a table in the structure tree into plain Div and P tags while keeping its content and
 * order. dissolve_table starts at the table and works through a queue of referenced kids;
 * retag_table_part rewrites one element and retag_kids its K value, calling each other for inline
 * elements. References met on the way are put in the queue of the shared RetagContext, not
 * followed at once. New dictionaries are collected first and written to the document only after
 * the whole walk has succeeded.
 */
#include "a11y/table_tags.hpp"

#include "a11y/structure_tree.hpp"
#include "base/checked.hpp"
#include "pdf/decode_budget.hpp"

namespace varnosta::a11y {
namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

std::unexpected<TableTagError> too_many() {
  return std::unexpected(TableTagError::of(TableTagErrorKind::TooManyTags));
}

// The A value without the attribute objects owned by Table (and the
// revision numbers written after them); none when A is to be removed.
std::optional<CosObject> without_table_attributes(const pdf::CosDocument& document, const CosObject& a,
                                                  bool& changed) {
  // Set on every call, since the caller reads it to tell an A left alone from one that was
  // rewritten.
  changed = false;
  const pdf::SharedObject resolved = pdf::resolve_object(document, a);
  const pdf::CosArray* array = resolved->as_array();
  if (array == nullptr) {
    if (is_table_attribute(document, a)) {
      changed = true;
      return std::nullopt;
    }
    return a;
  }
  pdf::CosArray kept;
  bool dropping = false;
  for (const CosObject& entry : *array) {
    // Revision numbers go with the attribute they follow: if X is owned by Table and Y isn't, [X 1
    // Y 2] becomes [Y 2]. Left behind, the 1 would no longer belong to X.
    if (dropping && entry.as_integer() != nullptr) continue;
    dropping = false;
    const pdf::SharedObject value = pdf::resolve_object(document, entry);
    const CosDictionary* dict = value->dictionary_or_stream_dict();
    const auto owner = dict != nullptr ? pdf::dict_get_name(*dict, "O") : std::nullopt;
    if (owner && *owner == "Table") {
      dropping = true;
      changed = true;
      continue;
    }
    kept.push_back(pdf::clone_object(entry));
  }
  // Returning the original value keeps an A that is a reference as a reference.
  if (!changed) return a;
  if (kept.empty()) return std::nullopt;
  return CosObject::array(std::move(kept));
}

}  // namespace

// Returns the rewritten copy of a table part, or an empty optional for an element to be left as it
// is. The role decides, not the raw S, so custom names mapped to table types are handled too. The
// element passed in isn't changed.
std::expected<std::optional<CosDictionary>, TableTagError> retag_table_part(RetagContext& context,
                                                                            const CosDictionary& element,
                                                                            bool also_table,
                                                                            std::size_t depth) {
  const auto role = element_role(context.document, context.role_map, element);
  if (!role) return std::optional<CosDictionary>{};
  const CosObject* k = element.get("K");
  // Taken from the original kids, before any of them is rewritten.
  const bool structure_kids = k != nullptr && has_structure_kids(context.document, *k);
  std::string_view type;
  if (*role == "Table") {
    // A table nested in a cell stays a table. As its kids aren't visited from here, its rows and
    // cells keep their tags too.
    if (!also_table) return std::optional<CosDictionary>{};
    type = "Div";
  } else if (*role == "THead" || *role == "TBody" || *role == "TFoot" || *role == "TR") {
    type = "Div";
  } else if (*role == "TH" || *role == "TD" || *role == "Caption") {
    // A cell or caption that holds other elements becomes a Div to group them; one with only
    // content becomes a P.
    type = structure_kids ? "Div" : "P";
  } else {
    return std::optional<CosDictionary>{};
  }
  CosDictionary out = element;
  pdf::dict_set(out, "S", pdf::new_name_object(type));
  if (const CosObject* a = out.get("A")) {
    bool changed = false;
    auto kept = without_table_attributes(context.document, *a, changed);
    if (changed) {
      if (kept) {
        pdf::dict_set(out, "A", std::move(*kept));
      } else {
        pdf::dict_remove(out, "A");
      }
    }
  }
  if (k != nullptr) {
    auto kids = retag_kids(context, *k, depth + 1);
    if (!kids) return std::unexpected(std::move(kids.error()));
    pdf::dict_set(out, "K", std::move(*kids));
  }
  // Counted after the kids have succeeded. Inline parts count as well, so the total can exceed the
  // number of objects replaced.
  context.retyped = base::saturating_add<std::uint64_t>(context.retyped, 1);
  return std::optional<CosDictionary>(std::move(out));
}

// Rewrites a K value: inline elements are changed in place and arrays entry by entry, while a
// referenced element is queued and its reference kept. Marked content is copied unchanged.
std::expected<CosObject, TableTagError> retag_kids(RetagContext& context, const CosObject& kids,
                                                  std::size_t depth) {
  if (depth > table_kids_depth_limit) return too_many();
  if (const pdf::CosArray* array = kids.as_array()) {
    pdf::CosArray out;
    out.reserve(array->size());
    for (const CosObject& entry : *array) {
      auto rewritten = retag_kids(context, entry, depth);
      if (!rewritten) return rewritten;
      out.push_back(std::move(*rewritten));
    }
    return CosObject::array(std::move(out));
  }
  if (const CosDictionary* dict = kids.as_dictionary(); dict != nullptr && pdf::dict_find(*dict, "S")) {
    auto part = retag_table_part(context, *dict, false, depth);
    if (!part) return std::unexpected(std::move(part.error()));
    // Not a table part, so it is copied whole and nothing below it is examined.
    if (!*part) return pdf::clone_object(kids);
    return CosObject::dictionary(std::move(**part));
  }
  if (const CosObjectId* ref = kids.as_reference()) {
    const pdf::SharedObject target = pdf::get_object(context.document, ref->number, ref->generation);
    if (target && target->as_array() != nullptr) {
      auto rewritten = retag_kids(context, *target, depth + 1);
      if (!rewritten) return rewritten;
      // An unchanged array stays behind its reference. A changed one is returned inline, and the
      // stored array object keeps its old content.
      if (*rewritten == *target) return kids;
      return rewritten;
    }
    if (target && target->as_dictionary() != nullptr && pdf::dict_find(*target->as_dictionary(), "S")) {
      // Queued whatever its role; retag_table_part sorts out the ones that aren't table parts when
      // they are taken from the queue.
      context.queue.push_back(*ref);
    }
    return kids;
  }
  return pdf::clone_object(kids);
}

// Returns the number of elements retagged. The table must be reachable from the tree root and
// stored as an object of its own, because inline elements have no record to find.
std::expected<std::uint64_t, TableTagError> dissolve_table(pdf::CosDocument& document, CosObjectId table) {
  const std::vector<StructElementRecord> records = collect_structure_elements(document);
  const StructElementRecord* record = nullptr;
  for (const StructElementRecord& r : records) {
    if (r.id == table) {
      record = &r;
      break;
    }
  }
  if (record == nullptr) return std::unexpected(TableTagError::not_reachable_tag(table));
  const auto root = find_struct_tree_root(document);
  RetagContext context{root ? struct_tree_role_map(document, *root) : CosDictionary{}, {}, document, 0};
  const auto role = element_role(document, context.role_map, record->dict);
  if (!role || *role != "Table") return std::unexpected(TableTagError::of(TableTagErrorKind::NotATable));
  auto first = retag_table_part(context, record->dict, true, 0);
  if (!first) return std::unexpected(std::move(first.error()));
  std::vector<std::pair<CosObjectId, CosDictionary>> replacements;
  pdf::CosObjectIdSet visited;
  // Marked in advance, so a kid that refers back to the table doesn't get it processed again.
  visited.insert(table);
  // The inner optional holds a value here: the role was just found to be Table, and also_table is
  // true.
  replacements.emplace_back(table, std::move(**first));
  while (!context.queue.empty()) {
    const CosObjectId id = context.queue.back();
    context.queue.pop_back();
    if (pdf::object_id_set_insert(visited, id)) continue;
    // The count includes the table itself and queued elements that turn out not to be table parts.
    if (visited.size() > table_visit_limit) return too_many();
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    const CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
    if (dict == nullptr) continue;
    auto part = retag_table_part(context, *dict, false, 0);
    if (!part) return std::unexpected(std::move(part.error()));
    if (*part) replacements.emplace_back(id, std::move(**part));
  }
  for (auto& [id, dict] : replacements) {
    const pdf::SharedObject stored = pdf::get_object(document, id.number, id.generation);
    // The stored object is cloned and only its dictionary swapped, so a stream keeps its data.
    CosObject copy = stored ? pdf::clone_object(*stored) : CosObject{};
    if (auto* d = copy.as_dictionary()) {
      *d = std::move(dict);
    } else if (auto* s = copy.as_stream()) {
      s->dict = std::move(dict);
    } else {
      return std::unexpected(TableTagError::pdf_failure(pdf::PdfError::not_a_dictionary(id)));
    }
    if (auto replaced = pdf::replace_object(document, id.number, id.generation, std::move(copy)); !replaced) {
      return std::unexpected(TableTagError::pdf_failure(std::move(replaced.error())));
    }
  }
  return context.retyped;
}

}  // namespace varnosta::a11y
