/*
 * Reverses the row prediction applied to data before compression, turning stored differences back
 * into plain sample bytes. model_apply_predictor is the entry: it reads the parameter dictionary,
 * raises small values to 1 and picks undo_tiff, undo_png or no change. undo_tiff adds up samples
 * in place and accepts a short last row; undo_png reads a type byte before each row, builds a new
 * buffer and fails on a short row. Row sizes come from the dictionary, so they use saturating or
 * checked arithmetic.
 */
#include "brenvik/model_filters.hpp"

#include <base/checked.hpp>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

// The TIFF and PNG predictors that may follow FlateDecode and LZWDecode.
namespace brenvik {

namespace {

using u64 = std::uint64_t;

// model_apply_predictor fills columns, colors and bits with at least 1, so row sizes are never 0
// and the row loops advance; undo_tiff also divides by colors.
struct PredictorParameters {
  std::int64_t predictor = 0;
  u64 columns = 1;
  u64 colors = 1;
  u64 bits = 8;
};

// An Integer entry; the default for a missing one or one of another kind.
std::int64_t integer_or(const ModelDictionary& d, std::string_view key, std::int64_t fallback) {
  const ModelObject* value = d.get(key);
  const std::int64_t* v = value ? value->as_integer() : nullptr;
  return v ? *v : fallback;
}

// Values below 2 count as 1.
u64 at_least_one(std::int64_t v) { return v < 2 ? 1 : static_cast<u64>(v); }

u64 ceil_div8(u64 bits) { return bits / 8 + (bits % 8 != 0 ? 1 : 0); }

ModelError bad_predictor(std::string_view message) {
  return ModelError::decompress(DecompressErrorKind::BadPredictor, message);
}

std::expected<ModelBytes, ModelError> undo_tiff(ModelBytes data, const PredictorParameters& p) {
  if (p.bits != 1 && p.bits != 2 && p.bits != 4 && p.bits != 8 && p.bits != 16) {
    return std::unexpected(
        bad_predictor("TIFF Predictor 2 supports only 1-, 2-, 4-, 8- or 16-bit components"));
  }
  if (data.empty()) return data;
  const u64 samples = base::saturating_mul(p.columns, p.colors);
  const u64 size = data.size();

  if (p.bits == 8) {
    const u64 row = samples;
    for (u64 start = 0; start < size; start = base::saturating_add(start, row)) {
      const u64 end = std::min(size, base::saturating_add(start, row));
      // Starts one pixel in, because the first pixel of a row has no left neighbour. Going forward
      // matters: data[i - p.colors] is already restored when it is added.
      for (u64 i = base::saturating_add(start, p.colors); i < end; ++i) {
        data[i] = static_cast<std::uint8_t>(data[i] + data[i - p.colors]);
      }
    }
    return data;
  }
  if (p.bits == 16) {
    const u64 row = base::saturating_mul(samples, u64{2});
    for (u64 start = 0; start < size; start = base::saturating_add(start, row)) {
      const u64 end = std::min(size, base::saturating_add(start, row));
      // Samples are big-endian byte pairs; an odd byte at the end of a short row falls out of the
      // count and stays as it is.
      const u64 count = (end - start) / 2;
      for (u64 k = p.colors; k < count; ++k) {
        const u64 at = start + 2 * k;
        const u64 before = start + 2 * (k - p.colors);
        const auto sum = static_cast<std::uint16_t>(((data[at] << 8) | data[at + 1]) +
                                                    ((data[before] << 8) | data[before + 1]));
        data[at] = static_cast<std::uint8_t>(sum >> 8);
        data[at + 1] = static_cast<std::uint8_t>(sum);
      }
    }
    return data;
  }

  // 1, 2 or 4 bits per component.
  const auto row_bits = base::checked_mul(p.columns, p.colors).and_then(
      [&](u64 s) { return base::checked_mul(s, p.bits); });
  if (!row_bits) return std::unexpected(bad_predictor("predictor row size overflows"));
  const u64 row = ceil_div8(*row_bits);
  const unsigned bits = static_cast<unsigned>(p.bits);
  const unsigned mask = (1u << bits) - 1;
  ModelBytes packed;
  std::vector<unsigned> sums;
  for (u64 start = 0; start < size; start = base::saturating_add(start, row)) {
    const u64 end = std::min(size, base::saturating_add(start, row));
    const u64 row_bytes = end - start;
    // A short last row holds fewer samples than the parameters promise, and a full one may end in
    // padding bits; the smaller count covers both.
    const u64 handled = std::min(row_bytes * 8 / bits, samples);
    // k stays below handled, so k % p.colors fits even when colors is huge and the vector is cut
    // to handled entries.
    sums.assign(static_cast<std::size_t>(std::min(p.colors, handled)), 0);
    packed.assign(data.begin() + static_cast<std::ptrdiff_t>(start),
                  data.begin() + static_cast<std::ptrdiff_t>(end));
    for (u64 k = 0; k < handled; ++k) {
      const u64 bit = k * bits;
      const std::size_t byte = static_cast<std::size_t>(bit / 8);
      const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
      const unsigned sample = (data[start + byte] >> shift) & mask;
      unsigned& sum = sums[static_cast<std::size_t>(k % p.colors)];
      sum = (sum + sample) & mask;
      // Replaces just this sample's bits, leaving padding intact. With 4 bits, one color and four
      // columns, 0x12 0x34 holds 1, 2, 3, 4 and becomes the sums 1, 3, 6, 10, or 0x13 0x6A.
      packed[byte] = static_cast<std::uint8_t>((packed[byte] & ~(mask << shift)) | (sum << shift));
    }
    std::copy(packed.begin(), packed.end(), data.begin() + static_cast<std::ptrdiff_t>(start));
  }
  return data;
}

// Works in int since p may be negative or above 255. The order of the tests settles ties: a, then
// b, then c. For a=10, b=20, c=12, p is 18 and the distances 8, 2 and 6 choose b.
std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int p = int{a} + int{b} - int{c};
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

std::expected<ModelBytes, ModelError> undo_png(const ModelBytes& data, const PredictorParameters& p) {
  if (data.empty()) return ModelBytes{};
  const u64 row = ceil_div8(base::saturating_mul(base::saturating_mul(p.columns, p.colors), p.bits));
  const u64 pixel = std::max<u64>(1, ceil_div8(base::saturating_mul(p.colors, p.bits)));
  // Each stored row needs a type byte plus row bytes. The test also catches saturated sizes and
  // keeps n + 1 from overflowing.
  if (row >= data.size()) {
    return std::unexpected(
        ModelError::io(IoErrorKind::InvalidData, "PNG predictor row is longer than the data"));
  }
  const auto n = static_cast<std::size_t>(row);
  const auto bpp = static_cast<std::size_t>(std::min(pixel, row));
  ModelBytes previous;
  ModelBytes current;
  ModelBytes out;
  try {
    previous.assign(n, 0);
    current.assign(n, 0);
    // Room for each complete row; a partial one ends in an error, so the inserts below never need
    // to grow the buffer.
    out.reserve(data.size() / (n + 1) * n);
  } catch (const std::bad_alloc&) {
    return std::unexpected(ModelError::io(IoErrorKind::OutOfMemory, "out of memory"));
  }
  std::size_t pos = 0;
  while (pos < data.size()) {
    const std::uint8_t type = data[pos];
    if (type >= 5) {
      return std::unexpected(ModelError::io(
          IoErrorKind::InvalidData, "invalid PNG filter type (" + std::to_string(type) + ")"));
    }
    if (data.size() - pos - 1 < n) {
      return std::unexpected(ModelError::io(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"));
    }
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(pos + 1), n, current.begin());
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t a = i >= bpp ? current[i - bpp] : 0;
      const std::uint8_t b = previous[i];
      const std::uint8_t c = i >= bpp ? previous[i - bpp] : 0;
      switch (type) {
        case 1: current[i] = static_cast<std::uint8_t>(current[i] + a); break;
        case 2: current[i] = static_cast<std::uint8_t>(current[i] + b); break;
        // Averages at full width: 200 and 100 give 150, where a byte sum would have wrapped to 44
        // before halving.
        case 3: current[i] = static_cast<std::uint8_t>(current[i] + (unsigned{a} + unsigned{b}) / 2); break;
        case 4: current[i] = static_cast<std::uint8_t>(current[i] + paeth(a, b, c)); break;
        default: break;
      }
    }
    out.insert(out.end(), current.begin(), current.end());
    std::swap(previous, current);
    pos += 1 + n;
  }
  return out;
}

}  // namespace

std::expected<ModelBytes, ModelError> model_apply_predictor(ModelBytes data,
                                                            const ModelDictionary* parameters) {
  if (!parameters) return data;
  const ModelObject* predictor = parameters->get("Predictor");
  const std::int64_t* value = predictor ? predictor->as_integer() : nullptr;
  if (!value) return data;
  PredictorParameters p;
  p.predictor = *value;
  p.columns = at_least_one(integer_or(*parameters, "Columns", 1));
  p.colors = at_least_one(integer_or(*parameters, "Colors", 1));
  p.bits = at_least_one(integer_or(*parameters, "BitsPerComponent", 8));
  if (p.predictor == 2) return undo_tiff(std::move(data), p);
  // Values 10 to 15 share one path because the type byte of each row names the filter. Values
  // other than these and 2 leave the data unchanged.
  if (p.predictor >= 10 && p.predictor <= 15) return undo_png(data, p);
  return data;
}

}  // namespace brenvik
