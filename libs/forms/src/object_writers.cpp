/*
 * Rewrites the dictionary of an indirect object by copy, edit and store. Each writer changes a
 * private copy and puts it back under the same number and generation as its last step, so an error
 * before that leaves the document as it was.
 */
#include "forms/object_writers.hpp"

namespace varnosta::forms {
namespace {

using pdf::CosObject;

pdf::PdfResult<CosObject> owned_copy(const pdf::CosDocument& document, pdf::CosObjectId id) {
  CosObject object = *pdf::get_object(document, id.number, id.generation);
  if (object.as_dictionary() == nullptr && object.as_stream() == nullptr) {
    return std::unexpected(pdf::PdfError::not_a_dictionary(id));
  }
  return object;
}

}  // namespace

pdf::PdfResult<void> write_object_dictionary(pdf::CosDocument& document, pdf::CosObjectId id,
                                             pdf::CosDictionary dictionary) {
  auto object = owned_copy(document, id);
  if (!object) return std::unexpected(std::move(object.error()));
  // A stream keeps its data and only swaps its dictionary; a plain dictionary is replaced whole.
  if (pdf::CosStream* stream = object->as_stream()) {
    stream->dict = std::move(dictionary);
  } else {
    *object = CosObject::dictionary(std::move(dictionary));
  }
  return pdf::replace_object(document, id.number, id.generation, std::move(*object));
}

pdf::PdfResult<void> set_catalog_acroform(pdf::CosDocument& document, pdf::CosObjectId catalog,
                                          pdf::CosDictionary acroform) {
  auto object = owned_copy(document, catalog);
  if (!object) return std::unexpected(std::move(object.error()));
  pdf::CosStream* stream = object->as_stream();
  // The dereference holds because owned_copy refused whatever is neither a stream nor a
  // dictionary.
  pdf::CosDictionary& dict = stream != nullptr ? stream->dict : *object->as_dictionary();
  pdf::dict_set(dict, "AcroForm", CosObject::dictionary(std::move(acroform)));
  return pdf::replace_object(document, catalog.number, catalog.generation, std::move(*object));
}

}  // namespace varnosta::forms
