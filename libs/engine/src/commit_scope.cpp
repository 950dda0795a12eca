/*
 * Decides how much of a session must be refreshed after an edit, and whether the edit touches
 * added items or placed marks. commit_scope looks at named kinds first, then at ranges of the
 * kind's number, and answers Full for the rest. Both functions call themselves on the actions
 * inside a batch.
 */
#include "engine/commit_scope.hpp"
#include "engine/edit_action.hpp"

namespace varnosta::engine {

CommitScope commit_scope(const EditAction& action) {
  const auto index = static_cast<std::size_t>(action.kind());
  switch (action.kind()) {
    case EditKind::SetMetadata:
      return CommitScope::Metadata;
    case EditKind::AddMeasurement:
    case EditKind::PasteComments:
    case EditKind::RedrawComment:
      return CommitScope::Comments;
    // A file attachment takes the full path, since the Comments path renews just the fields and
    // the annotation summary.
    case EditKind::AddComment:
      return action.get_if<AddComment>()->comment.kind == annot::CommentKind::FileAttachment
                 ? CommitScope::Full
                 : CommitScope::Comments;
    case EditKind::FillField:
    case EditKind::ClearForm:
    case EditKind::SetFieldImage:
    case EditKind::SetWidgetImage:
    case EditKind::RunJavaScript:
      return CommitScope::FormValues;
    case EditKind::AddLink:
    case EditKind::ChangeLinkProperties:
    case EditKind::DeleteLink:
    case EditKind::RemoveAllLinks:
    case EditKind::CreateWebLinks:
      return CommitScope::Links;
    case EditKind::FixHairlines:
    case EditKind::ConvertColours:
      return CommitScope::PageContent;
    // A batch keeps a narrow scope only when its actions agree: two AddLink actions give Links,
    // while AddLink with FillField gives Full. An empty batch gives Full, which also guards the
    // call of front().
    case EditKind::RunBatch: {
      const auto& inner = action.get_if<RunBatch>()->actions;
      if (inner.empty()) return CommitScope::Full;
      const CommitScope first = commit_scope(inner.front());
      for (const EditAction& a : inner) {
        if (commit_scope(a) != first) return CommitScope::Full;
      }
      return first;
    }
    default:
      break;
  }
  // These ranges depend on the numeric order of EditKind, so inserting or moving an enumerator
  // changes what they catch. Both ends are included, and kinds named in the switch have already
  // returned.
  if (index >= 25 && index <= 45) return CommitScope::Comments;
  if (index >= 77 && index <= 84) return CommitScope::PageContent;
  if (index >= 88 && index <= 98) return CommitScope::PageContent;
  return CommitScope::Full;
}

ContentEditFlags content_edit_scope_flags(const EditAction& action) {
  ContentEditFlags flags;
  // An object of kind 0 is what counts as an added item here; one in the selection is enough.
  auto has_added_item = [](const std::vector<edit::SelectedObject>& objects) {
    for (const auto& o : objects) {
      if (o.kind == 0) return true;
    }
    return false;
  };
  switch (action.kind()) {
    case EditKind::EditImage:
    case EditKind::AddText:
    case EditKind::AddImage:
    case EditKind::EditAddedItem:
    case EditKind::DeleteAddedItem:
    case EditKind::ReplaceImage:
    case EditKind::PasteItem:
      flags.added_items = true;
      break;
    case EditKind::MoveObjects:
      flags.added_items = has_added_item(action.get_if<MoveObjects>()->objects);
      break;
    case EditKind::DeleteContent:
      flags.added_items = has_added_item(action.get_if<DeleteContent>()->selection);
      break;
    case EditKind::SetHeaderFooter:
    case EditKind::SetWatermark:
    case EditKind::SetBackground:
    case EditKind::RemovePlacedMarks:
      flags.placed_marks = true;
      break;
    // Flags are joined with "or", so a single inner action is enough to set one for the whole
    // batch.
    case EditKind::RunBatch:
      for (const EditAction& inner : action.get_if<RunBatch>()->actions) {
        const ContentEditFlags f = content_edit_scope_flags(inner);
        flags.added_items = flags.added_items || f.added_items;
        flags.placed_marks = flags.placed_marks || f.placed_marks;
      }
      break;
    default:
      break;
  }
  return flags;
}

}  // namespace varnosta::engine
