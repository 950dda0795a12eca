#include "soft_mask.hpp"

#include "glyph_cache.hpp"
#include "pattern_cell.hpp"
#include "raster_device.hpp"

#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/function.hpp"
#include "tovrin-interpret/interpret.hpp"
#include "tovrin-interpret/settings.hpp"
#include "tovrin-interpret/xobject.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace tovrin {

using interpret::InterpSoftMask;

namespace {

std::uint8_t unit_byte(double v) {
  if (!(v > 0)) return 0;
  return static_cast<std::uint8_t>(std::min(255.0, v * 255.0 + 0.5));
}

// The 256 values the transfer function gives each coverage byte.
std::array<std::uint8_t, 256> transfer_table(const interpret::InterpFunction* transfer) {
  std::array<std::uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    if (transfer == nullptr) {
      table[v] = static_cast<std::uint8_t>(v);
      continue;
    }
    const float input = static_cast<float>(v) / 255.0F;
    const auto out = interpret::evaluate_function(*transfer, std::span<const float>(&input, 1));
    double y = out && !out->empty() ? static_cast<double>((*out)[0]) : 0.0;
    if (!std::isfinite(y)) y = 0;
    table[v] = unit_byte(std::clamp(y, 0.0, 1.0));
  }
  return table;
}

std::array<std::uint8_t, 4> backdrop_bytes(interpret::RunLimits& limits,
                                           const InterpSoftMask& mask) {
  std::optional<interpret::Rgba> rgba;
  if (mask.backdrop.space) {
    rgba = interpret::convert_color_components(limits, *mask.backdrop.space,
                                               mask.backdrop.components, mask.backdrop.alpha);
  }
  if (!rgba) return {0, 0, 0, 255};
  return {unit_byte((*rgba)[0]), unit_byte((*rgba)[1]), unit_byte((*rgba)[2]), unit_byte((*rgba)[3])};
}

// Runs the mask's group on `device` from the state saved with the mask,
// moved left and up by (dx, dy).
void draw_soft_mask_group(const InterpSoftMask& mask, RasterDevice& device,
                          const SoftMaskStore& store, double dx, double dy) {
  const interpret::Matrix shift{1, 0, 0, 1, -dx, -dy};
  const interpret::Rect clip{mask.clip_rect.x0 - dx, mask.clip_rect.y0 - dy, mask.clip_rect.x1 - dx,
                             mask.clip_rect.y1 - dy};
  interpret::InterpContext context(mask.transform * shift, clip, mask.document, mask.settings,
                                   mask.caches, interpret::InterpGraphicsState{},
                                   mask.depth > 0 ? mask.depth - 1 : 0, store.run_limits());
  device.attach(&context);
  interpret::draw_form_xobject(mask.group, mask.resources, context, device);
  device.attach(nullptr);
}

// The coverage of one premultiplied pixel before the transfer function.
std::uint8_t coverage(const std::uint8_t* p, bool alpha) {
  if (alpha) return p[3];
  const double l = (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0;
  return unit_byte(std::clamp(l, 0.0, 1.0));
}

// Draws the group over the backdrop on a surface of width × height whose
// origin is (dx, dy) of the page's, keeping the rows `band` of it, and
// hands each of those rows to `take` as premultiplied RGBA with its index
// in the band. With `draw` false only the backdrop is painted.
template <typename TakeRow>
void render_mask_surface(const InterpSoftMask& mask, std::uint32_t width, std::uint32_t height, double dx, double dy,
                         bool draw, bool skip_tiny_images, SoftMaskStore& store, raster::Rows band, TakeRow&& take) {
  raster::Raster surface(width, height, {}, band);
  surface.set_offscreen(store.ledger());
  GlyphOutlineCache glyphs;
  RasterDevice device(surface, glyphs, RecolourSettings{}, skip_tiny_images, store.run_limits());
  device.set_soft_masks(&store);
  const std::array<std::uint8_t, 4> backdrop = backdrop_bytes(*store.run_limits(), mask);
  if (backdrop != std::array<std::uint8_t, 4>{0, 0, 0, 255}) {
    device.paint_background({backdrop[0] / 255.0F, backdrop[1] / 255.0F, backdrop[2] / 255.0F, backdrop[3] / 255.0F});
    if (draw) {
      surface.push_layer(interpret::InterpBlendMode::Normal, 1);
      draw_soft_mask_group(mask, device, store, dx, dy);
      surface.pop_layer();
    }
  } else if (draw) {
    draw_soft_mask_group(mask, device, store, dx, dy);
  }
  surface.unwind();
  // Row by row: a copy of the whole surface would cost as much again.
  std::vector<std::uint8_t> row(std::size_t{width} * 4);
  for (std::uint32_t y = 0; y < band.count; ++y) {
    surface.read_rgba_row(y, row);
    take(y, row.data());
  }
  if (band.count != height && surface.inexact()) store.mark_inexact();
}

}  // namespace

MaskReach soft_mask_reach(const InterpSoftMask& mask, std::uint32_t width, std::uint32_t height) {
  const MaskReach whole{0, 0, width, height};
  const auto& b = mask.group.bbox;
  const interpret::Rect box{std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]), std::max(b[1], b[3])};
  const interpret::Rect device = interpret::transform_rect(box, mask.group.matrix * mask.transform);
  if (!std::isfinite(device.x0) || !std::isfinite(device.y0) || !std::isfinite(device.x1) ||
      !std::isfinite(device.y1)) {
    return whole;
  }
  auto cut = [](double v, std::uint32_t side) {
    return static_cast<std::uint32_t>(std::clamp(v, 0.0, static_cast<double>(side)));
  };
  MaskReach reach;
  reach.x0 = cut(std::floor(device.x0) - 2, width);
  reach.y0 = cut(std::floor(device.y0) - 2, height);
  reach.x1 = std::max(reach.x0, cut(std::ceil(device.x1) + 2, width));
  reach.y1 = std::max(reach.y0, cut(std::ceil(device.y1) + 2, height));
  return reach;
}

BuiltMask build_soft_mask(const InterpSoftMask& mask, std::uint32_t width, std::uint32_t height,
                          bool skip_tiny_images, SoftMaskStore& store) {
  return build_soft_mask(mask, width, height, raster::Rows{0, height}, skip_tiny_images, store);
}

BuiltMask build_soft_mask(const InterpSoftMask& mask, std::uint32_t width, std::uint32_t height, raster::Rows band,
                          bool skip_tiny_images, SoftMaskStore& store) {
  const bool alpha = mask.kind == interpret::SoftMaskKind::Alpha;
  const std::array<std::uint8_t, 256> table = transfer_table(mask.transfer.get());
  // Outside the group's reach the mask is that of the bare backdrop.
  std::uint8_t outside = 0;
  render_mask_surface(mask, 1, 1, 0, 0, false, skip_tiny_images, store, raster::Rows{0, 1},
                      [&](std::uint32_t, const std::uint8_t* pixel) { outside = table[coverage(pixel, alpha)]; });
  auto built = std::make_shared<raster::Pixmap>();
  built->width = width;
  built->height = band.count;
  built->opaque = false;
  built->alpha_only = true;
  const std::uint32_t stride = raster::alpha_stride(width);
  built->words.assign(std::size_t{stride} / 4 * band.count, 0);
  auto* out = reinterpret_cast<std::uint8_t*>(built->words.data());
  std::memset(out, outside, std::size_t{stride} * band.count);
  const MaskReach reach = soft_mask_reach(mask, width, height);
  const std::uint32_t rw = reach.x1 - reach.x0;
  const std::uint32_t rh = reach.y1 - reach.y0;
  // The reach's rows within the band, drawn on the reach's own surface
  // placed as for the whole mask.
  const std::uint32_t first = std::max(reach.y0, band.first);
  const std::uint32_t end = std::min(reach.y1, band.first + band.count);
  if (rw == 0 || rh == 0 || end <= first) return built;
  // Groups are mostly flat fills: a pixel like the one before it takes its
  // value, and only a pixel that differs is weighed again.
  std::uint32_t last = 0;
  std::uint8_t last_value = table[coverage(reinterpret_cast<const std::uint8_t*>(&last), alpha)];
  render_mask_surface(mask, rw, rh, reach.x0, reach.y0, true, skip_tiny_images, store,
                      raster::Rows{first - reach.y0, end - first}, [&](std::uint32_t y, const std::uint8_t* row) {
                        std::uint8_t* dst = out + std::size_t{y + first - band.first} * stride + reach.x0;
                        for (std::uint32_t x = 0; x < rw; ++x) {
                          std::uint32_t pixel = 0;
                          std::memcpy(&pixel, row + std::size_t{x} * 4, 4);
                          if (pixel != last) {
                            last = pixel;
                            last_value = table[coverage(row + std::size_t{x} * 4, alpha)];
                          }
                          dst[x] = last_value;
                        }
                      });
  return built;
}

std::size_t SoftMaskStore::KeyHash::operator()(const base::SipHash128& k) const {
  std::array<std::uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), &k.lo, 8);
  std::memcpy(bytes.data() + 8, &k.hi, 8);
  return static_cast<std::size_t>(base::siphash13(key, bytes));
}

SoftMaskStore::SoftMaskStore(std::uint32_t width, std::uint32_t height,
                             std::shared_ptr<interpret::RunLimits> run, SoftMaskLimits limits)
    : width_(width),
      height_(height),
      run_(std::move(run)),
      limits_(limits),
      map_(16, KeyHash{base::random_sip_key()}) {
  if (limits_.offscreen_pixels == 0) limits_.offscreen_pixels = OffscreenLedger::pixel_allowance(width, height);
  ledger_ = OffscreenLedger::make(limits_.offscreen_bytes, limits_.offscreen_pixels, run_);
  ledger_->add_cache(this, [this] { empty(); });
}

SoftMaskStore::~SoftMaskStore() { ledger_->remove_cache(this); }

SoftMaskStats SoftMaskStore::stats() const {
  SoftMaskStats out = stats_;
  out.peak_offscreen_bytes = ledger_->peak_bytes();
  return out;
}

void SoftMaskStore::empty() {
  while (!ages_.empty()) evict_oldest();
}

const std::shared_ptr<PatternCellWork>& SoftMaskStore::cell_work() {
  if (!cell_work_) cell_work_ = std::make_shared<PatternCellWork>();
  return cell_work_;
}

void SoftMaskStore::evict_oldest() {
  if (ages_.empty()) return;
  const auto found = map_.find(ages_.back());
  ages_.pop_back();
  if (found == map_.end()) return;
  cache_bytes_ -= found->second.mask->words.size() * 4;
  // The mask's bytes stay held while a user still has it.
  map_.erase(found);
  ++stats_.evicted;
}

void SoftMaskStore::keep(const base::SipHash128& key, BuiltMask mask) {
  // A build nested in another may have kept the same key meanwhile: the
  // later mask replaces it.
  if (const auto found = map_.find(key); found != map_.end()) {
    ages_.splice(ages_.end(), ages_, found->second.age);
    evict_oldest();
    --stats_.evicted;
  }
  const std::uint64_t bytes = mask->words.size() * 4;
  if (bytes > limits_.cache_bytes) return;
  while (cache_bytes_ + bytes > limits_.cache_bytes && !ages_.empty()) evict_oldest();
  ages_.push_front(key);
  map_.emplace(key, Entry{std::move(mask), ages_.begin()});
  cache_bytes_ += bytes;
  stats_.peak_cache_bytes = std::max(stats_.peak_cache_bytes, cache_bytes_);
}

BuiltMask SoftMaskStore::mask_for(const InterpSoftMask& mask, bool skip_tiny_images) {
  return mask_for(mask, width_, height_, skip_tiny_images);
}

namespace {

// A mask's identity joined with the size it is built at: one mask used on
// the page and in a pattern cell is two masks.
base::SipHash128 sized_key(const base::SipHash128& identity, std::uint32_t width, std::uint32_t height) {
  base::Siphash13Writer writer(base::SipKey{identity.lo, identity.hi});
  writer.write_u64((std::uint64_t{width} << 32) | height);
  return writer.finish();
}

}  // namespace

BuiltMask SoftMaskStore::mask_for(const InterpSoftMask& mask, std::uint32_t width, std::uint32_t height,
                                  bool skip_tiny_images) {
  return mask_for(mask, width, height, raster::Rows{0, height}, skip_tiny_images);
}

BuiltMask SoftMaskStore::mask_for(const InterpSoftMask& mask, std::uint32_t width, std::uint32_t height,
                                  raster::Rows band, bool skip_tiny_images) {
  if (width == 0 || height == 0 || band.count == 0 || band.first >= height || band.count > height - band.first) {
    return nullptr;
  }
  if (abandon_bands_ != nullptr && abandon_bands_->load(std::memory_order_relaxed)) throw BandsAbandoned{};
  base::SipHash128 key = sized_key(mask.cache_key, width, height);
  if (band.count != height) key = sized_key(key, band.first, band.count);
  if (const auto found = map_.find(key); found != map_.end()) {
    ages_.splice(ages_.begin(), ages_, found->second.age);
    ++stats_.reused;
    return found->second.mask;
  }
  // Only the group's reach is drawn off-screen (and one pixel of bare
  // backdrop); the mask itself covers the page.
  // Only the reach's rows within the band are drawn.
  const MaskReach reach = soft_mask_reach(mask, width, height);
  const std::uint32_t first = std::max(reach.y0, band.first);
  const std::uint32_t end = std::max(first, std::min(reach.y1, band.first + band.count));
  const std::uint64_t pixels = std::uint64_t{reach.x1 - reach.x0} * (end - first) + 1;
  const std::uint64_t mask_bytes = std::uint64_t{raster::alpha_stride(width)} * band.count;
  OffscreenLedger::Hold held = ledger_->hold_render(pixels * 4 + mask_bytes, pixels);
  if (!held) {
    ++stats_.refused;
    if (abandon_bands_ != nullptr) {
      abandon_bands_->store(true, std::memory_order_relaxed);
      throw BandsAbandoned{};
    }
    return nullptr;
  }
  stats_.offscreen_pixels += pixels;
  BuiltMask built = build_soft_mask(mask, width, height, band, skip_tiny_images, *this);
  // The build surfaces are gone; the mask keeps its own bytes for as long
  // as anything uses it.
  held.shrink(mask_bytes);
  built = held_by(std::move(built), std::move(held));
  ++stats_.built;
  keep(key, built);
  return built;
}

}  // namespace tovrin
