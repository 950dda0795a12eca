/*
 * Turns one prepared picture into an image XObject of a PDF document. Samples that are not encoded
 * yet are first tried as a black and white picture, which is stored with one bit a pixel in
 * whichever of Flate and CCITT G4 writes smaller; other samples are deflated, and encoded data
 * goes in as it came. A colour profile that fits becomes a stream shared through the caller's
 * cache, and a soft mask becomes an object of its own. Both are added before the picture, whose
 * dictionary refers to them by object id.
 */
#include "create/image_xobject.hpp"

#include "pdf/filters.hpp"
#include "pdf/flate.hpp"
#include "pdf/object_writer.hpp"
#include "stream-codecs/ccitt_g4_encoder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace varnosta::create {

namespace {

using pdf::ByteBuffer;
using pdf::CosDictionary;
using pdf::CosObject;

pdf::CosObjectId add_object(pdf::CosDocument& document, CosObject object) {
  const std::uint32_t number = pdf::next_object_number(document);
  pdf::set_object(document, number, 0, std::move(object));
  return {number, 0};
}

// Takes a real number too when it has no fraction: 8.0 gives 8, while 8.5, null or another type
// gives nothing.
std::optional<std::int64_t> whole_number(const CosObject* v) {
  if (v == nullptr) return std::nullopt;
  if (const auto* i = v->as_integer()) return *i;
  if (const auto* r = v->as_real(); r != nullptr && *r == static_cast<double>(static_cast<std::int64_t>(*r))) {
    return static_cast<std::int64_t>(*r);
  }
  return std::nullopt;
}

// The 1-bit image of pure black and white samples, or nothing.
std::optional<ByteBuffer> two_tone_bits(const PreparedImage& image, std::string_view space,
                                        std::int64_t bits) {
  // Rows start on a byte boundary, so a width of 12 takes 2 bytes a row.
  const std::uint64_t row = (static_cast<std::uint64_t>(image.width) + 7) / 8;
  const std::uint64_t size = row * image.height;
  // One-bit grey is already in the wanted form; bytes past the last row are dropped.
  if (space == "DeviceGray" && bits == 1) {
    if (image.data.size() < size) return std::nullopt;
    return ByteBuffer(image.data.begin(), image.data.begin() + static_cast<std::ptrdiff_t>(size));
  }
  if ((space != "DeviceGray" && space != "DeviceRGB") || bits != 8 || image.width == 0) {
    return std::nullopt;
  }
  const std::uint64_t n = space == "DeviceGray" ? 1 : 3;
  std::uint64_t samples = 0;
  // The products are checked for overflow because the size test, and all reads in the loop below,
  // rest on them.
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(image.width), image.height, &samples) ||
      __builtin_mul_overflow(samples, n, &samples) || image.data.size() < samples) {
    return std::nullopt;
  }
  // Zero bits are black, so the loop has to set the white pixels only.
  ByteBuffer out(size, 0);
  const std::uint64_t pixels = samples / n;
  for (std::uint64_t p = 0; p < pixels; ++p) {
    const std::uint8_t* px = image.data.data() + p * n;
    bool white = false;
    if (n == 1) {
      // One sample other than 0 or 255 gives up the whole attempt, and the picture keeps its 8
      // bits.
      if (px[0] != 0x00 && px[0] != 0xFF) return std::nullopt;
      white = px[0] == 0xFF;
    } else {
      if (px[0] != px[1] || px[1] != px[2] || (px[0] != 0x00 && px[0] != 0xFF)) return std::nullopt;
      white = px[0] == 0xFF;
    }
    if (white) {
      const std::uint64_t x = p % image.width;
      // The leftmost pixel is the high bit. With a width of 12, pixel 22 is x 10 of row 1: byte 2
      // + 1 = 3, mask 0x20.
      out[(p / image.width) * row + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
    }
  }
  return out;
}

// The dictionary counts as well as the data, since the decode parameters of a fax stream can
// outweigh what it saves on a small picture.
std::uint64_t written_size(const CosDictionary& dict, const ByteBuffer& data) {
  ByteBuffer out;
  pdf::write_dictionary(dict, out);
  return out.size() + data.size();
}

std::uint32_t be32(const ByteBuffer& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

}  // namespace

// Takes the number of colour components as n and answers a failure with a text fit for the user.
// The 132 bytes asked for first are the 128-byte header and the tag count after it.
std::expected<void, std::string> check_icc_profile(const ByteBuffer& profile, std::uint64_t n) {
  // The header, the tag table and every tag inside the size the header
  // declares: a reader refuses a profile cut short, and the picture would
  // then be drawn in whatever the reader falls back to.
  if (profile.size() < 132 || std::memcmp(profile.data() + 36, "acsp", 4) != 0) {
    return std::unexpected("the picture's colour profile can't be read");
  }
  const std::uint64_t declared = be32(profile, 0);
  const std::uint64_t tags = be32(profile, 128);
  // Dividing keeps the test free of overflow: a declared size of 156 has room for two 12-byte
  // entries, so a count of 3 fails. Once it passes, the table reads below stay inside the profile.
  if (declared < 132 || declared > profile.size() || tags == 0 || (declared - 132) / 12 < tags) {
    return std::unexpected("the picture's colour profile is damaged");
  }
  for (std::uint64_t i = 0; i < tags; ++i) {
    const std::uint64_t offset = be32(profile, 132 + 12 * i + 4);
    const std::uint64_t size = be32(profile, 132 + 12 * i + 8);
    if (offset < 132 || offset > declared || size > declared - offset) {
      return std::unexpected("the picture's colour profile is damaged");
    }
  }
  const std::string_view space(reinterpret_cast<const char*>(profile.data() + 16), 4);
  // For another n, such as 0 for a picture without a device colour space, the wanted name is empty
  // and no profile matches.
  const std::string_view want = n == 1 ? "GRAY" : n == 3 ? "RGB " : n == 4 ? "CMYK" : "";
  if (space != want) {
    const std::string_view named = space == "GRAY" ? "grey" : space == "RGB " ? "RGB" : space == "CMYK" ? "CMYK" : "";
    const std::string_view own = n == 1 ? "grey" : n == 3 ? "RGB" : n == 4 ? "CMYK" : "";
    if (named.empty() || own.empty()) {
      return std::unexpected("the picture's colour profile is for colours of another kind than its own");
    }
    return std::unexpected(fmt::format("the picture's colour profile is for {}, but the picture is {}", named, own));
  }
  return {};
}

// The cache holds object ids, so it must be used with one document only.
pdf::CosObjectId add_image_xobject(pdf::CosDocument& document, PreparedImage image,
                                   IccStreamCache& cache) {
  CosDictionary dict = std::move(image.dictionary);
  pdf::dict_set(dict, "Type", CosObject::name("XObject"));
  pdf::dict_set(dict, "Subtype", CosObject::name("Image"));
  pdf::dict_set(dict, "Width", CosObject::integer(image.width));
  pdf::dict_set(dict, "Height", CosObject::integer(image.height));
  const auto space_name = pdf::dict_get_name(dict, "ColorSpace");
  // A copy of the name, because dict is changed and moved from below while the profile's Alternate
  // still needs it.
  const std::string space = space_name ? std::string(*space_name) : std::string();
  std::uint64_t n = space == "DeviceGray" ? 1 : space == "DeviceRGB" ? 3 : space == "DeviceCMYK" ? 4 : 0;

  bool stored = image.already_encoded;
  ByteBuffer data = std::move(image.data);
  // An RGB picture with a profile skips this step: as DeviceGray it would no longer match its RGB
  // profile.
  if (!stored && !(space == "DeviceRGB" && image.icc_profile)) {
    // two_tone_bits reads the samples from the image, so they are lent back to it for the call.
    image.data = std::move(data);
    const auto bits = whole_number(dict.get("BitsPerComponent"));
    std::optional<ByteBuffer> bilevel;
    if (bits) bilevel = two_tone_bits(image, space, *bits);
    data = std::move(image.data);
    if (bilevel) {
      if (space == "DeviceRGB") {
        pdf::dict_set(dict, "ColorSpace", CosObject::name("DeviceGray"));
        n = 1;
      }
      pdf::dict_set(dict, "BitsPerComponent", CosObject::integer(1));
      CosDictionary flate_dict = pdf::clone_dict_entries(dict);
      pdf::dict_set(flate_dict, "Filter", CosObject::name("FlateDecode"));
      ByteBuffer flate_data = pdf::zlib_compress(*bilevel);
      dict = std::move(flate_dict);
      data = std::move(flate_data);
      auto ccitt = codecs::encode_ccitt_g4(*bilevel, image.width, image.height);
      if (ccitt) {
        CosDictionary fax_dict = pdf::clone_dict_entries(dict);
        pdf::dict_remove(fax_dict, "Filter");
        pdf::dict_set(fax_dict, "Filter", CosObject::name("CCITTFaxDecode"));
        CosDictionary parms;
        // K of -1 means Group 4. Columns is needed because readers otherwise assume 1728, and
        // BlackIs1 stays at its default of false, so 0 bits decode as black.
        pdf::dict_set(parms, "K", CosObject::integer(-1));
        pdf::dict_set(parms, "Columns", CosObject::integer(image.width));
        pdf::dict_set(parms, "Rows", CosObject::integer(image.height));
        pdf::dict_set(fax_dict, "DecodeParms", CosObject::dictionary(std::move(parms)));
        // On a tie the Flate version stays.
        if (written_size(fax_dict, *ccitt) < written_size(dict, data)) {
          dict = std::move(fax_dict);
          data = std::move(*ccitt);
        }
      }
      // The data now carries its own filter and must not be deflated a second time at the end.
      stored = true;
    }
  }

  // A profile that doesn't fit is passed over without an error, and the picture keeps its device
  // colour space.
  if (image.icc_profile && check_icc_profile(*image.icc_profile, n) && space_name) {
    std::optional<pdf::CosObjectId> icc;
    // Profiles are compared byte by byte, so pictures with equal profiles share one stream.
    for (const auto& [profile, id] : cache.entries) {
      if (profile == *image.icc_profile) {
        icc = id;
        break;
      }
    }
    if (!icc) {
      CosDictionary icc_dict;
      pdf::dict_set(icc_dict, "N", CosObject::integer(static_cast<std::int64_t>(n)));
      pdf::dict_set(icc_dict, "Alternate", CosObject::name(space));
      icc = add_object(document, CosObject::stream(pdf::new_flate_stream(std::move(icc_dict), *image.icc_profile)));
      cache.entries.emplace_back(*image.icc_profile, *icc);
    }
    pdf::dict_set(dict, "ColorSpace", CosObject::array({CosObject::name("ICCBased"), CosObject(*icc)}));
  }

  if (image.smask_dictionary) {
    const pdf::CosObjectId smask = add_object(
        document, CosObject::stream(pdf::new_flate_stream(std::move(*image.smask_dictionary), image.smask_data)));
    pdf::dict_set(dict, "SMask", CosObject(smask));
  }

  if (stored) return add_object(document, CosObject::stream(pdf::new_stream(std::move(dict), std::move(data))));
  return add_object(document, CosObject::stream(pdf::new_flate_stream(std::move(dict), data)));
}

}  // namespace varnosta::create
