#pragma once

#include "offscreen.hpp"

#include "tovrin-interpret/geometry.hpp"
#include "tovrin-interpret/group_context.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Isolated transparency groups blended in DeviceCMYK, simulated by
// rendering the group twice per band of rows: once with every colour as
// (1 − C, 1 − M, 1 − Y) and once as grey 1 − K; the read-back levels are
// the group's separations, turned into RGB through the interpreter's CMYK
// transform (RasterDevice::draw_cmyk_group).
namespace tovrin {

class RasterDevice;

// The whole device pixels a CMYK group can cover: its BBox under the
// snapshot's transform, within the snapshot's clip and the surface.
struct CmykGroupArea {
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
CmykGroupArea cmyk_group_area(const interpret::GroupContext& group, std::uint32_t surface_width,
                              std::uint32_t surface_height);

// The pixels of one pass band (premultiplied, the rasteriser's words),
// their bytes held in the page's ledger while they live.
struct CmykPassPixels {
  std::vector<std::uint32_t> words;
  OffscreenLedger::Hold hold;
};

// One pass (0 or 1) of the group over width × rows device pixels whose
// top left is (x, y); none when the pass met content it cannot separate
// or the off-screen ledger refused it.
std::optional<CmykPassPixels> render_cmyk_pass(RasterDevice& parent, const interpret::GroupContext& group,
                                                           int pass, std::uint32_t width, std::uint32_t rows,
                                                           double x, double y);

// The separations of a pixel pair of the two passes: cyan, magenta and
// yellow from the first's colour, black from the second's red, each
// un-premultiplied and inverted (0 where the pass is transparent).
void separate_cmyk(std::span<const std::uint32_t> pass0, std::span<const std::uint32_t> pass1,
                   std::span<std::uint8_t> cmyk);

}  // namespace tovrin
