#pragma once

#include "raster/raster.hpp"

#include "tovrin-interpret/geometry.hpp"
#include "tovrin-interpret/path.hpp"

#include <base/siphash.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

namespace tovrin::interpret {
struct InterpFont;
class InterpFontServices;
}  // namespace tovrin::interpret

// Glyph outlines shared by the pages of one job: keyed by the 128-bit
// SipHash (key zero) of the glyph number and the font's fingerprint, the
// map hashing those keys with a per-process random key. The outlines held
// are bounded: past `max_bytes` the cache is emptied whole.
namespace tovrin {

class GlyphOutlineCache {
 public:
  static constexpr std::uint64_t max_bytes = std::uint64_t{32} << 20;

  GlyphOutlineCache();

  // The outline in glyph space, or none when the font has none. Fonts
  // without a fingerprint (a zero key) are not cached.
  std::shared_ptr<const interpret::InterpPath> lookup(const interpret::InterpFontServices& fonts,
                                                      const interpret::InterpFont& font, std::uint32_t glyph);

  std::size_t entries() const { return map_.size(); }
  std::uint64_t held_bytes() const { return held_bytes_; }

  static base::SipHash128 key_of(const interpret::InterpFont& font, std::uint32_t glyph);

  // The coverage masks filled glyphs are painted through.
  class GlyphMaskCache& masks() { return *masks_; }

 private:
  struct KeyHash {
    base::SipKey key;
    std::size_t operator()(const base::SipHash128& k) const;
  };
  // The outlines last handed out, by the font's fingerprint and the glyph
  // compared whole: a page shows the same few glyphs again and again, and
  // these are found without hashing. A slot is only ever replaced.
  struct Recent {
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    std::uint32_t glyph = 0;
    bool used = false;
    std::shared_ptr<const interpret::InterpPath> outline;
  };
  static constexpr std::size_t recent_slots = 256;
  void forget_recent();
  std::unordered_map<base::SipHash128, std::shared_ptr<const interpret::InterpPath>, KeyHash> map_;
  std::uint64_t held_bytes_ = 0;
  std::unique_ptr<GlyphMaskCache> masks_;
  std::unique_ptr<std::array<Recent, recent_slots>> recent_;
};

// Filled glyphs' coverage, drawn once for each glyph, glyph-to-device
// matrix (its 2 × 2 part) and place of the origin within its pixel, in
// quarters of a pixel each way. Keyed like the outlines (fonts without a
// fingerprint are not kept); past `max_bytes` the cache is emptied whole.
class GlyphMaskCache {
 public:
  static constexpr std::uint64_t max_bytes = std::uint64_t{16} << 20;
  // Quarters of a pixel.
  static constexpr int steps = 4;

  GlyphMaskCache();

  // A glyph placed by `glyph_to_device`: its origin's whole pixel and the
  // quarters past it (0 to steps - 1); none when the origin lies too far.
  struct Placement {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t qx = 0;
    std::uint8_t qy = 0;
  };
  static std::optional<Placement> place(const interpret::Matrix& glyph_to_device);

  static base::SipHash128 key_of(const interpret::InterpFont& font, std::uint32_t glyph,
                                 const interpret::Matrix& glyph_to_device, const Placement& at, bool antialias);
  const raster::CoverageMask* find(const base::SipHash128& key) const;
  const raster::CoverageMask& insert(const base::SipHash128& key, raster::CoverageMask mask);

  // The mask last found or inserted for these very values, without hashing
  // (none: look it up by its key); `remember` keeps one for that.
  const raster::CoverageMask* find_recent(const interpret::InterpFont& font, std::uint32_t glyph,
                                          const interpret::Matrix& glyph_to_device, const Placement& at,
                                          bool antialias) const;
  void remember(const interpret::InterpFont& font, std::uint32_t glyph, const interpret::Matrix& glyph_to_device,
                const Placement& at, bool antialias, const raster::CoverageMask& mask);

  std::size_t entries() const { return map_.size(); }
  std::uint64_t held_bytes() const { return held_bytes_; }

  // What new anti-aliased masks are filled with.
  raster::CoverageFiller& filler() { return filler_; }

 private:
  struct KeyHash {
    base::SipKey key;
    std::size_t operator()(const base::SipHash128& k) const;
  };
  struct Recent {
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    std::array<double, 4> m{};
    std::uint32_t glyph = 0;
    Placement at;
    bool antialias = false;
    bool used = false;
    raster::CoverageMask mask;
  };
  static constexpr std::size_t recent_slots = 512;
  static std::size_t recent_slot(const interpret::InterpFont& font, std::uint32_t glyph, const Placement& at);
  static bool same(const Recent& r, const interpret::InterpFont& font, std::uint32_t glyph,
                   const interpret::Matrix& m, const Placement& at, bool antialias);
  std::unordered_map<base::SipHash128, raster::CoverageMask, KeyHash> map_;
  std::uint64_t held_bytes_ = 0;
  std::unique_ptr<std::array<Recent, recent_slots>> recent_;
  raster::CoverageFiller filler_;
};

}  // namespace tovrin
