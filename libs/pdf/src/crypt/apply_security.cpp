#include "pdf/apply_security.hpp"

#include "document/document_state.hpp"
#include "document/load_context.hpp"
#include "pdf/crypt.hpp"
#include "pdf/document.hpp"
#include "pdf/security_handler.hpp"

namespace varnosta::pdf {
namespace {

void delete_indirect_encrypt(CosDocument& document) {
  if (const auto ref = dict_get_reference(document.trailer(), "Encrypt")) {
    delete_object(document, ref->number, ref->generation);
  }
}

}  // namespace

void apply_security(CosDocument& document, const EncryptionRequest& request) {
  std::string file_id;
  bool keep_id = false;
  if (const CosObject* id = document.trailer().get("ID")) {
    const SharedObject array = resolve_object(document, *id);
    keep_id = array && array->as_array() != nullptr && array->as_array()->size() == 2;
  }
  if (keep_id) {
    file_id = first_file_id(document);
  } else {
    const base::SecureBytes fresh = derive_bytes(request.seed, "id", 16);
    file_id.assign(reinterpret_cast<const char*>(fresh.data()), fresh.size());
    document.set_trailer_entry("ID", CosObject::array({CosObject::string(file_id, true),
                                                       CosObject::string(file_id, true)}));
  }

  BuiltSecurity built = build_security(
      request, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(file_id.data()),
                                             file_id.size()));
  delete_indirect_encrypt(document);
  const std::uint32_t number = add_dictionary(document, std::move(built.encrypt));
  document.set_trailer_entry("Encrypt", CosObject::reference(number, 0));
  detail::DocumentState& s = detail::state(document);
  s.write_handler = std::move(built.handler);
  s.write_encrypt_object = number;
  s.write_handler_selector = 1;
}

void remove_encryption(CosDocument& document) {
  delete_indirect_encrypt(document);
  document.remove_trailer_entry("Encrypt");
  detail::DocumentState& s = detail::state(document);
  s.write_handler.reset();
  s.write_encrypt_object.reset();
  s.write_handler_selector = 1;
}

CosObject write_side_transform(const CosDocument& document, const CosObject& object,
                               std::optional<std::uint32_t> number, std::uint32_t written_number,
                               std::uint16_t generation) {
  if (document.write_handler_selector() == 0) {
    if (!document.security()) return object;
    if (number) {
      if (document.encrypt_object() && *document.encrypt_object() == *number) return object;
      const bool edited = document.objects().contains(*number);
      if (!edited && document.exempt_objects().contains(*number)) {
        return object;
      }
    }
    return crypt_object(document, *document.security(), object, written_number, generation,
                        CryptMode::EncryptAsOpened);
  }
  if (!document.write_handler()) {
    // The protection was taken off: a stream the file kept in the clear
    // under an /Identity crypt filter drops the filter with the rest of it.
    detail::LoadContext context;
    const detail::ResolutionScope scope(context);
    return without_crypt_filters(detail::guarded_resolver(context, document), object);
  }
  if (number && document.write_encrypt_object() && *document.write_encrypt_object() == *number) {
    return object;
  }
  return crypt_object(document, *document.write_handler(), object, written_number, generation,
                      CryptMode::EncryptApplied);
}

}  // namespace varnosta::pdf
