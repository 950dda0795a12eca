// IFF pictures: planar ILBM and chunky PBM, stored or ByteRun1, to 8-bit RGB
// (RGBA with a mask).
#include "codecs/bytes_at.hpp"
#include "codecs/codec_routes.hpp"
#include "image-codecs/orientation.hpp"
#include "try_alloc.hpp"

#include "base/checked.hpp"

#include <fmt/format.h>

#include <cstring>
#include <string_view>

namespace varnosta::image {

namespace {

// Decodes an IFF picture by looking up its chunks by ID, unpacking the body into one bitmap, and
// then turning each pixel into RGB or RGBA. The BMHD chunk drives everything: size, plane count,
// masking and compression are checked before memory is taken. An ILBM line is a series of
// bit-plane rows, with a mask row last if there is one, while a PBM line is a single row of byte
// indices. Indices go through the CMAP palette or a gray ramp, but 24 planes hold the colour
// itself.
constexpr ImageFormat iff = ImageFormat::Iff;

ImageError malformed(std::string_view text) { return image_error_new(iff, text); }
ImageError unsupported(std::string_view text) { return image_error_unsupported(iff, text); }

// The first chunk with the ID, walking from the form's first chunk; a chunk
// whose header passes the form's end or whose data passes the file's end
// ends the walk.
std::optional<std::span<const std::uint8_t>> find_iff_chunk(std::span<const std::uint8_t> file, std::string_view id) {
  // The form's length counts from byte 8, hence the 8 added, in 64 bits so that a length near 2^32
  // can't wrap. This reads bytes 4 to 7 untested, so the file's signature must be checked before
  // the first call.
  const std::uint64_t form_end = std::min<std::uint64_t>(file.size(), std::uint64_t{bytes_at::be32(file.data() + 4)} + 8);
  std::uint64_t pos = 12;
  while (pos + 8 <= form_end) {
    const std::uint64_t size = bytes_at::be32(file.data() + pos + 4);
    const std::uint64_t data = pos + 8;
    if (data + size > file.size()) break;
    if (std::memcmp(file.data() + pos, id.data(), 4) == 0) {
      return file.subspan(static_cast<std::size_t>(data), static_cast<std::size_t>(size));
    }
    // Chunks are padded to even length: one of 5 bytes at position 12 has its data at 20 and its
    // successor at 26. Each step moves at least 8 bytes, so the walk ends even on empty chunks.
    pos = data + size + (size & 1);
  }
  return std::nullopt;
}

// Fills one plane row of `row.size()` bytes; answers the input bytes used.
std::expected<std::size_t, ImageError> unpack_byterun1(std::span<const std::uint8_t> in, std::span<std::uint8_t> row) {
  std::size_t pos = 0, filled = 0;
  while (filled < row.size()) {
    if (pos >= in.size()) return std::unexpected(malformed("truncated ByteRun1 data"));
    // The control byte is signed: 0 to 127 copies the next c + 1 bytes, and -1 to -127 repeats the
    // next byte 1 - c times, so 0xFD (-3) gives four copies. -128 does nothing but use up its own
    // byte.
    const auto c = static_cast<std::int8_t>(in[pos++]);
    if (c >= 0) {
      const std::size_t count = static_cast<std::size_t>(c) + 1;
      const auto end = base::checked_add(pos, count);
      if (!end) return std::unexpected(malformed("ByteRun1 overflow"));
      if (*end > in.size()) return std::unexpected(malformed("truncated ByteRun1 run"));
      // Each plane row is packed on its own. A run that crossed into the next row would also
      // overrun the span given here.
      if (count > row.size() - filled) return std::unexpected(malformed("ByteRun1 run crosses the plane row"));
      std::memcpy(row.data() + filled, in.data() + pos, count);
      pos = *end;
      filled += count;
    } else if (c != -128) {
      if (pos >= in.size()) return std::unexpected(malformed("truncated ByteRun1 repeat"));
      const std::size_t count = static_cast<std::size_t>(1 - c);
      if (count > row.size() - filled) return std::unexpected(malformed("ByteRun1 repeat crosses the plane row"));
      std::memset(row.data() + filled, in[pos++], count);
      filled += count;
    }
  }
  return pos;
}

// Gathers a pixel's index from one bit in each plane, plane 0 giving the lowest bit; the leftmost
// pixel is a byte's top bit. For x = 10 the bit is mask 0x20 in byte 1 of each plane row, and if
// it is set in planes 0 and 2 the index is 5. A position past the bitmap counts as a clear bit.
std::uint32_t ilbm_pixel_index(std::span<const std::uint8_t> bitmap, std::size_t row_start, std::size_t plane_row_bytes,
                               std::uint32_t x, std::uint32_t planes) {
  std::uint32_t index = 0;
  for (std::uint32_t p = 0; p < planes; ++p) {
    const std::size_t at = row_start + p * plane_row_bytes + x / 8;
    if (at < bitmap.size() && (bitmap[at] & (0x80U >> (x % 8))) != 0) index |= 1U << p;
  }
  return index;
}

// An index beyond a short palette gives black. With no palette the indices spread evenly from
// black to white: index 5 of 16 colours becomes 5 * 255 / 15 = 85. The test on colours guards the
// division.
void ilbm_colour(std::optional<std::span<const std::uint8_t>> cmap, std::uint32_t index, std::uint32_t colours,
                 std::uint8_t* out) {
  if (cmap) {
    if (std::uint64_t{index} * 3 + 3 <= cmap->size()) {
      std::memcpy(out, cmap->data() + 3 * std::size_t{index}, 3);
    } else {
      out[0] = out[1] = out[2] = 0;
    }
    return;
  }
  const auto gray = static_cast<std::uint8_t>(colours > 1 ? index * 255 / (colours - 1) : 0);
  out[0] = out[1] = out[2] = gray;
}

}  // namespace

DecodeResult decode_iff(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  if (!is_iff_ilbm(bytes)) return std::unexpected(malformed("not an IFF/ILBM file (no FORM ... ILBM)"));
  const bool pbm = std::memcmp(bytes.data() + 8, "PBM ", 4) == 0;
  const auto bmhd = find_iff_chunk(bytes, "BMHD");
  if (!bmhd) return std::unexpected(malformed("no BMHD chunk"));
  if (bmhd->size() < 20) return std::unexpected(malformed("BMHD chunk is too short"));
  const std::uint8_t* h = bmhd->data();
  const std::uint32_t width = bytes_at::be16(h), height = bytes_at::be16(h + 2);
  const std::uint32_t planes = h[8], masking = h[9], compression = h[10];
  const std::uint32_t transparent = bytes_at::be16(h + 12);
  if (width == 0 || height == 0) return std::unexpected(malformed("zero-sized bitmap"));
  if ((planes < 1 || planes > 8) && planes != 24) {
    return std::unexpected(unsupported(fmt::format("{} bitplanes (1–8 with a palette, or 24)", planes)));
  }
  if (masking >= 3) return std::unexpected(unsupported(fmt::format("masking {}", masking)));
  // Transparency is decided by comparing a palette index, which 24-plane pixels don't have.
  if (masking == 2 && planes == 24) return std::unexpected(unsupported("a transparent color in a 24-bitplane ILBM"));
  if (compression >= 2) {
    return std::unexpected(unsupported(fmt::format("compression {} (only stored and ByteRun1)", compression)));
  }
  if (pbm && (planes != 8 || masking == 1)) {
    return std::unexpected(unsupported("PBM requires 8-bit indices without a mask plane"));
  }
  // The chunk is optional, and without it the picture counts as an ordinary one. Those two modes
  // give indices another meaning, so a plain palette lookup would show wrong colours.
  if (const auto camg = find_iff_chunk(bytes, "CAMG")) {
    if (camg->size() < 4) return std::unexpected(malformed("short CAMG chunk"));
    if ((bytes_at::be32(camg->data()) & 0x880U) != 0) return std::unexpected(unsupported("EHB and HAM viewport modes"));
  }
  const ChannelLayout layout = masking == 0 ? ChannelLayout::Rgb : ChannelLayout::Rgba;
  if (auto ok = check_decode_limits(limits, width, height, layout, SampleType::U8); !ok) {
    return std::unexpected(ok.error());
  }
  auto cmap = find_iff_chunk(bytes, "CMAP");
  // An empty palette is treated as none, which selects the gray ramp; kept, it would turn every
  // index black.
  if (cmap && cmap->empty()) cmap.reset();
  const auto body = find_iff_chunk(bytes, "BODY");
  if (!body) return std::unexpected(malformed("no BODY chunk"));

  // Rows are padded, to 16 pixels per plane in ILBM and to an even byte count in PBM: a width of
  // 17 takes 4 bytes per plane row or 18 bytes.
  const std::size_t plane_row_bytes = pbm ? (width + 1) / 2 * 2 : 2 * ((width + 15) / 16);
  const std::uint32_t plane_rows = pbm ? 1 : planes + (masking == 1 ? 1 : 0);
  const auto bitmap_size = base::checked_mul<std::uint64_t>(std::uint64_t{plane_row_bytes} * plane_rows, height);
  if (!bitmap_size) return std::unexpected(image_error_limit("bitmap too large"));
  // The unpacked bitmap is a second buffer beside the output pixels, so it gets its own limit
  // before it is allocated.
  if (*bitmap_size > limits.max_alloc) return std::unexpected(image_error_limit("bitmap storage exceeds max_alloc"));
  // A two-byte repeat yields at most 128 bytes, so the factor of 128 per input byte leaves room to
  // spare for ByteRun1; stored data can't grow at all.
  if (auto ok = check_expansion(*bitmap_size, body->size(), compression == 1 ? 128 : 1); !ok) {
    return std::unexpected(ok.error());
  }
  auto bitmap = alloc_image_buffer(static_cast<std::size_t>(*bitmap_size));
  if (!bitmap) return std::unexpected(bitmap.error());

  std::size_t offset = 0;
  // Plane rows are interleaved: all planes of the first line, then all of the second. The offset
  // carries over, since packed rows differ in length.
  for (std::size_t row = 0; row < std::size_t{height} * plane_rows; ++row) {
    const std::span<std::uint8_t> dest(bitmap->data() + row * plane_row_bytes, plane_row_bytes);
    if (compression == 1) {
      // subspan needs an offset within the body. An offset equal to its size is allowed and gives
      // an empty span, which the unpacker reports as truncated.
      if (offset > body->size()) return std::unexpected(malformed("truncated BODY data"));
      auto used = unpack_byterun1(body->subspan(offset), dest);
      if (!used) return std::unexpected(used.error());
      offset += *used;
    } else {
      const auto end = base::checked_add(offset, plane_row_bytes);
      if (!end) return std::unexpected(malformed("BODY overflow"));
      if (*end > body->size()) return std::unexpected(malformed("truncated BODY data"));
      std::memcpy(dest.data(), body->data() + offset, plane_row_bytes);
      offset = *end;
    }
  }

  const std::uint32_t channels = masking == 0 ? 3 : 4;
  std::vector<std::uint8_t> pixels;
  if (!try_reserve(pixels, std::size_t{width} * height * channels)) {
    return std::unexpected(image_error_limit("cannot allocate the image"));
  }
  pixels.resize(std::size_t{width} * height * channels);
  // The count is used only for the gray ramp, which 24-plane pictures never reach.
  const std::uint32_t colours = planes == 24 ? 0 : 1U << planes;
  std::uint8_t* out = pixels.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::size_t row_start = std::size_t{y} * plane_rows * plane_row_bytes;
    for (std::uint32_t x = 0; x < width; ++x, out += channels) {
      std::uint32_t index = 0;
      if (pbm) {
        const std::size_t at = row_start + x;
        if (at >= bitmap->size()) return std::unexpected(malformed("PBM pixel outside BODY"));
        index = (*bitmap)[at];
      } else {
        index = ilbm_pixel_index(*bitmap, row_start, plane_row_bytes, x, planes);
      }
      if (planes == 24) {
        // Planes 0 to 7 hold red, 8 to 15 green and 16 to 23 blue, each lowest bit first.
        out[0] = static_cast<std::uint8_t>(index);
        out[1] = static_cast<std::uint8_t>(index >> 8);
        out[2] = static_cast<std::uint8_t>(index >> 16);
      } else {
        ilbm_colour(cmap, index, colours, out);
      }
      if (masking == 1) {
        // The mask row comes right after the line's colour planes, and a set bit means opaque.
        const std::size_t at = row_start + planes * plane_row_bytes + x / 8;
        out[3] = at < bitmap->size() && ((*bitmap)[at] & (0x80U >> (x % 8))) != 0 ? 255 : 0;
      } else if (masking == 2) {
        out[3] = index == transparent ? 0 : 255;
      }
    }
  }
  return check_image_size(width, height, layout, SampleType::U8, std::move(pixels));
}

}  // namespace varnosta::image
