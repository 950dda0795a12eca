#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/file_bytes.hpp"
#include "stream-codecs/mq_encoder.hpp"
#include "tovrin-jbig2/jbig2_decoder.hpp"

// Helpers of the JBIG2 tests: segments written by hand, integers coded
// with the MQ encoder, and the split of a JBIG2 file into the globals
// and page streams of a PDF.
namespace tovrin::jbig2::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void put32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A segment in the embedded form: header, then data. With `unknown_length`
// the length field says 0xFFFFFFFF.
inline Bytes segment(std::uint32_t number, std::uint8_t type, const Bytes& data,
                     std::vector<std::uint32_t> referred = {}, std::uint32_t page = 1,
                     bool unknown_length = false) {
  Bytes out;
  put32(out, number);
  out.push_back(static_cast<std::uint8_t>((type & 0x3F) | (page > 255 ? 0x40 : 0)));
  if (referred.size() <= 4) {
    out.push_back(static_cast<std::uint8_t>(referred.size() << 5));
  } else {
    put32(out, 0xE0000000u | static_cast<std::uint32_t>(referred.size()));
    out.insert(out.end(), (referred.size() + 8) / 8, 0);
  }
  for (const std::uint32_t r : referred) {
    if (number <= 256) {
      out.push_back(static_cast<std::uint8_t>(r));
    } else if (number <= 65536) {
      put16(out, r);
    } else {
      put32(out, r);
    }
  }
  if (page > 255) {
    put32(out, page);
  } else {
    out.push_back(static_cast<std::uint8_t>(page));
  }
  put32(out, unknown_length ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Page information data: default pixel in bit 2 of the flags.
inline Bytes page_information(std::uint32_t width, std::uint32_t height, std::uint8_t flags = 0,
                              std::uint16_t striping = 0) {
  Bytes out;
  put32(out, width);
  put32(out, height);
  put32(out, 0);
  put32(out, 0);
  out.push_back(flags);
  put16(out, striping);
  return out;
}

// The region segment information field.
inline Bytes region_info(std::uint32_t width, std::uint32_t height, std::uint32_t x = 0,
                         std::uint32_t y = 0, std::uint8_t flags = 0) {
  Bytes out;
  put32(out, width);
  put32(out, height);
  put32(out, x);
  put32(out, y);
  out.push_back(flags);
  return out;
}

using varnosta::codecs::MqEncoder;

// Codes IAx values (T.88 A.2) with a 512-context array of its own.
class IntegerEncoder {
 public:
  explicit IntegerEncoder(MqEncoder& e) : e_(e) {}
  void value(std::int32_t v) { e_.encode_integer(cx_, true, v); }
  void oob() { e_.encode_integer(cx_, false, 0); }

 private:
  MqEncoder& e_;
  std::array<std::uint8_t, 512> cx_{};
};

// Bits written most significant first, for Huffman-coded data.
class BitWriter {
 public:
  void bits(std::uint64_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) bit(static_cast<unsigned>((v >> i) & 1));
  }
  void bit(unsigned b) {
    if (used_ == 0) out_.push_back(0);
    if (b != 0) out_.back() |= static_cast<std::uint8_t>(0x80 >> used_);
    used_ = (used_ + 1) % 8;
  }
  // A string of '0' and '1'.
  void code(std::string_view s) {
    for (char c : s) bit(c == '1' ? 1 : 0);
  }
  void align() { used_ = 0; }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
  unsigned used_ = 0;
};

inline std::optional<Bytes> read_file(const std::filesystem::path& p) {
  auto bytes = base::read_file_bytes(p.string(), std::uint64_t{1} << 32);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}
inline void write_file(const std::filesystem::path& p, std::span<const std::uint8_t> bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A JBIG2 file split into the streams a PDF carries: the dictionaries and
// tables (types 0, 16 and 53, page association 0) as globals, every other
// segment but end-of-file as the page, each in the embedded form.
struct EmbeddedStreams {
  Bytes globals;
  Bytes page;
};

inline std::optional<EmbeddedStreams> split_embedded(std::span<const std::uint8_t> file) {
  auto parsed = decode_jbig2(file, std::nullopt);
  if (!parsed) return std::nullopt;
  EmbeddedStreams out;
  const Bytes& bytes = *parsed->bytes;
  for (const Jbig2Segment& s : parsed->segments) {
    const bool global = s.type == 0 || s.type == 16 || s.type == 53;
    if (s.type == 51) continue;
    const Bytes data(bytes.begin() + static_cast<std::ptrdiff_t>(s.data_offset),
                     bytes.begin() + static_cast<std::ptrdiff_t>(s.data_offset + s.data_length));
    const Bytes seg = segment(s.number, s.type, data, s.referred_to, global ? 0 : s.page,
                              !s.length_known);
    Bytes& into = global ? out.globals : out.page;
    into.insert(into.end(), seg.begin(), seg.end());
  }
  return out;
}

// The decoded page as PBM in the form jbig2dec writes it.
inline Bytes pbm_of(const Jbig2DecoderState& state) {
  const std::string header =
      "P4\n" + std::to_string(state.width) + " " + std::to_string(state.height) + "\n";
  Bytes out(header.begin(), header.end());
  const std::size_t row_bytes = (std::size_t{state.width} + 7) / 8;
  for (std::uint32_t y = 0; y < state.height; ++y) {
    const std::span<const std::uint32_t> words = state.row(y);
    for (std::size_t j = 0; j < row_bytes; ++j) {
      out.push_back(static_cast<std::uint8_t>(words[j / 4] >> (24 - 8 * (j % 4))));
    }
  }
  return out;
}

// Parses and decodes under `allowance`; the page as PBM, or the error.
struct Decoded {
  std::optional<Bytes> pbm;
  std::optional<Jbig2Error> error;
  std::uint64_t spent = 0;
};
inline Decoded decode_to_pbm(std::span<const std::uint8_t> page,
                             std::optional<std::span<const std::uint8_t>> globals,
                             std::uint64_t allowance = std::uint64_t{1} << 40) {
  Decoded out;
  auto parsed = decode_jbig2(page, globals);
  if (!parsed) {
    out.error = parsed.error();
    return out;
  }
  Jbig2DecoderState state;
  const std::uint64_t given = allowance;
  auto r = jbig2_decode_segments(*parsed, state, allowance);
  out.spent = given - allowance;
  if (!r) {
    out.error = r.error();
  } else {
    out.pbm = pbm_of(state);
  }
  return out;
}

}  // namespace tovrin::jbig2::testing
