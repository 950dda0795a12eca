#pragma once

#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

// The commands of varnosta-edit over the fonts and breaks of rewritten
// text. Pages count from 1.
namespace varnosta::edit_tool {

// A one-page document showing the text in the Type 3 fallback fonts
// written for it; the document written to the path; the fonts' names.
std::expected<std::string, std::string> fallback_line(std::string_view text, bool serif, bool bold,
                                                      const std::string& out_path);
// The line-break opportunities of the text, then its Unicode line breaks:
// two lines of byte offsets.
std::string break_offsets(std::string_view text);
// The font file loaded into the page under the asset policy; the document
// written to the path; the new resource name.
std::expected<std::string, std::string> load_font(pdf::CosDocument& document, std::uint64_t page,
                                                  const std::string& font_path, const std::string& out_path);

}  // namespace varnosta::edit_tool
