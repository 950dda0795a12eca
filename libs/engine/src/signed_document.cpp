#include "engine/signed_document.hpp"

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/revision_queries.hpp"
#include "pdf/value_helpers.hpp"
#include "sign/listing.hpp"
#include "sign/readers.hpp"
#include "xfa/form_fonts.hpp"

namespace varnosta::engine {

namespace {

std::optional<pdf::CosObjectId> catalog_id(const pdf::CosDocument& document) {
  return pdf::dict_get_reference(document.trailer(), "Root");
}

// Whether the signature `entry` names grants usage rights: its references
// name the UR3 transform (UR in files of PDF 1.5) and no other, as the
// granting program writes them (ISO 32000-1, 12.8.2.3). One whose reference
// is DocMDP or FieldMDP, or that has none, signs the author's document.
bool grants_usage_rights(const pdf::CosDocument& document, const pdf::CosObject& entry) {
  const pdf::SharedObject signature = pdf::resolve_object(document, entry);
  const pdf::CosDictionary* dict = signature ? signature->dictionary_or_stream_dict() : nullptr;
  const pdf::CosObject* reference = dict != nullptr ? dict->get("Reference") : nullptr;
  if (reference == nullptr) return false;
  const pdf::SharedObject references = pdf::resolve_object(document, *reference);
  const pdf::CosArray* array = references ? references->as_array() : nullptr;
  if (array == nullptr || array->size() == 0) return false;
  for (const pdf::CosObject& element : *array) {
    const pdf::SharedObject item = pdf::resolve_object(document, element);
    const pdf::CosDictionary* transform = item ? item->dictionary_or_stream_dict() : nullptr;
    const std::optional<std::string_view> method =
        transform != nullptr ? pdf::dict_get_name(*transform, "TransformMethod") : std::nullopt;
    if (!method || (*method != "UR3" && *method != "UR")) return false;
  }
  return true;
}

}  // namespace

pdf::CosObjectIdSet usage_rights_signatures(const pdf::CosDocument& document) {
  pdf::CosObjectIdSet ids;
  const std::optional<pdf::CosObjectId> root = catalog_id(document);
  if (!root) return ids;
  const pdf::SharedObject catalog = pdf::get_object(document, root->number, root->generation);
  const pdf::CosDictionary* dict = catalog ? catalog->dictionary_or_stream_dict() : nullptr;
  const pdf::CosObject* perms = dict != nullptr ? dict->get("Perms") : nullptr;
  if (perms == nullptr) return ids;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *perms);
  const pdf::CosDictionary* entries = resolved ? resolved->dictionary_or_stream_dict() : nullptr;
  if (entries == nullptr) return ids;
  for (const std::string_view key : {"UR3", "UR"}) {
    const pdf::CosObject* entry = entries->get(key);
    const pdf::CosObjectId* id = entry != nullptr ? entry->as_reference() : nullptr;
    if (id != nullptr && grants_usage_rights(document, *entry)) ids.insert(*id);
  }
  if (ids.empty()) return ids;
  // A signature a signature field holds is its signer's, whatever else
  // names it: one named from /Perms as well is not set aside as usage rights.
  for (const sign::SignatureField& field : sign::list_signature_fields(document).fields) {
    const pdf::CosObject* value = field.dictionary.get("V");
    if (const pdf::CosObjectId* id = value != nullptr ? value->as_reference() : nullptr) ids.erase(*id);
  }
  return ids;
}

bool usage_rights_grant(const pdf::CosDocument& document, std::span<const UsageRight> rights) {
  const pdf::CosObjectIdSet signatures = usage_rights_signatures(document);
  if (signatures.empty()) return false;
  for (const pdf::CosObjectId& id : signatures) {
    const pdf::SharedObject signature = pdf::get_object(document, id.number, id.generation);
    const pdf::CosDictionary* dict = signature ? signature->dictionary_or_stream_dict() : nullptr;
    const pdf::CosObject* reference = dict != nullptr ? dict->get("Reference") : nullptr;
    if (reference == nullptr) return false;
    const pdf::SharedObject references = pdf::resolve_object(document, *reference);
    const pdf::CosArray* array = references ? references->as_array() : nullptr;
    if (array == nullptr) return false;
    // What any of its references grants (one, as the granting program
    // writes it).
    const auto granted = [&](const UsageRight& right) {
      for (const pdf::CosObject& element : *array) {
        const pdf::SharedObject item = pdf::resolve_object(document, element);
        const pdf::CosDictionary* transform = item ? item->dictionary_or_stream_dict() : nullptr;
        const pdf::CosObject* params = transform != nullptr ? transform->get("TransformParams") : nullptr;
        const pdf::SharedObject resolved = params != nullptr ? pdf::resolve_object(document, *params) : nullptr;
        const pdf::CosDictionary* values = resolved ? resolved->dictionary_or_stream_dict() : nullptr;
        const pdf::CosObject* listed = values != nullptr ? values->get(right.key) : nullptr;
        const pdf::SharedObject names = listed != nullptr ? pdf::resolve_object(document, *listed) : nullptr;
        const pdf::CosArray* list = names ? names->as_array() : nullptr;
        if (list == nullptr) continue;
        for (const pdf::CosObject& name : *list) {
          if (name.is_name(right.name)) return true;
        }
      }
      return false;
    };
    for (const UsageRight& right : rights) {
      if (!granted(right)) return false;
    }
  }
  return true;
}

bool drop_usage_rights(pdf::CosDocument& document) {
  // A UR3 or UR entry whose signature is not usage rights is the author's.
  const pdf::CosObjectIdSet signatures = usage_rights_signatures(document);
  if (signatures.empty()) return false;
  const std::optional<pdf::CosObjectId> root = catalog_id(document);
  if (!root) return false;
  const pdf::SharedObject catalog = pdf::get_object(document, root->number, root->generation);
  if (!catalog || catalog->as_dictionary() == nullptr) return false;
  pdf::CosObject changed = pdf::clone_object(*catalog);
  if (!xfa::remove_usage_rights(document, *changed.as_dictionary())) return false;
  pdf::set_object(document, root->number, root->generation, std::move(changed));
  // Their signatures, referenced from nowhere else, are freed: a file
  // written whole leaves them out, and an update that kept them in its
  // object table would leave a signature with contents that every later
  // reading takes for the author's.
  for (const pdf::CosObjectId& id : signatures) pdf::delete_object(document, id.number, id.generation);
  return true;
}

bool document_is_signed(const pdf::CosDocument& document) { return document_is_signed(document, {}); }

bool document_is_signed(const pdf::CosDocument& document,
                        const pdf::CosObjectIdSet& set_aside_too) {
  pdf::CosObjectIdSet set_aside = usage_rights_signatures(document);
  set_aside.insert(set_aside_too.begin(), set_aside_too.end());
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
