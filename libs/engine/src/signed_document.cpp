#include "engine/signed_document.hpp"

#include "pdf/revision_queries.hpp"
#include "pdf/value_helpers.hpp"
#include "sign/listing.hpp"
#include "sign/readers.hpp"

namespace varnosta::engine {

bool document_is_signed(const pdf::CosDocument& document) { return document_is_signed(document, {}); }

bool document_is_signed(const pdf::CosDocument& document, const pdf::CosObjectIdSet& set_aside) {
  for (const sign::SignatureField& field : sign::list_signature_fields(document).fields) {
    if (!sign::has_signature_value(document, field.dictionary)) continue;
    const pdf::CosObject* entry = field.dictionary.get("V");
    if (const pdf::CosObjectId* id = entry->as_reference(); id != nullptr && pdf::object_id_set_contains(set_aside, *id)) {
      continue;
    }
    const pdf::SharedObject value = pdf::resolve_object(document, *entry);
    const pdf::CosDictionary* signature = value->dictionary_or_stream_dict();
    if (signature != nullptr && sign::read_signature_contents(document, *signature)) return true;
  }
  pdf::ObjectIterator objects = pdf::iter_all_objects(document);
  while (const auto number = objects.next()) {
    const std::uint16_t generation = pdf::object_generation(document, *number);
    if (pdf::object_id_set_contains(set_aside, pdf::CosObjectId{*number, generation})) continue;
    const pdf::SharedObject object = pdf::get_object(objects.fork(), *number, generation);
    const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    const bool candidate = dict->get("ByteRange") != nullptr || sign::read_signature_subfilter(*dict);
    if (candidate && sign::read_signature_contents(objects.fork().document(), *dict)) return true;
  }
  // Objects of the streams left undecoded for the file's allowance were
  // not seen, and one of them may be a signature: the file is taken as
  // signed rather than rewritten over it.
  return pdf::object_streams_past_allowance(document);
}

}  // namespace varnosta::engine
