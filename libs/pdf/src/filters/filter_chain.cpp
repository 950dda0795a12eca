/*
 * Runs a chain of filters over a byte range, each filter reading what the one before it produced.
 * A running total, consumed, adds up the output of the steps and any charge made in advance for
 * Flate; when a budget is given, each step's cap is what that total leaves of it, and never more
 * than limit. Failures carry the total but no data, so that a caller can still charge for the work
 * done.
 */
#include "pdf/filters.hpp"

#include "base/checked.hpp"
#include "pdf/flate.hpp"
#include "stream-codecs/ascii85.hpp"
#include "stream-codecs/asciihex.hpp"
#include "stream-codecs/lzw.hpp"
#include "stream-codecs/runlength.hpp"

#include <algorithm>

namespace varnosta::pdf {

namespace {

using codecs::CodecResult;
using codecs::StreamCodecError;
using codecs::StreamCodecErrorKind;

ChainOutput chain_failure(StreamCodecError error, std::uint64_t consumed) {
  ChainOutput out;
  out.error = std::move(error);
  out.consumed = consumed;
  return out;
}

}  // namespace

ChainOutput decode_stream_filters(std::span<const FilterSpec> chain,
                                  std::span<const std::uint8_t> data, std::uint64_t limit,
                                  std::optional<std::uint64_t> budget, bool strict,
                                  bool flate_pre_charge, std::optional<std::uint64_t> row_hint) {
  // The chain is checked as a whole first, so an unsupported last filter fails before earlier ones
  // have done any work.
  if (auto checked = check_filter_chain(chain); !checked) return chain_failure(checked.error(), 0);

  ChainOutput output;
  if (chain.empty()) {
    output.data.assign(data.begin(), data.end());
    return output;
  }

  std::uint64_t consumed = 0;
  // The first step reads the caller's bytes; each later one the output of
  // the step before it, released once read.
  ByteBuffer current;
  std::span<const std::uint8_t> input = data;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const FilterSpec& spec = chain[i];
    const bool flate = spec.kind.tag == FilterKind::FlateDecode;
    // The advance charge is twice the input size. With a budget of 1000 and 100 bytes of input,
    // pre is 200, which leaves a cap of 800 if limit allows it.
    const std::uint64_t pre =
        flate_pre_charge && flate ? base::saturating_mul<std::uint64_t>(input.size(), 2) : 0;
    std::uint64_t room = unbounded_room;
    std::uint64_t cap = limit;
    if (budget) {
      room = base::saturating_sub(*budget, consumed);
      if (pre > room) return chain_failure(StreamCodecError::budget(), consumed);
      consumed = base::saturating_add(consumed, pre);
      cap = std::min(base::saturating_sub(*budget, consumed), limit);
    } else {
      consumed = base::saturating_add(consumed, pre);
    }

    const codecs::CodecParameters parameters = spec.parameters();
    CodecResult result;
    bool retried = false;
    switch (spec.kind.tag) {
      case FilterKind::FlateDecode: {
        // The row hint describes the final output, so a Flate step in the middle of the chain does
        // not get it.
        const bool last = i + 1 == chain.size();
        FlateStepResult step = decode_flate_step(input, cap, parameters, pre, room, limit,
                                                 last ? row_hint : std::nullopt);
        result = std::move(step.result);
        retried = step.retried;
        break;
      }
      case FilterKind::LZWDecode:
        result = codecs::decode_lzw(input, cap, parameters);
        break;
      case FilterKind::ASCIIHexDecode:
        result = codecs::decode_ascii_hex(input, cap);
        break;
      case FilterKind::ASCII85Decode:
        result = codecs::decode_ascii85(input, cap);
        break;
      case FilterKind::RunLengthDecode:
        result = codecs::decode_run_length(input, cap);
        break;
      default:
        // check_filter_chain lets no other kind through.
        return chain_failure(
            StreamCodecError::unsupported(std::string(filter_kind_name(spec.kind))), consumed);
    }

    consumed = base::saturating_add(consumed, result.produced);
    // A retried Flate step read its input twice and pays pre again. In the example of 1000 and 100
    // bytes, decode_flate_step caps the second attempt at 1000 - 400 = 600, which keeps the total
    // within the budget.
    if (retried) consumed = base::saturating_add(consumed, pre);

    if (!result.ok()) {
      switch (result.error->kind) {
        case StreamCodecErrorKind::OutputLimit:
          // The error names the caller's limit, not the smaller cap that the budget may have left
          // for this step.
          return chain_failure(StreamCodecError::output_limit(limit), consumed);
        case StreamCodecErrorKind::Unsupported:
        case StreamCodecErrorKind::Budget:
          return chain_failure(std::move(*result.error), consumed);
        case StreamCodecErrorKind::Corrupt:
          if (strict) return chain_failure(std::move(*result.error), consumed);
          // Without strict, the partial output of a damaged step goes on to the next filter, and
          // corrupt_seen is the only trace of it.
          output.corrupt_seen = true;
          break;
      }
    }
    current = std::move(result.data);
    // The move has replaced the buffer that input pointed into, so input must be set again before
    // the next step reads it.
    input = current;
  }
  output.data = std::move(current);
  output.consumed = consumed;
  return output;
}

// Data of exactly limit bytes is accepted; one byte more is an error, and no shortened copy is
// made.
std::expected<ByteBuffer, StreamCodecError> copy_raw_stream_data(const CosStream& stream,
                                                                 std::uint64_t limit) {
  const auto bytes = stream.data.bytes();
  if (bytes.size() > limit) return std::unexpected(StreamCodecError::output_limit(limit));
  return ByteBuffer(bytes.begin(), bytes.end());
}

}  // namespace varnosta::pdf
