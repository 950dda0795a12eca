/*
 * Expands runs led by a length byte: below 128 it copies the next b + 1 bytes, above 128 it
 * repeats the next byte 257 - b times, and 128 ends the data. Input that stops between runs
 * without that marker also succeeds.
 */
#include "stream-codecs/runlength.hpp"

#include "codec_support.hpp"

namespace varnosta::codecs {

namespace {
constexpr std::string_view filter_name = "RunLengthDecode";
}

CodecResult decode_run_length(std::span<const std::uint8_t> input, std::uint64_t cap) {
  const std::size_t n = input.size();
  Bytes out;
  out.reserve(initial_capacity(std::uint64_t{n} * 2, cap));
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = input[i++];
    if (b == 128) break;
    if (b < 128) {
      const std::size_t want = std::size_t{b} + 1;
      // A literal run cut short still yields the bytes that are there before the error is
      // returned.
      const std::size_t have = n - i < want ? n - i : want;
      if (out.size() + have > cap)
        return CodecResult::failure({}, StreamCodecError::output_limit(cap));
      reserve_within_cap(out, have, cap);
      out.insert(out.end(), input.begin() + static_cast<std::ptrdiff_t>(i),
                 input.begin() + static_cast<std::ptrdiff_t>(i + have));
      i += have;
      if (have < want) {
        return CodecResult::failure(
            std::move(out), StreamCodecError::corrupt(filter_name, "truncated literal run"));
      }
    } else {
      if (i >= n) {
        return CodecResult::failure(std::move(out),
                                    StreamCodecError::corrupt(filter_name, "truncated repeat run"));
      }
      // The count runs from 128 copies for 129 down to 2 for 255.
      const std::size_t count = 257 - std::size_t{b};
      // Checked before growing, so the output never passes the cap; the bytes so far are dropped.
      if (out.size() + count > cap)
        return CodecResult::failure({}, StreamCodecError::output_limit(cap));
      reserve_within_cap(out, count, cap);
      out.insert(out.end(), count, input[i++]);
    }
  }
  return CodecResult::success(std::move(out));
}

}  // namespace varnosta::codecs
