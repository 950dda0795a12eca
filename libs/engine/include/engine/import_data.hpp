#pragma once

#include "engine/engine_error.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "xfa/xfa_error.hpp"
#include "xfa/data_import.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// Telling what a data file is when the document has XFA packets.
namespace varnosta::engine {

// The file is text: its decoded text.
struct XfaDataCandidate {
  std::string text;
  friend bool operator==(const XfaDataCandidate&, const XfaDataCandidate&) = default;
};
// The file could not be taken as text: why.
struct NotText {
  std::string message;
  friend bool operator==(const NotText&, const NotText&) = default;
};
// The file begins with "%FDF".
struct FdfData {
  friend bool operator==(const FdfData&, const FdfData&) = default;
};
// The document has no XFA packets; the file was not looked at.
struct NoXfa {
  friend bool operator==(const NoXfa&, const NoXfa&) = default;
};
using ImportDataKind = std::variant<XfaDataCandidate, NotText, FdfData, NoXfa>;

ImportDataKind classify_import_data(bool has_xfa_packets, std::span<const std::uint8_t> bytes);

// The encoding an XML declaration in the first 256 bytes names, trimmed and
// with its ASCII letters lower-cased.
std::optional<std::string> read_xml_encoding_label(std::string_view text);

// Whether the text's root element is XFA data rather than form data for
// the exchange (xfdf, fields, html, body or an empty local name are not).
bool is_xfa_data_xml(std::string_view text);

// The import's outcome, or WriteFailed with the XFA error's text.
std::expected<xfa::ImportOutcome, EngineError> xfa_import_error(
    std::expected<xfa::ImportOutcome, xfa::XfaError> result);

// The text a notice shows for user text: tab, line feed and carriage return
// as backslash sequences, other control characters as "\u{hex}", cut at 200
// characters followed by "…".
std::string escape_notice_text(std::string_view text);

// Adds the notice about comments imported without the appearance the file
// gave them (nothing for an empty list).
void note_comments_without_appearance(pdf::CosDocument& document,
                                      std::span<const std::string> descriptions);

}  // namespace varnosta::engine
