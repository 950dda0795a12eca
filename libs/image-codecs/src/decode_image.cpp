/*
 * Turns the bytes of one image file, whose format the caller already knows, into a finished
 * DecodedImage. decode_image turns away formats without a decoder, hands the bytes to the codec
 * that route picks, and fills in a missing resolution from the metadata. It then works out the
 * orientation and passes it with the image to finish_decoded_image. The functions share no state,
 * and errors from a codec go back to the caller unchanged.
 */
#include "image-codecs/decode_image.hpp"

#include "image-codecs/image_metadata.hpp"
#include "image-codecs/orientation.hpp"
#include "image-codecs/tiff.hpp"

#include "codecs/codec_routes.hpp"
#include "routes.hpp"

namespace varnosta::image {

namespace {

// Formats whose decoders this build does not have yet.
std::expected<DecodedImage, ImageError> route_not_built(ImageFormat format) {
  return std::unexpected(image_error_unsupported(format, "decoding is not available in this build"));
}

std::expected<DecodedImage, ImageError> route(ImageFormat format, std::span<const std::uint8_t> bytes,
                                              const DecodeLimits& limits) {
  switch (format) {
    case ImageFormat::Png: return decode_png_route(bytes, limits);
    case ImageFormat::Jpeg: return decode_jpeg_route(bytes, limits);
    case ImageFormat::Tiff: return decode_tiff_route(bytes, limits);
    case ImageFormat::WebP: return decode_webp(bytes, limits);
    // One function serves these six formats, so it needs the format as an argument, which the
    // other decoders do not.
    case ImageFormat::Gif:
    case ImageFormat::Bmp:
    case ImageFormat::Tga:
    case ImageFormat::Ico:
    case ImageFormat::Qoi:
    case ImageFormat::Hdr: return decode_general_codec_route(format, bytes, limits);
    case ImageFormat::Pnm: return decode_pnm(bytes, limits);
    case ImageFormat::Xpm: return decode_xpm(bytes, limits);
    case ImageFormat::Pcx: return decode_pcx(bytes, limits);
    case ImageFormat::Iff: return decode_iff(bytes, limits);
    case ImageFormat::Dds: return decode_dds(bytes, limits);
    case ImageFormat::OpenExr: return decode_openexr_route(bytes, limits);
    case ImageFormat::Fits: return decode_fits(bytes, limits);
    case ImageFormat::Dpx: return decode_dpx(bytes, limits);
    case ImageFormat::Cineon: return decode_cineon(bytes, limits);
    case ImageFormat::Dicom: return decode_dicom(bytes, limits);
    case ImageFormat::Heif:
      return std::unexpected(image_error_unsupported(format, "HEIC/HEIF support isn't included in this build"));
    case ImageFormat::Jxl:
      return std::unexpected(
          image_error_unsupported(format, "JPEG XL reading is not yet available; export is supported"));
    default: return route_not_built(format);
  }
}

// The DPX and Cineon orientation codes 1 to 7 as Exif orientations.
std::uint16_t film_orientation(std::uint32_t code) {
  // Indexed by code minus one: code 1 gives 2 and code 5 gives map[4], which is 6. Code 0 and
  // codes above 7 count as upright, 1.
  static constexpr std::uint16_t map[] = {2, 4, 3, 5, 6, 8, 7};
  return code >= 1 && code <= 7 ? map[code - 1] : 1;
}

// DPX, Cineon and TIFF orientations are read from the file bytes; the default case relies on the
// Exif block the decoder left in the metadata. Without usable information the result is 1, which
// means upright.
std::uint16_t orientation_of(ImageFormat format, std::span<const std::uint8_t> bytes, const DecodedImage& image) {
  switch (format) {
    case ImageFormat::Dpx: {
      // The orientation is a two-byte field at 768 and 769, so 770 bytes are the least that can be
      // read.
      if (bytes.size() < 770) return 1;
      const bool big = bytes[0] == 'S' && bytes[1] == 'D' && bytes[2] == 'P' && bytes[3] == 'X';
      const bool little = bytes[0] == 'X' && bytes[1] == 'P' && bytes[2] == 'D' && bytes[3] == 'S';
      if (!big && !little) return 1;
      // The order of the magic letters tells the byte order: after SDPX the bytes 0, 5 mean code
      // 5, after XPDS the bytes 5, 0 do.
      const std::uint32_t v = big ? (bytes[768] << 8 | bytes[769]) : (bytes[769] << 8 | bytes[768]);
      return film_orientation(v);
    }
    case ImageFormat::Cineon: return bytes.size() >= 193 ? film_orientation(bytes[192]) : 1;
    case ImageFormat::Heif: return 1;
    case ImageFormat::Tiff: return tiff_page_orientation(bytes);
    default: return image.metadata.exif ? exif_orientation(*image.metadata.exif) : 1;
  }
}

}  // namespace

std::expected<DecodedImage, ImageError> decode_image(ImageFormat format, std::span<const std::uint8_t> bytes,
                                                     const DecodeLimits& limits) {
  // HEIF and JPEG XL pass this check even when they are not decodable, so that route can answer
  // with their own messages instead of this general one.
  if (!format_capabilities(format).decodable && format != ImageFormat::Heif && format != ImageFormat::Jxl) {
    return std::unexpected(image_error_unsupported(format, "decoding is not available for this format"));
  }
  auto image = route(format, bytes, limits);
  if (!image) return image;
  // The TIFF decoder sets the resolution of its page itself.
  if (format != ImageFormat::Tiff && !image->metadata.resolution.present()) {
    // XMP takes precedence, and Exif is consulted only when XMP yields no resolution. If neither
    // does, the resolution stays absent.
    Resolution found;
    if (image->metadata.xmp) found = xmp_resolution(*image->metadata.xmp);
    if (!found.present() && image->metadata.exif) found = exif_resolution(*image->metadata.exif);
    image->metadata.resolution = found;
  }
  // This has to come before the move below, because the default case still reads the image's
  // metadata.
  const std::uint16_t orientation = orientation_of(format, bytes, *image);
  return finish_decoded_image(std::move(*image), orientation, limits);
}

}  // namespace varnosta::image
