/*
 * Turns a CryptError into readable text: a fixed sentence for a wrong password, and a prefix plus
 * the error's message for an unsupported handler or malformed dictionary.
 */
#include "pdf/crypt_error.hpp"

namespace varnosta::pdf {

std::string CryptError::text() const {
  switch (kind) {
    case CryptErrorKind::IncorrectPassword:
      return "the password is incorrect";
    case CryptErrorKind::UnsupportedHandler:
      return "unsupported security handler: " + message;
    case CryptErrorKind::MalformedDictionary:
      return "malformed encryption dictionary: " + message;
  }
  return {};
}

}  // namespace varnosta::pdf
