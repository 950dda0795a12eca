/*
 * Decodes a pattern dictionary from one wide collective bitmap in which the patterns stand side by
 * side. Parsing rejects zero pattern sizes, the cost function prices the work, and decoding checks
 * the retained size before allocating. The collective bitmap is then cut into one bitmap per gray
 * value. When size and room allow, each row is also stored at all 32 bit shifts, so that a
 * renderer can place patterns without shifting.
 */
#include "decode/pattern.hpp"

#include "base/checked.hpp"
#include "decode/generic.hpp"

namespace tovrin::jbig2 {
namespace {

// The largest shifted cache, in words.
constexpr std::uint64_t max_cache_words = 0x400000;

}  // namespace

std::uint64_t PatternDictionary::retained_words() const {
  // Counts the cache as well as the patterns, with 12 extra words charged per bitmap.
  std::uint64_t words = shifted.size();
  for (const Jbig2Bitmap& p : patterns) {
    words = base::saturating_add<std::uint64_t>(words, p.words.size() + 12);
  }
  return words;
}

Result<PatternDictionaryHeader> parse_pattern_dictionary_header(std::span<const std::uint8_t> data) {
  if (data.size() < 7 || data[1] == 0 || data[2] == 0) return fail(errors::unexpected_end);
  PatternDictionaryHeader h;
  h.hdmmr = (data[0] & 1) != 0;
  h.hdtemplate = static_cast<std::uint8_t>((data[0] >> 1) & 3);
  h.hdpw = data[1];
  h.hdph = data[2];
  h.graymax = load_u32(data, 3);
  h.data = data.subspan(7);
  return h;
}

std::uint64_t pattern_dictionary_cost(const PatternDictionaryHeader& h) {
  // Widened first, so that a graymax of 0xFFFFFFFF yields 2^32 and not 0.
  const std::uint64_t count = std::uint64_t{h.graymax} + 1;
  const std::uint64_t per = std::uint64_t{h.hdpw} + (std::uint64_t{h.hdpw} + 31) / 32 + 1;
  return base::saturating_mul<std::uint64_t>(
      base::saturating_add<std::uint64_t>(base::saturating_mul(count, per), 4), h.hdph);
}

Result<PatternDictionary> decode_pattern_dictionary(const PatternDictionaryHeader& h,
                                                    std::uint64_t retained_room,
                                                    std::vector<std::uint8_t>& contexts) {
  const std::uint64_t count = std::uint64_t{h.graymax} + 1;
  const std::uint64_t width = count * h.hdpw;
  if (h.graymax == 0xFFFFFFFF || width > 0xFFFFFFFF) {
    return fail(errors::bitmap_dimension_overflow);
  }
  // What the patterns would keep, before any of them is decoded.
  const std::uint64_t pattern_words = count * (std::uint64_t{stride_of(h.hdpw)} * h.hdph + 12);
  if (pattern_words > retained_room) return fail(errors::too_many_retained_bitmaps);
  auto collective = new_bitmap(static_cast<std::uint32_t>(width), h.hdph, 0, 0, false);
  if (!collective) return fail(collective.error());
  if (h.hdmmr) {
    auto used = decode_mmr_region(*collective, h.data);
    if (!used) return fail(used.error());
  } else {
    ArithmeticDecoder decoder = mq_decoder_init(h.data);
    reset_contexts(contexts, generic_context_count(h.hdtemplate));
    // The first adaptive pixel looks hdpw columns back, which is the same position in the previous
    // pattern.
    const std::array<AdaptivePixel, 4> at = {
        {{static_cast<std::int16_t>(-static_cast<int>(h.hdpw)), 0}, {-3, -1}, {2, -2}, {-2, -2}}};
    decode_generic_template(*collective, decoder, contexts, h.hdtemplate, false, at);
  }

  PatternDictionary dict;
  dict.hdpw = h.hdpw;
  dict.hdph = h.hdph;
  dict.patterns.reserve(static_cast<std::size_t>(count));
  const unsigned used = h.hdpw % 32;
  const std::uint32_t stride = stride_of(h.hdpw);
  for (std::uint64_t g = 0; g < count; ++g) {
    auto p = new_bitmap(h.hdpw, h.hdph, 0, 0, false);
    if (!p) return fail(p.error());
    for (std::uint32_t r = 0; r < h.hdph; ++r) {
      const std::uint32_t* src = collective->row(r);
      std::uint32_t* dst = p->row(r);
      for (std::uint32_t w = 0; w < stride; ++w) {
        // Patterns need not start on a word boundary: with hdpw = 20, pattern 3 begins at bit 60
        // of the collective row.
        dst[w] = row_bits_at(src, collective->stride, static_cast<std::int64_t>(g * h.hdpw + w * 32));
      }
      // The last word read also holds pixels of the next pattern; for hdpw = 20 only the first 20
      // bits are kept.
      if (used != 0) dst[stride - 1] &= leading_mask(used);
    }
    dict.patterns.push_back(std::move(*p));
  }

  // Each pattern row takes 32 shifts of two words, hence 64. The cache is optional: when it is too
  // large or lacks room, decoding still succeeds without it.
  const std::uint64_t cache_words = count * 64 * h.hdph;
  if (h.hdpw <= 32 && h.hdph <= 32 && cache_words <= max_cache_words &&
      base::saturating_add(cache_words, dict.retained_words()) <= retained_room) {
    dict.shifted.resize(static_cast<std::size_t>(cache_words));
    std::uint32_t* out = dict.shifted.data();
    // The nesting pattern, shift, row must match the index computed in
    // PatternDictionary::cached().
    for (const Jbig2Bitmap& p : dict.patterns) {
      for (std::uint32_t s = 0; s < 32; ++s) {
        for (std::uint32_t r = 0; r < h.hdph; ++r) {
          // One word holds the whole row because hdpw is at most 32 here.
          const std::uint32_t word = p.row(r)[0];
          *out++ = word >> s;
          *out++ = s == 0 ? 0 : word << (32 - s);
        }
      }
    }
  }
  return dict;
}

}  // namespace tovrin::jbig2
