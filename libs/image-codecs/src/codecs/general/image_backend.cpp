// The general-codec route: opening the general image library under the
// caller's limits, the guards against files that expand far beyond their
// size, and the mapping of its colour types and errors.
#include "codecs/general/image_backend.hpp"

#include "codecs/bytes_at.hpp"
#include "codecs/codec_routes.hpp"
#include "image-codecs/orientation.hpp"

#include "base/checked.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace varnosta::image::backend {

// Indexed by the enumerator's value, like colour_layout, while colour_sample_type splits the same
// order at 4 and 8: four 8-bit types, four 16-bit, then RGB and RGBA floats. A new or moved
// ColourType must be matched in all three.
std::uint32_t colour_bytes_per_pixel(ColourType type) {
  static constexpr std::uint32_t bytes[] = {1, 2, 3, 4, 2, 4, 6, 8, 12, 16};
  return bytes[static_cast<std::size_t>(type)];
}

ChannelLayout colour_layout(ColourType type) {
  static constexpr ChannelLayout layouts[] = {ChannelLayout::Gray, ChannelLayout::GrayA, ChannelLayout::Rgb,
                                              ChannelLayout::Rgba, ChannelLayout::Gray, ChannelLayout::GrayA,
                                              ChannelLayout::Rgb,  ChannelLayout::Rgba, ChannelLayout::Rgb,
                                              ChannelLayout::Rgba};
  return layouts[static_cast<std::size_t>(type)];
}

SampleType colour_sample_type(ColourType type) {
  const auto i = static_cast<std::size_t>(type);
  return i < 4 ? SampleType::U8 : i < 8 ? SampleType::U16 : SampleType::F32;
}

// Checks a declared size before pixel memory is committed. The sides are compared first, so an
// oversized image is reported by its dimensions even when its byte count is too large as well.
BackendResult<void> check_backend_size(const BackendLimits& limits, std::uint64_t width, std::uint64_t height,
                                       std::uint32_t bytes_per_pixel) {
  if (width > limits.max_width || height > limits.max_height) {
    return std::unexpected(backend_limit(fmt::format("image of {}x{} pixels exceeds the limit of {}x{}", width, height,
                                                     limits.max_width, limits.max_height)));
  }
  const std::uint64_t bytes =
      base::saturating_mul<std::uint64_t>(base::saturating_mul<std::uint64_t>(width, height), bytes_per_pixel);
  if (bytes > limits.max_alloc) {
    return std::unexpected(
        backend_limit(fmt::format("image needs {} bytes, more than the limit of {}", bytes, limits.max_alloc)));
  }
  return {};
}

BackendResult<DecoderPtr> open_decoder(BackendFormat format, std::span<const std::uint8_t> bytes,
                                       const BackendLimits& limits) {
  switch (format) {
    case BackendFormat::Gif: return open_gif(bytes, limits);
    case BackendFormat::Bmp: return open_bmp(bytes, limits);
    case BackendFormat::Tga: return open_tga(bytes, limits);
    case BackendFormat::Ico: return open_ico(bytes, limits);
    case BackendFormat::Qoi: return open_qoi(bytes, limits);
    case BackendFormat::Hdr: return open_hdr(bytes, limits);
  }
  // Reached only when format holds a value outside the enumerators above.
  return std::unexpected(backend_unsupported("unknown format"));
}

}  // namespace varnosta::image::backend

namespace varnosta::image {

namespace {

using backend::BackendFormat;

// Formats with no counterpart here give nullopt, which decode_with_image_backend reports as
// unsupported.
std::optional<BackendFormat> backend_format(ImageFormat format) {
  switch (format) {
    case ImageFormat::Gif: return BackendFormat::Gif;
    case ImageFormat::Bmp: return BackendFormat::Bmp;
    case ImageFormat::Tga: return BackendFormat::Tga;
    case ImageFormat::Ico: return BackendFormat::Ico;
    case ImageFormat::Qoi: return BackendFormat::Qoi;
    case ImageFormat::Hdr: return BackendFormat::Hdr;
    default: return std::nullopt;
  }
}

// The first cap applies to one profile, and max_alloc lowers it when smaller. The second covers
// all profiles of a file together.
constexpr std::uint64_t icon_profile_cap = 16707345;
constexpr std::uint64_t icon_profiles_total_cap = 67108864;

// The inflated size of a zlib stream, counted through an 8 KiB window and
// stopped once it passes `stop_after`; a broken stream ends the count.
std::uint64_t inflated_size(std::span<const std::uint8_t> data, std::uint64_t stop_after) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 0;
  std::uint8_t window[8192];
  std::uint64_t total = 0;
  z.next_in = const_cast<Bytef*>(data.data());
  // zlib counts its input in 32 bits, so the length is clamped before the cast.
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), UINT32_MAX));
  for (;;) {
    z.next_out = window;
    z.avail_out = sizeof window;
    const int rc = inflate(&z, Z_NO_FLUSH);
    // Adds what this round wrote; the window is then reused and its contents dropped. A stream of
    // 20000 bytes counts as 8192 + 8192 + 3616.
    total += sizeof window - z.avail_out;
    // The normal end of the stream also leaves here, as it is not Z_OK. The result can pass
    // stop_after by up to one window, so callers should only test whether it is greater.
    if (rc != Z_OK || total > stop_after) break;
    // Room left in the window with no input remaining means the stream is cut short; what it gave
    // so far is the count.
    if (z.avail_out != 0 && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  return total;
}

// Icons may embed PNG entries whose colour profiles inflate to far more
// than their size; each is measured before the library sees the file.
std::expected<void, ImageError> check_icon_profiles(std::span<const std::uint8_t> file, const DecodeLimits& limits) {
  const std::uint64_t per_profile = std::min(limits.max_alloc, icon_profile_cap);
  if (file.size() < 6) return {};
  const std::uint32_t count = bytes_at::le16(file.data() + 4);
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Entry i ends at byte 22 + 16 * i. A directory that is cut short is not an error here; the
    // entries that fit are still checked, and open_ico refuses the file later.
    if (22 + std::uint64_t{16} * i > file.size()) break;
    offsets.push_back(bytes_at::le32(file.data() + 18 + 16 * i));
  }
  std::sort(offsets.begin(), offsets.end());
  // Several entries may point at the same image, which needs measuring only once.
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  static constexpr std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::set<std::uint64_t> examined;
  std::uint64_t total = 0;
  const auto refuse = [&] {
    return std::unexpected(image_error_limit(fmt::format("an icon's embedded colour profile inflates past {} bytes", per_profile)));
  };
  for (const std::uint64_t offset : offsets) {
    if (offset + 8 > file.size() || std::memcmp(file.data() + offset, png_signature, 8) != 0) continue;
    std::uint64_t pos = offset + 8;
    // The set is shared by all entries. A walk that meets a chunk position already seen stops, so
    // overlapping entries can't make the same chunks be inflated again and again.
    while (pos + 8 <= file.size() && examined.insert(pos).second) {
      const std::uint64_t length = bytes_at::be32(file.data() + pos);
      const std::string_view type(reinterpret_cast<const char*>(file.data() + pos + 4), 4);
      // PNG places the colour profile before the image data, so nothing after this point matters.
      if (type == "IDAT" || type == "IEND") break;
      // The loop condition guarantees that eight bytes are left, so the subtraction cannot wrap.
      if (length > file.size() - pos - 8) break;
      if (type == "iCCP") {
        const auto data = file.subspan(static_cast<std::size_t>(pos + 8), static_cast<std::size_t>(length));
        const auto zero = std::find(data.begin(), data.end(), 0);
        if (zero != data.end() && zero + 1 != data.end()) {
          // The chunk holds a name, its zero terminator and one compression method byte, then the
          // zlib stream, hence the 2.
          const auto stream = data.subspan(static_cast<std::size_t>(zero - data.begin()) + 2);
          // Counting stops at the smaller of the two allowances. The subtraction cannot wrap
          // because a total above the cap has already been refused.
          const std::uint64_t size = inflated_size(stream, std::min(per_profile, icon_profiles_total_cap - total));
          if (size > per_profile) return refuse();
          total += size;
          if (total > icon_profiles_total_cap) return refuse();
        }
        break;
      }
      // Length, type and checksum take 12 bytes around the data: a 13-byte IHDR moves pos by 25.
      pos += 12 + length;
    }
  }
  return {};
}

// The bytes the expansion guard measures for the file (0: no guard).
std::uint64_t guarded_size(ImageFormat format, std::span<const std::uint8_t> b, std::uint64_t s, std::uint32_t bpp) {
  const std::uint64_t slack = 268435456;
  // r is the part of the decoded size s above the slack, or zero. A decoded size of 300000000
  // leaves 31564544.
  const std::uint64_t r = s > slack ? s - slack : 0;
  if (format == ImageFormat::Gif) {
    if (b.size() < 11) return s;
    std::uint64_t pos = 13;
    if ((b[10] & 0x80) != 0) pos += 3ULL << ((b[10] & 7) + 1);
    while (pos < b.size() && b[pos] == '!') {
      pos += 2;
      while (pos < b.size() && b[pos] != 0) pos += 1 + std::uint64_t{b[pos]};
      if (pos >= b.size()) return s;
      ++pos;
    }
    if (pos < b.size() && b[pos] == ',' && pos + 9 <= b.size()) {
      const std::uint64_t w = bytes_at::le16(b.data() + pos + 5), h = bytes_at::le16(b.data() + pos + 7);
      // The canvas counts only above the slack, but the frame counts in full. A 10000x10000 RGBA
      // canvas, 400000000 bytes, with a 100x100 frame gives the larger of 131564544 and 40000.
      return std::max(r, bpp * w * h);
    }
    return s;
  }
  if (format == ImageFormat::Bmp) {
    if (b.size() >= 34 && bytes_at::le32(b.data() + 14) >= 40) {
      const std::uint32_t compression = bytes_at::le32(b.data() + 30);
      // Compression 1 and 2 are the run-length forms, where a small file can rightly hold a large
      // image, so only the part above the slack is measured.
      if (compression == 1 || compression == 2) return r;
    }
    return s;
  }
  return s;
}

// The number of images of a GIF and whether the count reached the trailer.
std::pair<std::uint64_t, bool> gif_frame_count(std::span<const std::uint8_t> b) {
  if (b.size() < 11) return {0, false};
  std::uint64_t pos = 13, frames = 0;
  if ((b[10] & 0x80) != 0) pos += 3ULL << ((b[10] & 7) + 1);
  // Moves pos past a chain of sub-blocks and its zero terminator; false means the data ended
  // first.
  auto skip_blocks = [&]() {
    while (pos < b.size()) {
      const std::uint8_t n = b[pos];
      if (n == 0) {
        ++pos;
        return true;
      }
      pos += 1 + std::uint64_t{n};
    }
    return false;
  };
  while (pos < b.size()) {
    const std::uint8_t kind = b[pos];
    if (kind == 0x21) {
      pos += 2;
      if (!skip_blocks()) return {frames, false};
    } else if (kind == 0x2C) {
      // Stops at the 32-bit maximum because the count is later narrowed to 32 bits. The image is
      // counted before its descriptor is checked, so a truncated last image is included.
      if (frames < 0xFFFFFFFFULL) ++frames;
      if (pos + 9 >= b.size()) return {frames, false};
      const std::uint8_t packed = b[pos + 9];
      // The ten-byte descriptor plus the code size byte that precedes the image data; a local
      // colour table lies between the two, and the next line adds its length.
      pos += 11;
      if ((packed & 0x80) != 0) pos += 3ULL << ((packed & 7) + 1);
      if (!skip_blocks()) return {frames, false};
    } else {
      // 0x3B is the trailer. Any other byte here ends the count as incomplete.
      return {frames, kind == 0x3B};
    }
  }
  return {frames, false};
}

}  // namespace

// Limit and unsupported keep their meaning; everything else goes through image_error_from_string
// with the format attached.
ImageError image_backend_error(ImageFormat format, const backend::BackendError& error) {
  switch (error.kind) {
    case backend::BackendError::Kind::Limit: return image_error_limit(error.message);
    case backend::BackendError::Kind::Unsupported: return image_error_unsupported(format, error.message);
    case backend::BackendError::Kind::Other: break;
  }
  return image_error_from_string(format, error.message);
}

// Opens the file and applies the size guards without calling read_pixels. The returned decoder may
// still view bytes, so the caller must keep them alive until the pixels are read.
std::expected<OpenedBackend, ImageError> decode_with_image_backend(ImageFormat format,
                                                                   std::span<const std::uint8_t> bytes,
                                                                   const DecodeLimits& limits) {
  const auto mapped = backend_format(format);
  if (!mapped) return std::unexpected(image_error_unsupported(format, "not handled by image backend"));
  const backend::BackendLimits backend_limits{limits.max_width, limits.max_height, limits.max_alloc};
  if (format == ImageFormat::Ico) {
    // Has to come before open_decoder, so that no PNG entry is decoded before its profile has been
    // measured.
    if (auto ok = check_icon_profiles(bytes, limits); !ok) return std::unexpected(ok.error());
  }
  auto decoder = backend::open_decoder(*mapped, bytes, backend_limits);
  if (!decoder) return std::unexpected(image_backend_error(format, decoder.error()));
  const backend::ColourType type = (*decoder)->colour_type();
  const std::uint32_t bpp = backend::colour_bytes_per_pixel(type);
  const std::uint32_t w = (*decoder)->width(), h = (*decoder)->height();
  if (auto ok = check_alloc(limits, w, h, bpp); !ok) return std::unexpected(ok.error());
  // HDR files skip the expansion guard and are held only by the size limits.
  if (format != ImageFormat::Hdr) {
    const std::uint64_t s = base::saturating_mul<std::uint64_t>(std::uint64_t{w} * h, bpp);
    if (auto ok = check_expansion(guarded_size(format, bytes, s, bpp), bytes.size(), 16384); !ok) {
      return std::unexpected(ok.error());
    }
  }
  return OpenedBackend{std::move(*decoder), type};
}

DecodeResult decode_general_codec_route(ImageFormat format, std::span<const std::uint8_t> bytes,
                                        const DecodeLimits& limits) {
  auto opened = decode_with_image_backend(format, bytes, limits);
  if (!opened) return std::unexpected(opened.error());
  backend::BackendDecoder& decoder = *opened->decoder;
  // Fetched before the pixels are read and attached once the image exists; either may be absent.
  std::optional<std::vector<std::uint8_t>> icc, exif;
  if (auto got = decoder.icc_profile()) icc = std::move(*got);
  if (auto got = decoder.exif()) exif = std::move(*got);
  const ChannelLayout layout = backend::colour_layout(opened->colour_type);
  const SampleType type = backend::colour_sample_type(opened->colour_type);
  const std::uint64_t size = std::uint64_t{decoder.width()} * decoder.height() * bytes_per_pixel(layout, type);
  auto pixels = alloc_image_buffer(static_cast<std::size_t>(size));
  if (!pixels) return std::unexpected(pixels.error());
  // Decoders write straight into this buffer, whose size follows from the same width, height and
  // colour type that they report.
  if (auto ok = decoder.read_pixels(*pixels); !ok) return std::unexpected(image_backend_error(format, ok.error()));
  auto image = check_image_size(decoder.width(), decoder.height(), layout, type, std::move(*pixels));
  if (!image) return image;
  image->icc_profile = std::move(icc);
  image->metadata.exif = std::move(exif);
  if (format == ImageFormat::Gif) {
    const auto [frames, complete] = gif_frame_count(bytes);
    if (frames >= 2) {
      // The values are whether the count reached the trailer, then the number of images: a
      // complete file with three gives 1, 3, 0, 0. A file with a single image gets no note.
      image->notes.push_back(FidelityNote{FidelityNoteKind::FirstFrameOnly, ImageFormat::Gif,
                                          {complete ? 1U : 0U, static_cast<std::uint32_t>(frames), 0, 0}});
    }
  }
  return image;
}

}  // namespace varnosta::image
