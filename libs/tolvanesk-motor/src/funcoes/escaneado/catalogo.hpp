#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The editor's font catalogue, read from JSON text: its faces with their
// measures and character widths. Messages end with the place where reading
// stopped (" at line 3 column 14").
namespace tolvanesk::motor {

// The character widths of one font, with their mean.
struct WidthTable {
  std::vector<std::pair<char32_t, double>> pairs;  // one-character keys, in key order
  std::unordered_map<char32_t, double> map;
  double mean = 0;
};

// Builds the table from (key, width) pairs in document order: repeated keys
// keep their first place and their last width; array-index keys ("0", "17")
// come first in numeric order; the mean covers every distinct key.
WidthTable build_width_table(std::vector<std::pair<std::string, double>> pairs);

// The value of a key that is an array index ("0" or digits without a
// leading 0 that fit 32 bits).
std::optional<std::uint32_t> array_index_of_key(std::string_view key);

struct Face {
  std::string chave;
  std::string familia;
  std::string classe;
  double peso = 0;
  bool italico = false;
  double altura_x = 0;
  double altura_maiuscula = 0;
  std::optional<double> ascendente;
  std::optional<double> descendente;
  WidthTable larguras;
  std::optional<bool> escaneado;
  std::optional<bool> texto_digital;
};

// The reader's limit on nested arrays and objects.
inline constexpr std::size_t catalogue_depth_limit = 128;

// Every face of a catalogue file, or the reader's message with its place.
std::expected<std::vector<Face>, std::string> recognise_fonts_faces(std::span<const std::uint8_t> bytes);

}  // namespace tolvanesk::motor
