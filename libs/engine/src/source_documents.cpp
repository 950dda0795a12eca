#include "engine/source_documents.hpp"

#include "crash_guard.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_handler.hpp"

#include <fmt/format.h>

namespace varnosta::engine {
namespace {

enum class WrongPasswordAs : std::uint8_t { Own, Message };

std::expected<pdf::CosDocument, SourceOpenError> open_source(const pdf::SharedBuffer& bytes,
                                                             WrongPasswordAs wrong) {
  auto opened = run_guarded([&] {
    return pdf::open_document(bytes, pdf::SecurityCredentials::none(), pdf::max_decode_limit);
  });
  if (!opened) {
    return std::unexpected(SourceOpenError{SourceOpenErrorKind::Message, "the file could not be read"});
  }
  if (*opened) return std::move(**opened);
  const pdf::PdfError& error = opened->error();
  if (error.kind == pdf::PdfErrorKind::PasswordRequired) {
    return std::unexpected(SourceOpenError{SourceOpenErrorKind::PasswordProtected, {}});
  }
  if (error.kind == pdf::PdfErrorKind::WrongPassword && wrong == WrongPasswordAs::Own) {
    return std::unexpected(SourceOpenError{SourceOpenErrorKind::WrongPassword, {}});
  }
  return std::unexpected(SourceOpenError{SourceOpenErrorKind::Message, error.text()});
}

bool allows_copying_pages(const pdf::CosDocument& source, const pdf::CosDocument& target) {
  const pdf::EffectivePermissions p = pdf::effective_permissions(source.security().get());
  if (p.access != pdf::DocumentAccess::UserPassword) return true;
  const auto flags = static_cast<std::uint32_t>(p.permissions);
  const std::uint32_t assemble = p.revision >= 3 ? 0x400 : 0x8;
  if ((flags & assemble) == 0) return false;
  if ((flags & 0x10) != 0) return true;
  return target.security() && source.security()->params == target.security()->params;
}

EngineError with_name(std::string_view name, const SourceOpenError& error) {
  return EngineError::could_not_use(fmt::format("{}: {}", name, error.text()));
}

}  // namespace

std::string SourceOpenError::text() const {
  switch (kind) {
    case SourceOpenErrorKind::PasswordProtected:
      return "it is password-protected";
    case SourceOpenErrorKind::WrongPassword:
      return "the password is wrong";
    case SourceOpenErrorKind::CopyingNotAllowed:
      return "its security settings don't allow copying pages";
    case SourceOpenErrorKind::Message:
      return message;
  }
  return message;
}

std::expected<pdf::CosDocument, EngineError> open_page_source(std::string_view name,
                                                              const pdf::SharedBuffer& bytes,
                                                              const pdf::CosDocument& target) {
  auto opened = open_source(bytes, WrongPasswordAs::Own);
  if (!opened) return std::unexpected(with_name(name, opened.error()));
  if (!allows_copying_pages(*opened, target)) {
    return std::unexpected(with_name(name, SourceOpenError{SourceOpenErrorKind::CopyingNotAllowed, {}}));
  }
  return std::move(*opened);
}

std::expected<pdf::CosDocument, SourceOpenError> open_comment_source(const pdf::SharedBuffer& bytes) {
  return open_source(bytes, WrongPasswordAs::Message);
}

std::expected<pdf::CosDocument, EngineError> source_error_with_name(
    std::expected<pdf::CosDocument, SourceOpenError> result, std::string_view name) {
  if (!result) return std::unexpected(with_name(name, result.error()));
  return std::move(*result);
}

}  // namespace varnosta::engine
