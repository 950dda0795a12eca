#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tovrin-jbig2/jbig2_decoder.hpp"

// Helpers of the JBIG2 tests: segments written by hand, an MQ encoder to
// code crafted data with, and the split of a JBIG2 file into the globals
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

// The MQ encoder of T.88 Annex E, to code crafted data.
class MqEncoder {
 public:
  MqEncoder() { out_.push_back(0); }  // the byte before the first one, dropped at the end

  void encode(std::uint8_t& cx, unsigned d) {
    const auto& e = table()[cx & 0x7F];
    const unsigned mps = cx >> 7;
    const std::uint32_t qe = e.qe;
    a_ -= qe;
    if (d == mps) {
      if ((a_ & 0x8000) == 0) {
        if (a_ < qe) {
          a_ = qe;
        } else {
          c_ += qe;
        }
        cx = static_cast<std::uint8_t>(e.nmps | (mps << 7));
        renorm();
      } else {
        c_ += qe;
      }
    } else {
      if (a_ < qe) {
        c_ += qe;
      } else {
        a_ = qe;
      }
      cx = static_cast<std::uint8_t>(e.nlps | ((mps ^ e.sw) << 7));
      renorm();
    }
  }
  // Encodes `n` bits of v, most significant first, with one context.
  void encode_bits(std::uint8_t& cx, std::uint32_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) encode(cx, (v >> i) & 1);
  }

  // The coded bytes, ending with the 0xFF 0xAC marker.
  Bytes finish() {
    const std::uint32_t temp = c_ + a_;
    c_ |= 0xFFFF;
    if (c_ >= temp) c_ -= 0x8000;
    c_ <<= ct_;
    byte_out();
    c_ <<= ct_;
    byte_out();
    if (out_.back() != 0xFF) out_.push_back(0xFF);
    out_.push_back(0xAC);
    return Bytes(out_.begin() + 1, out_.end());
  }

 private:
  struct Entry {
    std::uint32_t qe;
    std::uint8_t nmps, nlps, sw;
  };
  static const std::vector<Entry>& table() {
    static const std::vector<Entry> t = {
        {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
        {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
        {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
        {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
        {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
        {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
        {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
        {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
        {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
        {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
        {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
        {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0}};
    return t;
  }
  void renorm() {
    do {
      a_ <<= 1;
      c_ <<= 1;
      if (--ct_ == 0) byte_out();
    } while ((a_ & 0x8000) == 0);
  }
  void byte_out() {
    std::uint8_t& b = out_.back();
    if (b == 0xFF) return stuffed();
    if (c_ < 0x8000000) return plain();
    ++b;
    if (b == 0xFF) {
      c_ &= 0x7FFFFFF;
      return stuffed();
    }
    plain();
  }
  void stuffed() {
    out_.push_back(static_cast<std::uint8_t>(c_ >> 20));
    c_ &= 0xFFFFF;
    ct_ = 7;
  }
  void plain() {
    out_.push_back(static_cast<std::uint8_t>(c_ >> 19));
    c_ &= 0x7FFFF;
    ct_ = 8;
  }

  std::uint32_t a_ = 0x8000;
  std::uint32_t c_ = 0;
  int ct_ = 12;
  Bytes out_;
};

// Codes IAx values (T.88 A.2) with one 512-context array: a value, or
// out-of-band.
class IntegerEncoder {
 public:
  explicit IntegerEncoder(MqEncoder& e) : e_(e) {}
  void value(std::int64_t v) {
    const unsigned sign = v < 0 ? 1 : 0;
    const std::uint64_t m = sign != 0 ? static_cast<std::uint64_t>(-v) : static_cast<std::uint64_t>(v);
    if (m < 4) return raw(sign, 0, static_cast<std::uint32_t>(m));
    if (m < 20) return raw(sign, 1, static_cast<std::uint32_t>(m - 4));
    if (m < 84) return raw(sign, 2, static_cast<std::uint32_t>(m - 20));
    if (m < 340) return raw(sign, 3, static_cast<std::uint32_t>(m - 84));
    if (m < 4436) return raw(sign, 4, static_cast<std::uint32_t>(m - 340));
    raw(sign, 5, static_cast<std::uint32_t>(m - 4436));
  }
  void oob() { raw(1, 0, 0); }
  // The sign, the prefix class (0 to 5: 2, 4, 6, 8, 12 or 32 value bits)
  // and the value field as they stand.
  void raw(unsigned sign, unsigned cls, std::uint32_t field) {
    prev_ = 1;
    bit(sign);
    for (unsigned k = 0; k < cls; ++k) bit(1);
    if (cls < 5) bit(0);
    static constexpr unsigned widths[] = {2, 4, 6, 8, 12, 32};
    for (unsigned i = widths[cls]; i-- > 0;) bit((field >> i) & 1);
  }

 private:
  void bit(unsigned d) {
    e_.encode(cx_[prev_], d);
    prev_ = prev_ < 256 ? (prev_ << 1) | d : (((prev_ << 1) | d) & 511) | 256;
  }
  MqEncoder& e_;
  std::uint8_t cx_[512] = {};
  std::uint32_t prev_ = 1;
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
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), {});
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
