/*
 * Answers small read-only questions about a document's pages and annotations, leaving page listing
 * to the content library.
 */
#include "annot/annotation_queries.hpp"

#include "content/pages.hpp"

namespace varnosta::annot {

std::vector<pdf::CosObjectId> list_pages_in_order(const pdf::CosDocument& document) {
  return content::list_page_ids(document);
}

// Resolves F first, since it may be an indirect reference. A missing or non-integer F reads as 0,
// so no flag bit is set.
std::int64_t read_annotation_flags(const pdf::CosDocument& document,
                                   const pdf::CosDictionary& annotation) {
  const pdf::CosObject* flags = annotation.get("F");
  if (flags == nullptr) return 0;
  const pdf::SharedObject value = pdf::resolve_object(document, *flags);
  return pdf::object_as_integer(*value).value_or(0);
}

std::expected<bool, AnnotationError> classify_annotation_kind(const pdf::CosDocument&,
                                                              const pdf::CosDictionary&) {
  return std::unexpected(AnnotationError::not_available("telling Fill & Sign comments apart"));
}

}  // namespace varnosta::annot
