/*
 * Walks a PDF page tree from the trailer's Root through the catalog's Pages and collects its pages
 * in reading order. The walk is depth-first over an explicit stack of frames, and each frame
 * carries down the inheritable attributes in force for its children. One public function returns
 * page dictionaries with the inherited values copied in, the other runs the same walk for the ids
 * alone. A missing Root, catalog or Pages gives an empty list, and a reached limit ends the walk
 * with the pages found so far.
 */
#include "content/page_list.hpp"

#include <array>
#include <limits>
#include <string_view>
#include <unordered_set>

namespace varnosta::content {
namespace {

using pdf::CosArray;
using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

// The position in this array is also the position in every `slots` array.
constexpr std::array<std::string_view, 4> inherited_keys = {"Resources", "MediaBox", "CropBox",
                                                            "Rotate"};
constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();

// Stops at the maximum instead of wrapping, so a huge estimate can't turn into a small one that
// fits the budget.
std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > saturated - b ? saturated : a + b; }

// What a deep copy of the value costs, roughly (stream data not counted).
std::uint64_t size_estimate(const CosObject& value, int depth = 0) {
  // Bounds the recursion; since add() saturates, the maximum returned here carries up through all
  // enclosing sums.
  if (depth > 256) return saturated;
  // Flat charge per value: an array of two integers costs 56 + 56 + 56 = 168, and the name Page
  // costs 56 + 4 = 60.
  std::uint64_t size = 56;
  if (const auto* s = value.as_string()) return add(size, s->bytes.size());
  if (const auto* n = value.as_name()) return add(size, n->bytes.size());
  if (const CosArray* array = value.as_array()) {
    for (const CosObject& item : *array) size = add(size, size_estimate(item, depth + 1));
    return size;
  }
  if (const CosDictionary* dict = value.dictionary_or_stream_dict()) {
    for (const pdf::DictEntry& entry : dict->entries()) {
      size = add(size, add(entry.key.size(), size_estimate(entry.value, depth + 1)));
    }
  }
  return size;
}

// The nearest node on the path that has the attribute, with the estimated cost of copying it. A
// null holder means no node so far had it.
struct Slot {
  SharedObject holder;
  std::uint64_t estimate = 0;
};

struct Frame {
  SharedObject holder;  // an array, or a node whose Kids is the array
  std::size_t next = 0;
  std::array<Slot, 4> slots;

  // Looks the array up from the holder on each call; null when there is no usable array, which the
  // walk treats as a finished frame.
  const CosArray* kids() const {
    if (const CosArray* array = holder->as_array()) return array;
    const CosDictionary* dict = holder->dictionary_or_stream_dict();
    const CosObject* kids = dict == nullptr ? nullptr : dict->get("Kids");
    return kids == nullptr ? nullptr : kids->as_array();
  }
};

// Type Pages decides at once. Otherwise Kids makes a node unless Type is Page, so a dictionary
// with neither Type nor Kids counts as a page.
bool is_tree_node(const CosDictionary& dict) {
  const CosObject* type = dict.get("Type");
  if (type != nullptr && type->is_name("Pages")) return true;
  return dict.get("Kids") != nullptr && (type == nullptr || !type->is_name("Page"));
}

// The walk of the page tree; `copy` set fills the entries' dictionaries.
std::vector<PageEntry> walk_pages(const pdf::CosDocument& document, bool copy) {
  std::vector<PageEntry> pages;
  const std::optional<CosObjectId> root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return pages;
  const SharedObject catalog = pdf::get_object(document, root->number, root->generation);
  const CosDictionary* catalog_dict = catalog->dictionary_or_stream_dict();
  if (catalog_dict == nullptr) return pages;
  const std::optional<CosObjectId> tree = pdf::dict_get_reference(*catalog_dict, "Pages");
  if (!tree) return pages;

  std::unordered_set<CosObjectId, pdf::CosObjectIdHash> visited;
  std::uint64_t budget = page_list_copy_budget;
  std::vector<Frame> stack;
  // A made-up array with the tree root as its one kid, so the root goes through the same visited,
  // type and attribute steps as other nodes.
  stack.push_back(Frame{pdf::share_object(CosObject::array({CosObject::reference(tree->number, tree->generation)})),
                        0, {}});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const CosArray* kids = top.kids();
    if (kids == nullptr || top.next >= kids->size()) {
      stack.pop_back();
      continue;
    }
    // `next` moves on before a push below can invalidate `top`. Kids that aren't references are
    // passed over.
    const CosObjectId* id = (*kids)[top.next++].as_reference();
    if (id == nullptr) continue;
    if (visited.size() > page_list_node_limit - 1) break;
    // Breaks cycles, and keeps a page that is listed twice at its first place.
    if (!visited.insert(*id).second) continue;
    SharedObject node = pdf::get_object(document, id->number, id->generation);
    const CosDictionary* dict = node->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    // A copy, so that this node's own attributes reach its descendants but not its siblings.
    std::array<Slot, 4> slots = top.slots;
    for (std::size_t i = 0; i < inherited_keys.size(); ++i) {
      if (const CosObject* value = dict->get(inherited_keys[i])) slots[i] = Slot{node, size_estimate(*value)};
    }
    if (is_tree_node(*dict)) {
      const CosObject* kids_value = dict->get("Kids");
      if (kids_value == nullptr) continue;
      if (kids_value->as_array() != nullptr) {
        stack.push_back(Frame{node, 0, slots});
      } else if (const CosObjectId* kids_id = kids_value->as_reference()) {
        // Here the frame holds the Kids array itself rather than the node, the first case in
        // Frame::kids().
        stack.push_back(Frame{pdf::get_object(document, kids_id->number, kids_id->generation), 0, slots});
      }
      continue;
    }
    if (!copy) {
      pages.push_back(PageEntry{{}, *id});
      continue;
    }
    PageEntry entry{pdf::clone_dict_entries(*dict), *id};
    bool over_budget = false;
    for (std::size_t i = 0; i < inherited_keys.size(); ++i) {
      if (slots[i].holder == nullptr || entry.dictionary.get(inherited_keys[i]) != nullptr) continue;
      // The page that doesn't fit is dropped and the walk ends, so no page is returned with only
      // some of its inherited attributes.
      if (slots[i].estimate > budget) {
        over_budget = true;
        break;
      }
      budget -= slots[i].estimate;
      // Neither pointer can be null: a slot is filled only after this same lookup succeeded.
      const CosObject* value = slots[i].holder->dictionary_or_stream_dict()->get(inherited_keys[i]);
      pdf::dict_set(entry.dictionary, std::string(inherited_keys[i]), pdf::clone_object(*value));
    }
    if (over_budget) break;
    pages.push_back(std::move(entry));
  }
  return pages;
}

}  // namespace

std::vector<PageEntry> list_pages(const pdf::CosDocument& document) { return walk_pages(document, true); }

std::vector<CosObjectId> list_page_ids(const pdf::CosDocument& document) {
  std::vector<CosObjectId> ids;
  for (const PageEntry& entry : walk_pages(document, false)) ids.push_back(entry.id);
  return ids;
}

}  // namespace varnosta::content
