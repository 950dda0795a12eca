// PNG decoding: libpng decodes the image data; the set-up, the limits, the
// row loop, the text chunks and the mapping onto DecodedImage are ours.
#include "routes.hpp"

#include "png_codec.hpp"
#include "png_text.hpp"
#include "try_alloc.hpp"

#include "base/checked.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

namespace varnosta::image {

namespace {

// PNG's colour type numbers, written out so that png.h is not needed here.
constexpr int png_gray = 0, png_rgb = 2, png_palette = 3, png_gray_alpha = 4, png_rgb_alpha = 6;

ImageError malformed(std::string_view text) { return image_error_new(ImageFormat::Png, text); }

ImageError map_png_error(const png_codec::Reader& reader) {
  // Asked first, so that a refused allocation is reported as a limit and not as a damaged file.
  if (png_codec::memory_limit_hit(reader)) return image_error_limit("PNG decoder memory limit");
  return image_error_from_string(ImageFormat::Png, png_codec::error_message(reader));
}

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The number of images of an animated PNG, from the chunks before the first
// image data (libpng does not know acTL and fcTL).
std::uint64_t png_image_count(std::span<const std::uint8_t> file) {
  // Starts past the signature. The file must hold at least those 8 bytes, or the subtraction below
  // would wrap; the caller runs this after read_header has succeeded.
  std::size_t pos = 8;
  bool animated = false, frame_control = false;
  std::uint32_t frames = 0;
  // Twelve bytes are the smallest chunk: length, type and checksum, with no data.
  while (file.size() - pos >= 12) {
    const std::uint32_t length = be32(file.data() + pos);
    const std::string_view type(reinterpret_cast<const char*>(file.data() + pos + 4), 4);
    if (type == "IDAT" || type == "IEND") break;
    // Added in 64 bits so that a huge length cannot wrap. Stopping here keeps pos within the file
    // for the next round.
    if (std::uint64_t{length} + 12 > file.size() - pos) break;
    if (type == "acTL" && length >= 8 && !animated) {
      animated = true;
      frames = be32(file.data() + pos + 8);
    } else if (type == "fcTL") {
      frame_control = true;
    }
    pos += 12 + length;
  }
  if (!animated) return 1;
  // An fcTL before the image data makes the default image the first frame. With 5 frames announced
  // the count is 5 in that case, and 6 when the default image stands apart from the animation.
  return std::uint64_t{frames} + (frame_control ? 0 : 1);
}

// The layout libpng gives for the header once it expands the image.
ChannelLayout expected_layout(const png_codec::Header& h) {
  // Has to agree with what png_set_expand produces: transparency becomes an alpha channel and a
  // palette becomes RGB. It serves the early limit check; the final layout is taken from libpng's
  // output.
  switch (h.color_type) {
    case png_gray: return h.has_transparency ? ChannelLayout::GrayA : ChannelLayout::Gray;
    case png_gray_alpha: return ChannelLayout::GrayA;
    case png_palette:
    case png_rgb: return h.has_transparency ? ChannelLayout::Rgba : ChannelLayout::Rgb;
    default: return ChannelLayout::Rgba;
  }
}

// PNG stores 16-bit samples with the high byte first; this exchanges the two bytes of each.
void swap16(std::span<std::uint8_t> bytes) {
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
}

Resolution png_resolution(const png_codec::Physical& p) {
  // Unit 1 means pixels per metre. Any other unit gives only an aspect ratio, so the default
  // resolution is returned.
  if (!p.present || p.unit != 1 || p.x == 0 || p.y == 0) return {};
  const double metre = static_cast<double>(0.0254F);
  auto axis = [&](std::uint32_t ppm) {
    const double dpi = ppm * metre;
    const double r = std::round(dpi);
    // Whole dpi values are restored when they lead back to the stored number. 11811 per metre is
    // about 299.9994 dpi; 300 dpi converts back to 11811, so 300 is used. 11800 gives about
    // 299.72, and as 300 does not lead back to it, the fraction stays.
    return static_cast<float>(std::round(r / metre) == ppm ? r : dpi);
  };
  return Resolution::dpi(axis(p.x), axis(p.y));
}

// What the header and set-up established, handed on to read_png_image. reader and file are
// borrowed from the caller. rows_done counts rows that are read and already byte-swapped, and
// pixels is expected to have buffer_bytes reserved.
struct PngReadState {
  png_codec::Reader* reader = nullptr;
  std::span<const std::uint8_t> file;
  std::uint32_t width = 0, height = 0;
  ChannelLayout layout = ChannelLayout::Gray;
  SampleType sample_type = SampleType::U8;
  std::uint64_t row_bytes = 0;
  std::uint64_t buffer_bytes = 0;
  std::uint64_t rows_done = 0;
  std::vector<std::uint8_t> pixels;
  bool interlaced = false;
  std::uint64_t image_count = 1;
  png_text::TextLists texts;
  std::uint64_t text_budget = 0;
  std::uint64_t max_alloc = 0;
  bool image_done = false;
  bool finished = false;
};

std::expected<DecodedImage, ImageError> read_png_image(PngReadState& s) {
  if (s.finished) return std::unexpected(malformed("the image was already decoded"));
  png_codec::Reader& reader = *s.reader;
  if (s.interlaced) {
    // Interlaced passes write to rows all over the image, so the full buffer must exist first. The
    // row pointers below stay valid because it is not resized until the read is over.
    s.pixels.resize(static_cast<std::size_t>(s.buffer_bytes));
    std::vector<std::uint8_t*> rows(s.height);
    for (std::uint32_t r = 0; r < s.height; ++r) rows[r] = s.pixels.data() + r * s.row_bytes;
    if (!png_codec::read_image(reader, rows.data())) return std::unexpected(map_png_error(reader));
    s.pixels.resize(static_cast<std::size_t>(s.row_bytes * s.height));
    s.rows_done = s.height;
    if (s.sample_type == SampleType::U16) swap16(s.pixels);
  } else {
    for (std::uint64_t r = s.rows_done; r < s.height; ++r) {
      const auto offset = base::checked_mul(r, s.row_bytes);
      const auto end = offset ? base::checked_add(*offset, s.row_bytes) : std::nullopt;
      if (!end) return std::unexpected(malformed("image too large"));
      if (*end > s.buffer_bytes) return std::unexpected(malformed("the image data is longer than the image"));
      // Grows by one row at a time inside the reserved memory: with 30 bytes per row, row 2 starts
      // at 60 and the size becomes 90. Rows beyond a failure are not even zero-filled.
      s.pixels.resize(static_cast<std::size_t>(*end));
      if (!png_codec::read_row(reader, s.pixels.data() + *offset)) return std::unexpected(map_png_error(reader));
      if (s.sample_type == SampleType::U16) {
        swap16(std::span<std::uint8_t>(s.pixels).subspan(static_cast<std::size_t>(*offset),
                                                          static_cast<std::size_t>(s.row_bytes)));
      }
      s.rows_done = r + 1;
    }
    s.pixels.resize(static_cast<std::size_t>(s.row_bytes * s.height));
  }
  // The chunks after the image data: damage there is tolerated, the memory
  // limit is not.
  const bool tail_read = png_codec::read_end(reader);
  if (!tail_read && png_codec::memory_limit_hit(reader)) {
    return std::unexpected(image_error_limit("PNG decoder memory limit"));
  }
  // Taken after read_end so that the scan covers text behind the image data as well. If the file
  // ran short, this is its full length.
  const std::size_t scan_end = png_codec::position(reader);
  s.text_budget = s.max_alloc;
  s.image_done = true;
  // read_header told libpng to skip the text chunks, so they are read here from the file bytes,
  // starting after the signature. An error in this scan fails the whole decode, unlike damage met
  // by read_end.
  if (auto ok = png_text::scan_text_chunks(s.file, 8, scan_end, s.text_budget, s.texts); !ok) {
    return std::unexpected(ok.error());
  }
  s.finished = true;

  auto image = check_image_size(s.width, s.height, s.layout, s.sample_type, std::move(s.pixels));
  if (!image) return image;
  // Copied, because the views belong to the reader, which is destroyed when decode_png_route
  // returns. Both are fetched after read_end so that late chunks count.
  if (const auto icc = png_codec::icc_profile(reader); !icc.empty()) image->icc_profile.emplace(icc.begin(), icc.end());
  if (const auto exif = png_codec::exif(reader); !exif.empty()) image->metadata.exif.emplace(exif.begin(), exif.end());
  image->metadata.resolution = png_resolution(png_codec::physical(reader));
  auto& properties = image->metadata.text_properties;
  // Properties are grouped list by list, so their order need not be that of the file.
  for (auto* list : {&s.texts.text, &s.texts.compressed, &s.texts.international}) {
    for (auto& entry : *list) properties.push_back(std::move(entry));
  }
  image->metadata.xmp = std::move(s.texts.xmp);
  if (s.image_count >= 2) {
    // The note holds a flag and a 32-bit count. An image count of 4294967296, reachable with the
    // largest frame number plus a separate default image, is noted as flag 0 and 0xFFFFFFFF.
    const bool fits = s.image_count <= 0xFFFFFFFFULL;
    image->notes.push_back(FidelityNote{FidelityNoteKind::FirstFrameOnly, ImageFormat::Png,
                                        {fits ? 1U : 0U, fits ? static_cast<std::uint32_t>(s.image_count)
                                                              : 0xFFFFFFFFU,
                                         0, 0}});
  }
  return image;
}

}  // namespace

// The checks run from cheap to costly: header, dimensions, expansion, predicted layout, then
// libpng's row set-up, and last the pixel buffer. Keep that order, so that an oversized image is
// refused before memory is taken for it.
std::expected<DecodedImage, ImageError> decode_png_route(std::span<const std::uint8_t> bytes,
                                                         const DecodeLimits& limits) {
  png_codec::ReaderPtr reader = png_codec::open_reader(bytes, limits.max_alloc);
  png_codec::Header header;
  if (!png_codec::read_header(*reader, header)) return std::unexpected(map_png_error(*reader));
  if (auto ok = check_dimensions(limits, header.width, header.height); !ok) return std::unexpected(ok.error());
  // Samples per pixel as stored in the file, before expansion; a palette image has one index per
  // pixel.
  const std::uint64_t raw_samples = header.color_type == png_rgb         ? 3
                                    : header.color_type == png_gray_alpha ? 2
                                    : header.color_type == png_rgb_alpha  ? 4
                                                                          : 1;
  const std::uint64_t raw_bits = base::saturating_mul<std::uint64_t>(
      base::saturating_mul<std::uint64_t>(std::uint64_t{header.width} * header.height, raw_samples),
      static_cast<std::uint64_t>(header.bit_depth));
  // Bits are rounded up to bytes: 10 by 10 pixels at 1 bit are 100 bits, so 12 + 1 = 13 bytes. The
  // saturating products keep an overflow large, where wrapping could make it look small.
  if (auto ok = check_expansion(raw_bits / 8 + (raw_bits % 8 != 0 ? 1 : 0), bytes.size(), 1100); !ok) {
    return std::unexpected(ok.error());
  }
  // The output layout is known from the header: the pixel buffer is checked
  // against the limits before the codec sets up its row buffers.
  const SampleType predicted_type = header.bit_depth == 16 ? SampleType::U16 : SampleType::U8;
  if (auto ok = check_decode_limits(limits, header.width, header.height, expected_layout(header), predicted_type);
      !ok) {
    return std::unexpected(ok.error());
  }
  png_codec::Output output;
  if (!png_codec::start_output(*reader, output)) return std::unexpected(map_png_error(*reader));
  const auto buffer_bytes = base::checked_mul<std::uint64_t>(output.row_bytes, header.height);
  if (!buffer_bytes) return std::unexpected(image_error_limit("PNG decoder memory limit"));

  PngReadState state;
  state.reader = reader.get();
  state.file = bytes;
  state.image_count = png_image_count(bytes);
  switch (output.color_type) {
    case png_gray: state.layout = ChannelLayout::Gray; break;
    case png_gray_alpha: state.layout = ChannelLayout::GrayA; break;
    case png_rgb: state.layout = ChannelLayout::Rgb; break;
    case png_rgb_alpha: state.layout = ChannelLayout::Rgba; break;
    default: return std::unexpected(malformed("palette was not expanded"));
  }
  if (output.bit_depth == 8) {
    state.sample_type = SampleType::U8;
  } else if (output.bit_depth == 16) {
    state.sample_type = SampleType::U16;
  } else {
    const char* depth = output.bit_depth == 1 ? "One" : output.bit_depth == 2 ? "Two" : "Four";
    return std::unexpected(malformed(fmt::format("unexpected output bit depth {}", depth)));
  }
  state.width = header.width;
  state.height = header.height;
  state.row_bytes = output.row_bytes;
  state.interlaced = header.interlaced;
  state.max_alloc = limits.max_alloc;
  // Repeats the limit check with the layout and sample type libpng actually reports, in case they
  // differ from the prediction.
  if (auto ok = check_decode_limits(limits, state.width, state.height, state.layout, state.sample_type); !ok) {
    return std::unexpected(ok.error());
  }
  if (state.width == 0 || state.height == 0) return std::unexpected(malformed("the image is empty"));
  const auto rows_total = base::checked_mul<std::uint64_t>(state.row_bytes, state.height);
  if (!rows_total || *rows_total > *buffer_bytes) return std::unexpected(malformed("image too large"));
  state.buffer_bytes = *buffer_bytes;
  // Reserving up front turns a failed allocation into an error value, and the resizes in
  // read_png_image then stay within this capacity.
  if (!try_reserve(state.pixels, static_cast<std::size_t>(state.buffer_bytes))) {
    return std::unexpected(image_error_limit(fmt::format("cannot allocate {} bytes for the image", state.buffer_bytes)));
  }
  return read_png_image(state);
}

}  // namespace varnosta::image
