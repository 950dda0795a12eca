/*
 * Reads the structure tree of a tagged PDF and answers questions about its elements: their roles,
 * marked content, object references and attributes. collect_structure_elements flattens the tree
 * into records of the elements reached by reference, while direct_structure_elements finds the
 * ones written inline in a K value; callers that need the whole tree combine the two. Roles go
 * through the RoleMap taken from the tree root. The functions share no state and leave the
 * document unchanged, and damaged or missing entries are mostly skipped rather than reported.
 */
#include "a11y/structure_tree.hpp"

#include "pdf/decode_budget.hpp"

#include <algorithm>
#include <limits>

namespace varnosta::a11y {
namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

// A dictionary that the object resolves to (a stream's dictionary too).
const CosDictionary* as_dictionary(const pdf::SharedObject& object) {
  // The pointer leads into the object, so the caller has to hold the SharedObject for as long as
  // the dictionary is used.
  return object ? object->dictionary_or_stream_dict() : nullptr;
}

// An element's own Pg wins over the page passed down from its ancestors.
std::optional<CosObjectId> page_of(const CosDictionary& element,
                                   const std::optional<CosObjectId>& inherited) {
  if (auto pg = pdf::dict_get_reference(element, "Pg")) return pg;
  return inherited;
}

// A pending K value with what it inherits. The value is an owned copy, because the object it was
// read from may be released before the item is popped.
struct WorkItem {
  CosObject value;
  std::optional<CosObjectId> page;
  // Nearest ancestor that was reached by reference; inline elements have no id and are passed
  // over.
  std::optional<CosObjectId> parent;
  std::uint64_t depth = 0;
};

// Stays at the maximum instead of wrapping to 0.
std::uint64_t one_more(std::uint64_t depth) {
  return depth == std::numeric_limits<std::uint64_t>::max() ? depth : depth + 1;
}

}  // namespace

bool is_standard_structure_type(std::string_view name) {
  return std::find(standard_structure_types.begin(), standard_structure_types.end(), name) !=
         standard_structure_types.end();
}

// Follows the trailer's Root to the catalog and on to StructTreeRoot, giving none as soon as a
// step fails. The result is a copy, so it doesn't depend on the resolved object staying loaded.
std::optional<CosDictionary> find_struct_tree_root(const pdf::CosDocument& document) {
  const auto root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return std::nullopt;
  const pdf::SharedObject catalog = pdf::get_object(document, root->number, root->generation);
  const CosDictionary* dict = as_dictionary(catalog);
  if (dict == nullptr) return std::nullopt;
  const CosObject* value = dict->get("StructTreeRoot");
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const CosDictionary* tree = as_dictionary(resolved);
  if (tree == nullptr) return std::nullopt;
  return *tree;
}

// An empty map stands for a missing or malformed RoleMap; roles then resolve to themselves.
CosDictionary struct_tree_role_map(const pdf::CosDocument& document, const CosDictionary& root) {
  const CosObject* value = root.get("RoleMap");
  if (value == nullptr) return {};
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const CosDictionary* map = as_dictionary(resolved);
  return map != nullptr ? *map : CosDictionary{};
}

// Walks the tree with an explicit stack, so deep nesting can't exhaust the call stack. Parents
// come before their kids and siblings keep their order. An inline element gets no record, but its
// K is still followed and its Pg is handed down.
std::vector<StructElementRecord> collect_structure_elements(const pdf::CosDocument& document) {
  std::vector<StructElementRecord> out;
  const auto root = find_struct_tree_root(document);
  if (!root) return out;
  const CosObject* kids = root->get("K");
  if (kids == nullptr) return out;
  std::vector<WorkItem> stack;
  stack.push_back({*kids, std::nullopt, std::nullopt, 0});
  pdf::CosObjectIdSet visited;
  while (!stack.empty()) {
    WorkItem item = std::move(stack.back());
    stack.pop_back();
    // Tested before the next item is handled, so the list can hold one record more than the limit.
    if (out.size() > structure_walk_record_limit) break;
    if (auto* array = item.value.as_array()) {
      // Pushed in reverse because the stack gives back the last item first: for [5 0 R 6 0 R],
      // object 5 and everything below it is handled before object 6.
      for (auto it = array->rbegin(); it != array->rend(); ++it) {
        stack.push_back({std::move(*it), item.page, item.parent, item.depth});
      }
    } else if (const auto* dict = item.value.as_dictionary()) {
      if (!pdf::dict_find(*dict, "S")) continue;
      const auto page = page_of(*dict, item.page);
      if (const CosObject* k = dict->get("K")) {
        // Parent and depth stay as they were, since an inline element adds no record that its kids
        // could point to.
        stack.push_back({*k, page, item.parent, item.depth});
      }
    } else if (const auto* ref = item.value.as_reference()) {
      const CosObjectId id = *ref;
      // True means the id was seen before. An element listed twice gets one record, under the
      // parent met first, and a cycle ends here.
      if (pdf::object_id_set_insert(visited, id)) continue;
      const pdf::SharedObject target = pdf::get_object(document, id.number, id.generation);
      if (!target) continue;
      // A reference to an array or to another reference is only a detour, so its target is handled
      // as if written in place, at the same depth.
      if (target->as_reference() != nullptr || target->as_array() != nullptr) {
        stack.push_back({*target, item.page, item.parent, item.depth});
        continue;
      }
      const CosDictionary* element = target->dictionary_or_stream_dict();
      if (element == nullptr || !pdf::dict_find(*element, "S")) continue;
      const auto page = page_of(*element, item.page);
      if (const CosObject* k = element->get("K")) {
        stack.push_back({*k, page, id, one_more(item.depth)});
      }
      out.push_back({*element, id, item.depth, page, item.parent});
    }
  }
  return out;
}

// Follows the RoleMap until it reaches a standard type. With A mapped to B and B to a standard
// type C, A gives C. A name that the map doesn't lead further is returned as it is, so the result
// need not be standard.
std::string resolve_role(const pdf::CosDocument& document, const CosDictionary& role_map,
                         std::string_view name) {
  std::string current(name);
  // The step limit ends loops such as A to B to A; the name reached at that point is returned.
  for (int step = 0; step < role_map_step_limit; ++step) {
    // Tested before the map is read, so an entry that remaps a standard type has no effect.
    if (is_standard_structure_type(current)) return current;
    const CosObject* mapped = role_map.get(current);
    if (mapped == nullptr) return current;
    const pdf::SharedObject value = pdf::resolve_object(document, *mapped);
    const pdf::CosName* next = value->as_name();
    if (next == nullptr || next->bytes == current) return current;
    current = next->bytes;
  }
  return current;
}

// Gives none when S yields no name; otherwise the role after mapping, which may differ from the
// name stored in S.
std::optional<std::string> element_role(const pdf::CosDocument& document,
                                        const CosDictionary& role_map,
                                        const CosDictionary& element) {
  const auto s = pdf::dict_get_name(element, "S");
  if (!s) return std::nullopt;
  return resolve_role(document, role_map, *s);
}

// Lists the marked content that the element's own K holds, as plain integers or MCR dictionaries.
// Content of nested elements isn't included, so a caller has to ask for each of those separately.
// An MCR with its own Pg uses that page; the others take element_page, which may be none.
std::vector<PagedMcid> direct_mcids_with_pages(const pdf::CosDocument& document,
                                               const CosDictionary& element,
                                               std::optional<pdf::CosObjectId> element_page) {
  std::vector<PagedMcid> out;
  const CosObject* k = element.get("K");
  if (k == nullptr) return out;
  auto examine = [&](const CosObject& entry) {
    // Entries are resolved first, so an integer or MCR stored as a separate object counts too.
    const pdf::SharedObject resolved = pdf::resolve_object(document, entry);
    if (const auto* i = resolved->as_integer()) {
      out.push_back({element_page, *i});
      return;
    }
    const CosDictionary* dict = resolved->as_dictionary();
    if (dict == nullptr) return;
    const CosObject* type = dict->get("Type");
    if (type == nullptr || !type->is_name("MCR")) return;
    if (const CosObject* mcid = dict->get("MCID")) {
      if (auto n = pdf::object_as_integer(*mcid)) {
        const auto own = pdf::dict_get_reference(*dict, "Pg");
        out.push_back({own ? own : element_page, *n});
      }
    }
  };
  if (const auto* array = k->as_array()) {
    for (const CosObject& entry : *array) examine(entry);
  } else {
    examine(*k);
  }
  return out;
}

std::vector<std::int64_t> direct_mcids(const pdf::CosDocument& document,
                                       const CosDictionary& element) {
  std::vector<std::int64_t> out;
  // The pages are thrown away, so none needs to be passed in.
  for (const PagedMcid& m : direct_mcids_with_pages(document, element, std::nullopt)) out.push_back(m.mcid);
  return out;
}

namespace {

// Adds inline elements, parent before kids, and doesn't follow references. Arrays and elements
// both add to the depth, and the limit is tested on each call, so out doesn't grow past it.
void add_direct_elements(const CosObject& kids, std::size_t depth, std::size_t limit,
                         std::vector<CosDictionary>& out) {
  if (depth > direct_element_depth_limit || out.size() >= limit) return;
  if (const auto* array = kids.as_array()) {
    for (const CosObject& entry : *array) add_direct_elements(entry, depth + 1, limit, out);
    return;
  }
  const CosDictionary* dict = kids.as_dictionary();
  if (dict == nullptr || !pdf::dict_find(*dict, "S").has_value()) return;
  out.push_back(*dict);
  if (const CosObject* k = dict->get("K")) add_direct_elements(*k, depth + 1, limit, out);
}

}  // namespace

std::vector<CosDictionary> direct_structure_elements(const CosObject& kids, std::size_t limit) {
  std::vector<CosDictionary> out;
  add_direct_elements(kids, 0, limit, out);
  return out;
}

// Adds the targets of the OBJR entries in the element's own K. Unlike the MCID lookup above, it
// also resolves K itself, so an array stored as a separate object is read. The set merges repeated
// targets.
void add_object_references(const pdf::CosDocument& document, const CosDictionary& element,
                           std::set<pdf::CosObjectId>& out) {
  const CosObject* k = element.get("K");
  if (k == nullptr) return;
  auto examine = [&](const CosObject& entry) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, entry);
    const CosDictionary* dict = resolved->as_dictionary();
    if (dict == nullptr || pdf::dict_get_name(*dict, "Type") != "OBJR") return;
    if (const auto target = pdf::dict_get_reference(*dict, "Obj")) out.insert(*target);
  };
  const pdf::SharedObject kids = pdf::resolve_object(document, *k);
  if (const auto* array = kids->as_array()) {
    for (const CosObject& entry : *array) examine(entry);
  } else {
    examine(*k);
  }
}

// Needs both ways of finding elements: the records cover those reached by reference, and inside
// covers the inline ones below the root and below each record.
std::set<pdf::CosObjectId> tree_object_references(const pdf::CosDocument& document) {
  std::set<pdf::CosObjectId> out;
  const std::optional<CosDictionary> root = find_struct_tree_root(document);
  if (!root) return out;
  auto inside = [&](const CosDictionary& holder) {
    if (const CosObject* k = holder.get("K")) {
      for (const CosDictionary& element : direct_structure_elements(*k, structure_walk_record_limit)) {
        add_object_references(document, element, out);
      }
    }
  };
  inside(*root);
  for (const StructElementRecord& record : collect_structure_elements(document)) {
    add_object_references(document, record.dict, out);
    inside(record.dict);
  }
  return out;
}

// Tells whether one of the given MCIDs on the page is also listed by an element other than the
// given one. This matters before content is taken from an element, as the same MCID may be in use
// elsewhere.
bool other_element_lists(const pdf::CosDocument& document, const std::vector<StructElementRecord>& records,
                         pdf::CosObjectId element, pdf::CosObjectId page, const std::set<std::int64_t>& mcids) {
  auto lists = [&](const CosDictionary& dict, std::optional<pdf::CosObjectId> dict_page) {
    for (const PagedMcid& m : direct_mcids_with_pages(document, dict, dict_page)) {
      // An MCID is unique only within its page, so both must match. An entry without a page
      // matches nothing.
      if (m.page == page && mcids.contains(m.mcid)) return true;
    }
    return false;
  };
  for (const StructElementRecord& record : records) {
    // Only the element's own list is passed over; inline elements inside it are still checked
    // below and count as others.
    if (record.id != element && lists(record.dict, record.page)) return true;
    const CosObject* k = record.dict.get("K");
    if (k == nullptr) continue;
    for (const CosDictionary& inside : direct_structure_elements(*k, structure_walk_record_limit)) {
      const auto own = pdf::dict_get_reference(inside, "Pg");
      if (lists(inside, own ? own : record.page)) return true;
    }
  }
  return false;
}

// Tells whether the kids contain a structure element, looking through arrays and references but
// not below the first dictionary met. For [3 [5 0 R]] the answer is true if object 5 has an S
// entry. The depth limit ends arrays that refer back to themselves.
bool has_structure_kids(const pdf::CosDocument& document, const CosObject& kids,
                        std::size_t depth) {
  if (depth > structure_kids_depth_limit) return false;
  // A dictionary settles the question for this branch: marked content and object references carry
  // no S.
  if (const auto* dict = kids.as_dictionary()) return pdf::dict_find(*dict, "S").has_value();
  auto any_of_array = [&](const pdf::CosArray& array) {
    for (const CosObject& entry : array) {
      if (has_structure_kids(document, entry, depth + 1)) return true;
    }
    return false;
  };
  if (const auto* array = kids.as_array()) return any_of_array(*array);
  if (const auto* ref = kids.as_reference()) {
    const pdf::SharedObject target = pdf::get_object(document, ref->number, ref->generation);
    if (!target) return false;
    if (const auto* dict = target->as_dictionary()) return pdf::dict_find(*dict, "S").has_value();
    if (const auto* array = target->as_array()) return any_of_array(*array);
  }
  return false;
}

// The O entry names the owner of an attribute object; anything that isn't a dictionary gives
// false.
bool is_table_attribute(const pdf::CosDocument& document, const CosObject& attribute) {
  const pdf::SharedObject resolved = pdf::resolve_object(document, attribute);
  const CosDictionary* dict = as_dictionary(resolved);
  if (dict == nullptr) return false;
  const auto owner = pdf::dict_get_name(*dict, "O");
  return owner && *owner == "Table";
}

// Splits A into attributes, each with the revision number written after it, and tells whether A
// was an array. The array [X 2 Y] gives X with revision 2 and Y with none. Entries are cloned as
// written, so references stay references.
std::pair<std::vector<AttributeEntry>, bool> read_attribute_entries(
    const pdf::CosDocument& document, const CosDictionary& element) {
  std::vector<AttributeEntry> entries;
  const CosObject* a = element.get("A");
  if (a == nullptr) return {std::move(entries), false};
  const pdf::SharedObject resolved = pdf::resolve_object(document, *a);
  const pdf::CosArray* array = resolved->as_array();
  if (array == nullptr) {
    entries.push_back({pdf::clone_object(*a), std::nullopt});
    return {std::move(entries), false};
  }
  for (const CosObject& entry : *array) {
    const pdf::SharedObject value = pdf::resolve_object(document, entry);
    // A number with no attribute before it, or following one that already has a revision, becomes
    // an entry of its own. Nothing is lost, and flatten_attribute_entries gives back the same
    // sequence.
    if (pdf::object_as_integer(*value) && !entries.empty() && !entries.back().revision) {
      entries.back().revision = pdf::clone_object(entry);
    } else {
      entries.push_back({pdf::clone_object(entry), std::nullopt});
    }
  }
  return {std::move(entries), true};
}

// Returns one pair for each entry in the same order, so positions match the input. The dictionary
// is filled in only for attributes owned by Table.
std::vector<std::pair<AttributeEntry, std::optional<CosDictionary>>> table_attribute_dicts(
    const pdf::CosDocument& document, const std::vector<AttributeEntry>& entries) {
  std::vector<std::pair<AttributeEntry, std::optional<CosDictionary>>> out;
  out.reserve(entries.size());
  for (const AttributeEntry& entry : entries) {
    std::optional<CosDictionary> table;
    const pdf::SharedObject resolved = pdf::resolve_object(document, entry.attribute);
    if (const CosDictionary* dict = as_dictionary(resolved)) {
      if (const CosObject* owner = dict->get("O")) {
        if (pdf::resolve_object(document, *owner)->is_name("Table")) table = *dict;
      }
    }
    out.emplace_back(entry, std::move(table));
  }
  return out;
}

// Reverses read_attribute_entries for an array. Whether A was an array isn't recorded here, so a
// caller needs the flag returned there to write a single value back in its old form.
std::vector<CosObject> flatten_attribute_entries(const std::vector<AttributeEntry>& entries) {
  std::vector<CosObject> out;
  for (const AttributeEntry& entry : entries) {
    out.push_back(pdf::clone_object(entry.attribute));
    if (entry.revision) out.push_back(pdf::clone_object(*entry.revision));
  }
  return out;
}

}  // namespace varnosta::a11y
