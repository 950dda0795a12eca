#include "annot/annotation_queries.hpp"

#include "content/page_list.hpp"

namespace varnosta::annot {

std::vector<pdf::CosObjectId> list_pages_in_order(const pdf::CosDocument& document) {
  return content::list_page_ids(document);
}

std::vector<pdf::CosObject> page_annotation_refs(const pdf::CosDocument& document,
                                                 pdf::CosObjectId page) {
  const pdf::SharedObject object = pdf::get_object(document, page.number, page.generation);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return {};
  const pdf::CosObject* annots = dict->get("Annots");
  if (annots == nullptr) return {};
  const pdf::SharedObject array = pdf::resolve_object(document, *annots);
  if (const pdf::CosArray* items = array->as_array()) return *items;
  return {};
}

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
