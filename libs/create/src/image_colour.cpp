/*
 * Recolours 8-bit PDF images between gray, RGB and CMYK by decoding them to interleaved bytes,
 * converting pixel by pixel and writing a new stream. convert_image_colour first turns down images
 * whose other entries depend on the old colours, then read_image_samples decodes, append_rgb_pixel
 * does the arithmetic for RGB sources and converted_image_stream rebuilds the dictionary.
 * classify_image_filters picks the decoding path and later the output encoding, so both ends must
 * agree on its codes. An empty result means that no converted image was made.
 */
#include "create/image_colour.hpp"

#include "jpeg_header.hpp"
#include "object_values.hpp"

#include "image-codecs/decoded_image.hpp"
#include "image-codecs/encode_image.hpp"
#include "image-codecs/image_format.hpp"
#include "jpeg/jpeg.hpp"
#include "pdf/filters.hpp"
#include "pdf/image_data.hpp"
#include "pdf/image_decode_budget.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::create {

namespace {

using pdf::ByteBuffer;
using pdf::CosDictionary;
using pdf::CosObject;
using pdf::SharedObject;

constexpr std::uint64_t max_pixels = 80000000;

bool is_generic(std::string_view n) {
  return n == "FlateDecode" || n == "Fl" || n == "LZWDecode" || n == "LZW" || n == "ASCII85Decode" || n == "A85" ||
         n == "ASCIIHexDecode" || n == "AHx" || n == "RunLengthDecode" || n == "RL";
}
bool is_dct(std::string_view n) { return n == "DCT" || n == "DCTDecode"; }

using detail::number;
using detail::resolved;

// Accepts exactly n pairs of 0 and 1, so n = 3 needs 0 1 0 1 0 1; a missing or non-numeric entry
// fails.
bool decode_is_identity(const pdf::CosDocument& document, const CosObject& value, std::size_t n) {
  SharedObject held = pdf::resolve_object(document, value);
  const auto* a = held->as_array();
  if (a == nullptr || a->size() != 2 * n) return false;
  for (std::size_t i = 0; i < a->size(); ++i) {
    SharedObject e = pdf::resolve_object(document, (*a)[i]);
    auto v = number(*e);
    if (!v || *v != (i % 2 == 0 ? 0.0 : 1.0)) return false;
  }
  return true;
}

// Knows sources of one or three components and gives nullopt for the rest, CMYK included, so
// convert_image_colour never has to handle another count.
std::optional<int> source_components(const pdf::CosDocument& document, const CosObject* value) {
  if (value == nullptr) return std::nullopt;
  SharedObject cs = pdf::resolve_object(document, *value);
  if (cs->is_name("G") || cs->is_name("DeviceGray")) return 1;
  if (cs->is_name("RGB") || cs->is_name("DeviceRGB")) return 3;
  const auto* a = cs->as_array();
  if (a == nullptr || a->empty()) return std::nullopt;
  if ((*a)[0].is_name("CalGray")) return 1;
  if ((*a)[0].is_name("CalRGB")) return 3;
  if ((*a)[0].is_name("ICCBased") && a->size() > 1) {
    SharedObject s = pdf::resolve_object(document, (*a)[1]);
    if (const auto* st = s->as_stream()) {
      const auto n = pdf::dict_get_integer(st->dict, "N");
      if (n == 1 || n == 3) return static_cast<int>(*n);
    }
  }
  return std::nullopt;
}

// 0 no transform, 1 transform, 2 refuse.
int dct_colour_transform(const pdf::CosDocument& document, const pdf::CosStream& image) {
  std::optional<std::int64_t> given;
  SharedObject parms = resolved(document, image.dict.get("DecodeParms"));
  const CosObject* filter = image.dict.get("Filter");
  const CosObject* p = parms.get();
  SharedObject element;
  // Parameters pair with filters by position. A parameter array must therefore sit beside a filter
  // array and hold one entry; a dictionary beside a filter array, or an array beside a single
  // filter name, is refused.
  if (parms->as_array() != nullptr && filter != nullptr && filter->as_array() != nullptr) {
    if (parms->as_array()->size() != 1) return 2;
    element = pdf::resolve_object(document, parms->as_array()->front());
    p = element.get();
  } else if (filter == nullptr || filter->as_name() == nullptr) {
    if (!p->is_null()) return 2;
  }
  if (const auto* d = p->as_dictionary()) {
    if (const CosObject* ct = d->get("ColorTransform")) {
      SharedObject v = pdf::resolve_object(document, *ct);
      if (v->as_integer() == nullptr) return 2;
      given = *v->as_integer();
    }
  } else if (!p->is_null()) {
    return 2;
  }
  auto info = jpeg_colour_info(image.data.bytes());
  if (!info) return 2;
  // Without an Adobe marker the transform defaults to 1, and ColorTransform 0 turns it off.
  if (!info->adobe_transform) {
    if (!given || *given == 1) return 1;
    if (*given == 0) return 0;
    return 2;
  }
  const int t = *info->adobe_transform;
  if (t >= 2) return 2;
  // Marker and dictionary must agree: a marker of 1 with ColorTransform 0 is refused.
  if (given && *given != t) return 2;
  return t;
}

}  // namespace

// Returns exactly Width × Height × c bytes, or nothing. c is the component count the caller
// expects, and a JPEG with another count is refused.
std::optional<ByteBuffer> read_image_samples(const pdf::CosDocument& document, const pdf::CosStream& image, int c) {
  const auto w = pdf::dict_get_integer(image.dict, "Width");
  const auto h = pdf::dict_get_integer(image.dict, "Height");
  // Both sides stay below 2^32, so their 64-bit product can't wrap before it is compared with
  // max_pixels.
  if (!w || !h || *w <= 0 || *h <= 0 || *w >= (std::int64_t{1} << 32) || *h >= (std::int64_t{1} << 32)) {
    return std::nullopt;
  }
  const std::uint64_t pixels = static_cast<std::uint64_t>(*w) * static_cast<std::uint64_t>(*h);
  if (pixels > max_pixels) return std::nullopt;
  const std::uint64_t n = pixels * c;
  const int kind = classify_image_filters(image.dict);
  if (kind == 2) return std::nullopt;
  if (kind == 1) {
    int transform = dct_colour_transform(document, image);
    // A gray JPEG has no colour transform to settle, so code 2 stops three components here, while
    // four components are judged by their own rules below.
    if (c == 3 && transform == 2) return std::nullopt;
    // Four components are CMYK as stored, or YCCK when the Adobe marker
    // says so (transform 2) or, without the marker, an explicit
    // ColorTransform 1 asks for it; the decoder turns YCCK back into CMYK.
    bool ycck = false;
    if (c == 4) {
      const auto info = jpeg_colour_info(image.data.bytes());
      if (!info) return std::nullopt;
      if (info->adobe_transform) {
        if (*info->adobe_transform != 0 && *info->adobe_transform != 2) return std::nullopt;
        ycck = *info->adobe_transform == 2;
      } else {
        if (transform == 2) return std::nullopt;
        const SharedObject parms = resolved(document, image.dict.get("DecodeParms"));
        const CosDictionary* d = parms->as_dictionary();
        const std::int64_t asked = d != nullptr ? pdf::dict_get_integer(*d, "ColorTransform").value_or(0) : 0;
        if (asked != 0 && asked != 1) return std::nullopt;
        ycck = asked == 1;
      }
      transform = 0;
    }
    // Component identifiers spelling R, G, B contradict a YCbCr transform, so such an image is
    // refused and not decoded on a guess.
    if (transform == 1 && c == 3) {
      auto info = jpeg_colour_info(image.data.bytes());
      if (!info || info->rgb_identifiers) return std::nullopt;
    }
    // A four-component frame needs about nine bytes a sample of decoder
    // buffers; such images are read up to a quarter of the pixel limit, so
    // that the decoder stays within the three-component images' bound.
    if (c == 4 && pixels > max_pixels / 4) return std::nullopt;
    const jpeg::JpegLimits limits{max_pixels, detail::jpeg_decoder_bound(static_cast<std::uint64_t>(*w),
                                                                         static_cast<std::uint64_t>(*h))};
    // Both four-component forms come back inverted, the way image files
    // keep CMYK.
    auto decoded = jpeg::decode_jpeg(image.data.bytes(), limits, true, ycck ? 2 : transform == 1 ? 1 : 0);
    // The limits above were worked out from the dictionary's size, and callers index the samples
    // by it, so a frame of another size must not pass.
    if (!decoded || decoded->width != *w || decoded->height != *h || decoded->components != c) return std::nullopt;
    auto* samples = std::get_if<std::vector<std::uint8_t>>(&decoded->samples);
    if (samples == nullptr || samples->size() != n) return std::nullopt;
    return std::move(*samples);
  }
  // The budget starts at the largest 64-bit value and so sets no practical bound. The size
  // argument follows the image instead: 100 × 50 in RGB has n = 15000 and gives 150 + 45000 + 4096
  // = 49246.
  pdf::ImageDecodeBudget budget{std::numeric_limits<std::uint64_t>::max(), 0};
  auto data = pdf::decode_image_stream(budget, document, image, 3 * static_cast<std::uint64_t>(*h) + 3 * n + 4096);
  // Surplus bytes after the last sample are cut off, but a short result is refused, which keeps
  // the exact length promised to callers.
  if (!data || data->size() < n) return std::nullopt;
  data->resize(n);
  return std::move(*data);
}

// Gives 0 for no filter or general-purpose ones, 1 for a lone JPEG filter and 2 for whatever else.
// A JPEG behind Flate counts as 2, because the JPEG code here reads the stream's raw bytes.
int classify_image_filters(const CosDictionary& image) {
  const CosObject* f = image.get("Filter");
  if (f == nullptr) return 0;
  if (const auto* n = f->as_name()) return is_dct(n->bytes) ? 1 : is_generic(n->bytes) ? 0 : 2;
  const auto* a = f->as_array();
  if (a == nullptr) return 2;
  // Settles that the entries are names before the code below dereferences as_name() without a
  // test.
  for (const auto& e : *a) {
    if (e.as_name() == nullptr) return 2;
  }
  if (a->empty()) return 0;
  if (a->size() == 1 && is_dct(a->front().as_name()->bytes)) return 1;
  for (const auto& e : *a) {
    if (!is_generic(e.as_name()->bytes)) return 2;
  }
  return 0;
}

// Walks the header segments up to the start of scan or the end of image, gathering the Adobe
// transform and the RGB identifiers. A broken segment on the way discards what was found so far.
std::optional<JpegColourInfo> jpeg_colour_info(std::span<const std::uint8_t> data) {
  if (data.size() < 2 || data[0] != 0xFF || data[1] != 0xD8) return std::nullopt;
  JpegColourInfo info;
  std::size_t p = 2;
  // Fill bytes and standalone markers use up turns too, so 4096 bounds the walk on any input.
  for (int markers = 0; markers < 4096; ++markers) {
    if (p + 2 > data.size() || data[p] != 0xFF) return std::nullopt;
    const std::uint8_t m = data[p + 1];
    if (m == 0xFF) {
      ++p;
      continue;
    }
    if (m == 0xD9 || m == 0xDA) return info;
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      p += 2;
      continue;
    }
    if (p + 4 > data.size()) return std::nullopt;
    // The big-endian length counts its own two bytes: 00 10 means 16, leaving a payload of 14 and
    // moving p on by 18.
    const std::size_t length = (std::size_t{data[p + 2]} << 8) | data[p + 3];
    if (length < 2 || p + 2 + length > data.size()) return std::nullopt;
    const auto payload = data.subspan(p + 4, length - 2);
    if (m == 0xEE && payload.size() >= 5 && std::equal(payload.begin(), payload.begin() + 5, "Adobe")) {
      if (payload.size() < 12) return std::nullopt;
      // The transform code is byte 11 of the payload, and the first Adobe segment wins over later
      // ones.
      if (!info.adobe_transform) info.adobe_transform = payload[11];
    }
    // C4, C8 and CC lie in the same range but aren't frame headers.
    const bool frame = (m >= 0xC0 && m <= 0xC3) || (m >= 0xC5 && m <= 0xC7) || (m >= 0xC9 && m <= 0xCB) ||
                       (m >= 0xCD && m <= 0xCF);
    if (frame && payload.size() >= 6 && payload[5] == 3) {
      const std::uint8_t want[3] = {'R', 'G', 'B'};
      bool rgb = true;
      for (std::size_t k = 0; k < 3; ++k) {
        // Component entries are three bytes long and start at byte 6, so the identifiers sit at 6,
        // 9 and 12.
        const std::size_t at = 6 + 3 * k;
        if (at >= payload.size() || payload[at] != want[k]) rgb = false;
      }
      info.rgb_identifiers = rgb;
    }
    p += 2 + length;
  }
  return std::nullopt;
}

std::optional<pdf::CosStream> convert_image_colour(const pdf::CosDocument& document, const pdf::CosStream& image,
                                                   ColourTarget target) {
  const CosDictionary& dict = image.dict;
  // A Mask can hold colour-key ranges in the source's components, which would mean nothing after
  // conversion.
  if (dict.get("Mask") != nullptr) return std::nullopt;
  if (const CosObject* im = dict.get("ImageMask"); im != nullptr && im->as_boolean() && *im->as_boolean()) {
    return std::nullopt;
  }
  const CosObject* bpc = dict.get("BitsPerComponent");
  const auto bits = bpc != nullptr ? number(*bpc) : std::nullopt;
  if (!bits || *bits != 8) return std::nullopt;
  if (const CosObject* smask = dict.get("SMask")) {
    SharedObject s = pdf::resolve_object(document, *smask);
    // Matte says the samples were already blended with a colour given in the old colour space.
    if (const auto* st = s->as_stream(); st != nullptr && st->dict.get("Matte") != nullptr) return std::nullopt;
  }
  if (const CosObject* decode = dict.get("Decode")) {
    if (!decode_is_identity(document, *decode, 3) && !decode_is_identity(document, *decode, 1)) return std::nullopt;
  }
  const auto source = source_components(document, dict.get("ColorSpace"));
  if (!source) return std::nullopt;
  const int goal = target == ColourTarget::Gray ? 1 : target == ColourTarget::Rgb ? 3 : 4;
  if (goal == *source) return std::nullopt;
  const auto w = pdf::dict_get_integer(dict, "Width");
  const auto h = pdf::dict_get_integer(dict, "Height");
  if (!w || !h) return std::nullopt;
  auto samples = read_image_samples(document, image, *source);
  if (!samples) return std::nullopt;
  const int kind = classify_image_filters(dict);
  if (kind == 2) return std::nullopt;
  const std::size_t pixels = samples->size() / *source;
  ByteBuffer out;
  out.reserve(pixels * goal);
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint8_t* px = samples->data() + p * *source;
    if (*source == 1) {
      if (goal == 3) {
        out.insert(out.end(), {px[0], px[0], px[0]});
      } else {
        // Gray becomes black ink alone: 200 gives K = 55.
        out.insert(out.end(), {0, 0, 0, static_cast<std::uint8_t>(255 - px[0])});
      }
    } else {
      append_rgb_pixel(out, px[0], px[1], px[2], goal);
    }
  }
  return converted_image_stream(dict, *w, *h, goal, std::move(out));
}

// The gray weights add up to 1000, so white stays 255; (200, 100, 50) gives 124200 / 1000 = 124.
// For CMYK the largest channel sets K and the channels are measured against it: the same pixel has
// m = 200 and gives C 0, M 127, Y 191, K 55.
void append_rgb_pixel(pdf::ByteBuffer& out, std::uint8_t r, std::uint8_t g, std::uint8_t b, int goal) {
  if (goal == 1) {
    out.push_back(static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b) / 1000));
  } else if (goal == 3) {
    out.insert(out.end(), {r, g, b});
  } else {
    const int m = std::max({r, g, b});
    // Black would make m a zero divisor, so it is written as pure K.
    if (m == 0) {
      out.insert(out.end(), {0, 0, 0, 255});
    } else {
      for (const int c : {r, g, b}) out.push_back(static_cast<std::uint8_t>(std::min(255, (m - c) * 255 / m)));
      out.push_back(static_cast<std::uint8_t>(255 - m));
    }
  }
}

std::optional<pdf::CosStream> converted_image_stream(const pdf::CosDictionary& dict, std::int64_t w, std::int64_t h,
                                                     int goal, pdf::ByteBuffer out) {
  const int kind = classify_image_filters(dict);
  CosDictionary converted = pdf::clone_dict_entries(dict);
  pdf::dict_set(converted, "ColorSpace",
                CosObject::name(goal == 1 ? "DeviceGray" : goal == 3 ? "DeviceRGB" : "DeviceCMYK"));
  // These entries describe the old bytes and would cause the new ones to be misread.
  for (const char* key : {"Filter", "DecodeParms", "Decode", "Length", "DL"}) pdf::dict_remove(converted, key);
  pdf::dict_set(converted, "Width", CosObject::integer(w));
  pdf::dict_set(converted, "Height", CosObject::integer(h));
  pdf::dict_set(converted, "BitsPerComponent", CosObject::integer(8));
  // A JPEG source goes back to JPEG unless the goal is CMYK, which takes the Flate path below.
  // kind comes from the untouched dict, since converted has lost its Filter by now.
  if (goal != 4 && kind == 1) {
    auto raster = image::check_image_size(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                          goal == 1 ? image::ChannelLayout::Gray : image::ChannelLayout::Rgb,
                                          image::SampleType::U8, std::move(out));
    if (!raster) return std::nullopt;
    image::EncodeOptions options;
    options.jpeg_quality = 80;
    options.keep_metadata = false;
    options.embed_icc = false;
    auto jpeg = image::encode_image(*raster, image::ImageFormat::Jpeg, options);
    if (!jpeg) return std::nullopt;
    pdf::dict_set(converted, "Filter", CosObject::name("DCTDecode"));
    return pdf::new_stream(std::move(converted), std::move(*jpeg));
  }
  return pdf::new_flate_stream(std::move(converted), out);
}

}  // namespace varnosta::create
