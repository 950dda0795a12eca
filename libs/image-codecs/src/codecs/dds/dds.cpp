// DirectDraw Surface: the top-level image of a 2D texture, BC1 to BC3 or
// uncompressed with channel masks, classic or DX10 header.
#include "codecs/bytes_at.hpp"
#include "codecs/codec_routes.hpp"
#include "image-codecs/orientation.hpp"

#include "base/checked.hpp"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cstring>

namespace varnosta::image {

namespace {

constexpr ImageFormat dds = ImageFormat::Dds;

ImageError malformed(std::string_view text) { return image_error_new(dds, text); }
ImageError unsupported(std::string_view text) { return image_error_unsupported(dds, text); }

// One field of a pixel, read as `(pixel >> shift) & maximum`. The maximum is the mask moved down
// to bit 0, so it is also the divisor when scaling to 8 bits. It stays 0 for an absent channel, so
// `present` has to be tested before dividing.
struct MaskChannel {
  bool present = false;
  std::uint32_t shift = 0;
  std::uint32_t maximum = 0;
};

enum class DdsKind { Masked, Bc1, Bc2, Bc3 };

// For the block kinds only `kind` is set; the rest keeps its defaults, so channels[3] says nothing
// about a block texture's alpha.
struct DdsPixelFormat {
  DdsKind kind = DdsKind::Masked;
  std::uint32_t bytes_per_pixel = 0;
  bool luminance = false;
  std::array<MaskChannel, 4> channels{};  // R (or luminance), G, B, A
};

// Bounds-checked little-endian header fields. Offsets count from the start of the file, signature
// included: the 124-byte header covers 4 to 127 and the DX10 extension starts at 128.
class Header {
 public:
  explicit Header(std::span<const std::uint8_t> file) : file_(file) {}
  std::expected<std::uint32_t, ImageError> at(std::size_t offset) const {
    if (offset + 4 > file_.size()) return std::unexpected(malformed("truncated header"));
    return bytes_at::le32(file_.data() + offset);
  }

 private:
  std::span<const std::uint8_t> file_;
};

// Turns raw masks into shifts and maxima: mask 0xf800 of a 16-bit pixel gives shift 11 and maximum
// 0x1f. A zero mask just leaves its channel absent.
std::expected<DdsPixelFormat, ImageError> dds_channel_masks(std::uint32_t bits, std::array<std::uint32_t, 4> masks,
                                                            bool luminance) {
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return std::unexpected(malformed(fmt::format("{} bits per pixel is not 8, 16, 24 or 32", bits)));
  }
  DdsPixelFormat format;
  format.bytes_per_pixel = bits / 8;
  format.luminance = luminance;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint32_t mask = masks[i];
    if (mask == 0) continue;
    const auto shift = static_cast<std::uint32_t>(std::countr_zero(mask));
    const std::uint32_t shifted = mask >> shift;
    // Adding 1 to an unbroken run of ones clears it: 0x1f & 0x20 is 0, while a mask with a gap,
    // such as 0x5, gives 0x5 & 0x6 = 0x4. A full 32-bit mask wraps to 0 and passes.
    const bool contiguous = (shifted & (shifted + 1)) == 0;
    // 32 bits are tested apart because shifting a 32-bit value by 32 is undefined.
    const bool fits = bits == 32 || (mask >> bits) == 0;
    if (!contiguous || !fits) {
      return std::unexpected(malformed(fmt::format("channel mask {:#x} is not a contiguous field of a {}-bit pixel", mask, bits)));
    }
    format.channels[i] = MaskChannel{true, shift, shifted};
  }
  // Alpha alone is refused, but one of the three RGB masks is enough; the missing colours decode
  // as 0.
  const bool colour = luminance ? format.channels[0].present
                                : format.channels[0].present || format.channels[1].present || format.channels[2].present;
  if (!colour) return std::unexpected(malformed("the pixel format has no colour channel masks"));
  return format;
}

// Takes the low byte first, the order the code has in the file. One unprintable byte turns the
// whole text into the decimal number: 36 gives "36", not a `$` and three zero bytes.
std::string fourcc_text(std::uint32_t fourcc) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<std::uint8_t>(fourcc >> (8 * i));
    if (c < 32 || c > 126) return fmt::format("{}", fourcc);
    text.push_back(static_cast<char>(c));
  }
  return text;
}

// The compression flag is tested first, and when it is set the masks are not read. decode_dds
// sends the DX10 code to parse_dx10_header, so it does not arrive here.
std::expected<DdsPixelFormat, ImageError> parse_dds_pixel_format(const Header& h) {
  auto flags = h.at(80);
  if (!flags) return std::unexpected(flags.error());
  if ((*flags & 0x4U) != 0) {
    auto fourcc = h.at(84);
    if (!fourcc) return std::unexpected(fourcc.error());
    const std::string text = fourcc_text(*fourcc);
    if (text == "DXT1") return DdsPixelFormat{DdsKind::Bc1};
    if (text == "DXT3") return DdsPixelFormat{DdsKind::Bc2};
    if (text == "DXT5") return DdsPixelFormat{DdsKind::Bc3};
    if (text == "DXT2" || text == "DXT4") {
      return std::unexpected(unsupported("premultiplied-alpha DXT2/DXT4 textures are not supported"));
    }
    return std::unexpected(unsupported(fmt::format("compression `{}` is not supported (DXT1, DXT3 and DXT5 are)", text)));
  }
  const bool rgb = (*flags & 0x40U) != 0, lum = (*flags & 0x20000U) != 0;
  if (!rgb && !lum) {
    return std::unexpected(
        unsupported(fmt::format("pixel format flags {:#x} are not RGB, luminance or a supported compression", *flags)));
  }
  auto bits = h.at(88);
  if (!bits) return std::unexpected(bits.error());
  std::array<std::uint32_t, 4> masks{};
  for (std::size_t i = 0; i < 3; ++i) {
    // Luminance has its one mask in the red slot. When both flags are set, RGB wins and all three
    // masks are read.
    if (!rgb && i > 0) break;
    auto m = h.at(92 + 4 * i);
    if (!m) return std::unexpected(m.error());
    masks[i] = *m;
  }
  if ((*flags & 0x1U) != 0) {
    auto a = h.at(104);
    if (!a) return std::unexpected(a.error());
    masks[3] = *a;
  }
  return dds_channel_masks(*bits, masks, !rgb);
}

// value() relies on the callers passing contiguous masks with at least one colour, as the
// constants below are. An alpha mask of 0 leads to an Rgb image.
DdsPixelFormat rgba_masked(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return dds_channel_masks(32, {r, g, b, a}, false).value();
}

std::expected<DdsPixelFormat, ImageError> parse_dx10_header(const Header& h) {
  auto dxgi = h.at(128), dimension = h.at(132), misc = h.at(136), array = h.at(140);
  for (const auto* f : {&dxgi, &dimension, &misc, &array}) {
    if (!*f) return std::unexpected(f->error());
  }
  if ((*misc & 0x4U) != 0) return std::unexpected(unsupported("cubemaps are not supported"));
  if (*dimension != 3) {
    return std::unexpected(unsupported(fmt::format("only 2D textures are supported (resource dimension {})", *dimension)));
  }
  if (*array >= 2) return std::unexpected(unsupported(fmt::format("texture arrays are not supported ({} textures)", *array)));
  switch (*dxgi) {
    case 27: case 28: case 29: return rgba_masked(0xff, 0xff00, 0xff0000, 0xff000000);
    case 87: case 90: case 91: return rgba_masked(0xff0000, 0xff00, 0xff, 0xff000000);
    case 88: case 92: case 93: return rgba_masked(0xff0000, 0xff00, 0xff, 0);
    case 70: case 71: case 72: return DdsPixelFormat{DdsKind::Bc1};
    case 73: case 74: case 75: return DdsPixelFormat{DdsKind::Bc2};
    case 76: case 77: case 78: return DdsPixelFormat{DdsKind::Bc3};
    default:
      return std::unexpected(unsupported(
          fmt::format("DXGI format {} is not supported (BC1, BC2, BC3 and 8-bit RGBA or BGRA are)", *dxgi)));
  }
}

using Rgba = std::array<std::uint8_t, 4>;
using Block = std::array<Rgba, 16>;

// Scales 5 and 6 bits to 0 to 255, rounding to nearest: red 16 gives (4080 + 15) / 31 = 132, and
// red 31 gives 255.
Rgba expand565(std::uint16_t c) {
  const std::uint32_t r = c >> 11, g = (c >> 5) & 63U, b = c & 31U;
  return {static_cast<std::uint8_t>((r * 255 + 15) / 31), static_cast<std::uint8_t>((g * 255 + 31) / 63),
          static_cast<std::uint8_t>((b * 255 + 15) / 31), 255};
}

// Two stored colours and two derived ones. For channel values 255 and 0, four-colour mode adds 170
// and 85; the other mode adds 128 and leaves entry 3 as transparent black.
std::array<Rgba, 4> bc1_palette(std::uint16_t c0, std::uint16_t c1, bool four_colour) {
  const Rgba a = expand565(c0), b = expand565(c1);
  std::array<Rgba, 4> p{a, b, {}, {}};
  for (int k = 0; k < 3; ++k) {
    if (four_colour) {
      p[2][k] = static_cast<std::uint8_t>((2 * a[k] + b[k] + 1) / 3);
      p[3][k] = static_cast<std::uint8_t>((a[k] + 2 * b[k] + 1) / 3);
    } else {
      p[2][k] = static_cast<std::uint8_t>((a[k] + b[k] + 1) / 2);
    }
  }
  p[2][3] = 255;
  p[3][3] = four_colour ? 255 : 0;
  return p;
}

void decode_bc1_block(const std::uint8_t* in, bool bc1, Block& out) {
  const std::uint16_t c0 = bytes_at::le16(in), c1 = bytes_at::le16(in + 2);
  // In BC1 the order of the two colours selects the mode, and equal ones mean three colours. BC2
  // and BC3 store alpha apart, so their colour half has four colours whatever the order.
  const auto palette = bc1_palette(c0, c1, c0 > c1 || !bc1);
  const std::uint32_t indices = bytes_at::le32(in + 4);
  for (int i = 0; i < 16; ++i) out[i] = palette[(indices >> (2 * i)) & 3U];
}

void decode_bc2_alpha(const std::uint8_t* in, Block& out) {
  const std::uint64_t bits = bytes_at::le64(in);
  // 17 spreads 4 bits over the whole range: 8 gives 136 and 15 gives 255.
  for (int i = 0; i < 16; ++i) out[i][3] = static_cast<std::uint8_t>(((bits >> (4 * i)) & 15U) * 17);
}

// The order of the end values selects the mode. 255 and 0 give six steps between them, from 219
// down to 36; 0 and 255 give four, from 51 to 204, plus the fixed 0 and 255. Equal values take the
// second branch.
std::array<std::uint8_t, 8> bc3_alpha_palette(std::uint8_t a0, std::uint8_t a1) {
  std::array<std::uint8_t, 8> p{a0, a1};
  if (a0 > a1) {
    for (int k = 2; k <= 7; ++k) p[k] = static_cast<std::uint8_t>(((8 - k) * a0 + (k - 1) * a1 + 3) / 7);
  } else {
    for (int k = 2; k <= 5; ++k) p[k] = static_cast<std::uint8_t>(((6 - k) * a0 + (k - 1) * a1 + 2) / 5);
    p[6] = 0;
    p[7] = 255;
  }
  return p;
}

void decode_bc3_alpha(const std::uint8_t* in, Block& out) {
  const auto palette = bc3_alpha_palette(in[0], in[1]);
  std::uint64_t bits = 0;
  // The sixteen 3-bit indices are joined into one 48-bit number because some straddle bytes: pixel
  // 2 uses bits 6 to 8.
  for (int i = 0; i < 6; ++i) bits |= std::uint64_t{in[2 + i]} << (8 * i);
  for (int i = 0; i < 16; ++i) out[i][3] = palette[(bits >> (3 * i)) & 7U];
}

struct DataSize {
  std::uint64_t stride = 0;
  std::uint64_t total = 0;
};

// The stride is one row of pixels or, for block kinds, one row of blocks, where partial blocks
// count whole: a 5 by 5 BC1 texture has 2 by 2 blocks, stride 16 and total 32. Block kinds ignore
// the pitch.
std::expected<DataSize, ImageError> dds_data_size(const DdsPixelFormat& format, std::uint32_t width,
                                                  std::uint32_t height, bool pitch_flag, std::uint32_t pitch) {
  if (format.kind != DdsKind::Masked) {
    const std::uint64_t block = format.kind == DdsKind::Bc1 ? 8 : 16;
    const std::uint64_t stride = (std::uint64_t{width} + 3) / 4 * block;
    const auto total = base::checked_mul<std::uint64_t>(stride, (std::uint64_t{height} + 3) / 4);
    if (!total) return std::unexpected(malformed("pixel data size overflow"));
    return DataSize{stride, *total};
  }
  std::uint64_t stride = std::uint64_t{width} * format.bytes_per_pixel;
  // A larger pitch means padded rows: 5 pixels of 3 bytes with pitch 16 leave one byte over. The
  // total counts the last row's padding too.
  if (pitch_flag) {
    if (pitch < stride) {
      return std::unexpected(malformed(fmt::format("row pitch {} is smaller than the {}-byte pixel row", pitch, stride)));
    }
    stride = pitch;
  }
  const auto total = base::checked_mul<std::uint64_t>(stride, height);
  if (!total) return std::unexpected(malformed("pixel data size overflow"));
  return DataSize{stride, *total};
}

}  // namespace

// Settles the format, then checks the limits, then the data size against the file, and allocates
// only after that, so a short file claiming a huge size is refused before the pixel buffer is
// reserved. Bytes after the top-level image are ignored.
DecodeResult decode_dds(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  if (bytes.size() < 4 || std::memcmp(bytes.data(), "DDS ", 4) != 0) {
    return std::unexpected(malformed("missing the `DDS ` signature"));
  }
  const Header h(bytes);
  auto size = h.at(4);
  if (!size) return std::unexpected(size.error());
  if (*size != 124) return std::unexpected(malformed("header size is not 124"));
  auto flags = h.at(8), height = h.at(12), width = h.at(16), depth = h.at(24), caps2 = h.at(112);
  for (const auto* f : {&flags, &height, &width, &depth, &caps2}) {
    if (!*f) return std::unexpected(f->error());
  }
  if ((*caps2 & 0x200U) != 0) return std::unexpected(unsupported("cubemaps are not supported"));
  // The depth counts only when its flag is set, and a depth of 0 or 1 is still a flat image.
  if ((*caps2 & 0x200000U) != 0 || ((*flags & 0x800000U) != 0 && *depth >= 2)) {
    return std::unexpected(unsupported("volume textures are not supported"));
  }
  std::size_t data_offset = 128;
  std::expected<DdsPixelFormat, ImageError> format;
  auto pf_flags = h.at(80);
  if (!pf_flags) return std::unexpected(pf_flags.error());
  bool dx10 = false;
  if ((*pf_flags & 0x4U) != 0) {
    auto fourcc = h.at(84);
    if (!fourcc) return std::unexpected(fourcc.error());
    dx10 = *fourcc == 0x30315844U;  // "DX10"
  }
  if (dx10) {
    format = parse_dx10_header(h);
    data_offset = 148;
  } else {
    format = parse_dds_pixel_format(h);
  }
  if (!format) return std::unexpected(format.error());
  const bool blocks = format->kind != DdsKind::Masked;
  const bool alpha = format->channels[3].present;
  const ChannelLayout layout = blocks            ? ChannelLayout::Rgba
                               : format->luminance ? (alpha ? ChannelLayout::GrayA : ChannelLayout::Gray)
                                                   : (alpha ? ChannelLayout::Rgba : ChannelLayout::Rgb);
  if (auto ok = check_decode_limits(limits, *width, *height, layout, SampleType::U8); !ok) {
    return std::unexpected(ok.error());
  }
  std::uint32_t pitch = 0;
  const bool pitch_flag = (*flags & 0x8U) != 0;
  if (pitch_flag) {
    auto p = h.at(20);
    if (!p) return std::unexpected(p.error());
    pitch = *p;
  }
  auto sizes = dds_data_size(*format, *width, *height, pitch_flag, pitch);
  if (!sizes) return std::unexpected(sizes.error());
  // The first test keeps the subtraction in the second from wrapping around.
  if (data_offset > bytes.size() || sizes->total > bytes.size() - data_offset) {
    return std::unexpected(malformed(fmt::format("truncated pixel data: {} bytes needed", sizes->total)));
  }
  const std::uint8_t* data = bytes.data() + data_offset;
  const std::uint32_t channels = channel_count(layout);
  // Two 32-bit sizes multiplied fit 64 bits; only the channel factor can overflow.
  const auto out_size = base::checked_mul<std::uint64_t>(std::uint64_t{*width} * *height, channels);
  if (!out_size) return std::unexpected(malformed("pixel size overflow"));
  auto pixels = alloc_image_buffer(static_cast<std::size_t>(*out_size));
  if (!pixels) return std::unexpected(pixels.error());
  const std::uint32_t w = *width, hgt = *height;
  if (!blocks) {
    const std::uint32_t bpp = format->bytes_per_pixel;
    std::uint8_t* out = pixels->data();
    for (std::uint32_t y = 0; y < hgt; ++y) {
      const std::uint8_t* row = data + y * sizes->stride;
      for (std::uint32_t x = 0; x < w; ++x, row += bpp) {
        std::uint32_t v = 0;
        // The first byte lands in the lowest bits, which is the pixel value the masks are applied
        // to.
        for (std::uint32_t k = 0; k < bpp; ++k) v |= std::uint32_t{row[k]} << (8 * k);
        auto channel = [&](const MaskChannel& c) -> std::uint8_t {
          if (!c.present) return 0;
          // 64 bits, because a wide field times 255 can overflow 32. Adding half the maximum
          // rounds to nearest.
          const std::uint64_t raw = (v >> c.shift) & c.maximum;
          return static_cast<std::uint8_t>((raw * 255 + c.maximum / 2) / c.maximum);
        };
        if (format->luminance) {
          *out++ = channel(format->channels[0]);
          if (alpha) *out++ = channel(format->channels[3]);
        } else {
          for (std::size_t c = 0; c < 3; ++c) *out++ = channel(format->channels[c]);
          if (alpha) *out++ = channel(format->channels[3]);
        }
      }
    }
  } else {
    const std::uint64_t block_bytes = format->kind == DdsKind::Bc1 ? 8 : 16;
    const std::uint64_t per_row = (std::uint64_t{w} + 3) / 4;
    // Zero whenever per_row is zero, so the loop never divides by zero.
    const std::uint64_t count = sizes->total / block_bytes;
    Block block{};
    for (std::uint64_t n = 0; n < count; ++n) {
      const std::uint8_t* in = data + n * block_bytes;
      if (format->kind == DdsKind::Bc1) {
        decode_bc1_block(in, true, block);
      } else {
        // The colour half is the second 8 bytes. It has to be decoded first: it writes whole
        // pixels with alpha 255, and the alpha decoder then replaces that byte.
        decode_bc1_block(in + 8, false, block);
        if (format->kind == DdsKind::Bc2) decode_bc2_alpha(in, block);
        else decode_bc3_alpha(in, block);
      }
      const std::uint64_t bx = n % per_row * 4, by = n / per_row * 4;
      for (std::uint32_t i = 0; i < 16; ++i) {
        const std::uint64_t x = bx + i % 4, y = by + i / 4;
        // Blocks at the right and bottom edges reach past the image: at width 5 the second block
        // starts at x = 4 and only its first column is kept.
        if (x >= w || y >= hgt) continue;
        std::memcpy(pixels->data() + (y * w + x) * 4, block[i].data(), 4);
      }
    }
  }
  return check_image_size(w, hgt, layout, SampleType::U8, std::move(*pixels));
}

}  // namespace varnosta::image
