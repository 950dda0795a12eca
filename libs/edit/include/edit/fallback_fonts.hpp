#pragma once

#include "edit/edit_error.hpp"
#include "edit/text_piece_encoder.hpp"
#include "fonts/fallback_type3.hpp"
#include "fonts/script_runs.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Characters that a paragraph's font cannot draw, drawn from a built-in face
// as Type 3 glyphs: the glyph procedures, the fonts with their ToUnicode
// maps (VNLatin, VNHebrew, VNJapanese under the keys VNLat, VNHe, VNJp), and
// the text mapped onto them.
namespace varnosta::edit {

using fonts::fallback_glyph_procedure;
using fonts::FallbackFontSet;
using fonts::FallbackGlyph;
using fonts::max_fallback_glyphs_per_font;

// The glyphs as Type 3 fonts of at most `per_font` glyphs each (clamped to
// 1..240), added to the Font resource dictionary under fresh names.
std::expected<FallbackFontSet, pdf::PdfError> write_fallback_type3_fonts(pdf::CosDocument& document,
                                                                         pdf::CosDictionary& font_resources,
                                                                         const fonts::BuiltinFace& face,
                                                                         bool hebrew,
                                                                         std::span<const FallbackGlyph> glyphs,
                                                                         std::uint64_t per_font);

using fonts::fallback_tounicode_text;

// The text as runs of one-byte codes, one per change of font; a variation
// selector is a piece of its own with spacing 0. None when a character is
// not in the set.
std::optional<std::vector<EncodedPiece>> encode_with_fallback_fonts(const FallbackFontSet& set,
                                                                    std::string_view text);

class FallbackFontEncoder final : public TextPieceEncoder {
 public:
  // The set is borrowed for the encoder's life.
  explicit FallbackFontEncoder(const FallbackFontSet& set) : set_(set) {}
  std::optional<std::vector<EncodedPiece>> encode_pieces(std::string_view text) const override {
    return encode_with_fallback_fonts(set_, text);
  }

 private:
  const FallbackFontSet& set_;
};

// The glyphs of a text's distinct characters, from its fallback faces for
// the style class (0 sans serif, 1 serif, 2 monospaced) and the weight,
// before anything is written: what the fonts will hold and each glyph's
// advance. The first face that draws every character draws them all;
// when none does, each character comes from the first face that has it,
// one plan per face. Characters that no face draws are refused with
// `missing_message` (by default the refusals of the fallback faces).
struct FallbackGlyphPlan {
  fonts::BuiltinFace face;
  bool hebrew = false;
  std::vector<FallbackGlyph> glyphs;
  std::uint64_t per_font = max_fallback_glyphs_per_font;
};
std::expected<std::vector<FallbackGlyphPlan>, EditError> plan_fallback_glyphs(
    std::string_view text, std::uint8_t style_class, bool bold, std::uint64_t per_font,
    const std::function<std::string(std::span<const char32_t>)>& missing_message = {});
// The planned glyphs written as Type 3 fonts into the Font resource
// dictionary.
std::expected<FallbackFontSet, EditError> write_fallback_plan(pdf::CosDocument& document,
                                                              pdf::CosDictionary& font_resources,
                                                              const FallbackGlyphPlan& plan);
// Several plans written one after the other, as one set (font numbers in
// the order written).
std::expected<FallbackFontSet, EditError> write_fallback_plans(pdf::CosDocument& document,
                                                               pdf::CosDictionary& font_resources,
                                                               std::span<const FallbackGlyphPlan> plans);

// The Type 3 fallback fonts for a whole text: its glyphs planned as above,
// every distinct character drawn, the fonts added to the Font resource
// dictionary. Refusals are the messages of the fallback faces.
std::expected<FallbackFontSet, EditError> type3_fallback_font(pdf::CosDocument& document,
                                                              pdf::CosDictionary& font_resources,
                                                              std::string_view text, std::uint8_t style_class,
                                                              bool bold, std::uint64_t per_font);

bool is_variation_selector(char32_t c);

}  // namespace varnosta::edit
