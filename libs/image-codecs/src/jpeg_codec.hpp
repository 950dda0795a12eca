#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// libjpeg-turbo behind plain calls: each call that can fail catches the
// library's longjmp itself and answers false, with the library's message.
namespace varnosta::image::jpeg_codec {

enum class Colour { Gray, Rgb, Cmyk, Ycck };

struct Decoder;
struct DecoderDeleter {
  void operator()(Decoder* decoder) const;
};
using DecoderPtr = std::unique_ptr<Decoder, DecoderDeleter>;

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;  // of the output
  Colour colour = Colour::Rgb;
};

// `max_memory` bounds the decoder's working memory; `max_scans` the scans
// of a progressive file.
DecoderPtr open_decoder(std::span<const std::uint8_t> data, std::uint64_t max_memory, int max_scans);
// Reads the header and chooses the output: gray as gray, CMYK and YCCK raw,
// everything else as RGB. With `as_stored` the samples come out in the
// stream's own colour space, unconverted (upsampled); `colour` then only
// tells gray from the rest and `components` is the stream's count.
bool read_header(Decoder& decoder, Header& header, bool as_stored = false);
// Decodes every row into `out` (width x components bytes a row).
bool decode(Decoder& decoder, std::uint8_t* out);
std::string error_message(const Decoder& decoder);
// Whether the failure was one of the decoder's resource bounds.
bool limit_hit(const Decoder& decoder);

struct Segment {
  int marker;  // JPEG_APP0 + n
  std::span<const std::uint8_t> payload;
};

struct EncodeSettings {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Colour colour = Colour::Rgb;  // Gray, Rgb or Cmyk
  int quality = 92;
  bool subsampled = false;  // 4:2:0 (RGB only)
  bool progressive = false;
  bool optimized = false;
  bool density = false;
  std::uint16_t density_x = 0;
  std::uint16_t density_y = 0;
};

// Encodes interleaved 8-bit pixels with the segments after the encoder's own
// header segments.
bool encode(const EncodeSettings& settings, const std::uint8_t* pixels, std::span<const Segment> segments,
            std::vector<std::uint8_t>& out, std::string& error);

}  // namespace varnosta::image::jpeg_codec
