#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The JSON records of the scanned-page operations, read from the parsed
// options: object form (members by key, unknown keys skipped) or array form
// (fields by position). A failure is one English message in the JSON
// reader's words ("missing field `texto`", "invalid type: map, expected a
// sequence", "invalid length 1, expected struct Canto with 2 elements").
namespace tolvanesk::motor {

using Json = nlohmann::json;

template <typename T>
using ReadResult = std::expected<T, std::string>;

struct Canto {
  double u = 0;
  double v = 0;
  friend bool operator==(const Canto&, const Canto&) = default;
};

struct LinhaDoOcr {
  std::string texto;
  std::vector<Canto> cantos;
  friend bool operator==(const LinhaDoOcr&, const LinhaDoOcr&) = default;
};

inline constexpr std::size_t ocr_line_char_limit = 4000;
inline constexpr std::size_t ocr_line_corner_limit = 16;

// Whether a recognised line has more than 4000 characters or more than 16
// corners.
bool ocr_lines_exceed_limits(std::span<const LinhaDoOcr> lines);

// A rectangle on the page in points, y growing downward.
struct CaixaNaPagina {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const CaixaNaPagina&, const CaixaNaPagina&) = default;
};

struct Cor {
  double r = 0;
  double g = 0;
  double b = 0;
  friend bool operator==(const Cor&, const Cor&) = default;
};

struct Medidas {
  double esquerda = 0;
  double largura = 0;
  double faixa = 0;
  double faixa_em_pixels = 0;
  double traco_em_pixels = 0;
  friend bool operator==(const Medidas&, const Medidas&) = default;
};

struct EmPixels {
  double x = 0;
  double y = 0;
  double largura = 0;
  double altura = 0;
  friend bool operator==(const EmPixels&, const EmPixels&) = default;
};

struct Posicao {
  double base = 0;
  double esquerda = 0;
  friend bool operator==(const Posicao&, const Posicao&) = default;
};

struct LinhaEditavel {
  std::string texto;
  CaixaNaPagina caixa;
  Cor tinta;
  std::optional<Cor> papel;
  std::optional<std::vector<CaixaNaPagina>> pedacos_do_papel;
  bool negrito = false;
  double tamanho = 0;
  std::optional<Medidas> medidas;
  std::optional<EmPixels> em_pixels;
  std::optional<Posicao> posicao;
  std::optional<std::uint64_t> documento;
  std::optional<double> inclinacao;
  friend bool operator==(const LinhaEditavel&, const LinhaEditavel&) = default;
};

// "null", "boolean `true`", "integer `7`", "floating point `2.5`", "string
// \"a\"", "sequence", "map".
std::string describe_json_value(const Json& value);

// "invalid type: <found>, expected <expected>".
std::string invalid_type_message(const Json& value, std::string_view expected);

// A float with a decimal point where it is whole ("2.0").
std::string float_display(double value);

ReadResult<std::vector<LinhaDoOcr>> read_ocr_line_list(const Json& value);
ReadResult<LinhaDoOcr> read_ocr_line(const Json& value);
ReadResult<CaixaNaPagina> read_page_box(const Json& value);
ReadResult<Cor> read_colour_record(const Json& value);
ReadResult<std::vector<LinhaEditavel>> read_editable_line_list(const Json& value);

// Writers: objects with their keys in byte order, numbers that are not
// finite as null.
Json write_page_box(const CaixaNaPagina& box);
Json write_colour_record(const Cor& colour);
Json write_editable_line_list(const std::vector<LinhaEditavel>& lines);

}  // namespace tolvanesk::motor
