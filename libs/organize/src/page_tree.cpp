/*
 * Reads the page tree into a flat list and writes such a list back. Reading walks the tree from
 * the catalog's root and notes, for each page, which node supplies each inheritable attribute.
 * Damage is recorded during the walk, and read_page_tree turns it into an error, so callers of
 * list_page_refs get a list without recorded damage. rebuild_page_tree copies inherited values
 * into the pages before replacing the root's Kids, since the flat tree has no inner nodes to
 * inherit from. A separate scan finds page objects without using the tree.
 */
#include "organize/page_tree.hpp"

#include "cos_access.hpp"
#include "pdf/page_tree_walk.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace varnosta::organize {
namespace {

using namespace detail;

// An unknown key gives the size of the key list, one past the last slot, which PageAttributes::get
// catches with its bounds test.
std::size_t key_index(std::string_view key) {
  for (std::size_t i = 0; i < inheritable_page_keys.size(); ++i) {
    if (inheritable_page_keys[i] == key) return i;
  }
  return inheritable_page_keys.size();
}

}  // namespace

// Looks the value up in the object recorded as its holder, which may be the page or a node above
// it. The pointer leads into that shared object, so it must not outlive the holder. Pages with the
// same holder get the same pointer, and rebuild_page_tree counts on this to spot shared values.
const CosObject* PageAttributes::get(std::string_view key) const {
  const std::size_t i = key_index(key);
  if (i >= holders_.size() || holders_[i] == nullptr) return nullptr;
  const CosDictionary* dict = holders_[i]->dictionary_or_stream_dict();
  return dict == nullptr ? nullptr : dict->get(key);
}

bool PageAttributes::empty() const {
  for (const SharedObject& h : holders_) {
    if (h != nullptr) return false;
  }
  return true;
}

// The Pages entry must be a reference, because rebuild_page_tree needs an object id to store the
// new root under and to name as each page's parent.
OrganizeResult<CosObjectId> page_tree_root(const pdf::CosDocument& document) {
  const std::optional<Catalog> catalog = find_catalog(document);
  if (!catalog) return std::unexpected(OrganizeError::no_page_tree());
  const std::optional<CosObjectId> pages = pdf::dict_get_reference(*catalog->dict, "Pages");
  if (!pages) return std::unexpected(OrganizeError::no_page_tree());
  return *pages;
}

// Returns what could be read even from a damaged tree, with the damage noted in the result. An
// error means that no root was found. Callers that will edit pages go through read_page_tree,
// which refuses a damaged reading.
OrganizeResult<PageTreeReading> read_page_tree_as_drawn(const pdf::CosDocument& document) {
  auto root = page_tree_root(document);
  if (!root) return std::unexpected(std::move(root.error()));
  PageTreeReading reading;
  std::vector<PageEntry>& pages = reading.pages;
  // The walk starts from an array holding just the root reference. The page limit is set to the
  // largest number, so the node limit is what ends an oversized walk.
  pdf::PageTreeWalker walker(
      document, CosObject::array({CosObject::reference(root->number, root->generation)}),
      pdf::PageTreeLimits{std::numeric_limits<std::uint64_t>::max(), page_tree_node_limit});
  // Keeps the first finding; later ones don't overwrite it.
  auto damage = [&](std::string_view text) {
    if (!reading.damage) reading.damage = std::string(text);
  };
  std::uint64_t nodes_met_again = 0;
  while (auto step = walker.next()) {
    if (walker.nodes_met_again() > nodes_met_again) {
      // A node listing itself or an ancestor, or one listed under two
      // parents: qpdf refuses such a tree, MuPDF and poppler show other
      // pages from it than one another. The walk, as the renderer's, goes
      // into each node once.
      nodes_met_again = walker.nodes_met_again();
      damage(page_tree_node_met_again);
    }
    if (!step->id) {
      // A page written inside the array: qpdf and MuPDF show it, and a page
      // list of object numbers cannot hold it.
      ++reading.inline_pages;
      damage(page_tree_inline_page);
      continue;
    }
    // A page that a Kids array names again is listed again, as every reader
    // shows it (and as the session counts it).
    if (step->again && pages.size() >= page_tree_node_limit) {
      reading.cut_off = true;
      break;
    }
    PageAttributes holders;
    std::vector<SharedObject> path = walker.path();
    path.push_back(step->page);
    // The path runs from the root down with the page last, so a nearer holder replaces one further
    // up. With Rotate on both the root and the page, the page's own is kept.
    for (const SharedObject& node : path) {
      const CosDictionary* dict = node->dictionary_or_stream_dict();
      for (std::size_t i = 0; i < inheritable_page_keys.size(); ++i) {
        if (dict->get(inheritable_page_keys[i]) != nullptr) holders.set_holder(i, node);
      }
    }
    pages.push_back(PageEntry{*step->id, std::move(holders)});
  }
  // The walk can meet a node again after the last page it returned, where the test inside the loop
  // no longer runs.
  if (walker.nodes_met_again() > nodes_met_again) damage(page_tree_node_met_again);
  reading.nodes_met_again = walker.nodes_met_again();
  reading.cut_off = reading.cut_off || walker.cut_off();
  if (reading.cut_off) damage(page_tree_cut_off);
  reading.passed_over = walker.passed_over();
  const SharedObject root_object = load(document, *root);
  const CosDictionary* root_dict = root_object->dictionary_or_stream_dict();
  const std::optional<std::int64_t> count =
      root_dict != nullptr
          ? integer_of(resolve_entry(document, *root_dict, "Count", root_object).value)
          : std::nullopt;
  // Recorded only on disagreement: a Count of 5 over three listed pages is kept, a Count of 3 is
  // not. A missing or non-integer Count leaves the field unset. This isn't damage, and
  // page_tree_notes reports it.
  if (count && (*count < 0 || static_cast<std::uint64_t>(*count) != pages.size()))
    reading.root_count = *count;
  return reading;
}

// Damage becomes the error message. Passed-over entries and a wrong root count still let the
// reading through.
OrganizeResult<PageTreeReading> read_page_tree(const pdf::CosDocument& document) {
  auto reading = read_page_tree_as_drawn(document);
  if (reading && reading->damage) {
    return std::unexpected(OrganizeError::with_message(std::move(*reading->damage)));
  }
  return reading;
}

// Describes the oddities that don't stop a reading, and returns an empty list when there are none.
// The wording follows the number: one gives "1 entry that is no page", three give "3 entries that
// are no page".
std::vector<std::string> page_tree_notes(const PageTreeReading& reading) {
  std::vector<std::string> notes;
  if (reading.passed_over > 0) {
    notes.push_back(
        fmt::format("the page tree lists {} entr{} that {} no page (a missing object, a null or a "
                    "number): passed over",
                    reading.passed_over, reading.passed_over == 1 ? "y" : "ies",
                    reading.passed_over == 1 ? "is" : "are"));
  }
  if (reading.root_count) {
    notes.push_back(fmt::format(
        "the page tree's root counts {} page{} and its nodes hold {}: the pages found are used",
        *reading.root_count, *reading.root_count == 1 ? "" : "s", reading.pages.size()));
  }
  return notes;
}

OrganizeResult<std::vector<PageEntry>> list_page_refs(const pdf::CosDocument& document) {
  auto reading = read_page_tree(document);
  if (!reading) return std::unexpected(std::move(reading.error()));
  return std::move(reading->pages);
}

OrganizeResult<std::uint64_t> page_count(const pdf::CosDocument& document) {
  auto pages = list_page_refs(document);
  if (!pages) return std::unexpected(std::move(pages.error()));
  return pages->size();
}

// Reports the first index out of range, in the caller's order. A document with no pages gets its
// own message, since no index could be right there. An empty choice passes, even with a count of
// 0.
OrganizeResult<void> check_page_indices(std::span<const std::uint64_t> indices,
                                        std::uint64_t count) {
  for (const std::uint64_t index : indices) {
    if (index < count) continue;
    if (count == 0) {
      return std::unexpected(OrganizeError::with_message(
          "the document's page tree lists no pages: the file is damaged"));
    }
    return std::unexpected(OrganizeError::page_not_found(index));
  }
  return {};
}

// Edits to a page object show at every place that lists it, so a choice must take in all its
// places or none. If indices 0 and 4 are the same object, choosing only 4 fails with "page 5 is
// page 1 again"; choosing both passes. The message numbers pages from 1.
OrganizeResult<void> check_repeated_pages_whole(std::span<const PageEntry> pages,
                                                std::span<const std::uint64_t> indices) {
  std::unordered_map<CosObjectId, std::vector<std::uint64_t>, pdf::CosObjectIdHash> places;
  for (std::uint64_t i = 0; i < pages.size(); ++i) places[pages[i].id].push_back(i);
  const std::unordered_set<std::uint64_t> chosen(indices.begin(), indices.end());
  for (const std::uint64_t index : indices) {
    // Indices out of range are passed over here, so callers need check_page_indices to have them
    // reported.
    if (index >= pages.size()) continue;
    for (const std::uint64_t other : places[pages[index].id]) {
      if (chosen.contains(other)) continue;
      const std::uint64_t first = std::min(index, other);
      const std::uint64_t second = std::max(index, other);
      return std::unexpected(OrganizeError::with_message(
          fmt::format("page {} is page {} again in this file: choose both or neither", second + 1, first + 1)));
    }
  }
  return {};
}

namespace {

// Rewrites the root as the flat list of `kids`, without the attributes
// that now live in the pages.
OrganizeResult<void> set_page_tree_root(pdf::CosDocument& document, CosObjectId root,
                                        CosArray kids) {
  auto owned = owned_dictionary_object(document, root);
  if (!owned) return std::unexpected(OrganizeError::from_pdf(std::move(owned.error())));
  CosDictionary& dict = *owned->dict();
  // Taken before the array is moved into the dictionary, after which its size can't be relied on.
  const auto count = static_cast<std::int64_t>(kids.size());
  pdf::dict_set(dict, "Type", CosObject::name("Pages"));
  pdf::dict_set(dict, "Kids", CosObject::array(std::move(kids)));
  pdf::dict_set(dict, "Count", CosObject::integer(count));
  for (std::string_view key : inheritable_page_keys) pdf::dict_remove(dict, key);
  pdf::dict_remove(dict, "Parent");
  if (auto stored = store(document, root, std::move(owned->object)); !stored) {
    return std::unexpected(OrganizeError::from_pdf(std::move(stored.error())));
  }
  return {};
}

// Arrays and dictionaries are worth an object of their own. A number is as short as a reference to
// it, and a value that is already a reference can be copied as it stands.
bool shareable(const CosObject& value) {
  return value.as_dictionary() != nullptr || value.as_array() != nullptr;
}

}  // namespace

// The order of the entries becomes the page order, and a page left out drops from the tree. The
// work takes two passes: the first loads the pages and counts the users of each inherited value,
// the second writes. The count has to be complete before the first page is written, since it
// decides between a copy and a shared object. The entries must stay alive throughout, because the
// inherited values are pointers into their holders.
OrganizeResult<void> rebuild_page_tree(pdf::CosDocument& document,
                                       std::span<const PageEntry> entries) {
  auto root = page_tree_root(document);
  if (!root) return std::unexpected(std::move(root.error()));

  // The pages' own copies, and the inherited values each one still lacks.
  struct Pending {
    OwnedObject page;
    std::array<const CosObject*, 4> inherit{};
  };
  std::vector<Pending> pending;
  pending.reserve(entries.size());
  // How many pages take each inherited value, and the object that holds a
  // shared one once it is stored.
  struct Use {
    std::size_t pages = 0;
    std::optional<CosObjectId> stored;
  };
  // Keyed by address, not by content: two equal boxes held by different nodes count as two values.
  std::unordered_map<const CosObject*, Use> uses;
  for (const PageEntry& entry : entries) {
    auto page = owned_dictionary_object(document, entry.id);
    if (!page) return std::unexpected(OrganizeError::from_pdf(std::move(page.error())));
    Pending p{std::move(*page), {}};
    for (std::size_t i = 0; i < inheritable_page_keys.size(); ++i) {
      const std::string_view key = inheritable_page_keys[i];
      // The page's own value wins, so only missing keys are filled in.
      if (p.page.dict()->get(key) != nullptr) continue;
      const CosObject* value = entry.attributes.get(key);
      if (value == nullptr) continue;
      p.inherit[i] = value;
      ++uses[value].pages;
    }
    pending.push_back(std::move(p));
  }

  CosArray kids;
  kids.reserve(entries.size());
  for (std::size_t n = 0; n < pending.size(); ++n) {
    Pending& p = pending[n];
    for (std::size_t i = 0; i < inheritable_page_keys.size(); ++i) {
      const CosObject* value = p.inherit[i];
      if (value == nullptr) continue;
      Use& use = uses[value];
      CosObject copy;
      if (use.pages > 1 && shareable(*value)) {
        // The first page to need the value creates the object and later ones refer to it. For a
        // MediaBox array inherited by three pages, that makes one new object and three references.
        // A value with a single user is cloned straight into its page.
        if (!use.stored) use.stored = pdf::add_new_object(document, pdf::clone_object(*value));
        copy = CosObject::reference(use.stored->number, use.stored->generation);
      } else {
        copy = pdf::clone_object(*value);
      }
      pdf::dict_set(*p.page.dict(), std::string(inheritable_page_keys[i]), std::move(copy));
    }
    // Written as a page every reader takes for one: typed /Page and without
    // the Kids that would make qpdf read it as a node.
    CosDictionary& page_dict = *p.page.dict();
    if (const CosObject* type = page_dict.get("Type"); type == nullptr || !type->is_name("Page")) {
      pdf::dict_set(page_dict, "Type", CosObject::name("Page"));
    }
    if (page_dict.get("Kids") != nullptr) {
      pdf::dict_remove(page_dict, "Kids");
      pdf::dict_remove(page_dict, "Count");
    }
    // The old parent may be an inner node that the new tree no longer lists, so the page is
    // pointed at the root.
    pdf::dict_set(page_dict, "Parent", CosObject::reference(root->number, root->generation));
    const CosObjectId id = entries[n].id;
    if (auto stored = store(document, id, std::move(p.page.object)); !stored) {
      return std::unexpected(OrganizeError::from_pdf(std::move(stored.error())));
    }
    kids.push_back(CosObject::reference(id.number, id.generation));
  }
  // The root comes last, so its new Kids are written after the pages have received the values they
  // used to inherit. The old inner nodes aren't deleted here; the root just stops naming them.
  return set_page_tree_root(document, *root, std::move(kids));
}

// Goes through the document's objects instead of the tree, so it also finds pages that the tree
// doesn't list. The results follow object iteration order, which need not be page order. An object
// counts if its Type is the name Page.
std::vector<PageLocation> scan_page_objects(const pdf::CosDocument& document) {
  std::vector<PageLocation> found;
  pdf::ObjectIterator objects = pdf::iter_all_objects(document);
  while (const std::optional<std::uint32_t> number = objects.next()) {
    const std::uint16_t generation = pdf::object_generation(document, *number);
    const SharedObject object = pdf::get_object(objects.fork(), *number, generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    const CosObject* type = dict->get("Type");
    if (type == nullptr || !type->is_name("Page")) continue;
    PageLocation location;
    location.number = *number;
    location.generation = generation;
    // An object stored directly has its own file offset. One inside an object stream has an index
    // there, and its offset is that of the containing stream, which takes a second lookup. If an
    // entry can't be found, the page is still returned, with the offset left at its initial value.
    const auto entry = pdf::find_xref_entry(document.xref(), *number, document.bytes());
    if (entry) {
      if (const auto* in_use = std::get_if<pdf::XrefInUse>(&*entry)) {
        location.offset = in_use->offset;
      } else if (const auto* compressed = std::get_if<pdf::XrefCompressed>(&*entry)) {
        location.index = compressed->index;
        const auto stream =
            pdf::find_xref_entry(document.xref(), compressed->stream, document.bytes());
        if (stream) {
          if (const auto* at = std::get_if<pdf::XrefInUse>(&*stream)) location.offset = at->offset;
        }
      }
    }
    found.push_back(location);
  }
  return found;
}

}  // namespace varnosta::organize
