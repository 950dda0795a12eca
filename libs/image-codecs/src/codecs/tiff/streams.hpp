#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The decompressors and predictors of TIFF strips and tiles, over whole
// buffers: each fills exactly its output or says why it could not.
namespace varnosta::image {

enum class TiffDecodeErrorKind : std::uint8_t {
  Unsupported,    // a feature this decoder does not read
  Limit,          // one of the decoder's limits
  Format,         // the data breaks the format's rules
  UnexpectedEnd,  // the data ends before the strip or tile does
  IntSize,        // a size that does not fit the decoder's integers
  Usage,          // a call that does not fit the decoder's state
};

struct TiffDecodeError {
  TiffDecodeErrorKind kind = TiffDecodeErrorKind::Format;
  std::string message;
};

using TiffResult = std::expected<void, TiffDecodeError>;

inline std::unexpected<TiffDecodeError> tiff_fail(TiffDecodeErrorKind kind, std::string message) {
  return std::unexpected(TiffDecodeError{kind, std::move(message)});
}

// TIFF 6.0 LZW: codes most significant bit first, 9 to 12 bits wide, the
// width growing one code early. Fills `out`; data that ends first, with or
// without its end code, is an unexpected end.
class LzwDecoder {
 public:
  LzwDecoder();
  ~LzwDecoder();
  LzwDecoder(LzwDecoder&&) noexcept;
  LzwDecoder& operator=(LzwDecoder&&) noexcept;
  TiffResult decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

 private:
  struct Table;
  std::unique_ptr<Table> table_;
};

// PackBits run-length data; runs past the end of `out` are cut.
TiffResult packbits_decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

// Reverses the bit order of every byte (FillOrder 2).
void reverse_bits(std::span<std::uint8_t> bytes);

// Swaps every `size`-byte sample (2, 4 or 8) between byte orders.
void swap_samples(std::span<std::uint8_t> bytes, unsigned size);

// Undoes horizontal differencing on one row of native-order samples of
// `bits` (8, 16, 32 or 64) bits, `stride` samples a pixel.
void undo_horizontal_predictor(std::span<std::uint8_t> row, unsigned bits, std::uint64_t stride);

// Undoes the floating-point predictor on one row: byte differencing with
// `stride` bytes apart, then the byte planes (most significant first) put
// back into native-order samples of `size` bytes. `scratch` is reused.
void undo_float_predictor(std::span<std::uint8_t> row, unsigned size, std::uint64_t stride,
                          std::vector<std::uint8_t>& scratch);

}  // namespace varnosta::image
