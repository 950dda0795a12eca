#pragma once

#include "pdf/document.hpp"
#include "pdf/pdf_error.hpp"
#include "pdf/security_credentials.hpp"

#include <cstdint>

// The points where the security handler meets opening and loading.
namespace varnosta::pdf {

// Reads the trailer's /Encrypt value, authenticates and installs the
// handler in the document.
PdfResult<void> read_security_handler(CosDocument& document, const CosObject& encrypt_value,
                                      SecurityCredentials credentials);

// The object with its strings and stream data decrypted for its number and
// generation; unchanged when the document has no handler or the object is
// stored in the clear.
CosObject decrypt_loaded_object(const CosDocument& document, std::uint32_t number,
                                std::uint16_t generation, CosObject object);

}  // namespace varnosta::pdf
