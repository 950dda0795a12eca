/*
 * Walks a document's page tree depth first and hands out one page per call, without recursion. The
 * constructors put a bottom frame on a stack; next() takes the following kid of the top frame,
 * pushes a frame for an inner node and returns a page. The sets of nodes and pages met last for
 * the whole walk, so loops end, repeated pages are marked and the limits hold over the tree. The
 * paths are read from the same stack and thus describe the page returned last. A separate
 * breadth-first search names the first object of the tree that cannot be loaded.
 */
#include "pdf/page_tree_walk.hpp"

#include "pdf/page_tree_node.hpp"
#include "pdf/xref.hpp"

#include <fmt/format.h>

#include <deque>

#include <utility>

namespace varnosta::pdf {

PageTreeWalker::PageTreeWalker(const CosDocument& document, PageTreeLimits limits)
    : document_(&document), limits_(limits) {
  // The list stays empty unless the catalog's /Pages is a reference, and the first next() then
  // ends the walk. The walker keeps a pointer to the document, which must outlive it.
  CosArray start;
  if (const CosObject* root = document.trailer().get("Root")) {
    const SharedObject catalog = resolve_object(document, *root);
    const CosDictionary* dict = catalog->dictionary_or_stream_dict();
    const CosObject* tree = dict != nullptr ? dict->get("Pages") : nullptr;
    if (tree != nullptr && tree->as_reference() != nullptr) start.push_back(*tree);
  }
  const SharedObject entries = share_object(CosObject::array(std::move(start)));
  // The bottom frame has no node, so the paths leave it out. It holds the shared object because
  // its kids pointer points into it.
  stack_.push_back(Frame{nullptr, {}, entries, entries->as_array(), 0});
}

PageTreeWalker::PageTreeWalker(const CosDocument& document, CosObject entries,
                               PageTreeLimits limits)
    : document_(&document), limits_(limits) {
  const SharedObject held = share_object(std::move(entries));
  // If the entries are not an array, the pointer is null and next() drops the frame at once.
  stack_.push_back(Frame{nullptr, {}, held, held->as_array(), 0});
}

void PageTreeWalker::push(SharedObject node, CosObjectId id, const CosObject* kids) {
  // Kids is an array, or a reference to one.
  SharedObject holder = node;
  const CosArray* array = kids->as_array();
  if (array == nullptr && kids->as_reference() != nullptr) {
    other_read_.insert(*kids->as_reference());
    holder = resolve_object(*document_, *kids);
    array = holder->as_array();
  }
  stack_.push_back(Frame{std::move(node), id, std::move(holder), array, 0});
}

std::optional<PageTreeStep> PageTreeWalker::next() {
  while (!stack_.empty()) {
    Frame& top = stack_.back();
    if (top.kids == nullptr || top.next >= top.kids->size()) {
      stack_.pop_back();
      continue;
    }
    const bool at_root = stack_.size() == 1;
    // The index moves on before the kid is looked at, so the walk resumes at the next sibling once
    // the kid's own frame is done.
    const CosObject& kid = (*top.kids)[top.next++];
    // Repeated and unusable kids count here too. With a limit of 3, the fourth kid sets the
    // cut-off flag and ends the walk.
    if (++examined_ > limits_.entries) {
      cut_off_ = true;
      stack_.clear();
      return std::nullopt;
    }
    const CosObjectId* ref = kid.as_reference();
    if (ref == nullptr) {
      if (kid.as_dictionary() != nullptr) {
        ++inline_pages_;
        return PageTreeStep{std::nullopt, share_object(kid), false};
      }
      ++passed_over_;
      continue;
    }
    // Skipping a node already met is what ends a loop, such as a node that lists its own parent as
    // a kid.
    if (nodes_.contains(*ref)) {
      ++nodes_met_again_;
      continue;
    }
    // This comes before the object limit because a repeated page adds nothing to the sets; it is
    // returned again, marked as a repeat.
    if (pages_.contains(*ref)) {
      return PageTreeStep{*ref, get_object(*document_, ref->number, ref->generation), true};
    }
    if (nodes_.size() + pages_.size() >= limits_.objects) {
      cut_off_ = true;
      stack_.clear();
      return std::nullopt;
    }
    SharedObject object = get_object(*document_, ref->number, ref->generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) {
      other_read_.insert(*ref);
      ++passed_over_;
      continue;
    }
    const CosObject* type = dict->get("Type");
    const CosObject* kids = dict->get("Kids");
    const bool typed_page = type != nullptr && type->is_name("Page");
    // The root is a node also where it is typed /Pages and has no Kids (a
    // tree without pages).
    const bool inner = is_page_tree_inner_node(kids != nullptr, typed_page) ||
                       (at_root && type != nullptr && type->is_name("Pages"));
    if (!inner) {
      pages_.insert(*ref);
      return PageTreeStep{*ref, std::move(object), false};
    }
    nodes_.insert(*ref);
    nodes_in_order_.push_back(*ref);
    // A root without /Kids is recorded as a node but gets no frame, as there is nothing below it
    // to walk.
    if (kids != nullptr) {
      push(std::move(object), *ref, kids);
    }
  }
  return std::nullopt;
}

std::unordered_set<CosObjectId, CosObjectIdHash> PageTreeWalker::read_ids() const {
  // Pages written inline have no object id and so are not in this set.
  std::unordered_set<CosObjectId, CosObjectIdHash> out = other_read_;
  out.insert(nodes_.begin(), nodes_.end());
  out.insert(pages_.begin(), pages_.end());
  return out;
}

std::vector<SharedObject> PageTreeWalker::path() const {
  std::vector<SharedObject> out;
  out.reserve(stack_.size());
  for (const Frame& frame : stack_) {
    if (frame.node) out.push_back(frame.node);
  }
  return out;
}

std::vector<CosObjectId> PageTreeWalker::path_ids() const {
  std::vector<CosObjectId> out;
  out.reserve(stack_.size());
  for (const Frame& frame : stack_) {
    if (frame.node) out.push_back(frame.id);
  }
  return out;
}

std::optional<std::string> unread_page_tree_object(const CosDocument& document) {
  // A tree read that far without a failure is not refused by this.
  constexpr std::size_t object_limit = 100000;
  std::deque<CosObjectId> queue;
  const std::optional<CosObjectId> root = dict_get_reference(document.trailer(), "Root");
  if (!root) return std::nullopt;
  queue.push_back(*root);
  std::unordered_set<CosObjectId, CosObjectIdHash> seen{*root};
  const auto add = [&](const CosObject* value) {
    if (value == nullptr) return;
    if (const CosObjectId* id = value->as_reference(); id != nullptr && seen.insert(*id).second) {
      queue.push_back(*id);
    }
  };
  while (!queue.empty() && seen.size() <= object_limit) {
    const CosObjectId id = queue.front();
    queue.pop_front();
    auto loaded = get_object_by_id(document, id.number, id.generation);
    if (!loaded) {
      const std::string what = id == *root ? "the catalog" : "the page tree";
      const std::optional<XrefEntry> entry =
          find_xref_entry(document.xref(), id.number, document.bytes());
      if (const auto* packed = entry ? std::get_if<XrefCompressed>(&*entry) : nullptr) {
        std::string reason = loaded.error().text();
        // The stream's own error, or the damage noted in its index, says more about the cause than
        // the member's failure and replaces it.
        if (auto stream = load_object_stream(document, packed->stream); !stream) {
          reason = stream.error().text();
        } else if (!(*stream)->index.damage.empty()) {
          reason = (*stream)->index.damage;
        }
        return fmt::format("object {} of {}, kept in object stream {} 0 R, could not be read: {}",
                           id.text(), what, packed->stream, reason);
      }
      return fmt::format("object {} of {} could not be read: {}", id.text(), what,
                         loaded.error().text());
    }
    const CosDictionary* dict = (*loaded)->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    if (id == *root) {
      add(dict->get("Pages"));
      continue;
    }
    const CosObject* kids = dict->get("Kids");
    if (kids == nullptr) continue;
    // A /Kids given as a reference is queued as well, so an array that cannot be loaded is
    // reported when its turn comes. One that loads is not a dictionary and is passed over then,
    // its items having been queued below.
    add(kids);
    if (const CosArray* items = kids->as_array()) {
      for (const CosObject& item : *items) add(&item);
    } else if (kids->as_reference() != nullptr) {
      const SharedObject list = resolve_object(document, *kids);
      if (const CosArray* listed = list->as_array()) {
        for (const CosObject& item : *listed) add(&item);
      }
    }
  }
  return std::nullopt;
}

}  // namespace varnosta::pdf
