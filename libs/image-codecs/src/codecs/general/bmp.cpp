// Windows bitmaps: 1 to 32 bits a pixel, RLE4 and RLE8, bit fields, the
// OS/2 and V1 to V5 headers (with a V5 header's embedded ICC profile), and
// the bitmaps of icon entries with their AND masks.
#include "codecs/bytes_at.hpp"
#include "codecs/general/image_backend.hpp"

#include "base/checked.hpp"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cstring>

namespace varnosta::image::backend {

namespace {

using bytes_at::le16;
using bytes_at::le32;

// Values of the header's compression field. Any value not listed is refused by parse_dib as
// unsupported.
constexpr std::uint32_t bi_rgb = 0, bi_rle8 = 1, bi_rle4 = 2, bi_bitfields = 3, bi_alphabitfields = 6;

// One colour channel inside a packed pixel. A max of 0 means the channel is absent, which is how
// the rest of the code tells whether a bitmap has alpha.
struct Field {
  std::uint32_t mask = 0, shift = 0, max = 0;

  static Field of(std::uint32_t mask) {
    if (mask == 0) return {};
    const auto shift = static_cast<std::uint32_t>(std::countr_zero(mask));
    // For the mask 0x07E0 the shift is 5 and max is 63.
    return {mask, shift, mask >> shift};
  }
  std::uint8_t get(std::uint32_t px) const {
    if (max == 0) return 0;
    const std::uint64_t v = (px & mask) >> shift;
    // Scales to 0..255 with rounding: 31 of 63 gives (7905 + 31) / 63 = 125. The 64-bit product
    // leaves room for a channel as wide as the full 32 bits.
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

struct DibInfo {
  std::uint32_t header_size = 0;
  std::uint32_t width = 0, height = 0;
  bool top_down = false;
  std::uint32_t bits = 0;
  std::uint32_t compression = bi_rgb;
  std::array<Field, 4> fields{};  // R, G, B, A
  std::vector<std::array<std::uint8_t, 3>> palette;
  std::size_t pixels_at = 0;  // from the start of the DIB
  std::optional<std::pair<std::size_t, std::size_t>> profile;  // position and size, from the DIB
};

BackendError malformed(std::string text) { return backend_other(std::move(text)); }

// Validates the header and works out where masks, palette, pixels and profile lie, without reading
// pixels. On success the width and height are positive and pixels_at is at most dib.size(), so the
// decoder can take a subspan from it. Whether enough pixel data follows is checked later, when
// reading.
BackendResult<DibInfo> parse_dib(std::span<const std::uint8_t> dib, const DibOptions& options) {
  if (dib.size() < 4) return std::unexpected(malformed("truncated bitmap header"));
  DibInfo info;
  info.header_size = le32(dib.data());
  const std::uint32_t hs = info.header_size;
  const bool core = hs == 12;
  if (hs != 12 && hs != 16 && hs != 40 && hs != 52 && hs != 56 && hs != 64 && hs != 108 && hs != 124) {
    return std::unexpected(backend_unsupported(fmt::format("bitmap header of {} bytes", hs)));
  }
  if (dib.size() < hs) return std::unexpected(malformed("truncated bitmap header"));
  // Held in 64 bits so that the most negative 32-bit height can be negated without overflow.
  std::int64_t width = 0, height = 0;
  if (core) {
    width = le16(dib.data() + 4);
    height = le16(dib.data() + 6);
    info.bits = le16(dib.data() + 10);
  } else {
    width = static_cast<std::int32_t>(le32(dib.data() + 4));
    height = static_cast<std::int32_t>(le32(dib.data() + 8));
    info.bits = le16(dib.data() + 14);
    if (hs >= 20) info.compression = le32(dib.data() + 16);
  }
  // An icon's stored height covers the colour rows and the AND mask together, so a 32-pixel icon
  // says 64.
  if (options.icon) height /= 2;
  if (height < 0) {
    info.top_down = true;
    height = -height;
  }
  if (width <= 0 || height == 0) return std::unexpected(malformed("the bitmap has no pixels"));
  info.width = static_cast<std::uint32_t>(width);
  info.height = static_cast<std::uint32_t>(height);
  const std::uint32_t bits = info.bits, c = info.compression;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return std::unexpected(malformed(fmt::format("{} bits per pixel", bits)));
  }
  const bool rle = c == bi_rle8 || c == bi_rle4;
  const bool fields = c == bi_bitfields || c == bi_alphabitfields;
  // In these OS/2 headers compression value 3 does not mean bit fields, so only uncompressed and
  // run-length data pass.
  if (hs == 16 || hs == 64) {
    if (c != bi_rgb && !rle) return std::unexpected(backend_unsupported(fmt::format("OS/2 compression {}", c)));
  } else if (c != bi_rgb && !rle && !fields) {
    return std::unexpected(backend_unsupported(fmt::format("compression {}", c)));
  }
  if ((c == bi_rle8 && bits != 8) || (c == bi_rle4 && bits != 4) || (fields && bits != 16 && bits != 32)) {
    return std::unexpected(malformed(fmt::format("compression {} with {} bits per pixel", c, bits)));
  }
  if (rle && info.top_down) return std::unexpected(malformed("a run-length bitmap cannot be stored top-down"));

  // Tracks the end of what has been parsed: header, then any separate masks, then the palette. It
  // becomes the pixel position when no usable offset is given.
  std::size_t after = hs;
  if (fields) {
    std::array<std::uint32_t, 4> masks{};
    const std::size_t count = c == bi_alphabitfields ? 4 : 3;
    // Headers of 52 bytes or more hold the masks themselves, at byte 40; after a 40-byte header
    // they follow as extra data and move the palette and pixels back.
    if (hs >= 52) {
      for (std::size_t i = 0; i < 3; ++i) masks[i] = le32(dib.data() + 40 + 4 * i);
      if (hs >= 56) masks[3] = le32(dib.data() + 52);
    } else {
      if (dib.size() < hs + 4 * count) return std::unexpected(malformed("truncated bit fields"));
      for (std::size_t i = 0; i < count; ++i) masks[i] = le32(dib.data() + hs + 4 * i);
      after += 4 * count;
    }
    for (std::size_t i = 0; i < 4; ++i) info.fields[i] = Field::of(masks[i]);
  } else if (bits == 16) {
    // Uncompressed 16-bit pixels use five bits per channel, with the top bit unused.
    info.fields = {Field::of(0x7C00), Field::of(0x03E0), Field::of(0x001F), Field{}};
  } else if (bits >= 24) {
    // Pixels are read as little-endian numbers, so blue, stored first, is the low byte. The top
    // byte of a 32-bit pixel counts as alpha only in icons; elsewhere it is ignored and the image
    // is opaque.
    info.fields = {Field::of(0xFF0000), Field::of(0xFF00), Field::of(0xFF),
                   options.icon && bits == 32 ? Field::of(0xFF000000) : Field{}};
  }
  if (bits <= 8) {
    const std::uint32_t used = core || hs < 36 ? 0 : le32(dib.data() + 32);
    // Zero or an excessive count means a full palette: at 4 bits, 10 gives 10 entries, while 0 or
    // 300 gives 16.
    const std::uint32_t count = used == 0 || used > (1U << bits) ? 1U << bits : used;
    const std::size_t entry = core ? 3 : 4;
    // A palette cut short is not an error; put_index draws the missing entries black.
    for (std::uint32_t i = 0; i < count && after + entry <= dib.size(); ++i, after += entry) {
      // Entries are stored blue first and are turned into RGB here.
      info.palette.push_back({dib[after + 2], dib[after + 1], dib[after]});
    }
  }
  // The given offset is used only if it lies past the headers and inside the data; otherwise
  // pixels are taken to follow directly.
  info.pixels_at = options.have_pixel_offset && options.pixel_offset >= after && options.pixel_offset < dib.size()
                       ? options.pixel_offset
                       : after;
  if (hs == 124 && le32(dib.data() + 56) == 0x4D424544U) {  // 'MBED'
    const std::uint64_t at = le32(dib.data() + 112), size = le32(dib.data() + 116);
    // Subtracting instead of adding avoids an overflow. A profile that is empty or out of bounds
    // is dropped and the bitmap still decodes.
    if (size > 0 && at <= dib.size() && size <= dib.size() - at) {
      info.profile = std::pair<std::size_t, std::size_t>(static_cast<std::size_t>(at), static_cast<std::size_t>(size));
    }
  }
  return info;
}

// Run-length bitmaps get an alpha channel because their data can skip pixels. open_dib and the
// decoder both use this function, so the size that was checked matches the layout that is written.
ColourType colour_of(const DibInfo& info, bool icon) {
  if (icon) return ColourType::Rgba8;
  if (info.compression == bi_rle8 || info.compression == bi_rle4) return ColourType::Rgba8;
  if (info.bits > 8 && info.fields[3].max != 0) return ColourType::Rgba8;
  return ColourType::Rgb8;
}

// Keeps only a view of the DIB, so the bytes must outlive the decoder. It relies on parse_dib
// having validated the info and does no work on pixels until read_pixels is called.
class DibDecoder final : public BackendDecoder {
 public:
  DibDecoder(std::span<const std::uint8_t> dib, DibInfo info, bool icon)
      : dib_(dib), info_(std::move(info)), icon_(icon), colour_(colour_of(info_, icon)) {}

  std::uint32_t width() const override { return info_.width; }
  std::uint32_t height() const override { return info_.height; }
  ColourType colour_type() const override { return colour_; }

  BackendResult<std::optional<std::vector<std::uint8_t>>> icc_profile() override {
    if (!info_.profile) return std::nullopt;
    const auto bytes = dib_.subspan(info_.profile->first, info_.profile->second);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }

  // out must hold width * height * channels bytes, since the pixel writes below do not check its
  // size.
  BackendResult<void> read_pixels(std::span<std::uint8_t> out) override {
    if (info_.compression == bi_rle8 || info_.compression == bi_rle4) return read_rle(out);
    return read_plain(out);
  }

 private:
  std::size_t channels() const { return colour_ == ColourType::Rgba8 ? 4 : 3; }

  // Finds the output position for a row as stored. Bitmaps are bottom-up unless marked otherwise,
  // so in a 3-row image stored row 0 is output row 2.
  std::uint8_t* pixel(std::span<std::uint8_t> out, std::uint32_t stored_row, std::uint32_t x) const {
    const std::uint32_t row = info_.top_down ? stored_row : info_.height - 1 - stored_row;
    return out.data() + (std::size_t{row} * info_.width + x) * channels();
  }

  void put_index(std::uint8_t* px, std::uint32_t index) const {
    if (index < info_.palette.size()) {
      std::memcpy(px, info_.palette[index].data(), 3);
    } else {
      px[0] = px[1] = px[2] = 0;
    }
    if (channels() == 4) px[3] = 255;
  }

  BackendResult<void> read_plain(std::span<std::uint8_t> out) {
    // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits need 15 bytes and take (120
    // + 31) / 32 * 4 = 16.
    const std::uint64_t stride = (std::uint64_t{info_.width} * info_.bits + 31) / 32 * 4;
    const std::uint64_t need = stride * info_.height;
    const std::span<const std::uint8_t> data = dib_.subspan(info_.pixels_at);
    if (data.size() < need) return std::unexpected(malformed("truncated pixel data"));
    const std::uint32_t bits = info_.bits;
    bool any_alpha = false;
    for (std::uint32_t r = 0; r < info_.height; ++r) {
      const std::uint8_t* row = data.data() + r * stride;
      for (std::uint32_t x = 0; x < info_.width; ++x) {
        std::uint8_t* px = pixel(out, r, x);
        if (bits <= 8) {
          const std::uint32_t bit = x * bits;
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1
          // shifts by 0.
          put_index(px, (row[bit / 8] >> (8 - bit % 8 - bits)) & ((1U << bits) - 1));
          continue;
        }
        std::uint32_t v = 0;
        for (std::uint32_t k = 0; k < bits / 8; ++k) v |= std::uint32_t{row[x * (bits / 8) + k]} << (8 * k);
        for (int c = 0; c < 3; ++c) px[c] = info_.fields[static_cast<std::size_t>(c)].get(v);
        if (channels() == 4) {
          px[3] = info_.fields[3].max != 0 ? info_.fields[3].get(v) : 255;
          any_alpha = any_alpha || px[3] != 0;
        }
      }
    }
    if (icon_) {
      // Some icons leave the alpha byte zero throughout. Using it would make the whole icon
      // invisible, so the AND mask decides in that case, as it does when there is no alpha.
      const bool use_mask = info_.fields[3].max == 0 || !any_alpha;
      // The mask starts right after the padded colour rows; the length check above makes this
      // subspan valid, though it may be empty.
      apply_and_mask(out, data.subspan(static_cast<std::size_t>(need)), use_mask);
    }
    return {};
  }

  // An icon's AND mask: a set bit makes the pixel transparent. A 32-bit
  // bitmap with alpha uses its alpha instead.
  void apply_and_mask(std::span<std::uint8_t> out, std::span<const std::uint8_t> mask, bool use_mask) const {
    const std::uint64_t stride = (std::uint64_t{info_.width} + 31) / 32 * 4;
    for (std::uint32_t r = 0; r < info_.height; ++r) {
      for (std::uint32_t x = 0; x < info_.width; ++x) {
        std::uint8_t* px = pixel(out, r, x);
        if (!use_mask) continue;
        const std::uint64_t at = r * stride + x / 8;
        // Mask rows hold one bit per pixel, with their own four-byte padding and the same row
        // order as the colours. Where the mask data ends early, the pixels are made opaque.
        const bool clear = at < mask.size() && (mask[at] & (0x80U >> (x % 8))) != 0;
        px[3] = clear ? 0 : 255;
      }
    }
  }

  // Decodes pairs of bytes: a non-zero first byte repeats a value, and a zero first byte
  // introduces an escape. It stops at the end marker or once the last row is finished, so a
  // missing end marker is tolerated. Pixels that are skipped, or lie after an early end, keep
  // whatever out held before.
  BackendResult<void> read_rle(std::span<std::uint8_t> out) {
    const std::span<const std::uint8_t> data = dib_.subspan(info_.pixels_at);
    const bool four = info_.compression == bi_rle4;
    std::size_t pos = 0;
    std::uint32_t x = 0, r = 0;
    auto put = [&](std::uint32_t index) {
      // Runs may extend past the row; the excess is dropped, but x still advances.
      if (x < info_.width && r < info_.height) put_index(pixel(out, r, x), index);
      ++x;
    };
    while (r < info_.height) {
      if (pos + 2 > data.size()) return std::unexpected(malformed("truncated run-length data"));
      const std::uint32_t count = data[pos], value = data[pos + 1];
      pos += 2;
      if (count > 0) {
        // In RLE4 the two halves of the byte alternate, so count 5 with value 0x12 writes 1, 2, 1,
        // 2, 1.
        for (std::uint32_t i = 0; i < count; ++i) put(four ? (i % 2 == 0 ? value >> 4 : value & 15U) : value);
        continue;
      }
      if (value == 0) {
        x = 0;
        ++r;
      } else if (value == 1) {
        break;
      } else if (value == 2) {
        if (pos + 2 > data.size()) return std::unexpected(malformed("truncated run-length data"));
        // A delta moves right and on by whole rows without writing anything.
        x += data[pos];
        r += data[pos + 1];
        pos += 2;
      } else {
        const std::size_t bytes = four ? (value + 1) / 2 : value;
        if (pos + bytes > data.size()) return std::unexpected(malformed("truncated run-length data"));
        for (std::uint32_t i = 0; i < value; ++i) {
          const std::uint8_t b = data[pos + (four ? i / 2 : i)];
          put(four ? (i % 2 == 0 ? b >> 4 : b & 15U) : b);
        }
        // Literal data is padded to an even length: 5 pixels in RLE4 use 3 bytes and advance by 4.
        pos += (bytes + 1) / 2 * 2;
      }
    }
    return {};
  }

  std::span<const std::uint8_t> dib_;
  // Has to be declared before colour_, which the constructor computes from this member after the
  // parameter has been moved into it.
  DibInfo info_;
  bool icon_;
  ColourType colour_;
};

}  // namespace

BackendResult<DecoderPtr> open_dib(std::span<const std::uint8_t> dib, const DibOptions& options,
                                   const BackendLimits& limits) {
  auto info = parse_dib(dib, options);
  if (!info) return std::unexpected(info.error());
  const ColourType colour = colour_of(*info, options.icon);
  // The size is checked against the limits before a decoder exists, so a caller can rely on it
  // when allocating the output.
  if (auto ok = check_backend_size(limits, info->width, info->height, colour_bytes_per_pixel(colour)); !ok) {
    return std::unexpected(ok.error());
  }
  return std::make_unique<DibDecoder>(dib, std::move(*info), options.icon);
}

BackendResult<DecoderPtr> open_bmp(std::span<const std::uint8_t> bytes, const BackendLimits& limits) {
  if (bytes.size() < 14 || bytes[0] != 'B' || bytes[1] != 'M') return std::unexpected(malformed("not a bitmap file"));
  const std::uint32_t offset = le32(bytes.data() + 10);
  DibOptions options;
  if (offset >= 14) {
    // The file counts the offset from its own start, while parse_dib counts from the DIB after the
    // 14-byte file header, so 54 becomes 40. A smaller offset than 14 is not passed on, as the
    // subtraction would wrap.
    options.pixel_offset = offset - 14;
    options.have_pixel_offset = true;
  }
  return open_dib(bytes.subspan(14), options, limits);
}

}  // namespace varnosta::image::backend
