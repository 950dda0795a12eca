#pragma once

#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

// The commands of varnosta-edit over the helpers of page marks and object
// edits. Pages count from 1.
namespace varnosta::edit_tool {

// A row shaped for the page's font resource: its road, glyph ids, x, y
// and advance.
std::expected<std::string, std::string> shape_json(const pdf::CosDocument& document, std::uint64_t page,
                                                   const std::string& font_name, const std::string& text);
// The page's leading white fill (or covering image), if any.
std::expected<std::string, std::string> fill_json(const pdf::CosDocument& document, std::uint64_t page);
// The page's thin strokes widened; the document written to the path. The
// forms the page draws are listed, not changed.
std::expected<std::string, std::string> fix_hairlines(pdf::CosDocument& document, std::uint64_t page,
                                                      double min_width, double target_width,
                                                      const std::string& out_path);
// The template expanded for a page.
std::expected<std::string, std::string> mark_text(const std::string& text, std::string_view page,
                                                  std::string_view count, std::string_view bates,
                                                  std::string_view date);

}  // namespace varnosta::edit_tool
