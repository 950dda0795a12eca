#pragma once

// Before the Rgb alias below: g++ takes the colour targets' Rgb, declared
// after it, for a shadowing declaration.
#include "edit/page_edit_records.hpp"
#include "edit/text_model.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The formatting one "Edit text" edit carries, and the working state of one
// paragraph rewrite.
namespace varnosta::edit {

using Rgb = std::array<double, 3>;

// 0 Helvetica, 1 Times, any other value Courier.
using StandardFamily = std::uint8_t;

struct FontChoice {
  bool bold = false;
  StandardFamily family = 0;
  bool italic = false;
  friend bool operator==(const FontChoice&, const FontChoice&) = default;
};

// One formatted stretch of the new text: byte offsets, end exclusive.
struct StyleRange {
  std::size_t start = 0;
  std::size_t end = 0;
  std::optional<FontChoice> font_choice;
  std::optional<std::string> font_resource;
  std::optional<double> font_size;
  std::optional<Rgb> fill_color;
  std::optional<bool> underline;
  std::optional<double> char_spacing;
  std::optional<double> horizontal_scale;  // percent
  friend bool operator==(const StyleRange&, const StyleRange&) = default;
};

// A stretch of text that takes its look from a line.
struct StyleSource {
  std::size_t start = 0;
  std::size_t end = 0;
  std::uint64_t line = 0;
  friend bool operator==(const StyleSource&, const StyleSource&) = default;
};

struct StyledTextRequest {
  std::uint8_t mark = 0;
  std::vector<StyleRange> ranges;
  std::optional<std::string> font_resource;
  std::optional<FontChoice> font_choice;
  std::optional<bool> bold;
  std::optional<double> font_size;
  std::optional<Rgb> fill_color;
  // 0 left, 1 centre, 2 right, 3 justified, 4 the paragraph's own.
  std::uint8_t alignment = 4;
  std::vector<std::uint8_t> row_alignments;
  std::optional<bool> underline;
  std::optional<double> line_spacing;
  std::optional<double> char_spacing;
  std::optional<double> horizontal_scale;  // percent
  std::optional<std::pair<double, double>> offset;
  std::optional<double> width;
  std::optional<Rgb> cover_color;
  std::vector<StyleSource> sources;
  std::optional<std::pair<double, double>> cover_span;
  friend bool operator==(const StyledTextRequest&, const StyledTextRequest&) = default;
};

// Field by field, in declaration order.
bool styled_requests_equal(const StyledTextRequest& a, const StyledTextRequest& b);

struct RewriteContext {
  std::vector<TextLine> lines;
  TextParagraph paragraph;
  std::uint64_t page_index = 0;
  std::uint64_t paragraph_index = 0;
};

}  // namespace varnosta::edit
