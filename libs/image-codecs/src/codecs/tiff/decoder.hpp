#pragma once

#include "codecs/tiff/patched_source.hpp"
#include "codecs/tiff/streams.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

// The TIFF strip and tile decoder. It is opened on a PatchedSource and reads
// the header and first directory through it, so that the page chosen by the
// caller's patches is the only image it sees; it then gives each chunk's
// decoded layout and decodes chunks (none, PackBits, LZW, Deflate, Group 4,
// JPEG; predictors undone; samples in native byte order).
namespace varnosta::image {

struct TiffDecoderLimits {
  std::uint64_t decoding_buffer = 0;         // the largest decoded chunk, in bytes
  std::uint64_t entry_value = 1U << 20;      // the largest value of one directory entry
  std::uint64_t intermediate_buffer = 1;     // the most compressed bytes held at once
};

enum class TiffColourKind : std::uint8_t { Gray, Rgb, Rgba, Palette, Cmyk, CmykA, YCbCr, Multiband };

// The colour type of the first directory, from its photometric
// interpretation, samples per pixel and bits per sample.
struct TiffColourType {
  TiffColourKind kind = TiffColourKind::Gray;
  std::uint16_t bits = 0;
  std::uint16_t samples = 0;
};
// "Gray(8)", "RGB(16)", "Multiband { bit_depth: 8, num_samples: 7 }", ...
std::string tiff_colour_type_name(const TiffColourType& type);

struct TiffChunkLayout {
  std::uint64_t bytes = 0;      // the whole decoded chunk
  std::uint64_t row_bytes = 0;  // one decoded row
};

class TiffDecoder {
 public:
  static std::expected<TiffDecoder, TiffDecodeError> open(PatchedSource source, const TiffDecoderLimits& limits);
  TiffDecoder(TiffDecoder&&) noexcept;
  TiffDecoder& operator=(TiffDecoder&&) noexcept;
  ~TiffDecoder();

  std::uint32_t width() const;
  std::uint32_t height() const;
  bool tiled() const;
  TiffColourType colour_type() const;
  const TiffDecoderLimits& limits() const;
  // The strips, or the tiles of a tiled image.
  std::uint64_t chunk_count() const;
  std::expected<TiffChunkLayout, TiffDecodeError> chunk_layout(std::uint64_t index) const;
  // Decodes chunk `index` into the first chunk_layout().bytes of `out`.
  TiffResult decode_chunk(std::uint64_t index, std::span<std::uint8_t> out);

 private:
  struct State;
  explicit TiffDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace varnosta::image
