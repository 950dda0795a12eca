#pragma once

#include "content/content_operation.hpp"
#include "edit/edit_error.hpp"
#include "edit/text_model.hpp"
#include "edit/thai_rows.hpp"
#include "pdf/document.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnosta::fonts {
struct PdfFont;
}

// The writers of the pieces of styled text that need their own: shaped
// runs placed glyph by glyph in a Span with their ActualText, the private
// spans that mark line breaks, and fallback text written word by word.
namespace varnosta::edit {

struct ShapedSpan {
  const pdf::CosDocument* document = nullptr;
  const pdf::CosDictionary* font_resources = nullptr;  // the page's /Font
  const ShapedThaiRow* row = nullptr;
  std::span<const ShapedRunGlyph> glyphs;  // one per glyph of the row, in order
  std::string_view text;
  std::array<double, 6> matrix{1, 0, 0, 1, 0, 0};
  double size = 0;
  bool thai = false;
};

// Appends BT ... ET of the run in a Span; the writer state's font becomes
// the first glyph's and its size the run's (spacing and rise are left as
// they were). The run's width in text space units.
std::expected<double, EditError> write_shaped_span(std::vector<content::ContentOperation>& ops,
                                                   const ShapedSpan& span, TextStateSummary& state);

// An empty VNSoft span with its count /N (1 past the counts) where the
// break is soft, else an empty VNHard span.
void write_break_span(std::vector<content::ContentOperation>& ops, std::span<const std::uint8_t> soft,
                      std::span<const std::uint64_t> counts, std::size_t position);

// The text in the fallback font, cut after every white-space character,
// with [adjustment] TJ after each piece that ends in white space when the
// adjustment is finite and not 0.
std::expected<std::vector<content::ContentOperation>, EditError> write_fallback_words(
    const fonts::PdfFont& font, std::string_view text, double font_size, double space_advance, double char_spacing,
    double word_spacing, double adjustment);

struct PieceRun {
  std::string key;
  double start = 0, end = 0;
  friend bool operator==(const PieceRun&, const PieceRun&) = default;
};

// The pieces laid end to end from `start_x`, scaled to `target_width`, and
// merged where neighbours share a key.
std::vector<PieceRun> scaled_piece_runs(std::span<const double> advances, std::string_view default_key,
                                        std::span<const std::optional<std::string>> keys, double target_width,
                                        double start_x);

inline constexpr std::string_view shaped_font_missing_message = "shaped font is missing";
std::expected<const fonts::PdfFont*, EditError> shaped_font_or_refuse(
    const std::map<std::string, fonts::PdfFont>& fonts, std::string_view name);
bool text_has_thai(std::string_view text);
std::size_t count_white_space(std::string_view text);

}  // namespace varnosta::edit
