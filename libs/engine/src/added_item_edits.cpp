/*
 * Routes one edit action to the added-item functions of the edit library and handles the pictures
 * that some kinds bring. Text, edit and delete actions pass straight through, while adding,
 * replacing or pasting an image first settles which image object of the working copy the item will
 * refer to. Errors of both libraries become EngineError, and notes about a stored picture go to
 * the batch's notices. Nothing is rolled back here, so a picture stored before a failing step
 * stays in the working copy.
 */
#include "added_item_edits.hpp"

#include "content/pages.hpp"
#include "create/images_to_pdf.hpp"
#include "edit/added/store.hpp"
#include "edit/content_core.hpp"
#include "engine/image_reuse.hpp"

#include <algorithm>

namespace varnosta::engine {
namespace {

using Result = std::expected<void, EngineError>;

EngineError edit_error(edit::EditError error) { return EngineError::edit(std::move(error)); }
EngineError edit_refusal(std::string text) { return edit_error(edit::EditError::with_message(std::move(text))); }

// Drops the success value, as the runner passes on only success or the error.
template <typename T>
Result edit_result(std::expected<T, edit::EditError> result) {
  if (!result) return std::unexpected(edit_error(std::move(result.error())));
  return {};
}

// A null buffer gives an empty span; otherwise the span borrows the buffer's bytes, so the buffer
// must outlive it.
std::span<const std::uint8_t> bytes_of(const SharedBuffer& buffer) {
  if (!buffer) return {};
  return std::span<const std::uint8_t>(*buffer);
}

// The picture stored in the working copy; what it leaves out of its file
// goes to the notices.
std::expected<create::InsertedImage, EngineError> insert_picture(pdf::CosDocument& working, std::string_view name,
                                                                 const SharedBuffer& picture,
                                                                 std::vector<std::string>& notices) {
  auto inserted = create::insert_image_file(working, name, bytes_of(picture));
  if (!inserted) return std::unexpected(EngineError::detail(inserted.error().file_name, inserted.error().message));
  notices.insert(notices.end(), inserted->notes.begin(), inserted->notes.end());
  return *inserted;
}

Result add_image(pdf::CosDocument& working, const AddImage& action, std::vector<std::string>& notices) {
  // The page is checked first: a page past the last one leaves the working
  // copy without a stray image object.
  auto page = edit::page_for_edit(working, action.page);
  if (!page) return std::unexpected(edit_error(std::move(page.error())));
  auto inserted = insert_picture(working, action.file_name, action.picture, notices);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  edit::AddedImage image;
  image.image = inserted->id;
  if (action.placement == 1) {
    image.rect = action.rect;
  } else {
    const auto [W, H] = content::page_display_size(page->dictionary, working);
    const double w = inserted->width, h = inserted->height;
    // The smallest of three limits: at most 80% of the page's width, 80% of its height, and no
    // enlargement. On a 600 by 800 page a 1200 by 400 picture gets min(0.4, 1.6, 1) = 0.4 and the
    // centred rectangle 60, 320, 540, 480.
    const double s = std::min({0.8 * W / w, 0.8 * H / h, 1.0});
    image.rect = {(W - w * s) / 2, (H - h * s) / 2, (W + w * s) / 2, (H + h * s) / 2};
  }
  return edit_result(edit::add_added_item(working, action.page, edit::AddedItem{image, 0, {}}));
}

Result replace_image(pdf::CosDocument& working, const ReplaceImage& action, std::vector<std::string>& notices) {
  std::optional<edit::AddedItem> found;
  std::uint64_t seen = 0;
  for (edit::AddedItem& item : edit::list_added_items(working)) {
    if (item.page_index != action.page) continue;
    // The index counts this page's items only, from 0 in list order: with items on pages 0, 1 and
    // 1, index 1 of page 1 is the third one listed.
    if (seen++ == action.item_index) {
      found = std::move(item);
      break;
    }
  }
  // Tested before the picture is stored, so a refusal adds no image object; an index past the
  // page's last item gets this same text.
  if (!found || !found->is_image()) return std::unexpected(edit_refusal("that item is not an image"));
  auto inserted = insert_picture(working, action.file_name, action.picture, notices);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  // Only the image id changes, so the item keeps its rectangle.
  found->image()->image = inserted->id;
  return edit_result(edit::edit_added_item(working, action.page, action.item_index, *found));
}

Result paste_item(pdf::CosDocument& working, const PasteItem& action, std::vector<std::string>& notices) {
  edit::AddedItem item = action.item;
  if (edit::AddedImage* image = item.image()) {
    if (!action.picture) return std::unexpected(edit_refusal("a pasted image needs its picture"));
    const std::span<const std::uint8_t> picture = bytes_of(action.picture->bytes);
    std::optional<pdf::CosObjectId> object;
    // The source object is reused only if it matches the picture's bytes; failing that, an added
    // image with the same picture is looked for, and a new copy is stored last, which avoids
    // duplicates.
    if (action.source_image &&
        image_xobject_matches_file(working, action.source_image->number, action.source_image->generation, picture)) {
      object = action.source_image;
    }
    if (!object) object = find_added_image_with_picture(working, picture);
    if (!object) {
      auto inserted = insert_picture(working, action.picture->file_name, action.picture->bytes, notices);
      if (!inserted) return std::unexpected(std::move(inserted.error()));
      object = inserted->id;
    }
    image->image = *object;
  }
  return edit_result(edit::add_added_item(working, action.page, item));
}

}  // namespace

std::optional<Result> run_added_item_edit(pdf::CosDocument& working, const EditAction& action,
                                          BatchContext& context) {
  switch (action.kind()) {
    case EditKind::AddText: {
      const auto& add = *action.get_if<AddText>();
      return edit_result(edit::add_added_item(working, add.page, add.item));
    }
    case EditKind::AddImage:
      return add_image(working, *action.get_if<AddImage>(), context.notices);
    case EditKind::EditAddedItem: {
      const auto& change = *action.get_if<EditAddedItem>();
      return edit_result(edit::edit_added_item(working, change.page, change.item_index, change.item));
    }
    case EditKind::DeleteAddedItem: {
      const auto& remove = *action.get_if<DeleteAddedItem>();
      return edit_result(edit::delete_added_item(working, remove.page, remove.item_index));
    }
    case EditKind::ReplaceImage:
      return replace_image(working, *action.get_if<ReplaceImage>(), context.notices);
    case EditKind::PasteItem:
      return paste_item(working, *action.get_if<PasteItem>(), context.notices);
    default:
      // Tells the caller that the kind is not handled here, as distinct from a Result holding an
      // error.
      return std::nullopt;
  }
}

}  // namespace varnosta::engine
