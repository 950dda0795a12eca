/*
 * Pairs hexadecimal digits into bytes, holding the first digit of a pair in `high` until the
 * second arrives. Whitespace may fall anywhere, even inside a pair, and '>' or the end of the
 * input finishes the data. An invalid character fails with the bytes decoded so far, but passing
 * `cap` fails with no bytes.
 */
#include "stream-codecs/asciihex.hpp"

#include "codec_support.hpp"

namespace varnosta::codecs {

namespace {

constexpr std::string_view filter_name = "ASCIIHexDecode";

int hex_value(std::uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

}  // namespace

CodecResult decode_ascii_hex(std::span<const std::uint8_t> input, std::uint64_t cap) {
  Bytes out;
  out.reserve(initial_capacity(input.size() / 2, cap));
  // -1 means that no digit is waiting; 0 cannot serve, because it is a valid digit.
  int high = -1;
  auto push = [&](std::uint8_t byte) {
    if (out.size() + 1 > cap) return false;
    reserve_within_cap(out, 1, cap);
    out.push_back(byte);
    return true;
  };
  for (std::size_t offset = 0; offset < input.size(); ++offset) {
    const std::uint8_t b = input[offset];
    if (is_codec_whitespace(b)) continue;
    if (b == '>') break;
    const int v = hex_value(b);
    if (v < 0) {
      return CodecResult::failure(
          std::move(out),
          StreamCodecError::corrupt(filter_name, "invalid character " + hex_byte(b) +
                                                     " at offset " + std::to_string(offset)));
    }
    if (high < 0) {
      high = v;
    } else {
      if (!push(static_cast<std::uint8_t>((high << 4) | v))) {
        return CodecResult::failure({}, StreamCodecError::output_limit(cap));
      }
      high = -1;
    }
  }
  // A digit left without a partner counts as the high half, so "7>" gives 0x70.
  if (high >= 0 && !push(static_cast<std::uint8_t>(high << 4))) {
    return CodecResult::failure({}, StreamCodecError::output_limit(cap));
  }
  return CodecResult::success(std::move(out));
}

}  // namespace varnosta::codecs
