/*
 * Recognises a picture file by its first bytes and turns it into prepared images, which become the
 * pages of a new PDF or a single XObject in an existing document. JPEG and JPEG 2000 data is kept
 * encoded where it can be, while the other formats are decoded to samples, with transparency split
 * off as a soft mask. The format readers mostly fail with a plain text, to which images_to_pdf
 * adds the file name. Pixel and byte limits bound what a small file can ask for. Both ways out end
 * in add_image_xobject, which consumes the image, so its size and notes are read before that call.
 */
#include "create/images_to_pdf.hpp"

#include "jpeg_header.hpp"

#include "create/new_document.hpp"

#include "image-codecs/convert_image.hpp"
#include "image-codecs/decode_image.hpp"
#include "image-codecs/decoded_image.hpp"
#include "image-codecs/encode_image.hpp"
#include "image-codecs/image_error.hpp"
#include "image-codecs/image_format.hpp"
#include "image-codecs/orientation.hpp"
#include "image-codecs/tiff.hpp"
#include "jpeg/jpeg.hpp"
#include "tiff/tiff_ifd_entry.hpp"
#include "tiff/tiff_structure_reader.hpp"

#include "pdf/open_document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace varnosta::create {

namespace {

using pdf::ByteBuffer;
using pdf::CosDictionary;
using pdf::CosObject;
using Bytes = std::span<const std::uint8_t>;

// These 34 characters and the zero byte after them make the 35 bytes that extended_xmp_count asks
// for.
constexpr std::string_view extended_xmp = "http://ns.adobe.com/xmp/extension/";

// None of these four readers checks bounds; the caller must have made sure that all the bytes are
// there.
std::uint16_t be16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
std::uint32_t be32(Bytes b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint16_t le16(Bytes b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
std::uint32_t le32(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 3]} << 24);
}

// A span too short for the text gives false, so callers can test a signature without checking the
// size first.
bool starts(Bytes b, std::size_t at, std::string_view s) {
  return b.size() >= at + s.size() && std::memcmp(b.data() + at, s.data(), s.size()) == 0;
}

// The flag keep tells the decoder to leave the picture in its stored orientation; with false it
// comes back upright.
image::DecodeLimits limits(std::uint64_t pixels, std::uint64_t bytes, bool keep) {
  return image::DecodeLimits{pixels, bytes, 262144, 262144, keep};
}

// A page made from an image holds at most 256 Mi pixels, and its decoded
// samples at most 384 MiB: with the one split-off alpha plane and the
// compressed stream beside them, a page stays under 1 GiB however small the
// file that declares it. A paletted PNG of a few megabytes can otherwise ask
// for gigabytes.
constexpr std::uint64_t page_pixels = 268435456;
// For three bytes a pixel this is the tighter bound: it is reached at 134217728 pixels, half of
// page_pixels.
constexpr std::uint64_t page_bytes = 402653184;

// A JPEG that has to be decoded and encoded again is held to 64 Mi pixels, such as 8192 by 8192.
// One kept as it is may reach page_pixels.
const image::DecodeLimits turning_limits = limits(67108864, page_bytes, false);
// A JPEG re-encoded only for its coding keeps its stored orientation.
const image::DecodeLimits converting_limits = limits(67108864, page_bytes, true);
// TIFF pages are decoded with these limits too, and are turned upright in a second step.
const image::DecodeLimits png_limits = limits(page_pixels, page_bytes, true);
// BMP and GIF go through four bytes a pixel, so their pixel count is held to
// what those bytes allow.
const image::DecodeLimits raster_limits = limits(page_bytes / 4, page_bytes, false);
const image::DecodeLimits pcx_limits = limits(page_pixels, page_bytes, false);

// Width and Height are left out here because add_image_xobject sets them from the image.
CosDictionary image_dictionary(std::string_view space, int bits) {
  CosDictionary dict;
  pdf::dict_set(dict, "ColorSpace", CosObject::name(std::string(space)));
  pdf::dict_set(dict, "BitsPerComponent", CosObject::integer(bits));
  return dict;
}

// Unlike the picture's own dictionary, this one must be complete, sizes included:
// add_image_xobject stores it without adding to it.
CosDictionary soft_mask_dictionary(std::uint32_t width, std::uint32_t height) {
  CosDictionary dict;
  pdf::dict_set(dict, "Type", CosObject::name("XObject"));
  pdf::dict_set(dict, "Subtype", CosObject::name("Image"));
  pdf::dict_set(dict, "Width", CosObject::integer(width));
  pdf::dict_set(dict, "Height", CosObject::integer(height));
  pdf::dict_set(dict, "ColorSpace", CosObject::name("DeviceGray"));
  pdf::dict_set(dict, "BitsPerComponent", CosObject::integer(8));
  return dict;
}

using detail::JpegSegment;
using Segment = JpegSegment;

std::vector<Segment> header_segments(Bytes data) { return detail::jpeg_header_segments(data); }

std::size_t extended_xmp_count(const std::vector<Segment>& segments) {
  std::size_t count = 0;
  for (const auto& s : segments) {
    if (s.marker == 0xE1 && s.payload.size() >= 35 && starts(s.payload, 0, extended_xmp) &&
        s.payload[34] == 0) {
      ++count;
    }
  }
  return count;
}

// The first Exif segment decides. Whatever can't be read in it, such as a short payload, an
// unknown byte order or a bad directory, counts as orientation 1, which leaves the picture
// unturned.
std::uint16_t jpeg_exif_orientation(const std::vector<Segment>& segments) {
  for (const auto& s : segments) {
    if (s.marker != 0xE1 || !starts(s.payload, 0, std::string_view("Exif\0\0", 6))) continue;
    // The 6 bytes of the Exif signature and the 8 of the TIFF header are needed for the reads
    // below.
    if (s.payload.size() < 14) return 1;
    // Offsets inside Exif count from the TIFF header, so the signature has to be cut off before
    // the directory is looked up.
    const Bytes tiff = s.payload.subspan(6);
    const bool big = starts(tiff, 0, "MM");
    if (!big && !starts(tiff, 0, "II")) return 1;
    const std::uint32_t first = big ? be32(tiff, 4) : le32(tiff, 4);
    auto read = tiff::read_tiff_ifd(tiff, first, big, false, tiff::TiffReadLimits{});
    if (!read) return 1;
    return tiff::tiff_orientation(read->ifd.entries).value_or(1);
  }
  return 1;
}

// Gives dots per inch. Unit 2 is dots per centimetre, so 118 becomes 299.72; with other units the
// numbers are only a pixel shape and give nothing. The first JFIF segment decides.
std::optional<std::pair<double, double>> jfif_density(const std::vector<Segment>& segments) {
  for (const auto& s : segments) {
    if (s.marker != 0xE0 || s.payload.size() < 12 || !starts(s.payload, 0, std::string_view("JFIF\0", 5))) {
      continue;
    }
    const std::uint8_t units = s.payload[7];
    const double x = be16(s.payload, 8), y = be16(s.payload, 10);
    if (units == 1) return std::pair{x, y};
    if (units == 2) return std::pair{x * 2.54, y * 2.54};
    return std::nullopt;
  }
  return std::nullopt;
}

// What keeps a JPEG from going into the page as it is: PDF readers decode
// 8-bit DCT frames (sequential or progressive), and a 12-bit, lossless or
// hierarchical frame kept byte for byte leaves the page blank or black.
// Nothing for the frames they take, or for a file without a frame header.
std::optional<std::string> unreadable_coding(const std::vector<Segment>& segments) {
  const auto frame = std::find_if(segments.begin(), segments.end(),
                                  [](const Segment& s) { return detail::is_frame_marker(s.marker); });
  if (frame == segments.end() || frame->payload.empty()) return std::nullopt;
  const std::uint8_t marker = frame->marker;
  // C3 and CB are the lossless frames with Huffman and arithmetic coding. The differential frames
  // tested next belong to hierarchical files.
  if (marker == 0xC3 || marker == 0xCB) return "lossless";
  if ((marker >= 0xC5 && marker <= 0xC7) || marker >= 0xCD) return "hierarchical";
  // The first byte of a frame header is the sample precision, so a 12 here is reported as
  // "12-bit".
  if (frame->payload[0] != 8) return fmt::format("{}-bit", frame->payload[0]);
  return std::nullopt;
}

// Whether the end-of-image marker follows the header, whose segments end at
// `scan` (an Exif thumbnail in them holds markers of its own). Inside the
// entropy-coded data every FF byte is followed by 00 or a restart code, so
// FF D9 there is the marker itself.
bool has_end_marker(Bytes data, std::size_t scan) {
  const std::uint8_t end[2] = {0xFF, 0xD9};
  // A scan position past the end is pulled back to it, so the search runs over an empty range and
  // finds nothing.
  return std::search(data.begin() + static_cast<std::ptrdiff_t>(std::min(scan, data.size())), data.end(), end,
                     end + 2) != data.end();
}

// A file without its end marker is taken only when the decoder finds every
// block of the picture in it: a download cut short would otherwise give a
// page whose lower part is grey, answered as a success.
std::optional<std::string> cut_short(Bytes data) {
  const auto segments = header_segments(data);
  // The payloads are views into data, so subtracting the pointers gives the place where the last
  // segment ends. Without segments the search starts right after the two-byte start marker.
  const std::size_t scan =
      segments.empty() ? 2
                       : static_cast<std::size_t>(segments.back().payload.data() - data.data()) +
                             segments.back().payload.size();
  if (has_end_marker(data, scan)) return std::nullopt;
  // The full decode is costly and is reached only by files that lack the end marker.
  const auto decoded = jpeg::decode_jpeg(data, jpeg::JpegLimits{page_pixels, page_bytes}, false, 0);
  if (!decoded) {
    return "the JPEG file ends without its end marker, and its picture data can't be read through: " +
           decoded.error().message;
  }
  if (decoded->incomplete) return std::string("the JPEG file is cut short: the end of its picture data is missing");
  return std::nullopt;
}

// The file turned upright, or re-encoded as an 8-bit baseline JPEG where
// its own coding is one PDF readers can't show, or nothing to keep it as it
// is; an error when it must change and can't, rather than a page that
// shows it on its side or not at all.
std::expected<std::optional<ByteBuffer>, std::string> reencoded_jpeg(Bytes data) {
  const auto segments = header_segments(data);
  const std::optional<std::string> coding = unreadable_coding(segments);
  // With more than 1024 extended XMP segments the Exif orientation isn't looked at, and the
  // picture counts as upright.
  const std::uint16_t orientation = extended_xmp_count(segments) > 1024 ? 1 : jpeg_exif_orientation(segments);
  // Orientation 1 is upright already, and values outside 1 to 8 are ignored.
  const bool turn = orientation >= 2 && orientation <= 8;
  if (!turn && !coding) return std::nullopt;
  // When the picture both needs turning and has an unreadable coding, the message names the
  // coding.
  const auto failure = [&](const std::string& why) {
    if (coding) {
      return fmt::format("the picture is a {} JPEG, which PDF readers can't show, and it can't be converted: {}",
                         *coding, why);
    }
    return fmt::format("the picture is marked to be turned (orientation {}), but it can't be: {}", orientation,
                       why);
  };
  // Decoding with turning_limits already brings the picture upright. Without a turn the stored
  // orientation has to survive, hence the other limits.
  auto decoded = image::decode_image(image::ImageFormat::Jpeg, data, turn ? turning_limits : converting_limits);
  if (!decoded) return std::unexpected(failure(decoded.error().message));
  if (auto density = jfif_density(segments)) {
    // Orientations 5 to 8 exchange width and height, so the densities change places too: 300 by
    // 150 becomes 150 by 300.
    if (turn && orientation >= 5) std::swap(density->first, density->second);
    decoded->metadata.resolution =
        image::Resolution::dpi(static_cast<float>(density->first), static_cast<float>(density->second));
  } else {
    // Without a usable JFIF density the resolution is cleared, because jpeg_image takes it from
    // JFIF alone for a file kept as it is.
    decoded->metadata.resolution = {};
  }
  image::EncodeOptions options;
  options.jpeg_quality = 92;
  options.keep_metadata = true;
  auto encoded = image::encode_image(*decoded, image::ImageFormat::Jpeg, options);
  if (!encoded) return std::unexpected(failure(encoded.error().message));
  return std::optional<ByteBuffer>(std::move(*encoded));
}

// Settles first which bytes go into the PDF, the original or the re-encoded ones, then reads size,
// colours, density and profile from those same bytes. The dictionary therefore describes the data
// that is stored.
std::expected<PreparedImage, std::string> jpeg_image(Bytes original) {
  auto turning = reencoded_jpeg(original);
  if (!turning) return std::unexpected(std::move(turning.error()));
  // This is a reference into turning, and data and the profile chunks may be views of its buffer.
  // The buffer is handed to the image only at the end, after the last use of those views.
  const std::optional<ByteBuffer>& turned = *turning;
  const Bytes data = turned ? Bytes(*turned) : original;
  if (data.size() <= 3 || data[0] != 0xFF || data[1] != 0xD8) return std::unexpected("not a JPEG file");
  PreparedImage image;
  bool adobe = false;
  bool have_frame = false;
  std::uint32_t width = 0, height = 0, components = 0;
  struct Chunk {
    std::uint8_t sequence, count;
    Bytes data;
  };
  std::vector<Chunk> chunks;
  std::size_t p = 2;
  while (p < data.size()) {
    // Stray bytes between segments are skipped here, whereas jpeg_header_segments stops at them.
    if (data[p] != 0xFF) {
      ++p;
      continue;
    }
    while (p < data.size() && data[p] == 0xFF) ++p;
    if (p >= data.size()) return std::unexpected("truncated JPEG marker");
    const std::uint8_t marker = data[p++];
    // Size, density and profile are looked for before the first scan only, so the walk ends there.
    if (marker == 0xD9 || marker == 0xDA) break;
    // These markers stand alone, with no length after them to read.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (data.size() - p < 2) return std::unexpected("truncated JPEG segment length");
    const std::size_t length = be16(data, p);
    if (length < 2) return std::unexpected("invalid JPEG segment length");
    std::size_t end = 0;
    if (__builtin_add_overflow(p, length, &end)) return std::unexpected("JPEG segment length overflow");
    if (end > data.size()) return std::unexpected("truncated JPEG segment");
    // The length counts its own two bytes: a length of 16 leaves a payload of 14.
    const Bytes payload = data.subspan(p + 2, length - 2);
    p = end;
    if (marker == 0xE0 && payload.size() >= 12 && starts(payload, 0, std::string_view("JFIF\0", 5))) {
      const std::uint8_t units = payload[7];
      const double x = be16(payload, 8), y = be16(payload, 10);
      // A density of zero is ignored, since image_page_size divides by the resolution.
      if (x != 0 && y != 0) {
        if (units == 1) {
          image.x_resolution = x;
          image.y_resolution = y;
        } else if (units == 2) {
          image.x_resolution = x * 2.54;
          image.y_resolution = y * 2.54;
        }
      }
    } else if (marker == 0xE2 && payload.size() >= 14 &&
               starts(payload, 0, std::string_view("ICC_PROFILE\0", 12))) {
      // After the 12-byte signature come the chunk's number, counted from 1, and the count of
      // chunks; the profile's bytes follow.
      chunks.push_back(Chunk{payload[12], payload[13], payload.subspan(14)});
    } else if (marker == 0xEE && payload.size() >= 5 && starts(payload, 0, "Adobe")) {
      adobe = true;
    } else if (!have_frame && marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
               marker != 0xCC) {
      if (payload.size() <= 5) return std::unexpected("bad frame header");
      // After the precision byte the height comes before the width, and the component count
      // follows as the sixth byte.
      height = be16(payload, 1);
      width = be16(payload, 3);
      components = payload[5];
      have_frame = true;
    }
  }
  if (!have_frame || width == 0 || height == 0) return std::unexpected("no image size");
  // Kept as it is, the picture is still decoded whole by whoever shows the
  // page: it is held to the pages' bound from its header.
  if (std::uint64_t{width} * height > page_pixels) {
    return std::unexpected(
        fmt::format("image too large: {} pixels exceed max {}", std::uint64_t{width} * height, page_pixels));
  }
  // The check is for the user's own bytes; a re-encoded picture has already been decoded in full.
  if (!turned) {
    if (auto why = cut_short(data)) return std::unexpected(std::move(*why));
  }
  CosDictionary dict;
  if (components == 1) {
    pdf::dict_set(dict, "ColorSpace", CosObject::name("DeviceGray"));
  } else if (components == 3) {
    pdf::dict_set(dict, "ColorSpace", CosObject::name("DeviceRGB"));
  } else if (components == 4) {
    // Four-component files with this marker hold their inks inverted by convention. The Decode
    // array of four 1 0 pairs turns each ink back, so that 255 reads as none.
    if (adobe) {
      pdf::CosArray decode;
      for (int i = 0; i < 4; ++i) {
        decode.push_back(CosObject::integer(1));
        decode.push_back(CosObject::integer(0));
      }
      pdf::dict_set(dict, "Decode", CosObject::array(std::move(decode)));
    }
    pdf::dict_set(dict, "ColorSpace", CosObject::name("DeviceCMYK"));
  } else {
    return std::unexpected(fmt::format("{} colour components are not supported", components));
  }
  pdf::dict_set(dict, "BitsPerComponent", CosObject::integer(8));
  pdf::dict_set(dict, "Filter", CosObject::name("DCTDecode"));
  // Chunks may stand in any order in the file, but the profile must be joined by their numbers.
  std::stable_sort(chunks.begin(), chunks.end(),
                   [](const Chunk& a, const Chunk& b) { return a.sequence < b.sequence; });
  if (!chunks.empty() && chunks.size() == chunks[0].count) {
    bool whole = true;
    ByteBuffer profile;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      // The profile counts as whole only if the numbers run 1, 2, 3 up to the stated count. With a
      // count of 3, chunks numbered 1, 2, 2 are turned down at the third.
      if (chunks[i].sequence != i + 1 || chunks[i].count != chunks[0].count) whole = false;
      profile.insert(profile.end(), chunks[i].data.begin(), chunks[i].data.end());
    }
    if (whole) image.icc_profile = std::move(profile);
  }
  if (!chunks.empty() && !image.icc_profile) {
    image.notes.push_back("the picture's colour profile is incomplete: its colours are taken as device colours");
  }
  image.dictionary = std::move(dict);
  image.data = turned ? std::move(*turned) : ByteBuffer(original.begin(), original.end());
  image.width = width;
  image.height = height;
  // Makes add_image_xobject store the bytes untouched, under the DCTDecode filter set above.
  image.already_encoded = true;
  return image;
}

// The 8-bit samples of a decoded image (16-bit ones by their high byte).
std::optional<ByteBuffer> samples_8bit(const image::DecodedImage& decoded) {
  if (decoded.sample_type() == image::SampleType::U8) {
    return ByteBuffer(decoded.pixels().begin(), decoded.pixels().end());
  }
  if (decoded.sample_type() != image::SampleType::U16) return std::nullopt;
  auto wide = image::image_samples_u16(decoded);
  if (!wide) return std::nullopt;
  ByteBuffer out;
  out.reserve(wide->size());
  // The low byte is cut off, not rounded: 0x80FF becomes 0x80.
  for (std::uint16_t v : *wide) out.push_back(static_cast<std::uint8_t>(v >> 8));
  return out;
}

// What the decoder left out of an animated picture, told as notes of the
// prepared image.
std::vector<std::string> first_frame_notes(const image::DecodedImage& decoded) {
  std::vector<std::string> out;
  for (const image::FidelityNote& note : decoded.notes) {
    // Other kinds of note from the decoder are not passed on.
    if (note.kind != image::FidelityNoteKind::FirstFrameOnly) continue;
    const std::string_view format = note.format == image::ImageFormat::Gif   ? "GIF"
                                    : note.format == image::ImageFormat::Png ? "PNG"
                                                                             : "picture";
    // The count is exact when the decoder read every frame.
    out.push_back(note.values[0] != 0
                      ? fmt::format("the {} is animated: only the first of its {} frames is kept", format,
                                    note.values[1])
                      : fmt::format("the {} is animated: only its first frame is kept", format));
  }
  return out;
}

// Decodes to grey or RGB samples of 8 bits, with the alpha taken out into a soft mask. A palette
// is expected to have been expanded by the decoder, so other layouts are an error.
std::expected<PreparedImage, std::string> png_image(Bytes data) {
  auto decoded = image::decode_image(image::ImageFormat::Png, data, png_limits);
  if (!decoded) {
    if (decoded.error().kind == image::ImageErrorKind::LimitExceeded) {
      return std::unexpected("image too large: " + decoded.error().message);
    }
    return std::unexpected(image::fmt_image_error(decoded.error()));
  }
  const image::ChannelLayout layout = decoded->layout();
  using image::ChannelLayout;
  if (layout != ChannelLayout::Gray && layout != ChannelLayout::GrayA && layout != ChannelLayout::Rgb &&
      layout != ChannelLayout::Rgba) {
    return std::unexpected("unexpected palette output");
  }
  PreparedImage image;
  image.width = decoded->width();
  image.height = decoded->height();
  image.icc_profile = decoded->icc_profile;
  image.notes = first_frame_notes(*decoded);
  const auto resolution = decoded->metadata.resolution;
  ByteBuffer samples;
  if (decoded->sample_type() == image::SampleType::U8) {
    samples = std::move(*decoded).release_pixels();
  } else {
    auto eight = samples_8bit(*decoded);
    if (!eight) return std::unexpected("expected 8-bit or 16-bit PNG samples");
    (void)std::move(*decoded).release_pixels();
    samples = std::move(*eight);
  }
  const bool gray = layout == ChannelLayout::Gray || layout == ChannelLayout::GrayA;
  const bool alpha = image::has_alpha(layout);
  const std::size_t colour = gray ? 1 : 3;
  const std::size_t step = colour + (alpha ? 1 : 0);
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  if (alpha) {
    // The colour samples close up in place; only the alpha plane is new.
    ByteBuffer alphas;
    // The alpha plane can be large, so running out of memory here is answered as an error text and
    // doesn't leave the function as an exception.
    try {
      alphas.resize(pixels);
    } catch (const std::bad_alloc&) {
      return std::unexpected("not enough memory for this image");
    }
    bool opaque = true;
    std::uint8_t* out = samples.data();
    for (std::uint64_t i = 0; i < pixels; ++i) {
      const std::uint8_t* px = samples.data() + i * step;
      // Writing never overtakes reading, as colour is less than step: for RGBA, pixel 2 is read at
      // byte 8 and written at byte 6. Source and target can overlap, which is why this is memmove.
      std::memmove(out, px, colour);
      out += colour;
      alphas[i] = px[colour];
      opaque = opaque && px[colour] == 255;
    }
    samples.resize(pixels * colour);
    // If every alpha is 255 the plane is dropped and no mask is written.
    if (!opaque) {
      image.smask_dictionary = soft_mask_dictionary(image.width, image.height);
      image.smask_data = std::move(alphas);
    }
  }
  image.data = std::move(samples);
  image.dictionary = image_dictionary(gray ? "DeviceGray" : "DeviceRGB", 8);
  // A resolution that is absent or not positive leaves the image's own values in place, because
  // the page size is computed by dividing by them.
  if (resolution.present() && resolution.x > 0 && resolution.y > 0) {
    image.x_resolution = resolution.x;
    image.y_resolution = resolution.y;
  }
  return image;
}

std::expected<PreparedImage, std::string> raster_image(Bytes data, image::ImageFormat format) {
  // Width and height of the screen are read from the header before anything is decoded. Their
  // product is what counts: 8192 by 2048 is exactly 16777216 and passes.
  if (format == image::ImageFormat::Gif && data.size() >= 10 &&
      std::uint64_t{le16(data, 6)} * le16(data, 8) > 16777216) {
    return std::unexpected("the GIF's screen is larger than 4096×4096 pixels");
  }
  auto decoded = image::decode_image(format, data, raster_limits);
  if (!decoded) return std::unexpected(image::fmt_image_error(decoded.error()));
  const std::uint32_t width = decoded->width(), height = decoded->height();
  const auto rgba = image::convert_decoded_image(*decoded);
  std::vector<std::string> notes = first_frame_notes(*decoded);
  (void)std::move(*decoded).release_pixels();
  // BMP and GIF pictures are set to 72 dots per inch, so that one pixel becomes one point on the
  // page.
  PreparedImage image = prepared_image_from_rgba(rgba, width, height, 72, 72);
  image.notes = std::move(notes);
  return image;
}

// Whether the directory at `offset` declares exactly one BitsPerSample of 1.
bool tiff_directory_is_bilevel(Bytes file, std::uint64_t offset) {
  const auto header = image::parse_tiff_header(file);
  if (!header.is_tiff()) return false;
  auto read = tiff::read_tiff_ifd(file, offset, !header.little_endian, header.is_bigtiff(), tiff::TiffReadLimits{});
  // A directory that can't be read counts as not bilevel, and the page then keeps its 8-bit
  // samples.
  if (!read) return false;
  const auto bits = tiff::tiff_bits_per_sample(read->ifd.entries);
  return bits && bits->size() == 1 && bits->front() == 1;
}

// Samples of 128 and above become 1 bits, which are white in DeviceGray. With a width of 10 a row
// takes 2 bytes, and x 9 is bit 0x40 of the second; the spare bits stay 0.
ByteBuffer pack_bilevel_rows(const ByteBuffer& gray, std::uint32_t width, std::uint32_t height) {
  const std::size_t row_bytes = (std::size_t{width} + 7) / 8;
  ByteBuffer out(row_bytes * height, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = gray.data() + std::size_t{y} * width;
    std::uint8_t* row = out.data() + y * row_bytes;
    for (std::uint32_t x = 0; x < width; ++x) {
      if (in[x] >= 128) row[x / 8] |= static_cast<std::uint8_t>(0x80U >> (x % 8));
    }
  }
  return out;
}

// One TIFF page, decoded, turned upright and laid out for an image XObject.
std::expected<PreparedImage, std::string> tiff_page_image(Bytes file, std::size_t index, std::uint64_t offset) {
  auto decoded = image::decode_tiff(file, index, png_limits);
  if (!decoded) return std::unexpected(image::fmt_image_error(decoded.error()));
  image::DecodeLimits turn = png_limits;
  turn.keep_orientation = false;
  // The orientation is taken from the directory of this very page, since pages of one file can
  // differ. Width, height and resolution are read after the turn for that reason.
  auto upright = image::finish_decoded_image(std::move(*decoded), image::tiff_page_orientation(file, index), turn);
  if (!upright) return std::unexpected(image::fmt_image_error(upright.error()));
  const std::uint32_t width = upright->width();
  const std::uint32_t height = upright->height();
  double xres = 72, yres = 72;
  if (const auto& r = upright->metadata.resolution; r.present() && r.x > 0 && r.y > 0) {
    xres = r.x;
    yres = r.y;
  }
  const image::ChannelLayout layout = upright->layout();
  std::optional<ByteBuffer> profile = upright->icc_profile;
  // An RGB picture with an RGB profile stays RGB: its grey pixels are grey
  // in that profile, not in the device's grey.
  const bool colour_profile = profile && profile->size() >= 20 && std::memcmp(profile->data() + 16, "RGB ", 4) == 0;
  auto samples = samples_8bit(*upright);
  if (!samples) return std::unexpected("this TIFF sample format isn't supported");
  (void)std::move(*upright).release_pixels();  // the decoded copy is no longer needed
  // The page laid out by its channels; the profile goes with it whatever the layout.
  auto prepared = [&]() -> std::expected<PreparedImage, std::string> {
    PreparedImage page;
    page.width = width;
    page.height = height;
    page.x_resolution = xres;
    page.y_resolution = yres;
    using image::ChannelLayout;
    switch (layout) {
      case ChannelLayout::Gray:
        // The decoder gives a bilevel page as 8-bit grey, so the file's directory is asked again.
        // Packed to one bit, the page takes an eighth of the memory while the other pages are
        // read.
        if (tiff_directory_is_bilevel(file, offset)) {
          page.dictionary = image_dictionary("DeviceGray", 1);
          page.data = pack_bilevel_rows(*samples, width, height);
        } else {
          page.dictionary = image_dictionary("DeviceGray", 8);
          page.data = std::move(*samples);
        }
        return page;
      // Each pair of grey and alpha is widened to four samples, so (g, a) becomes (g, g, g, a),
      // and the splitting of the alpha is left to prepared_image_from_rgba.
      case ChannelLayout::GrayA: {
        const std::size_t pixels = samples->size() / 2;
        ByteBuffer rgba;
        rgba.reserve(pixels * 4);
        for (std::size_t i = 0; i < pixels; ++i) {
          const std::uint8_t g = (*samples)[i * 2];
          rgba.insert(rgba.end(), {g, g, g, (*samples)[i * 2 + 1]});
        }
        return prepared_image_from_rgba(rgba, width, height, xres, yres);
      }
      case ChannelLayout::Rgba:
        return prepared_image_from_rgba(*samples, width, height, xres, yres, colour_profile);
      case ChannelLayout::Rgb:
      case ChannelLayout::Cmyk:
        page.dictionary = image_dictionary(layout == ChannelLayout::Rgb ? "DeviceRGB" : "DeviceCMYK", 8);
        page.data = std::move(*samples);
        return page;
      default:
        return std::unexpected(fmt::format("{} TIFF images aren't supported yet", image::layout_name(layout)));
    }
  };
  auto page = prepared();
  // Put on last because prepared_image_from_rgba builds a fresh image that has no profile.
  if (page) page->icc_profile = std::move(profile);
  return page;
}

// All pages of a TIFF are held in memory together, so beside the bound on one page their samples
// and masks are held to 4096 MiB in sum.
constexpr std::uint64_t tiff_total_limit = 4294967296ULL;

// One page that can't be read fails the whole file. The result is empty when no page qualifies,
// and the callers that need a picture test for that.
std::expected<std::vector<PreparedImage>, std::string> tiff_images(Bytes file, std::uint64_t max_images) {
  auto structure = image::probe_tiff_header(file);
  if (!structure) return std::unexpected(image::fmt_image_error(structure.error()));
  std::vector<PreparedImage> out;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < structure->pages.size() && out.size() < max_images; ++i) {
    const image::TiffPageInfo& info = structure->pages[i];
    // Thumbnails are skipped and don't count towards max_images. The index i still counts them, as
    // the decoder numbers pages by directory.
    if (info.kind == image::SubfileKind::ReducedResolution) continue;
    auto page = tiff_page_image(file, i, info.offset);
    if (!page) return std::unexpected(std::move(page.error()));
    total += page->data.size() + page->smask_data.size();
    if (total > tiff_total_limit) {
      return std::unexpected(
          fmt::format("the TIFF's pages take more than {} MiB together", tiff_total_limit / 1048576));
    }
    out.push_back(std::move(*page));
  }
  return out;
}

// A profile that can't stand for the picture's colours is told to the
// person; the image is then stored in device colours (add_image_xobject
// makes the same check).
void tell_unfitting_profile(PreparedImage& image) {
  if (!image.icc_profile) return;
  const auto space = pdf::dict_get_name(image.dictionary, "ColorSpace");
  // This mapping has to agree with the one in add_image_xobject, or the note and the stored colour
  // space would tell different things.
  const std::uint64_t n = space == "DeviceGray" ? 1 : space == "DeviceRGB" ? 3 : space == "DeviceCMYK" ? 4 : 0;
  if (auto fits = check_icc_profile(*image.icc_profile, n); !fits) {
    image.notes.push_back(fits.error() + ": its colours are taken as device colours");
  }
}

// The first byte alone is too common to go by, so version, run-length encoding and bit depth must
// hold known values as well.
bool is_pcx_start(Bytes b) {
  return b.size() >= 4 && b[0] == 0x0A && (b[1] == 0 || b[1] == 2 || b[1] == 3 || b[1] == 4 || b[1] == 5) &&
         b[2] == 1 && (b[3] == 1 || b[3] == 8);
}

bool is_jp2_signature(Bytes b) {
  static constexpr std::uint8_t signature[12] = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  return b.size() >= 12 && std::memcmp(b.data(), signature, 12) == 0;
}

}  // namespace

// Collects the segments up to the first scan. It reports no errors: at a stray byte or a bad
// length it stops and returns what it has. The payloads are views, so data must outlive the
// result. The walk starts after the two-byte start marker, which the caller is to have seen.
std::vector<detail::JpegSegment> detail::jpeg_header_segments(std::span<const std::uint8_t> data) {
  std::vector<JpegSegment> out;
  std::size_t p = 2;
  while (p + 1 < data.size() && out.size() < 65536) {
    if (data[p] != 0xFF) break;
    const std::uint8_t marker = data[p + 1];
    // A marker may be preceded by any number of FF fill bytes; stepping by one tries the next FF
    // as its start.
    if (marker == 0xFF) {
      ++p;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) break;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      p += 2;
      continue;
    }
    if (p + 4 > data.size()) break;
    const std::size_t length = be16(data, p + 2);
    // The length includes its own two bytes, so less than 2 is malformed, and the subtraction for
    // the payload below would wrap around.
    if (length < 2 || p + 2 + length > data.size()) break;
    out.push_back(JpegSegment{marker, data.subspan(p + 4, length - 2)});
    p += 2 + length;
  }
  return out;
}

CreateError create_error(std::string_view file_name, std::string message) {
  return CreateError{std::string(file_name), std::move(message)};
}

// Splits RGBA into colour samples and, if any pixel isn't fully opaque, a soft mask. The picture
// becomes grey only when all its pixels have equal red, green and blue; one coloured pixel, even
// an invisible one, keeps it RGB. With keep_rgb the grey form isn't considered, so that an RGB
// profile still fits.
PreparedImage prepared_image_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                       std::uint32_t height, double x_resolution, double y_resolution,
                                       bool keep_rgb) {
  const std::size_t pixels = rgba.size() / 4;
  bool gray = !keep_rgb, opaque = true;
  // The scan ends early once both questions are answered with no.
  for (std::size_t i = 0; i < pixels && (gray || opaque); ++i) {
    const std::uint8_t* px = rgba.data() + i * 4;
    gray = gray && px[0] == px[1] && px[1] == px[2];
    opaque = opaque && px[3] == 255;
  }
  PreparedImage image;
  image.width = width;
  image.height = height;
  image.x_resolution = x_resolution;
  image.y_resolution = y_resolution;
  image.dictionary = image_dictionary(gray ? "DeviceGray" : "DeviceRGB", 8);
  image.data.reserve(pixels * (gray ? 1 : 3));
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* px = rgba.data() + i * 4;
    if (gray) {
      image.data.push_back(px[0]);
    } else {
      image.data.insert(image.data.end(), px, px + 3);
    }
  }
  if (!opaque) {
    image.smask_dictionary = soft_mask_dictionary(width, height);
    image.smask_data.reserve(pixels);
    for (std::size_t i = 0; i < pixels; ++i) image.smask_data.push_back(rgba[i * 4 + 3]);
  }
  return image;
}

// Gives a copy in which the offset of the pixel data is recomputed if the stored one points no
// further than the end of the header. An 8-bit file with a 40-byte header and a full palette needs
// 14 + 40 + 1024 = 1078. If 54 is stored there, it is replaced. Whatever doesn't look like a known
// BMP header is returned unchanged.
std::vector<std::uint8_t> repair_bmp_data_offset(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
  if (bytes.size() < 18 || !starts(bytes, 0, "BM")) return out;
  const std::uint32_t header = le32(bytes, 14);
  if (header != 12 && header != 16 && header != 40 && header != 52 && header != 56 && header != 64 &&
      header != 108 && header != 124) {
    return out;
  }
  const std::uint64_t stored = le32(bytes, 10);
  // An offset beyond the header is believed, even when there is a gap before the pixels.
  if (stored > 14u + header) return out;
  std::uint64_t masks = 0;
  // Only the 40-byte header has its colour masks after it, three or four of 4 bytes each; the
  // longer headers hold them inside.
  if (header == 40 && bytes.size() >= 34) {
    const std::uint32_t compression = le32(bytes, 30);
    masks = compression == 3 ? 12 : compression == 6 ? 16 : 0;
  }
  std::uint64_t palette = 0;
  if (header == 12) {
    if (bytes.size() < 26) return out;
    const std::uint16_t bits = le16(bytes, 24);
    // The 12-byte header goes with palette entries of three bytes, so 8 bits a pixel give 768. The
    // other headers use four bytes an entry.
    if (bits >= 1 && bits <= 8) palette = 3ull << bits;
  } else {
    if (bytes.size() < 50) return out;
    const std::uint32_t used = le32(bytes, 46);
    const std::uint16_t bits = le16(bytes, 28);
    if (used != 0) {
      palette = 4ull * used;
    } else if (bits >= 1 && bits <= 8) {
      palette = 4ull << bits;
    }
  }
  const std::uint64_t expected = 14ull + header + masks + palette;
  // An offset that would lie past the end of the file is no improvement, so the stored one stays.
  if (expected > bytes.size() || expected == stored || expected > 0xFFFFFFFFull) return out;
  // The field is little-endian: 1078 is written as 36 04 00 00 in hexadecimal.
  for (int i = 0; i < 4; ++i) out[10 + i] = static_cast<std::uint8_t>(expected >> (8 * i));
  return out;
}

// Splits one level of boxes; the caller runs it again on a payload to get at the boxes within. The
// payloads are views into data. Fewer than 8 bytes left over at the end are ignored.
std::vector<Jp2Box> read_jp2_boxes(std::span<const std::uint8_t> data) {
  std::vector<Jp2Box> boxes;
  std::size_t p = 0;
  while (p + 8 <= data.size()) {
    std::uint64_t length = be32(data, p);
    std::size_t header = 8;
    const std::string type(reinterpret_cast<const char*>(data.data() + p + 4), 4);
    // A length of 1 means that the real one follows as 64 bits, which makes the header 16 bytes
    // long. A length of 0 means that the box runs to the end.
    if (length == 1) {
      if (data.size() - p < 16) break;
      length = (std::uint64_t{be32(data, p + 8)} << 32) | be32(data, p + 12);
      header = 16;
    } else if (length == 0) {
      length = data.size() - p;
    }
    // A box shorter than its own header ends the walk; a length of 0 read from the 64-bit field
    // would otherwise leave p where it is for ever.
    if (length < header) break;
    const std::uint64_t rest = data.size() - p;
    // A box that claims more than is left is cut to the rest, so a truncated last box is still
    // returned.
    if (length > rest) length = rest;
    boxes.push_back(Jp2Box{type, data.subspan(p + header, static_cast<std::size_t>(length) - header)});
    p += static_cast<std::size_t>(length);
  }
  return boxes;
}

// Reads just the size and resolution and keeps the file's bytes as they are. The size comes from
// the ihdr box inside jp2h, or for a bare codestream from its SIZ segment.
std::expected<PreparedImage, CreateError> jpx_to_prepared_image(std::string_view file_name,
                                                                std::span<const std::uint8_t> bytes) {
  PreparedImage image;
  std::uint64_t width = 0, height = 0;
  if (is_jp2_signature(bytes)) {
    const auto boxes = read_jp2_boxes(bytes);
    const auto jp2h = std::find_if(boxes.begin(), boxes.end(), [](const Jp2Box& b) { return b.type == "jp2h"; });
    if (jp2h == boxes.end()) return std::unexpected(create_error(file_name, "a JPEG 2000 file without a header"));
    const auto inner = read_jp2_boxes(jp2h->payload);
    const auto ihdr = std::find_if(inner.begin(), inner.end(), [](const Jp2Box& b) { return b.type == "ihdr"; });
    if (ihdr == inner.end()) return std::unexpected(create_error(file_name, "a JPEG 2000 file without image size"));
    if (ihdr->payload.size() < 8) return std::unexpected(create_error(file_name, "bad image header"));
    height = be32(ihdr->payload, 0);
    width = be32(ihdr->payload, 4);
    double x = 0, y = 0;
    const auto res = std::find_if(inner.begin(), inner.end(), [](const Jp2Box& b) { return b.type == "res "; });
    if (res != inner.end()) {
      for (const auto& sub : read_jp2_boxes(res->payload)) {
        // The first of the two resolution boxes is used, whichever kind it is.
        if (sub.type != "resd" && sub.type != "resc") continue;
        if (sub.payload.size() >= 10) {
          const Bytes r = sub.payload;
          auto value = [&](std::size_t n, std::size_t d, std::size_t e) {
            const double denominator = be16(r, d);
            if (denominator == 0) return 0.0;
            // The box gives a fraction and a power of ten in dots per metre. A numerator of 11811
            // over 1 with exponent 0 makes 11811 × 0.0254, about 300 dots per inch.
            return be16(r, n) / denominator * std::pow(10.0, static_cast<std::int8_t>(r[e])) * 0.0254;
          };
          // The vertical values come first in the box, so y is read from the lower offsets.
          y = value(0, 2, 8);
          x = value(4, 6, 9);
        }
        break;
      }
    }
    // This also catches the 0 returned for a zero denominator, which must not reach the division
    // in image_page_size.
    if (x > 1 && y > 1) {
      image.x_resolution = x;
      image.y_resolution = y;
    }
  } else {
    if (bytes.size() < 24) return std::unexpected(create_error(file_name, "a damaged JPEG 2000 codestream"));
    const std::uint32_t xsiz = be32(bytes, 8), ysiz = be32(bytes, 12);
    const std::uint32_t xo = be32(bytes, 16), yo = be32(bytes, 20);
    // The picture is the grid less its offset: a grid 1000 wide with an offset of 100 gives 900.
    // The test keeps the unsigned subtraction from wrapping.
    if (!(xo < xsiz && yo < ysiz)) return std::unexpected(create_error(file_name, "a damaged JPEG 2000 codestream"));
    width = xsiz - xo;
    height = ysiz - yo;
  }
  if (width < 1 || width > 100000 || height < 1 || height > 100000) {
    return std::unexpected(create_error(file_name, "unusual JPEG 2000 image size"));
  }
  if (std::uint64_t{width} * height > page_pixels) {
    return std::unexpected(create_error(
        file_name, fmt::format("image too large: {} pixels exceed max {}", std::uint64_t{width} * height, page_pixels)));
  }
  // ColorSpace is left unset, since with JPXDecode a reader takes the colours from the data
  // itself.
  pdf::dict_set(image.dictionary, "Filter", CosObject::name("JPXDecode"));
  image.data.assign(bytes.begin(), bytes.end());
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.already_encoded = true;
  return image;
}

// Checks the header in full before decoding, and patches a copy of it where the decoder is to read
// certain kinds of file in a set way. The caller's bytes are not changed.
std::expected<PreparedImage, CreateError> pcx_to_prepared_image(std::string_view file_name,
                                                                std::span<const std::uint8_t> bytes) {
  auto fail = [&](std::string m) { return std::unexpected(create_error(file_name, std::move(m))); };
  if (bytes.size() < 128) return fail("a damaged PCX header");
  const std::uint8_t version = bytes[1], bits = bytes[3];
  const std::uint16_t xmin = le16(bytes, 4), ymin = le16(bytes, 6), xmax = le16(bytes, 8), ymax = le16(bytes, 10);
  const std::uint16_t hdpi = le16(bytes, 12), vdpi = le16(bytes, 14);
  const std::uint8_t planes = bytes[65];
  const std::uint16_t per_line = le16(bytes, 66);
  if (xmax < xmin || ymax < ymin || planes == 0 || per_line == 0) return fail("a damaged PCX header");
  if (!((bits == 1 && planes >= 1 && planes <= 4) || (bits == 8 && (planes == 1 || planes == 3)))) {
    return fail("this PCX plane layout is not supported");
  }
  // The corners are inclusive: 0 to 639 is a width of 640.
  const std::uint64_t width = std::uint64_t{xmax} - xmin + 1, height = std::uint64_t{ymax} - ymin + 1;
  // per_line is the size of one plane's row. A width of 640 at one bit needs 80 bytes.
  if (per_line < (bits * width + 7) / 8) return fail("a damaged PCX header");
  // 715827882 pixels at three bytes each make 2147483646 bytes, just under 2 GiB.
  if (height * per_line * planes > 2147483648ULL || width * height > 715827882ULL) return fail("unusual PCX image size");
  // The 256-colour palette is the last 768 bytes, with 0x0C before it. The 897 bytes are those 769
  // and the 128-byte header.
  const bool big_palette = bytes.size() >= 897 && bytes[bytes.size() - 769] == 0x0C;
  std::vector<std::uint8_t> repaired;
  Bytes input = bytes;
  const bool one_bit = bits == 1 && planes == 1;
  const bool gray_eight = bits == 8 && planes == 1 && !big_palette;
  if (version == 4 || one_bit || gray_eight) {
    if (bytes.size() > 2147483648ULL) return fail("unusual PCX input size");
    try {
      repaired.assign(bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
      return fail("not enough memory for this image");
    }
    if (version == 4) repaired[1] = 5;
    if (one_bit) {
      // The first two palette entries are overwritten, so that in a one-plane bitmap 0 is black
      // and 1 is white whatever palette the file carries.
      std::fill_n(repaired.begin() + 16, 3, 0x00);
      std::fill_n(repaired.begin() + 19, 3, 0xFF);
    }
    if (gray_eight) {
      // Marks the palette as greyscale, for an 8-bit file that has no 256-colour palette at its
      // end.
      repaired[68] = 2;
      repaired[69] = 0;
    }
    // input now views repaired, which is declared outside this block so that it lives through the
    // decoding.
    input = repaired;
  }
  auto decoded = image::decode_image(image::ImageFormat::Pcx, input, pcx_limits);
  if (!decoded) return fail(image::fmt_image_error(decoded.error()));
  if (decoded->layout() != image::ChannelLayout::Rgb || decoded->sample_type() != image::SampleType::U8) {
    return fail("unexpected PCX pixel layout");
  }
  PreparedImage image;
  // Black and white pictures are RGB here as well; add_image_xobject finds them by their samples
  // and brings them down to one bit.
  image.dictionary = image_dictionary("DeviceRGB", 8);
  image.data.assign(decoded->pixels().begin(), decoded->pixels().end());
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  if (hdpi > 0 && vdpi > 0) {
    image.x_resolution = hdpi;
    image.y_resolution = vdpi;
  }
  return image;
}

// The file name serves the error texts only; the format is told from the content. max_images
// bounds the pages taken from a TIFF, while every other format gives one image.
std::expected<std::vector<PreparedImage>, CreateError> images_to_pdf(std::string_view file_name,
                                                                     std::span<const std::uint8_t> bytes,
                                                                     std::uint64_t max_images) {
  auto one = [&](std::expected<PreparedImage, std::string> r)
      -> std::expected<std::vector<PreparedImage>, CreateError> {
    if (!r) return std::unexpected(create_error(file_name, std::move(r.error())));
    tell_unfitting_profile(*r);
    std::vector<PreparedImage> out;
    out.push_back(std::move(*r));
    return out;
  };
  // For the two readers that already put the file name into their errors. Their images carry no
  // colour profile, so there is none to check.
  auto one_of = [&](std::expected<PreparedImage, CreateError> r)
      -> std::expected<std::vector<PreparedImage>, CreateError> {
    if (!r) return std::unexpected(std::move(r.error()));
    std::vector<PreparedImage> out;
    out.push_back(std::move(*r));
    return out;
  };
  const Bytes b = bytes;
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return one(jpeg_image(b));
  if (starts(b, 0, "\x89PNG\r\n\x1A\n")) return one(png_image(b));
  if (b.size() >= 4 && (starts(b, 0, std::string_view("II*\0", 4)) || starts(b, 0, std::string_view("MM\0*", 4)) ||
                        starts(b, 0, std::string_view("II+\0", 4)) || starts(b, 0, std::string_view("MM\0+", 4)))) {
    auto pages = tiff_images(b, max_images);
    if (!pages) return std::unexpected(create_error(file_name, std::move(pages.error())));
    // The profile is checked page by page, as each TIFF page can have its own.
    for (PreparedImage& page : *pages) tell_unfitting_profile(page);
    return std::move(*pages);
  }
  // The repaired copy is a temporary that lives until the end of this statement, long enough for
  // raster_image to read it.
  if (starts(b, 0, "BM")) return one(raster_image(repair_bmp_data_offset(b), image::ImageFormat::Bmp));
  if (starts(b, 0, "GIF87a") || starts(b, 0, "GIF89a")) return one(raster_image(b, image::ImageFormat::Gif));
  if (is_pcx_start(b)) return one_of(pcx_to_prepared_image(file_name, b));
  if (is_jp2_signature(b) || (b.size() >= 4 && b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF && b[3] == 0x51)) {
    return one_of(jpx_to_prepared_image(file_name, b));
  }
  return std::unexpected(create_error(file_name, "use a PNG, JPEG, JPEG 2000, TIFF, GIF or BMP image"));
}

// The outer list follows the order of the files, and a TIFF can give several images in its place.
// The first file that fails ends the run, and the images prepared so far are dropped.
std::expected<std::vector<std::vector<PreparedImage>>, CreateError> image_files_to_prepared(
    std::span<const ImageFileInput> files) {
  std::vector<std::vector<PreparedImage>> out;
  out.reserve(files.size());
  for (const ImageFileInput& file : files) {
    auto images = images_to_pdf(file.name, file.bytes);
    if (!images) return std::unexpected(std::move(images.error()));
    out.push_back(std::move(*images));
  }
  return out;
}

std::expected<pdf::CosDocument, std::string> images_document(std::vector<PreparedImage> images,
                                                             std::string_view title) {
  // A document of no pages is no document: a TIFF of thumbnails alone says so
  // under its own name, as a picture put onto a page does.
  if (images.empty()) return std::unexpected("the file has no image");
  pdf::CosDocument document = pdf::new_document();
  auto tree = new_document_page_tree(document);
  if (!tree) return std::unexpected(std::move(tree.error()));
  // One cache for the whole document, so pages with the same profile refer to one stream.
  IccStreamCache cache;
  for (auto& image : images) {
    // The size has to be taken before the image is moved into add_image_xobject on the next line.
    const auto [width, height] = image_page_size(image);
    const pdf::CosObjectId id = add_image_xobject(document, std::move(image), cache);
    CosDictionary xobjects;
    // Each page has its own resources, so the same name can be used on all of them.
    pdf::dict_set(xobjects, "Im0", CosObject(id));
    CosDictionary resources;
    pdf::dict_set(resources, "XObject", CosObject::dictionary(std::move(xobjects)));
    // An image is drawn into a unit square, which the matrix stretches over the page: for 612 by
    // 792 points it is 612.000 0 0 792.000 0 0.
    const std::string content = fmt::format("q {:.3f} 0 0 {:.3f} 0 0 cm /Im0 Do Q\n", width, height);
    add_page_with_content(*tree, document, std::move(resources), ByteBuffer(content.begin(), content.end()), width,
                          height);
  }
  if (auto finished = finish_page_tree(*tree, document); !finished) return std::unexpected(finished.error());
  set_producer_info(document, title);
  return document;
}

std::expected<InsertedImage, CreateError> insert_image_file(pdf::CosDocument& document,
                                                            std::string_view file_name,
                                                            std::span<const std::uint8_t> bytes) {
  // One image is enough here, so further pages of a TIFF are not decoded.
  auto images = images_to_pdf(file_name, bytes, 1);
  if (!images) return std::unexpected(std::move(images.error()));
  if (images->empty()) return std::unexpected(create_error(file_name, "the file has no image"));
  PreparedImage image = std::move(images->front());
  // The size is in points: 300 pixels at 150 dots per inch give 144. Unlike image_page_size it
  // isn't held to a largest page, as the picture goes onto a page that exists.
  const double w = image.width * 72.0 / image.x_resolution;
  const double h = image.height * 72.0 / image.y_resolution;
  std::vector<std::string> notes;
  for (const std::string& note : image.notes) notes.push_back(fmt::format("{}: {}", file_name, note));
  // The cache lasts for this call only, so a second picture inserted with the same profile gets a
  // stream of its own.
  IccStreamCache cache;
  const pdf::CosObjectId id = add_image_xobject(document, std::move(image), cache);
  return InsertedImage{id, w, h, std::move(notes)};
}

// Gives the page size in points, with the longer side held to 14400. Both sides shrink by the same
// factor, which keeps the proportions: 30000 by 15000 pixels at 72 dots per inch are scaled by
// 0.48 to 14400 by 7200. Smaller pictures are not enlarged.
std::pair<double, double> image_page_size(const PreparedImage& image) {
  const double w = image.width * 72.0 / image.x_resolution;
  const double h = image.height * 72.0 / image.y_resolution;
  const double longer = std::max(w, h);
  const double scale = std::isnan(longer) ? std::min(14400 / w, 1.0) : std::min(14400 / longer, 1.0);
  return {w * scale, h * scale};
}

}  // namespace varnosta::create
