#pragma once

#include "funcoes/assinatura/fontes_da_pagina.hpp"
#include "funcoes/texto/registros.hpp"

#include "fonts/pdf_font.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

// The summary of one page font for the editor page: style flags, descriptor
// metrics, advance widths, and what the embedded program tells of its names,
// rights notice and a few telling letters.
namespace tolvanesk::motor {

enum class FontProgramKind : std::uint8_t { Type1, Cff, Sfnt };
std::string_view font_program_kind_name(FontProgramKind kind);

struct FontProgramAnalysis {
  std::vector<std::string> names;
  std::optional<std::string> notice;
  std::map<char32_t, GlyphShape> shapes;
  std::set<char32_t> covered;
};

// The letters whose shapes are drawn, tried in this order.
inline constexpr std::u32string_view shape_letters = U"xHaegRnosdhpbtkyrmcfuvwilQGMWEABCDP";
inline constexpr std::size_t shape_limit = 12;

// What the program shows of itself; the candidates are the letters to draw,
// in order. A program that does not read leaves the analysis empty (or,
// for CFF and Type 1, with its notice only).
FontProgramAnalysis analyse_font_program(std::span<const std::uint8_t> program, FontProgramKind kind,
                                         const varnosta::fonts::PdfFont& font, std::u32string_view candidates);

// The summary object; never fails, what does not read is left out.
nlohmann::json summarise_font(const varnosta::pdf::CosDocument& document, const varnosta::pdf::CosDictionary& font,
                              const FontUse& use, varnosta::pdf::DecodeBudget& budget);

}  // namespace tolvanesk::motor
