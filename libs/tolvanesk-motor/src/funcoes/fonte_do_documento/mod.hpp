#pragma once

#include "funcoes/fonte_do_documento/apoio.hpp"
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

// Appends the font's object and file; the new font's index.
std::size_t add_built_font(FontAccumulator& out, const BuiltFontFile& file, const BuiltFont& base);
nlohmann::json char_number_pairs_json(std::span<const std::pair<std::uint32_t, double>> pairs);
nlohmann::json json_opt_string(const std::optional<std::string>& text);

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

}  // namespace tolvanesk::motor
