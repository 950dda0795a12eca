#pragma once

#include "pdf/document.hpp"
#include "sign/signature_report.hpp"

#include <vector>

// Signature validation.
//
// Validation is not part of this build: no signature is reported as
// validated. Whether a document is signed is told by the signature fields
// (listing.hpp, readers.hpp), which the engine reads itself.
namespace varnosta::sign {

std::vector<SignatureReport> validate_signatures(const pdf::CosDocument& document,
                                                 const pdf::SharedBuffer& bytes,
                                                 const ValidationSettings& first,
                                                 const ValidationSettings& second);

}  // namespace varnosta::sign
