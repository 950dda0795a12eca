// The write side of security: the refusals made before writing and the
// transform that encrypts each object written.
#include "writer/save_security.hpp"

#include "pdf/apply_security.hpp"
#include "pdf/security_handler.hpp"
#include "pdf/writer.hpp"

#include <limits>
#include <string>

namespace varnosta::pdf {
namespace {

// Marks an object that has no number in the document as opened; encrypt_object_for_save turns it
// into an empty optional.
constexpr std::uint32_t no_old_number = std::numeric_limits<std::uint32_t>::max();

PdfError missing_key_refusal(std::string_view what) {
  return PdfError::unsupported_security(
      std::string(what) +
      " without the password of the document's embedded files: open it with the password");
}

// True only when the document has a security handler and that handler holds no file key; a
// document without security gives false.
bool handler_without_key(const CosDocument& document) {
  return document.security() != nullptr && document.security()->file_key.empty();
}

// The crypt filter that a stream's /Filter names through a /Crypt entry
// ("Identity" when its parameters name none); nothing without one.
std::optional<std::string> named_crypt_filter(const CosDocument& document,
                                              const CosDictionary& dict) {
  const CosObject* filter_value = dict.get("Filter");
  if (filter_value == nullptr) return std::nullopt;
  const SharedObject filter = resolve_object(document, *filter_value);
  // The index of the first Crypt filter, kept because an array of /DecodeParms runs parallel to
  // the filters. With filters FlateDecode and Crypt it is 1, so the name comes from the second
  // parameter entry.
  std::optional<std::size_t> position;
  if (filter->is_name("Crypt")) {
    position = 0;
  } else if (const CosArray* filters = filter->as_array()) {
    for (std::size_t i = 0; i < filters->size() && !position; ++i) {
      if (resolve_object(document, (*filters)[i])->is_name("Crypt")) position = i;
    }
  }
  if (!position) return std::nullopt;
  std::string name = "Identity";
  const CosObject* parms_value = dict.get("DecodeParms");
  if (parms_value == nullptr) return name;
  const SharedObject parms = resolve_object(document, *parms_value);
  SharedObject slot;
  if (const CosArray* array = parms->as_array()) {
    // An array shorter than the filter list leaves the slot empty, and the name stays "Identity".
    if (*position < array->size()) slot = resolve_object(document, (*array)[*position]);
  } else if (parms->as_dictionary() != nullptr && *position == 0) {
    // A single dictionary stands for the first filter's parameters, so it counts only when Crypt
    // is in that place.
    slot = parms;
  }
  if (slot && slot->as_dictionary() != nullptr) {
    if (const CosObject* n = slot->as_dictionary()->get("Name")) {
      const SharedObject resolved = resolve_object(document, *n);
      if (const CosName* crypt_name = resolved->as_name()) name = crypt_name->bytes;
    }
  }
  return name;
}

bool weak_method(CryptMethod method) {
  return method == CryptMethod::Rc4 || method == CryptMethod::Aes128;
}

}  // namespace

// Selector 0 means that the document keeps the security it was opened with. With another value
// write_handler() decides, and null there means that the output is not encrypted.
bool writes_encrypted(const CosDocument& document) {
  return document.write_handler_selector() == 0 ? document.security() != nullptr
                                                : document.write_handler() != nullptr;
}

// Tells whether writing this stream would take the key that the handler lacks. A crypt filter
// named by the stream goes before its type; without one, /Type EmbeddedFile selects the embedded
// file method and other streams use the general stream method. A method of None needs no key, so
// such a stream can still be written.
bool needs_missing_key(const CosDocument& document, const CosDictionary& stream_dict) {
  if (!handler_without_key(document)) return false;
  const SecurityHandler& handler = *document.security();
  CryptMethod method = CryptMethod::None;
  if (const auto crypt = named_crypt_filter(document, stream_dict)) {
    method = crypt_method_for(handler, CryptTarget::NamedFilter, *crypt);
  } else {
    const CosObject* type_value = stream_dict.get("Type");
    const bool embedded =
        type_value != nullptr && resolve_object(document, *type_value)->is_name("EmbeddedFile");
    method = crypt_method_for(handler, embedded ? CryptTarget::EmbeddedFile : CryptTarget::Stream);
  }
  return method != CryptMethod::None;
}

PdfResult<void> check_security_for_save(const CosDocument& document) {
  if (!handler_without_key(document)) return {};
  // Without the key the document can only keep its present encryption, so a changed selector or a
  // trailer without /Encrypt is refused before the objects are looked at.
  if (document.write_handler_selector() != 0 || document.trailer().get("Encrypt") == nullptr) {
    return std::unexpected(missing_key_refusal("the document's security can't change"));
  }
  // Only slots that were set or replaced carry an object here; the other kinds leave the pointer
  // empty and are skipped. The scan stops at the first stream that would need the key.
  for (const auto& [number, slot] : document.objects()) {
    SharedObject object;
    if (const auto* set = std::get_if<SlotSet>(&slot)) object = set->object;
    if (const auto* replaced = std::get_if<SlotReplaced>(&slot)) object = replaced->object;
    if (!object) continue;
    const CosStream* stream = object->as_stream();
    if (stream != nullptr && needs_missing_key(document, stream->dict)) {
      return std::unexpected(missing_key_refusal("an edited or added embedded file can't be encrypted"));
    }
  }
  return {};
}

// The second condition matters when protection was removed: nothing is encrypted then, yet the
// selector is not 0, so the result is false.
bool writes_objects_unchanged(const CosDocument& document) {
  return !writes_encrypted(document) && document.write_handler_selector() == 0;
}

// The old number is the object's number in the opened document or no_old_number, and the new
// number is the one it is written under. Both go to the transform, since an object may be
// renumbered on the way out.
CosObject encrypt_object_for_save(const CosDocument& document, CosObject object,
                                  std::uint32_t old_number, std::uint32_t new_number,
                                  std::uint16_t generation) {
  // A document whose protection was taken off goes through the transform
  // too, which takes the crypt filters out of its streams.
  if (writes_objects_unchanged(document)) return object;
  const std::optional<std::uint32_t> number =
      old_number == no_old_number ? std::nullopt : std::optional<std::uint32_t>(old_number);
  return write_side_transform(document, object, number, new_number, generation);
}

namespace detail {

// Looks at the methods the handler declares and not at the objects, so a declared method is enough
// for the refusal even if no object uses it.
PdfResult<void> check_full_save_key(const CosDocument& document) {
  if (!handler_without_key(document)) return {};
  const SecurityHandler& handler = *document.security();
  bool weak = weak_method(handler.string_method) || weak_method(handler.stream_method) ||
              weak_method(handler.embedded_file_method);
  // Named crypt filters count too, because a stream can select one through its own /Filter.
  for (const auto& [name, method] : handler.filter_methods) weak = weak || weak_method(method);
  if (weak) {
    return std::unexpected(PdfError::unsupported_security(
        "the embedded files are encrypted and the document was opened without their password: "
        "open it with the password to save it in full"));
  }
  return {};
}

}  // namespace detail
}  // namespace varnosta::pdf
