/*
 * Decodes streams under several limits and builds new Flate streams. The functions that take a
 * stream to decode first read its filter names, copy the raw bytes when there are none, and
 * otherwise go through decode_stream_filters. decode_with_budget adds a balance shared by many
 * streams: run_decode_step reports the output bytes used, and these come off the balance before an
 * error is returned, so a failed stream is paid for too.
 */
#include "pdf/filters.hpp"

#include "base/checked.hpp"
#include "pdf/flate.hpp"
#include "pdf/flate_stream_maker.hpp"

#include <algorithm>

namespace varnosta::pdf {

namespace {

using codecs::StreamCodecError;
using codecs::StreamCodecErrorKind;

// A caller that asks for more than max_step_limit gets max_step_limit, without an error.
std::uint64_t lowered(std::uint64_t limit) { return std::min(limit, max_step_limit); }

bool is_output_limit(const ChainOutput& out) {
  return out.error && out.error->is(StreamCodecErrorKind::OutputLimit);
}

}  // namespace

PdfError decode_error(const StreamCodecError& error) { return PdfError::decode(error.text()); }

namespace {

PdfResult<ByteBuffer> decode_whole_chain(const CosStream& stream, std::uint64_t limit, bool strict) {
  limit = lowered(limit);
  auto chain = stream_filter_names(stream);
  if (!chain) return std::unexpected(decode_error(chain.error()));
  if (chain->empty()) {
    auto raw = copy_raw_stream_data(stream, limit);
    if (!raw) return std::unexpected(decode_error(raw.error()));
    return std::move(*raw);
  }
  ChainOutput out = decode_stream_filters(*chain, stream.data.bytes(), limit, std::nullopt, strict,
                                          false, std::nullopt);
  if (out.error) return std::unexpected(decode_error(*out.error));
  return std::move(out.data);
}

}  // namespace

// Damaged data is no error here: what could be decoded is returned, and the result does not tell
// it from a complete decode. decode_stream_whole returns the error instead.
PdfResult<ByteBuffer> decode_stream(const CosStream& stream, std::uint64_t limit) {
  return decode_whole_chain(stream, limit, false);
}

PdfResult<ByteBuffer> decode_stream_whole(const CosStream& stream, std::uint64_t limit) {
  return decode_whole_chain(stream, limit, true);
}

ChainOutput decode_filters_into(std::span<const FilterSpec> chain,
                                std::span<const std::uint8_t> data, std::uint64_t limit) {
  return decode_stream_filters(chain, data, limit, std::nullopt, true, false, std::nullopt);
}

PdfResult<ByteBuffer> decode_stream_checked(const CosStream& stream) {
  auto chain = stream_filter_names(stream);
  if (!chain) return std::unexpected(decode_error(chain.error()));
  if (chain->empty()) {
    auto raw = copy_raw_stream_data(stream, checked_decode_limit);
    if (!raw) return std::unexpected(decode_error(raw.error()));
    return std::move(*raw);
  }
  ChainOutput out = decode_filters_into(std::span<const FilterSpec>(chain->data(), 1),
                                        stream.data.bytes(), checked_decode_limit);
  if (out.error) return std::unexpected(decode_error(*out.error));
  return std::move(out.data);
}

// The lowered n serves as both limit and budget, so it bounds the output of the filters taken
// together, not of each one. With n at 100 and a first filter that produces 60 bytes, the second
// may produce 40.
ChainOutput run_decode_step(const CosStream& stream, std::uint64_t n, DecodeStep step) {
  ChainOutput out;
  auto chain = stream_filter_names(stream);
  if (!chain) {
    out.error = chain.error();
    return out;
  }
  const std::uint64_t m = lowered(n);
  if (chain->empty()) {
    auto raw = copy_raw_stream_data(stream, m);
    if (!raw) {
      out.error = raw.error();
      return out;
    }
    // A raw copy counts as output, so unfiltered streams draw on the budget as well.
    out.consumed = raw->size();
    out.data = std::move(*raw);
    return out;
  }
  return decode_stream_filters(*chain, stream.data.bytes(), m, m, step == DecodeStep::Strict, false,
                               std::nullopt);
}

PdfResult<DecodedStream> decode_with_budget(DecodeBudget& budget, const CosStream& stream,
                                            std::uint64_t cap, DecodeStep step) {
  const auto spent = [&budget] {
    return decode_error(StreamCodecError::output_limit(budget.limit));
  };
  // With nothing left the stream is refused before its filters are even read. An empty stream may
  // still pass, as it needs no room.
  if (budget.remaining == 0 && !stream.data.empty()) {
    budget.refused = base::saturating_add<std::uint64_t>(budget.refused, 1);
    return std::unexpected(spent());
  }
  ChainOutput out;
  if (cap < budget.remaining) {
    out = run_decode_step(stream, cap, step);
    // Reaching the cap costs the whole cap, though no data is returned. With 100 remaining and a
    // cap of 30, a stream that would give 50 bytes fails and leaves 70. It is not counted in
    // refused, since the shared balance did not stop it.
    const std::uint64_t charge = is_output_limit(out) ? cap : out.consumed;
    budget.remaining = base::saturating_sub(budget.remaining, charge);
  } else {
    out = run_decode_step(stream, budget.remaining, step);
    if (is_output_limit(out)) {
      // The balance was the tighter bound here, so it is emptied and later streams that hold data
      // are refused at once.
      budget.remaining = 0;
      budget.refused = base::saturating_add<std::uint64_t>(budget.refused, 1);
      return std::unexpected(spent());
    }
    budget.remaining = base::saturating_sub(budget.remaining, out.consumed);
  }
  if (out.error) return std::unexpected(decode_error(*out.error));
  return DecodedStream{std::move(out.data), out.corrupt_seen};
}

CosStream new_flate_stream(CosDictionary dict, std::span<const std::uint8_t> data) {
  dict_set(dict, "Filter", new_name_object("FlateDecode"));
  // Old parameters described the former encoding; a predictor left here would be applied to data
  // that was never predicted.
  dict_remove(dict, "DecodeParms");
  return new_stream(std::move(dict), zlib_compress(data));
}

CosStream FlateStreamMaker::make(CosDictionary dict, std::span<const std::uint8_t> data) {
  // Repeated calls with the same bytes reuse the last compressed copy, and only the dictionary
  // differs. made_ is needed for empty input, which would otherwise match the empty data_ of a
  // maker that has compressed nothing yet.
  if (!made_ || !std::equal(data.begin(), data.end(), data_.begin(), data_.end())) {
    CosStream stream = new_flate_stream(std::move(dict), data);
    data_.assign(data.begin(), data.end());
    const std::span<const std::uint8_t> compressed = stream.data.bytes();
    compressed_.assign(compressed.begin(), compressed.end());
    made_ = true;
    return stream;
  }
  dict_set(dict, "Filter", new_name_object("FlateDecode"));
  dict_remove(dict, "DecodeParms");
  return new_stream(std::move(dict), compressed_);
}

}  // namespace varnosta::pdf
