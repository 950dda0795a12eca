#include "engine/source_to_pdf.hpp"

#include "crash_guard.hpp"
#include "create/images_to_pdf.hpp"
#include "create/new_document.hpp"
#include "create/office_conversion.hpp"
#include "engine/rewrite_document.hpp"
#include "engine/source_documents.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_handler.hpp"

#include <fmt/format.h>

namespace varnosta::engine {
namespace {

EngineError could_not_use(std::string_view name, SourceOpenErrorKind kind, std::string message = {}) {
  return EngineError::could_not_use(fmt::format("{}: {}", name, SourceOpenError{kind, std::move(message)}.text()));
}

// One page per picture of the file, each the picture's size in points (the
// longer side at most 14400), written in full.
std::expected<pdf::SharedBuffer, EngineError> images_document(const EngineSession& session,
                                                              std::string_view file_name,
                                                              std::span<const std::uint8_t> bytes) {
  auto images = create::images_to_pdf(file_name, bytes);
  if (!images) {
    return std::unexpected(EngineError::detail(images.error().file_name, images.error().message));
  }
  pdf::CosDocument document = pdf::new_document();
  auto tree = create::new_document_page_tree(document);
  if (!tree) return std::unexpected(EngineError::detail(std::string(file_name), tree.error()));
  create::IccStreamCache cache;
  for (auto& image : *images) {
    const auto [width, height] = create::image_page_size(image);
    const pdf::CosObjectId id = create::add_image_xobject(document, std::move(image), cache);
    pdf::CosDictionary xobjects;
    pdf::dict_set(xobjects, "Im0", pdf::CosObject(id));
    pdf::CosDictionary resources;
    pdf::dict_set(resources, "XObject", pdf::CosObject::dictionary(std::move(xobjects)));
    const std::string content = fmt::format("q {:.3f} 0 0 {:.3f} 0 0 cm /Im0 Do Q\n", width, height);
    create::add_page_with_content(*tree, document, std::move(resources),
                                  pdf::ByteBuffer(content.begin(), content.end()), width, height);
  }
  if (auto finished = create::finish_page_tree(*tree, document); !finished) {
    return std::unexpected(EngineError::detail(std::string(file_name), finished.error()));
  }
  create::set_producer_info(document, create::file_stem(file_name));
  return rewrite_document(session.clock, document);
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
    const EngineSession& session, std::uint8_t kind, std::string_view file_name,
    const pdf::SharedBuffer& bytes) {
  auto converted = run_guarded([&]() -> std::expected<pdf::SharedBuffer, EngineError> {
    const std::string name(file_name);
    switch (kind) {
      case 0: {
        auto opened = open_source_pdf(file_name, bytes, std::nullopt);
        if (!opened) return std::unexpected(std::move(opened.error()));
        return bytes;
      }
      case 1: return images_document(session, file_name, *bytes);
      case 2:
        return std::unexpected(
            EngineError::detail(name, "turning text files into PDF is not available in this build"));
      case 3: {
        auto office = create::convert_office_file(file_name, *bytes, create::office_run_limits());
        if (!office) return std::unexpected(EngineError::detail(std::move(office.error())));
        auto pdf = std::make_shared<const pdf::ByteBuffer>(std::move(*office));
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
