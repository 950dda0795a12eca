// The encoding front: the layout and sample type a format gets, PNG through
// the PNG encoder, JPEG through libjpeg-turbo with our metadata segments.
#include "image-codecs/encode_image.hpp"

#include "image-codecs/convert_image.hpp"
#include "image-codecs/exif_export.hpp"
#include "image-codecs/image_metadata.hpp"

#include "jpeg_codec.hpp"
#include "jpeg_segments.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace varnosta::image {

namespace {

// The explicit length of 29 keeps the closing zero byte, which is part of the identifier; built
// from the literal alone, the view would end before it.
constexpr std::string_view xmp_identifier{"http://ns.adobe.com/xap/1.0/\0", 29};
// A JPEG segment length is a 16-bit number that counts its own two bytes, which leaves 65535 - 2 =
// 65533 for the payload.
constexpr std::size_t max_segment = 65533;
// The room for the packet once the identifier is in: 65533 - 29.
constexpr std::size_t max_trimmed_xmp = 65504;
// The room for profile data after the 14-byte ICC header of each segment: 65533 - 14.
constexpr std::size_t icc_piece = 65519;
// The piece number and the total are written as single bytes, so this cap must not go above 255.
constexpr std::size_t max_icc_pieces = 254;
constexpr int app0 = 0xE0, app1 = 0xE1, app2 = 0xE2;

bool listed(std::span<const ChannelLayout> list, ChannelLayout l) {
  return std::find(list.begin(), list.end(), l) != list.end();
}

// Prefers the image's own layout, less its alpha if the format cannot keep it. Failing that, Gray,
// Cmyk and Lab go to the RGB layout with the same alpha state: CmykA becomes Rgba where the format
// keeps alpha and lists Rgba.
ChannelLayout target_layout(ChannelLayout layout, const FormatCapabilities& caps) {
  const ChannelLayout own = caps.keeps_alpha ? layout : without_alpha(layout);
  if (listed(caps.layouts, own)) return own;
  const ChannelLayout base = without_alpha(own);
  if (base == ChannelLayout::Gray || base == ChannelLayout::Cmyk || base == ChannelLayout::Lab) {
    const ChannelLayout rgb = has_alpha(own) ? ChannelLayout::Rgba : ChannelLayout::Rgb;
    if (listed(caps.layouts, rgb)) return rgb;
  }
  // Rgb comes first here, so an Rgba image loses its alpha if the format lists only Rgb, while an
  // Rgb image gains one if only Rgba is listed.
  if (listed(caps.layouts, ChannelLayout::Rgb)) return ChannelLayout::Rgb;
  if (listed(caps.layouts, ChannelLayout::Rgba)) return ChannelLayout::Rgba;
  return caps.layouts.empty() ? ChannelLayout::Rgb : caps.layouts.front();
}

SampleType target_sample_type(SampleType type, const FormatCapabilities& caps) {
  auto has = [&](SampleType t) { return std::find(caps.sample_types.begin(), caps.sample_types.end(), t) != caps.sample_types.end(); };
  if (has(type)) return type;
  using S = SampleType;
  // One row for each source type, in the order U8, U16, F16, F32, holding the substitutes from
  // best to worst. An F16 image offered only U8 and U16 thus becomes U16.
  static constexpr S orders[4][3] = {
      {S::U16, S::F32, S::F16}, {S::F32, S::U8, S::F16}, {S::F32, S::U16, S::U8}, {S::F16, S::U16, S::U8}};
  const auto& order = orders[static_cast<std::size_t>(type) & 3];
  for (S t : order) {
    if (has(t)) return t;
  }
  return caps.sample_types.empty() ? S::U8 : caps.sample_types.front();
}

// Leaves out the colon, so the backward scan in trim_xmp_for_jpeg stays within one prefix. Only
// ASCII counts: an element whose prefix has other characters is not recognised and stays in the
// packet.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

std::vector<std::uint8_t> with_prefix(std::string_view prefix, std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out(prefix.begin(), prefix.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The encoded file without its first JFIF segment (CMYK files carry none).
void drop_jfif_segment(std::vector<std::uint8_t>& file) {
  std::optional<jpeg_segments::Segment> jfif;
  jpeg_segments::walk(file, [&](const jpeg_segments::Segment& s) {
    // The size test must come first, since memcmp reads five bytes, the zero after the letters
    // included.
    if (s.code == app0 && s.payload.size() >= 5 && std::memcmp(s.payload.data(), "JFIF\0", 5) == 0) jfif = s;
    return !jfif;
  });
  if (jfif) {
    file.erase(file.begin() + static_cast<std::ptrdiff_t>(jfif->at),
               file.begin() + static_cast<std::ptrdiff_t>(jfif->at + jfif->length));
  }
}

// Rounds to the nearest whole number and caps it at the 16-bit field: 71.6 gives 72, 70000 gives
// 65535. The caller's test for at least 1 also keeps NaN away from the cast.
std::uint16_t density(float v) {
  const float r = std::round(v);
  return static_cast<std::uint16_t>(std::clamp(r, 0.0F, 65535.0F));
}

std::expected<std::vector<std::uint8_t>, ImageError> encode_jpeg(const DecodedImage& source, ChannelLayout layout,
                                                                 SampleType sample_type, const EncodeOptions& options) {
  // Holds the converted image for the whole call, because the reference below may point into it.
  // Metadata and profile are also taken through that reference, so a conversion has to carry them
  // along.
  std::optional<DecodedImage> converted;
  if (source.layout() != layout || source.sample_type() != sample_type) {
    converted = convert_image(source, layout, sample_type);
  }
  const DecodedImage& image = converted ? *converted : source;
  jpeg_codec::EncodeSettings s;
  switch (image.layout()) {
    case ChannelLayout::Gray: s.colour = jpeg_codec::Colour::Gray; break;
    case ChannelLayout::Rgb: s.colour = jpeg_codec::Colour::Rgb; break;
    case ChannelLayout::Cmyk: s.colour = jpeg_codec::Colour::Cmyk; break;
    default:
      return std::unexpected(
          image_error_encode(ImageFormat::Jpeg, fmt::format("unsupported layout {}", layout_name(image.layout()))));
  }
  s.width = image.width();
  s.height = image.height();
  s.quality = std::clamp<int>(options.jpeg_quality, 1, 100);
  // Must be set before optimized, which depends on it. Gray has no chroma, and CMYK is kept at
  // full resolution.
  s.subsampled = options.chroma_subsampling && image.layout() == ChannelLayout::Rgb;
  s.progressive = options.jpeg_mode == 2;
  // Mode 2 always optimizes, mode 1 only without subsampling: an Rgb image in mode 1 with
  // chroma_subsampling on is not optimized.
  s.optimized = options.jpeg_mode == 2 || (options.jpeg_mode == 1 && !s.subsampled);

  // The segments own their bytes here; the codec borrows them.
  std::vector<std::vector<std::uint8_t>> payloads;
  // markers[i] belongs to payloads[i], so the two lists must grow together. Their order is the
  // order in which the segments reach the codec.
  std::vector<int> markers;
  const ImageMetadata& m = image.metadata;
  const Resolution& res = m.resolution;
  if (options.keep_metadata) {
    std::optional<std::vector<std::uint8_t>> exif_segment;
    // CMYK output loses its JFIF segment at the end, and the density with it, so the resolution
    // goes into Exif, even into a new block if the image has none. Other layouts put it in the
    // density fields too.
    if (image.layout() == ChannelLayout::Cmyk) {
      if (m.exif) {
        exif_segment = jpeg_exif_segment(*m.exif, res);
      } else if (res.present() && std::isfinite(res.x) && std::isfinite(res.y) && res.x >= 1 && res.y >= 1 &&
                 res.x <= 1000000 && res.y <= 1000000) {
        exif_segment = jpeg_exif_segment({}, res);
      }
    } else {
      if (res.present() && res.x >= 1 && res.y >= 1) {
        s.density = true;
        s.density_x = density(res.x);
        s.density_y = density(res.y);
      }
      if (m.exif) {
        const std::vector<std::uint8_t> block = prepare_exif_for_export(*m.exif, res, false);
        // The six-byte Exif header is added only if the block does not already start with it; two
        // headers would hide the TIFF data from readers.
        auto payload = block.size() >= 6 && std::memcmp(block.data(), "Exif\0\0", 6) == 0
                           ? block
                           : with_prefix(std::string_view("Exif\0\0", 6), block);
        // An Exif block too large for one segment is left out, and the image is still written.
        if (payload.size() <= max_segment) exif_segment = std::move(payload);
      }
    }
    if (exif_segment) {
      payloads.push_back(std::move(*exif_segment));
      markers.push_back(app1);
    }
    if (m.xmp) {
      std::string packet = prepare_xmp_for_export(*m.xmp, res);
      // The identifier shares the segment with the packet, so it counts towards the size. Trimming
      // is tried only when the full packet does not fit, and a packet still too long afterwards is
      // omitted.
      bool fits = xmp_identifier.size() + packet.size() <= max_segment;
      if (!fits) {
        packet = trim_xmp_for_jpeg(packet);
        fits = packet.size() <= max_trimmed_xmp;
      }
      if (fits) {
        payloads.push_back(with_prefix(xmp_identifier, as_bytes(packet)));
        markers.push_back(app1);
      }
    }
  }
  if (options.embed_icc && image.icc_profile && !image.icc_profile->empty()) {
    const std::vector<std::uint8_t>& icc = *image.icc_profile;
    // Rounds up: a profile of 70000 bytes needs 2 pieces, the first with 65519 bytes and the
    // second with the remaining 4481.
    const std::size_t pieces = (icc.size() + icc_piece - 1) / icc_piece;
    // An oversized profile fails the whole encoding, unlike oversized Exif or XMP, which is
    // dropped.
    if (pieces > max_icc_pieces) {
      return std::unexpected(image_error_encode(
          ImageFormat::Jpeg, fmt::format("ICC profile exceeds maximum allowed data length: {}", icc.size())));
    }
    for (std::size_t k = 0; k < pieces; ++k) {
      // Pieces are numbered from 1 and each carries the total, which is how a reader puts the
      // profile together again.
      std::vector<std::uint8_t> payload = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0,
                                           static_cast<std::uint8_t>(k + 1), static_cast<std::uint8_t>(pieces)};
      const std::size_t at = k * icc_piece;
      payload.insert(payload.end(), icc.begin() + static_cast<std::ptrdiff_t>(at),
                     icc.begin() + static_cast<std::ptrdiff_t>(std::min(icc.size(), at + icc_piece)));
      payloads.push_back(std::move(payload));
      markers.push_back(app2);
    }
  }
  std::vector<jpeg_codec::Segment> segments;
  // The segments refer to payloads, which must therefore stay alive and unchanged until encode
  // returns.
  for (std::size_t i = 0; i < payloads.size(); ++i) segments.push_back({markers[i], payloads[i]});

  // CMYK is written as plain Adobe CMYK, whose samples are stored inverted:
  // decoders invert them back.
  std::vector<std::uint8_t> inverted;
  // Points either at the image or at the inverted copy. The copy is declared outside the branch so
  // that it outlives it, and the source pixels are never modified.
  const std::uint8_t* pixels = image.pixels().data();
  if (image.layout() == ChannelLayout::Cmyk) {
    inverted.assign(image.pixels().begin(), image.pixels().end());
    for (std::uint8_t& v : inverted) v = static_cast<std::uint8_t>(255 - v);
    pixels = inverted.data();
  }
  std::vector<std::uint8_t> out;
  std::string error;
  if (!jpeg_codec::encode(s, pixels, segments, out, error)) {
    return std::unexpected(image_error_encode(ImageFormat::Jpeg, error));
  }
  if (image.layout() == ChannelLayout::Cmyk) drop_jfif_segment(out);
  return out;
}

}  // namespace

// Shrinks an XMP packet by cutting out the DocumentAncestors and TextLayers elements, whatever
// their namespace prefix. It works on plain text in one pass per name, the second on the result of
// the first. An element whose end cannot be found is kept, so the result may still be too long and
// the caller checks it again.
std::string trim_xmp_for_jpeg(std::string_view xmp) {
  std::string text(xmp);
  for (std::string_view name : {std::string_view("DocumentAncestors"), std::string_view("TextLayers")}) {
    std::string out;
    // Text before copied has been either written to out or cut; from is where the next search
    // begins.
    std::size_t copied = 0, from = 0;
    std::string needle(1, ':');
    needle.append(name);
    while (true) {
      const std::size_t colon = text.find(needle, from);
      if (colon == std::string::npos) break;
      // Moving past the colon first lets every continue below make progress instead of finding the
      // same match again.
      from = colon + 1;
      std::size_t start = colon;
      while (start > 0 && is_name_char(text[start - 1])) --start;
      // Accepts only an opening tag with a prefix. In an end tag a slash precedes the prefix, and
      // before an attribute there is white space, so both are passed over.
      if (start == colon || start == 0 || text[start - 1] != '<') continue;
      --start;
      const std::size_t after = colon + needle.size();
      if (after >= text.size()) break;
      const char c = text[after];
      // The name has to end here; a longer name that merely begins with TextLayers is not a match.
      if (c != '>' && c != '/' && c != ' ' && c != '\t' && c != '\r' && c != '\n') continue;
      const std::size_t close = text.find('>', after);
      if (close == std::string::npos) break;
      std::size_t end = std::string::npos;
      // A self-closing element has no end tag and ends at this bracket.
      if (text[close - 1] == '/') {
        end = close + 1;
      } else {
        std::string end_tag = "</";
        // Repeats the prefix of the opening tag. With start at 10 and the colon at 13, it copies
        // the 13 - 10 - 1 = 2 characters from 11 on.
        end_tag.append(text, start + 1, colon - start - 1);
        end_tag.append(needle);
        for (std::size_t at = text.find(end_tag, close); at != std::string::npos; at = text.find(end_tag, at + 1)) {
          const std::size_t tail = at + end_tag.size();
          std::size_t p = tail;
          while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r' || text[p] == '\n')) ++p;
          // White space before the bracket is allowed. Anything else means a longer name, and the
          // search goes on.
          if (p < text.size() && text[p] == '>') {
            end = p + 1;
            break;
          }
        }
        if (end == std::string::npos) continue;  // no end tag: the element stays
      }
      if (start < copied) continue;
      out.append(text, copied, start - copied);
      copied = end;
      from = end;
    }
    // Adds what follows the last cut, or the whole text if nothing was cut.
    out.append(text, copied, std::string::npos);
    text = std::move(out);
  }
  return text;
}

// Checks the request, then settles layout and sample type from the format's capabilities, so the
// encoders get a pair chosen for that format. The checks come first so that no conversion is done
// for an image that cannot be written.
std::expected<std::vector<std::uint8_t>, ImageError> encode_image(const DecodedImage& image, ImageFormat format,
                                                                  const EncodeOptions& options) {
  const FormatCapabilities caps = format_capabilities(format);
  if (!caps.encodable || (format != ImageFormat::Png && format != ImageFormat::Jpeg)) {
    return std::unexpected(image_error_unsupported(format, "encoding is not available in this build"));
  }
  if (image.width() == 0 || image.height() == 0) {
    return std::unexpected(image_error_invalid("cannot encode an empty image"));
  }
  // JPEG stores width and height as 16-bit numbers.
  if (format == ImageFormat::Jpeg && (image.width() > 65535 || image.height() > 65535)) {
    return std::unexpected(image_error_encode(ImageFormat::Jpeg, fmt::format("dimensions exceed {}x{}", 65535, 65535)));
  }
  const ChannelLayout layout = target_layout(image.layout(), caps);
  const SampleType sample_type = target_sample_type(image.sample_type(), caps);
  if (format == ImageFormat::Png) return encode_png(image, sample_type, layout, options);
  return encode_jpeg(image, layout, sample_type, options);
}

}  // namespace varnosta::image
