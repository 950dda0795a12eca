#pragma once

#include "funcoes/escaneado/blocos.hpp"
#include "funcoes/escaneado/metricas.hpp"
#include "funcoes/escaneado/registros.hpp"
#include "funcoes/servicos_escaneado.hpp"
#include "motor-protocol/motor_error.hpp"
#include "tolvanesk-motor/motor_request.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

// New text over a scanned area: squares in the paper colour over the old
// text, one free-text record per line in the ink colour fitted to the old
// line, and paragraphs laid out in variants of the document's own fonts
// whose line height and indent match the scan. Everything is answered as
// records for the editor page to paint, with the variants' font files.
namespace tolvanesk::motor {

// A catalogue font's key and widths, as the area reading answered them.
struct CatalogueWidths {
  std::string chave;
  WidthTable larguras;
};

// {chave, larguras: [[character, width]…]}; none for anything else.
std::optional<CatalogueWidths> read_font_widths_option(const nlohmann::json& value);

struct ScannedTextRequest {
  std::optional<DocumentFontChoice> documento;
  std::string familia = "helvetica";
  std::vector<ScannedFontMetrics> fontes;
  // The place in `lido.fontes` of each of `fontes`: an entry that does not
  // read takes no font, and the others keep the places the area named.
  std::vector<std::size_t> lugares;
  std::vector<LinhaEditavel> linhas;
  std::vector<std::optional<double>> largura_padrao;
  std::optional<std::pair<CatalogueWidths, CatalogueWidths>> catalogo;  // regular, bold
  Cor papel;
};

// The widths of one call's texts: those the page measured (`medidas`), and
// the (font, text) pairs it must still measure, each listed once.
struct WidthRequests {
  std::vector<std::pair<std::string, std::string>> missing;
  std::optional<FontMeasures> measured;

 private:
  friend double intern_string_pair(WidthRequests&, const std::string*, std::string_view, double, double);
  std::unordered_set<std::pair<std::string, std::string>, RequestKeyHash> listed_;
};

// The width of a piece of text at `size`: the measured one under the font's
// name when the page sent it, else the table's, both in em; without measures
// a named font's pair is asked for.
double intern_string_pair(WidthRequests& requests, const std::string* font, std::string_view piece,
                          double table_em, double size);

// A call builds at most this many variant fonts, into a package of at most
// this many bytes; a paragraph that would need more is set line by line.
inline constexpr std::size_t variant_limit = 128;
inline constexpr std::size_t variant_package_limit = 64u << 20;

struct AppliedText {
  nlohmann::json report;
  std::vector<std::uint8_t> package;
};

// `rotation` is the page rotation in quarter turns (0 to 3).
AppliedText apply_scanned_text(const ScannedTextRequest& request, int rotation, WidthRequests& widths,
                               double deslocamento);

// The rest of aplicar-texto after its area, paper, lines and rotation were
// checked: the lenient options, the call and its answer.
MotorResult<MotorOutput> apply_text_request(const MotorRequest& request, const nlohmann::json& lido, const Cor& papel,
                                            std::vector<LinhaEditavel> lines, int rotation_degrees);

// "rrggbb" of a colour, each component rounded half up and kept to 0..255.
std::string colour_hex(const Cor& colour);

}  // namespace tolvanesk::motor
