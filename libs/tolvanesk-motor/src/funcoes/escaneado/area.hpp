#pragma once

#include "funcoes/escaneado/aparencia.hpp"
#include "funcoes/escaneado/catalogo.hpp"
#include "funcoes/escaneado/familias.hpp"
#include "funcoes/escaneado/opcoes_escaneado.hpp"
#include "funcoes/escaneado/registros.hpp"
#include "funcoes/opcoes.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Reading an area of a scanned page: what lies under and around each
// recognised line.
namespace tolvanesk::motor {

// A line's box in area pixels.
struct LinePixelBox {
  double left = 0, top = 0, width = 0, height = 0;
};

// Patches of paper that hide a line's letters: one rectangle per letter
// shape of the region around it (the box grown by 1.5 pt; grown by 2 px,
// overlapping ones merged) in page points, cut around the ruling lines
// (long runs of ink, such as underlines and table borders) so that those
// stay as scanned. An empty list when no shape qualifies; none for a region
// under 2 pixels across.
std::optional<std::vector<CaixaNaPagina>> paper_pieces(const AreaImage& image, const LinePixelBox& line, const Cor& tinta,
                                                       const Cor& papel, double escala, const CaixaNaPagina& caixa);

// The checked options of one area reading.
struct AreaReading {
  std::span<const LinhaDoOcr> lines;
  std::optional<std::vector<Face>> faces;
  std::vector<FontFileEntry> fonts;
  AreaImage image;
  CaixaNaPagina caixa;
  double escala = 1;
  bool invertida = false;
  int rotation = 0;  // quarter turns
};

// The drawings the page sent, and the ones this reading asks for.
struct AreaDrawings {
  std::span<const DrawingEntry> received;
  std::vector<DrawingRequest> requests;
  double threshold = 0;  // the area's ink threshold
};

// The answer: the report, and the files of the document fonts it built
// (which its `fontes` point into), empty when none.
struct AreaAnswer {
  nlohmann::json report;
  std::vector<std::uint8_t> font_bytes;
};

// Each recognised line with corners made an editable line, lines far
// shorter than the median dropped; the catalogue family that draws them best
// with each line's size, then a document font built from the chosen faces.
// Answers instead what it still needs: drawings of sample lines, or the
// chosen faces' files.
AreaAnswer read_area_lines(const AreaReading& reading, AreaDrawings& drawings);

// Whether the lines' pixel boxes, clipped to the area, add up to more than
// 16 times the area: past that the per-line work is unbounded.
bool line_boxes_exceed_area(std::span<const LinhaDoOcr> lines, std::uint64_t width, std::uint64_t height);

// Lines whose stroke is clearly heavier than the light weight of the area
// (the others' ratios split cleanly into two groups): the positions of the
// lines to turn bold.
std::vector<std::size_t> relatively_bold_lines(std::span<const LinhaEditavel> lines);

// The stroke of a line over its band height, for lines whose band is at
// least 7 px, with 4 or more letters and not mostly capitals.
std::optional<double> stroke_ratio(const LinhaEditavel& line);

}  // namespace tolvanesk::motor
