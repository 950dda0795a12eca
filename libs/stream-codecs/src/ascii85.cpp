/*
 * Turns base-85 text into bytes in one pass, building a number from five characters and writing it
 * as four big-endian bytes. Leading whitespace and an optional "<~" are dropped first, and '~' or
 * the end of the input stops the loop. A short last group is completed afterwards. Corrupt input
 * fails with the bytes decoded so far, while passing `cap` fails with none.
 */
#include "stream-codecs/ascii85.hpp"

#include "codec_support.hpp"

namespace varnosta::codecs {

namespace {

constexpr std::string_view filter_name = "ASCII85Decode";
constexpr std::uint64_t two_pow_32 = std::uint64_t{1} << 32;

}  // namespace

CodecResult decode_ascii85(std::span<const std::uint8_t> input, std::uint64_t cap) {
  std::size_t start = 0;
  while (start < input.size() && is_codec_whitespace(input[start])) ++start;
  if (input.size() - start >= 2 && input[start] == '<' && input[start + 1] == '~') start += 2;
  const std::span<const std::uint8_t> data = input.subspan(start);

  Bytes out;
  const std::uint64_t m = data.size();
  // Five characters give four bytes, so 10 characters reserve 8 + 4 = 12. This is an estimate,
  // since one 'z' gives four bytes by itself.
  out.reserve(initial_capacity((m * 4 / 5) / 4 * 4 + 4, cap));

  auto corrupt = [&](std::string message) {
    return CodecResult::failure(std::move(out),
                                StreamCodecError::corrupt(filter_name, std::move(message)));
  };
  auto append = [&](std::uint64_t value, std::size_t count) {
    if (out.size() + count > cap) return false;
    reserve_within_cap(out, count, cap);
    for (std::size_t k = 0; k < count; ++k) {
      out.push_back(static_cast<std::uint8_t>(value >> (24 - 8 * k)));
    }
    return true;
  };

  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (std::size_t offset = 0; offset < data.size(); ++offset) {
    const std::uint8_t b = data[offset];
    if (b >= 0x21 && b <= 0x75) {
      value = value * 85 + (b - 33);
      if (++digits == 5) {
        // Five digits can reach 85^5 - 1 = 4437053124, which is more than 32 bits hold, so `value`
        // is 64 bits wide and is checked here.
        if (value >= two_pow_32) {
          return corrupt("group ending at " + std::to_string(offset) + " exceeds 2^32");
        }
        if (!append(value, 4)) return CodecResult::failure({}, StreamCodecError::output_limit(cap));
        value = 0;
        digits = 0;
      }
    } else if (is_codec_whitespace(b)) {
      continue;
    } else if (b == 'z') {
      if (digits != 0) return corrupt("'z' inside a group at " + std::to_string(offset));
      if (!append(0, 4)) return CodecResult::failure({}, StreamCodecError::output_limit(cap));
    } else if (b == '~') {
      break;
    } else {
      return corrupt("invalid character " + hex_byte(b) + " at " + std::to_string(offset));
    }
  }
  if (digits == 1) return corrupt("final group has a single character");
  if (digits > 1) {
    const std::size_t k = digits;
    // Padding with the highest digit keeps the leading bytes right after truncation. Digits 24 and
    // 63 pad to 1292118999, whose top byte is 77; padding with zeros would give 76.
    for (std::size_t pad = k; pad < 5; ++pad) value = value * 85 + 84;
    if (value >= two_pow_32) return corrupt("final group exceeds 2^32");
    if (!append(value, k - 1)) return CodecResult::failure({}, StreamCodecError::output_limit(cap));
  }
  return CodecResult::success(std::move(out));
}

}  // namespace varnosta::codecs
