#pragma once

#include "funcoes/escaneado/metricas.hpp"
#include "funcoes/escaneado/registros.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

// Edited lines of a scanned area grouped into paragraphs: top to bottom,
// consecutive lines of one style, size and spacing whose edges agree, each
// group with its line spacing, edges, first-line indent and alignment.
namespace tolvanesk::motor {

struct LineGeometry {
  double baseline = 0;
  double left = 0;
  double right = 0;
  double size = 0;
  bool bold = false;
  bool other_font = false;  // the line names a document font of its own
};

enum class ParagraphAlignment { left = 0, justify = 1, center = 2, right = 3 };

struct LineGroup {
  bool paragraph = false;
  double line_spacing = 0;
  std::vector<std::size_t> lines;  // top to bottom
  double left = 0;
  double right = 0;
  double first_line_indent = 0;
  ParagraphAlignment alignment = ParagraphAlignment::left;
};

// The document fonts named for regular and bold lines.
struct DocumentFontChoice {
  std::optional<std::size_t> comum;
  std::optional<std::size_t> negrito;
  std::optional<std::size_t> for_line(bool bold) const { return bold ? negrito : comum; }
};

// Needs every line to carry `posicao`; a line without one is placed at its
// box's corner.
std::vector<LineGeometry> line_geometries(std::span<const LinhaEditavel> lines, const DocumentFontChoice& documento,
                                          std::span<const ScannedFontMetrics> fonts);

std::vector<LineGroup> paragraph_groups(std::span<const LinhaEditavel> lines, const DocumentFontChoice& documento,
                                        std::span<const ScannedFontMetrics> fonts);

bool can_join_paragraph(std::span<const LineGeometry> geometries, std::span<const std::size_t> group,
                        std::size_t candidate);

// 0 left, 1 indented first line, 2 right edges agree, 3 centred, 4 none.
int alignment_of_lines(std::span<const LineGeometry> lines);

// A common size for the group's lines in the font, rounded to 0.05.
double block_font_size(const ScannedFontMetrics& font, std::span<const LinhaEditavel* const> lines,
                       ParagraphAlignment alignment);

// The font's left side bearing of a character, 0 when it has none.
double left_bearing(const ScannedFontMetrics& font, char32_t c);

}  // namespace tolvanesk::motor
