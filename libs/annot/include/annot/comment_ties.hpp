#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <optional>
#include <unordered_set>

// The ties between comments, read from their dictionaries: replies (IRT),
// group members (IRT with RT Group), pop-ups (Parent) and the replace-text
// pair of a struck-out text and its caret.
namespace varnosta::annot {

using ObjectIdSet = std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash>;

// The owner links of one comment. `counted` is set when IRT is a reference
// and the comment is not a plain group member; the IRT id is meaningful only
// then.
struct ReplyLinks {
  bool counted = false;
  std::uint32_t irt_number = 0;
  std::uint16_t irt_generation = 0;
  bool parent_present = false;
  std::uint32_t parent_number = 0;
  std::uint16_t parent_generation = 0;
  friend bool operator==(const ReplyLinks&, const ReplyLinks&) = default;
};

// RT is the name Group and IRT a reference.
bool is_group_member(const pdf::CosDictionary& comment);
// A group member that is not one half of a replace-text pair.
bool is_plain_group_member(const pdf::CosDocument& document, const pdf::CosDictionary& comment);
ReplyLinks find_reply_group(const pdf::CosDocument& document, const pdf::CosDictionary& comment);
// A reference entry belongs by its own id; a direct dictionary by its
// counted IRT or its Parent.
bool annotation_in_id_set(const pdf::CosDocument& document, const pdf::CosObject& entry,
                          const ObjectIdSet& ids);
// The Caret of a replace-text StrikeOut, or none.
std::optional<pdf::CosObjectId> replace_text_caret(const pdf::CosDocument& document,
                                                   const pdf::CosObject& entry);

}  // namespace varnosta::annot
