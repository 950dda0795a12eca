#include "organize_edits.hpp"

#include "engine/nested_batch.hpp"
#include "engine/runner_steps.hpp"
#include "engine/source_documents.hpp"

#include "a11y/structure_headings.hpp"
#include "organize/attachments.hpp"
#include "organize/comments.hpp"
#include "organize/delete_pages.hpp"
#include "organize/import_pages.hpp"
#include "organize/xmp.hpp"
#include "organize/page_order.hpp"
#include "organize/page_tree.hpp"

#include <algorithm>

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

// The tree's headings as outline entries; an empty list is the outline
// builder's refusal.
Result bookmarks_from_structure(pdf::CosDocument& working) {
  std::vector<a11y::StructureHeading> headings = a11y::headings_from_structure_tree(working);
  std::vector<organize::BookmarkHeading> items;
  items.reserve(headings.size());
  for (a11y::StructureHeading& h : headings) {
    items.push_back({std::nullopt, std::move(h.title), h.page_index, h.element, h.level});
  }
  return outline_result(organize::bookmarks_from_document(working, items));
}

Result refuse(std::string text) {
  return std::unexpected(EngineError::refused(std::move(text)));
}

Result duplicate_pages(pdf::CosDocument& working, const DuplicatePages& action,
                       const BatchContext& context) {
  if (!context.applied_marks.empty()) {
    return refuse(
        "a batch that applies redactions can't also copy pages: the copies can't be checked "
        "against the marks; the document was not changed");
  }
  return pages_result(organize::duplicate_pages(working, action.pages, action.position));
}

Result replace_pages(pdf::CosDocument& working, const ReplacePages& action) {
  auto source = open_page_source(action.source_name, action.source, working);
  if (!source) return std::unexpected(std::move(source.error()));
  return pages_result(organize::replace_pages(working, action.pages, *source, action.source_pages));
}

Result insert_pages(pdf::CosDocument& working, const InsertPages& action, BatchContext& context) {
  auto source = open_page_source(action.source_name, action.source, working);
  if (!source) return std::unexpected(std::move(source.error()));
  std::vector<std::uint64_t> pages;
  if (action.source_pages) {
    pages.assign(action.source_pages->begin(), action.source_pages->end());
  } else {
    auto count = organize::page_count(*source);
    if (!count) return std::unexpected(EngineError::organize(std::move(count.error())));
    for (std::uint64_t i = 0; i < *count; ++i) pages.push_back(i);
  }
  auto imported = organize::import_pages(working, *source, file_stem_or_name(action.source_name), pages,
                                         action.position, action.keep_field_names);
  if (!imported) return std::unexpected(EngineError::organize(std::move(imported.error())));
  context.imported_names.clear();
  for (organize::RenamedField& field : imported->renamed_fields) {
    context.imported_names.emplace_back(std::move(field.old_name), std::move(field.new_name));
  }
  return {};
}

Result attach_file(pdf::CosDocument& working, const AttachFile& action, const BatchContext& context) {
  // The page, position and replace option of the record are not used: the
  // file goes into the document's attachment list.
  const pdf::SharedBuffer& contents = action.contents;
  std::span<const std::uint8_t> data;
  if (contents) data = std::span<const std::uint8_t>(contents->data(), contents->size());
  std::optional<std::string_view> description;
  if (action.description) description = *action.description;
  std::optional<std::string_view> mime;
  if (action.options.mime_type) mime = *action.options.mime_type;
  std::optional<std::string_view> date;
  if (context.modification_date) date = *context.modification_date;
  return pages_result(organize::add_attachment(working, action.file_name, data, description, mime, date));
}

// ImportData of a PDF: its comments come over page by page. Other files
// are form data, which this part does not read.
std::optional<Result> import_data(pdf::CosDocument& working, const ImportData& action) {
  constexpr std::string_view pdf_marker = "%PDF-";
  const pdf::SharedBuffer& contents = action.contents;
  if (!contents || contents->size() < pdf_marker.size() ||
      !std::equal(pdf_marker.begin(), pdf_marker.end(), contents->data())) {
    return std::nullopt;
  }
  auto source = source_error_with_name(open_comment_source(contents), action.file_name);
  if (!source) return std::unexpected(std::move(source.error()));
  auto imported = organize::import_comments(working, *source);
  if (!imported) return std::unexpected(EngineError::organize(std::move(imported.error())));
  if (*imported == 0) {
    return std::unexpected(
        EngineError::form_data(forms::ExchangeError{forms::ExchangeErrorKind::NothingMatches, {}, {}}));
  }
  return Result{};
}

}  // namespace

std::optional<Result> run_organize_edit(pdf::CosDocument& working, const EditAction& action,
                                        BatchContext& context) {
  namespace org = organize;
  switch (action.kind()) {
    case EditKind::InsertBlankPage: {
      const auto& a = *action.get_if<InsertBlankPage>();
      return pages_result(org::insert_blank_page(working, a.position, a.width, a.height));
    }
    case EditKind::DuplicatePages:
      return duplicate_pages(working, *action.get_if<DuplicatePages>(), context);
    case EditKind::ReplacePages:
      return replace_pages(working, *action.get_if<ReplacePages>());
    case EditKind::InsertPages:
      return insert_pages(working, *action.get_if<InsertPages>(), context);
    case EditKind::SetMetadata: {
      const auto& a = *action.get_if<SetMetadata>();
      return pages_result(org::set_document_metadata(working, a.key, a.value));
    }
    case EditKind::RemoveConformanceIdentification:
      return pages_result(org::remove_conformance_identification(
          working, action.get_if<RemoveConformanceIdentification>()->pdfx ? org::ConformanceStandard::PdfX
                                                                           : org::ConformanceStandard::PdfA));
    case EditKind::AttachFile:
      return attach_file(working, *action.get_if<AttachFile>(), context);
    case EditKind::DeleteAttachment:
      return pages_result(org::delete_attachment(working, action.get_if<DeleteAttachment>()->key));
    case EditKind::EditAttachmentDescription: {
      const auto& a = *action.get_if<EditAttachmentDescription>();
      std::optional<std::string_view> description;
      if (a.description) description = *a.description;
      return pages_result(org::edit_attachment_description(working, a.key, description));
    }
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
      return bookmarks_from_structure(working);
    case EditKind::NumberPages: {
      const auto& a = *action.get_if<NumberPages>();
      return pages_result(
          org::set_page_labels(working, a.first_page, a.last_page, a.style, a.prefix, a.first_number));
    }
    case EditKind::SetInitialView:
      return pages_result(org::set_initial_view(working, action.get_if<SetInitialView>()->view));
    case EditKind::ImportData:
      return import_data(working, *action.get_if<ImportData>());
    default:
      return std::nullopt;
  }
}

}  // namespace varnosta::engine
