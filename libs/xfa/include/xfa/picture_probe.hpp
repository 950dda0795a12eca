#pragma once

#include "xfa/template_model.hpp"
#include "xfa/xml.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// What layout and the page writer need to know of a form's pictures before
// decoding them: their kind and pixel size from the header alone; and the
// box a positioned child takes.
namespace varnosta::xfa {

enum class FormImageKind : std::uint8_t { Jpeg = 0, Png, Gif, Bmp, Tiff, Other };

FormImageKind sniff_form_image_kind(std::span<const std::uint8_t> bytes);
bool is_bmp_header(std::span<const std::uint8_t> bytes);

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};
// Sides exchanged for a TIFF page turned a quarter; none for a zero side.
std::optional<PixelSize> probe_form_image_size(std::span<const std::uint8_t> bytes);

struct JpegHeader {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t components = 0;
  std::uint8_t adobe = 0;  // an APP14 "Adobe" segment came before the frame header
  friend bool operator==(const JpegHeader&, const JpegHeader&) = default;
};
std::optional<JpegHeader> read_jpeg_header(std::span<const std::uint8_t> bytes);

// A copy with the pixel-data offset moved past the headers, palette and
// masks when the stored one points into them; none when nothing changes.
std::optional<std::vector<std::uint8_t>> fix_bmp_data_offset(std::span<const std::uint8_t> bytes);

// The pixel size when width and height are at most 65,535 and there are at
// most 20,000,000 pixels.
std::optional<PixelSize> checked_image_pixel_size(std::span<const std::uint8_t> bytes);

struct ItemBox {
  double left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const ItemBox&, const ItemBox&) = default;
};
// The box of a positioned child of size (w, h) at its anchor; draws turned
// by their rotation about their (x, y).
ItemBox item_box(TemplateItemKind kind, const NodeProperties& node, double w, double h);

std::uint64_t count_data_nodes(std::span<const XfaDataNode> nodes);

}  // namespace varnosta::xfa
