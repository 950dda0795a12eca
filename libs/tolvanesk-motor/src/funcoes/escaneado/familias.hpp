#pragma once

#include "funcoes/escaneado/aparencia.hpp"
#include "funcoes/escaneado/catalogo.hpp"
#include "funcoes/escaneado/opcoes_escaneado.hpp"
#include "funcoes/fonte_do_documento/apoio.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Which catalogue family draws the lines of a scanned area best: a ranking
// of every family by how well its widths and heights explain the measured
// lines, then a pixel comparison of a short list against drawings of the
// longest lines that the editor page makes in each face.
namespace tolvanesk::motor {

// A recognised line as the area reading measured it, in area pixels: ink
// from x0 to x1, letters from y0 down to the baseline y1. `metric` says
// which face height y1 − y0 stands for: 0 the x-height, 1 the cap height.
struct MeasuredLine {
  std::string text;
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool bold = false;
  int metric = 0;
};

// A drawing of a line's text in a face that the page is asked to make.
struct DrawingRequest {
  std::string fonte;
  std::string texto;
  double corpo = 0;
  std::uint64_t largura = 0;
  std::uint64_t altura = 0;
  double base = 0;
  friend bool operator==(const DrawingRequest&, const DrawingRequest&) = default;
};

nlohmann::json drawing_request_json(const DrawingRequest& request);

struct CatalogueFamily {
  std::string name;
  const Face* regular = nullptr;
  const Face* bold = nullptr;
};

// The families of the upright faces that scans may use, in catalogue order;
// a face of weight 600 or more is the bold one; the first face of a slot
// keeps it.
std::vector<CatalogueFamily> catalogue_families(std::span<const Face> faces);

// The width of the text (composed, NFC) in em: each character's width, the
// table's mean for one it lacks.
double text_advance_sum(const WidthTable& table, std::string_view text);

// Lowercase letters averaging under 0.88 of the x-height.
bool is_narrow_face(const Face& face);

// Two families whose regular faces share the x-height within 3 % and every
// letter and digit's width within 0.01 em.
bool metric_twins(const CatalogueFamily& chosen, const CatalogueFamily& other);

// max(round(families ÷ 6), 6).
std::size_t shortlist_quota(std::size_t families);

// Family indices in the order the pixel comparison takes them, from the
// height scores (families without one are left out).
std::vector<std::size_t> shortlist_families(std::span<const CatalogueFamily> families,
                                            std::span<const std::optional<double>> height_scores);

// The height score of a family: the weighted mean of |ln(implied ÷
// measured height)| over the usable lines; none when no line counts.
std::optional<double> family_height_score(const CatalogueFamily& family, std::span<const MeasuredLine> lines);

// Cell means of ink over a raster: `columns` and `rows` give each pixel's
// cell; row-major, hits ÷ samples.
template <typename InkTest>
std::vector<float> cell_density_grid(InkTest ink, std::size_t grid_width, std::size_t grid_height,
                                     std::span<const std::size_t> columns, std::span<const std::size_t> rows) {
  std::vector<double> hits(grid_width * grid_height, 0), samples(grid_width * grid_height, 0);
  for (std::size_t y = 0; y < rows.size(); ++y) {
    for (std::size_t x = 0; x < columns.size(); ++x) {
      const std::size_t cell = rows[y] * grid_width + columns[x];
      samples[cell] += 1;
      if (ink(x, y)) hits[cell] += 1;
    }
  }
  std::vector<float> out(hits.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(hits[i] / std::max(samples[i], 1.0));
  return out;
}

// What the pixel comparison needs of the area.
struct MatchContext {
  std::span<const DrawingEntry> drawings;
  std::vector<DrawingRequest>* requests = nullptr;
  AreaImage image;
  double threshold = 0;
};

// How well a drawing of the line in the face matches the area's pixels (the
// best correlation over 15 small shifts); 0 without the drawing, which is
// then requested once.
double line_match_value(const Face& face, const MeasuredLine& line, MatchContext& context);

struct FamilyChoice {
  std::optional<std::size_t> family;
  std::vector<std::optional<double>> sizes;  // pixels per em, one a line
};

FamilyChoice choose_catalogue_family(std::span<const CatalogueFamily> families, std::span<const MeasuredLine> lines,
                                     MatchContext& context);

// {chave, larguras: [[character, width]…]} of a face.
nlohmann::json face_summary_json(const Face& face);

// The face's font file checked as a fallback font; none when it fails.
std::optional<CheckedFallbackFont> face_font_source(const Face& face, std::span<const std::uint8_t> bytes);

}  // namespace tolvanesk::motor
