#include "organize_edits.hpp"

#include "engine/history_label.hpp"

#include "a11y/structure_headings.hpp"
#include "organize/delete_pages.hpp"
#include "organize/page_order.hpp"

#include <fmt/format.h>

namespace varnosta::engine {
namespace {

using Result = std::expected<void, EngineError>;

template <typename T>
Result pages_result(organize::OrganizeResult<T> result) {
  if (!result) return std::unexpected(EngineError::organize(std::move(result.error())));
  return {};
}

template <typename T>
Result outline_result(organize::OutlineResult<T> result) {
  if (!result) return std::unexpected(EngineError::outline(std::move(result.error())));
  return {};
}

Result bookmarks_from_structure(pdf::CosDocument& working, const EditAction& action) {
  auto headings = a11y::headings_from_structure_tree(working);
  if (!headings) {
    return std::unexpected(EngineError::unavailable(
        fmt::format("{}: {}", history_action_label(action).text, headings.error())));
  }
  std::vector<organize::BookmarkHeading> items;
  items.reserve(headings->size());
  for (a11y::StructureHeading& h : *headings) {
    items.push_back({std::nullopt, std::move(h.title), h.page_index, h.element, h.level});
  }
  return outline_result(organize::bookmarks_from_document(working, items));
}

}  // namespace

std::optional<Result> run_organize_edit(pdf::CosDocument& working, const EditAction& action) {
  namespace org = organize;
  switch (action.kind()) {
    case EditKind::RotatePages: {
      const auto& a = *action.get_if<RotatePages>();
      return pages_result(org::rotate_pages(working, a.pages, a.angle));
    }
    case EditKind::DeletePages:
      return pages_result(org::delete_pages(working, action.get_if<DeletePages>()->pages));
    case EditKind::MovePages: {
      const auto& a = *action.get_if<MovePages>();
      return pages_result(org::move_pages(working, a.pages, a.target));
    }
    case EditKind::ReversePages:
      return pages_result(org::reverse_pages(working, action.get_if<ReversePages>()->pages));
    case EditKind::SetPageBoxes: {
      const auto& a = *action.get_if<SetPageBoxes>();
      return pages_result(org::set_page_boxes(working, a.pages, a.box, a.change));
    }
    case EditKind::SetPageTransitions: {
      const auto& a = *action.get_if<SetPageTransitions>();
      return pages_result(org::set_page_transitions(working, a.pages, a.transition));
    }
    case EditKind::AddBookmark: {
      const auto& a = *action.get_if<AddBookmark>();
      return outline_result(org::add_bookmark(working, a.parent, a.position, a.title, a.page, a.left, a.top));
    }
    case EditKind::RenameBookmark: {
      const auto& a = *action.get_if<RenameBookmark>();
      return outline_result(org::rename_bookmark(working, a.bookmark, a.title));
    }
    case EditKind::DeleteBookmark:
      return outline_result(org::delete_bookmark(working, action.get_if<DeleteBookmark>()->bookmark));
    case EditKind::MoveBookmark: {
      const auto& a = *action.get_if<MoveBookmark>();
      return outline_result(org::move_bookmark(working, a.bookmark, a.parent, a.position));
    }
    case EditKind::SetBookmarkDestination: {
      const auto& a = *action.get_if<SetBookmarkDestination>();
      return outline_result(org::set_bookmark_destination(working, a.bookmark, a.page));
    }
    case EditKind::SetBookmarkColour: {
      const auto& a = *action.get_if<SetBookmarkColour>();
      return outline_result(org::set_bookmark_colour(working, a.bookmark, a.colour));
    }
    case EditKind::SetBookmarkStyle: {
      const auto& a = *action.get_if<SetBookmarkStyle>();
      return outline_result(org::set_bookmark_style(working, a.bookmark, a.bold, a.italic));
    }
    case EditKind::ImportBookmarks: {
      const auto& a = *action.get_if<ImportBookmarks>();
      return outline_result(org::import_bookmarks(working, a.parent, a.items, a.position, a.replace));
    }
    case EditKind::BookmarksFromStructure:
      return bookmarks_from_structure(working, action);
    case EditKind::NumberPages: {
      const auto& a = *action.get_if<NumberPages>();
      return pages_result(
          org::set_page_labels(working, a.first_page, a.last_page, a.style, a.prefix, a.first_number));
    }
    case EditKind::SetInitialView:
      return pages_result(org::set_initial_view(working, action.get_if<SetInitialView>()->view));
    default:
      return std::nullopt;
  }
}

}  // namespace varnosta::engine
