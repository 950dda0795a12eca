#pragma once

#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

// The commands of varnosta-edit, shared with the tests that compare what
// they read with outside tools. Pages count from 1.
namespace varnosta::edit_tool {

// One JSON object a line: the page's runs, lines or paragraphs.
std::expected<std::string, std::string> runs_json(const pdf::CosDocument& document, std::uint64_t page);
std::expected<std::string, std::string> lines_json(const pdf::CosDocument& document, std::uint64_t page);
std::expected<std::string, std::string> paragraphs_json(const pdf::CosDocument& document, std::uint64_t page);

// The paragraphs' texts of the pages, a blank line between paragraphs and a
// form feed after each page; all pages without a range.
std::expected<std::string, std::string> document_text(const pdf::CosDocument& document,
                                                       std::optional<std::pair<std::uint64_t, std::uint64_t>> pages);

// "horizontal" or "vertical" for the page's font resource.
std::expected<std::string, std::string> font_encoding(const pdf::CosDocument& document, std::uint64_t page,
                                                      const std::string& font_name);

}  // namespace varnosta::edit_tool
