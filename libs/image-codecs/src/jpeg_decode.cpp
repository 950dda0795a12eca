// The JPEG route of decode_image: the metadata and the scan-data walk are
// ours; 8-bit Huffman files go to libjpeg-turbo, the other codings to the
// library's own decoder.
#include "routes.hpp"

#include "image-codecs/image_metadata.hpp"
#include "image-codecs/jpeg_image.hpp"

#include "jpeg_codec.hpp"
#include "jpeg_segments.hpp"

#include "jpeg/jpeg.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <variant>

namespace varnosta::image {

namespace {

// A progressive file with more scans than this is refused, as libjpeg-turbo
// advises for untrusted input: each scan re-reads the whole image.
constexpr int max_progressive_scans = 500;

// The length is given explicitly because a string_view built from a plain literal would stop at
// the NUL, which belongs to the identifier: 34 characters and the NUL make 35.
constexpr std::string_view extended_xmp_identifier{"http://ns.adobe.com/xmp/extension/\0", 35};

// JPEG stores lengths and sizes high byte first: 0x01 0x02 reads as 258. The caller must make sure
// that two bytes are there.
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

struct ScanData {
  bool any_scan = false;
  std::uint64_t bytes = 0;  // entropy-coded bytes of all scans
  // Starts as true and is cleared only when the walk meets the end-of-image marker, so every early
  // exit counts as truncated.
  bool truncated = true;
};

// Walks the markers and the entropy-coded data of every scan.
ScanData walk_scan_data(std::span<const std::uint8_t> b) {
  ScanData out;
  // Skips the two bytes of the start-of-image marker without checking them. Input of two bytes or
  // fewer does not enter the loop.
  std::size_t pos = 2;
  const std::size_t n = b.size();
  while (pos < n) {
    if (b[pos] != 0xFF) {
      ++pos;
      continue;
    }
    if (pos + 1 >= n) break;
    const std::uint8_t code = b[pos + 1];
    if (code == 0xD9) {
      out.truncated = false;
      break;
    }
    // Extra 0xFF bytes may pad the front of a marker, so step one byte and let the next 0xFF be
    // tried as its start.
    if (code == 0xFF) {
      ++pos;
      continue;
    }
    // These markers stand alone with no length field; reading one would take unrelated bytes for a
    // length.
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
      pos += 2;
      continue;
    }
    // Ensures that the two length bytes exist and that n - pos - 2 below cannot wrap around.
    if (n - pos < 4) break;
    const std::size_t length = be16(b.data() + pos + 2);
    // The length counts its own two bytes but not the marker, so less than 2 is malformed. FF E0
    // 00 10 has length 16 and moves pos on by 18.
    if (length < 2 || length > n - pos - 2) break;
    pos += 2 + length;
    if (code != 0xDA) continue;
    out.any_scan = true;
    const std::size_t start = pos;
    while (pos < n) {
      if (b[pos] == 0xFF && pos + 1 < n) {
        const std::uint8_t next = b[pos + 1];
        // Inside a scan, FF 00 is a stuffed data byte, FF FF is padding and FF D0 to FF D7 are
        // restart markers, so these stay part of the data. Another marker ends the scan and is
        // left at pos for the outer loop, which may find a further scan there.
        if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) break;
      } else if (b[pos] == 0xFF) {
        pos = n;  // ends inside the entropy-coded data
        break;
      }
      ++pos;
    }
    // Stuffed zeros and restart markers are counted too, so this is the stored size of the scan
    // and not its pure payload.
    out.bytes += std::min(pos, n) - start;
    if (pos >= n) break;
  }
  return out;
}

// The file without its extended-XMP segments (before the first scan).
std::vector<std::uint8_t> without_extended_xmp(std::span<const std::uint8_t> b, bool& changed) {
  std::vector<std::uint8_t> out;
  changed = false;
  std::size_t copied = 0;
  // Copies the stretches between dropped segments. With drops at 100 to 150 and 150 to 210, the
  // first copies bytes 0 to 99, the second copies nothing, and the tail from 210 follows after the
  // walk.
  jpeg_segments::walk(b, [&](const jpeg_segments::Segment& s) {
    if (s.code == 0xE1 && s.payload.size() >= extended_xmp_identifier.size() &&
        std::memcmp(s.payload.data(), extended_xmp_identifier.data(), extended_xmp_identifier.size()) == 0) {
      out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(copied), b.begin() + static_cast<std::ptrdiff_t>(s.at));
      copied = s.at + s.length;
      changed = true;
    }
    return true;
  });
  // Without a match the result stays empty and changed stays false, so the caller must go on with
  // the original bytes.
  if (changed) out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(copied), b.end());
  return out;
}

// Arithmetic, lossless and non-8-bit DCT frames: the library's own decoder.
std::expected<DecodedImage, ImageError> decode_with_own_decoder(std::span<const std::uint8_t> bytes,
                                                                const DecodeLimits& limits,
                                                                const JpegMetadata& metadata,
                                                                const ScanData& scans) {
  if (scans.bytes == 0) return std::unexpected(image_error_new(ImageFormat::Jpeg, "the file has no scan data"));
  // Stops a short broken file from claiming a huge frame before the decoder allocates for it. A
  // truncated 4096x4096 frame needs at least 16777216 / 2048 = 8192 bytes of scan data. Here
  // complete files are exempt, unlike in decode_with_library.
  if (scans.truncated && metadata.frame_found &&
      scans.bytes < std::uint64_t{metadata.width} * metadata.height / 2048) {
    return std::unexpected(
        image_error_new(ImageFormat::Jpeg, "the truncated scan is too short for the frame it declares"));
  }
  auto decoded = jpeg::decode_jpeg(bytes, jpeg::JpegLimits{limits.max_pixels, limits.max_alloc},
                                   metadata.adobe_present, metadata.adobe_transform);
  if (!decoded) return std::unexpected(image_error_from_jpeg(decoded.error()));
  return decoded_image_from_jpeg(std::move(*decoded));
}

// YCCK as read raw becomes CMYK: the inverse of the YCC transform of the
// (inverted) C, M and Y, and K inverted.
void ycck_to_cmyk(std::span<std::uint8_t> pixels) {
  // Rounding can land outside 0 to 255, and converting such a float to a byte is undefined, so the
  // clamp comes before the cast.
  auto clamp = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0F, 255.0F)); };
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    // All three values are read before the first write, because the pixel is overwritten in place.
    // 128 is the neutral chroma: (100, 128, 128, 50) becomes (100, 100, 100, 205).
    const float y = pixels[i], cb = pixels[i + 1] - 128.0F, cr = pixels[i + 2] - 128.0F;
    pixels[i] = clamp(y + 1.402F * cr);
    pixels[i + 1] = clamp(y - 0.344136F * cb - 0.714136F * cr);
    pixels[i + 2] = clamp(y + 1.772F * cb);
    pixels[i + 3] = static_cast<std::uint8_t>(255 - pixels[i + 3]);
  }
}

// 8-bit Huffman files (and whatever has no recognisable frame header):
// libjpeg-turbo with its default settings.
std::expected<DecodedImage, ImageError> decode_with_library(std::span<const std::uint8_t> bytes,
                                                            const DecodeLimits& limits, const ScanData& scans) {
  // The decoder reads straight from input, so copy has to outlive it. Being declared before
  // decoder, copy is also destroyed after it.
  bool stripped = false;
  const std::vector<std::uint8_t> copy = without_extended_xmp(bytes, stripped);
  const std::span<const std::uint8_t> input = stripped ? std::span<const std::uint8_t>(copy) : bytes;
  jpeg_codec::DecoderPtr decoder = jpeg_codec::open_decoder(input, limits.max_alloc, max_progressive_scans);
  // Tells a file that exceeds a bound from one that is broken, so callers can treat the two
  // differently. It reads the state left by the last failed call.
  const auto failure = [&] {
    if (jpeg_codec::limit_hit(*decoder)) return image_error_limit(jpeg_codec::error_message(*decoder));
    return image_error_from_string(ImageFormat::Jpeg, jpeg_codec::error_message(*decoder));
  };
  jpeg_codec::Header header;
  if (!jpeg_codec::read_header(*decoder, header)) return std::unexpected(failure());
  if (header.width == 0 || header.height == 0) {
    return std::unexpected(image_error_new(ImageFormat::Jpeg, "no dimensions"));
  }
  const ChannelLayout layout = header.colour == jpeg_codec::Colour::Gray  ? ChannelLayout::Gray
                               : header.colour == jpeg_codec::Colour::Rgb ? ChannelLayout::Rgb
                                                                          : ChannelLayout::Cmyk;
  // Has to precede the pixel allocation below, since width and height come straight from the file.
  if (auto ok = check_decode_limits(limits, header.width, header.height, layout, SampleType::U8); !ok) {
    return std::unexpected(ok.error());
  }
  // Applies to complete files as well as truncated ones; the flag only changes the wording. Frames
  // under 2048 pixels give a threshold of 0 and pass.
  if (scans.bytes < std::uint64_t{header.width} * header.height / 2048) {
    return std::unexpected(image_error_new(
        ImageFormat::Jpeg, fmt::format("{} is too short for the frame it declares",
                                       scans.truncated ? "the truncated scan" : "the scan data")));
  }
  std::vector<std::uint8_t> pixels(std::size_t{header.width} * header.height * channel_count(layout));
  if (!jpeg_codec::decode(*decoder, pixels.data())) return std::unexpected(failure());
  if (header.colour == jpeg_codec::Colour::Cmyk) {
    // Brings raw CMYK to the same polarity that ycck_to_cmyk produces, where K is likewise 255
    // minus the stored value.
    for (std::uint8_t& v : pixels) v = static_cast<std::uint8_t>(255 - v);
  } else if (header.colour == jpeg_codec::Colour::Ycck) {
    ycck_to_cmyk(pixels);
  }
  return check_image_size(header.width, header.height, layout, SampleType::U8, std::move(pixels));
}

}  // namespace

ImageError image_error_from_jpeg(const jpeg::JpegError& error) {
  switch (error.kind) {
    case jpeg::JpegErrorKind::Unsupported: return image_error_unsupported(ImageFormat::Jpeg, error.message);
    case jpeg::JpegErrorKind::LimitExceeded: return image_error_limit(error.message);
    // Leaves the switch for the general error below, which also serves as the fallback after it.
    case jpeg::JpegErrorKind::Malformed: break;
  }
  return image_error_new(ImageFormat::Jpeg, error.message);
}

std::expected<DecodedImage, ImageError> decoded_image_from_jpeg(jpeg::JpegImage image) {
  // Component counts other than 1 and 4 are taken as RGB.
  const ChannelLayout layout = image.components == 1   ? ChannelLayout::Gray
                               : image.components == 4 ? ChannelLayout::Cmyk
                                                       : ChannelLayout::Rgb;
  if (auto* u8 = std::get_if<std::vector<std::uint8_t>>(&image.samples)) {
    return check_image_size(image.width, image.height, layout, SampleType::U8, std::move(*u8));
  }
  const auto& u16 = std::get<std::vector<std::uint16_t>>(image.samples);
  std::vector<std::uint8_t> bytes16(u16.size() * 2);
  // Samples are copied in the machine's own byte order, two bytes each, so 3 samples fill 6 bytes.
  // The guard keeps memcpy from being given the null pointers that empty vectors may return.
  if (!u16.empty()) std::memcpy(bytes16.data(), u16.data(), bytes16.size());
  return check_image_size(image.width, image.height, layout, SampleType::U16, std::move(bytes16));
}

// Walks the scan data first, then reads the metadata, checks the declared frame against the
// allocation limit and only then picks a decoder. Both decoders get the same scan statistics. The
// metadata comes from the original bytes, so stripping extended XMP for libjpeg-turbo does not
// affect it.
std::expected<DecodedImage, ImageError> decode_jpeg_route(std::span<const std::uint8_t> bytes,
                                                          const DecodeLimits& limits) {
  const ScanData scans = walk_scan_data(bytes);
  if (!scans.any_scan) return std::unexpected(image_error_new(ImageFormat::Jpeg, "the file ends before any image data"));
  JpegMetadata metadata = read_jpeg_metadata(bytes);
  if (metadata.frame_found) {
    // A frame that declares 0 components is counted as 1, so the check does not work with a size
    // of zero.
    if (auto ok = check_alloc(limits, metadata.width, metadata.height, std::max<std::uint8_t>(metadata.components, 1));
        !ok) {
      return std::unexpected(ok.error());
    }
  }
  const auto frame = jpeg::probe_jpeg_frame(bytes);
  // first is the frame marker and second the sample precision. (0xC0, 8) and (0xC2, 8) go to
  // libjpeg-turbo, (0xC1, 12) and 0xC3 to the own decoder. Without a recognised frame the library
  // route is taken, and its header reading reports what is wrong.
  const bool own = frame && ((frame->first >= 0xC9 && frame->first <= 0xCB) || frame->first == 0xC3 ||
                             (frame->first >= 0xC0 && frame->first <= 0xC2 && frame->second != 8));
  auto image = own ? decode_with_own_decoder(bytes, limits, metadata, scans) : decode_with_library(bytes, limits, scans);
  if (!image) return image;
  // Attached only after a successful decode; metadata is not used again, so its buffers can be
  // moved.
  image->icc_profile = std::move(metadata.icc_profile);
  image->metadata.exif = std::move(metadata.exif);
  image->metadata.xmp = std::move(metadata.xmp);
  image->metadata.photoshop_resources = std::move(metadata.photoshop_resources);
  image->metadata.resolution = metadata.resolution;
  return image;
}

}  // namespace varnosta::image
