#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The six export formats as the shell and the engine worker both name them,
// and the other small rules of an export that both sides apply.
namespace tolvanesk::motor {

enum class ExportFormat : std::uint8_t { Word = 0, PowerPoint = 1, Html = 2, Rtf = 3, Markdown = 4, Excel = 5 };

struct ExportFormatInfo {
  ExportFormat format;
  std::string_view name;       // the canonical name: "docx", "pptx", "html", "rtf", "md", "xlsx"
  std::string_view extension;  // without the dot
  std::string_view label;      // the save dialog's filter label
};

const ExportFormatInfo& export_format_info(ExportFormat format);

// The format a header value names: the value trimmed of Unicode white space,
// its ASCII letters lower-cased, then compared with the accepted names
// ("docx" or "word", "pptx" or "powerpoint", "html" or "htm", "rtf", "md" or
// "markdown", "xlsx" or "excel"). Nothing for any other value.
std::optional<ExportFormat> export_format_by_name(std::string_view value);

// The engine's export kind of every format but Excel: Word 0, PowerPoint 1,
// HTML with its style sheet 2, RTF 4, Markdown 5.
std::uint8_t export_document_kind(ExportFormat format);

// Whether an extension (without its dot) is the format's, ignoring ASCII
// letter case; for HTML "htm" counts too.
bool export_extension_matches(ExportFormat format, std::string_view extension);

// Whether a language tag is kept: 2 to 35 characters, each an ASCII letter,
// a digit or "-".
bool is_export_language_tag(std::string_view tag);

// The file name a document is opened under: the part of the name after its
// last "/" or "\", trimmed of white space at both ends; "documento.pdf" when
// that is empty. The dispatcher and the export open every document under it.
std::string document_file_name(std::string_view name);

}  // namespace tolvanesk::motor
