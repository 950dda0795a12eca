#pragma once

#include "annot/annotation_error.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <memory>

namespace varnosta::annot {

// Deletions one after another, as delete_annotation and delete_link make
// them, over what they would otherwise read over the whole file each time,
// read once: the pages, and for every object the pages whose entries name
// it (listing it, or by IRT, Parent, Popup or a Hide action), the comments
// and pop-ups tied to it by IRT or Parent, and what the document's own
// actions and field list could name. Each deletion reads and writes only
// the pages its annotations touch and brings the index up to date, so a
// run of deletions costs the file's size once. It holds while nothing but
// its deletions changes the document; after a refusal it is read again.
class AnnotationDeletions {
 public:
  explicit AnnotationDeletions(pdf::CosDocument& document);
  AnnotationDeletions(AnnotationDeletions&&) noexcept;
  AnnotationDeletions& operator=(AnnotationDeletions&&) noexcept;
  ~AnnotationDeletions();

  std::expected<void, AnnotationError> delete_annotation(pdf::CosDocument& document,
                                                         std::uint64_t page_index,
                                                         std::uint64_t annotation_index);
  std::expected<void, AnnotationError> delete_link(pdf::CosDocument& document,
                                                   std::uint64_t page_index,
                                                   std::uint64_t annotation_index);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace varnosta::annot
