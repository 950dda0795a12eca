/*
 * Decodes refinement regions, where each pixel's context mixes pixels already decoded in the
 * region with pixels around the matching place in a reference bitmap. decode_refinement_region
 * checks the sizes, starts a new decoder with zeroed contexts and calls decode_generic_refinement
 * at offset 0; that function can also run on a caller's own decoder, contexts and offset. It
 * selects the refine_rows variant, which computes the context in full at the start of a row and
 * then shifts it along. The region must be all 0 on entry, because only 1 pixels are written.
 */
#include "decode/generic_refinement.hpp"

#include <algorithm>

namespace tovrin::jbig2 {
namespace {

// Nominal for both adaptive pixels, the first taken from the region and the second from the
// reference.
constexpr AdaptivePixel nominal_grat{-1, -1};

// The context of pixel (x, y) read pixel by pixel (template 0 with GRAT).
std::uint32_t context0(const Jbig2Bitmap& r, const Jbig2Bitmap& ref, std::int64_t x,
                       std::int64_t y, std::int64_t rx, std::int64_t ry,
                       const std::array<AdaptivePixel, 2>& at) {
  // Bits 12 to 9 come from the region and bits 8 to 0 from the reference. With the nominal places
  // the latter are the 3 × 3 block around (rx, ry), top left first.
  return r.pixel(x + at[0].x, y + at[0].y) << 12 | r.pixel(x, y - 1) << 11 |
         r.pixel(x + 1, y - 1) << 10 | r.pixel(x - 1, y) << 9 |
         ref.pixel(rx + at[1].x, ry + at[1].y) << 8 | ref.pixel(rx, ry - 1) << 7 |
         ref.pixel(rx + 1, ry - 1) << 6 | ref.pixel(rx - 1, ry) << 5 | ref.pixel(rx, ry) << 4 |
         ref.pixel(rx + 1, ry) << 3 | ref.pixel(rx - 1, ry + 1) << 2 | ref.pixel(rx, ry + 1) << 1 |
         ref.pixel(rx + 1, ry + 1);
}

std::uint32_t context1(const Jbig2Bitmap& r, const Jbig2Bitmap& ref, std::int64_t x,
                       std::int64_t y, std::int64_t rx, std::int64_t ry) {
  // Ten bits: four region pixels, then six from the reference. This template has no adaptive
  // pixels.
  return r.pixel(x - 1, y - 1) << 9 | r.pixel(x, y - 1) << 8 | r.pixel(x + 1, y - 1) << 7 |
         r.pixel(x - 1, y) << 6 | ref.pixel(rx, ry - 1) << 5 | ref.pixel(rx - 1, ry) << 4 |
         ref.pixel(rx, ry) << 3 | ref.pixel(rx + 1, ry) << 2 | ref.pixel(rx, ry + 1) << 1 |
         ref.pixel(rx + 1, ry + 1);
}

// 64 pixels of a row from column `col` on, pixels outside the bitmap 0.
inline std::uint64_t window_at(const Jbig2Bitmap& b, std::int64_t row, std::int64_t col) {
  // Covers the row above the first one and reference rows that the offset moves outside.
  if (row < 0 || row >= b.height) return 0;
  const std::uint32_t* r = b.row(static_cast<std::uint32_t>(row));
  return (std::uint64_t{row_bits_at(r, b.stride, col)} << 32) | row_bits_at(r, b.stride, col + 32);
}

// Bit i (0 = most significant) of a window.
inline std::uint32_t bit_of(std::uint64_t w, std::uint32_t i) {
  return static_cast<std::uint32_t>(w >> (63 - i)) & 1u;
}

template <unsigned Tmpl, bool Nominal>
void refine_rows(ArithmeticDecoder& decoder, std::uint8_t* cx, Jbig2Bitmap& region,
                 const Jbig2Bitmap& ref, std::int32_t dx, std::int32_t dy,
                 const std::array<AdaptivePixel, 2>& at, bool tpgron) {
  // The context in which only the reference pixel at (rx, ry) is 1: bit 4 in template 0, bit 3 in
  // template 1.
  constexpr std::uint32_t sltp = Tmpl == 0 ? 0x0010 : 0x0008;
  bool ltp = false;
  for (std::uint32_t y = 0; y < region.height; ++y) {
    // Decoded before the width test, so that a region of width 0 still uses up its bit per row.
    if (tpgron) ltp = ltp != (decoder.decode(cx[sltp]) != 0);
    if (region.width == 0) continue;
    const std::int64_t yy = y;
    // Region pixel (x, y) matches reference pixel (x - dx, y - dy): with dx = 2, column 5 looks at
    // column 3.
    const std::int64_t ry = yy - dy;
    // The nominal places serve even when the adaptive pixels are moved, because bits 12 and 8 are
    // then replaced before each decode.
    std::uint32_t ctx = Tmpl == 0 ? context0(region, ref, 0, yy, -std::int64_t{dx}, ry,
                                             {nominal_grat, nominal_grat})
                                  : context1(region, ref, 0, yy, -std::int64_t{dx}, ry);
    for (std::uint32_t x0 = 0; x0 < region.width; x0 += 32) {
      // The windows start one column left of the chunk (of its reference
      // column for the reference rows): bit i + 1 + k is column x + k.
      const std::int64_t rcol = std::int64_t{x0} - dx - 1;
      const std::uint64_t up = window_at(region, yy - 1, std::int64_t{x0} - 1);
      const std::uint64_t above = window_at(ref, ry - 1, rcol);
      const std::uint64_t level = window_at(ref, ry, rcol);
      const std::uint64_t below = window_at(ref, ry + 1, rcol);
      const std::uint32_t count = std::min<std::uint32_t>(32, region.width - x0);
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t d = 0;
        unsigned predicted = 2;
        if (ltp) {
          // Collects the 3 × 3 reference pixels around the matching place: window bits i to i + 2
          // are columns x - 1 to x + 1.
          const std::uint32_t nine = static_cast<std::uint32_t>(((above >> (61 - i)) & 7) |
                                                                (((level >> (61 - i)) & 7) << 3) |
                                                                (((below >> (61 - i)) & 7) << 6));
          // In a typical row a uniform block gives the pixel without decoding; 2 marks a mixed
          // block, whose pixel is still coded.
          predicted = nine == 0 ? 0 : nine == 0x1FF ? 1 : 2;
        }
        if (predicted != 2) {
          d = predicted;
        } else if constexpr (Tmpl == 0 && !Nominal) {
          const std::int64_t xx = std::int64_t{x0} + i;
          // 0x1100 is bits 12 and 8, the two adaptive pixels.
          const std::uint32_t full = (ctx & ~0x1100u) |
                                     region.pixel(xx + at[0].x, yy + at[0].y) << 12 |
                                     ref.pixel(xx - dx + at[1].x, ry + at[1].y) << 8;
          d = decoder.decode(cx[full]);
        } else {
          d = decoder.decode(cx[ctx]);
        }
        // Written at once, since the region's adaptive pixel may lie in this same row.
        if (d != 0) region.set_pixel(x0 + i, y);
        if constexpr (Tmpl == 0) {
          // 0x19B6 drops bits 10, 9, 6, 3 and 0, which take the entering pixels. Window bit i + 3
          // is column x + 2, the right neighbour of the next pixel.
          ctx = ((ctx << 1) & 0x19B6u) | bit_of(up, i + 3) << 10 | d << 9 | bit_of(above, i + 3) << 6 |
                bit_of(level, i + 3) << 3 | bit_of(below, i + 3);
        } else {
          // The row above the reference pixel contributes just its middle column here, so its
          // window is read at i + 2, not i + 3.
          ctx = ((ctx << 1) & 0x31Au) | bit_of(up, i + 3) << 7 | d << 6 | bit_of(above, i + 2) << 5 |
                bit_of(level, i + 3) << 2 | bit_of(below, i + 3);
        }
      }
    }
  }
}

}  // namespace

Result<RefinementRegionHeader> parse_refinement_region_header(std::span<const std::uint8_t> data) {
  Jbig2Reader reader(data);
  RefinementRegionHeader h;
  auto info = parse_region_segment_info(reader);
  if (!info) return fail(info.error());
  h.info = *info;
  auto flags = reader.u8();
  if (!flags) return fail(flags.error());
  h.gr_template = *flags & 1;
  h.tpgron = (*flags & 2) != 0;
  // Template 1 has no adaptive pixel bytes, so its coded data follows the flags directly.
  if (h.gr_template == 0) {
    for (AdaptivePixel& p : h.at) {
      auto x = reader.i8();
      if (!x) return fail(x.error());
      auto y = reader.i8();
      if (!y) return fail(y.error());
      p = AdaptivePixel{*x, *y};
    }
  }
  h.data = reader.rest();
  return h;
}

void decode_generic_refinement(ArithmeticDecoder& decoder, std::span<std::uint8_t> contexts,
                               Jbig2Bitmap& region, const Jbig2Bitmap& reference, std::int32_t dx,
                               std::int32_t dy, unsigned gr_template,
                               const std::array<AdaptivePixel, 2>& at, bool tpgron) {
  std::uint8_t* cx = contexts.data();
  // The adaptive pixels are ignored for template 1, so its one variant serves any values of them.
  if (gr_template != 0) {
    refine_rows<1, true>(decoder, cx, region, reference, dx, dy, at, tpgron);
  } else if (at[0] == nominal_grat && at[1] == nominal_grat) {
    refine_rows<0, true>(decoder, cx, region, reference, dx, dy, at, tpgron);
  } else {
    refine_rows<0, false>(decoder, cx, region, reference, dx, dy, at, tpgron);
  }
}

Status decode_refinement_region(const RefinementRegionHeader& header,
                                const Jbig2Bitmap& reference, Jbig2Bitmap& region,
                                std::vector<std::uint8_t>& contexts) {
  // A larger reference is accepted; at offset 0 the region matches its top-left part.
  if (reference.width < region.width || reference.height < region.height) {
    return fail(errors::invalid_dimension);
  }
  ArithmeticDecoder decoder = mq_decoder_init(header.data);
  reset_contexts(contexts, refinement_context_count(header.gr_template));
  decode_generic_refinement(decoder, contexts, region, reference, 0, 0, header.gr_template,
                            header.at, header.tpgron);
  return {};
}

}  // namespace tovrin::jbig2
