#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace varnosta::pkcs7 {

// The purposes of an extended key usage, in dotted form, under which a
// certificate may sign documents: any purpose, e-mail protection, code
// signing, document signing (RFC 9336), and the document-signing purposes
// of a reader vendor's trust programme and of an operating-system vendor.
inline constexpr std::array<std::string_view, 6> document_signing_purposes = {
    "2.5.29.37.0",          "1.3.6.1.5.5.7.3.4",    "1.3.6.1.5.5.7.3.3",
    "1.3.6.1.5.5.7.3.36",   "1.2.840.113583.1.1.5", "1.3.6.1.4.1.311.10.3.12"};

inline bool is_document_signing_purpose(std::string_view oid) {
  return std::ranges::find(document_signing_purposes, oid) != document_signing_purposes.end();
}

}  // namespace varnosta::pkcs7
