#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "stream-codecs/mq_encoder.hpp"

// The generic region coding procedure (T.88 6.2) with template 0 and its
// nominal adaptive pixels, as an encoder.
namespace varnosta::codecs::jbig2 {

inline constexpr std::size_t generic_contexts = 65536;
// The context of the typical-prediction decision SLTP.
inline constexpr std::uint32_t sltp_context = 0xC935;

// Hands the rows of a bitmap to the coder, top row first.
class GenericRowSource {
 public:
  virtual ~GenericRowSource() = default;
  // Writes row y as `width` bytes, 1 for black and 0 for white.
  virtual void fill_row(std::uint32_t y, std::span<std::uint8_t> row) = 0;
};

// Rows of a packed 1-bit image in the sample polarity (0 black), inverted.
class PackedImageRows final : public GenericRowSource {
 public:
  PackedImageRows(std::span<const std::uint8_t> image, std::uint32_t width)
      : image_(image), row_bytes_((std::size_t{width} + 7) / 8) {}
  void fill_row(std::uint32_t y, std::span<std::uint8_t> row) override;

 private:
  std::span<const std::uint8_t> image_;
  std::size_t row_bytes_;
};

// Rows of a bitmap held one byte per pixel (1 black), row after row.
class BytePixelRows final : public GenericRowSource {
 public:
  BytePixelRows(std::span<const std::uint8_t> pixels, std::uint32_t width)
      : pixels_(pixels), width_(width) {}
  void fill_row(std::uint32_t y, std::span<std::uint8_t> row) override;

 private:
  std::span<const std::uint8_t> pixels_;
  std::uint32_t width_;
};

// Codes a w × h bitmap. With typical prediction, a row equal to the row
// above costs only its SLTP decision.
void code_generic_region(MqEncoder& encoder, std::span<MqContext> contexts,
                         GenericRowSource& rows, std::uint32_t w, std::uint32_t h,
                         bool typical_prediction);

}  // namespace varnosta::codecs::jbig2
