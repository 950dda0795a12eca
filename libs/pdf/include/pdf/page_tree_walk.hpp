#pragma once

// The one walk of a page tree over the object layer, with the rule of
// page_tree_node.hpp: the page operations, the content and comment readers
// and the redaction all take page N to be the object the renderer draws as
// page N.
//
// Pages come in document order. An inner node is walked once: met again
// (a cycle, or a node listed under two parents) it is passed over, as the
// renderer passes it over, and counted in `nodes_met_again`. A page that
// Kids arrays list again comes again, marked `again`. What is no
// dictionary is passed over and counted. A page written inside a Kids
// array (a dictionary, not a reference) is drawn by the renderer but has no
// object of its own: it comes with no id.

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace varnosta::pdf {

// What a reader that numbers pages by their objects says of a tree that
// holds a page written inside a Kids array: from that page on, the pages
// it numbers would take other pages' numbers.
inline constexpr std::string_view page_written_inside_kids =
    "the page tree is damaged: it holds a page written inside a Kids array, not as an object of "
    "its own";

struct PageTreeLimits {
  // The walk ends after this many examined Kids entries ...
  std::uint64_t entries = 4000000;
  // ... or after this many distinct objects (nodes and pages) read.
  std::size_t objects = 1000000;
};

struct PageTreeStep {
  std::optional<CosObjectId> id;  // none for a page written inside a Kids array
  SharedObject page;              // the page's object (a dictionary or a stream)
  bool again = false;             // listed before by the walk
};

class PageTreeWalker {
 public:
  // A walk from the catalog's /Pages (none when the catalog names no tree).
  explicit PageTreeWalker(const CosDocument& document, PageTreeLimits limits = {});
  // A walk of the entries of one array, each taken as the root is.
  PageTreeWalker(const CosDocument& document, CosObject entries, PageTreeLimits limits = {});

  std::optional<PageTreeStep> next();

  // The inner nodes from the root down to the node that listed the last
  // page that came.
  std::vector<SharedObject> path() const;
  // The same nodes' ids.
  std::vector<CosObjectId> path_ids() const;

  std::uint64_t passed_over() const { return passed_over_; }
  std::uint64_t nodes_met_again() const { return nodes_met_again_; }
  std::uint64_t inline_pages() const { return inline_pages_; }
  // Set when a limit ended the walk before the tree did.
  bool cut_off() const { return cut_off_; }
  // The ids of the inner nodes walked and of the pages that came.
  const std::unordered_set<CosObjectId, CosObjectIdHash>& nodes() const { return nodes_; }
  const std::unordered_set<CosObjectId, CosObjectIdHash>& pages() const { return pages_; }
  // The inner nodes walked, in the order the walk entered them (those that
  // hold no page among them).
  const std::vector<CosObjectId>& nodes_in_order() const { return nodes_in_order_; }
  // Every object the walk read: nodes, pages, Kids arrays held by reference
  // and what it passed over.
  std::unordered_set<CosObjectId, CosObjectIdHash> read_ids() const;

 private:
  struct Frame {
    SharedObject node;  // null for the starting entries
    CosObjectId id;     // the node's
    SharedObject kids_holder;
    const CosArray* kids = nullptr;
    std::size_t next = 0;
  };
  void push(SharedObject node, CosObjectId id, const CosObject* kids);

  const CosDocument* document_;
  PageTreeLimits limits_;
  std::vector<Frame> stack_;
  std::unordered_set<CosObjectId, CosObjectIdHash> nodes_;
  std::vector<CosObjectId> nodes_in_order_;
  std::unordered_set<CosObjectId, CosObjectIdHash> pages_;
  std::unordered_set<CosObjectId, CosObjectIdHash> other_read_;
  std::uint64_t examined_ = 0;
  std::uint64_t passed_over_ = 0;
  std::uint64_t nodes_met_again_ = 0;
  std::uint64_t inline_pages_ = 0;
  bool cut_off_ = false;
};

// Why the page tree yields no page, where the object layer knows it: the
// first of its nodes and pages, from the catalog down, that could not be
// read, with the object stream it is kept in ("object 3 0 R of the page
// tree, kept in object stream 12 0 R, could not be read: …"). Nothing when
// each could be read.
std::optional<std::string> unread_page_tree_object(const CosDocument& document);

}  // namespace varnosta::pdf
