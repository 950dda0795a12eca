// What a run of deletions knows of the whole file (AnnotationDeletions),
// shared by the deletions of comments and of links.
#pragma once

#include "annot/annotation_deletions.hpp"
#include "annot/annotation_error.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/comment_ties.hpp"
#include "pdf/document.hpp"
#include "pdf/structure_tree.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace varnosta::annot {

struct AnnotationDeletions::State {
  using Counts = std::unordered_map<pdf::CosObjectId, std::uint32_t, pdf::CosObjectIdHash>;

  // What one page's entries contributed to the maps, taken back when the
  // page is read again.
  struct PageTies {
    pdf::CosObjectId page;
    std::optional<pdf::CosObjectId> array;
    std::vector<pdf::CosObjectId> listed;
    std::vector<pdf::CosObjectId> named;
    std::vector<std::pair<pdf::CosObjectId, pdf::CosObjectId>> ties;
  };

  std::expected<std::vector<pdf::CosObjectId>, AnnotationError> numbered;
  std::expected<std::vector<pdf::CosObjectId>, AnnotationError> ordered;
  std::vector<PageTies> pages;
  std::unordered_map<pdf::CosObjectId, std::size_t, pdf::CosObjectIdHash> slot_of;
  // An id to the slots of the pages whose entries name it, each with how
  // often.
  std::unordered_map<pdf::CosObjectId, std::unordered_map<std::size_t, std::uint32_t>,
                     pdf::CosObjectIdHash>
      named_by;
  // An id to the comments and pop-ups whose counted IRT or Parent names it.
  std::unordered_map<pdf::CosObjectId, Counts, pdf::CosObjectIdHash> children;
  // The referenced entries, with how many pages list each.
  Counts listed;
  // What the document's own actions and field list could name.
  ObjectIdSet document_named;
  // An Annots array held by reference to the slots of the pages that hold
  // it, and those that more than one holds.
  std::unordered_map<pdf::CosObjectId, std::vector<std::size_t>, pdf::CosObjectIdHash> array_pages;
  SharedAnnotArrays shared;
  // Where the structure tree tags annotations: the run's first deletion
  // that untags walks the tree, the second reads this.
  pdf::StructureReferenceIndex tags;

  // The slot of the page, read when it has none yet.
  std::size_t slot(pdf::CosDocument& document, pdf::CosObjectId page);
  // What the page's entries list and name, added to the maps.
  void read_page(pdf::CosDocument& document, std::size_t at);
  // What read_page added for the page, taken back.
  void forget_page(std::size_t at);
  // Both, after the page's list changed.
  void reread_page(pdf::CosDocument& document, std::size_t at) {
    forget_page(at);
    read_page(document, at);
  }
};

}  // namespace varnosta::annot
