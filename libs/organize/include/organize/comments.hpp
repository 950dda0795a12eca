#pragma once

#include "organize/object_remap.hpp"
#include "organize/organize_error.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// Copying the comments of another PDF onto the pages of a document with the
// same page indexes: their pop-ups and replies come along, comments already
// imported once are recognised by their unique names (NM), and the optional
// content groups they use are registered in the document.
namespace varnosta::organize {

// The annotation subtypes that count as comments.
inline constexpr std::array<std::string_view, 16> markup_subtypes = {
    "Text",      "FreeText", "Line",      "Square",  "Circle", "Polygon",
    "PolyLine",  "Highlight", "Underline", "Squiggly", "StrikeOut", "Stamp",
    "Caret",     "Ink",      "FileAttachment", "Sound"};

bool is_markup_subtype(std::string_view subtype);

// What a comment's IRT says.
struct NotReply {
  friend bool operator==(const NotReply&, const NotReply&) = default;
};
struct ReplyTo {
  pdf::CosObjectId id;
  friend bool operator==(const ReplyTo&, const ReplyTo&) = default;
};
struct MalformedReply {
  friend bool operator==(const MalformedReply&, const MalformedReply&) = default;
};
using ReplyLink = std::variant<NotReply, ReplyTo, MalformedReply>;

// Reads IRT of a comment dictionary of `document`: absent or null is no
// reply; a reference is followed through references (at most 8 loads) to
// the object it names, null again meaning no reply; anything else is
// malformed.
ReplyLink reply_link(const pdf::CosDocument& document, const pdf::CosDictionary& dict);

// One comment of a page: a copy of its dictionary (IRT aimed straight at
// the comment it answers) and the Annots element it came from.
struct CommentRecord {
  pdf::CosDictionary dict;
  pdf::CosObject element;
  ReplyLink link;
};

// The comments among a page's Annots elements, in order.
std::vector<CommentRecord> page_comments(const pdf::CosDocument& document,
                                         const pdf::CosArray& annots);

// (pop-up id, parent id) of an Annots element that refers to a Popup
// annotation whose Parent is a reference.
std::optional<std::pair<pdf::CosObjectId, pdf::CosObjectId>> popup_parent(
    const pdf::CosDocument& document, const pdf::CosObject& element);

// Copies the comments of each source page onto the target page with the
// same index (pages beyond the shorter document take no part) and returns
// how many comments were placed (pop-ups not counted). On failure the
// target may be half changed: callers discard it.
OrganizeResult<std::uint64_t> import_comments(pdf::CosDocument& target, const pdf::CosDocument& source);

}  // namespace varnosta::organize
