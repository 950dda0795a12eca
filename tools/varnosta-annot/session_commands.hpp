#pragma once

#include "pdf/object.hpp"

#include <expected>
#include <string>

// The commands of varnosta-annot that go through the editing session: a
// batch of comment and link edits, the comment list and the display copy.
namespace varnosta::annot_tool {

// What an edit batch wrote: the committed file and its history label.
struct EditResult {
  pdf::SharedBuffer file;
  std::string label;
};

// Runs the actions of a JSON array (each an object naming its "kind":
// SetNoteIcon, AddLink, ChangeLinkProperties, DeleteLink, RemoveAllLinks,
// CreateWebLinks, DeleteComment, MoveComment, EraseInk, ReshapeComment,
// ResizeComment, SetCommentPopUp, ReplaceText, EditComment, SetFontSize,
// SetLineEndings, SetFillColour, SetCommentColours, SetBorderColour,
// SetBorderShape, ReplyToComment, SetReviewStatus) as one batch; the refusal's text otherwise.
std::expected<EditResult, std::string> edit_document(const std::string& name, pdf::SharedBuffer file,
                                                     const std::string& actions_json);

// The comment list the editor shows, as a JSON array.
std::expected<std::string, std::string> comments_json(const std::string& name, pdf::SharedBuffer file);

// The display copy a commit of the unchanged file makes.
std::expected<pdf::SharedBuffer, std::string> display_copy(const std::string& name, pdf::SharedBuffer file);

}  // namespace varnosta::annot_tool
