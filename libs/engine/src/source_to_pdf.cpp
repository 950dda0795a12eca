#include "engine/source_to_pdf.hpp"

#include "crash_guard.hpp"
#include "create/images_to_pdf.hpp"
#include "create/new_document.hpp"
#include "create/office_conversion.hpp"
#include "create/text_to_pdf.hpp"
#include "engine/rewrite_document.hpp"
#include "engine/source_documents.hpp"
#include "fonts/font_embedding.hpp"
#include "fonts/script_runs.hpp"
#include "fonts/text_lines.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_handler.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>

namespace varnosta::engine {
namespace {

EngineError could_not_use(std::string_view name, SourceOpenErrorKind kind, std::string message = {}) {
  return EngineError::could_not_use(fmt::format("{}: {}", name, SourceOpenError{kind, std::move(message)}.text()));
}

// One page per picture of the file, each the picture's size in points (the
// longer side at most 14400), written in full.
std::expected<pdf::SharedBuffer, EngineError> image_file_document(const EngineSession& session,
                                                                 std::string_view file_name,
                                                                 std::span<const std::uint8_t> bytes,
                                                                 std::vector<std::string>& notes) {
  auto images = create::images_to_pdf(file_name, bytes);
  if (!images) {
    return std::unexpected(EngineError::detail(images.error().file_name, images.error().message));
  }
  for (const create::PreparedImage& image : *images) {
    for (const std::string& note : image.notes) notes.push_back(fmt::format("{}: {}", file_name, note));
  }
  auto document = create::images_document(std::move(*images), create::file_stem(file_name));
  if (!document) return std::unexpected(EngineError::detail(std::string(file_name), document.error()));
  return rewrite_document(session.clock, *document);
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string without_form_feeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\f') out += c;
  }
  return out;
}

// The first character of the line, control characters apart, that the face
// cannot draw.
std::optional<char32_t> first_undrawable(std::span<const std::uint8_t> face, std::string_view line) {
  std::string drawn;
  for (std::size_t pos = 0; pos < line.size();) {
    const char32_t c = base::decode_utf8_lossy(line, pos);
    if (!is_control(c)) base::append_utf8(drawn, c);
  }
  if (fonts::font_covers_text(face, drawn)) return std::nullopt;
  for (std::size_t pos = 0; pos < drawn.size();) {
    const std::size_t start = pos;
    const char32_t c = base::decode_utf8_lossy(drawn, pos);
    if (!fonts::font_covers_text(face, drawn.substr(start, pos - start))) return c;
  }
  return std::nullopt;
}

// Pages of text in Helvetica when WinAnsiEncoding holds every character,
// else in the built-in Inter face when it draws them all.
std::expected<pdf::SharedBuffer, EngineError> text_document(const EngineSession& session,
                                                            std::string_view file_name,
                                                            std::span<const std::uint8_t> bytes,
                                                            std::vector<std::string>& notes) {
  const std::string text = create::decode_text_file(bytes);
  const std::string title = create::file_stem(file_name);
  bool builtin_face = false;
  if (fonts::first_non_win_ansi_char(without_form_feeds(text))) {
    const auto faces = fonts::builtin_inter_faces(false);
    std::size_t number = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      ++number;
      const std::string_view line = std::string_view(text).substr(start, end - start);
      std::optional<char32_t> missing;
      if (faces.empty()) {
        std::size_t pos = 0;
        while (pos < line.size() && !missing) {
          const char32_t c = base::decode_utf8_lossy(line, pos);
          if (!is_control(c)) missing = c;
        }
      } else {
        missing = first_undrawable(faces.front().data, line);
      }
      if (missing) {
        std::string character;
        base::append_utf8(character, *missing);
        return std::unexpected(EngineError::detail(fmt::format(
            "neither Helvetica nor the bundled Inter face can draw \"{}\" (U+{:04X}) in the text (line {}); "
            "only Latin, Greek and Cyrillic letters can be written there for now",
            create::escape_text_for_message(character), static_cast<std::uint32_t>(*missing), number)));
      }
      start = end + 1;
    }
    builtin_face = true;
  }
  auto document = create::text_to_pdf(title, text, builtin_face);
  if (!document) return std::unexpected(EngineError::detail(std::move(document.error())));
  for (const std::string& note : create::text_notes(text)) notes.push_back(fmt::format("{}: {}", file_name, note));
  return rewrite_document(session.clock, *document);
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
    const pdf::SharedBuffer& bytes, std::vector<std::string>* notes) {
  std::vector<std::string> told;
  auto converted = run_guarded([&]() -> std::expected<pdf::SharedBuffer, EngineError> {
    const std::string name(file_name);
    switch (kind) {
      case 0: {
        auto opened = open_source_pdf(file_name, bytes, std::nullopt);
        if (!opened) return std::unexpected(std::move(opened.error()));
        return bytes;
      }
      case 1: return image_file_document(session, file_name, *bytes, told);
      case 2: return text_document(session, file_name, *bytes, told);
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
  if (notes != nullptr) notes->insert(notes->end(), told.begin(), told.end());
  return std::move(**converted);
}

}  // namespace varnosta::engine
