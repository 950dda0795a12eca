#pragma once

#include "organize/destinations.hpp"
#include "organize/organize_error.hpp"
#include "pdf/document.hpp"
#include "pdf/full_save.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Copying objects from one document into another: every indirect object
// reached gets a new number in the target (generation 0) and every
// reference is rewritten to it, with the rules that keep copied pages,
// comments and form fields correct in their new document.
namespace varnosta::organize {

using ObjectIdMap = std::unordered_map<pdf::CosObjectId, pdf::CosObjectId, pdf::CosObjectIdHash>;
using ObjectIdSet = std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash>;

// Arrays, dictionaries, streams and references open at once while copying.
inline constexpr std::uint64_t copy_depth_limit = 256;

// The state of one copying run, owned by the caller for one operation.
struct ObjectRemap {
  // New ids of annotation dictionaries copied as whole indirect objects, in
  // the order their copies completed.
  std::vector<pdf::CosObjectId> copied_annotations;
  // New ids of copied form fields whose source dictionary has no /Parent.
  std::vector<pdf::CosObjectId> copied_root_fields;
  // (source id, new id) of every copied indirect object whose /Type is OCG.
  std::vector<std::pair<pdf::CosObjectId, pdf::CosObjectId>> copied_ocgs;
  const pdf::CosDocument* source = nullptr;
  // Source id to new id. A caller may add entries before copying: such a
  // source object is never copied, and references to it take the caller's
  // id.
  ObjectIdMap object_map;
  // Source page id to target page id, for re-aiming destinations.
  ObjectIdMap page_map;
  std::uint64_t depth = 0;
  // Source ids of the form objects that field trees and field actions may
  // keep; absent when everything is kept.
  std::shared_ptr<const ObjectIdSet> kept_objects;
  // The source's named destinations, indexed at the first named lookup.
  std::shared_ptr<const NamedDestinations> named_destinations;
  // The source's pages in order, listed at the first destination that names
  // its page by number.
  std::shared_ptr<const std::vector<pdf::CosObjectId>> source_pages;
  // Copied annotations whose jump (/Dest or GoTo action) named a source page
  // that was not copied, and was removed by fix_copied_annotations.
  std::uint64_t jumps_left_behind = 0;
  // What the pruning of field actions and replies took away from the
  // copies: the form buttons and triggers that lost their SubmitForm or
  // ResetForm action (every field it named stayed behind), the Hide
  // actions left hiding nothing, and the replies cut from the comment they
  // answered. Each source object counts once.
  struct LeftBehind {
    std::uint64_t field_actions = 0;
    std::uint64_t empty_hides = 0;
    std::uint64_t replies = 0;
    ObjectIdSet counted;
  };
  LeftBehind left_behind;
  // Annotations copied again for a page taken more than once: what their
  // copy leaves behind was counted at the first one.
  ObjectIdSet repeated_copies;
  // The source objects the copy reached but could not read: each came as
  // null. Recorded as the full save records what it leaves out (where
  // each was reached from), for the caller to place on the source's pages
  // and tell.
  std::vector<pdf::UnreadObject> unread;
  // The number of the source object whose value is being copied, which
  // names what the copy reaches (0 for a value of no object).
  std::uint32_t holder = 0;

  explicit ObjectRemap(const pdf::CosDocument& source_document, ObjectIdMap pages = {},
                       std::shared_ptr<const ObjectIdSet> kept = nullptr);
};

// The copy's holder set to a source object for as long as it lives.
class CopiedFrom {
 public:
  CopiedFrom(ObjectRemap& remap, std::uint32_t holder)
      : remap_(remap), outer_(std::exchange(remap.holder, holder)) {}
  ~CopiedFrom() { remap_.holder = outer_; }
  CopiedFrom(const CopiedFrom&) = delete;
  CopiedFrom& operator=(const CopiedFrom&) = delete;

 private:
  ObjectRemap& remap_;
  std::uint32_t outer_;
};

// The unread objects of the remaps, each once, placed on the pages of the
// source that reached them.
std::vector<pdf::UnreadObject> placed_unread_objects(const pdf::CosDocument& source,
                                                     std::vector<pdf::UnreadObject> unread);

// Stores the object under the next free number (generation 0) and returns
// the number; stream data that lies in another document's bytes gets its
// own copy.
std::uint32_t insert_new_object(pdf::CosDocument& document, pdf::CosObject object);

// Copies a value of the source into the target; indirect objects it reaches
// are copied as new objects. `own_id` is the id the copy will be stored
// under when it is an indirect object itself. Fails with "the pages refer
// to objects nested more than 256 levels deep", or with the attachment
// message for a stream whose key the source was opened without.
OrganizeResult<pdf::CosObject> copy_page_objects(ObjectRemap& remap, pdf::CosDocument& target,
                                                 const pdf::CosObject& object,
                                                 std::optional<pdf::CosObjectId> own_id = {});

// The new id of a source object, copying it the first time. One that
// cannot be read is copied as null and recorded in `remap.unread`.
OrganizeResult<pdf::CosObjectId> copy_referenced_object(ObjectRemap& remap,
                                                        pdf::CosDocument& target,
                                                        pdf::CosObjectId source_id);

// Whether a field action (SubmitForm or ResetForm) names only fields that
// are not kept, so that it is replaced by null. Never with no kept set.
bool is_cut_action(const ObjectRemap& remap, const pdf::CosObject& value);

// Run after copying annotations: sets /P from `annotation_pages` (new
// annotation id to target page), re-aims /Dest and GoTo actions at the
// target's pages (removing those whose page was not copied, counted in
// `jumps_left_behind`), cuts field
// actions, copies other actions, and removes an /A that is not a
// dictionary in the source.
OrganizeResult<void> fix_copied_annotations(ObjectRemap& remap, pdf::CosDocument& target,
                                            const ObjectIdMap& annotation_pages);

// A destination of the source re-aimed at a target page through page_map:
// names, dictionaries and references followed (at most four indirections);
// nothing when its page was not copied.
std::optional<pdf::CosObject> rewrite_destination(ObjectRemap& remap, const pdf::CosObject& value,
                                                  std::uint32_t hops = 0);

}  // namespace varnosta::organize
