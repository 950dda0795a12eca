/*
 * Turns predicted rows back into plain samples after a filter has decoded them. apply_predictor
 * checks the parameters, works out the row layout and passes the buffer to the TIFF or PNG
 * routine, both of which rebuild rows in place from neighbours already restored.
 * predict_codec_output joins this step to a codec's result and lets the codec's own error win over
 * one found here. The sample reader checks its range, whereas the writer relies on its caller.
 */
#include "stream-codecs/predictor.hpp"

#include "base/checked.hpp"

#include <string>

namespace varnosta::codecs {

namespace {

// Three 8-bit colours in 10 columns give bpp 3, samples 30 and row_bytes 30. One 1-bit colour in
// 10 columns gives bpp 1, samples 10 and row_bytes 2, the last six bits being padding.
struct Layout {
  std::uint64_t bpp = 1;        // whole bytes per pixel, at least 1
  std::uint64_t row_bytes = 0;  // bytes per row of samples
  std::uint64_t samples = 0;    // samples per row
  unsigned bits = 8;
  std::uint64_t colors = 1;
};

// Adding 7 before dividing could overflow near the top of the range; this form cannot.
std::uint64_t ceil_div8(std::uint64_t bits) { return bits / 8 + (bits % 8 != 0 ? 1 : 0); }

// The index must lie within the row and bits must be 1, 2, 4, 8 or 16. For 2-bit sample 1 the
// shift is 4 and the mask 0x30, so the other samples in the byte keep their values.
void write_packed_sample(std::span<std::uint8_t> row, std::uint64_t index, unsigned bits,
                         std::uint16_t value) {
  if (bits == 8) {
    row[index] = static_cast<std::uint8_t>(value);
  } else if (bits == 16) {
    row[2 * index] = static_cast<std::uint8_t>(value >> 8);
    row[2 * index + 1] = static_cast<std::uint8_t>(value);
  } else {
    const std::uint64_t bit = index * bits;
    const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
    const auto mask = static_cast<std::uint8_t>(((1u << bits) - 1) << shift);
    std::uint8_t& byte = row[bit / 8];
    byte = static_cast<std::uint8_t>((byte & ~mask) | ((value << shift) & mask));
  }
}

// TIFF predictor 2: horizontal differencing, undone in place.
void undo_tiff(Bytes& data, const Layout& layout) {
  const std::uint64_t mask = (std::uint64_t{1} << layout.bits) - 1;
  std::uint64_t pos = 0;
  while (pos < data.size()) {
    const std::uint64_t len =
        data.size() - pos < layout.row_bytes ? data.size() - pos : layout.row_bytes;
    std::span<std::uint8_t> row(data.data() + pos, static_cast<std::size_t>(len));
    std::uint64_t s = layout.samples;
    // A short last row has only the samples that fit whole: 5 bytes hold two 16-bit samples, and
    // the odd byte stays as it is.
    if (len < layout.row_bytes) s = base::saturating_mul<std::uint64_t>(len, 8) / layout.bits;
    if (layout.bits == 8) {
      // The first pixel has no left neighbour and is stored as it is. The loop must run left to
      // right, since each sum needs the restored sample before it.
      for (std::uint64_t i = layout.colors; i < s; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - layout.colors]);
      }
    } else {
      for (std::uint64_t i = layout.colors; i < s; ++i) {
        const std::uint64_t sum = std::uint64_t{read_packed_sample(row, i, layout.bits)} +
                                  read_packed_sample(row, i - layout.colors, layout.bits);
        // Sums wrap at the sample size: with 4 bits, 12 + 7 = 19 becomes 3.
        write_packed_sample(row, i, layout.bits, static_cast<std::uint16_t>(sum & mask));
      }
    }
    pos += len;
  }
}

// Picks whichever of left (a), above (b) and upper left (c) is nearest to a + b - c, with ties
// going to a, then b. For 10, 20 and 15 the estimate is 15, so c is chosen.
std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int p = int{a} + int{b} - int{c};
  const int pa = p > a ? p - a : a - p;
  const int pb = p > b ? p - b : b - p;
  const int pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

// PNG prediction: each row's first byte chooses its filter. Rows are
// reconstructed in place, each moved down over the filter-type bytes before
// it; the previous row is the one just written.
CodecResult undo_png(Bytes data, const Layout& layout, std::string_view filter) {
  const std::uint64_t n = data.size();
  const std::uint64_t chunk = layout.row_bytes + 1;
  const std::uint64_t bpp = layout.bpp;
  std::uint64_t read = 0;
  std::uint64_t write = 0;
  bool first_row = true;
  std::uint8_t* d = data.data();
  while (read < n) {
    const std::uint64_t len = n - read < chunk ? n - read : chunk;
    const std::uint8_t type = d[read];
    if (type > 4) {
      // Rows finished before the bad filter type are kept.
      data.resize(static_cast<std::size_t>(write));
      return CodecResult::failure(
          std::move(data),
          StreamCodecError::corrupt(filter, "invalid PNG filter type " + std::to_string(type)));
    }
    const std::uint64_t m = len - 1;
    const std::uint8_t* src = d + read + 1;
    // Writing falls one byte further behind reading with each row, so no unread byte is
    // overwritten. With 30-byte rows, the third row is read from offset 62 and written at 60.
    std::uint8_t* dst = d + write;
    // Only the last row can be short, so the previous row is complete whenever there is one.
    const std::uint8_t* prev = first_row ? nullptr : dst - layout.row_bytes;
    for (std::uint64_t j = 0; j < m; ++j) {
      const std::uint8_t x = src[j];
      const std::uint8_t a = j >= bpp ? dst[j - bpp] : 0;
      const std::uint8_t b = prev != nullptr ? prev[j] : 0;
      const std::uint8_t c = (prev != nullptr && j >= bpp) ? prev[j - bpp] : 0;
      std::uint8_t pred = 0;
      switch (type) {
        case 1:
          pred = a;
          break;
        case 2:
          pred = b;
          break;
        case 3:
          // The sum is taken in unsigned because it can reach 510, which a byte could not hold.
          pred = static_cast<std::uint8_t>((unsigned{a} + unsigned{b}) / 2);
          break;
        case 4:
          pred = paeth(a, b, c);
          break;
        default:
          break;
      }
      dst[j] = static_cast<std::uint8_t>(x + pred);
    }
    read += len;
    write += m;
    first_row = false;
  }
  data.resize(static_cast<std::size_t>(write));
  return CodecResult::success(std::move(data));
}

}  // namespace

// Samples are packed from the high bits down. An index past the row or an unsupported bit size
// gives 0, so callers need not check either.
std::uint16_t read_packed_sample(std::span<const std::uint8_t> row, std::uint64_t index,
                                 unsigned bits) {
  if (bits == 8) return index < row.size() ? row[index] : 0;
  if (bits == 16) {
    if (index >= row.size() / 2) return 0;
    return static_cast<std::uint16_t>((row[2 * index] << 8) | row[2 * index + 1]);
  }
  if (bits == 0 || bits > 8 || 8 % bits != 0) return 0;
  const std::uint64_t per_byte = 8 / bits;
  // Dividing the index first keeps a huge one from overflowing in the multiplication below.
  if (index / per_byte >= row.size()) return 0;
  const std::uint64_t bit = index * bits;
  const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
  return static_cast<std::uint16_t>((row[bit / 8] >> shift) & ((1u << bits) - 1));
}

CodecResult apply_predictor(Bytes bytes, const CodecParameters& p, std::string_view filter,
                            std::optional<std::uint64_t> row_hint) {
  // Without prediction the other parameters are not looked at, so bad values there do no harm.
  if (p.predictor == 1) return CodecResult::success(std::move(bytes));
  auto bad = [&](std::string message) {
    return CodecResult::failure({}, StreamCodecError::corrupt(filter, std::move(message)));
  };
  // The values 10 to 15 are treated alike, because each row names its own filter.
  const bool png = p.predictor >= 10 && p.predictor <= 15;
  if (p.predictor != 2 && !png) return bad("invalid Predictor " + std::to_string(p.predictor));
  const std::int64_t bpc = p.bits_per_component;
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) {
    return bad("invalid BitsPerComponent " + std::to_string(bpc));
  }
  if (p.colors < 1 || p.colors > 255) return bad("invalid Colors " + std::to_string(p.colors));
  if (p.columns < 1) return bad("invalid Columns " + std::to_string(p.columns));
  // Both products are checked, since a wrapped row size would place every later row wrongly.
  const auto samples = base::checked_mul<std::int64_t>(p.columns, p.colors);
  const auto bits = samples ? base::checked_mul<std::int64_t>(*samples, bpc) : std::nullopt;
  if (!bits) return bad("Columns " + std::to_string(p.columns) + " too large");

  Layout layout;
  layout.bits = static_cast<unsigned>(bpc);
  layout.colors = static_cast<std::uint64_t>(p.colors);
  layout.samples = static_cast<std::uint64_t>(*samples);
  layout.bpp = ceil_div8(static_cast<std::uint64_t>(p.colors * bpc));
  if (layout.bpp < 1) layout.bpp = 1;
  layout.row_bytes = ceil_div8(static_cast<std::uint64_t>(*bits));

  if (p.predictor == 2) {
    undo_tiff(bytes, layout);
    return CodecResult::success(std::move(bytes));
  }
  if (row_hint && *row_hint != 0) {
    const auto expected = base::checked_mul<std::uint64_t>(*row_hint, layout.row_bytes);
    // Ten rows of 30 bytes take 310 bytes with their filter types. Exactly 300 means there are
    // none, so the data is returned unchanged together with an error.
    if (expected && *expected == bytes.size()) {
      std::string message = "PNG predictor " + std::to_string(p.predictor) + " declared, but its " +
                            std::to_string(*row_hint) +
                            " rows carry no filter-type bytes: read as unpredicted samples";
      return CodecResult::failure(std::move(bytes),
                                  StreamCodecError::corrupt(filter, std::move(message)));
    }
  }
  return undo_png(std::move(bytes), layout, filter);
}

CodecResult predict_codec_output(CodecResult result, const CodecParameters& parameters,
                                 std::string_view filter, std::optional<std::uint64_t> row_hint) {
  if (parameters.predictor == 1) return result;
  const std::uint64_t produced = result.produced;
  if (result.ok()) {
    CodecResult predicted = apply_predictor(std::move(result.data), parameters, filter, row_hint);
    // The count reported is the codec's own, not one taken from the predictor step.
    predicted.produced = produced;
    return predicted;
  }
  // Partial output is still unpredicted, but without the row hint, as its length says nothing
  // about filter-type bytes. An error from this step is dropped in favour of the codec's.
  CodecResult predicted = apply_predictor(std::move(result.data), parameters, filter, std::nullopt);
  result.data = std::move(predicted.data);
  return result;
}

}  // namespace varnosta::codecs
