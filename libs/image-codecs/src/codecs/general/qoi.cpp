// QOI, the "Quite OK Image" format: 8-bit RGB or RGBA.
#include "codecs/bytes_at.hpp"
#include "codecs/general/image_backend.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>

namespace varnosta::image::backend {

namespace {

// Decodes QOI in two steps: open_qoi checks the 14-byte header and the size limits, and
// read_pixels later replays the operations one pixel at a time. Each operation builds on the last
// colour and on a 64-entry table of earlier colours, so decoding can only run forward from the
// first pixel. Both live inside read_pixels, so a second call starts afresh. The output buffer's
// size is not tested here; the caller must supply width x height x channels bytes.
class QoiDecoder final : public BackendDecoder {
 public:
  QoiDecoder(std::span<const std::uint8_t> bytes, std::uint32_t w, std::uint32_t h, std::uint32_t channels)
      : b_(bytes), width_(w), height_(h), channels_(channels) {}

  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }
  ColourType colour_type() const override { return channels_ == 4 ? ColourType::Rgba8 : ColourType::Rgb8; }

  BackendResult<void> read_pixels(std::span<std::uint8_t> out) override {
    // The format fixes both start values: a table of all zeros, alpha included, and an opaque
    // black previous pixel.
    std::array<std::array<std::uint8_t, 4>, 64> seen{};
    std::array<std::uint8_t, 4> px{0, 0, 0, 255};
    std::size_t pos = 14;
    const std::uint64_t total = std::uint64_t{width_} * height_;
    std::uint32_t run = 0;
    const auto truncated = [] { return std::unexpected(backend_other("the image data ends early")); };
    for (std::uint64_t n = 0; n < total; ++n) {
      // A pending run repeats px without reading input; a run longer than the image ends with the
      // loop.
      if (run > 0) {
        --run;
      } else {
        if (pos >= b_.size()) return truncated();
        const std::uint8_t op = b_[pos++];
        // These two tags also have the top bits 11 of a run, so they must be tested first. 0xFE
        // brings no alpha, and px keeps the previous one.
        if (op == 0xFE || op == 0xFF) {
          const std::size_t count = op == 0xFE ? 3 : 4;
          if (pos + count > b_.size()) return truncated();
          std::memcpy(px.data(), b_.data() + pos, count);
          pos += count;
        } else if ((op & 0xC0) == 0x00) {
          px = seen[op];
        } else if ((op & 0xC0) == 0x40) {
          // Each 2-bit field is a change biased by 2, wrapping modulo 256: op 0x40 turns a channel
          // of 1 into 255.
          px[0] = static_cast<std::uint8_t>(px[0] + ((op >> 4) & 3) - 2);
          px[1] = static_cast<std::uint8_t>(px[1] + ((op >> 2) & 3) - 2);
          px[2] = static_cast<std::uint8_t>(px[2] + (op & 3) - 2);
        } else if ((op & 0xC0) == 0x80) {
          if (pos >= b_.size()) return truncated();
          const std::uint8_t next = b_[pos++];
          const int dg = (op & 0x3F) - 32;
          // Red and blue changes are relative to the green one, with a bias of 8: op 0xA0 followed
          // by 0x88 leaves the pixel unchanged.
          px[0] = static_cast<std::uint8_t>(px[0] + dg - 8 + ((next >> 4) & 15));
          px[1] = static_cast<std::uint8_t>(px[1] + dg);
          px[2] = static_cast<std::uint8_t>(px[2] + dg - 8 + (next & 15));
        } else {
          // The current pixel is the first of the run, so 0xC0 yields one pixel and 0xC5 six.
          run = op & 0x3FU;
        }
        // Alpha takes part in the slot number even for RGB output; opaque black goes to slot 2805
        // % 64 = 53.
        seen[(px[0] * 3U + px[1] * 5U + px[2] * 7U + px[3] * 11U) % 64] = px;
      }
      std::memcpy(out.data() + n * channels_, px.data(), channels_);
    }
    return {};
  }

 private:
  std::span<const std::uint8_t> b_;
  std::uint32_t width_, height_, channels_;
};

}  // namespace

BackendResult<DecoderPtr> open_qoi(std::span<const std::uint8_t> bytes, const BackendLimits& limits) {
  if (bytes.size() < 14 || std::memcmp(bytes.data(), "qoif", 4) != 0) {
    return std::unexpected(backend_other("truncated QOI header"));
  }
  const std::uint32_t w = bytes_at::be32(bytes.data() + 4), h = bytes_at::be32(bytes.data() + 8);
  const std::uint32_t channels = bytes[12], colourspace = bytes[13];
  if (channels != 3 && channels != 4) return std::unexpected(backend_other(fmt::format("invalid channel count {}", channels)));
  if (colourspace > 1) return std::unexpected(backend_other(fmt::format("invalid colour space {}", colourspace)));
  if (w == 0 || h == 0) return std::unexpected(backend_other("the image has no pixels"));
  if (auto ok = check_backend_size(limits, w, h, channels); !ok) return std::unexpected(ok.error());
  return std::make_unique<QoiDecoder>(bytes, w, h, channels);
}

}  // namespace varnosta::image::backend
