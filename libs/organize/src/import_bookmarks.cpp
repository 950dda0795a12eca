/*
 * Builds new bookmark trees in a PDF's outline, either from a nested list of items or from a list
 * of headings. The item import checks the whole list before it changes the document, then writes
 * one dictionary per item, links parents with children and splices the new top items into the
 * chosen parent's list. The heading import nests by level with a stack and puts the result under
 * one container at the front. Both make the objects first and link them afterwards.
 * recount_outline comes last, because the Count values written before it are only 1 or -1.
 */
#include "organize/import_bookmarks.hpp"

#include "organize/object_remap.hpp"
#include "organize/outline.hpp"
#include "organize/page_tree.hpp"

#include "cos_access.hpp"

#include "pdf/text_string.hpp"

#include <cmath>

namespace varnosta::organize {
namespace {

using namespace detail;

// A destination type and the exact number of values that must follow its name.
struct ViewType {
  std::string_view name;
  std::size_t values;
};

constexpr ViewType destination_types[] = {{"XYZ", 3},  {"Fit", 0},   {"FitH", 1},  {"FitV", 1},
                                          {"FitR", 4}, {"FitB", 0},  {"FitBH", 1}, {"FitBV", 1}};

// A view passes only if its name and its number of values match the same row of the table. A
// missing value is allowed, since PDF reads null there as keeping the current setting, except in
// FitR, whose four edges must all be given. XYZ with (100, none, 2) passes; XYZ with two values
// does not.
bool view_known(const BookmarkView& view) {
  bool matched = false;
  for (const ViewType& type : destination_types) {
    if (type.name == view.type && type.values == view.values.size()) matched = true;
  }
  if (!matched) return false;
  for (const std::optional<double>& v : view.values) {
    if (v && !std::isfinite(*v)) return false;
    if (!v && view.type == "FitR") return false;
  }
  return true;
}

bool colour_ok(const std::array<float, 3>& colour) {
  for (const float c : colour) {
    // Negating the range test also refuses NaN, which fails both comparisons.
    if (!(c >= 0 && c <= 1)) return false;
  }
  return true;
}

// Counts the items and finds the first fault, depth first.
struct ImportCheck {
  // Depth of the bookmark the items will go under, added to the path length so that the limit
  // applies to the finished tree: a path of length 3 under a parent at depth 2 counts as depth 5.
  std::size_t parent_depth = 0;
  std::uint64_t counted = 0;
  std::optional<OutlineError> fault;

  void visit(std::span<const OutlineItem> items, BookmarkPath& path) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      path.push_back(i);
      ++counted;
      const OutlineItem& item = items[i];
      // Only the first fault is kept, but the walk goes on so that counted covers the whole list;
      // the caller reports too many items ahead of any other fault.
      if (!fault) {
        if (parent_depth + path.size() > bookmark_depth_limit) {
          fault = OutlineError::too_deep();
        } else if (item.colour && !colour_ok(*item.colour)) {
          fault = OutlineError::of(OutlineErrorKind::BadColour);
        } else if (item.view && !view_known(*item.view)) {
          fault = OutlineError::unknown_view(path);
        }
      }
      visit(item.children, path);
      path.pop_back();
    }
  }
};

CosObject text(std::string_view value) {
  return CosObject(std::in_place_type<pdf::CosString>, pdf::encode_text_string(value));
}

CosObject ref(CosObjectId id) { return CosObject::reference(id.number, id.generation); }

// Writes items as dictionaries that do not yet know their parent or neighbours. The ids collected
// in made let import_bookmarks link each family once all the objects exist.
struct ImportWriter {
  pdf::CosDocument& document;
  const std::vector<PageEntry>& pages;
  // Every new item with its new children, in the order the items were made.
  std::vector<std::pair<CosObjectId, std::vector<CosObjectId>>> made;

  CosObjectId write(const OutlineItem& item) {
    CosDictionary dict;
    pdf::dict_set(dict, "Title", text(item.title));
    // An item whose page index lies past the last page is still written, just without a Dest.
    if (item.page && *item.page < pages.size()) {
      CosArray dest{ref(pages[*item.page].id)};
      if (item.view) {
        dest.push_back(CosObject::name(item.view->type));
        for (const std::optional<double>& v : item.view->values) {
          dest.push_back(v ? CosObject::real(*v) : CosObject::null());
        }
      } else {
        // Without a view the bookmark opens its page with left, top and zoom all null, which
        // leaves the reader's current position and zoom unchanged.
        dest.push_back(CosObject::name("XYZ"));
        dest.insert(dest.end(), {CosObject::null(), CosObject::null(), CosObject::null()});
      }
      pdf::dict_set(dict, "Dest", CosObject::array(std::move(dest)));
    }
    // Black is the PDF default for C, so it is not written.
    if (item.colour && ((*item.colour)[0] != 0 || (*item.colour)[1] != 0 || (*item.colour)[2] != 0)) {
      pdf::dict_set(dict, "C",
                    CosObject::array({CosObject::real((*item.colour)[0]), CosObject::real((*item.colour)[1]),
                                      CosObject::real((*item.colour)[2])}));
    }
    // Italic is bit value 1 and bold 2, so an item with both gets 3.
    const std::int64_t flags = (item.italic ? 1 : 0) + (item.bold ? 2 : 0);
    if (flags != 0) pdf::dict_set(dict, "F", CosObject::integer(flags));
    // Only the sign matters at this point, positive for open and negative for closed: an open item
    // with five children also gets 1.
    if (!item.children.empty()) pdf::dict_set(dict, "Count", CosObject::integer(item.open ? 1 : -1));
    const CosObjectId id{insert_new_object(document, CosObject::dictionary(std::move(dict))), 0};
    // The slot is remembered as an index because the recursive calls append to made, which may
    // move its elements and would invalidate a reference into it.
    const std::size_t slot = made.size();
    made.emplace_back(id, std::vector<CosObjectId>{});
    for (const OutlineItem& child : item.children) {
      const CosObjectId child_id = write(child);
      made[slot].second.push_back(child_id);
    }
    return id;
  }
};

}  // namespace

// Returns the path of the first new bookmark. With replace set, the new items become the outline's
// only top-level children, which is why it cannot be combined with a parent.
OutlineResult<BookmarkPath> import_bookmarks(pdf::CosDocument& document, const BookmarkPath& parent,
                                             std::span<const OutlineItem> items,
                                             std::uint64_t position, bool replace) {
  if (items.empty()) return std::unexpected(OutlineError::of(OutlineErrorKind::NothingToAdd));
  if (replace && !parent.empty()) {
    return std::unexpected(OutlineError::from_organize(
        OrganizeError::with_message("replace applies to the whole outline: leave the parent out")));
  }
  ImportCheck check{parent.size()};
  BookmarkPath path;
  check.visit(items, path);
  if (check.counted > bookmark_import_limit) return std::unexpected(OutlineError::too_many());
  // This is the last test of the items themselves. Nothing has been written up to here, so a
  // refused list leaves the document as it was.
  if (check.fault) return std::unexpected(std::move(*check.fault));

  auto pages = list_page_refs(document);
  if (!pages) return std::unexpected(OutlineError::from_organize(std::move(pages.error())));
  auto parent_id = find_or_create_outline_parent(document, parent);
  if (!parent_id) return std::unexpected(std::move(parent_id.error()));
  ImportWriter writer{document, *pages, {}};
  std::vector<CosObjectId> top;
  for (const OutlineItem& item : items) top.push_back(writer.write(item));
  for (const auto& [item, children] : writer.made) {
    if (auto linked = link_outline_children(document, item, children); !linked) {
      return std::unexpected(linked.error());
    }
  }
  std::vector<CosObjectId> children;
  if (!replace) children = outline_children_of(document, *parent_id);
  // With replace the list is empty and this gives 0. Otherwise a position past the end appends: 10
  // among 3 children becomes 3, and the returned path ends in 3.
  const std::uint64_t at = std::min<std::uint64_t>(position, children.size());
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), top.begin(), top.end());
  if (auto linked = link_outline_children(document, *parent_id, children); !linked) {
    return std::unexpected(linked.error());
  }
  if (auto opened = open_parent_bookmark(document, *parent_id, parent.size()); !opened) {
    return std::unexpected(opened.error());
  }
  if (auto counted = recount_outline(document); !counted) return std::unexpected(counted.error());
  BookmarkPath result = parent;
  result.push_back(at);
  return result;
}

// Gives one page id per heading in the same order, so the caller can use the heading's index for
// both lists. One heading with a page out of range fails the whole call.
OutlineResult<std::vector<CosObjectId>> heading_page_ids(const pdf::CosDocument& document,
                                                         std::span<const BookmarkHeading> headings) {
  auto pages = list_page_refs(document);
  if (!pages) return std::unexpected(OutlineError::from_organize(std::move(pages.error())));
  std::vector<CosObjectId> ids;
  ids.reserve(headings.size());
  for (const BookmarkHeading& heading : headings) {
    if (heading.page >= pages->size()) {
      return std::unexpected(OutlineError::from_organize(OrganizeError::page_not_found(heading.page)));
    }
    ids.push_back((*pages)[heading.page].id);
  }
  return ids;
}

OutlineResult<BookmarkPath> bookmarks_from_document(pdf::CosDocument& document,
                                                    std::span<const BookmarkHeading> headings) {
  if (headings.empty()) return std::unexpected(OutlineError::of(OutlineErrorKind::NoTaggedHeadings));
  auto page_ids = heading_page_ids(document, headings);
  if (!page_ids) return std::unexpected(std::move(page_ids.error()));
  CosDictionary container_dict;
  pdf::dict_set(container_dict, "Title", text("Untitled"));
  const CosObjectId container{insert_new_object(document, CosObject::dictionary(std::move(container_dict))), 0};

  // A bookmark whose children are still being collected; the stack holds the chain from the
  // container down to the latest heading.
  struct Entry {
    CosObjectId id;
    std::uint64_t level = 0;
    std::vector<CosObjectId> children;
  };
  std::vector<Entry> stack{{container, 0, {}}};
  std::vector<Entry> finished;
  for (std::size_t i = 0; i < headings.size(); ++i) {
    const BookmarkHeading& heading = headings[i];
    CosDictionary dict;
    pdf::dict_set(dict, "Title", text(heading.title));
    pdf::dict_set(dict, "Dest",
                  CosObject::array({ref((*page_ids)[i]), CosObject::name("XYZ"), CosObject::null(),
                                    heading.top ? CosObject::real(*heading.top) : CosObject::null(),
                                    CosObject::null()}));
    if (heading.structure_element) pdf::dict_set(dict, "SE", ref(*heading.structure_element));
    const CosObjectId id{insert_new_object(document, CosObject::dictionary(std::move(dict))), 0};
    // Closes the headings that cannot be parents of this one. Levels 1, 2, 2, 1 give A with
    // children B and C, then D beside A: C closes B, and D closes both C and A. A level 3 straight
    // after a level 1 simply becomes its child. The size test keeps the container on the stack
    // whatever the level.
    while (stack.size() > 1 && stack.back().level >= heading.level) {
      finished.push_back(std::move(stack.back()));
      stack.pop_back();
    }
    stack.back().children.push_back(id);
    stack.push_back(Entry{id, heading.level, {}});
  }
  for (Entry& entry : stack) finished.push_back(std::move(entry));
  for (const Entry& entry : finished) {
    if (auto linked = link_outline_children(document, entry.id, entry.children); !linked) {
      return std::unexpected(linked.error());
    }
    // The container is left out here and gets its Count after it has been linked to the outline
    // root.
    if (!entry.children.empty() && entry.id != container) {
      if (auto set = set_object_key(document, entry.id, "Count", CosObject::integer(1)); !set) {
        return std::unexpected(set.error());
      }
    }
  }
  auto root = find_or_create_outline_parent(document, {});
  if (!root) return std::unexpected(std::move(root.error()));
  std::vector<CosObjectId> top = outline_children_of(document, *root);
  // Goes ahead of the existing top-level bookmarks, hence the fixed path 0 returned at the end.
  top.insert(top.begin(), container);
  if (auto linked = link_outline_children(document, *root, top); !linked) return std::unexpected(linked.error());
  if (auto set = set_object_key(document, container, "Count", CosObject::integer(1)); !set) {
    return std::unexpected(set.error());
  }
  if (auto counted = recount_outline(document); !counted) return std::unexpected(counted.error());
  return BookmarkPath{0};
}

}  // namespace varnosta::organize
