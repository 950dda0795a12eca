#pragma once

#include "organize/object_remap.hpp"
#include "organize/outline_error.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The document outline (bookmarks): the tree helpers every bookmark
// operation shares, the bookmark edits, and the carry-over of a source
// document's bookmarks onto pages imported from it.
namespace varnosta::organize {

// --- Tree helpers ------------------------------------------------------------------

// The catalog's Outlines reference; a direct Outlines dictionary counts as
// no outline.
std::optional<pdf::CosObjectId> outline_root_id(const pdf::CosDocument& document);

// A node's First reference and each Next in turn. The walk stops at an id
// `visited` already holds or at an object that is not a dictionary; every
// id met is added to `visited`, which the caller shares across a whole walk.
std::vector<pdf::CosObjectId> list_outline_children(const pdf::CosDocument& document,
                                                    pdf::CosObjectId node, ObjectIdSet& visited);

// The same from a node's dictionary: the catalog's direct Outlines
// dictionary, which readers show though the standard asks for a reference.
std::vector<pdf::CosObjectId> list_outline_children(const pdf::CosDocument& document,
                                                    const pdf::CosDictionary& node,
                                                    ObjectIdSet& visited);

// The same with a fresh visited set that holds the node.
std::vector<pdf::CosObjectId> outline_children_of(const pdf::CosDocument& document,
                                                  pdf::CosObjectId node);

struct FoundBookmark {
  pdf::CosObjectId item;
  pdf::CosObjectId parent;
};

// The bookmark at the path and its parent; NoBookmarkAt (the whole path)
// without an outline, for the empty path, or for an index past the end.
OutlineResult<FoundBookmark> find_bookmark(const pdf::CosDocument& document,
                                           const BookmarkPath& path);

// The bookmark at a non-empty path, or the outline root for the empty one
// (created, with the catalog's Outlines, when missing).
OutlineResult<pdf::CosObjectId> find_or_create_outline_parent(pdf::CosDocument& document,
                                                              const BookmarkPath& path);

// Links the children under the parent: Parent, Prev and Next of each, the
// parent's First and Last (removed when there are none). Count is left.
OutlineResult<void> link_outline_children(pdf::CosDocument& document, pdf::CosObjectId parent,
                                          std::span<const pdf::CosObjectId> children);

// Recomputes every Count: the root's the visible bookmarks, an open one's
// its visible descendants, a closed one's that number negated, none for a
// bookmark without children. Nothing without an outline.
OutlineResult<void> recount_outline(pdf::CosDocument& document);

// Sets (or with no value removes) one key, storing the object again only
// when the value changes.
OutlineResult<void> set_object_key(pdf::CosDocument& document, pdf::CosObjectId id,
                                   std::string_view key, std::optional<pdf::CosObject> value);

// A parent below the root that is not open gets Count 1, so that the
// following recount keeps it open.
OutlineResult<void> open_parent_bookmark(pdf::CosDocument& document, pdf::CosObjectId parent,
                                         std::size_t parent_path_length);

// [page XYZ left top null] for a page of the page list (absent numbers are
// null): NonFinitePosition, or the page list's and PageNotFound inside
// Organize.
OutlineResult<pdf::CosObject> make_page_destination(const pdf::CosDocument& document,
                                                    std::uint64_t page, std::optional<double> left,
                                                    std::optional<double> top);
pdf::CosObject xyz_destination(pdf::CosObjectId page, std::optional<double> left,
                               std::optional<double> top);

// --- Edits ---------------------------------------------------------------------------

// "Add bookmark": a new bookmark at min(position, children) among the
// parent's children, aimed at the page; its path.
OutlineResult<BookmarkPath> add_bookmark(pdf::CosDocument& document, const BookmarkPath& parent,
                                         std::uint64_t position, std::string_view title,
                                         std::uint64_t page, std::optional<double> left,
                                         std::optional<double> top);

// "Rename bookmark".
OutlineResult<void> rename_bookmark(pdf::CosDocument& document, const BookmarkPath& path,
                                    std::string_view title);

// "Delete bookmark": unlinks it with its descendants (their objects stay).
OutlineResult<void> delete_bookmark(pdf::CosDocument& document, const BookmarkPath& path);

// "Move bookmark": under a new parent at min(position, children); its new
// path.
OutlineResult<BookmarkPath> move_bookmark(pdf::CosDocument& document, const BookmarkPath& path,
                                          const BookmarkPath& new_parent, std::uint64_t position);

// "Set bookmark destination": the page (XYZ with no position); /A goes.
OutlineResult<void> set_bookmark_destination(pdf::CosDocument& document, const BookmarkPath& path,
                                             std::uint64_t page);

using BookmarkColour = std::array<double, 3>;

// "Colour": three components from 0 to 1; black or none removes /C.
OutlineResult<void> set_bookmark_colour(pdf::CosDocument& document, const BookmarkPath& path,
                                        const std::optional<BookmarkColour>& colour);

// One style flag of "Style".
enum class StyleChange : std::uint8_t { Off = 0, On = 1, Unchanged = 2 };

// "Style": bit 2 of /F by bold, bit 1 by italic; other bits kept.
OutlineResult<void> set_bookmark_style(pdf::CosDocument& document, const BookmarkPath& path,
                                       StyleChange bold, StyleChange italic);

// --- Carry-over --------------------------------------------------------------------

// One bookmark of a source document, read for carrying over.
struct CarriedBookmark {
  std::vector<CarriedBookmark> children;
  std::optional<pdf::CosObject> title;
  std::optional<pdf::CosObject> colour;
  std::optional<pdf::CosObject> flags;
  // Re-aimed at the target's pages; absent when there is none or its page
  // was not imported.
  std::optional<pdf::CosObject> destination;
  // What a bookmark without a destination does that leads to no page of
  // its document (a web address, another file, a viewer command), made of
  // direct objects only.
  std::optional<pdf::CosObject> action;
  bool open = false;
};

// The most bookmarks and levels a carry-over reads.
inline constexpr std::uint64_t carried_bookmark_limit = 10000;
inline constexpr std::uint64_t carried_depth_limit = 32;

// The source's bookmarks with destinations re-aimed through `page_map`
// (source page id to target page id). Unless every page is imported, only
// bookmarks with a destination and their ancestors are kept.
std::vector<CarriedBookmark> read_carried_outline(const pdf::CosDocument& source,
                                                  const ObjectIdMap& page_map);

struct WrittenOutline {
  bool written = false;
  pdf::CosObjectId first;
  pdf::CosObjectId last;
  std::uint64_t count = 0;  // written at the top level
};

// Writes the bookmarks as new objects under `parent`; the caller links the
// first and the last into it and recounts.
pdf::PdfResult<WrittenOutline> write_carried_outline(pdf::CosDocument& target,
                                                     pdf::CosObjectId parent,
                                                     std::span<const CarriedBookmark> bookmarks);

}  // namespace varnosta::organize
