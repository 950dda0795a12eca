#include "tovrin-jbig2/jbig2_decoder.hpp"

namespace tovrin::jbig2 {
namespace {

constexpr Jbig2Error unavailable{Jbig2ErrorKind::Unavailable, 0};

class BuiltInDecoder final : public Jbig2Decoder {
 public:
  std::expected<Jbig2ParsedPage, Jbig2Error> parse(
      std::span<const std::uint8_t> page_data,
      std::optional<std::span<const std::uint8_t>> globals) const override {
    return decode_jbig2(page_data, globals);
  }
  std::expected<void, Jbig2Error> decode_segments(const Jbig2ParsedPage& page,
                                                  Jbig2DecoderState& state,
                                                  std::uint64_t& allowance) const override {
    return jbig2_decode_segments(page, state, allowance);
  }
};

}  // namespace

// This build has no JBIG2 decoder yet: both entry points say so.
std::expected<Jbig2ParsedPage, Jbig2Error> decode_jbig2(
    std::span<const std::uint8_t> /*page_data*/,
    std::optional<std::span<const std::uint8_t>> /*globals*/) {
  return std::unexpected(unavailable);
}

std::expected<void, Jbig2Error> jbig2_decode_segments(const Jbig2ParsedPage& /*page*/,
                                                      Jbig2DecoderState& /*state*/,
                                                      std::uint64_t& /*allowance*/) {
  return std::unexpected(unavailable);
}

const Jbig2Decoder& default_jbig2_decoder() {
  static const BuiltInDecoder decoder;
  return decoder;
}

}  // namespace tovrin::jbig2
