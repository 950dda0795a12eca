/*
 * Keeps glyph outlines and rendered glyph masks so that repeated glyphs are neither fetched nor
 * drawn again. Both caches put a small table of recent results, indexed directly and compared
 * field by field, in front of a map keyed by a 128-bit hash. GlyphOutlineCache::lookup runs
 * through table, map and font by itself, while GlyphMaskCache leaves those steps to its caller:
 * place, find_recent, then key_of with find or insert, and remember. When a byte bound would be
 * passed, map and table are emptied together.
 */
#include "glyph_cache.hpp"

#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/text.hpp"

#include <array>
#include <bit>
#include <cmath>

namespace tovrin {

namespace {

// The flat 64 is charged for every entry, so that glyphs without an outline also count towards the
// bound.
std::uint64_t outline_bytes(const std::shared_ptr<const interpret::InterpPath>& outline) {
  return (outline ? outline->elements.size() * sizeof(interpret::PathElement) : 0) + 64;
}

}  // namespace

GlyphOutlineCache::GlyphOutlineCache()
    : map_(16, KeyHash{base::random_sip_key()}),
      masks_(std::make_unique<GlyphMaskCache>()),
      recent_(std::make_unique<std::array<Recent, recent_slots>>()) {}

// Has to accompany any clearing of the map: the slots share ownership of their outlines and would
// otherwise keep them alive uncounted. Outlines already handed out live on with their holders.
void GlyphOutlineCache::forget_recent() {
  for (Recent& r : *recent_) r = Recent{};
}

std::size_t GlyphOutlineCache::KeyHash::operator()(const base::SipHash128& k) const {
  base::Siphash13Writer writer(key, base::Siphash13Writer::Output::Bits64);
  writer.write_u64(k.lo);
  writer.write_u64(k.hi);
  return static_cast<std::size_t>(writer.finish64());
}

// Packs the glyph into bytes 0 to 3, the fingerprint's low half into 4 to 11 and its high half
// into 12 to 19, lowest byte first, so the key does not depend on the machine's byte order.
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
  // Fonts without a fingerprint cannot be told apart, so caching them would hand one font's glyphs
  // to another.
  const bool keyed = font.key.lo != 0 || font.key.hi != 0;
  if (!keyed) {
    auto outline = fonts.glyph_outline(font, glyph);
    if (!outline) return nullptr;
    return std::make_shared<const interpret::InterpPath>(std::move(*outline));
  }
  // The mask works as a modulo because the slot count is a power of two. The multiplier is odd, so
  // within one font only glyphs whose numbers agree modulo 256 share a slot, as 5 and 261 do; they
  // simply replace each other.
  Recent& recent = (*recent_)[(glyph * 0x9E3779B1u ^ font.key.lo ^ (font.key.hi >> 7)) & (recent_slots - 1)];
  // The used flag separates an empty slot from a remembered glyph that has no outline, for which
  // null is a valid hit.
  if (recent.used && recent.glyph == glyph && recent.lo == font.key.lo && recent.hi == font.key.hi) {
    return recent.outline;
  }
  // The slot reference stays good even after forget_recent, which overwrites the array in place.
  const auto keep = [&](std::shared_ptr<const interpret::InterpPath> outline) {
    recent = Recent{font.key.lo, font.key.hi, glyph, true, outline};
    return outline;
  };
  const base::SipHash128 key = key_of(font, glyph);
  if (auto it = map_.find(key); it != map_.end()) return keep(it->second);
  auto outline = fonts.glyph_outline(font, glyph);
  // A glyph without an outline (a space, say) is kept as none, so that it
  // is not asked of the font again at each use.
  std::shared_ptr<const interpret::InterpPath> shared;
  if (outline) shared = std::make_shared<const interpret::InterpPath>(std::move(*outline));
  const std::uint64_t bytes = outline_bytes(shared);
  // An outline larger than the whole bound is handed out without being kept.
  if (bytes > max_bytes) return shared;
  if (held_bytes_ + bytes > max_bytes) {
    map_.clear();
    forget_recent();
    held_bytes_ = 0;
  }
  if (auto it = map_.find(key); it != map_.end()) {
    // The replaced entry's bytes are given back first, limited to the current total so that the
    // unsigned count cannot wrap.
    held_bytes_ -= std::min<std::uint64_t>(held_bytes_, outline_bytes(it->second));
    it->second = shared;
  } else {
    map_.emplace(key, shared);
  }
  held_bytes_ += bytes;
  return keep(shared);
}

GlyphMaskCache::GlyphMaskCache()
    : map_(16, KeyHash{base::random_sip_key()}), recent_(std::make_unique<std::array<Recent, recent_slots>>()) {}

// The quarters, 0 to 3 each, land in bits 5 to 6 and 7 to 8, so the sixteen placements of one
// glyph get sixteen different slots: qx = 1 and qy = 2 flip 32 + 256 = 288. The matrix takes no
// part, so two sizes of a glyph compete for one slot and same() tells them apart.
std::size_t GlyphMaskCache::recent_slot(const interpret::InterpFont& font, std::uint32_t glyph, const Placement& at) {
  return (glyph * 0x9E3779B1u ^ font.key.lo ^ (font.key.hi >> 7) ^ (std::uint64_t{at.qx} << 5) ^
          (std::uint64_t{at.qy} << 7)) &
         (recent_slots - 1);
}

bool GlyphMaskCache::same(const Recent& r, const interpret::InterpFont& font, std::uint32_t glyph,
                          const interpret::Matrix& m, const Placement& at, bool antialias) {
  // The matrix compared bit for bit, as its key hashes it.
  auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  // The whole-pixel origin is left out on purpose, as the mask does not depend on it. Comparing
  // bits makes 0.0 and -0.0 differ, which costs at most a miss.
  return r.used && r.glyph == glyph && r.lo == font.key.lo && r.hi == font.key.hi && r.at.qx == at.qx &&
         r.at.qy == at.qy && r.antialias == antialias && bits(r.m[0]) == bits(m.a) && bits(r.m[1]) == bits(m.b) &&
         bits(r.m[2]) == bits(m.c) && bits(r.m[3]) == bits(m.d);
}

// The pointer leads into the table and holds only until remember reuses the slot or insert empties
// the table.
const raster::CoverageMask* GlyphMaskCache::find_recent(const interpret::InterpFont& font, std::uint32_t glyph,
                                                        const interpret::Matrix& m, const Placement& at,
                                                        bool antialias) const {
  const Recent& r = (*recent_)[recent_slot(font, glyph, at)];
  return same(r, font, glyph, m, at, antialias) ? &r.mask : nullptr;
}

// Fonts without a fingerprint must be kept out by the caller, since nothing here tests for them
// and two such fonts would match.
void GlyphMaskCache::remember(const interpret::InterpFont& font, std::uint32_t glyph, const interpret::Matrix& m,
                              const Placement& at, bool antialias, const raster::CoverageMask& mask) {
  Recent& r = (*recent_)[recent_slot(font, glyph, at)];
  r = Recent{font.key.lo, font.key.hi, {m.a, m.b, m.c, m.d}, glyph, at, antialias, true, mask};
}

std::size_t GlyphMaskCache::KeyHash::operator()(const base::SipHash128& k) const {
  base::Siphash13Writer writer(key, base::Siphash13Writer::Output::Bits64);
  writer.write_u64(k.lo);
  writer.write_u64(k.hi);
  return static_cast<std::size_t>(writer.finish64());
}

std::optional<GlyphMaskCache::Placement> GlyphMaskCache::place(const interpret::Matrix& m) {
  // Origins farther out than any surface are left to the path fill.
  constexpr double far = 1 << 24;
  // Written as negated comparisons so that NaN is turned away too. The limit also keeps the casts
  // to 32-bit integers in range.
  if (!(std::abs(m.e) < far) || !(std::abs(m.f) < far)) return std::nullopt;
  auto split = [](double v, std::int32_t& whole, std::uint8_t& quarters) {
    double w = std::floor(v);
    // Rounds to the nearest quarter: 10.3 gives pixel 10 and quarter 1, and -0.3 gives pixel -1
    // and quarter 3, that is -0.25.
    double q = std::floor((v - w) * steps + 0.5);
    // Rounding can reach the next pixel: 10.9 gives quarter 4, which becomes pixel 11 and quarter
    // 0.
    if (q >= steps) {
      w += 1;
      q = 0;
    }
    whole = static_cast<std::int32_t>(w);
    quarters = static_cast<std::uint8_t>(q);
  };
  Placement at;
  split(m.e, at.x, at.qx);
  split(m.f, at.y, at.qy);
  return at;
}

// Hashes 4 + 8 + 8 + 32 + 3 = 55 bytes, filling the array exactly; a new field needs a larger
// array. The translation enters only through its quarters, so origins at 10.25 and 300.25 share a
// mask.
base::SipHash128 GlyphMaskCache::key_of(const interpret::InterpFont& font, std::uint32_t glyph,
                                        const interpret::Matrix& m, const Placement& at, bool antialias) {
  std::array<std::uint8_t, 55> bytes{};
  std::size_t n = 0;
  auto put = [&](std::uint64_t v, int count) {
    for (int k = 0; k < count; ++k) bytes[n++] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  put(glyph, 4);
  put(font.key.lo, 8);
  put(font.key.hi, 8);
  for (double v : {m.a, m.b, m.c, m.d}) put(std::bit_cast<std::uint64_t>(v), 8);
  put(at.qx, 1);
  put(at.qy, 1);
  put(antialias ? 1 : 0, 1);
  return base::siphash13_128(base::SipKey{}, std::span<const std::uint8_t>(bytes.data(), n));
}

// Map entries do not move when the map grows, so the pointer lasts until insert replaces that
// entry or empties the map.
const raster::CoverageMask* GlyphMaskCache::find(const base::SipHash128& key) const {
  const auto it = map_.find(key);
  return it == map_.end() ? nullptr : &it->second;
}

// Unlike the outline cache, this keeps even a mask larger than the bound, because it must return a
// reference to a stored one; the next insert then empties the map. Emptying ends every pointer and
// reference given out earlier.
const raster::CoverageMask& GlyphMaskCache::insert(const base::SipHash128& key, raster::CoverageMask mask) {
  // Measured before the mask is moved into the map.
  const std::uint64_t bytes = (mask.coverage ? mask.coverage->words.size() * 4 : 0) + 64;
  if (held_bytes_ + bytes > max_bytes) {
    map_.clear();
    for (Recent& r : *recent_) r = Recent{};
    held_bytes_ = 0;
  }
  held_bytes_ += bytes;
  return map_.insert_or_assign(key, std::move(mask)).first->second;
}

}  // namespace tovrin
