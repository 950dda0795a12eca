#pragma once

#include "funcoes/fonte_do_documento/apoio.hpp"
#include "funcoes/fonte_do_documento/estilo.hpp"
#include "funcoes/fonte_do_documento/imagem.hpp"
#include "funcoes/fonte_do_documento/truetype.hpp"
#include "motor-protocol/motor_error.hpp"
#include "tolvanesk-motor/motor_request.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The fonte-do-documento operation: its report of built fonts and its
// variation form, which re-issues a font it built with other metrics.
namespace tolvanesk::motor {

// The fonts of one answer: their objects and their files one after another.
struct FontAccumulator {
  std::vector<nlohmann::json> fontes;
  std::vector<std::uint8_t> bytes;
};

// A finite number as itself, NaN and infinities as null: JSON has no word for them.
nlohmann::json finite_or_null(double v);
// One code point as UTF-8 text.
std::string code_point_text(std::uint32_t code);

// Appends the font's object and file; the new font's index.
std::size_t add_built_font(FontAccumulator& out, const BuiltFontFile& file, const BuiltFont& base);
// add_built_font for each variant file, in order; their indices.
std::vector<std::size_t> add_variant_fonts(FontAccumulator& out, std::span<const BuiltFontFile> variants,
                                           const BuiltFont& base);
// (line, variant index) pairs as (line, font index), in their order. A
// variant index past the list breaks the analysis' invariant and aborts.
std::vector<std::pair<std::uint64_t, std::size_t>> line_font_overrides(
    std::span<const std::pair<std::uint64_t, std::uint64_t>> pairs, std::span<const std::size_t> variant_indices);
nlohmann::json char_number_pairs_json(std::span<const std::pair<std::uint32_t, double>> pairs);
nlohmann::json json_opt_string(const std::optional<std::string>& text);

// Where the raster step found one line: its baseline and left ink edge.
struct LineFinding {
  bool found = false;
  double base = 0;
  double esquerda = 0;
};

// The analysis of a page's two faces, with one finding and one text a line.
struct FacePairAnalysis {
  std::vector<LineFinding> lines;
  std::vector<std::string> texts;
  std::optional<FontFaceAnalysis> regular;
  std::optional<FontFaceAnalysis> bold;
};

struct DocumentFontReport {
  nlohmann::json report;            // fontes, comum, negrito, porLinha, posicoes, textos
  std::vector<std::uint8_t> bytes;  // the fonts' files one after another
};

// The report of the built faces: every font with its file's place in the
// bytes, the font of each line (by its bold flag), positions and texts.
DocumentFontReport build_document_font(const FacePairAnalysis& analysis, std::span<const SampleLine> lines);

// The reference through which the analysis reads a checked fallback font;
// it borrows the font, which must outlive it.
std::optional<ReferenceFont> fallback_font_view(const std::optional<CheckedFallbackFont>& checked);

// The glyph of every character of `ordem` in a font this operation wrote,
// read by direct offsets; nothing when the file is not laid out that way.
std::optional<std::vector<BuiltGlyph>> read_built_font_glyphs(std::span<const std::uint8_t> file,
                                                             std::u32string_view ordem);

// The variation form: the font of `base` with other ascender, descender and
// indent width.
MotorResult<MotorOutput> document_font_operation(std::span<const ByteView> files, const nlohmann::json& options);

// One face's fallback font option: none, the checked font, or the message.
MotorResult<std::optional<CheckedFallbackFont>> read_fallback_font_option(const nlohmann::json* value,
                                                                          std::span<const ByteView> files);

// Every line measured (regular or bold reference by its bold flag), then
// the regular and the bold face analysed from their lines' glyphs.
FacePairAnalysis analyse_font_faces(const PageImage& image, std::span<const SampleLine> lines,
                                    const ReferenceFont* regular, const ReferenceFont* bold);

}  // namespace tolvanesk::motor
