#include "engine/source_to_pdf.hpp"

#include "crash_guard.hpp"
#include "create/office_conversion.hpp"
#include "engine/source_documents.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_handler.hpp"

#include <fmt/format.h>

namespace varnosta::engine {
namespace {

EngineError could_not_use(std::string_view name, SourceOpenErrorKind kind, std::string message = {}) {
  return EngineError::could_not_use(fmt::format("{}: {}", name, SourceOpenError{kind, std::move(message)}.text()));
}

}  // namespace

std::expected<pdf::CosDocument, EngineError> open_source_pdf(
    std::string_view file_name, const pdf::SharedBuffer& bytes,
    const std::optional<std::string_view>& password) {
  auto opened = run_guarded([&] {
    pdf::SecurityCredentials credentials = password
                                               ? pdf::SecurityCredentials::with_password(*password)
                                               : pdf::SecurityCredentials::none();
    return pdf::open_document(bytes, std::move(credentials), pdf::max_decode_limit);
  });
  if (!opened) {
    return std::unexpected(could_not_use(file_name, SourceOpenErrorKind::Message, "the file could not be read"));
  }
  if (!*opened) {
    const pdf::PdfError& error = opened->error();
    if (error.kind == pdf::PdfErrorKind::PasswordRequired) {
      return std::unexpected(could_not_use(file_name, SourceOpenErrorKind::PasswordProtected));
    }
    if (error.kind == pdf::PdfErrorKind::WrongPassword) {
      return std::unexpected(could_not_use(file_name, SourceOpenErrorKind::WrongPassword));
    }
    return std::unexpected(could_not_use(file_name, SourceOpenErrorKind::Message, error.text()));
  }
  pdf::CosDocument document = std::move(**opened);
  const pdf::EffectivePermissions p = pdf::effective_permissions(document.security().get());
  if (p.access == pdf::DocumentAccess::UserPassword) {
    const auto flags = static_cast<std::uint32_t>(p.permissions);
    const std::uint32_t assemble = p.revision >= 3 ? 1024 : 8;
    if ((flags & assemble) == 0 || (flags & 16) == 0) {
      return std::unexpected(could_not_use(file_name, SourceOpenErrorKind::CopyingNotAllowed));
    }
  }
  return document;
}

std::expected<pdf::SharedBuffer, ConversionFailure> convert_office_to_pdf(
    const EngineSession&, std::uint8_t kind, std::string_view file_name,
    const pdf::SharedBuffer& bytes) {
  auto converted = run_guarded([&]() -> std::expected<pdf::SharedBuffer, EngineError> {
    const std::string name(file_name);
    switch (kind) {
      case 0: {
        auto opened = open_source_pdf(file_name, bytes, std::nullopt);
        if (!opened) return std::unexpected(std::move(opened.error()));
        return bytes;
      }
      case 1:
        return std::unexpected(
            EngineError::detail(name, "turning images into PDF is not available in this build"));
      case 2:
        return std::unexpected(
            EngineError::detail(name, "turning text files into PDF is not available in this build"));
      case 3: {
        auto converted = create::convert_office_file(file_name, *bytes, create::office_run_limits());
        if (!converted) return std::unexpected(EngineError::detail(std::move(converted.error())));
        auto pdf = std::make_shared<const pdf::ByteBuffer>(std::move(*converted));
        auto opened = open_source_pdf(file_name, pdf, std::nullopt);
        if (!opened) return std::unexpected(std::move(opened.error()));
        return pdf::SharedBuffer(pdf);
      }
      default:
        return std::unexpected(
            EngineError::detail(name, "this kind of file can't be turned into PDF"));
    }
  });
  if (!converted) return std::unexpected(ConversionCrash{std::move(converted.error())});
  if (!*converted) return std::unexpected(std::move(converted->error()));
  return std::move(**converted);
}

}  // namespace varnosta::engine
