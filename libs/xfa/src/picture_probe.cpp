/*
 * Works out an image's pixel size from its header bytes and, separately, places form items and
 * counts data nodes. checked_image_pixel_size calls probe_form_image_size, which picks a branch by
 * the leading bytes. PNG, GIF and JPEG headers are read here, while BMP and TIFF go through the
 * image library, a BMP after fix_bmp_data_offset has had the chance to patch a copy. The functions
 * share no state, and a size that cannot be read comes back as an empty optional.
 */
#include "xfa/picture_probe.hpp"

#include "base/checked.hpp"
#include "image-codecs/probe_image_size.hpp"
#include "image-codecs/tiff.hpp"

#include <cmath>
#include <cstring>

namespace varnosta::xfa {

namespace {

bool starts_with(std::span<const std::uint8_t> b, std::initializer_list<std::uint8_t> prefix) {
  if (b.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), b.begin());
}

// These byte readers do no bounds check, so the caller must first make sure that the bytes from at
// onwards exist. Each byte is widened to 32 bits before its shift, because a byte promoted to int
// and shifted by 24 could reach the sign bit.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | static_cast<std::uint32_t>(b[at + 3]);
}
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

std::optional<PixelSize> nonzero(std::uint32_t w, std::uint32_t h) {
  if (w == 0 || h == 0) return std::nullopt;
  return PixelSize{w, h};
}

constexpr std::size_t jpeg_position_limit = 10'000;

}  // namespace

// The length test covers the 32-bit read at offset 14, which ends at byte 17. Matching that field
// against a list of header sizes keeps other data that happens to start with BM from passing as a
// bitmap.
bool is_bmp_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 18 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  switch (le32(bytes, 14)) {
    case 12: case 16: case 40: case 52: case 56: case 64: case 108: case 124:
      return true;
    default:
      return false;
  }
}

FormImageKind sniff_form_image_kind(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, {0xFF, 0xD8})) return FormImageKind::Jpeg;
  if (starts_with(bytes, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return FormImageKind::Png;
  if (starts_with(bytes, {'G', 'I', 'F', '8', '7', 'a'}) || starts_with(bytes, {'G', 'I', 'F', '8', '9', 'a'})) {
    return FormImageKind::Gif;
  }
  if (is_bmp_header(bytes)) return FormImageKind::Bmp;
  if (starts_with(bytes, {0x49, 0x49, 0x2A, 0x00}) || starts_with(bytes, {0x4D, 0x4D, 0x00, 0x2A})) {
    return FormImageKind::Tiff;
  }
  return FormImageKind::Other;
}

// Walks the segments up to the first frame header and stops there, so the adobe flag is set only
// by a segment that comes before it.
std::optional<JpegHeader> read_jpeg_header(std::span<const std::uint8_t> bytes) {
  if (!starts_with(bytes, {0xFF, 0xD8})) return std::nullopt;
  std::uint8_t adobe = 0;
  std::size_t pos = 2;
  // The limit counts loop steps, not bytes, so a long skipped segment costs one step. Testing for
  // 4 bytes first keeps the subtraction from wrapping on short input.
  for (std::size_t examined = 0; examined < jpeg_position_limit && bytes.size() >= 4 && pos <= bytes.size() - 4;
       ++examined) {
    if (bytes[pos] != 0xFF) {
      ++pos;
      continue;
    }
    const std::uint8_t m = bytes[pos + 1];
    if (m == 0xFF) {
      ++pos;
      continue;
    }
    // These markers stand alone; reading a length after them would misread the bytes of whatever
    // follows.
    if ((m >= 0xD0 && m <= 0xD9) || m == 0x01) {
      pos += 2;
      continue;
    }
    const std::uint16_t length = be16(bytes, pos + 2);
    if (m == 0xEE && pos + 9 <= bytes.size() && std::memcmp(bytes.data() + pos + 4, "Adobe", 5) == 0) adobe = 1;
    // C4, C8 and CC fall inside the range but do not start a frame, so they are skipped like other
    // segments.
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      if (pos + 10 > bytes.size()) return std::nullopt;
      JpegHeader h;
      h.height = be16(bytes, pos + 5);
      h.width = be16(bytes, pos + 7);
      h.components = bytes[pos + 9];
      h.adobe = adobe;
      if (h.width == 0 || h.height == 0) return std::nullopt;
      return h;
    }
    // The length includes its own two bytes but not the marker: a segment at 2 with length 16 puts
    // the next one at 20. A length below 3 has no payload to skip, so the step is 4.
    pos += length < 3 ? 4 : 2 + static_cast<std::size_t>(length);
  }
  return std::nullopt;
}

// Returns a patched copy only if the stored offset does not reach past the headers and differs
// from the computed one; an empty result tells the caller to use the bytes as they are. With a
// 40-byte header, 8 bits per pixel and no colour count, the offset becomes 14 + 40 + 256 * 4 =
// 1078.
std::optional<std::vector<std::uint8_t>> fix_bmp_data_offset(std::span<const std::uint8_t> bytes) {
  if (!is_bmp_header(bytes)) return std::nullopt;
  const std::uint32_t stored = le32(bytes, 10);
  const std::uint32_t header = le32(bytes, 14);
  const auto headers_end = base::checked_add<std::uint32_t>(14, header);
  if (!headers_end || stored > *headers_end) return std::nullopt;
  std::uint64_t masks = 0;
  std::uint64_t palette = 0;
  if (header == 12) {
    if (bytes.size() < 26) return std::nullopt;
    const std::uint16_t bpp = le16(bytes, 24);
    if (bpp >= 1 && bpp <= 8) palette = (std::uint64_t{1} << bpp) * 3;
  } else {
    // A 16-byte header passes is_bmp_header but is too short for the fields read below, so it ends
    // here.
    if (header < 40 || bytes.size() < 50) return std::nullopt;
    const std::uint32_t compression = le32(bytes, 30);
    const std::uint32_t used = le32(bytes, 46);
    const std::uint16_t bpp = le16(bytes, 28);
    if (header == 40 && compression == 3) masks = 12;
    if (header == 40 && compression == 6) masks = 16;
    std::uint64_t entries = used;
    if (entries == 0 && bpp >= 1 && bpp <= 8) entries = std::uint64_t{1} << bpp;
    palette = entries * 4;
  }
  const std::uint64_t offset = std::uint64_t{*headers_end} + masks + palette;
  if (offset > 0xFFFF'FFFFu || offset == stored || offset > bytes.size()) return std::nullopt;
  std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
  for (int i = 0; i < 4; ++i) copy[10 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
  return copy;
}

std::optional<PixelSize> probe_form_image_size(std::span<const std::uint8_t> bytes) {
  switch (sniff_form_image_kind(bytes)) {
    case FormImageKind::Png:
      if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::nullopt;
      return nonzero(be32(bytes, 16), be32(bytes, 20));
    case FormImageKind::Gif:
      if (bytes.size() < 10) return std::nullopt;
      return nonzero(le16(bytes, 6), le16(bytes, 8));
    case FormImageKind::Bmp: {
      const std::optional<std::vector<std::uint8_t>> fixed = fix_bmp_data_offset(bytes);
      // The span may point into fixed, so that local has to outlive the probe call.
      const auto size = image::probe_image_size(fixed ? std::span<const std::uint8_t>(*fixed) : bytes);
      if (!size) return std::nullopt;
      return nonzero(size->width, size->height);
    }
    case FormImageKind::Tiff: {
      const auto structure = image::probe_tiff_header(bytes);
      if (!structure) return std::nullopt;
      const std::optional<std::size_t> main = image::find_main_tiff_page(structure->pages);
      if (!main || *main >= structure->pages.size()) return std::nullopt;
      const image::TiffPageInfo& page = structure->pages[*main];
      const std::uint16_t orientation = image::tiff_page_orientation(bytes, *main);
      // Orientations 5 to 8 include a quarter turn, so the sides are swapped to give the size as
      // displayed.
      if (orientation >= 5 && orientation <= 8) return nonzero(page.height, page.width);
      return nonzero(page.width, page.height);
    }
    case FormImageKind::Jpeg: {
      const std::optional<JpegHeader> h = read_jpeg_header(bytes);
      if (!h) return std::nullopt;
      return nonzero(h->width, h->height);
    }
    case FormImageKind::Other:
      break;
  }
  return std::nullopt;
}

std::optional<PixelSize> checked_image_pixel_size(std::span<const std::uint8_t> bytes) {
  const std::optional<PixelSize> size = probe_form_image_size(bytes);
  if (!size || size->width > 65'535 || size->height > 65'535) return std::nullopt;
  // The area limit is inclusive: 5000 by 4000 is exactly 20,000,000 and passes, while 65535 by 306
  // fails although both sides are within their own limit.
  if (std::uint64_t{size->width} * size->height > 20'000'000) return std::nullopt;
  return size;
}

// The anchor is a fraction of the size, and (x0, y0) is the fixed point of the rotation, which
// applies to Draw items only. For rotate 1 an offset (dx, dy) becomes (dy, -dx): with x0 = 10, y0
// = 20, no anchor shift, w = 30 and h = 5, the box starts at (10, -10) and measures 5 by 30.
ItemBox item_box(TemplateItemKind kind, const NodeProperties& node, double w, double h) {
  const double x0 = node.x.value_or(0);
  const double y0 = node.y.value_or(0);
  const double left = x0 - node.anchor_x * w;
  const double top = y0 - node.anchor_y * h;
  ItemBox box{left, top, w, std::fmax(h, 0.0)};
  if (kind != TemplateItemKind::Draw) return box;
  switch (node.rotate) {
    case 1:
      return ItemBox{x0 + (top - y0), y0 - (left + w - x0), h, std::fmax(w, 0.0)};
    case 2:
      return ItemBox{x0 - (left + w - x0), y0 - (h + top - y0), w, box.height};
    case 3:
      return ItemBox{x0 - (h + top - y0), y0 + (left - x0), h, std::fmax(w, 0.0)};
    default:
      return box;
  }
}

// Counts nodes at every depth, so one node with two leaf children gives 3. The recursion goes as
// deep as the data tree.
std::uint64_t count_data_nodes(std::span<const XfaDataNode> nodes) {
  std::uint64_t n = 0;
  for (const XfaDataNode& node : nodes) n = base::saturating_add<std::uint64_t>(n, 1 + count_data_nodes(node.children));
  return n;
}

}  // namespace varnosta::xfa
