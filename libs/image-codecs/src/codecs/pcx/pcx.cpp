// PCX: run-length scan lines of 1 to 4 planes, to 8-bit RGB.
#include "codecs/bytes_at.hpp"
#include "codecs/codec_routes.hpp"
#include "try_alloc.hpp"

#include <cstring>

namespace varnosta::image {

namespace {

// Decodes PCX by expanding one scan line at a time into a reused buffer and converting it to RGB
// straight away. Colour comes from three 8-bit planes, a 256-colour palette at the file's end,
// plain gray values, or the header's small palette indexed by bits gathered across planes. The
// header, the size limits and the least possible data length are all tested before the buffers are
// allocated.
ImageError malformed(std::string_view text) { return image_error_new(ImageFormat::Pcx, text); }

std::uint16_t pcx_u16_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return bytes_at::le16(bytes.data() + offset);
}

// The fewest bytes a run-length encoding of one scan line of `l` bytes takes.
std::uint64_t shortest_scanline(std::uint64_t l) {
  // A two-byte packet covers up to 63 bytes, and a single leftover byte can stand alone. A line of
  // 130 bytes takes 2 * 2 + 2 = 6.
  const std::uint64_t rest = l % 63;
  return 2 * (l / 63) + (rest == 0 ? 0 : rest == 1 ? 1 : 2);
}

}  // namespace

DecodeResult decode_pcx(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  if (!is_pcx_header(bytes)) return std::unexpected(malformed("invalid PCX header or unsupported pixel layout"));
  const std::uint32_t bpp = bytes[3], planes = bytes[65];
  // The window's corners are inclusive, so 0 to 639 is 640 pixels. The difference is cut to 16
  // bits before 1 is added, which keeps the result between 1 and 65536.
  const std::uint32_t width = static_cast<std::uint16_t>(pcx_u16_at(bytes, 8) - pcx_u16_at(bytes, 4)) + 1U;
  const std::uint32_t height = static_cast<std::uint16_t>(pcx_u16_at(bytes, 10) - pcx_u16_at(bytes, 6)) + 1U;
  if (auto ok = check_alloc(limits, width, height, 3); !ok) return std::unexpected(ok.error());
  const std::size_t bytes_per_line = pcx_u16_at(bytes, 66);
  // The header test measures a plane row in 16 bits, which a window of 65536
  // pixels wraps; a plane row must hold the whole width.
  if ((std::uint64_t{width} * bpp + 7) / 8 > bytes_per_line) {
    return std::unexpected(malformed("invalid PCX header or unsupported pixel layout"));
  }
  // The palette is the last 769 bytes, a marker of 12 and then 256 RGB entries. The minimum of 897
  // is that plus the 128-byte header, so the two can't overlap.
  const bool vga = bpp == 8 && planes == 1 && bytes.size() >= 897 && bytes[bytes.size() - 769] == 12;
  const bool gray = bpp == 8 && planes == 1 && !vga && pcx_u16_at(bytes, 68) == 2;
  if (bpp == 8 && planes == 1 && !vga && !gray) {
    return std::unexpected(malformed("8-bit indexed PCX has no 256-colour palette"));
  }
  const std::size_t line = bytes_per_line * planes;
  std::size_t data_end = bytes.size();
  // Keeps the run-length reader from taking the palette for pixel data.
  if (vga) data_end -= 769;
  const std::uint64_t data_length = data_end > 128 ? data_end - 128 : 0;
  if (data_length < std::uint64_t{height} * shortest_scanline(line)) {
    return std::unexpected(malformed("PCX pixel data is too short for the declared image"));
  }
  std::vector<std::uint8_t> scanline(line, 0);
  std::vector<std::uint8_t> pixels;
  const std::uint64_t out_bytes = std::uint64_t{width} * height * 3;
  if (!try_reserve(pixels, static_cast<std::size_t>(out_bytes))) {
    return std::unexpected(malformed("PCX pixel buffer is too large"));
  }
  pixels.resize(static_cast<std::size_t>(out_bytes));
  const std::uint8_t* palette = vga ? bytes.data() + bytes.size() - 768 : bytes.data() + 16;
  std::size_t pos = 128;
  std::uint8_t* out = pixels.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    std::size_t filled = 0;
    while (filled < line) {
      if (pos >= data_end) return std::unexpected(malformed("truncated pixel RLE"));
      const std::uint8_t b = bytes[pos++];
      // Bytes from 192 up are packet headers with the count in the low six bits: 0xC5 0x07 writes
      // five sevens. A literal of 192 or more therefore needs a packet of its own.
      if (b < 192) {
        scanline[filled++] = b;
        continue;
      }
      if (pos >= data_end) return std::unexpected(malformed("truncated RLE packet"));
      const std::size_t count = b & 63U;
      // A packet may run from one plane into the next, as the line buffer holds them all, but not
      // past the line's end.
      if (count == 0 || count > line - filled) {
        return std::unexpected(malformed("RLE packet crosses a scanline or has zero length"));
      }
      std::memset(scanline.data() + filled, bytes[pos++], count);
      filled += count;
    }
    // Only width pixels are read from each plane row; bytes beyond them are padding.
    for (std::uint32_t x = 0; x < width; ++x, out += 3) {
      if (bpp == 8 && planes == 3) {
        out[0] = scanline[x];
        out[1] = scanline[bytes_per_line + x];
        out[2] = scanline[2 * bytes_per_line + x];
      } else if (bpp == 8) {
        const std::uint8_t v = scanline[x];
        if (vga) {
          std::memcpy(out, palette + 3 * std::size_t{v}, 3);
        } else {
          out[0] = out[1] = out[2] = v;
        }
      } else {
        std::uint32_t index = 0;
        for (std::uint32_t p = 0; p < planes; ++p) {
          // Pixels are packed from the top bits down. With bpp = 2 and x = 5, bit is 10, so the
          // field is in byte 1, shifted right by 4. Plane p then supplies the index bits from p *
          // bpp up.
          const std::uint32_t bit = x * bpp;
          const std::uint8_t byte = scanline[p * bytes_per_line + bit / 8];
          const std::uint32_t field = (byte >> (8 - bit % 8 - bpp)) & ((1U << bpp) - 1);
          index |= field << (p * bpp);
        }
        std::memcpy(out, palette + 3 * index, 3);
      }
    }
  }
  auto image = check_image_size(width, height, ChannelLayout::Rgb, SampleType::U8, std::move(pixels));
  if (!image) return image;
  const std::uint16_t hdpi = pcx_u16_at(bytes, 12), vdpi = pcx_u16_at(bytes, 14);
  // A zero in either direction leaves the resolution unset.
  if (hdpi != 0 && vdpi != 0) image->metadata.resolution = Resolution::dpi(hdpi, vdpi);
  return image;
}

}  // namespace varnosta::image
