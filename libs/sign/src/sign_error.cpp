/*
 * Turns lower-level failures into SignError values and renders them as text. The kind chosen when
 * an error is built decides which fixed prefix text() later puts before the message, so messages
 * are stored without that prefix.
 */
#include "sign/sign_error.hpp"

#include "sign/digest_algorithm.hpp"

namespace varnosta::sign {

SignError SignError::from_der(pkcs7::DerError error) {
  switch (error.kind) {
    case pkcs7::DerErrorKind::Malformed: return malformed(std::move(error.message));
    case pkcs7::DerErrorKind::NotSupported: return not_supported(std::move(error.message));
    case pkcs7::DerErrorKind::WrongPassword: return wrong_password();
    // Other has no counterpart here, so its message is passed on through plain().
    case pkcs7::DerErrorKind::Other: break;
  }
  return plain(std::move(error.message));
}

SignError SignError::unusable_digest(std::string_view oid) {
  if (const auto name = broken_digest_name(oid)) return {SignErrorKind::BrokenDigest, std::string(*name), {}};
  return not_supported("digest " + std::string(oid));
}

std::string SignError::text() const {
  switch (kind) {
    // The nested PDF error words itself; message serves only when none is held.
    case SignErrorKind::Pdf: return pdf ? pdf->text() : message;
    case SignErrorKind::Malformed: return "malformed data: " + message;
    case SignErrorKind::NotSupported: return "not supported: " + message;
    case SignErrorKind::BrokenDigest: return "broken hash algorithm: " + message;
    case SignErrorKind::WrongPassword: return "the password is incorrect";
    case SignErrorKind::Message: break;
  }
  return message;
}

}  // namespace varnosta::sign
