/*
 * Turns the stored bytes of a TIFF strip or tile back into samples, one function per step. The two
 * decompressors write into a buffer the caller has sized, and success means it is full; the other
 * functions rewrite their bytes in place and report nothing. Order matters to a caller: the
 * horizontal predictor adds native-order samples, so any byte swap comes before it, while the
 * floating-point one works on bytes and yields native order itself. The LZW decoder keeps one
 * table between calls.
 */
#include "codecs/tiff/streams.hpp"

#include <array>
#include <bit>
#include <cstring>

namespace varnosta::image {

namespace {

constexpr unsigned lzw_clear = 256;
constexpr unsigned lzw_end = 257;
constexpr unsigned lzw_first_free = 258;
constexpr unsigned lzw_table_size = 4096;
constexpr unsigned lzw_max_width = 12;

constexpr std::array<std::uint8_t, 256> reversed_bytes = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned r = 0;
    for (unsigned b = 0; b < 8; ++b) r |= ((v >> b) & 1U) << (7 - b);
    t[v] = static_cast<std::uint8_t>(r);
  }
  return t;
}();

template <class T>
void accumulate(std::span<std::uint8_t> row, std::uint64_t stride) {
  const std::size_t n = row.size() / sizeof(T);
  if (stride == 0 || n <= stride) return;
  std::uint8_t* p = row.data();
  // Runs left to right because each sample adds the already restored one a pixel before it. Sums
  // wrap at the width of T: bytes 10, 5, 250 with stride 1 become 10, 15, 9.
  for (std::size_t i = stride; i < n; ++i) {
    T a, b;
    std::memcpy(&a, p + (i - stride) * sizeof(T), sizeof(T));
    std::memcpy(&b, p + i * sizeof(T), sizeof(T));
    b = static_cast<T>(a + b);
    std::memcpy(p + i * sizeof(T), &b, sizeof(T));
  }
}

template <class T>
void swap_each(std::span<std::uint8_t> bytes) {
  std::uint8_t* p = bytes.data();
  const std::size_t n = bytes.size() / sizeof(T);
  for (std::size_t i = 0; i < n; ++i) {
    T v;
    std::memcpy(&v, p + i * sizeof(T), sizeof(T));
    v = std::byteswap(v);
    std::memcpy(p + i * sizeof(T), &v, sizeof(T));
  }
}

}  // namespace

// Strings kept as linked codes: each code holds its last byte and the code of the string before
// it, so a string is read back to front. `length` tells where its end goes, and `first` spares a
// walk to its start.
struct LzwDecoder::Table {
  std::array<std::uint16_t, lzw_table_size> prefix{};
  std::array<std::uint16_t, lzw_table_size> length{};
  std::array<std::uint8_t, lzw_table_size> suffix{};
  std::array<std::uint8_t, lzw_table_size> first{};

  Table() {
    for (unsigned c = 0; c < 256; ++c) {
      length[c] = 1;
      suffix[c] = static_cast<std::uint8_t>(c);
      first[c] = static_cast<std::uint8_t>(c);
    }
  }
};

LzwDecoder::LzwDecoder() : table_(std::make_unique<Table>()) {}
LzwDecoder::~LzwDecoder() = default;
LzwDecoder::LzwDecoder(LzwDecoder&&) noexcept = default;
LzwDecoder& LzwDecoder::operator=(LzwDecoder&&) noexcept = default;

TiffResult LzwDecoder::decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  Table& t = *table_;
  const std::size_t n = out.size();
  std::size_t ip = 0, op = 0;
  std::uint64_t bits = 0;
  unsigned held = 0;
  // The width follows `next`: once code 510 is defined, `next` is 511 and the following code is
  // read with 10 bits.
  unsigned width = 9;
  // Resetting this is enough to empty the table: entries from 258 up are written again before a
  // code can reach them.
  unsigned next = lzw_first_free;
  int prev = -1;
  // Writes the string of `code` at op, as much of it as fits.
  const auto put = [&](unsigned code) {
    const std::size_t end = op + t.length[code];
    std::size_t pos = end;
    // Bytes past the buffer are skipped, but the chain is still walked to reach the ones that fit.
    while (pos > op) {
      --pos;
      if (pos < n) out[pos] = t.suffix[code];
      code = t.prefix[code];
    }
    op = end < n ? end : n;
  };
  while (op < n) {
    // Unread bits sit at the top of the 64-bit word; refilling at 56 or fewer leaves room for a
    // whole byte.
    while (held <= 56 && ip < in.size()) {
      bits |= std::uint64_t{in[ip++]} << (56 - held);
      held += 8;
    }
    if (held < width) return tiff_fail(TiffDecodeErrorKind::UnexpectedEnd, "no lzw end code found");
    const auto code = static_cast<unsigned>(bits >> (64 - width));
    bits <<= width;
    held -= width;
    if (code == lzw_clear) {
      width = 9;
      next = lzw_first_free;
      prev = -1;
      continue;
    }
    // Seen only while output is still missing, as the loop stops once `out` is full and leaves a
    // trailing end code unread.
    if (code == lzw_end) {
      return tiff_fail(TiffDecodeErrorKind::UnexpectedEnd, "the lzw data ends before the strip or tile does");
    }
    if (prev < 0) {
      if (code > 255) return tiff_fail(TiffDecodeErrorKind::Format, "invalid lzw code after a clear code");
      out[op++] = static_cast<std::uint8_t>(code);
      prev = static_cast<int>(code);
      continue;
    }
    const auto p = static_cast<unsigned>(prev);
    // The next free code: the previous string and one more byte.
    const auto add = [&](std::uint8_t last) {
      t.prefix[next] = static_cast<std::uint16_t>(p);
      t.suffix[next] = last;
      t.first[next] = t.first[p];
      t.length[next] = static_cast<std::uint16_t>(t.length[p] + 1);
      ++next;
    };
    if (code < next) {
      if (next < lzw_table_size) add(t.first[code]);
      put(code);
    } else if (code == next && next < lzw_table_size) {
      // The code being defined right now can only be the previous string plus that string's own
      // first byte. After "A" (65), code 258 is defined and written as "AA".
      add(t.first[p]);
      put(code);
    } else {
      return tiff_fail(TiffDecodeErrorKind::Format, "invalid lzw code");
    }
    prev = static_cast<int>(code);
    // The width grows one code early, as TIFF's LZW writers do.
    if (width < lzw_max_width && next >= (1U << width) - 1) ++width;
  }
  return {};
}

TiffResult packbits_decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  const std::size_t n = out.size();
  std::size_t ip = 0, op = 0;
  const auto cut = [] {
    return tiff_fail(TiffDecodeErrorKind::UnexpectedEnd, "the packbits data ends before the strip or tile does");
  };
  while (op < n) {
    if (ip >= in.size()) return cut();
    const auto c = static_cast<std::int8_t>(in[ip++]);
    if (c >= 0) {
      const std::size_t len = static_cast<std::size_t>(c) + 1;
      const std::size_t have = std::min(len, in.size() - ip);
      const std::size_t take = std::min(have, n - op);
      std::memcpy(out.data() + op, in.data() + ip, take);
      op += take;
      ip += have;
      // A literal run cut short is an error only if the output still lacks bytes.
      if (have < len && op < n) return cut();
    } else if (c != -128) {
      if (ip >= in.size()) return cut();
      // Byte 0xFE reads as -2 and repeats the next byte 3 times; -128 does nothing.
      const std::size_t len = static_cast<std::size_t>(1 - c);
      const std::size_t take = std::min(len, n - op);
      std::memset(out.data() + op, in[ip++], take);
      op += take;
    }
  }
  return {};
}

void reverse_bits(std::span<std::uint8_t> bytes) {
  for (std::uint8_t& b : bytes) b = reversed_bytes[b];
}

void swap_samples(std::span<std::uint8_t> bytes, unsigned size) {
  switch (size) {
    case 2: swap_each<std::uint16_t>(bytes); break;
    case 4: swap_each<std::uint32_t>(bytes); break;
    case 8: swap_each<std::uint64_t>(bytes); break;
    default: break;
  }
}

void undo_horizontal_predictor(std::span<std::uint8_t> row, unsigned bits, std::uint64_t stride) {
  switch (bits) {
    case 8: accumulate<std::uint8_t>(row, stride); break;
    case 16: accumulate<std::uint16_t>(row, stride); break;
    case 32: accumulate<std::uint32_t>(row, stride); break;
    case 64: accumulate<std::uint64_t>(row, stride); break;
    default: break;
  }
}

void undo_float_predictor(std::span<std::uint8_t> row, unsigned size, std::uint64_t stride,
                          std::vector<std::uint8_t>& scratch) {
  accumulate<std::uint8_t>(row, stride);
  const std::size_t count = row.size() / size;
  // The planes are copied out first, since writing samples into the row would overwrite planes not
  // yet read. Bytes after the last whole sample are not rearranged.
  scratch.assign(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(count * size));
  std::uint8_t* out = row.data();
  const std::uint8_t* planes = scratch.data();
  for (std::size_t k = 0; k < count; ++k) {
    for (unsigned b = 0; b < size; ++b) {
      // Plane b holds the b-th most significant byte of every sample.
      const unsigned at = std::endian::native == std::endian::little ? size - 1 - b : b;
      // With 3 samples of 4 bytes, sample 1 takes its top byte from planes[1], which a
      // little-endian machine puts in out[7].
      out[k * size + at] = planes[b * count + k];
    }
  }
}

}  // namespace varnosta::image
