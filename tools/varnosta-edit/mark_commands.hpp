#pragma once

#include "edit/page_edit_records.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The commands of varnosta-edit over the helpers of page marks and object
// edits. Pages count from 1.
namespace varnosta::edit_tool {

// A row shaped for the page's font resource: its road, glyph ids, x, y
// and advance.
std::expected<std::string, std::string> shape_json(const pdf::CosDocument& document, std::uint64_t page,
                                                   const std::string& font_name, const std::string& text);
// The page's leading white fill (or covering image), if any.
std::expected<std::string, std::string> fill_json(const pdf::CosDocument& document, std::uint64_t page);
// The document saved in full to the path.
std::expected<void, std::string> write_file(const pdf::CosDocument& document, const std::string& out_path);
// The page's thin strokes widened; the document written to the path. The
// forms the page draws are listed, not changed.
std::expected<std::string, std::string> fix_hairlines(pdf::CosDocument& document, std::uint64_t page,
                                                      double min_width, double target_width,
                                                      const std::string& out_path);
// The template expanded for a page.
std::expected<std::string, std::string> mark_text(const std::string& text, std::string_view page,
                                                  std::string_view count, std::string_view bates,
                                                  std::string_view date);

// Per page, each Contents element's VNMark kind, the wrap pairs and the
// nesting verdict, one JSON object a line.
std::expected<std::string, std::string> placed_json(const pdf::CosDocument& document);
// Every placed stream of the kind (HeaderFooter, Watermark, Background,
// PrinterMarks) taken off all pages; the document written to the path.
std::expected<std::string, std::string> remove_marks(pdf::CosDocument& document, std::string_view kind,
                                                     const std::string& out_path);
// The content placed on top of the page under the kind; the document
// written to the path.
std::expected<std::string, std::string> place_content(pdf::CosDocument& document, std::uint64_t page,
                                                      std::string_view kind, const std::string& content,
                                                      const std::string& out_path);

// Printer marks on the pages (indices from 0; all when none), the
// document written to the path; the pages whose boxes grew, from 1.
std::expected<std::string, std::string> add_printer_marks(pdf::CosDocument& document,
                                                          const std::optional<std::vector<std::uint64_t>>& pages,
                                                          const edit::PrinterMarkSettings& settings, bool replace,
                                                          const std::string& out_path);

}  // namespace varnosta::edit_tool
