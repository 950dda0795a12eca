/*
 * Codes a bitmap pixel by pixel with the MQ coder, predicting each pixel from 16 neighbours that
 * are already coded. Row sources unpack or copy one row at a time into a rotating window of three
 * rows. The caller owns the encoder and contexts, so several bitmaps can share one code stream and
 * its statistics.
 */
#include "jbig2_generic.hpp"

#include <algorithm>
#include <cstring>

namespace varnosta::codecs::jbig2 {

void PackedImageRows::fill_row(std::uint32_t y, std::span<std::uint8_t> row) {
  const std::uint8_t* src = image_.data() + std::size_t{y} * row_bytes_;
  for (std::size_t x = 0; x < row.size(); ++x) {
    // The leftmost pixel is the top bit. Byte 0x7F gives 1 for pixel 0 and 0 for the next seven.
    row[x] = static_cast<std::uint8_t>(((src[x >> 3] >> (7 - (x & 7))) & 1) ^ 1);
  }
}

void BytePixelRows::fill_row(std::uint32_t y, std::span<std::uint8_t> row) {
  const std::uint8_t* src = pixels_.data() + std::size_t{y} * width_;
  std::memcpy(row.data(), src, row.size());
}

void code_generic_region(MqEncoder& encoder, std::span<MqContext> contexts,
                         GenericRowSource& rows, std::uint32_t w, std::uint32_t h,
                         bool typical_prediction) {
  // Three rows with a margin of 4 white pixels on each side; pixel x at x + 4.
  const std::size_t stride = std::size_t{w} + 8;
  // Zero filling makes the rows above the bitmap white.
  std::vector<std::uint8_t> buffers(3 * stride, 0);
  std::uint8_t* cur = buffers.data();
  std::uint8_t* up1 = cur + stride;
  std::uint8_t* up2 = up1 + stride;
  bool previous_ltp = false;
  for (std::uint32_t y = 0; y < h; ++y) {
    rows.fill_row(y, std::span<std::uint8_t>(cur + 4, w));
    bool code_pixels = true;
    if (typical_prediction) {
      const bool ltp = std::memcmp(cur + 4, up1 + 4, w) == 0;
      // Only a change of the flag is coded: two blank rows at the top code 1, then 0.
      encoder.encode_bit(contexts[sltp_context], (previous_ltp != ltp) ? 1u : 0u);
      previous_ltp = ltp;
      code_pixels = !ltp;
    }
    if (code_pixels) {
      for (std::uint32_t px = 0; px < w; ++px) {
        const std::size_t x = std::size_t{px} + 4;
        // Bits 12 to 15 are the adaptive pixels, whose positions must agree with
        // append_nominal_at_pixels. The bit order matters too, because sltp_context selects a slot
        // in the same array.
        const std::uint32_t context =
            std::uint32_t{cur[x - 1]} | std::uint32_t{cur[x - 2]} << 1 |
            std::uint32_t{cur[x - 3]} << 2 | std::uint32_t{cur[x - 4]} << 3 |
            std::uint32_t{up1[x - 2]} << 4 | std::uint32_t{up1[x - 1]} << 5 |
            std::uint32_t{up1[x]} << 6 | std::uint32_t{up1[x + 1]} << 7 |
            std::uint32_t{up1[x + 2]} << 8 | std::uint32_t{up2[x - 1]} << 9 |
            std::uint32_t{up2[x]} << 10 | std::uint32_t{up2[x + 1]} << 11 |
            std::uint32_t{up1[x + 3]} << 12 | std::uint32_t{up1[x - 3]} << 13 |
            std::uint32_t{up2[x + 2]} << 14 | std::uint32_t{up2[x - 2]} << 15;
        encoder.encode_bit(contexts[context], cur[x]);
      }
    }
    // Rotate: the current row becomes the row above.
    std::uint8_t* oldest = up2;
    up2 = up1;
    up1 = cur;
    cur = oldest;
  }
}

}  // namespace varnosta::codecs::jbig2
