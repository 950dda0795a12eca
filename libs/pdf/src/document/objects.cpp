// The object table of edits and the reading operations over it.
#include "pdf/document.hpp"
#include "pdf/save_state.hpp"

#include "base/checked.hpp"
#include "document/document_shared.hpp"
#include "document/document_state.hpp"
#include "document/load_context.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace varnosta::pdf {
namespace {

using detail::state;

constexpr std::uint32_t max_number = std::numeric_limits<std::uint32_t>::max();
// A reference chain is followed this many loads beyond the first.
constexpr int max_reference_chain = 32;

SharedObject new_null() { return share_object(CosObject{}); }

// Looks in the file's index alone and knows nothing of edits, so the callers below consult the
// object table first.
std::optional<XrefEntry> entry_of(const CosDocument& document, std::uint32_t n) {
  const detail::DocumentState& s = state(document);
  return find_xref_entry(*s.xref, n, s.bytes());
}

std::optional<std::uint16_t> header_generation(const CosDocument& document, std::uint32_t n,
                                               std::uint64_t offset) {
  auto header = read_object_header(document.bytes(), state(document).header_offset, n, offset);
  if (!header) return std::nullopt;
  return header->second;
}

}  // namespace

bool object_exists(const CosDocument& document, std::uint32_t n, std::uint16_t g) {
  // Object 0 heads the free list and never names an object: "0 0 R" is
  // null, whatever a table or a header numbered 0 says.
  if (n == 0) return false;
  const ObjectTable& objects = state(document).objects;
  // An edit hides the file's entry completely: once a number has a slot, the index is not asked,
  // and a freed slot answers false for every generation.
  if (auto it = objects.find(n); it != objects.end()) {
    if (const auto* set = std::get_if<SlotSet>(&it->second)) return set->generation == g;
    if (const auto* rep = std::get_if<SlotReplaced>(&it->second)) {
      return rep->generation == g || rep->alias_generation == g;
    }
    return false;
  }
  auto entry = entry_of(document, n);
  if (!entry) return false;
  if (std::holds_alternative<XrefFree>(*entry)) return false;
  if (std::holds_alternative<XrefCompressed>(*entry)) return g == 0;
  const auto& in_use = std::get<XrefInUse>(*entry);
  if (in_use.generation == g) return true;
  // Reached only when the index disagrees with g, so the header is not read in the plain case.
  // With index generation 0 and header generation 3, both 0 and 3 name the object and 1 does not.
  auto header = header_generation(document, n, in_use.offset);
  return header && *header == g;
}

namespace detail {

PdfResult<SharedObject> get_object_by_id(LoadContext& c, const CosDocument& document, std::uint32_t n,
                                         std::uint16_t g) {
  if (object_exists(document, n, g)) return load_object(c, document, n);
  // The number is in the table, freed or under another generation, so this null comes from an edit
  // and is noted as a table read.
  if (state(document).objects.contains(n)) note_table_read(c);
  // A missing object is a dependency as well: if the number is set later, dependencies_valid finds
  // it in the table and rejects the value built on this null.
  record_dependency(c, n);
  return new_null();
}

SharedObject get_object(LoadContext& c, const CosDocument& document, std::uint32_t n, std::uint16_t g) {
  auto result = get_object_by_id(c, document, n, g);
  return result ? std::move(*result) : new_null();
}

SharedObject resolve_object(LoadContext& c, const CosDocument& document, const CosObject& object) {
  const CosObjectId* id = object.as_reference();
  if (id == nullptr) return share_object(object);
  SharedObject current = get_object(c, document, id->number, id->generation);
  // Bounds chains that loop, such as object 5 holding a reference to itself: one load before the
  // loop and up to 32 in it, then whatever was loaded last is returned, which can still be a
  // reference.
  for (int i = 0; i < max_reference_chain; ++i) {
    const CosObjectId* next = current->as_reference();
    if (next == nullptr) return current;
    current = get_object(c, document, next->number, next->generation);
  }
  return current;
}

}  // namespace detail

// Called from outside the object layer: each is an outermost load of its own.
PdfResult<SharedObject> get_object_by_id(const CosDocument& document, std::uint32_t n,
                                         std::uint16_t g) {
  // A fresh context gives this call its own load stack, length memo and budget. Code running
  // inside a load has to use the overload that takes a context, or a cycle through it goes unseen.
  detail::LoadContext context;
  return detail::get_object_by_id(context, document, n, g);
}

SharedObject get_object(const CosDocument& document, std::uint32_t n, std::uint16_t g) {
  detail::LoadContext context;
  return detail::get_object(context, document, n, g);
}

SharedObject resolve_object(const CosDocument& document, const CosObject& object) {
  detail::LoadContext context;
  return detail::resolve_object(context, document, object);
}

// The returned pointer refers to the object held by holder, so holder must outlive it and not be
// reassigned while it is in use. A null value returns early and leaves holder as it was.
const CosDictionary* resolve_to_dictionary(const CosDocument& document, const CosObject* value,
                                           SharedObject& holder) {
  if (value == nullptr) return nullptr;
  holder = resolve_object(document, *value);
  return holder->dictionary_or_stream_dict();
}

// Gives one generation for the number, preferring the table. A replaced slot's alias is left out,
// and a freed slot gives its stored next generation, so a result does not show that the object
// exists. Unknown and compressed numbers give 0.
std::uint16_t object_generation(const CosDocument& document, std::uint32_t n) {
  const ObjectTable& objects = state(document).objects;
  if (auto it = objects.find(n); it != objects.end()) {
    if (const auto* set = std::get_if<SlotSet>(&it->second)) return set->generation;
    if (const auto* rep = std::get_if<SlotReplaced>(&it->second)) return rep->generation;
    return std::get<SlotFreed>(it->second).next_generation;
  }
  auto entry = entry_of(document, n);
  if (!entry) return 0;
  if (const auto* free = std::get_if<XrefFree>(&*entry)) return free->generation;
  if (const auto* in_use = std::get_if<XrefInUse>(&*entry)) return in_use->generation;
  return 0;
}

// Collects the generations that object_exists accepts for a nonzero number, an alias included.
// Index 0 with header 3 gives {0, 3}; when both are 0 the repeat is dropped. Freed and unknown
// numbers give an empty list.
std::vector<std::uint16_t> object_generations(const CosDocument& document, std::uint32_t n) {
  std::vector<std::uint16_t> out;
  const ObjectTable& objects = state(document).objects;
  if (auto it = objects.find(n); it != objects.end()) {
    if (const auto* set = std::get_if<SlotSet>(&it->second)) out.push_back(set->generation);
    if (const auto* rep = std::get_if<SlotReplaced>(&it->second)) {
      out.push_back(rep->generation);
      out.push_back(rep->alias_generation);
    }
  } else if (auto entry = entry_of(document, n)) {
    if (const auto* in_use = std::get_if<XrefInUse>(&*entry)) {
      out.push_back(in_use->generation);
      if (auto h = header_generation(document, n, in_use->offset)) out.push_back(*h);
    } else if (std::holds_alternative<XrefCompressed>(*entry)) {
      out.push_back(0);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Given one of an object's two generations, returns the other; nullopt when it has just one. Pass
// a g that object_exists accepts, as replace_object does: any other value simply gets back the
// slot's or the index's generation.
std::optional<std::uint16_t> generation_alias(const CosDocument& document, std::uint32_t n,
                                              std::uint16_t g) {
  const ObjectTable& objects = state(document).objects;
  if (auto it = objects.find(n); it != objects.end()) {
    if (const auto* rep = std::get_if<SlotReplaced>(&it->second)) {
      return g == rep->generation ? rep->alias_generation : rep->generation;
    }
    return std::nullopt;
  }
  auto entry = entry_of(document, n);
  if (!entry) return std::nullopt;
  const auto* in_use = std::get_if<XrefInUse>(&*entry);
  if (in_use == nullptr) return std::nullopt;
  auto header = header_generation(document, n, in_use->offset);
  if (!header || *header == in_use->generation) return std::nullopt;
  return g == in_use->generation ? *header : in_use->generation;
}

std::vector<std::uint32_t> table_object_numbers(const CosDocument& document) {
  const ObjectTable& objects = state(document).objects;
  std::vector<std::uint32_t> out;
  out.reserve(objects.size());
  for (const auto& [n, slot] : objects) out.push_back(n);
  return out;
}

std::vector<std::uint32_t> list_object_numbers(const CosDocument& document) {
  const detail::DocumentState& s = state(document);
  const ObjectTable& objects = s.objects;
  std::vector<std::uint32_t> from_index;
  std::span<const std::uint8_t> bytes = s.bytes();
  if (const auto* map = std::get_if<XrefMapData>(&*s.xref)) {
    if (map->entries) {
      for (const auto& [n, e] : *map->entries) {
        if (n != 0 && !std::holds_alternative<XrefFree>(e)) from_index.push_back(n);
      }
    }
  } else {
    const auto& sections = std::get<XrefSections>(*s.xref);
    std::vector<std::uint32_t> listed;
    // A single plain section keeps its own order, which the result then carries on. Several
    // sections can name one number more than once, so their numbers are sorted and stripped of
    // repeats.
    if (sections.pairs.size() == 1 && !sections.pairs[0].hybrid) {
      listed = section_object_numbers(sections.pairs[0].main);
    } else {
      for (const auto& pair : sections.pairs) {
        auto main = section_object_numbers(pair.main);
        listed.insert(listed.end(), main.begin(), main.end());
        if (pair.hybrid) {
          auto hybrid = section_object_numbers(*pair.hybrid);
          listed.insert(listed.end(), hybrid.begin(), hybrid.end());
        }
      }
      std::sort(listed.begin(), listed.end());
      listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    }
    for (std::uint32_t n : listed) {
      // Being listed in some section is not enough: the lookup decides what the number is now, and
      // free entries and object 0 drop out.
      auto e = find_xref_entry(*s.xref, n, bytes);
      if (n != 0 && e && !std::holds_alternative<XrefFree>(*e)) from_index.push_back(n);
    }
  }
  // Merge in the table's numbers; freed slots leave their numbers out.
  std::vector<std::uint32_t> out;
  out.reserve(from_index.size() + objects.size());
  // Index numbers that also have a slot are left out, so none appears twice. Index {1, 2, 5} with
  // 2 set, 5 freed and 9 set leaves {1} here and {2, 9} from the table, which merge to {1, 2, 9}.
  for (std::uint32_t n : from_index) {
    auto it = objects.find(n);
    if (it != objects.end() && std::holds_alternative<SlotFreed>(it->second)) continue;
    if (it != objects.end()) continue;  // added below, in order
    out.push_back(n);
  }
  std::vector<std::uint32_t> table;
  for (const auto& [n, slot] : objects) {
    if (!std::holds_alternative<SlotFreed>(slot)) table.push_back(n);
  }
  // `out` keeps the index's order (a single section's own order); table
  // numbers not yet present are merged in ascending order.
  if (std::is_sorted(out.begin(), out.end())) {
    std::vector<std::uint32_t> merged;
    merged.reserve(out.size() + table.size());
    std::merge(out.begin(), out.end(), table.begin(), table.end(), std::back_inserter(merged));
    return merged;
  }
  // An unsorted index order cannot be merged, so edits go to the end: {7, 3, 4} with 3 edited and
  // 9 added gives {7, 4, 3, 9}.
  out.insert(out.end(), table.begin(), table.end());
  return out;
}

// Grows with the file size plus the stream data of objects in the table. Unedited objects are not
// loaded, since their bytes are within the file size already. An empty table and 1000 bytes give
// 17179869184 + 8192 * 1000 = 17188061184. Each step saturates, so huge sizes stop at the maximum
// instead of wrapping to a small allowance.
std::uint64_t whole_document_decode_allowance(const CosDocument& document) {
  ObjectIterator it = iter_objects_of_list(document, table_object_numbers(document));
  std::uint64_t sum = 0;
  while (auto n = it.next()) {
    ForkedDocument& fork = it.fork();
    auto loaded = get_object_by_id(fork, *n, object_generation(fork.document(), *n));
    if (!loaded) continue;
    if (const CosStream* s = (*loaded)->as_stream()) {
      if (s->data.valid_range()) sum = base::saturating_add(sum, s->data.end() - s->data.start());
    }
  }
  std::uint64_t total = base::saturating_add<std::uint64_t>(sum, document.bytes().size());
  return base::saturating_add<std::uint64_t>(17179869184ULL,
                                             base::saturating_mul<std::uint64_t>(8192, total));
}

// Keeps a small stream from holding a large foreign buffer alive: a 10-byte slice of a 1 MB buffer
// is copied out on its own. Slices of the document's source stay shared, since the document holds
// that buffer anyway, and a buffer used whole has nothing to trim.
CosObject prepare_object_for_table(const SharedBuffer& source, CosObject object) {
  if (CosStream* s = object.as_stream()) {
    const SharedBuffer& buffer = s->data.buffer();
    if (buffer && buffer != source) {
      bool whole = s->data.start() == 0 && s->data.end() == buffer->size();
      if (!whole) {
        auto view = s->data.bytes();
        s->data = SharedBytes::from_bytes(ByteBuffer(view.begin(), view.end()));
      }
    }
  }
  return object;
}

// Stores the slot and hands back the one it displaced; nullopt means the number was new to the
// table.
std::optional<ObjectSlot> object_table_insert(ObjectTable& table, std::uint32_t number,
                                              ObjectSlot slot) {
  auto it = table.find(number);
  if (it == table.end()) {
    table.emplace(number, std::move(slot));
    return std::nullopt;
  }
  std::swap(it->second, slot);
  return std::optional<ObjectSlot>(std::move(slot));
}

ObjectTable clone_object_map(const ObjectTable& table) { return table; }

void set_object(CosDocument& document, std::uint32_t n, std::uint16_t g, CosObject object) {
  detail::DocumentState& s = state(document);
  SharedObject shared = share_object(prepare_object_for_table(s.source, std::move(object)));
  object_table_insert(s.objects, n, SlotSet{g, std::move(shared)});
  // Keeps later searches beyond n: setting 12 with the hint at 10 moves it to 13. The largest
  // number has no successor, as n + 1 would wrap to 0.
  if (n >= s.next_object_number) s.next_object_number = n == max_number ? max_number : n + 1;
}

PdfResult<void> replace_object(CosDocument& document, std::uint32_t n, std::uint16_t g,
                               CosObject object) {
  if (!object_exists(document, n, g)) return std::unexpected(PdfError::missing_object(n));
  // An object known under two generations keeps both, so references written with either still
  // reach the new content; set_object would leave only g answering. The slot kind also makes
  // needs_full_rewrite true.
  auto alias = generation_alias(document, n, g);
  if (alias) {
    detail::DocumentState& s = state(document);
    SharedObject shared = share_object(prepare_object_for_table(s.source, std::move(object)));
    object_table_insert(s.objects, n, SlotReplaced{g, *alias, std::move(shared)});
  } else {
    set_object(document, n, g, std::move(object));
  }
  return {};
}

void delete_object(CosDocument& document, std::uint32_t n, std::uint16_t g) {
  // Deleting generation 3 stores 4, while 65535 stays as it is, where adding one would wrap to 0.
  std::uint16_t next = g == std::numeric_limits<std::uint16_t>::max() ? g : g + 1;
  // The freed slot stays in the table, which hides the file's object and keeps next_object_number
  // from handing the number out again.
  object_table_insert(state(document).objects, n, SlotFreed{next});
}

namespace {

// Walks with its own stack instead of recursion, so deep nesting cannot exhaust the call stack.
// The pointers lead into root, which must stay alive and unchanged during the walk. References are
// noted, not followed, and repeats are left for the caller to remove.
void collect_references(const CosObject& root, std::vector<std::uint32_t>& out) {
  std::vector<const CosObject*> pending{&root};
  while (!pending.empty()) {
    const CosObject* object = pending.back();
    pending.pop_back();
    if (const CosObjectId* id = object->as_reference()) {
      out.push_back(id->number);
    } else if (const CosArray* array = object->as_array()) {
      for (const CosObject& item : *array) pending.push_back(&item);
    } else if (const CosDictionary* dict = object->as_dictionary()) {
      for (const DictEntry& entry : dict->entries()) pending.push_back(&entry.value);
    } else if (const CosStream* stream = object->as_stream()) {
      for (const DictEntry& entry : stream->dict.entries()) pending.push_back(&entry.value);
    }
  }
}

// Every number referred to by the trailer or an object of the source,
// sorted and without repeats. Edits are left out: what they refer to exists.
// The walk goes through a fork, so its memory stays bounded on large files.
std::vector<std::uint32_t> referred_object_numbers(const CosDocument& document) {
  std::vector<std::uint32_t> out;
  collect_references(CosObject::dictionary(document.trailer()), out);
  CosDocument source = document;
  state(source).objects = ObjectTable{};
  ObjectIterator it = iter_all_objects(source);
  while (auto n = it.next()) {
    ForkedDocument& fork = it.fork();
    auto loaded = get_object_by_id(fork, *n, object_generation(fork.document(), *n));
    if (loaded) collect_references(**loaded, out);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

// Returns a number absent from the index, the table and the collected references, and moves the
// hint past it. Nothing is put in the table, so the caller has to insert the object. With the hint
// at 10, 10 in the index, 11 in the table and 12 merely referred to, the result is 13 and the hint
// becomes 14.
std::uint32_t next_object_number(CosDocument& document) {
  detail::DocumentState& s = state(document);
  DocumentShared& shared = *s.shared;
  // The walk over the whole file runs once for the shared record, and later calls reuse its list.
  // If it throws, call_once lets the next call try again.
  std::call_once(shared.referred_once, [&] { shared.referred = referred_object_numbers(document); });
  const std::vector<std::uint32_t>& referred = shared.referred;
  std::uint32_t candidate = s.next_object_number;
  if (candidate == 0 || candidate == max_number) candidate = 1;
  std::span<const std::uint8_t> bytes = s.bytes();
  // Every number is in use only in a document of 4294967294 objects, which
  // no file can describe; the walk ends long before that. Numbers that an
  // object refers to without the file holding them are passed over too.
  while (find_xref_entry(*s.xref, candidate, bytes).has_value() || s.objects.contains(candidate) ||
         std::binary_search(referred.begin(), referred.end(), candidate)) {
    // Index entries marked free and freed slots count as taken as well. The search wraps to 1, so
    // 0 and the largest number are never tried.
    candidate = candidate >= max_number - 1 ? 1 : candidate + 1;
  }
  std::uint32_t after = candidate == max_number ? max_number : candidate + 1;
  s.next_object_number = std::max(s.next_object_number, after);
  return candidate;
}

std::uint32_t add_dictionary(CosDocument& document, CosDictionary dictionary) {
  std::uint32_t n = next_object_number(document);
  // Goes in without prepare_object_for_table, which changes streams alone; the hint has already
  // moved past n.
  object_table_insert(state(document).objects, n,
                      SlotSet{0, share_object(CosObject::dictionary(std::move(dictionary)))});
  return n;
}

CosObjectId add_new_object(CosDocument& document, CosObject object) {
  const std::uint32_t n = next_object_number(document);
  set_object(document, n, 0, std::move(object));
  return {n, 0};
}

bool needs_full_rewrite(const CosDocument& document) {
  const detail::DocumentState& s = state(document);
  if (s.full_rewrite_required) return true;
  for (const auto& [n, slot] : s.objects) {
    if (std::holds_alternative<SlotReplaced>(slot)) return true;
  }
  return false;
}

DocumentSnapshot take_snapshot(const CosDocument& document) {
  const detail::DocumentState& s = state(document);
  // The identity is held weakly, as the lock in snapshot_matches shows, so once it has expired the
  // snapshot matches no document.
  return DocumentSnapshot{s.trailer, s.identity, s.objects};
}

bool snapshot_matches(const DocumentSnapshot& snapshot, const CosDocument& document) {
  const detail::DocumentState& current = state(document);
  auto identity = snapshot.identity.lock();
  if (!identity || identity != current.identity) return false;
  const auto& a = snapshot.trailer.entries();
  const auto& b = current.trailer.entries();
  if (a.size() != b.size() || !dict_entries_eq(a, b, a.size())) return false;
  // Equal sizes let the loop step through both tables together without running past the end of the
  // current one.
  if (snapshot.objects.size() != current.objects.size()) return false;
  auto it = current.objects.begin();
  for (const auto& [n, slot] : snapshot.objects) {
    // The std::get calls below rely on this check of the slot kind: they throw when the kinds
    // differ.
    if (it->first != n || it->second.index() != slot.index()) return false;
    if (const auto* s = std::get_if<SlotSet>(&slot)) {
      const auto& o = std::get<SlotSet>(it->second);
      if (s->generation != o.generation || s->object != o.object) return false;
    } else if (const auto* r = std::get_if<SlotReplaced>(&slot)) {
      const auto& o = std::get<SlotReplaced>(it->second);
      if (r->generation != o.generation || r->alias_generation != o.alias_generation ||
          r->object != o.object) {
        return false;
      }
    } else {
      if (std::get<SlotFreed>(slot).next_generation !=
          std::get<SlotFreed>(it->second).next_generation) {
        return false;
      }
    }
    ++it;
  }
  return true;
}

// Values are given by position, so their order must follow SaveState's members. A field added here
// belongs in save_state_matches too, or a change in it goes unnoticed.
SaveState take_save_state(const CosDocument& document) {
  const detail::DocumentState& s = state(document);
  return SaveState{take_snapshot(document),
                   s.source,
                   s.xref,
                   s.header_offset,
                   s.version,
                   s.decode_limit,
                   s.next_object_number,
                   s.security,
                   s.encrypt_object,
                   s.exempt_objects,
                   s.write_handler_selector,
                   s.write_handler,
                   s.write_encrypt_object,
                   s.full_rewrite_required,
                   s.new_file_id_required};
}

// Wider than snapshot_matches, as settings outside the trailer and the table count too. A call to
// next_object_number that moves the hint is enough to make the match fail, even if no object was
// added.
bool save_state_matches(const SaveState& saved, const CosDocument& document) {
  const detail::DocumentState& s = state(document);
  return snapshot_matches(saved.snapshot, document) && saved.source == s.source &&
         saved.xref == s.xref && saved.header_offset == s.header_offset &&
         saved.version == s.version && saved.decode_limit == s.decode_limit &&
         saved.next_object_number == s.next_object_number && saved.security == s.security &&
         saved.encrypt_object == s.encrypt_object && saved.exempt_objects == s.exempt_objects &&
         saved.write_handler_selector == s.write_handler_selector &&
         saved.write_handler == s.write_handler &&
         saved.write_encrypt_object == s.write_encrypt_object &&
         saved.full_rewrite_required == s.full_rewrite_required &&
         saved.new_file_id_required == s.new_file_id_required;
}

}  // namespace varnosta::pdf
