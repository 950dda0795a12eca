#include "open_with_password.hpp"

#include "pdf/open_document.hpp"

namespace brenvik {

namespace pdf = varnosta::pdf;

std::expected<pdf::CosDocument, OpenError> open_with_password(
    const pdf::SharedBuffer& bytes, const std::optional<std::string_view>& password) {
  pdf::SecurityCredentials credentials = password
                                             ? pdf::SecurityCredentials::with_password(*password)
                                             : pdf::SecurityCredentials::none();
  auto document = pdf::open_document(bytes, std::move(credentials), pdf::max_decode_limit);
  if (document) return std::move(*document);
  const pdf::PdfError& error = document.error();
  switch (error.kind) {
    case pdf::PdfErrorKind::PasswordRequired:
      return std::unexpected(OpenError::password_required());
    case pdf::PdfErrorKind::WrongPassword:
      return std::unexpected(password ? OpenError::wrong_password()
                                      : OpenError::password_required());
    case pdf::PdfErrorKind::UnsupportedSecurity:
      return std::unexpected(OpenError::unsupported("encryption not supported: " + error.message));
    default:
      return std::unexpected(OpenError::not_readable(error.text()));
  }
}

}  // namespace brenvik
