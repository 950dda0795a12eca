// Windows icons and cursors: the largest entry, then the deepest; bitmap
// entries through the DIB reader, PNG entries through the PNG decoder.
#include "codecs/bytes_at.hpp"
#include "codecs/general/image_backend.hpp"
#include "image-codecs/convert_image.hpp"
#include "image-codecs/image_error.hpp"
#include "routes.hpp"

#include <fmt/format.h>

#include <cstring>

namespace varnosta::image::backend {

namespace {

using bytes_at::le16;
using bytes_at::le32;

// Defers the PNG decoding to read_pixels and until then reports the size that open_ico took from
// the PNG header. It views the entry's bytes, which must outlive it.
class PngEntryDecoder final : public BackendDecoder {
 public:
  PngEntryDecoder(std::span<const std::uint8_t> png, std::uint32_t w, std::uint32_t h, const BackendLimits& limits)
      : png_(png), width_(w), height_(h), limits_(limits) {}

  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }
  ColourType colour_type() const override { return ColourType::Rgba8; }

  BackendResult<void> read_pixels(std::span<std::uint8_t> out) override {
    // The limits are widened to the form the PNG route takes; the pixel limit is the product of
    // the two side limits.
    const DecodeLimits limits{std::uint64_t{limits_.max_width} * limits_.max_height, limits_.max_alloc,
                              limits_.max_width, limits_.max_height, true};
    auto image = decode_png_route(png_, limits);
    if (!image) {
      const ImageError& e = image.error();
      // Limit and unsupported errors keep their kind, so image_backend_error can turn them back
      // into the same kind for the caller.
      if (e.kind == ImageErrorKind::LimitExceeded) return std::unexpected(backend_limit(e.message));
      if (e.kind == ImageErrorKind::Unsupported) return std::unexpected(backend_unsupported(e.message));
      return std::unexpected(backend_other(fmt::format("PNG entry: {}", e.message)));
    }
    // out was sized from the header, so a decoded image of another size must be refused before the
    // copies below, which take out.size() bytes from it.
    if (image->width() != width_ || image->height() != height_) {
      return std::unexpected(backend_other("PNG entry: the image is not the size of its header"));
    }
    if (image->layout() == ChannelLayout::Rgba && image->sample_type() == SampleType::U8) {
      std::memcpy(out.data(), image->pixels().data(), out.size());
    } else {
      // Grey, RGB or 16-bit images are converted first, since colour_type has already promised
      // 8-bit RGBA.
      const DecodedImage rgba = convert_image(*image, ChannelLayout::Rgba, SampleType::U8);
      std::memcpy(out.data(), rgba.pixels().data(), out.size());
    }
    return {};
  }

 private:
  std::span<const std::uint8_t> png_;
  std::uint32_t width_, height_;
  BackendLimits limits_;
};

struct Entry {
  std::uint64_t pixels = 0;
  std::uint32_t bits = 0;
  std::uint32_t offset = 0, size = 0;
};

}  // namespace

BackendResult<DecoderPtr> open_ico(std::span<const std::uint8_t> bytes, const BackendLimits& limits) {
  // The header is a zero word, a type word of 1 for icons or 2 for cursors, and the entry count.
  if (bytes.size() < 6 || le16(bytes.data()) != 0 || (le16(bytes.data() + 2) != 1 && le16(bytes.data() + 2) != 2)) {
    return std::unexpected(backend_other("not an icon file"));
  }
  const std::uint32_t count = le16(bytes.data() + 4);
  if (count == 0) return std::unexpected(backend_other("the icon has no images"));
  if (6 + std::uint64_t{16} * count > bytes.size()) return std::unexpected(backend_other("truncated icon directory"));
  std::optional<Entry> best;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* e = bytes.data() + 6 + 16 * i;
    // The directory stores each side in one byte, so 256 is written as 0.
    const std::uint32_t w = e[0] == 0 ? 256 : e[0], h = e[1] == 0 ? 256 : e[1];
    // The file holds the size at 8 before the offset at 12, while Entry wants the offset first,
    // hence the swapped order.
    const Entry entry{std::uint64_t{w} * h, le16(e + 6), le32(e + 12), le32(e + 8)};
    // A 48x48 entry at 8 bits beats a 32x32 one at 32 bits, 2304 pixels against 1024. On a full
    // tie the earlier entry stays. Only the winner is opened; there is no fallback to another
    // entry if it is damaged.
    if (!best || entry.pixels > best->pixels || (entry.pixels == best->pixels && entry.bits > best->bits)) best = entry;
  }
  // The offset is tested first so that the subtraction cannot wrap.
  if (best->offset > bytes.size() || best->size > bytes.size() - best->offset) {
    return std::unexpected(backend_other("an icon entry runs past the end of the file"));
  }
  const std::span<const std::uint8_t> data = bytes.subspan(best->offset, best->size);
  static constexpr std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (data.size() >= 8 && std::memcmp(data.data(), png_signature, 8) == 0) {
    // 24 bytes cover the signature, the chunk length and type, and the width and height at 16 and
    // 20. The size comes from here because the directory cannot express sides above 256.
    if (data.size() < 24 || std::memcmp(data.data() + 12, "IHDR", 4) != 0) {
      return std::unexpected(backend_other("PNG entry: no image header"));
    }
    const std::uint32_t w = bytes_at::be32(data.data() + 16), h = bytes_at::be32(data.data() + 20);
    if (w == 0 || h == 0) return std::unexpected(backend_other("PNG entry: the image has no pixels"));
    if (auto ok = check_backend_size(limits, w, h, 4); !ok) return std::unexpected(ok.error());
    return std::make_unique<PngEntryDecoder>(data, w, h, limits);
  }
  DibOptions options;
  // Tells the DIB reader that the data is an icon entry and not a standalone bitmap.
  options.icon = true;
  return open_dib(data, options, limits);
}

}  // namespace varnosta::image::backend
