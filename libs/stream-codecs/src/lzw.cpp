/*
 * Expands LZW codes of 9 to 12 bits, read from the most significant bit, and then undoes the
 * predictor on the bytes they gave. decode_codes grows the string table while it reads, so the
 * code width, the next free entry and the previous code must move in step with the data. Corrupt
 * input keeps the bytes decoded before the fault, while output past the cap is dropped whole.
 */
#include "stream-codecs/lzw.hpp"

#include "codec_support.hpp"
#include "stream-codecs/predictor.hpp"

#include <array>
#include <memory>
#include <string>

namespace varnosta::codecs {

namespace {

constexpr std::string_view filter_name = "LZWDecode";
constexpr unsigned clear_table = 256;
constexpr unsigned end_of_data = 257;
constexpr unsigned first_free = 258;
constexpr unsigned table_size = 4096;

// The string table: each code's string is its prefix code's string followed
// by its suffix byte.
struct LzwTables {
  std::array<std::uint16_t, table_size> prefix{};
  std::array<std::uint8_t, table_size> suffix{};
  std::array<std::uint8_t, table_size> first{};
  std::array<std::uint16_t, table_size> length{};
};

CodecResult decode_codes(std::span<const std::uint8_t> input, std::uint64_t cap, bool early) {
  auto tables = std::make_unique<LzwTables>();
  LzwTables& t = *tables;
  for (unsigned c = 0; c < 256; ++c) {
    t.suffix[c] = static_cast<std::uint8_t>(c);
    t.first[c] = static_cast<std::uint8_t>(c);
    t.length[c] = 1;
  }

  Bytes out;
  out.reserve(initial_capacity(std::uint64_t{input.size()} * 2, cap));
  unsigned width = 9;
  unsigned next = first_free;
  int previous = -1;
  std::uint64_t buffer = 0;
  unsigned buffered = 0;
  std::size_t pos = 0;

  auto corrupt = [&](std::string message) {
    return CodecResult::failure(std::move(out),
                                StreamCodecError::corrupt(filter_name, std::move(message)));
  };

  while (true) {
    // Refilling stops once width bits are held, so buffer never holds more than 19 bits (11 left
    // over plus one byte).
    while (buffered < width && pos < input.size()) {
      buffer = (buffer << 8) | input[pos++];
      buffered += 8;
    }
    if (buffered < width) break;  // the data ends without End-Of-Data
    const auto code = static_cast<unsigned>((buffer >> (buffered - width)) & ((1u << width) - 1));
    buffered -= width;
    buffer &= (std::uint64_t{1} << buffered) - 1;

    if (code == clear_table) {
      width = 9;
      next = first_free;
      previous = -1;
      continue;
    }
    if (code == end_of_data) break;

    if (previous >= 0) {
      const auto p = static_cast<unsigned>(previous);
      // A code may name at most the entry about to be added. After code 65, code 258 equals next,
      // so entry 258 becomes "AA" and the output so far is "AAA".
      if (code > next) {
        return corrupt("code " + std::to_string(code) + " not in table (next " +
                       std::to_string(next) + ")");
      }
      // A full table takes no more entries; decoding goes on with those it has until a clear code
      // arrives.
      if (next < table_size) {
        // For code == next the new entry is the string of p followed by its
        // own first byte, which is also the new string's first byte.
        const std::uint8_t last = code < next ? t.first[code] : t.first[p];
        t.prefix[next] = static_cast<std::uint16_t>(p);
        t.suffix[next] = last;
        t.first[next] = t.first[p];
        t.length[next] = static_cast<std::uint16_t>(t.length[p] + 1);
        ++next;
      }
    } else if (code >= first_free) {
      return corrupt("code " + std::to_string(code) + " before any table entry");
    }

    const std::size_t len = t.length[code];
    if (out.size() + len > cap)
      return CodecResult::failure({}, StreamCodecError::output_limit(cap));
    reserve_within_cap(out, len, cap);
    const std::size_t start = out.size();
    out.resize(start + len);
    unsigned c = code;
    // The prefix chain leads from the last byte to the first, so the string is filled in from its
    // end.
    for (std::size_t k = len; k > 0; --k) {
      out[start + k - 1] = t.suffix[c];
      c = t.prefix[c];
    }
    previous = static_cast<int>(code);

    // With early set, codes become 10 bits wide once next is 511, otherwise once it is 512. The
    // width stays at 12 when the table is full.
    const unsigned ahead = next + (early ? 1 : 0);
    width = ahead < 512 ? 9 : ahead < 1024 ? 10 : ahead < 2048 ? 11 : 12;
  }
  return CodecResult::success(std::move(out));
}

}  // namespace

CodecResult decode_lzw(std::span<const std::uint8_t> input, std::uint64_t cap,
                       const CodecParameters& parameters) {
  return predict_codec_output(decode_codes(input, cap, parameters.early_change != 0), parameters,
                              filter_name, std::nullopt);
}

}  // namespace varnosta::codecs
