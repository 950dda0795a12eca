/*
 * Reads the IRT, RT, IT and Parent entries that tie one comment to another and works out which
 * comment a given one hangs on. find_reply_group uses the group tests to fill in its links, and
 * annotation_in_id_set checks those links against a set of ids. replace_text_caret works from the
 * struck-out side and returns the id of the Caret it is grouped with. The document is only read.
 */
#include "annot/comment_ties.hpp"

#include "annot/comment_access.hpp"

namespace varnosta::annot {
namespace {

constexpr std::string_view replace_text_intent = "StrikeOutTextEdit";

bool has_name(const pdf::CosDictionary& dict, std::string_view key, std::string_view name) {
  const pdf::CosObject* value = dict.get(key);
  return value != nullptr && value->is_name(name);
}

bool in_set(const ObjectIdSet& ids, std::uint32_t number, std::uint16_t generation) {
  return ids.contains(pdf::CosObjectId{number, generation});
}

}  // namespace

bool is_group_member(const pdf::CosDictionary& comment) {
  return has_name(comment, "RT", "Group") && pdf::dict_get_reference(comment, "IRT").has_value();
}

// A grouped Caret needs a look at its head: if that head carries the replace-text intent, the pair
// is one text replacement and the Caret is not plain. A head that is not a dictionary leaves the
// Caret plain.
bool is_plain_group_member(const pdf::CosDocument& document, const pdf::CosDictionary& comment) {
  if (!is_group_member(comment)) return false;
  if (has_name(comment, "IT", replace_text_intent)) return false;
  if (!has_name(comment, "Subtype", "Caret")) return true;
  // is_group_member has returned true by now, so IRT does hold a reference.
  const pdf::CosObjectId head = *pdf::dict_get_reference(comment, "IRT");
  const pdf::SharedObject object = pdf::get_object(document, head.number, head.generation);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return true;
  return !has_name(*dict, "IT", replace_text_intent);
}

ReplyLinks find_reply_group(const pdf::CosDocument& document, const pdf::CosDictionary& comment) {
  ReplyLinks links;
  if (const auto irt = pdf::dict_get_reference(comment, "IRT")) {
    // The numbers are filled in even when counted is false, so a reader of the links must test
    // counted first.
    links.counted = !is_plain_group_member(document, comment);
    links.irt_number = irt->number;
    links.irt_generation = irt->generation;
  }
  if (const auto parent = pdf::dict_get_reference(comment, "Parent")) {
    links.parent_present = true;
    links.parent_number = parent->number;
    links.parent_generation = parent->generation;
  }
  return links;
}

bool annotation_in_id_set(const pdf::CosDocument& document, const pdf::CosObject& entry,
                          const ObjectIdSet& ids) {
  // An indirect entry is decided by its own id alone. The links are followed only for an entry
  // that is itself a dictionary.
  if (const pdf::CosObjectId* ref = entry.as_reference()) return ids.contains(*ref);
  const pdf::CosDictionary* dict = entry.dictionary_or_stream_dict();
  if (dict == nullptr) return false;
  const ReplyLinks links = find_reply_group(document, *dict);
  if (links.counted && in_set(ids, links.irt_number, links.irt_generation)) return true;
  return links.parent_present && in_set(ids, links.parent_number, links.parent_generation);
}

std::optional<pdf::CosObjectId> replace_text_caret(const pdf::CosDocument& document,
                                                   const pdf::CosObject& entry) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* dict = followed_object(document, entry, holder).dictionary_or_stream_dict();
  if (dict == nullptr) return std::nullopt;
  if (!has_name(*dict, "Subtype", "StrikeOut") || !has_name(*dict, "IT", replace_text_intent) ||
      !has_name(*dict, "RT", "Group")) {
    return std::nullopt;
  }
  const auto irt = pdf::dict_get_reference(*dict, "IRT");
  if (!irt) return std::nullopt;
  const pdf::CosDictionary target = load_annotation_dict(document, irt->number, irt->generation);
  if (!has_name(target, "Subtype", "Caret")) return std::nullopt;
  return *irt;
}

}  // namespace varnosta::annot
