/*
 * Builds a grid of multi-bit values from one-bit planes decoded from the most significant down.
 * Each plane is XORed with the one above it before its bits are merged into the values, so the
 * order of the loop matters. Arithmetic-coded planes share one decoder and one set of contexts,
 * while MMR planes follow each other in the data by byte offset.
 */
#include "gray_scale.hpp"

#include <bit>

#include "decode/generic.hpp"

namespace tovrin::jbig2 {
namespace {

// Adds 2^j to the value of every cell whose pixel is set in the plane.
void unpack_plane(const Jbig2Bitmap& plane, std::uint32_t j, std::vector<std::uint32_t>& values) {
  const std::uint32_t add = std::uint32_t{1} << j;
  for (std::uint32_t y = 0; y < plane.height; ++y) {
    const std::uint32_t* row = plane.row(y);
    std::uint32_t* out = values.data() + std::size_t{y} * plane.width;
    for (std::uint32_t w = 0; w < plane.stride; ++w) {
      std::uint32_t bits = row[w];
      while (bits != 0) {
        const auto lead = static_cast<std::uint32_t>(std::countl_zero(bits));
        out[w * 32 + lead] |= add;
        bits &= ~(0x80000000u >> lead);
      }
    }
  }
}

}  // namespace

Result<std::vector<std::uint32_t>> decode_gray_scale_image(const GrayScaleParams& p,
                                                           std::vector<std::uint8_t>& contexts) {
  std::vector<std::uint32_t> values(std::size_t{p.width} * p.height, 0);
  if (p.bpp == 0) return values;
  std::array<AdaptivePixel, 4> at{};
  if (p.gs_template <= 1) {
    at = {{{3, -1}, {-3, -1}, {2, -2}, {-2, -2}}};
  } else {
    at = {{{2, -1}, {0, 0}, {0, 0}, {0, 0}}};
  }
  ArithmeticDecoder decoder;
  if (!p.mmr) {
    decoder = mq_decoder_init(p.data);
    // Reset once before the first plane: later planes carry on with the adapted contexts and the
    // same decoder position.
    reset_contexts(contexts, generic_context_count(p.gs_template));
  }
  std::size_t offset = 0;
  Jbig2Bitmap previous;
  for (std::uint32_t j = p.bpp; j-- > 0;) {
    auto plane = new_bitmap(p.width, p.height, 0, 0, false);
    if (!plane) return fail(plane.error());
    if (p.mmr) {
      auto used = decode_mmr_region(*plane, p.data.subspan(offset));
      if (!used) return fail(used.error());
      offset += *used;
    } else {
      decode_generic_template(*plane, decoder, contexts, p.gs_template, false, at, p.skip);
    }
    // Undoes the Gray code. With bpp 2, stored bits 1 then 1 give plane 1 = 1 and plane 0 = 1 ^ 1
    // = 0, so the value is 2. The top plane has nothing above it and is used as read.
    if (j + 1 < p.bpp) {
      for (std::size_t i = 0; i < plane->words.size(); ++i) plane->words[i] ^= previous.words[i];
    }
    unpack_plane(*plane, j, values);
    previous = std::move(*plane);
  }
  return values;
}

}  // namespace tovrin::jbig2
