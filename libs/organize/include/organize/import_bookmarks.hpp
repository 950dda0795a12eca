#pragma once

#include "organize/outline_error.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Edits that add many bookmarks at once: importing a tree of bookmarks, and
// one new container bookmark holding the document's headings nested by
// level.
namespace varnosta::organize {

// How a bookmark's page is shown: an explicit destination type and its
// values (an absent value is written as null).
struct BookmarkView {
  std::string type;
  std::vector<std::optional<double>> values;
};

// One bookmark to import.
struct OutlineItem {
  std::optional<std::uint64_t> page;
  std::string title;  // stored as given, empty allowed
  std::vector<OutlineItem> children;
  std::optional<BookmarkView> view;
  std::optional<std::array<float, 3>> colour;
  bool italic = false;
  bool bold = false;
  bool open = false;
};

// One heading to make a bookmark of.
struct BookmarkHeading {
  std::optional<double> top;  // its vertical place on the page, in points
  std::string title;
  std::uint64_t page = 0;
  std::optional<pdf::CosObjectId> structure_element;
  std::uint8_t level = 1;
};

// "Import bookmarks": the items under the parent at min(position, children),
// or with `replace` as the whole outline (the parent must then be empty).
// Checked whole before anything is written; the path of the first item.
OutlineResult<BookmarkPath> import_bookmarks(pdf::CosDocument& document, const BookmarkPath& parent,
                                             std::span<const OutlineItem> items,
                                             std::uint64_t position, bool replace);

// "New bookmarks from structure" / "from text styles": a first top-level
// bookmark "Untitled" holding the headings nested by level; its path [0].
OutlineResult<BookmarkPath> bookmarks_from_document(pdf::CosDocument& document,
                                                    std::span<const BookmarkHeading> headings);

// The page id of each heading; PageNotFound (inside Organize) for the first
// index past the page count.
OutlineResult<std::vector<pdf::CosObjectId>> heading_page_ids(
    const pdf::CosDocument& document, std::span<const BookmarkHeading> headings);

}  // namespace varnosta::organize
