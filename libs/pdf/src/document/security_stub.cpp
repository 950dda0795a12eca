// Opening and loading without a security handler: the form used until the
// Standard security handler is part of the build.
#include "pdf/security_hooks.hpp"

namespace varnosta::pdf {

PdfResult<void> read_security_handler(CosDocument& document, const CosObject& encrypt_value,
                                      SecurityCredentials credentials) {
  (void)credentials;
  SharedObject resolved = resolve_object(document, encrypt_value);
  if (resolved->dictionary_or_stream_dict() != nullptr) {
    return std::unexpected(
        PdfError::unsupported_security("encryption is not available in this build"));
  }
  add_document_notice(document,
                      "the trailer names an /Encrypt dictionary that does not exist; reading the "
                      "file as unencrypted");
  dict_remove(document.trailer, "Encrypt");
  return {};
}

CosObject decrypt_loaded_object(const CosDocument& document, std::uint32_t number,
                                std::uint16_t generation, CosObject object) {
  (void)document;
  (void)number;
  (void)generation;
  return object;
}

}  // namespace varnosta::pdf
