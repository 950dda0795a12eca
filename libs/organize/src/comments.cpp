/*
 * Copies the markup annotations of a source document onto the target pages at the same positions,
 * replacing a target annotation of the same NM text where that is allowed. import_comments first
 * collects the comments of the paired pages and drops replies that lead to no collected comment.
 * It then picks a target id for each comment through PageCommentState, and copies the contents
 * once all ids are known, since comments may refer to one another. Popups follow, then the Annots
 * arrays are written from the states, and last come the steps that need the finished id map.
 */
#include "organize/comments.hpp"

#include "organize/form_merge.hpp"
#include "organize/page_tree.hpp"

#include "cos_access.hpp"

#include "base/siphash.hpp"
#include "pdf/text_string.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <unordered_set>

namespace varnosta::organize {
namespace {

using namespace detail;

// IRT chains are followed through at most this many loads.
constexpr int reply_fetch_limit = 8;
// The F flag of a locked annotation.
constexpr std::int64_t locked_flag = 128;

// NM texts come from files: sets and maps of them use a keyed hash.
struct TextHash {
  base::SipHasher hasher{base::random_sip_key()};
  std::size_t operator()(const std::string& text) const { return hasher(text); }
};
using TextSet = std::unordered_set<std::string, TextHash>;
template <typename V>
using TextMap = std::unordered_map<std::string, V, TextHash>;
template <typename V>
using IdMap = std::unordered_map<CosObjectId, V, pdf::CosObjectIdHash>;

CosObject ref(CosObjectId id) { return CosObject::reference(id.number, id.generation); }

template <typename T>
OrganizeResult<T> from_pdf(pdf::PdfResult<T> result) {
  if (!result) return std::unexpected(OrganizeError::from_pdf(std::move(result.error())));
  // A void result has no value to move out, so the two cases must be split at compile time.
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// A page's Annots, resolved; empty unless it is an array.
CosArray page_annots(const pdf::CosDocument& document, CosObjectId page_id) {
  const SharedObject page = load(document, page_id);
  const CosDictionary* dict = page ? page->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return {};
  const Held annots = resolve_entry(document, *dict, "Annots", page);
  // Returned by value: the pointer leads into an object that annots and page keep alive only until
  // this function ends.
  if (const CosArray* array = annots.array()) return *array;
  return {};
}

// NM of a dictionary, resolved, decoded as a text string; nothing unless it
// is a string.
std::optional<std::string> unique_name(const pdf::CosDocument& document, const CosDictionary& dict) {
  const Held nm = resolve_entry(document, dict, "NM");
  if (!nm) return std::nullopt;
  const pdf::CosString* text = nm->as_string();
  if (text == nullptr) return std::nullopt;
  return pdf::decode_text_string(text->bytes);
}

// The annotations of a target page that carry one NM text, in Annots
// order, with what the name match needs kept up to date: how many are on
// the page, how many of those are not yet replaced, and (a disjoint-set
// forest over the positions) the next position that is on the page and not
// yet replaced, so that a page of thousands of comments of one name is
// matched in linear time.
struct NamedAnnotations {
  std::vector<CosObjectId> ids;
  // next[k] == k marks an open position; a closed one points further on. With three ids and only
  // the first closed, next is {1, 1, 2, 3}. The end points at itself, so a search that finds
  // nothing open stops at 3, the size of ids.
  std::vector<std::size_t> next;  // one more than ids: the end
  std::size_t present = 0;
  std::size_t present_unreplaced = 0;
  // Set when an id came back onto the page: the forest may jump over it
  // and is made again at the next match (ids come back only after the
  // names have been matched, so this does not happen in an import).
  bool stale = false;

  std::size_t first_open(std::size_t from) {
    // The first loop finds the open position, the second points each position passed straight at
    // it. With next {1, 2, 2, 3}, a search from 0 returns 2 and leaves {2, 2, 2, 3}.
    std::size_t root = from;
    while (next[root] != root) root = next[root];
    while (next[from] != root) from = std::exchange(next[from], root);
    return root;
  }
  // The index must be below ids.size(), as the end has no position after it. Closing a position
  // twice changes no answer.
  void close(std::size_t index) { next[index] = index + 1; }
};

// One target page that receives comments.
class PageCommentState {
 public:
  CosObjectId page;
  // Entries taken off the page stay in here and are filtered when the page is written, so that the
  // indexes in moved keep their meaning.
  CosArray annots;
  // Keyed by the annotation that a popup names as its Parent; the values are the popups.
  IdMap<std::vector<CosObjectId>> popups_by_parent;
  // An id is in here or in present_, not in both.
  IdSet removed;
  // NM texts of the incoming comments met so far on this page; by_name_ lists only what the target
  // page held before.
  TextSet seen_names;
  // The page's annotations as first read, held while they are read again:
  // once they outnumber the document's object cache, each later reading
  // would parse them anew.
  std::vector<SharedObject> held;

  bool present(CosObjectId id) const { return present_.contains(id); }
  bool replaced(CosObjectId id) const { return replaced_.contains(id); }

  // Adds an id to the page's set, counting it under its name.
  bool add_present(CosObjectId id) {
    // A duplicate entry in Annots ends here, so it does not raise the counts a second time.
    if (!present_.insert(id).second) return false;
    if (NamedAnnotations* named = named_of(id)) {
      ++named->present;
      if (!replaced(id)) {
        ++named->present_unreplaced;
        named->stale = true;
      }
    }
    return true;
  }
  bool erase_present(CosObjectId id) {
    if (present_.erase(id) == 0) return false;
    if (const auto position = name_of_.find(id); position != name_of_.end()) {
      NamedAnnotations& named = *position->second.named;
      --named.present;
      // A replaced id has already left this count; lowering it again could make the unsigned
      // number wrap.
      if (!replaced(id)) --named.present_unreplaced;
      named.close(position->second.index);
    }
    return true;
  }

  // Lists a page annotation under its NM text (each id once).
  void add_name(std::string name, CosObjectId id) {
    // Names are added while the page is first read, before mark_replaced is used: a present id is
    // counted as unreplaced without a look at replaced_.
    if (name_of_.contains(id)) return;
    auto [slot, added] = by_name_.try_emplace(std::move(name));
    NamedAnnotations& named = slot->second;
    if (added) named.next.push_back(0);
    // Position keeps a pointer into by_name_. An unordered_map keeps its elements in place on a
    // rehash, and moving the whole state hands them over, but a copied state would still point
    // into the original.
    name_of_.emplace(id, Position{&named, named.ids.size()});
    named.ids.push_back(id);
    // The former end becomes the open position of the new id, and a new end follows: the first id
    // turns {0} into {0, 1}, the second gives {0, 1, 2}.
    named.next.back() = named.ids.size() - 1;
    named.next.push_back(named.ids.size());
    if (present(id)) {
      ++named.present;
      ++named.present_unreplaced;
    } else {
      named.close(named.ids.size() - 1);
    }
  }

  // The page's first annotation under the name that is on the page and
  // not yet replaced; Conflict when all of those on the page are replaced;
  // None when none is on the page.
  struct Found {
    bool on_page = false;
    std::optional<CosObjectId> id;
  };
  Found find(const std::string& name) {
    const auto slot = by_name_.find(name);
    if (slot == by_name_.end() || slot->second.present == 0) return {};
    NamedAnnotations& named = slot->second;
    if (named.present_unreplaced == 0) return {true, std::nullopt};
    if (named.stale) {
      // Every position but the end is set afresh from the two sets, because shortened paths cannot
      // be undone one by one.
      for (std::size_t k = 0; k < named.ids.size(); ++k) {
        named.next[k] = present(named.ids[k]) && !replaced(named.ids[k]) ? k : k + 1;
      }
      named.stale = false;
    }
    const std::size_t at = named.first_open(0);
    if (at == named.ids.size()) return {true, std::nullopt};
    return {true, named.ids[at]};
  }

  void mark_replaced(CosObjectId id) {
    if (!replaced_.insert(id).second) return;
    const auto position = name_of_.find(id);
    if (position == name_of_.end()) return;
    NamedAnnotations& named = *position->second.named;
    // An id that has left the page was already subtracted by erase_present.
    if (present(id)) --named.present_unreplaced;
    named.close(position->second.index);
  }

  // Where an id that was taken off the page and put back stands now: the
  // references to it elsewhere are left out when the page is written.
  IdMap<std::size_t> moved;

 private:
  struct Position {
    NamedAnnotations* named = nullptr;
    std::size_t index = 0;
  };
  NamedAnnotations* named_of(CosObjectId id) {
    const auto position = name_of_.find(id);
    return position == name_of_.end() ? nullptr : position->second.named;
  }

  IdSet present_;
  IdSet replaced_;
  TextMap<NamedAnnotations> by_name_;
  IdMap<Position> name_of_;
};

void add_annotation_to_page(PageCommentState& state, CosObjectId id) {
  const bool was_removed = state.removed.erase(id) > 0;
  // An id that is still on the page, such as that of a replaced comment, keeps its old place in
  // annots.
  if (state.add_present(id)) {
    state.annots.push_back(ref(id));
    // With annots a, p, b, taking p off and adding it again gives a, p, b, p and moved[p] = 3; the
    // write then skips the p at index 1.
    if (was_removed) state.moved[id] = state.annots.size() - 1;
  }
}

void mark_annotation_removed(PageCommentState& state, CosObjectId id) {
  if (state.erase_present(id)) state.removed.insert(id);
}

PageCommentState page_state(pdf::CosDocument& target, CosObjectId page_id) {
  PageCommentState state;
  state.page = page_id;
  state.annots = page_annots(target, page_id);
  // Direct dictionaries become objects of their own, since the matching and replacing below
  // identify an annotation by its id. The page gets the new references when import_comments writes
  // its Annots.
  for (CosObject& element : state.annots) {
    if (CosDictionary* direct = element.as_dictionary()) {
      const std::uint32_t number = insert_new_object(target, CosObject::dictionary(std::move(*direct)));
      element = CosObject::reference(number, 0);
    }
  }
  for (const CosObject& element : state.annots) {
    const CosObjectId* id = element.as_reference();
    if (id == nullptr) continue;
    // Comes before add_name, which reads present_ to count the id and leave its position open. In
    // the other order the name would be marked stale and its forest built again.
    state.add_present(*id);
    const SharedObject& annotation = state.held.emplace_back(load(target, *id));
    const CosDictionary* dict = annotation ? annotation->dictionary_or_stream_dict() : nullptr;
    if (dict == nullptr) continue;
    if (std::optional<std::string> name = unique_name(target, *dict)) state.add_name(std::move(*name), *id);
    if (const auto popup = popup_parent(target, element)) {
      state.popups_by_parent[popup->second].push_back(popup->first);
    }
  }
  return state;
}

// Whether a target annotation may be replaced by an incoming comment of the
// same name: an unlocked comment that is not a form field.
enum class NameMatch : std::uint8_t { Replace, Conflict, None };

NameMatch examine_candidate(const pdf::CosDocument& target, CosObjectId candidate) {
  const SharedObject object = load(target, candidate);
  const CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
  // An id that leads to no dictionary counts as no match rather than as a conflict, so it does not
  // by itself cost the incoming comment its NM.
  if (dict == nullptr) return NameMatch::None;
  const Held subtype = resolve_entry(target, *dict, "Subtype", object);
  const bool markup = subtype && subtype->as_name() != nullptr && is_markup_subtype(subtype->as_name()->bytes);
  const std::optional<std::int64_t> flags = pdf::dict_get_integer(*dict, "F");
  // F is a set of bits: 132 is 128 + 4, so the annotation counts as locked. Without an F it counts
  // as unlocked.
  const bool locked = flags && (*flags & locked_flag) != 0;
  if (markup && !locked && dict->get("FT") == nullptr) return NameMatch::Replace;
  return NameMatch::Conflict;
}

struct Candidate {
  NameMatch match = NameMatch::None;
  CosObjectId id;
};

// Judges only the first open annotation of the name: if that one is locked, the answer is Conflict
// even when a later one could be replaced. It stays open, so the next comment of this name meets
// it again.
Candidate find_candidate(const pdf::CosDocument& target, PageCommentState& state, const std::string& name) {
  const PageCommentState::Found found = state.find(name);
  if (!found.on_page) return {};
  if (!found.id) return {NameMatch::Conflict, {}};
  return {examine_candidate(target, *found.id), *found.id};
}

// Which reply chains end at a comment that is imported: memoised per id.
class RootedReplies {
 public:
  // Walks all links up front, which leaves rooted a plain lookup; links added to the map
  // afterwards are not seen.
  explicit RootedReplies(const IdMap<ReplyLink>& links) : links_(links) {
    for (const auto& [id, link] : links_) walk(id);
  }

  bool rooted(CosObjectId id) const {
    const auto found = rooted_.find(id);
    return found != rooted_.end() && found->second;
  }

 private:
  // Follows the replies until the answer is known, then stores it for each id passed, as they
  // share one end. With C replying to B, B to A, and A no reply, all three become true, and a
  // later walk from B stops at once. If A is not in links, B and C become false.
  void walk(CosObjectId start) {
    std::vector<CosObjectId> path;
    IdSet on_path;
    CosObjectId current = start;
    bool value = false;
    for (;;) {
      if (const auto known = rooted_.find(current); known != rooted_.end()) {
        value = known->second;
        break;
      }
      // rooted_ is filled only after the loop, so without this test a cycle would not end. Its
      // comments count as rooted and stay in the import.
      if (on_path.contains(current)) {
        value = true;  // a reply cycle
        break;
      }
      const auto link = links_.find(current);
      if (link == links_.end()) {
        value = false;  // not a collected comment
        break;
      }
      path.push_back(current);
      on_path.insert(current);
      if (std::holds_alternative<NotReply>(link->second)) {
        value = true;
        break;
      }
      const ReplyTo* next = std::get_if<ReplyTo>(&link->second);
      // The IRT was malformed, so the replies that lead here are refused with it.
      if (next == nullptr) {
        value = false;
        break;
      }
      current = next->id;
    }
    for (const CosObjectId& id : path) rooted_[id] = value;
  }

  const IdMap<ReplyLink>& links_;
  IdMap<bool> rooted_;
};

// A comment whose target id is chosen but whose contents are still to be copied: page is an index
// into states, and the references in dict are still those of the source.
struct WorkItem {
  std::size_t page = 0;
  CosObjectId id;
  CosDictionary dict;
};

}  // namespace

bool is_markup_subtype(std::string_view subtype) {
  return std::find(markup_subtypes.begin(), markup_subtypes.end(), subtype) != markup_subtypes.end();
}

// Finds the id at which the chain of references from IRT ends. If IRT names 5, 5 holds a reference
// to 9 and 9 is a dictionary, the result is ReplyTo 9. A comment whose IRT is absent or leads to
// nothing counts as no reply, while a direct value is malformed.
ReplyLink reply_link(const pdf::CosDocument& document, const CosDictionary& dict) {
  const CosObject* irt = dict.get("IRT");
  if (irt == nullptr || irt->is_null()) return NotReply{};
  const CosObjectId* first = irt->as_reference();
  if (first == nullptr) return MalformedReply{};
  CosObjectId current = *first;
  for (int fetch = 0; fetch < reply_fetch_limit; ++fetch) {
    const SharedObject object = load(document, current);
    if (!object || object->is_null()) return NotReply{};
    const CosObjectId* next = object->as_reference();
    if (next == nullptr) return ReplyTo{current};
    current = *next;
  }
  // A chain that has not ended by now, such as a loop of references, yields the last id reached.
  return ReplyTo{current};
}

std::vector<CommentRecord> page_comments(const pdf::CosDocument& document, const CosArray& annots) {
  std::vector<CommentRecord> records;
  for (const CosObject& element : annots) {
    const Held resolved = resolve_held(document, &element);
    const CosDictionary* dict = resolved.dict();
    if (dict == nullptr) continue;
    const Held subtype = resolve_entry(document, *dict, "Subtype", resolved.holder);
    if (!subtype || subtype->as_name() == nullptr) continue;
    if (!is_markup_subtype(subtype->as_name()->bytes)) continue;
    // The Annots entry is kept beside the resolved dictionary because it gives the source id; an
    // annotation written directly into the array has none.
    CommentRecord record{*dict, pdf::clone_object(element), reply_link(document, *dict)};
    if (const ReplyTo* to = std::get_if<ReplyTo>(&record.link)) {
      // Points IRT at the end of the chain, so that the copied reply names the same id that the
      // rooted test uses.
      pdf::dict_set(record.dict, "IRT", ref(to->id));
    }
    records.push_back(std::move(record));
  }
  return records;
}

// Gives the popup's id first, then its parent's. A popup written directly into Annots, or one
// whose Parent is no reference, gives nothing.
std::optional<std::pair<CosObjectId, CosObjectId>> popup_parent(const pdf::CosDocument& document,
                                                                const CosObject& element) {
  const CosObjectId* id = element.as_reference();
  if (id == nullptr) return std::nullopt;
  const SharedObject object = load(document, *id);
  const CosDictionary* dict = object ? object->as_dictionary() : nullptr;
  if (dict == nullptr) return std::nullopt;
  const CosObject* subtype = dict->get("Subtype");
  if (subtype == nullptr || !subtype->is_name("Popup")) return std::nullopt;
  const std::optional<CosObjectId> parent = pdf::dict_get_reference(*dict, "Parent");
  if (!parent) return std::nullopt;
  return std::pair{*id, *parent};
}

// Returns the number of comments written, with replaced ones counted and popups not. Pages are
// paired by position up to the shorter document: 5 source and 3 target pages make three pairs.
OrganizeResult<std::uint64_t> import_comments(pdf::CosDocument& target, const pdf::CosDocument& source) {
  auto source_pages = list_page_refs(source);
  if (!source_pages) return std::unexpected(std::move(source_pages.error()));
  auto target_pages = list_page_refs(target);
  if (!target_pages) return std::unexpected(std::move(target_pages.error()));
  const std::size_t pairs = std::min(source_pages->size(), target_pages->size());

  std::vector<std::vector<CommentRecord>> records(pairs);
  IdMap<ReplyLink> links;
  // The source's annotations, held for the same reason as a target page's.
  std::vector<SharedObject> held_source;
  for (std::size_t i = 0; i < pairs; ++i) {
    const CosArray annots = page_annots(source, (*source_pages)[i].id);
    for (const CosObject& element : annots) {
      if (const CosObjectId* id = element.as_reference()) held_source.push_back(load(source, *id));
    }
    records[i] = page_comments(source, annots);
    for (const CommentRecord& record : records[i]) {
      if (const CosObjectId* id = record.element.as_reference()) links.insert_or_assign(*id, record.link);
    }
  }
  // Built after all pages are read, since a reply and its parent may stand on different pages.
  const RootedReplies roots(links);
  for (std::vector<CommentRecord>& page : records) {
    std::erase_if(page, [&](const CommentRecord& record) {
      if (std::holds_alternative<NotReply>(record.link)) return false;
      const ReplyTo* to = std::get_if<ReplyTo>(&record.link);
      // A null pointer here means a malformed reply, which is dropped like one whose chain ends
      // outside the collected comments.
      return to == nullptr || !roots.rooted(to->id);
    });
  }

  ObjectIdMap page_map;
  for (std::size_t i = 0; i < pairs; ++i) page_map.emplace((*source_pages)[i].id, (*target_pages)[i].id);
  ObjectRemap remap(source, std::move(page_map));

  std::vector<std::optional<PageCommentState>> states(pairs);
  std::vector<WorkItem> work;
  for (std::size_t i = 0; i < pairs; ++i) {
    // A page without incoming comments gets no state, and the write loop below then leaves its
    // Annots alone.
    if (records[i].empty()) continue;
    PageCommentState& state = states[i].emplace(page_state(target, (*target_pages)[i].id));
    for (CommentRecord& record : records[i]) {
      const CosObjectId* source_id = record.element.as_reference();
      // A comment that the source lists twice is imported once, at its first place.
      if (source_id != nullptr && remap.object_map.contains(*source_id)) continue;
      std::optional<CosObjectId> chosen;
      bool drop_name = false;
      if (std::optional<std::string> name = unique_name(source, record.dict)) {
        const Candidate candidate = find_candidate(target, state, *name);
        // The candidate search does not know incoming comments, so this set catches two of one
        // name: with no match on the page, the first keeps its NM and the second loses it.
        const bool seen_before = !state.seen_names.insert(*name).second;
        if (candidate.match == NameMatch::Replace) {
          // Makes the next incoming comment of this name take the next annotation; when none is
          // left it is a conflict, and the comment is added without its NM.
          state.mark_replaced(candidate.id);
          // The old contents can still be read, as the id is overwritten in a later loop. A popup
          // may be tied to the comment by the comment's Popup or by its own Parent, so both ways
          // are searched.
          const SharedObject old = load(target, candidate.id);
          if (const CosDictionary* dict = old ? old->dictionary_or_stream_dict() : nullptr) {
            if (const auto own_popup = pdf::dict_get_reference(*dict, "Popup")) {
              mark_annotation_removed(state, *own_popup);
            }
          }
          if (const auto popups = state.popups_by_parent.find(candidate.id);
              popups != state.popups_by_parent.end()) {
            for (const CosObjectId& popup : popups->second) mark_annotation_removed(state, popup);
          }
          chosen = candidate.id;
        } else {
          drop_name = candidate.match == NameMatch::Conflict || seen_before;
        }
      }
      if (drop_name) pdf::dict_remove(record.dict, "NM");
      // The null object reserves a number now; the contents follow once every comment has its id.
      if (!chosen) chosen = CosObjectId{insert_new_object(target, CosObject::null()), 0};
      if (source_id != nullptr) remap.object_map.emplace(*source_id, *chosen);
      add_annotation_to_page(state, *chosen);
      work.push_back(WorkItem{i, *chosen, std::move(record.dict)});
    }
  }

  ObjectIdMap annotation_pages;
  // With all ids in object_map, a reply can be copied before the comment it answers, even one on a
  // later page.
  for (WorkItem& item : work) {
    auto copied = copy_page_objects(remap, target, CosObject::dictionary(std::move(item.dict)), item.id);
    if (!copied) return std::unexpected(std::move(copied.error()));
    pdf::set_object(target, item.id.number, item.id.generation, std::move(*copied));
    annotation_pages[item.id] = states[item.page]->page;
  }
  // The stored copies hold target ids, so their Popup entry names the object to list on the
  // comment's page.
  for (const WorkItem& item : work) {
    const SharedObject copy = load(target, item.id);
    const CosDictionary* dict = copy ? copy->dictionary_or_stream_dict() : nullptr;
    if (dict == nullptr) continue;
    if (const auto popup = pdf::dict_get_reference(*dict, "Popup")) {
      add_annotation_to_page(*states[item.page], *popup);
      annotation_pages[*popup] = states[item.page]->page;
    }
  }
  for (std::size_t i = 0; i < pairs; ++i) {
    if (!states[i]) continue;
    for (const CosObject& element : page_annots(source, (*source_pages)[i].id)) {
      const auto popup = popup_parent(source, element);
      // Picks up popups that name a mapped comment as Parent but were not reached through its
      // Popup entry. One that is already mapped would otherwise be copied twice.
      if (!popup || remap.object_map.contains(popup->first) || !remap.object_map.contains(popup->second)) {
        continue;
      }
      const CosObjectId id{insert_new_object(target, CosObject::null()), 0};
      remap.object_map.emplace(popup->first, id);
      auto copied = copy_page_objects(remap, target, *load(source, popup->first), id);
      if (!copied) return std::unexpected(std::move(copied.error()));
      pdf::set_object(target, id.number, id.generation, std::move(*copied));
      add_annotation_to_page(*states[i], id);
      annotation_pages[id] = states[i]->page;
    }
  }
  // Each Annots is written once, after the popup loops, because those can still add ids to a
  // state.
  for (const std::optional<PageCommentState>& state : states) {
    if (!state) continue;
    auto page = from_pdf(owned_dictionary_object(target, state->page));
    if (!page) return std::unexpected(std::move(page.error()));
    CosArray annots;
    for (std::size_t k = 0; k < state->annots.size(); ++k) {
      const CosObject& element = state->annots[k];
      if (const CosObjectId* id = element.as_reference()) {
        if (state->removed.contains(*id)) continue;
        if (const auto moved = state->moved.find(*id); moved != state->moved.end() && moved->second != k) continue;
      }
      annots.push_back(pdf::clone_object(element));
    }
    pdf::dict_set(*page->dict(), "Annots", CosObject::array(std::move(annots)));
    if (auto stored = from_pdf(store(target, state->page, std::move(page->object))); !stored) {
      return std::unexpected(std::move(stored.error()));
    }
  }
  // By now annotation_pages also holds the popups from both loops above.
  if (auto fixed = fix_copied_annotations(remap, target, annotation_pages); !fixed) {
    return std::unexpected(std::move(fixed.error()));
  }
  if (auto merged = merge_optional_content(target, source, remap.copied_ocgs); !merged) {
    return std::unexpected(std::move(merged.error()));
  }
  return work.size();
}

}  // namespace varnosta::organize
