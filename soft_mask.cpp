/*
 * Turns a soft mask's group into an alpha-only pixmap and caches the result by key. A request
 * enters at mask_for, which answers from the cache or reserves memory for a surface, has
 * build_soft_mask draw the group and reduce each pixel to one byte, then offers the result to
 * keep. Two byte counts run side by side: cached masks count in both cache_bytes_ and live_bytes_,
 * surfaces being drawn only in the latter. The map and the age list must change together, since
 * each entry holds its place in the list.
 */
#include "soft_mask.hpp"

#include "glyph_cache.hpp"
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

// Rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. The negated test also sends NaN to 0, which a
// plain v <= 0 would let through to the cast.
std::uint8_t unit_byte(double v) {
  if (!(v > 0)) return 0;
  return static_cast<std::uint8_t>(std::min(255.0, v * 255.0 + 0.5));
}

// The 256 values the transfer function gives each coverage byte.
std::array<std::uint8_t, 256> transfer_table(const interpret::InterpFunction* transfer) {
  std::array<std::uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    // Without a transfer function the table is the identity, so the pixel loop needs no special
    // case.
    if (transfer == nullptr) {
      table[v] = static_cast<std::uint8_t>(v);
      continue;
    }
    const float input = static_cast<float>(v) / 255.0F;
    const auto out = interpret::evaluate_function(*transfer, std::span<const float>(&input, 1));
    // A failed evaluation, an empty result or a non-finite value all count as 0.
    double y = out && !out->empty() ? static_cast<double>((*out)[0]) : 0.0;
    if (!std::isfinite(y)) y = 0;
    table[v] = unit_byte(std::clamp(y, 0.0, 1.0));
  }
  return table;
}

std::array<std::uint8_t, 4> backdrop_bytes(const InterpSoftMask& mask) {
  std::optional<interpret::Rgba> rgba;
  if (mask.backdrop.space) {
    rgba = interpret::convert_color_components(*mask.backdrop.space, mask.backdrop.components, mask.backdrop.alpha);
  }
  // Opaque black stands in when there is no colour space or the conversion fails.
  if (!rgba) return {0, 0, 0, 255};
  return {unit_byte((*rgba)[0]), unit_byte((*rgba)[1]), unit_byte((*rgba)[2]), unit_byte((*rgba)[3])};
}

// Runs the mask's group on `device` from the state saved with the mask.
void draw_soft_mask_group(const InterpSoftMask& mask, RasterDevice& device) {
  // The context lives on this stack frame, so the device is detached before returning. Nesting
  // depth drops by one and stops at 0.
  interpret::InterpContext context(mask.transform, mask.clip_rect, mask.document, mask.settings, mask.caches,
                                   interpret::InterpGraphicsState{}, mask.depth > 0 ? mask.depth - 1 : 0);
  device.attach(&context);
  interpret::draw_form_xobject(mask.group, mask.resources, context, device);
  device.attach(nullptr);
}

}  // namespace

BuiltMask build_soft_mask(const InterpSoftMask& mask, std::uint32_t width, std::uint32_t height,
                          bool skip_tiny_images, SoftMaskStore& store) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  {
    raster::Raster surface(width, height);
    GlyphOutlineCache glyphs;
    RasterDevice device(surface, glyphs, RecolourSettings{}, skip_tiny_images);
    // Masks the device asks this store for while drawing count against the same limits as the
    // outer one.
    device.set_soft_masks(&store);
    const std::array<std::uint8_t, 4> backdrop = backdrop_bytes(mask);
    if (backdrop != std::array<std::uint8_t, 4>{0, 0, 0, 255}) {
      device.paint_background({backdrop[0] / 255.0F, backdrop[1] / 255.0F, backdrop[2] / 255.0F, backdrop[3] / 255.0F});
      // Over a painted backdrop the group is drawn in its own layer, then merged as a whole at
      // full opacity.
      surface.push_layer(interpret::InterpBlendMode::Normal, 1);
      draw_soft_mask_group(mask, device);
      surface.pop_layer();
    } else {
      draw_soft_mask_group(mask, device);
    }
    surface.unwind();
    surface.read_rgba(rgba);
  }
  const std::array<std::uint8_t, 256> table = transfer_table(mask.transfer.get());
  auto built = std::make_shared<raster::Pixmap>();
  built->width = width;
  built->height = height;
  built->opaque = false;
  built->alpha_only = true;
  const std::uint32_t stride = raster::alpha_stride(width);
  // Rows are stride bytes apart, not width, and the zero fill also covers the bytes past the
  // width.
  built->words.assign(std::size_t{stride} / 4 * height, 0);
  auto* out = reinterpret_cast<std::uint8_t*>(built->words.data());
  const bool alpha = mask.kind == interpret::SoftMaskKind::Alpha;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = rgba.data() + std::size_t{y} * width * 4;
    std::uint8_t* dst = out + std::size_t{y} * stride;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = row + std::size_t{x} * 4;
      std::uint8_t v = p[3];
      if (!alpha) {
        // Luminosity of the pixel: pure red gives 0.2126, which becomes byte 54 before the
        // transfer table is applied.
        const double l = (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0;
        v = unit_byte(std::clamp(l, 0.0, 1.0));
      }
      dst[x] = table[v];
    }
  }
  return built;
}

std::size_t SoftMaskStore::KeyHash::operator()(const base::SipHash128& k) const {
  std::array<std::uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), &k.lo, 8);
  std::memcpy(bytes.data() + 8, &k.hi, 8);
  return static_cast<std::size_t>(base::siphash13(key, bytes));
}

SoftMaskStore::SoftMaskStore(std::uint32_t width, std::uint32_t height, SoftMaskLimits limits)
    : width_(width), height_(height), limits_(limits), map_(16, KeyHash{base::random_sip_key()}) {
  // Zero means no limit was given. A 1000 by 1000 page would get 64,000,000 pixels, so the floor
  // of 2^30 applies instead.
  if (limits_.offscreen_pixels == 0) {
    limits_.offscreen_pixels = std::max(std::uint64_t{64} * width * height, std::uint64_t{1} << 30);
  }
}

void SoftMaskStore::evict_oldest() {
  if (ages_.empty()) return;
  const auto found = map_.find(ages_.back());
  ages_.pop_back();
  if (found == map_.end()) return;
  const std::uint64_t bytes = found->second.mask->words.size() * 4;
  // The bytes leave both counts because keep entered them in both.
  cache_bytes_ -= bytes;
  live_bytes_ -= bytes;
  map_.erase(found);
  ++stats_.evicted;
}

// When short of room this empties the whole cache, not just enough of it. With a limit of 100, 90
// live and 30 of those cached, a request for 20 drops live to 60 and ends at 80. On false nothing
// is reserved, but the cache stays emptied.
bool SoftMaskStore::reserve(std::uint64_t bytes) {
  if (live_bytes_ + bytes > limits_.offscreen_bytes) {
    while (!ages_.empty()) evict_oldest();
  }
  if (live_bytes_ + bytes > limits_.offscreen_bytes) return false;
  live_bytes_ += bytes;
  stats_.peak_offscreen_bytes = std::max(stats_.peak_offscreen_bytes, live_bytes_);
  return true;
}

void SoftMaskStore::release(std::uint64_t bytes) { live_bytes_ -= std::min(bytes, live_bytes_); }

void SoftMaskStore::keep(const base::SipHash128& key, BuiltMask mask) {
  const std::uint64_t bytes = mask->words.size() * 4;
  if (bytes > limits_.cache_bytes) return;
  while (cache_bytes_ + bytes > limits_.cache_bytes && !ages_.empty()) evict_oldest();
  if (!reserve(bytes)) return;
  // The key goes in first because the entry stores the iterator to it.
  ages_.push_front(key);
  map_.emplace(key, Entry{std::move(mask), ages_.begin()});
  cache_bytes_ += bytes;
  stats_.peak_cache_bytes = std::max(stats_.peak_cache_bytes, cache_bytes_);
}

BuiltMask SoftMaskStore::mask_for(const InterpSoftMask& mask, bool skip_tiny_images) {
  if (const auto found = map_.find(mask.cache_key); found != map_.end()) {
    // Splicing moves the node to the front without invalidating the iterator stored in the entry.
    ages_.splice(ages_.begin(), ages_, found->second.age);
    ++stats_.reused;
    return found->second.mask;
  }
  const std::uint64_t pixels = std::uint64_t{width_} * height_;
  const std::uint64_t surface_bytes = pixels * 4 + std::uint64_t{raster::alpha_stride(width_)} * height_;
  // The pixel test runs first, so a refusal there evicts nothing. This pixel count only grows,
  // unlike the byte reservation, which is released after drawing.
  if (stats_.offscreen_pixels + pixels > limits_.offscreen_pixels || !reserve(surface_bytes)) {
    ++stats_.refused;
    return nullptr;
  }
  stats_.offscreen_pixels += pixels;
  BuiltMask built;
  try {
    built = build_soft_mask(mask, width_, height_, skip_tiny_images, *this);
  } catch (...) {
    release(surface_bytes);
    throw;
  }
  // The surface's bytes are given back before keep reserves the mask's own. The caller gets the
  // mask even if keep declines it.
  release(surface_bytes);
  ++stats_.built;
  keep(mask.cache_key, built);
  return built;
}

}  // namespace tovrin
