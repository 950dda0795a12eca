#pragma once

#include "funcoes/escaneado/catalogo.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The fonts of a scanned area as the editor hands them back: the font file
// out of the package, its advances and left bearings by character, ascent,
// descent and baseline data. Reading is lenient: an entry that lacks what it
// needs is left out, never reported.
namespace tolvanesk::motor {

struct ScannedFontMetrics {
  std::string chave;
  std::vector<std::uint8_t> bytes;
  WidthTable avancos;
  std::unordered_map<char32_t, double> esquerdas;
  std::optional<nlohmann::json> base;
  double ascendente = 0;
  double descendente = 0;
};

// The (text, number) elements of the array under `key`: arrays of at least
// a string and a number; anything else is skipped, and a missing key or a
// value that is not an array gives none.
std::vector<std::pair<std::string, double>> read_metric_pairs(const nlohmann::json& value, std::string_view key);

// Each non-empty text's first character to its value, later entries winning.
std::unordered_map<char32_t, double> first_char_map(std::vector<std::pair<std::string, double>> pairs);

// One entry of `fontes`: an object with `dados` [offset, length] inside the
// package, a string `chave` and numbers `ascendente` and `descendente`.
// Unlike a catalogue width table the advances keep their array order and
// repeats, key a pair by the first character of any non-empty text, and
// average over every pair.
std::optional<ScannedFontMetrics> read_scanned_font_entry(const nlohmann::json& value,
                                                          std::span<const std::uint8_t> package);

// The readable entries of the array, in order.
std::vector<ScannedFontMetrics> read_scanned_fonts(const nlohmann::json& fontes, std::span<const std::uint8_t> package);

}  // namespace tolvanesk::motor
