/*
 * Runs the batch actions that place or remove page marks, handing each to the matching edit call
 * on the working copy and turning library errors into EngineError. run_page_mark_edit chooses the
 * branch by the action's kind. The watermark and background branches first bring in a picked file
 * as a picture, and stop there if that fails. The working copy is changed in place and nothing
 * here rolls it back.
 */
#include "page_mark_edits.hpp"

#include "edit/page_marks.hpp"
#include "edit/place.hpp"
#include "edit/printer_marks.hpp"
#include "engine/file_page_object.hpp"
#include "organize/page_tree.hpp"

#include <numeric>
#include <vector>

namespace varnosta::engine {
namespace {

using Result = std::expected<void, EngineError>;

// Drops whatever an edit returns on success and keeps only its error, so that edits with different
// value types all end in the same Result.
template <typename T>
Result edit_result(std::expected<T, edit::EditError> result) {
  if (!result) return std::unexpected(EngineError::edit(std::move(result.error())));
  return {};
}

// The picked file as a picture of the working copy, when there is one;
// what the picture leaves out goes to the notices.
std::expected<std::optional<edit::PlacedPicture>, EngineError> picked_picture(
    pdf::CosDocument& working, const std::optional<StampSource>& file, std::vector<std::string>& notices) {
  // No picked file is a success that holds an empty optional. Callers therefore test twice: the
  // expected for a failure, then the optional inside it for a picture.
  if (!file) return std::optional<edit::PlacedPicture>();
  auto made = file_page_as_form_object(working, *file);
  if (!made) return std::unexpected(std::move(made.error()));
  notices.insert(notices.end(), made->notes.begin(), made->notes.end());
  return edit::PlacedPicture{made->object, made->width, made->height, made->is_image};
}

edit::MarkKind mark_kind(PlacedMarkKind kind) {
  switch (kind) {
    case PlacedMarkKind::HeaderFooter: return edit::MarkKind::HeaderFooter;
    case PlacedMarkKind::Watermark: return edit::MarkKind::Watermark;
    case PlacedMarkKind::Background: return edit::MarkKind::Background;
    case PlacedMarkKind::PrinterMarks: return edit::MarkKind::PrinterMarks;
  }
  // Reached only by a value that no case above names.
  return edit::MarkKind::HeaderFooter;
}

Result remove_marks(pdf::CosDocument& working, PlacedMarkKind kind) {
  auto pages = organize::page_count(working);
  if (!pages) return std::unexpected(EngineError::organize(std::move(pages.error())));
  // Page indices count from zero: three pages give 0, 1, 2.
  std::vector<std::uint64_t> every(*pages);
  std::iota(every.begin(), every.end(), std::uint64_t{0});
  auto removed = edit::remove_added_marks(working, every, mark_kind(kind));
  if (!removed) return std::unexpected(EngineError::edit(std::move(removed.error())));
  // Removing marks of a kind the document does not have is an error, not a quiet success.
  if (*removed == 0) {
    return std::unexpected(EngineError::edit(edit::EditError::with_message("there is nothing to remove")));
  }
  return {};
}

}  // namespace

std::optional<Result> run_page_mark_edit(pdf::CosDocument& working, const EditAction& action,
                                         BatchContext& context) {
  switch (action.kind()) {
    case EditKind::AddPrinterMarks: {
      // Each branch dereferences get_if unchecked, so a case must ask for the struct that belongs
      // to its kind.
      const auto& marks = *action.get_if<AddPrinterMarks>();
      return edit_result(edit::add_printer_marks(working, marks.pages, marks.marks, marks.replace));
    }
    case EditKind::SetHeaderFooter: {
      const auto& set = *action.get_if<SetHeaderFooter>();
      // The date comes from the batch context and no clock is read here, so one context gives one
      // date.
      const edit::MarkDate date{context.today.year, context.today.month, context.today.day};
      return edit_result(
          edit::apply_header_footer(working, set.pages, set.header_footer, set.update, date, set.left_nesting.get()));
    }
    case EditKind::SetWatermark: {
      const auto& set = *action.get_if<SetWatermark>();
      auto picture = picked_picture(working, set.file, context.notices);
      if (!picture) return std::unexpected(std::move(picture.error()));
      edit::WatermarkSettings settings = set.watermark;
      // The action is const, so the picture goes into a copy of its settings; without a picked
      // file the copy stays as the action had it.
      if (*picture) settings.picture = **picture;
      return edit_result(edit::apply_watermark(working, set.pages, settings, set.update, set.known_nesting.get()));
    }
    case EditKind::SetBackground: {
      const auto& set = *action.get_if<SetBackground>();
      auto picture = picked_picture(working, set.file, context.notices);
      if (!picture) return std::unexpected(std::move(picture.error()));
      edit::BackgroundSettings settings = set.background;
      if (*picture) settings.picture = **picture;
      return edit_result(edit::apply_background(working, set.pages, settings, set.update));
    }
    case EditKind::RemovePlacedMarks:
      return remove_marks(working, action.get_if<RemovePlacedMarks>()->kind);
    default:
      return std::nullopt;
  }
}

}  // namespace varnosta::engine
