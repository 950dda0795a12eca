#include "engine/signed_document.hpp"

#include "sign/signature_fields.hpp"

namespace varnosta::engine {

bool document_is_signed(const pdf::CosDocument& document) {
  for (const sign::SignatureField& field : sign::list_signature_fields(document)) {
    if (!field.value) continue;
    const pdf::CosDictionary* value = field.value->dictionary_or_stream_dict();
    if (value != nullptr && sign::read_signature_contents(document, *value)) return true;
  }
  pdf::ObjectIterator objects = pdf::iter_all_objects(document);
  while (const auto number = objects.next()) {
    const std::uint16_t generation = pdf::object_generation(document, *number);
    const pdf::SharedObject object = pdf::get_object(document, *number, generation);
    const pdf::CosDictionary* dict = object->as_dictionary();
    if (dict == nullptr) continue;
    const bool candidate = dict->get("ByteRange") != nullptr || sign::read_signature_subfilter(*dict);
    if (candidate && sign::read_signature_contents(document, *dict)) return true;
  }
  return false;
}

}  // namespace varnosta::engine
