/*
 * Turns the content of one structure element into an artifact and takes the element out of the
 * tree. Everything that can be checked without editing is checked first: the tag must be
 * reachable, hold only marked content on its own page, share none of it and be listed once by its
 * parent. After that the page content is rewritten, and then the parent tree, the parent's K and
 * the tag's P are updated. Helpers here also serve the code for figures.
 */
#include "a11y/content_artifact.hpp"

#include "a11y/artifact_rewrite.hpp"
#include "a11y/object_edit.hpp"
#include "a11y/parent_tree.hpp"
#include "a11y/structure_tree.hpp"
#include "content/content_walk.hpp"
#include "content/pages.hpp"

#include <set>

namespace varnosta::a11y {
namespace {

using pdf::CosObject;
using pdf::CosObjectId;

// An S entry is what tells a structure element from the other kinds of kid: marked-content and
// object references are dictionaries without S, and a plain MCID is an integer. Arrays are
// searched entry by entry, and the search stops at the first element found.
bool holds_element(const pdf::CosDocument& document, const CosObject& kids) {
  if (const CosObjectId* ref = kids.as_reference()) {
    const pdf::SharedObject object = pdf::get_object(document, ref->number, ref->generation);
    const pdf::CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
    return dict != nullptr && pdf::dict_find(*dict, "S").has_value();
  }
  if (const auto* dict = kids.as_dictionary()) return pdf::dict_find(*dict, "S").has_value();
  if (const auto* array = kids.as_array()) {
    for (const CosObject& entry : *array) {
      if (holds_element(document, entry)) return true;
    }
  }
  return false;
}

std::expected<void, ArtifactError> refuse(ArtifactErrorKind kind) {
  return std::unexpected(ArtifactError::of(kind));
}

}  // namespace

bool kids_hold_element(const pdf::CosDocument& document, const CosObject& kids) {
  return holds_element(document, kids);
}

// Returns a copy of the parent's kids without the tag and leaves the document as it is. Kids of 5
// 0 R, 7 0 R and 9 0 R without tag 7 give 5 0 R and 9 0 R. A K that is just the tag's reference
// gives an empty array; a missing K, or any other single value, is refused.
std::expected<pdf::CosArray, ArtifactError> parent_kids_without(const pdf::CosDocument& document,
                                                                CosObjectId parent, CosObjectId tag) {
  const pdf::SharedObject object = pdf::get_object(document, parent.number, parent.generation);
  const pdf::CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
  const CosObject* kids = dict ? dict->get("K") : nullptr;
  if (kids == nullptr) return std::unexpected(ArtifactError::of(ArtifactErrorKind::NoRemovableParent));
  if (const CosObjectId* ref = kids->as_reference(); ref != nullptr && *ref == tag) return pdf::CosArray{};
  const pdf::CosArray* array = kids->as_array();
  if (array == nullptr) return std::unexpected(ArtifactError::of(ArtifactErrorKind::NoRemovableParent));
  pdf::CosArray kept;
  std::size_t listed = 0;
  for (const CosObject& entry : *array) {
    const CosObjectId* ref = entry.as_reference();
    if (ref != nullptr && *ref == tag) {
      ++listed;
    } else {
      kept.push_back(pdf::clone_object(entry));
    }
  }
  // Zero matches mean that the P entry names a parent that does not list the tag. Two or more mean
  // that the tag has several places in the tree. Both are refused.
  if (listed != 1) return std::unexpected(ArtifactError::of(ArtifactErrorKind::NotListedOnce));
  return kept;
}

// Replaces the whole K entry, so the caller passes the complete list of kids and not just a change
// to it.
pdf::PdfResult<void> store_kids(pdf::CosDocument& document, CosObjectId id, CosObject value) {
  return change_object(document, id, [&](pdf::CosDictionary& dict) { pdf::dict_set(dict, "K", std::move(value)); });
}

pdf::PdfResult<void> remove_parent_link(pdf::CosDocument& document, CosObjectId id) {
  return change_object(document, id, [](pdf::CosDictionary& dict) { pdf::dict_remove(dict, "P"); });
}

// The steps up to the rewrite only read, so a refusal there leaves the document unchanged. Keep
// new checks above the rewrite for the same reason.
std::expected<void, ArtifactError> mark_content_artifact(pdf::CosDocument& document,
                                                         CosObjectId tag,
                                                         const content::PageListLimits& limits) {
  if (!find_struct_tree_root(document)) return refuse(ArtifactErrorKind::NoTags);
  const std::vector<StructElementRecord> records = collect_structure_elements(document);
  const StructElementRecord* record = nullptr;
  // The tag is looked up among the collected elements and not fetched by number, so an object that
  // the tree does not reach is refused. The record also carries the page that the element works
  // with.
  for (const StructElementRecord& r : records) {
    if (r.id == tag) {
      record = &r;
      break;
    }
  }
  if (record == nullptr) return std::unexpected(ArtifactError::not_reachable_tag(tag.number));
  // Child elements would drop out of the tree together with this tag, so they must be dealt with
  // first.
  if (const CosObject* kids = record->dict.get("K"); kids != nullptr && kids_hold_element(document, *kids)) {
    return refuse(ArtifactErrorKind::HasChildElements);
  }
  std::set<CosObjectId> objects;
  add_object_references(document, record->dict, objects);
  if (!objects.empty()) return refuse(ArtifactErrorKind::HoldsObjectReference);
  const std::vector<PagedMcid> listed = direct_mcids_with_pages(document, record->dict, record->page);
  if (listed.empty()) return refuse(ArtifactErrorKind::NoDirectContent);
  if (!record->page) return refuse(ArtifactErrorKind::NoPage);
  content::PageListCut cut = content::PageListCut::None;
  const std::vector<content::PageEntry> pages = content::list_pages(document, limits, cut);
  const content::PageEntry* page = nullptr;
  for (const content::PageEntry& p : pages) {
    if (p.id == *record->page) {
      page = &p;
      break;
    }
  }
  // When the list was cut, the page may lie beyond the cut, so the caller is told about the limit.
  // Only a complete list proves that the page is not there.
  if (page == nullptr && cut != content::PageListCut::None)
    return std::unexpected(ArtifactError::page_list_cut(content::page_list_cut_text(cut, limits)));
  if (page == nullptr) return refuse(ArtifactErrorKind::NoPage);
  const auto parent = pdf::dict_get_reference(record->dict, "P");
  if (!parent) return refuse(ArtifactErrorKind::NoRemovableParent);
  // The new kids are worked out before any edit, though they are stored near the end. A parent
  // that cannot give up the tag is thus found while the document is still untouched.
  auto kids = parent_kids_without(document, *parent, tag);
  if (!kids) return std::unexpected(std::move(kids.error()));
  const auto parts = load_page_content_parts(document, *page);
  if (!parts) return refuse(ArtifactErrorKind::PageTooComplex);
  // MCIDs are numbered per page: content listed on another page is not on
  // this one, whatever its number, so the tag's content cannot all be found.
  std::set<std::int64_t> mcids;
  for (const PagedMcid& m : listed) {
    if (m.page != record->page) return refuse(ArtifactErrorKind::ContentNotFound);
    mcids.insert(m.mcid);
  }
  // If another element lists one of these MCIDs, turning the content into an artifact would take
  // it from that element too.
  if (other_element_lists(document, records, tag, *record->page, mcids)) return refuse(ArtifactErrorKind::ContentShared);
  // The rewrite reports errors in the figure code's type. They are translated here: a PDF error is
  // passed on as it is, and a refusal becomes a parent tree message.
  auto outcome = rewrite_marked_content_as_artifact(document, *page, *parts, mcids, true);
  if (!outcome) {
    FigureTagError& error = outcome.error();
    if (error.pdf) return std::unexpected(ArtifactError::pdf_failure(std::move(*error.pdf)));
    return std::unexpected(ArtifactError::parent_tree_failed(tag_refusal_message(error)));
  }
  if (*outcome == ArtifactRewriteOutcome::NothingMarked) return refuse(ArtifactErrorKind::ContentNotFound);
  if (*outcome == ArtifactRewriteOutcome::Damaged) return refuse(ArtifactErrorKind::ContentDamaged);
  // StructParents is the page's key in the parent tree. A page without it has no entry to clear,
  // so the step is skipped.
  if (auto key = content::resolve_as_integer(page->dictionary.get("StructParents"), document)) {
    if (auto removed = parent_tree_result(remove_from_parent_tree(document, *key, tag)); !removed) return removed;
  }
  // K is stored as an array even when one kid or none is left.
  if (auto stored = store_kids(document, *parent, CosObject::array(std::move(*kids))); !stored) {
    return std::unexpected(ArtifactError::pdf_failure(std::move(stored.error())));
  }
  // The tag object stays in the document, but it no longer points to the parent that has stopped
  // listing it.
  if (auto unlinked = remove_parent_link(document, tag); !unlinked) {
    return std::unexpected(ArtifactError::pdf_failure(std::move(unlinked.error())));
  }
  return {};
}

}  // namespace varnosta::a11y
