// Truevision TGA: colour-mapped, true-colour and gray images, stored or
// run-length, with either row order and either column order.
#include "codecs/bytes_at.hpp"
#include "codecs/general/image_backend.hpp"

#include <fmt/format.h>

#include <cstring>

namespace varnosta::image::backend {

namespace {

using bytes_at::le16;

// Turns a TGA file into top-down, left-to-right pixels of 8-bit gray, gray with alpha, RGB or
// RGBA. open_tga validates the image type, depths and size and picks the output colour type; the
// decoder then rereads the header fields from the bytes. read_pixels finds the colour map and
// pixel data, and both the stored and the run-length path pass each pixel through one lambda that
// places and converts it. It relies on the checks in open_tga, so the class must not be built on
// an unchecked header.
class TgaDecoder final : public BackendDecoder {
 public:
  TgaDecoder(std::span<const std::uint8_t> bytes, ColourType colour) : b_(bytes), colour_(colour) {}

  std::uint32_t width() const override { return le16(b_.data() + 12); }
  std::uint32_t height() const override { return le16(b_.data() + 14); }
  ColourType colour_type() const override { return colour_; }

  BackendResult<void> read_pixels(std::span<std::uint8_t> out) override {
    const std::uint32_t type = b_[2], depth = b_[16], descriptor = b_[17];
    // Types 9, 10 and 11 are the run-length forms of 1, 2 and 3.
    const bool mapped = type == 1 || type == 9, rle = type >= 9;
    const std::size_t map_first = le16(b_.data() + 3), map_length = le16(b_.data() + 5);
    const std::uint32_t entry_bits = b_[7];
    // Byte 0 gives the length of an ID field that sits between the header and the colour map.
    std::size_t pos = 18 + std::size_t{b_[0]};
    const std::size_t entry_bytes = (entry_bits + 7) / 8;
    std::span<const std::uint8_t> map;
    // A true-colour or gray file may carry a map too. Its pixels don't use it, but it has to be
    // skipped to reach them.
    if (b_[1] == 1) {
      const std::size_t map_bytes = map_length * entry_bytes;
      if (pos + map_bytes > b_.size()) return std::unexpected(backend_other("truncated colour map"));
      map = b_.subspan(pos, map_bytes);
      pos += map_bytes;
    }
    const std::uint32_t w = width(), h = height();
    const std::size_t pixel_bytes = (depth + 7) / 8;
    const std::size_t channels = colour_bytes_per_pixel(colour_);
    const bool top_down = (descriptor & 0x20) != 0, right_to_left = (descriptor & 0x10) != 0;
    std::uint8_t value[4] = {};
    // Here n counts pixels in file order. With w = 4, h = 3 and a bottom-up file, n = 1 gives x =
    // 1, r = 0, so row 2, column 1 of the output.
    auto store = [&](std::uint64_t n, const std::uint8_t* px) {
      const std::uint32_t x = static_cast<std::uint32_t>(n % w), r = static_cast<std::uint32_t>(n / w);
      const std::uint32_t row = top_down ? r : h - 1 - r, col = right_to_left ? w - 1 - x : x;
      std::uint8_t* o = out.data() + (std::size_t{row} * w + col) * channels;
      const std::uint8_t* src = px;
      std::uint32_t bits = depth;
      if (mapped) {
        const std::size_t index = pixel_bytes == 2 ? le16(px) : px[0];
        // The map may hold only part of the index range: with map_first 16 and map_length 16,
        // index 20 reads entry 4, while 15 and 32 have no entry and become black.
        if (index < map_first || (index - map_first) >= map_length) {
          std::memset(o, 0, channels);
          if (channels == 4) o[3] = 255;
          return;
        }
        // From here on the source is the map entry, so its width replaces that of the index.
        src = map.data() + (index - map_first) * entry_bytes;
        bits = entry_bits;
      }
      // Gray must be handled before the bit widths, or 16-bit gray with alpha would be taken for
      // 5-bit colour.
      if (colour_ == ColourType::L8) {
        o[0] = src[0];
      } else if (colour_ == ColourType::La8) {
        o[0] = src[0];
        o[1] = src[1];
      } else if (bits == 15 || bits == 16) {
        // Five bits per channel, red highest, scaled so that 31 becomes 255 and 16 becomes 131.
        // The top bit is ignored.
        const std::uint32_t v = le16(src);
        o[0] = static_cast<std::uint8_t>(((v >> 10) & 31U) * 255 / 31);
        o[1] = static_cast<std::uint8_t>(((v >> 5) & 31U) * 255 / 31);
        o[2] = static_cast<std::uint8_t>((v & 31U) * 255 / 31);
        if (channels == 4) o[3] = 255;
      } else {
        // The file stores blue, green, red and then alpha.
        o[0] = src[2];
        o[1] = src[1];
        o[2] = src[0];
        if (channels == 4) o[3] = bits == 32 ? src[3] : 255;
      }
    };
    const std::uint64_t total = std::uint64_t{w} * h;
    // The ID length can point past the file's end, where subspan is undefined; the clamp gives an
    // empty span that the length tests below reject.
    const std::span<const std::uint8_t> data = b_.subspan(std::min(pos, b_.size()));
    if (!rle) {
      // One test covers the whole image, so the loop needs none per pixel.
      if (data.size() / pixel_bytes < total) return std::unexpected(backend_other("truncated image data"));
      for (std::uint64_t n = 0; n < total; ++n) store(n, data.data() + n * pixel_bytes);
      return {};
    }
    std::size_t at = 0;
    for (std::uint64_t n = 0; n < total;) {
      if (at >= data.size()) return std::unexpected(backend_other("truncated run-length data"));
      const std::uint8_t header = data[at++];
      // The low seven bits hold the count less one, so 0x83 repeats a value four times. Clipping
      // to the pixels left keeps a long last packet from writing past the output. Packets may
      // cross rows, since n just counts on.
      const std::uint64_t count = std::min<std::uint64_t>((header & 0x7FU) + 1U, total - n);
      if ((header & 0x80) != 0) {
        if (at + pixel_bytes > data.size()) return std::unexpected(backend_other("truncated run-length data"));
        // Four bytes are enough for value because open_tga admits no depth above 32.
        std::memcpy(value, data.data() + at, pixel_bytes);
        at += pixel_bytes;
        for (std::uint64_t i = 0; i < count; ++i) store(n++, value);
      } else {
        if (at + count * pixel_bytes > data.size()) return std::unexpected(backend_other("truncated run-length data"));
        for (std::uint64_t i = 0; i < count; ++i, at += pixel_bytes) store(n++, data.data() + at);
      }
    }
    return {};
  }

 private:
  std::span<const std::uint8_t> b_;
  ColourType colour_;
};

}  // namespace

BackendResult<DecoderPtr> open_tga(std::span<const std::uint8_t> bytes, const BackendLimits& limits) {
  if (bytes.size() < 18) return std::unexpected(backend_other("truncated TGA header"));
  const std::uint32_t map_type = bytes[1], type = bytes[2], entry_bits = bytes[7], depth = bytes[16];
  const std::uint32_t w = le16(bytes.data() + 12), h = le16(bytes.data() + 14);
  if (type == 0) return std::unexpected(backend_other("the TGA file holds no image"));
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) {
    return std::unexpected(backend_unsupported(fmt::format("TGA image type {}", type)));
  }
  if (w == 0 || h == 0) return std::unexpected(backend_other("the TGA image has no pixels"));
  const bool mapped = type == 1 || type == 9, gray = type == 3 || type == 11;
  ColourType colour = ColourType::Rgb8;
  if (mapped) {
    // read_pixels loads the map only when byte 1 is 1, and its lookup would otherwise read from an
    // empty span.
    if (map_type != 1 || (depth != 8 && depth != 16)) return std::unexpected(backend_other("invalid TGA colour map"));
    if (entry_bits != 15 && entry_bits != 16 && entry_bits != 24 && entry_bits != 32) {
      return std::unexpected(backend_unsupported(fmt::format("TGA colour map entries of {} bits", entry_bits)));
    }
    // The map entry decides the output type here, not the depth, which is only the width of the
    // index.
    colour = entry_bits == 32 ? ColourType::Rgba8 : ColourType::Rgb8;
  } else if (gray) {
    if (depth != 8 && depth != 16) return std::unexpected(backend_unsupported(fmt::format("{}-bit gray TGA", depth)));
    colour = depth == 16 ? ColourType::La8 : ColourType::L8;
  } else {
    if (depth != 15 && depth != 16 && depth != 24 && depth != 32) {
      return std::unexpected(backend_unsupported(fmt::format("{}-bit true-colour TGA", depth)));
    }
    colour = depth == 32 ? ColourType::Rgba8 : ColourType::Rgb8;
  }
  if (auto ok = check_backend_size(limits, w, h, colour_bytes_per_pixel(colour)); !ok) return std::unexpected(ok.error());
  return std::make_unique<TgaDecoder>(bytes, colour);
}

}  // namespace varnosta::image::backend
