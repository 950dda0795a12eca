#pragma once

#include "engine/engine_error.hpp"
#include "engine/engine_session.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Turning an input file into PDF bytes.
namespace varnosta::engine {

// A crash inside the conversion, with its text.
struct ConversionCrash {
  std::string text;
};

using ConversionFailure = std::variant<EngineError, ConversionCrash>;

// The PDF bytes of an input file of the given kind (0 PDF, 1 image, 2 text,
// 3 office document). A PDF is checked and passed through unchanged; an
// image file becomes one page per picture; an office document is converted
// by LibreOffice in a sandbox and its output checked the same way. The text
// conversion is not part of this build and answers Detail "{name}: ... is
// not available in this build". What the conversion changed that the
// person is to be told (an animated picture's later frames, a text's NUL
// characters) goes to `notes` when it is given.
std::expected<pdf::SharedBuffer, ConversionFailure> convert_office_to_pdf(
    const EngineSession& session, std::uint8_t kind, std::string_view file_name,
    const pdf::SharedBuffer& bytes, std::vector<std::string>* notes = nullptr);

// The source opened without a password, or CouldNotUse "{name}: {reason}"
// (password-protected, wrong password, the file could not be read, the
// object layer's text, or no right to copy its pages).
std::expected<pdf::CosDocument, EngineError> open_source_pdf(
    std::string_view file_name, const pdf::SharedBuffer& bytes,
    const std::optional<std::string_view>& password);

}  // namespace varnosta::engine
