#include "brenvik/open_error.hpp"

namespace brenvik {

std::string open_error_text(const OpenError& error) {
  switch (error.kind) {
    case OpenErrorKind::NotReadable:
      return "the file is not a readable PDF: " + error.message;
    case OpenErrorKind::PasswordRequired:
      return "the document is protected by a password";
    case OpenErrorKind::WrongPassword:
      return "the password is incorrect";
    case OpenErrorKind::Unsupported:
      return error.message;
  }
  return error.message;
}

}  // namespace brenvik
