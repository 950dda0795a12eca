#pragma once

#include "edit/styled_request.hpp"
#include "edit/text_model.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnosta::fonts {
struct PdfFont;
}

// Styled replacement text measured character by character, and the rules
// its line layout applies.
namespace varnosta::edit {

// One character of styled text: the style source whose line it takes its
// look from, its code point (10 for a line break; 13 for a carriage return
// before a line feed) and the font resource that draws it.
struct StyledChar {
  std::uint64_t source = 0;
  char32_t code = 0;
  std::string font_resource;
  friend bool operator==(const StyledChar&, const StyledChar&) = default;
};

// Space advances by font resource name, for one edit.
struct SpaceAdvanceCache {
  const pdf::CosDocument* document = nullptr;
  const pdf::CosDictionary* font_entries = nullptr;
  std::map<std::string, double> advances;
  // Fonts read from the page's entries by the search for a sister's space.
  std::uint64_t fonts_read = 0;
};

using PageFonts = std::map<std::string, std::shared_ptr<const fonts::PdfFont>>;

struct StyledMeasureContext {
  std::span<const TextLine> lines;  // by style source index
  const TextLine* default_line = nullptr;
  const PageFonts* fonts = nullptr;
  std::unordered_map<std::uint64_t, StyleRange> ranges;
  const StyledTextRequest* request = nullptr;
  std::optional<double> paragraph_size;
  SpaceAdvanceCache* spaces = nullptr;
  bool justified = false;
  std::map<std::uint64_t, double> fit_scales;

  const TextLine& line_of(std::uint64_t source) const;
  const StyleRange* range_of(std::uint64_t source) const;
};

double styled_char_width(const StyledMeasureContext& context, const StyledChar& c);
// The advance of each character of a run of one font and line: a ligature
// that shows characters its font has no code for alone (the "ff" of a
// subset without "f") is measured whole, its width the advance of its first
// character and 0 that of the others, as the run is written.
std::vector<double> styled_run_advances(const StyledMeasureContext& context,
                                        std::span<const StyledChar> run);
double cached_space_advance(SpaceAdvanceCache& cache, std::string_view resource, const fonts::PdfFont& font);
double space_advance_for_font(const pdf::CosDocument& document, const pdf::CosDictionary& font_entries,
                              const fonts::PdfFont& font, std::uint64_t* fonts_read = nullptr);
std::optional<double> font_space_width(const fonts::PdfFont& font);
double baseline_scale(const TextLine& line);

// Line-layout rules.
bool cannot_start_line(char32_t c);
bool cannot_end_line(char32_t c);
bool thai_break_allowed(std::string_view text, std::size_t position);

std::vector<bool> justified_lines(std::span<const std::vector<StyledChar>> lines,
                                  std::span<const std::uint64_t> hard_paragraphs,
                                  std::span<const std::uint8_t> row_alignments, std::uint8_t alignment,
                                  const std::vector<bool>& soft_wrapped);
std::vector<std::vector<std::optional<std::uint64_t>>> style_spaces_from_neighbours(
    std::vector<std::vector<StyledChar>>& lines, const PageFonts& fonts);
double largest_font_size(double start, std::span<const std::uint64_t> indices, std::span<const TextLine> lines,
                         std::span<const StyleRange> ranges);

}  // namespace varnosta::edit
