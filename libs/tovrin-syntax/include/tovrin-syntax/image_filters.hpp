#pragma once

#include "tovrin-jbig2/jbig2_decoder.hpp"
#include "tovrin-syntax/filters.hpp"

#include <cstdint>
#include <expected>
#include <vector>

// The image filters: CCITT fax, JBIG2, DCT and JPX data into samples.
namespace tovrin::syntax {

struct SyntaxImageResult {
  std::vector<std::uint8_t> samples;
  SyntaxDecodedImageInfo info;
};

using ImageFilterResult = std::expected<SyntaxImageResult, SyntaxDecodeFailure>;

ImageFilterResult decode_ccitt_filter(ByteView input, const SyntaxDict& params, const SyntaxImageHints& hints);
ImageFilterResult decode_jbig2_filter(ByteView input, const SyntaxDict& params, const SyntaxImageHints& hints,
                                      const jbig2::Jbig2Decoder& decoder);
ImageFilterResult decode_dct_filter(ByteView input, const SyntaxDict& params, const SyntaxImageHints& hints);
ImageFilterResult decode_jpx_filter(ByteView input, const SyntaxImageHints& hints);

// The budgeted page decode in its two forms: rows packed one bit a pixel
// (1 for white, rows padded to whole bytes), or one byte a pixel (0 black,
// 255 white). The cost, (width + 4) x height plus the page's work size, is
// charged before the decoder runs.
std::expected<void, jbig2::Jbig2Error> decode_jbig2_budgeted_a(const jbig2::Jbig2ParsedPage& page,
                                                               std::vector<std::uint8_t>& packed,
                                                               std::uint64_t& budget,
                                                               const jbig2::Jbig2Decoder& decoder);
std::expected<void, jbig2::Jbig2Error> decode_jbig2_budgeted_b(const jbig2::Jbig2ParsedPage& page,
                                                               std::vector<std::uint8_t>& bytes,
                                                               std::uint64_t& budget,
                                                               const jbig2::Jbig2Decoder& decoder);

// The failure reason a JBIG2 error gives: 2 for the work limit, 1 for the
// other decoder limits, 0 for everything else.
std::uint8_t jbig2_reason_of(const jbig2::Jbig2Error& error);

// YCCK pixels (four bytes each) to CMYK, in single precision, each value
// clamped to 0..255 and truncated.
void syntax_ycck_to_cmyk(std::vector<std::uint8_t>& pixels);

// The eight-bit samples repacked to `bits` bits (rows padded to bytes).
std::vector<std::uint8_t> repack_samples(const std::vector<std::uint8_t>& samples, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t components, unsigned bits);

}  // namespace tovrin::syntax
