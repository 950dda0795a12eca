/*
 * Encodes a packed 1-bit image as JBIG2 segments, choosing the smallest of several codings. The
 * input check runs first and trims the data to the exact image size. The generic region coding is
 * then made as the fallback. If the component analysis succeeds, symbol codings with two
 * dictionary thresholds compete with it, and failure on that path only removes candidates.
 */
#include "stream-codecs/jbig2_encoder.hpp"

#include <string>

#include "jbig2_generic.hpp"
#include "jbig2_segments.hpp"
#include "jbig2_symbols.hpp"
#include "stream-codecs/mq_encoder.hpp"

namespace varnosta::codecs {

std::expected<std::span<const std::uint8_t>, StreamCodecError> check_jbig2_input(
    std::span<const std::uint8_t> data, std::uint32_t width, std::uint32_t height) {
  // Widening to 64 bits keeps the product from wrapping. 16384 by 16384 is exactly the area limit
  // and passes.
  if (width < 1 || width > 65535 || height < 1 || height > 65535 ||
      std::uint64_t{width} * height > 0x10000000) {
    return std::unexpected(StreamCodecError::unsupported(
        "JBIG2 encoding of " + std::to_string(width) + " \xC3\x97 " + std::to_string(height) +
        " samples"));
  }
  // Rows are padded to whole bytes: a width of 10 takes 2 bytes per row.
  const std::size_t needed = (std::size_t{width} + 7) / 8 * height;
  if (data.size() < needed) {
    return std::unexpected(StreamCodecError::corrupt(
        "JBIG2Decode", std::to_string(data.size()) + " bytes for " + std::to_string(height) +
                           " rows of " + std::to_string(width) + " samples"));
  }
  return data.first(needed);
}

std::vector<std::uint8_t> encode_jbig2_generic_region(std::span<const std::uint8_t> image,
                                                      std::uint32_t width, std::uint32_t height) {
  MqEncoder encoder;
  std::vector<MqContext> contexts(jbig2::generic_contexts, 0);
  jbig2::PackedImageRows rows(image, width);
  jbig2::code_generic_region(encoder, contexts, rows, width, height, true);
  const std::vector<std::uint8_t> code = encoder.finish();

  std::vector<std::uint8_t> out;
  jbig2::append_jbig2_segment(out, 0, jbig2::page_information, {}, false,
                              jbig2::jbig2_page_information(width, height));
  jbig2::append_jbig2_segment(out, 1, jbig2::immediate_lossless_generic_region, {}, false,
                              jbig2::generic_region_segment_data(width, height, 0, 0, code));
  return out;
}

std::expected<std::vector<std::uint8_t>, StreamCodecError> encode_jbig2(
    std::span<const std::uint8_t> data, std::uint32_t width, std::uint32_t height) {
  const auto checked = check_jbig2_input(data, width, height);
  if (!checked) return std::unexpected(checked.error());
  std::vector<std::uint8_t> generic = encode_jbig2_generic_region(*checked, width, height);

  const auto components = jbig2::analyse_jbig2_components(*checked, width, height);
  if (!components) return generic;
  std::optional<std::vector<std::uint8_t>> best;
  // Threshold 1 puts every shape in the dictionary; threshold 2 sends shapes used once to the
  // leftover region instead. A tie keeps the earlier candidate.
  for (const std::uint32_t min_uses : {1u, 2u}) {
    auto candidate = jbig2::encode_jbig2_symbols(*components, width, height, min_uses);
    if (candidate && (!best || candidate->size() < best->size())) best = std::move(candidate);
  }
  // The generic coding also wins a tie.
  if (best && best->size() < generic.size()) return std::move(*best);
  return generic;
}

}  // namespace varnosta::codecs
