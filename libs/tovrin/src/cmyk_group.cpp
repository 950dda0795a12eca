/*
 * Paints a CMYK transparency group onto an RGB canvas by replaying its content into temporary
 * surfaces and combining what they hold. draw_cmyk_group finds the covered device pixels, then for
 * each band of rows runs render_cmyk_pass twice, feeds the two results row by row through
 * separate_cmyk and the colour transform, and stores premultiplied RGB in one image. That image is
 * filled onto the canvas only after the last band succeeds, so a refusal midway leaves no partial
 * group behind. Memory is asked of the page's ledger before it is allocated.
 */
#include "cmyk_group.hpp"

#include "raster_device.hpp"
#include "uncoloured_device.hpp"

#include "tovrin-interpret/bezier.hpp"
#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/optional_content.hpp"

#include <algorithm>
#include <cmath>

namespace tovrin {

using interpret::Matrix;
using interpret::Rect;

namespace {

bool finite(const Rect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

// Orders the corners, since a form may give them in either direction: a bbox of 100, 50, 20, 0
// becomes the box from (20, 0) to (100, 50).
Rect group_box(const interpret::InterpFormXObject& form) {
  const auto& b = form.bbox;
  return Rect{std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]), std::max(b[1], b[3])};
}

// v / a scaled back to 0..255 and inverted: the separation of one level.
std::uint8_t separation(std::uint32_t level, std::uint32_t alpha) {
  // A transparent pixel has no colour to recover, and this also keeps the division below from
  // dividing by zero.
  if (alpha == 0) return 0;
  // Half of alpha is added to round to nearest: level 64 under alpha 128 gives 16384 / 128 = 128,
  // so the separation is 127. The inner min keeps a level above its alpha from wrapping below
  // zero.
  return static_cast<std::uint8_t>(255 - std::min<std::uint32_t>(255, (level * 255 + alpha / 2) / alpha));
}

}  // namespace

// Starts from the whole surface and only ever shrinks it, so the resulting origin is never
// negative and lies inside the surface, which the unsigned casts below rely on.
CmykGroupArea cmyk_group_area(const interpret::GroupContext& group, std::uint32_t surface_width,
                              std::uint32_t surface_height) {
  Rect area{0, 0, static_cast<double>(surface_width), static_cast<double>(surface_height)};
  auto cut = [&](const Rect& r) {
    area = Rect{std::max(area.x0, r.x0), std::max(area.y0, r.y0), std::min(area.x1, r.x1), std::min(area.y1, r.y1)};
  };
  // A box that cannot be placed is bounded by the clip alone.
  const Rect box = interpret::transform_rect(group_box(group.form), group.state.ctm);
  if (finite(box)) cut(box);
  if (finite(group.clip_rect)) cut(group.clip_rect);
  // Boxes that do not overlap leave the edges crossed; the zero-sized result tells draw_cmyk_group
  // that there is nothing to paint.
  if (!(area.x1 > area.x0) || !(area.y1 > area.y0)) return {};
  const double x0 = std::floor(area.x0);
  const double y0 = std::floor(area.y0);
  CmykGroupArea out;
  out.x0 = static_cast<std::uint32_t>(x0);
  out.y0 = static_cast<std::uint32_t>(y0);
  // Rounds outwards so that partly covered edge pixels are included: edges 10.3 and 20.2 give x0 =
  // 10 and width 21 - 10 = 11.
  out.width = static_cast<std::uint32_t>(std::clamp(std::ceil(area.x1) - x0, 0.0, 65535.0));
  out.height = static_cast<std::uint32_t>(std::clamp(std::ceil(area.y1) - y0, 0.0, 65535.0));
  return out;
}

void separate_cmyk(std::span<const std::uint32_t> pass0, std::span<const std::uint32_t> pass1,
                   std::span<std::uint8_t> cmyk) {
  // The shortest input sets the count, so spans of unequal length are never overrun.
  const std::size_t n = std::min({pass0.size(), pass1.size(), cmyk.size() / 4});
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t a = pass0[i] >> 24;
    cmyk[i * 4] = separation((pass0[i] >> 16) & 0xFF, a);
    cmyk[i * 4 + 1] = separation((pass0[i] >> 8) & 0xFF, a);
    cmyk[i * 4 + 2] = separation(pass0[i] & 0xFF, a);
    // Black is divided by the second pass's own alpha, not by the first's.
    cmyk[i * 4 + 3] = separation((pass1[i] >> 16) & 0xFF, pass1[i] >> 24);
  }
}

// Replays the group's content on a fresh surface through a device of its own, which borrows the
// parent's glyph cache, soft masks, ledger and run state. The two passes of a band must get the
// same size and origin, because their pixels are later paired by index.
std::optional<CmykPassPixels> render_cmyk_pass(RasterDevice& parent, const interpret::GroupContext& group,
                                                           int pass, std::uint32_t width, std::uint32_t rows,
                                                           double x, double y) {
  if (width == 0 || rows == 0 || !group.form.content) return std::nullopt;
  const std::shared_ptr<OffscreenLedger>& ledger = parent.offscreen_ledger();
  // Widened before multiplying, so that a large band cannot overflow 32 bits.
  const std::uint64_t pixels = std::uint64_t{width} * rows;
  OffscreenLedger::Hold held = ledger->hold_render(pixels * 4, pixels);
  if (!held) return std::nullopt;
  ++ledger->cmyk_passes;

  raster::Raster surface(width, rows);
  surface.set_offscreen(ledger);
  RasterDevice device(surface, parent.glyphs_, RecolourSettings{}, parent.skip_tiny_images_,
                      parent.run_);
  // Selects which separation the device's colours stand for; it has to be set before the content
  // runs.
  device.pass_mode_ = static_cast<std::uint8_t>(pass);
  device.set_offscreen(ledger);
  device.set_no_recolour(parent.no_recolour_);
  // Masks set inside the group are built at the band's size from the
  // shifted state, in the page's store.
  device.set_soft_masks(parent.soft_masks_);

  // The snapshot moved so that (x, y) is the surface's origin.
  const Matrix shift{1, 0, 0, 1, -x, -y};
  // Clip and transform move by the same offset: with x = 100, a clip from 110 to 150 becomes 10 to
  // 50.
  const Rect clip{group.clip_rect.x0 - x, group.clip_rect.y0 - y, group.clip_rect.x1 - x, group.clip_rect.y1 - y};
  interpret::InterpContext context(group.state.ctm * shift, clip, group.document, group.settings,
                                   group.caches, group.state, group.depth, parent.run_);
  context.push_base_transform(group.base_transform * shift);
  context.optional_content = interpret::build_optional_content(group.document, group.settings);
  device.attach(&context);
  // The box is clipped as a transformed path, not as its bounding rectangle, so a rotated group
  // keeps its slanted edges.
  const interpret::InterpPath box = interpret::transform_path(interpret::rect_to_path(group_box(group.form)),
                                                              context.state().ctm);
  device.push_clip(box, interpret::FillRule::NonZero);
  run_with_raster_device(context, group.form.content->view(), group.resources, device);
  device.pop_clip();
  // The context is destroyed before the device, being declared after it, so the device lets go of
  // it here.
  device.attach(nullptr);
  surface.unwind();
  // Known only once the content has run, as the failure is noted while drawing.
  if (device.pass_failed_) return std::nullopt;
  // The hold travels with the pixels, so the ledger counts them until the caller drops the result.
  return CmykPassPixels{surface.read_pixmap().words, std::move(held)};
}

// Returns true when the group is dealt with, even if nothing of it shows, and false when it was
// not painted here. Each false return comes before the canvas is filled.
bool RasterDevice::draw_cmyk_group(const interpret::GroupContext& group) {
  if (!recolour_.off() || pass_mode_ != normal_colour || knockout_.suppress) return false;
  // The group's passes are laid out over the whole canvas, not a band.
  raster_.mark_inexact();
  const CmykGroupArea area = cmyk_group_area(group, raster_.width(), raster_.height());
  // Nothing of the group can show.
  if (area.width == 0 || area.height == 0) return true;
  // As many whole rows as the pixel budget allows, but at least one: a budget of 1000 pixels at
  // width 300 gives 3 rows, and a width above the budget still gives 1 where the division gives 0.
  // The upper bound is at least 1 because empty areas have already returned.
  const std::uint64_t band_rows =
      std::clamp<std::uint64_t>(cmyk_band_pixels_ / area.width, 1, area.height);
  const std::shared_ptr<OffscreenLedger>& ledger = offscreen_ledger();
  const std::uint64_t pixels = std::uint64_t{area.width} * area.height;
  OffscreenLedger::Hold image_bytes = ledger->hold(pixels * 4);
  if (!image_bytes) return false;
  auto image = std::make_shared<raster::Pixmap>();
  image->width = area.width;
  image->height = area.height;
  image->opaque = false;
  image->words.assign(pixels, 0);
  // Scratch space for a single row, reused for every row of every band.
  std::vector<std::uint8_t> cmyk(std::size_t{area.width} * 4);
  std::vector<std::uint8_t> rgb(std::size_t{area.width} * 3);
  for (std::uint32_t y = 0; y < area.height; y += static_cast<std::uint32_t>(band_rows)) {
    // The last band takes what is left: 10 rows in bands of 4 are drawn as 4, 4 and 2.
    const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(band_rows, area.height - y));
    const double dx = area.x0;
    const double dy = static_cast<double>(area.y0) + y;
    const auto first = render_cmyk_pass(*this, group, 0, area.width, rows, dx, dy);
    if (!first) return false;
    const auto second = render_cmyk_pass(*this, group, 1, area.width, rows, dx, dy);
    if (!second) return false;
    for (std::uint32_t r = 0; r < rows; ++r) {
      const std::size_t at = std::size_t{r} * area.width;
      const std::span<const std::uint32_t> a(first->words.data() + at, area.width);
      const std::span<const std::uint32_t> b(second->words.data() + at, area.width);
      separate_cmyk(a, b, cmyk);
      if (!interpret::color_convert_row(cmyk, rgb)) return false;
      std::uint32_t* out = image->words.data() + std::size_t{y + r} * area.width;
      for (std::uint32_t i = 0; i < area.width; ++i) {
        // The first pass alone supplies the pixel's alpha. The transform yields plain RGB, so each
        // channel is multiplied by it again: 200 under alpha 128 becomes (25600 + 127) / 255 =
        // 100.
        const std::uint32_t alpha = a[i] >> 24;
        auto pre = [&](std::uint8_t v) { return static_cast<std::uint8_t>((v * alpha + 127) / 255); };
        out[i] = raster::pack_premultiplied(pre(rgb[i * 3]), pre(rgb[i * 3 + 1]), pre(rgb[i * 3 + 2]),
                                            static_cast<std::uint8_t>(alpha));
      }
    }
  }
  raster_.set_compose(raster::Compose::SourceOver);
  raster_.set_blend(interpret::InterpBlendMode::Normal);
  const Matrix place{1, 0, 0, 1, static_cast<double>(area.x0), static_cast<double>(area.y0)};
  // The image sits at a whole-pixel offset and unscaled, so each sample meets exactly one device
  // pixel and nearest sampling loses nothing. Its ledger hold is handed over together with it.
  if (raster_.set_pixmap(held_by<raster::Pixmap>(std::move(image), std::move(image_bytes)), place,
                         raster::Quality::Nearest, raster::Extend::None)) {
    raster_.fill(interpret::rect_to_path(Rect{static_cast<double>(area.x0), static_cast<double>(area.y0),
                                              static_cast<double>(area.x0) + area.width,
                                              static_cast<double>(area.y0) + area.height}),
                 interpret::FillRule::NonZero);
  }
  return true;
}

}  // namespace tovrin
