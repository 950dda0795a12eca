#include "sign/sign_error.hpp"

namespace varnosta::sign {

SignError SignError::from_der(pkcs7::DerError error) {
  switch (error.kind) {
    case pkcs7::DerErrorKind::Malformed: return malformed(std::move(error.message));
    case pkcs7::DerErrorKind::NotSupported: return not_supported(std::move(error.message));
    case pkcs7::DerErrorKind::WrongPassword: return wrong_password();
    case pkcs7::DerErrorKind::Other: break;
  }
  return plain(std::move(error.message));
}

std::string SignError::text() const {
  switch (kind) {
    case SignErrorKind::Pdf: return pdf ? pdf->text() : message;
    case SignErrorKind::Malformed: return "malformed data: " + message;
    case SignErrorKind::NotSupported: return "not supported: " + message;
    case SignErrorKind::WrongPassword: return "the password is incorrect";
    case SignErrorKind::Message: break;
  }
  return message;
}

}  // namespace varnosta::sign
