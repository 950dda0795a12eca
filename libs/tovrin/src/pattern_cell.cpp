/*
 * Turns a tiling pattern into a cell image and the matrix that places it on the device.
 * tiling_paint chooses between a repeated cell and a single padded one, fixes its pixel size and
 * scale, and asks render_pattern_cell for the image. That looks in the parent device's cache,
 * reserves bytes and pixels in the shared ledger, then runs the pattern's content on a nested
 * device that shares the parent's ledger, soft masks and run limits. The finished cell carries its
 * ledger hold with it, so its bytes stay counted until the last user lets go.
 */
#include "pattern_cell.hpp"

#include "raster_device.hpp"
#include "uncoloured_device.hpp"

#include "tovrin-interpret/bezier.hpp"
#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/optional_content.hpp"
#include "tovrin-interpret/settings.hpp"
#include "tovrin-interpret/xobject.hpp"

#include <algorithm>
#include <cmath>

namespace tovrin {

using interpret::InterpTilingPattern;
using interpret::Matrix;
using interpret::Rect;

std::shared_ptr<const raster::Pixmap> PatternCellCache::find(const PatternCellKey& key) const {
  // A linear scan is enough for at most eight entries. Keys compare their scales exactly, so the
  // slightest change of scale is a miss.
  for (const auto& [k, cell] : entries_) {
    if (k == key) return cell;
  }
  return nullptr;
}

void PatternCellCache::insert(const PatternCellKey& key, std::shared_ptr<const raster::Pixmap> cell) {
  // The order is that of insertion: a hit in find does not move an entry back, so a cell in
  // frequent use is dropped in its turn too.
  if (entries_.size() >= capacity) entries_.pop_front();
  entries_.emplace_back(key, std::move(cell));
}

std::uint64_t PatternCellWork::allowance(std::uint32_t width, std::uint32_t height) {
  return OffscreenLedger::pixel_allowance(width, height);
}

namespace {

std::shared_ptr<const raster::Pixmap> transparent_cell(std::uint32_t width, std::uint32_t height) {
  auto cell = std::make_shared<raster::Pixmap>();
  cell->width = width;
  cell->height = height;
  cell->words.assign(std::size_t{width} * height, 0);
  cell->opaque = false;
  return cell;
}

Rect normalised(const Rect& r) {
  return Rect{std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
}

Matrix translation(double x, double y) { return Matrix{1, 0, 0, 1, x, y}; }

// Draws the pattern's content into the cell once per copy of the BBox that
// reaches the cell: for a repeated cell, the copies one step to the left
// and below (and further, while the BBox is larger than the step) overlap
// it. A single cell, or a BBox that would need too many copies, holds only
// its own copy.
template <typename Device>
void draw_copies(interpret::InterpContext& context, raster::Raster& raster, const PatternCellRequest& request,
                 syntax::ByteView content, const syntax::SyntaxResources& resources, Device& device,
                 void (*run)(interpret::InterpContext&, syntax::ByteView, const syntax::SyntaxResources&, Device&)) {
  const InterpTilingPattern& pattern = *request.pattern;
  const Rect box = normalised(pattern.bbox);
  const double xs = std::abs(static_cast<double>(pattern.x_step));
  const double ys = std::abs(static_cast<double>(pattern.y_step));
  // Copies at k steps (k ≤ 0) reach [x0, x0 + step) while x0 + k·step + w > x0.
  auto copies = [](double extent, double step) -> std::int64_t {
    // A zero or NaN step fails the first test, and an overflowing quotient the second; both leave
    // one copy.
    if (!(step > 0) || !std::isfinite(extent / step)) return 1;
    // A box 25 wide with a step of 10 gives 3 copies, at 0, -10 and -20; the last spans -20 to 5
    // and still reaches into the cell.
    const double n = std::ceil(extent / step);
    return n < 1 ? 1 : static_cast<std::int64_t>(std::min(n, 1e9));
  };
  std::int64_t nx = request.repeated ? copies(box.x1 - box.x0, xs) : 1;
  std::int64_t ny = request.repeated ? copies(box.y1 - box.y0, ys) : 1;
  // Too many copies on one axis drop the overlap on both, which bounds the runs of the content at
  // 64.
  if (nx > max_overlap_copies || ny > max_overlap_copies) nx = ny = 1;
  const interpret::InterpPath clip = interpret::rect_to_path(box);
  for (std::int64_t j = 0; j < ny; ++j) {
    for (std::int64_t i = 0; i < nx; ++i) {
      const Matrix shift = translation(-static_cast<double>(i) * xs, -static_cast<double>(j) * ys);
      // The clip moves with the copy, so that content outside the BBox stays out of the cell. The
      // clip and the saved state are undone before the next copy, otherwise the shifts and clips
      // would pile up.
      raster.push_clip(interpret::transform_path(clip, shift * request.transform), interpret::FillRule::NonZero);
      context.save();
      context.concat_ctm(shift);
      run(context, content, resources, device);
      context.restore(device);
      raster.pop_clip();
    }
  }
}

}  // namespace

std::shared_ptr<const raster::Pixmap> render_pattern_cell(RasterDevice& parent, const PatternCellRequest& request) {
  if (request.pattern == nullptr || request.width == 0 || request.height == 0) return nullptr;
  // A hit returns before anything is reserved, so a cached cell costs no pixels of the allowance
  // again.
  if (request.key) {
    if (auto hit = parent.pattern_cells_.find(*request.key)) return hit;
  }
  const InterpTilingPattern& pattern = *request.pattern;
  const std::uint32_t width = request.width;
  const std::uint32_t height = request.height;
  // The page's cell count: the one of the page's store, which the devices
  // of masks share too; else made by the page's own device.
  if (!parent.cell_work_ && parent.soft_masks_ != nullptr) parent.cell_work_ = parent.soft_masks_->cell_work();
  if (!parent.cell_work_) parent.cell_work_ = std::make_shared<PatternCellWork>();
  PatternCellWork& work = *parent.cell_work_;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // Past the page's off-screen allowance or ceiling (a pattern drawing
  // itself keeps one cell surface per level), the cell stays empty.
  const std::shared_ptr<OffscreenLedger>& ledger = parent.offscreen_ledger();
  // Four bytes are held for a pixel. The hold lives in this function until it is handed to the
  // finished cell, and an early exit gives it back.
  OffscreenLedger::Hold held = ledger->hold_render(pixels * 4, pixels);
  if (!held) {
    // One transparent pixel paints as the whole empty cell would, without
    // a full cell's bytes for every fill past the bounds.
    parent.note_left_out();
    return transparent_cell(1, 1);
  }
  ++work.cells_rendered;

  raster::Raster raster(width, height);
  raster.set_offscreen(ledger);
  RasterDevice device(raster, parent.glyphs_, RecolourSettings{}, parent.skip_tiny_images_,
                      parent.run_);
  device.cell_work_ = parent.cell_work_;
  device.set_offscreen(ledger);
  // Soft masks met in the cell are built at the cell's size, in the page's
  // store and under its bounds.
  device.soft_masks_ = parent.soft_masks_;

  const bool over_depth = pattern.depth > max_pattern_depth;
  // The order of the tests matters: patterns nested too deep and those of depth 0 or 1 do not use
  // up the run's nested-form count, which is asked for depths 2 to 16.
  const bool counted =
      over_depth || pattern.depth < 2 || interpret::count_nested_form(*parent.run_);
  std::shared_ptr<const interpret::DecodedStream> content;
  // Without content the block below is skipped, and the untouched raster still becomes the cell
  // and is cached under its key.
  if (!over_depth && counted) content = interpret::stream_data_decoded(pattern.stream, parent.run_);
  if (content) {
    // The content starts from a fresh graphics state, not from that of the object being painted,
    // with pattern space mapped straight to cell pixels.
    interpret::InterpContext context(
        request.transform, Rect{0, 0, static_cast<double>(width), static_cast<double>(height)},
        pattern.document, pattern.settings, pattern.caches, interpret::InterpGraphicsState{},
        pattern.depth, parent.run_);
    context.optional_content = interpret::build_optional_content(pattern.document, pattern.settings);
    device.attach(&context);
    auto own = syntax::syntax_dict_get_typed<syntax::SyntaxDict>(pattern.stream.dict, "Resources");
    const syntax::SyntaxResources resources = syntax::resources_with_parent(own, pattern.resources);
    if (pattern.coloured) {
      draw_copies<RasterDevice>(context, raster, request, content->view(), resources, device, &run_with_raster_device);
    } else {
      const interpret::InterpColor& colour = request.stroke ? pattern.stroke_color : pattern.fill_color;
      // An uncoloured pattern brings no colours of its own: the colour current for the fill or
      // stroke is wrapped as a plain paint and stands in for whatever the content draws.
      interpret::InterpPaint substitute;
      substitute.space = colour.space;
      substitute.components = colour.components;
      substitute.alpha = colour.alpha;
      device.set_flat(true);
      UncolouredPatternDevice uncoloured(device, std::move(substitute));
      draw_copies<UncolouredPatternDevice>(context, raster, request, content->view(), resources, uncoloured,
                                           &run_with_uncoloured_device);
    }
    // The context ends with this block, so the device must let go of its pointer here.
    device.attach(nullptr);
  }
  if (device.left_out()) parent.left_out_ = true;
  raster.unwind();
  // The cell keeps its bytes held while the cache or a paint has it.
  auto cell = held_by<raster::Pixmap>(std::make_shared<raster::Pixmap>(raster.read_pixmap()), std::move(held));
  // Uncoloured cells come without a key, because the key does not hold the colour they were drawn
  // in.
  if (request.key) parent.pattern_cells_.insert(*request.key, cell);
  return cell;
}

std::optional<TilingPaint> tiling_paint(RasterDevice& parent, const interpret::InterpPaint& paint,
                                        const InterpTilingPattern& pattern, const Rect& device_box, bool stroke) {
  const Matrix& m = paint.pattern_transform;
  const Rect box = normalised(pattern.bbox);
  const float w = static_cast<float>(box.x1 - box.x0);
  const float h = static_cast<float>(box.y1 - box.y0);
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  const float limit = static_cast<float>(max_cell_side);
  // fmin and fmax keep the number when the other operand is NaN.
  const float sx = std::fmin(std::fmax(static_cast<float>(std::hypot(m.a, m.b)), 1 / w), limit / w);
  const float sy = std::fmin(std::fmax(static_cast<float>(std::hypot(m.c, m.d)), 1 / h), limit / h);
  const double xs = std::abs(static_cast<double>(pattern.x_step));
  const double ys = std::abs(static_cast<double>(pattern.y_step));
  const double det = m.a * m.d - m.b * m.c;

  PatternCellRequest request;
  request.pattern = &pattern;
  request.stroke = stroke;
  TilingPaint out;
  bool single = false;
  // A single cell is considered when a whole step at this scale would pass the side limit. A
  // repeated cell would then have to be rendered coarser than the device shows it.
  if (std::isfinite(sx) && sx > 0 && std::isfinite(sy) && sy > 0 && (xs * sx > limit || ys * sy > limit) &&
      std::isfinite(det) && std::abs(det) >= 1e-12) {
    if (auto inverse = m.inverse()) {
      // The painted area is brought back into pattern space. One copy is enough when the next copy
      // begins beyond the area's far edge and the previous one ends before its near edge, on both
      // axes.
      const Rect p = interpret::transform_rect(device_box, *inverse);
      single = std::isfinite(p.x0) && std::isfinite(p.y0) && std::isfinite(p.x1) && std::isfinite(p.y1) &&
               std::isfinite(xs) && std::isfinite(ys) && box.x0 + xs > p.x1 && p.x0 > box.x1 - xs &&
               box.y0 + ys > p.y1 && p.y0 > box.y1 - ys;
    }
  }
  if (single) {
    auto side = [](float scale, float extent) {
      const double n = std::clamp(std::ceil(static_cast<double>(scale) * extent), 0.0, 65535.0);
      // Two extra pixels leave a transparent one on either side, which padding then spreads
      // outwards. A box 10 wide at scale 2 takes 22 pixels, its content from 1 to 21, matching the
      // + 1 in the transform below.
      return static_cast<std::uint16_t>(std::min(n + 2, 65535.0));
    };
    request.width = side(sx, w);
    request.height = side(sy, h);
    request.transform = Matrix{sx, 0, 0, sy, -box.x0 * sx + 1, -box.y0 * sy + 1};
    if (pattern.coloured) {
      request.key = PatternCellKey{sx, sy, pattern.serial, request.width, request.height, 1, stroke};
    }
    out.extend = raster::Extend::Pad;
  } else {
    auto cell = [&](double step, float scale, std::uint16_t& side, double& final_scale) {
      double s = scale;
      if (std::isfinite(step) && step != 0 && scale * step > limit) s = limit / step;
      const double p = step * s;
      if (std::isfinite(p) && p > 0) {
        // The step must be a whole number of pixels for the cell to repeat without drifting, so
        // the scale is adjusted to the rounded side. A step of 10 at scale 1.26 is 12.6 pixels, so
        // the side is 13 and the scale 1.3.
        side = static_cast<std::uint16_t>(std::clamp(std::round(p), 1.0, static_cast<double>(max_cell_side)));
        final_scale = side / step;
      } else {
        // An infinite step takes the largest side; a step of zero or NaN takes one pixel.
        side = std::isinf(p) ? static_cast<std::uint16_t>(max_cell_side) : 1;
        final_scale = s;
      }
    };
    double fx = 0;
    double fy = 0;
    cell(xs, sx, request.width, fx);
    cell(ys, sy, request.height, fy);
    request.transform = Matrix{fx, 0, 0, fy, -box.x0 * fx, -box.y0 * fy};
    request.repeated = true;
    if (pattern.coloured) {
      request.key = PatternCellKey{fx, fy, pattern.serial, request.width, request.height, 0, stroke};
    }
    out.extend = raster::Extend::Repeat;
  }
  // Inverted before rendering, so that a transform without an inverse costs no cell.
  const auto to_pattern = request.transform.inverse();
  if (!to_pattern) return std::nullopt;
  out.cell = render_pattern_cell(parent, request);
  if (!out.cell) return std::nullopt;
  // The left matrix applies first: cell pixels go to pattern space, then to the device.
  out.cell_to_device = *to_pattern * m;
  return out;
}

}  // namespace tovrin
