/*
 * Parses a halftone region header, prices the work, and draws the region by placing one dictionary
 * pattern at each cell of a grid. Parsing enforces the grid limits that the later arithmetic
 * relies on. Rendering decodes one gray value per cell, uses it as an index into the patterns, and
 * combines that pattern with the target at a position computed from the grid vector.
 * decode_halftone_region first makes the bitmap filled with the default pixel, since rendering
 * only combines over what is there.
 */
#include "decode/halftone.hpp"

#include "base/checked.hpp"
#include "gray_scale.hpp"
#include "symbol_id_decoder.hpp"

namespace tovrin::jbig2 {
namespace {

// The largest grid, in cells.
constexpr std::uint64_t max_grid_cells = 0x2000000;


// Places pattern g wholly inside the target at (x, y) from the shifted
// cache: two word operations per row.
void place_cached(Jbig2Bitmap& target, const PatternDictionary& dict, std::uint32_t g,
                  std::uint32_t x, std::uint32_t y, CombinationOperator op) {
  // With x = 28 and hdpw = 8, s is 28 and w is 0: m0 is 0x0000000F and m1 is 0xF0000000, so four
  // pixels land in each of two words.
  const std::uint32_t s = x % 32;
  const std::uint32_t w = x / 32;
  const std::uint32_t full_mask = leading_mask(dict.hdpw);  // hdpw is 1 to 32 here
  const std::uint32_t m0 = full_mask >> s;
  // A shift by 32 would be undefined, so s == 0 is handled apart; nothing spills into the next
  // word then.
  const std::uint32_t m1 = s == 0 ? 0 : full_mask << (32 - s);
  const bool second = m1 != 0 && w + 1 < target.stride;
  for (std::uint32_t r = 0; r < dict.hdph; ++r) {
    const std::uint32_t* c = dict.cached(g, s, r);
    std::uint32_t* row = target.row(y + r);
    // Only the bits under the mask take the combined value; the neighbouring pixels in the word
    // stay as they were.
    row[w] = (row[w] & ~m0) | (combine_words(op, c[0], row[w]) & m0);
    if (second) row[w + 1] = (row[w + 1] & ~m1) | (combine_words(op, c[1], row[w + 1]) & m1);
  }
}

}  // namespace

Result<HalftoneRegionHeader> parse_halftone_region_header(std::span<const std::uint8_t> data) {
  Jbig2Reader reader(data);
  HalftoneRegionHeader h;
  auto info = parse_region_segment_info(reader);
  if (!info) return fail(info.error());
  h.info = *info;
  // One flag byte, four 32-bit and two 16-bit fields make 21 bytes, so this single check covers
  // the unchecked dereferences below.
  if (reader.bytes_left() < 21) return fail(errors::unexpected_end);
  const std::uint8_t flags = *reader.u8();
  h.hmmr = (flags & 1) != 0;
  h.htemplate = static_cast<std::uint8_t>((flags >> 1) & 3);
  h.henableskip = (flags & 8) != 0;
  const unsigned combop = (flags >> 4) & 7;
  if (combop > 4) return fail(errors::invalid_combination_operator);
  h.hcombop = static_cast<CombinationOperator>(combop);
  h.hdefpixel = (flags & 0x80) != 0;
  h.hgw = *reader.u32();
  h.hgh = *reader.u32();
  h.hgx = *reader.i32();
  h.hgy = *reader.i32();
  h.hrx = *reader.u16();
  h.hry = *reader.u16();
  // The OR exceeds 0xFFFF exactly when either side does. A grid of 8192 by 4096 cells just meets
  // the product limit.
  if ((h.hgw | h.hgh) > 0xFFFF || std::uint64_t{h.hgw} * h.hgh > max_grid_cells) {
    return fail(errors::grid_dimension_overflow);
  }
  h.data = reader.rest();
  return h;
}

std::uint32_t halftone_bits_per_pixel(std::size_t patterns) {
  // A single pattern still takes one bit plane, so the gray-scale decoder is not asked for zero
  // planes.
  return patterns <= 1 ? 1 : symbol_code_length(patterns);
}

std::uint64_t halftone_cost(const HalftoneRegionHeader& h, const PatternDictionary& dict) {
  using base::saturating_add;
  using base::saturating_mul;
  // Three parts are summed: word operations to place patterns, pixels of the gray bit planes, and
  // words of the region itself. Saturation keeps huge sizes from wrapping to a small cost.
  const std::uint64_t cells = std::uint64_t{h.hgw} * h.hgh;
  const std::uint64_t placing = saturating_mul<std::uint64_t>(
      saturating_mul<std::uint64_t>(cells, dict.hdph), stride_of(dict.hdpw) + 1);
  const std::uint64_t planes = saturating_mul<std::uint64_t>(
      saturating_mul<std::uint64_t>(halftone_bits_per_pixel(dict.patterns.size()),
                                    std::uint64_t{h.hgw} + 4),
      h.hgh);
  const std::uint64_t region =
      saturating_mul<std::uint64_t>(h.info.height, std::uint64_t{stride_of(h.info.width)} + 1);
  return saturating_add(saturating_add(placing, planes), region);
}

Status render_halftone_region(const HalftoneRegionHeader& h, const PatternDictionary& dict,
                              Jbig2Bitmap& target, std::vector<std::uint8_t>& contexts) {
  const std::size_t patterns = dict.patterns.size();
  const std::uint32_t bpp = halftone_bits_per_pixel(patterns);
  // Grid positions carry 8 fraction bits. With hgx = 256, hrx = 1024 and hry = 0, column 3 of row
  // 0 gives (256 + 3072) >> 8 = 13.
  auto cell_x = [&](std::int64_t mg, std::int64_t ng) {
    return static_cast<std::int32_t>((std::int64_t{h.hgx} + mg * h.hry + ng * h.hrx) >> 8);
  };
  auto cell_y = [&](std::int64_t mg, std::int64_t ng) {
    return static_cast<std::int32_t>((std::int64_t{h.hgy} + mg * h.hrx - ng * h.hry) >> 8);
  };
  std::optional<Jbig2Bitmap> skip;
  if (h.henableskip) {
    if (std::uint64_t{stride_of(h.hgw)} * h.hgh > 0xFFFFFFFF) {
      return fail(errors::bitmap_dimension_overflow);
    }
    auto made = new_bitmap(h.hgw, h.hgh, 0, 0, false);
    if (!made) return fail(made.error());
    skip = std::move(*made);
    const std::int64_t w = target.width;
    const std::int64_t ht = target.height;
    for (std::uint32_t mg = 0; mg < h.hgh; ++mg) {
      for (std::uint32_t ng = 0; ng < h.hgw; ++ng) {
        const std::int64_t x = cell_x(mg, ng);
        const std::int64_t y = cell_y(mg, ng);
        // Marks cells whose pattern would miss the target entirely. For hdpw = 8, x = -8 is
        // skipped, while x = -7 still shows one column.
        if (x + dict.hdpw <= 0 || x >= w || y + dict.hdph <= 0 || y >= ht) skip->set_pixel(ng, mg);
      }
    }
  }
  GrayScaleParams gs;
  gs.mmr = h.hmmr;
  // Borrows the local skip bitmap, which has to outlive the decoding call below.
  gs.skip = skip ? &*skip : nullptr;
  gs.bpp = bpp;
  gs.width = h.hgw;
  gs.height = h.hgh;
  gs.gs_template = h.htemplate;
  gs.data = h.data;
  auto gray = decode_gray_scale_image(gs, contexts);
  if (!gray) return fail(gray.error());
  const std::int64_t tw = target.width;
  const std::int64_t th = target.height;
  for (std::uint32_t mg = 0; mg < h.hgh; ++mg) {
    for (std::uint32_t ng = 0; ng < h.hgw; ++ng) {
      const std::uint32_t g = (*gray)[std::size_t{mg} * h.hgw + ng];
      // Unless the pattern count is a power of two, the bit planes can spell values beyond the
      // last pattern, so the index is checked before use.
      if (g >= patterns) return fail(errors::gray_value_too_large);
      const std::int32_t x = cell_x(mg, ng);
      const std::int32_t y = cell_y(mg, ng);
      // place_cached does no clipping on the left, top or bottom, so it runs only for patterns
      // wholly inside; the sums are 64-bit to avoid overflow.
      if (dict.has_cache() && x >= 0 && y >= 0 && x + std::int64_t{dict.hdpw} <= tw &&
          y + std::int64_t{dict.hdph} <= th) {
        place_cached(target, dict, g, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                     h.hcombop);
      } else {
        combine_bitmap(target, dict.patterns[g], x, y, h.hcombop);
      }
    }
  }
  return {};
}

Result<Jbig2Bitmap> decode_halftone_region(const HalftoneRegionHeader& h,
                                           const PatternDictionary& dict,
                                           std::vector<std::uint8_t>& contexts) {
  auto region = new_bitmap(h.info.width, h.info.height, h.info.x, h.info.y, h.hdefpixel);
  if (!region) return region;
  if (auto r = render_halftone_region(h, dict, *region, contexts); !r) return fail(r.error());
  return region;
}

}  // namespace tovrin::jbig2
