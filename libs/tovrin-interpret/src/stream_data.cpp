/*
 * Decodes a stream under the run's decode budget and hands the charge back when the result is
 * destroyed or overwritten.
 */
#include "tovrin-interpret/stream_data.hpp"

#include "tovrin-interpret/settings.hpp"

#include <algorithm>

namespace tovrin::interpret {

DecodedStreamData::~DecodedStreamData() { give_back_decoded(charged_); }

DecodedStreamData& DecodedStreamData::operator=(DecodedStreamData&& other) noexcept {
  if (this != &other) {
    // The old charge goes back before it is overwritten. Zeroing the source's charge leaves one
    // owner, so the same bytes are not returned twice.
    give_back_decoded(charged_);
    bytes_ = std::move(other.bytes_);
    charged_ = std::exchange(other.charged_, 0);
  }
  return *this;
}

std::optional<DecodedStreamData> stream_data_decoded(const syntax::SyntaxStream& stream) {
  syntax::SyntaxStreamBytes stored = syntax::syntax_stream_decode(stream);
  const syntax::SyntaxFilterChain chain = syntax::read_filter_chain(stream.dict);
  bool filtered = false;
  for (syntax::SyntaxFilter f : chain.filters) filtered = filtered || f != syntax::SyntaxFilter::Crypt;
  // A chain that is empty or holds only Crypt entries needs no further decoding, so it costs no
  // budget and works even when none is left.
  if (!filtered) return DecodedStreamData(std::move(stored), 0);
  RunLimits& limits = run_limits();
  if (limits.decode_budget == 0) {
    limits.limit_flag = true;
    return std::nullopt;
  }
  std::uint64_t size = stored.size();
  if (filtered) {
    auto decoded = syntax::decode_filter(stream, std::move(stored), syntax::SyntaxImageHints{}, limits.decode_budget);
    if (!decoded) return std::nullopt;
    stored = std::move(decoded->bytes);
    size = stored.size();
  }
  // Capping the charge keeps the unsigned budget from wrapping below zero.
  const std::uint64_t charged = std::min(size, limits.decode_budget);
  limits.decode_budget -= charged;
  return DecodedStreamData(std::move(stored), charged);
}

}  // namespace tovrin::interpret
