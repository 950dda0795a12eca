#pragma once

#include "export/layout.hpp"

#include <string>
#include <string_view>

// The plain-text exports: Markdown and RTF over the document's layout.
namespace varnosta::exports {

// Control characters dropped, tab and line breaks as spaces, and a
// backslash before each of ! # & * < > [ \ ] _ ` | ~.
std::string escape_markdown_text(std::string_view text);

// The text's core wrapped in * ** *** delimiters when both ends may take
// them, in <em>/<strong> tags otherwise; white space stays outside.
std::string markdown_emphasis(std::string_view text, bool bold, bool italic, bool open_ok, bool close_ok);

std::string write_markdown(std::span<const ExportPageObject> pages);
std::string write_rtf(std::span<const ExportPageObject> pages);

}  // namespace varnosta::exports
