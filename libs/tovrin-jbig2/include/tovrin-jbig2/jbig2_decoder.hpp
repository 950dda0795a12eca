#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "tovrin-jbig2/jbig2_decoder_state.hpp"
#include "tovrin-jbig2/jbig2_error.hpp"
#include "tovrin-jbig2/jbig2_parsed_page.hpp"

// The JBIG2 decoder shared by the PDF object layer and the render side.
namespace tovrin::jbig2 {

// Parses a page's data (an embedded stream, or data that begins with the
// JBIG2 file header) and its globals, if any. Charges no budget.
std::expected<Jbig2ParsedPage, Jbig2Error> decode_jbig2(
    std::span<const std::uint8_t> page_data,
    std::optional<std::span<const std::uint8_t>> globals);

// Decodes the parsed segments into the page bitmap held in `state`, lowering
// `allowance` by the work done; stops with jbig2_work_limit_error when it
// runs out.
std::expected<void, Jbig2Error> jbig2_decode_segments(const Jbig2ParsedPage& page,
                                                      Jbig2DecoderState& state,
                                                      std::uint64_t& allowance);

// The seam through which callers reach the decoder, so that a test can put
// a decoder of its own behind a caller.
class Jbig2Decoder {
 public:
  virtual ~Jbig2Decoder() = default;
  virtual std::expected<Jbig2ParsedPage, Jbig2Error> parse(
      std::span<const std::uint8_t> page_data,
      std::optional<std::span<const std::uint8_t>> globals) const = 0;
  virtual std::expected<void, Jbig2Error> decode_segments(const Jbig2ParsedPage& page,
                                                          Jbig2DecoderState& state,
                                                          std::uint64_t& allowance) const = 0;
};

// The decoder of this build: decode_jbig2 and jbig2_decode_segments.
const Jbig2Decoder& default_jbig2_decoder();

}  // namespace tovrin::jbig2
