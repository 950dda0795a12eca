#pragma once

#include "tovrin-interpret/path.hpp"

#include <base/siphash.hpp>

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

 private:
  struct KeyHash {
    base::SipKey key;
    std::size_t operator()(const base::SipHash128& k) const;
  };
  std::unordered_map<base::SipHash128, std::shared_ptr<const interpret::InterpPath>, KeyHash> map_;
  std::uint64_t held_bytes_ = 0;
};

}  // namespace tovrin
