/*
 * Encodes a packed bilevel image as one Group 4 stream. Each row is first reduced to the columns
 * where its colour changes, then coded against the changes of the row above, with an all-white row
 * above the first. The bits collect in a small accumulator that passes whole bytes to the output.
 * Rows must be coded from top to bottom, and the end marker and final padding come after the last
 * one.
 */
#include "stream-codecs/ccitt_g4_encoder.hpp"

#include <cstddef>
#include <string>

#include "ccitt_tables.hpp"

namespace varnosta::codecs {
namespace {

class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  void put(std::uint32_t bits, unsigned length) {
    // Fewer than 8 bits are pending on entry, so a code of up to 13 bits fits easily in the
    // accumulator. With 3 bits pending, a 6-bit code sends out one byte and leaves 1 bit.
    acc_ = (acc_ << length) | (bits & ((std::uint32_t{1} << length) - 1));
    count_ += length;
    while (count_ >= 8) {
      count_ -= 8;
      out_.push_back(static_cast<std::uint8_t>(acc_ >> count_));
    }
    acc_ &= (std::uint32_t{1} << count_) - 1;
  }
  void put(const ccitt::RunCode& c) { put(c.bits, c.length); }
  // Pads the last byte with 0 bits.
  void flush() {
    // Adding exactly the missing bits completes the byte; on a byte boundary nothing is written.
    if (count_ > 0) put(0, 8 - count_);
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint32_t acc_ = 0;
  unsigned count_ = 0;
};

// The T.6 coder: keeps the reference row and codes each row against it.
class G4Writer {
 public:
  G4Writer(std::vector<std::uint8_t>& out, std::uint32_t width) : bits_(out), width_(width) {
    // Three entries at the width and no real change describe a white row.
    ref_.assign(3, width_);
  }

  // `changes`: the positions where the colour changes, from white at the
  // left edge, strictly increasing, followed by three entries equal to the
  // width.
  void code_row(const std::vector<std::uint32_t>& changes) {
    const std::int64_t columns = width_;
    std::int64_t a0 = -1;
    unsigned colour = 0;
    std::size_t ai = 0;
    std::size_t bi = 0;
    while (a0 < columns) {
      while (changes[ai] <= a0) ++ai;
      // a1 is the next change to the right of a0, or the width if there is none. The sentinels
      // make reading one entry beyond it valid.
      const std::int64_t a1 = changes[ai];
      const std::int64_t a2 = changes[ai + 1];
      while (bi > 0 && ref_[bi - 1] > a0) --bi;
      while (ref_[bi] <= a0) ++bi;
      if ((bi & 1) != colour) ++bi;
      const std::int64_t b1 = ref_[bi];
      const std::int64_t b2 = ref_[bi + 1];
      // Pass needs b2 strictly left of a1: the reference run ends before this row changes colour.
      // The colour stays as it is.
      if (b2 < a1) {
        bits_.put(0b0001, 4);  // pass
        a0 = b2;
      } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
        // With a1 = 18 and b1 = 20 the difference is -2, written as 000010.
        put_vertical(static_cast<int>(a1 - b1));
        a0 = a1;
        colour ^= 1;
      } else {
        bits_.put(0b001, 3);  // horizontal
        // At the start of a row a0 is -1, but the first run is counted from column 0. A row that
        // begins black can thus yield a white run of 0.
        const std::int64_t start = a0 < 0 ? 0 : a0;
        put_run(colour == 0, static_cast<std::uint32_t>(a1 - start));
        put_run(colour != 0, static_cast<std::uint32_t>(a2 - a1));
        a0 = a2;
      }
    }
    // The sentinels are copied as well, since the next row reads past the last real change.
    ref_ = changes;
  }

  void finish() {
    // Two EOL codes in a row form the end-of-block marker of Group 4.
    bits_.put(ccitt::eol_bits, ccitt::eol_length);
    bits_.put(ccitt::eol_bits, ccitt::eol_length);
    bits_.flush();
  }

 private:
  void put_vertical(int delta) {
    switch (delta) {
      case 0: bits_.put(0b1, 1); break;
      case 1: bits_.put(0b011, 3); break;
      case 2: bits_.put(0b000011, 6); break;
      case 3: bits_.put(0b0000011, 7); break;
      case -1: bits_.put(0b010, 3); break;
      case -2: bits_.put(0b000010, 6); break;
      // The caller admits only -3 to 3, so this case is -3.
      default: bits_.put(0b0000010, 7); break;
    }
  }

  void put_run(bool white, std::uint32_t run) {
    // A run of exactly 2560 leaves the loop and takes the last extended code below. A run of 3000
    // is written as 2560, 384 and 56.
    while (run > ccitt::longest_makeup) {
      bits_.put(ccitt::extended_makeup.back());
      run -= ccitt::longest_makeup;
    }
    if (run >= 64) {
      const std::uint32_t makeup = run / 64;  // 1 to 40
      if (makeup <= 27) {
        bits_.put(white ? ccitt::white_makeup[makeup - 1] : ccitt::black_makeup[makeup - 1]);
      } else {
        // The codes from 1792 up are shared by both colours, and 1792 / 64 = 28 is the first of
        // them.
        bits_.put(ccitt::extended_makeup[makeup - 28]);
      }
      run %= 64;
    }
    // A terminating code ends the run even when 0 pixels remain; without it a decoder would go on
    // adding to the run.
    bits_.put(white ? ccitt::white_terminating[run] : ccitt::black_terminating[run]);
  }

  BitWriter bits_;
  std::uint32_t width_;
  std::vector<std::uint32_t> ref_;
};

// The changing elements of one packed row (0 bits black), with the three
// sentinels.
void row_changes(std::span<const std::uint8_t> row, std::uint32_t width,
                 std::vector<std::uint32_t>& changes) {
  changes.clear();
  bool black = false;
  std::uint32_t x = 0;
  while (x < width) {
    const std::uint8_t byte = row[x >> 3];
    // The shortcut needs a byte boundary and eight pixels inside the row, so padding bits in the
    // last byte are never taken for pixels.
    if ((x & 7) == 0 && x + 8 <= width && byte == (black ? 0x00 : 0xFF)) {
      x += 8;  // eight pixels of the current colour
      continue;
    }
    const bool pixel_black = ((byte >> (7 - (x & 7))) & 1) == 0;
    if (pixel_black != black) {
      changes.push_back(x);
      black = pixel_black;
    }
    ++x;
  }
  changes.insert(changes.end(), 3, width);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, StreamCodecError> encode_ccitt_g4(
    std::span<const std::uint8_t> data, std::uint32_t width, std::uint32_t height) {
  if (width < 1 || width > 32767) {
    return std::unexpected(StreamCodecError::unsupported(
        "CCITT Group 4 encoding of rows " + std::to_string(width) + " samples wide"));
  }
  if (height == 0) {
    return std::unexpected(
        StreamCodecError::unsupported("CCITT Group 4 encoding of an image without rows"));
  }
  const std::size_t row_bytes = (std::size_t{width} + 7) / 8;
  // The product is formed in 64 bits, so the size check holds for tall images. Data beyond the
  // last row is ignored.
  const std::uint64_t needed = std::uint64_t{row_bytes} * height;
  if (data.size() < needed) {
    return std::unexpected(StreamCodecError::corrupt(
        "CCITTFaxDecode", std::to_string(data.size()) + " bytes for " + std::to_string(height) +
                              " rows of " + std::to_string(width) + " samples"));
  }
  std::vector<std::uint8_t> out;
  G4Writer writer(out, width);
  std::vector<std::uint32_t> changes;
  for (std::uint32_t y = 0; y < height; ++y) {
    row_changes(data.subspan(std::size_t{y} * row_bytes, row_bytes), width, changes);
    writer.code_row(changes);
  }
  writer.finish();
  return out;
}

}  // namespace varnosta::codecs
