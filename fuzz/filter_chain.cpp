// Fuzzes the filter chain through its entry points. The input starts with a
// header: the filter count and flags, the limit, then two bytes per filter
// (its name and its parameters); the rest is the stream data.
#include "pdf/filters.hpp"
#include "fuzz_check.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>

namespace {

using namespace varnosta::pdf;

// Builds a stream whose dictionary names up to nine filters and decodes the same bytes through
// several entry points. Failure to decode is accepted throughout; what is checked is that
// successful output stays within its bound, that failed chains return no data and that a shared
// budget only moves one way. A flagged input is finally compressed and must decode back to itself.
constexpr const char* filter_names[] = {
    "FlateDecode",     "Fl", "LZWDecode", "LZW",   "ASCIIHexDecode", "AHx", "ASCII85Decode", "A85",
    "RunLengthDecode", "RL", "DCTDecode", "Crypt", "JBIG2Decode",    "Foo",
};

// The fields overlap: bit 7 feeds both Columns and EarlyChange, so EarlyChange 1 comes only with
// Columns of 13 or more. For 0x9A the result is Predictor 10, Colors 4, Columns 13 and EarlyChange
// 1.
CosDictionary parameters_of(std::uint8_t b) {
  static constexpr std::int64_t predictors[] = {1, 2, 10, 12, 15, 1, 1, 1};
  CosDictionary d;
  dict_set(d, "Predictor", CosObject::integer(predictors[b & 7]));
  dict_set(d, "Colors", CosObject::integer(1 + ((b >> 3) & 3)));
  dict_set(d, "Columns", CosObject::integer(1 + (b >> 5) * 3));
  dict_set(d, "EarlyChange", CosObject::integer((b >> 7) & 1));
  return d;
}

// Every step's output stays within the limit; a chain without filters is a
// plain copy, which the entry points bound themselves.
void check_output(const ChainOutput& out, std::uint64_t limit, bool empty_chain) {
  if (out.ok()) {
    check(empty_chain || out.data.size() <= limit);
  } else {
    check(out.data.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // The count uses the whole byte, flag bits included: 0x47 is 71, which gives one filter with
  // single_parms set.
  const std::size_t count = data[0] % 10;
  const bool strict = (data[0] & 0x10) != 0;
  const bool pre_charge = (data[0] & 0x20) != 0;
  const bool single_parms = (data[0] & 0x40) != 0;
  const bool compress_back = (data[0] & 0x80) != 0;
  const std::uint64_t limit = (std::uint64_t{data[1]} << 8 | data[2]) * 16;  // at most 1 MiB
  std::size_t pos = 3;
  // This covers all the reads of the loop below, which has no bounds check of its own.
  if (size < pos + 2 * count) return 0;

  CosArray filters;
  CosArray parms;
  for (std::size_t i = 0; i < count; ++i) {
    filters.push_back(CosObject::name(filter_names[data[pos] % std::size(filter_names)]));
    // The top bit also takes part in the name's index: 0x80 is 128, and 128 % 14 picks LZWDecode,
    // here with null parameters.
    if ((data[pos] & 0x80) != 0) {
      parms.push_back(CosObject::null());
    } else {
      parms.push_back(CosObject::dictionary(parameters_of(data[pos + 1])));
    }
    pos += 2;
  }
  CosDictionary dict;
  // A lone filter can be written as a bare name and dictionary instead of arrays, and null
  // parameters then leave DecodeParms out. With no filters the dictionary stays empty.
  if (count == 1 && single_parms) {
    dict_set(dict, "Filter", filters[0]);
    if (!parms[0].is_null()) dict_set(dict, "DecodeParms", parms[0]);
  } else if (count > 0) {
    dict_set(dict, "Filter", CosObject::array(std::move(filters)));
    dict_set(dict, "DecodeParms", CosObject::array(std::move(parms)));
  }
  const CosStream stream = new_stream(dict, ByteBuffer(data + pos, data + size));

  if (auto r = decode_stream(stream, limit)) check(r->size() <= limit);
  if (auto r = decode_stream_checked(stream)) check(r->size() <= checked_decode_limit);

  // All three rounds draw on this one budget, so later rounds start with what earlier ones left.
  // The added 1 keeps it above zero when the limit is 0.
  DecodeBudget budget = new_decode_budget(limit * 2 + 1, 0);
  for (int round = 0; round < 3; ++round) {
    const std::uint64_t before = budget.remaining;
    const std::uint64_t refused = budget.refused;
    const DecodeStep step = round == 1 ? DecodeStep::Strict : DecodeStep::Tolerant;
    // The last round sets no cap of its own, which leaves the remaining budget as the only bound
    // on its output.
    const std::uint64_t cap = round == 2 ? std::numeric_limits<std::uint64_t>::max() : limit;
    auto r = decode_with_budget(budget, stream, cap, step);
    check(budget.remaining <= before);
    check(budget.refused >= refused);
    if (r) check(r->data.size() <= before && r->data.size() <= cap);
  }

  auto chain = stream_filter_names(stream);
  if (chain) {
    const std::span<const std::uint8_t> bytes = stream.data.bytes();
    check_output(decode_stream_filters(*chain, bytes, limit, limit, strict, pre_charge, limit / 64),
                 limit, chain->empty());
    check_output(decode_filters_into(*chain, bytes, limit), limit, chain->empty());
  }

  // The dictionary passed on still holds the fuzzed Filter and DecodeParms, and these must not
  // affect how the packed data decodes. The limit is exactly the original size, so output that
  // just reaches it must be accepted.
  if (compress_back && stream.data.size() <= 4096) {
    const CosStream packed = new_flate_stream(dict, stream.data.bytes());
    auto back = decode_stream(packed, stream.data.size());
    check(back.has_value());
    check(std::equal(back->begin(), back->end(), stream.data.bytes().begin(),
                     stream.data.bytes().end()));
  }
  return 0;
}
