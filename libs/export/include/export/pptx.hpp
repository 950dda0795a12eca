#pragma once

#include "export/layout.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The pieces of the presentation writer.
namespace varnosta::exports {

// The slide size and margins in EMU, fixed by the first page.
struct PptxGeometry {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t margin_x = 0;
  std::int64_t margin_y = 0;
  std::int64_t content_width = 0;
};

PptxGeometry pptx_geometry(double width, double height);

// One DrawingML run: size in hundredths of a point, bold, italic, colour.
// `position`: 1 raised (superscript), -1 lowered (subscript), 0 on the line.
std::string run_properties_xml(std::string_view text, double size, bool bold, bool italic,
                               const std::array<double, 3>& colour, std::int8_t position = 0);

// The slide's title: the last of the largest runs not in a table and not blank.
std::optional<std::size_t> pptx_title_run(std::span<const ExportTextItem> runs, const std::vector<bool>& used);

}  // namespace varnosta::exports
