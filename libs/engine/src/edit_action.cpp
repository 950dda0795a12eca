/*
 * Makes a default action from a kind's index, gives kinds their names and clears passwords from
 * memory when a protection action is destroyed. An index stands for a position both in the name
 * table and among the alternatives of action.value, so the two have to keep the same order.
 */
#include "engine/edit_action.hpp"

#include "base/secure.hpp"

#include <array>

namespace varnosta::engine {
namespace {

// Looked up by the number of the EditKind, with RotatePages at 0 and DeletePages at 1. A surplus
// name wouldn't compile, but a forgotten one would: the names after it would shift and the last
// would be empty. The permission checks also rely on index ranges in this order.
constexpr std::array<std::string_view, edit_kind_count> kind_names = {
    "RotatePages", "DeletePages", "MovePages", "ReversePages", "InsertBlankPage", "DuplicatePages",
    "ReplacePages", "SetPageBoxes", "SetPageTransitions", "SetMetadata", "InsertPages", "AddBookmark",
    "RenameBookmark", "DeleteBookmark", "MoveBookmark", "SetBookmarkDestination", "SetBookmarkColour", "SetBookmarkStyle",
    "ImportBookmarks", "BookmarksFromStructure", "BookmarksFromTextStyles", "NumberPages", "AddMeasurement", "SetMeasurementScale",
    "AddComment", "AddStamp", "Add3dModel", "DeleteComment", "EditComment", "ReplyToComment",
    "SetReviewStatus", "EraseInk", "ReplaceText", "MarkWithCheckmark", "LockComment", "MoveComment",
    "ReshapeComment", "SetCommentPopUp", "ResizeComment", "SetLineEndings", "SetFillColour", "SetCommentColours",
    "SetFontSize", "SetBorderColour", "SetBorderShape", "SetNoteIcon", "FillField", "ClearForm",
    "AddField", "ChangeFieldProperties", "SetFieldImage", "SetWidgetImage", "DuplicateField", "DeleteField",
    "DeleteWidget", "SetPageTabOrder", "SetInitialView", "AddPrinterMarks", "FixHairlines", "AttachFile",
    "DeleteAttachment", "ConvertColours", "EditAttachmentDescription", "AutoTagText", "SetAlternateText", "TagFormFields",
    "SetTableProperties", "MoveTag", "MarkFigureDecorative", "MarkContentArtifact", "ChangeTagType", "SetDocumentJavaScript",
    "SetFieldScript", "ConvertToPdfA", "RemoveConformanceIdentification", "RunJavaScript", "RunFormScript", "RecognizeText",
    "EnhanceScannedFile", "EditText", "EditImage", "MoveObjects", "DeleteContent", "EditParagraph",
    "PrepareGroupedText", "LoadDocumentFont", "SetAnnotationOrder", "SetCalculationOrder", "SetHeaderFooter", "SetWatermark",
    "SetBackground", "RemovePlacedMarks", "AddText", "AddImage", "EditAddedItem", "DeleteAddedItem",
    "ReplaceImage", "PasteItem", "PasteContent", "ApplyRedactions", "RemoveRedactionMarks", "AddLink",
    "ChangeLinkProperties", "DeleteLink", "RemoveAllLinks", "CreateWebLinks", "ImportData", "PasteComments",
    "RemoveHiddenInformation", "SanitizeDocument", "ConvertToStaticForm", "Flatten", "FlattenFillAndSign", "ProtectWithPassword",
    "RemoveSecurity", "RunBatch", "RedrawComment",
};

// Turns an index known only at run time into the compile-time index that emplace needs. The fold
// tries 0, 1, 2 and so on and stops at the first match, so kind 2 takes three comparisons and then
// builds alternative 2. An index out of range matches nothing and leaves the action as its default
// constructor made it.
template <std::size_t... I>
EditAction default_of(std::size_t kind, std::index_sequence<I...>) {
  EditAction action;
  (void)((kind == I ? (action.value.emplace<I>(), true) : false) || ...);
  return action;
}

// Zeroes the whole buffer, not only the current text: a string that was
// moved from keeps the bytes of a short text in its inline buffer although
// it reads as empty.
void wipe(std::optional<std::string>& text) {
  if (!text) return;
  // Growing to the capacity can't reallocate, so the bytes zeroed next are those that held the
  // text.
  text->resize(text->capacity());
  base::secure_zero(text->data(), text->size());
}

}  // namespace

ProtectWithPassword::~ProtectWithPassword() {
  wipe(open_password);
  wipe(permissions_password);
}

// A batch holds actions and an action can hold a batch. These members are defined here, where
// EditAction is complete, because copying or destroying the vector needs the full type.
RunBatch::RunBatch() = default;
RunBatch::RunBatch(std::string batch_name, std::vector<EditAction> inner)
    : name(std::move(batch_name)), actions(std::move(inner)) {}
RunBatch::RunBatch(const RunBatch&) = default;
RunBatch::RunBatch(RunBatch&&) noexcept = default;
RunBatch& RunBatch::operator=(const RunBatch&) = default;
RunBatch& RunBatch::operator=(RunBatch&&) noexcept = default;
RunBatch::~RunBatch() = default;

EditAction default_action_of_kind(std::size_t kind) {
  return default_of(kind, std::make_index_sequence<edit_kind_count>());
}

std::string_view edit_kind_name(EditKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < kind_names.size() ? kind_names[index] : std::string_view("Unknown");
}

}  // namespace varnosta::engine
