#include "glyph_cache.hpp"

#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/text.hpp"

#include <array>

namespace tovrin {

GlyphOutlineCache::GlyphOutlineCache() : map_(16, KeyHash{base::random_sip_key()}) {}

std::size_t GlyphOutlineCache::KeyHash::operator()(const base::SipHash128& k) const {
  base::Siphash13Writer writer(key, base::Siphash13Writer::Output::Bits64);
  writer.write_u64(k.lo);
  writer.write_u64(k.hi);
  return static_cast<std::size_t>(writer.finish64());
}

base::SipHash128 GlyphOutlineCache::key_of(const interpret::InterpFont& font, std::uint32_t glyph) {
  std::array<std::uint8_t, 20> bytes{};
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<std::uint8_t>(glyph >> (8 * k));
  for (int k = 0; k < 8; ++k) {
    bytes[4 + k] = static_cast<std::uint8_t>(font.key.lo >> (8 * k));
    bytes[12 + k] = static_cast<std::uint8_t>(font.key.hi >> (8 * k));
  }
  return base::siphash13_128(base::SipKey{}, bytes);
}

std::shared_ptr<const interpret::InterpPath> GlyphOutlineCache::lookup(const interpret::InterpFontServices& fonts,
                                                                       const interpret::InterpFont& font,
                                                                       std::uint32_t glyph) {
  const bool keyed = font.key.lo != 0 || font.key.hi != 0;
  base::SipHash128 key;
  if (keyed) {
    key = key_of(font, glyph);
    if (auto it = map_.find(key); it != map_.end()) return it->second;
  }
  auto outline = fonts.glyph_outline(font, glyph);
  if (!outline) return nullptr;
  auto shared = std::make_shared<const interpret::InterpPath>(std::move(*outline));
  const std::uint64_t bytes = shared->elements.size() * sizeof(interpret::PathElement) + 64;
  // An outline larger than the whole bound is handed out without being kept.
  if (!keyed || bytes > max_bytes) return shared;
  if (held_bytes_ + bytes > max_bytes) {
    map_.clear();
    held_bytes_ = 0;
  }
  if (auto it = map_.find(key); it != map_.end()) {
    held_bytes_ -= std::min<std::uint64_t>(held_bytes_, it->second->elements.size() * sizeof(interpret::PathElement) + 64);
    it->second = shared;
  } else {
    map_.emplace(key, shared);
  }
  held_bytes_ += bytes;
  return shared;
}

}  // namespace tovrin
