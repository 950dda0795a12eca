/*
 * Turns the editor's JSON font entries into ScannedFontMetrics, copying the font bytes out of the
 * package so that the result does not depend on its lifetime. read_scanned_fonts passes each entry
 * to read_scanned_font_entry, which gives up at the first required part it cannot read. Optional
 * width and bearing lists merely come out shorter or empty.
 */
#include "funcoes/escaneado/metricas.hpp"

#include "funcoes/escaneado/opcoes_escaneado.hpp"

#include "base/utf8.hpp"

#include <algorithm>

namespace tolvanesk::motor {

namespace {

// Further characters are ignored, so "fi" is keyed as "f". Callers pass non-empty text.
char32_t first_character(const std::string& text) {
  std::size_t pos = 0;
  return base::decode_utf8_lossy(text, pos);
}

std::optional<double> number_of(const nlohmann::json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

}  // namespace

std::vector<std::pair<std::string, double>> read_metric_pairs(const nlohmann::json& value, std::string_view key) {
  std::vector<std::pair<std::string, double>> out;
  if (!value.is_object()) return out;
  const auto it = value.find(key);
  if (it == value.end() || !it->is_array()) return out;
  for (const nlohmann::json& e : *it) {
    // The size test has to come first, because indexing a const array past its end is undefined.
    // Elements after the second are ignored.
    if (!e.is_array() || e.size() < 2 || !e[0].is_string() || !e[1].is_number()) continue;
    out.emplace_back(e[0].get<std::string>(), e[1].get<double>());
  }
  return out;
}

std::unordered_map<char32_t, double> first_char_map(std::vector<std::pair<std::string, double>> pairs) {
  std::unordered_map<char32_t, double> out;
  for (const auto& [text, v] : pairs) {
    if (!text.empty()) out[first_character(text)] = v;
  }
  return out;
}

std::optional<ScannedFontMetrics> read_scanned_font_entry(const nlohmann::json& value,
                                                          std::span<const std::uint8_t> package) {
  if (!value.is_object()) return std::nullopt;
  const auto dados = value.find("dados");
  if (dados == value.end()) return std::nullopt;
  const ByteRange range = resolve_byte_range(package, *dados);
  if (!range.bytes) return std::nullopt;
  ScannedFontMetrics m;
  m.bytes.assign(range.bytes->begin(), range.bytes->end());
  const auto advances = read_metric_pairs(value, "avancos");
  double sum = 0;
  for (const auto& [text, v] : advances) {
    // Added before the empty-text test, so a pair without a character still shapes the mean: ("",
    // 0.3) and ("a", 0.5) average 0.4 though the map holds just "a".
    sum += v;
    if (text.empty()) continue;
    const char32_t c = first_character(text);
    // A repeated character overwrites the map but stays in pairs: "a" at 0.5, then "ab" at 0.7,
    // leaves 0.7 in the map and both in the list.
    m.avancos.map[c] = v;
    m.avancos.pairs.emplace_back(c, v);
  }
  // The divisor of at least 1 makes the mean 0, not NaN, when there are no advances.
  m.avancos.mean = sum / static_cast<double>(std::max<std::size_t>(advances.size(), 1));
  const auto chave = value.find("chave");
  if (chave == value.end() || !chave->is_string()) return std::nullopt;
  m.chave = chave->get<std::string>();
  m.esquerdas = first_char_map(read_metric_pairs(value, "esquerdas"));
  const auto ascent = number_of(value, "ascendente");
  const auto descent = number_of(value, "descendente");
  if (!ascent || !descent) return std::nullopt;
  m.ascendente = *ascent;
  m.descendente = *descent;
  // Kept as raw JSON; its absence does not reject the entry.
  if (const auto b = value.find("base"); b != value.end()) m.base = *b;
  return m;
}

std::vector<ScannedFontMetrics> read_scanned_fonts(const nlohmann::json& fontes, std::span<const std::uint8_t> package) {
  std::vector<ScannedFontMetrics> out;
  if (!fontes.is_array()) return out;
  for (const nlohmann::json& e : fontes) {
    // Dropped entries leave no gap, so positions may differ from the input array; match fonts by
    // chave instead.
    if (auto m = read_scanned_font_entry(e, package)) out.push_back(std::move(*m));
  }
  return out;
}

}  // namespace tolvanesk::motor
