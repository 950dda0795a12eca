/*
 * Answers questions about export formats from two constant tables, one with a row per format and
 * one with the accepted spellings, and applies the small text rules for language tags and document
 * names. Nothing here keeps mutable state, so the functions can be called in any order.
 */
#include "motor-protocol/export_format.hpp"

#include "base/utf8.hpp"

#include <array>

namespace tolvanesk::motor {

namespace {

// Indexed by the enumerator's value in export_format_info, so the rows must stay in enum order; a
// swapped row would silently give another format's extension and label.
constexpr std::array<ExportFormatInfo, 6> formats = {{
    {ExportFormat::Word, "docx", "docx", "Documento do Word"},
    {ExportFormat::PowerPoint, "pptx", "pptx", "Apresentação do PowerPoint"},
    {ExportFormat::Html, "html", "html", "Página HTML"},
    {ExportFormat::Rtf, "rtf", "rtf", "Texto RTF"},
    {ExportFormat::Markdown, "md", "md", "Markdown"},
    {ExportFormat::Excel, "xlsx", "xlsx", "Planilha do Excel"},
}};

struct Alias {
  std::string_view name;
  ExportFormat format;
};

// Spellings must be lower case here, because the value is lowered before the comparison: " Word "
// becomes "word" and matches, while a row "Word" never could.
constexpr std::array<Alias, 11> accepted = {{
    {"docx", ExportFormat::Word},
    {"word", ExportFormat::Word},
    {"pptx", ExportFormat::PowerPoint},
    {"powerpoint", ExportFormat::PowerPoint},
    {"html", ExportFormat::Html},
    {"htm", ExportFormat::Html},
    {"rtf", ExportFormat::Rtf},
    {"md", ExportFormat::Markdown},
    {"markdown", ExportFormat::Markdown},
    {"xlsx", ExportFormat::Excel},
    {"excel", ExportFormat::Excel},
}};

}  // namespace

const ExportFormatInfo& export_format_info(ExportFormat format) { return formats[static_cast<std::size_t>(format)]; }

std::optional<ExportFormat> export_format_by_name(std::string_view value) {
  const std::string name = base::ascii_lower(base::trim_white_space(value));
  for (const Alias& a : accepted) {
    if (a.name == name) return a.format;
  }
  return std::nullopt;
}

// The engine's numbers skip 3, so a cast of the enumerator would be wrong from RTF on (3 against
// 4). Excel gives 0, the same as Word, so callers must tell Excel apart beforehand.
std::uint8_t export_document_kind(ExportFormat format) {
  switch (format) {
    case ExportFormat::Word: return 0;
    case ExportFormat::PowerPoint: return 1;
    case ExportFormat::Html: return 2;
    case ExportFormat::Rtf: return 4;
    case ExportFormat::Markdown: return 5;
    case ExportFormat::Excel: break;
  }
  return 0;
}

bool export_extension_matches(ExportFormat format, std::string_view extension) {
  if (base::eq_ignore_ascii_case(extension, export_format_info(format).extension)) return true;
  return format == ExportFormat::Html && base::eq_ignore_ascii_case(extension, "htm");
}

// Checks length and characters only, not the tag's structure: "pt-BR" passes, "pt_BR" fails on the
// underscore, and "--" passes.
bool is_export_language_tag(std::string_view tag) {
  if (tag.size() < 2 || tag.size() > 35) return false;
  for (char c : tag) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string document_file_name(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  // With a trailing separator, as in "dir/", slash + 1 equals the size; substr allows that and
  // gives an empty view, which leads to the default name.
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::string_view trimmed = base::trim_white_space(last);
  return trimmed.empty() ? std::string("documento.pdf") : std::string(trimmed);
}

}  // namespace tolvanesk::motor
