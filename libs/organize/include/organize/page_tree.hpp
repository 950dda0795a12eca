#pragma once

#include "organize/organize_error.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/page_tree_walk.hpp"

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The page list: the document's pages in reading order as the page tree
// gives them, with the attributes each page inherits, and the page tree
// written back flat.
namespace varnosta::organize {

// The inheritable page attributes, in the order the page list keeps them.
inline constexpr std::array<std::string_view, 4> inheritable_page_keys = {
    "Resources", "MediaBox", "CropBox", "Rotate"};

// The walk takes at most this many distinct nodes, the root included.
inline constexpr std::size_t page_tree_node_limit = 1000000;

// The inheritable attributes in effect for one page: for each key, the node
// whose dictionary holds it (the page itself, or its nearest ancestor that
// has the key). Values are shared with that node, never copied, so that a
// value which thousands of pages inherit is held once.
class PageAttributes {
 public:
  // The value in effect for the key, unresolved; nullptr when no node on
  // the page's path has it (or the key is not inheritable).
  const pdf::CosObject* get(std::string_view key) const;
  bool has(std::string_view key) const { return get(key) != nullptr; }
  bool empty() const;

  // The node (its dictionary or stream dictionary must hold the key) that
  // gives the page its value for inheritable key `index`.
  const pdf::SharedObject& holder(std::size_t index) const { return holders_[index]; }
  void set_holder(std::size_t index, pdf::SharedObject node) { holders_[index] = std::move(node); }

 private:
  std::array<pdf::SharedObject, 4> holders_;
};

// One page of the page list.
struct PageEntry {
  pdf::CosObjectId id;
  PageAttributes attributes;
};

// Where a Page object is stored (found by scan_page_objects). Records order
// by place in the file, then index, number and generation.
struct PageLocation {
  static constexpr std::uint64_t unknown_offset = ~std::uint64_t{0};
  // The object's own offset, or that of the object stream holding it.
  std::uint64_t offset = unknown_offset;
  // Its index inside the object stream; 0 for an object stored by itself.
  std::uint32_t index = 0;
  std::uint32_t number = 0;
  std::uint16_t generation = 0;

  pdf::CosObjectId id() const { return {number, generation}; }
  friend auto operator<=>(const PageLocation&, const PageLocation&) = default;
};

// The root Pages node: the trailer's Root (a dictionary or stream) and its
// Pages reference; else "the document has no page tree".
OrganizeResult<pdf::CosObjectId> page_tree_root(const pdf::CosDocument& document);

// What is wrong with a page tree that the page operations refuse, the first
// met in page order.
inline constexpr std::string_view page_tree_node_met_again =
    "the page tree is damaged: it lists one of its nodes again, and readers do not agree on its "
    "pages";
inline constexpr std::string_view page_tree_inline_page = pdf::page_written_inside_kids;
inline constexpr std::string_view page_tree_cut_off =
    "the page tree lists more than 1,000,000 nodes and pages, more than the page operations read";

// The pages of a page tree and what its reading passed over.
struct PageTreeReading {
  // The pages in page order (depth first, Kids order).
  std::vector<PageEntry> pages;
  // Kids entries that name no node: a null, a number, a string, a missing
  // object or one that is no dictionary.
  std::uint64_t passed_over = 0;
  // The root's Count, an integer, where it is not the number of pages found.
  std::optional<std::int64_t> root_count;
  // Inner nodes met again and passed over (a cycle, or a node under two
  // parents), pages written inside Kids (not in `pages`), and whether the
  // walk ended at page_tree_node_limit nodes or pages (or listings of pages
  // met again) before the tree did.
  std::uint64_t nodes_met_again = 0;
  std::uint64_t inline_pages = 0;
  bool cut_off = false;
  // The first of those met, as one of the three sentences above.
  std::optional<std::string> damage;
};

// Reads the page tree with the rule of pdf/page_tree_node.hpp, as the
// renderer draws it. What is no node is passed over and the entries after
// it are read on; a page met again is listed each time; an inner node met
// again is passed over (its pages come once, at its first place); a page
// written inside a Kids array is counted and left out. Fails only where
// the catalog names no tree.
// Count entries are never used to find pages: the root's is compared only.
OrganizeResult<PageTreeReading> read_page_tree_as_drawn(const pdf::CosDocument& document);

// The reading of read_page_tree_as_drawn where the tree is whole: one with
// a `damage` is refused with that sentence.
OrganizeResult<PageTreeReading> read_page_tree(const pdf::CosDocument& document);

// What a reading passed over or found miscounted, as notes to tell; none
// for a sound tree.
std::vector<std::string> page_tree_notes(const PageTreeReading& reading);

// The pages of read_page_tree.
OrganizeResult<std::vector<PageEntry>> list_page_refs(const pdf::CosDocument& document);

// The length of the page list.
OrganizeResult<std::uint64_t> page_count(const pdf::CosDocument& document);

// The first index, in the given order, that is not below `count` fails:
// "page {} does not exist", or "the document's page tree lists no pages:
// the file is damaged" when there are no pages.
OrganizeResult<void> check_page_indices(std::span<const std::uint64_t> indices,
                                        std::uint64_t count);

// An edit of a page object shows at every place the tree lists it: a page
// listed at several places is chosen at all of them or at none, else
// "page {} is page {} again in this file: choose both or neither".
OrganizeResult<void> check_repeated_pages_whole(std::span<const PageEntry> pages,
                                                std::span<const std::uint64_t> indices);

// Writes the entries as the page order, every page directly under the root
// with its inherited attributes pushed into its own dictionary (a page's
// own values are kept), typed /Page and without Kids or Count where it had
// them. A direct dictionary or array that one node gives to
// several pages is stored once as a new object that they all refer to.
// Former inner nodes are left unreachable.
OrganizeResult<void> rebuild_page_tree(pdf::CosDocument& document,
                                       std::span<const PageEntry> entries);

// Every object whose /Type is /Page (a dictionary or a stream), in object
// number order.
std::vector<PageLocation> scan_page_objects(const pdf::CosDocument& document);

}  // namespace varnosta::organize
