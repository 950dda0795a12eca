// Fuzzes the CCITT fax decoder, and the Group 4 encoder against it. The
// first three bytes choose the parameters:
//   byte 0: bits 0-1 the encoding (0 Group 3 1-D, 1 Group 3 mixed, 2 and 3
//           Group 4), bit 2 EndOfLine, bit 3 byte alignment, bit 4
//           EndOfBlock, bit 5 round trip (the rest is an image to encode and
//           decode again), bits 6-7 damaged rows tolerated;
//   bytes 1-2: the columns, 1 to 2048 (big-endian, modulo 2048, plus 1).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "stream-codecs/ccitt_decoder.hpp"
#include "stream-codecs/ccitt_g4_encoder.hpp"

namespace {

using namespace varnosta::codecs;

constexpr std::size_t max_input = 1 << 16;
constexpr std::uint64_t max_rows = 4096;

// Packs the rows (0 black) and traps when the decoder breaks its contract.
class CheckingSink final : public CcittRunSink {
 public:
  explicit CheckingSink(std::uint32_t columns)
      : columns_(columns), row_((columns + 7) / 8, 0xFF) {}

  void run(bool white, std::uint32_t length) override {
    if (length == 0 || length > columns_ - position_) __builtin_trap();
    if (!first_ && white == last_white_) __builtin_trap();
    if (!white) {
      for (std::uint32_t x = position_; x < position_ + length; ++x) {
        row_[x / 8] = static_cast<std::uint8_t>(row_[x / 8] & ~(0x80u >> (x % 8)));
      }
    }
    position_ += length;
    last_white_ = white;
    first_ = false;
  }
  void end_row() override {
    if (position_ != columns_) __builtin_trap();
    rows_.insert(rows_.end(), row_.begin(), row_.end());
    row_.assign(row_.size(), 0xFF);
    position_ = 0;
    first_ = true;
    ++count_;
  }
  const std::vector<std::uint8_t>& rows() const { return rows_; }
  std::uint64_t count() const { return count_; }

 private:
  std::uint32_t columns_;
  std::vector<std::uint8_t> row_;
  std::vector<std::uint8_t> rows_;
  std::uint32_t position_ = 0;
  std::uint64_t count_ = 0;
  bool first_ = true;
  bool last_white_ = true;
};

void round_trip(std::span<const std::uint8_t> data, std::uint32_t columns) {
  const std::size_t row_bytes = (std::size_t{columns} + 7) / 8;
  const auto height = static_cast<std::uint32_t>(std::min<std::size_t>(data.size() / row_bytes, 64));
  if (height == 0) return;
  std::vector<std::uint8_t> image(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(row_bytes * height));
  const unsigned used = columns % 8;
  if (used != 0) {
    for (std::uint32_t y = 0; y < height; ++y) image[y * row_bytes + row_bytes - 1] |= static_cast<std::uint8_t>(0xFFu >> used);
  }
  const auto code = encode_ccitt_g4(image, columns, height);
  if (!code) __builtin_trap();
  CcittDecodeOptions o;
  o.encoding = CcittEncoding::Group4;
  o.columns = columns;
  o.rows = height;
  CheckingSink sink(columns);
  const CcittDecodeReport report = decode_ccitt(*code, o, sink);
  if (report.rows != height || sink.rows() != image) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > max_input) return 0;
  const std::uint8_t flags = data[0];
  const auto columns = static_cast<std::uint32_t>(1 + ((data[1] << 8 | data[2]) % 2048));
  const std::span<const std::uint8_t> body(data + 3, size - 3);
  if ((flags & 0x20) != 0) {
    round_trip(body, columns);
    return 0;
  }
  CcittDecodeOptions o;
  switch (flags & 3) {
    case 0: o.encoding = CcittEncoding::Group3OneD; break;
    case 1: o.encoding = CcittEncoding::Group3TwoD; break;
    default: o.encoding = CcittEncoding::Group4; break;
  }
  o.columns = columns;
  o.rows = max_rows;
  o.end_of_line = (flags & 0x04) != 0;
  o.byte_align = (flags & 0x08) != 0;
  o.end_of_block = (flags & 0x10) != 0;
  o.damaged_rows_before_error = flags >> 6;
  CheckingSink sink(columns);
  const CcittDecodeReport report = decode_ccitt(body, o, sink);
  if (report.rows != sink.count() || report.rows > max_rows ||
      report.bit_offset > std::uint64_t{body.size()} * 8) {
    __builtin_trap();
  }
  return 0;
}
