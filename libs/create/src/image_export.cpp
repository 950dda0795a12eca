/*
 * Turns a PDF image into a file: the JPEG's own bytes when they can stand for the image, else a
 * PNG in RGB or RGBA. extract works in a fixed order: undo filters before a JPEG, check the size,
 * read transparency, settle the colour space, get one byte per component, then build RGB, undo a
 * matte and encode. The DecodeBudget passed in is shared by masks, lookup tables and pixels, and
 * its refused count helps tell an exhausted budget from damaged data.
 */
#include "create/image_export.hpp"

#include "jpeg_header.hpp"
#include "object_values.hpp"

#include "image-codecs/decoded_image.hpp"
#include "image-codecs/encode_image.hpp"
#include "image-codecs/image_error.hpp"
#include "image-codecs/image_format.hpp"
#include "jpeg/jpeg.hpp"
#include "pdf/image_data.hpp"
#include "pdf/image_decode_budget.hpp"
#include "pdf/stream_decode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace varnosta::create {

namespace {

using pdf::ByteBuffer;
using pdf::CosDictionary;
using pdf::CosObject;
using pdf::SharedObject;
using Bytes = std::span<const std::uint8_t>;

constexpr std::uint64_t max_pixels = 100000000;
constexpr std::uint64_t one_gib = 1073741824;
constexpr std::string_view out_of_budget = "more image decoding than one operation may do";

enum class Space : std::uint8_t { Gray, Rgb, Cmyk, Indexed };

// base, hival and lookup matter for Indexed alone. An Indexed pixel is one sample, hence
// components() of 1, while base_components() is the width of one lookup entry.
struct ColourSpace {
  Space space = Space::Gray;
  Space base = Space::Gray;
  int hival = 0;
  ByteBuffer lookup;
  int components() const { return space == Space::Rgb ? 3 : space == Space::Cmyk ? 4 : 1; }
  int base_components() const { return base == Space::Rgb ? 3 : base == Space::Cmyk ? 4 : 1; }
};

using detail::number;
using detail::resolved;

// A refusal empties the budget, so later non-zero charges fail as well, and raises refused, which
// callers compare with an earlier copy.
bool charge(pdf::DecodeBudget& budget, std::uint64_t amount) {
  if (amount > budget.remaining) {
    budget.remaining = 0;
    ++budget.refused;
    return false;
  }
  budget.remaining -= amount;
  return true;
}

// An overflowing cost becomes the largest value instead of wrapping to a small one that charge
// would grant.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

// The stream's filters by name, each followed where the file refers to it
// (a filter list of references is read as readers read it).
std::vector<std::string> filter_names(const pdf::CosDocument& document, const CosDictionary& dict) {
  std::vector<std::string> names;
  SharedObject f = resolved(document, dict.get("Filter"));
  // A single name and an array give the same kind of list. Entries that aren't names are left out,
  // so the result can be shorter than the array.
  if (const auto* n = f->as_name()) names.push_back(n->bytes);
  if (const auto* a = f->as_array()) {
    for (const auto& e : *a) {
      SharedObject name = resolved(document, &e);
      if (const auto* n = name->as_name()) names.push_back(n->bytes);
    }
  }
  return names;
}

bool is_dct(std::string_view name) { return name == "DCTDecode" || name == "DCT"; }

// (width, height) when usable.
std::optional<std::pair<std::uint32_t, std::uint32_t>> usable_size(const pdf::CosDocument& document,
                                                                   const CosDictionary& dict, bool& negative_or_zero) {
  // A missing or non-integer entry reads as 0 and so ends up reported as no size.
  auto read = [&](std::string_view key) -> std::int64_t {
    SharedObject v = resolved(document, dict.get(key));
    if (const auto* i = v->as_integer()) return *i;
    return 0;
  };
  const std::int64_t w = read("Width"), h = read("Height");
  // Separates an absent size from one that is too large, so that the caller can word its error.
  negative_or_zero = w < 1 || h < 1;
  if (w < 1 || h < 1) return std::nullopt;
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), &product) ||
      product > max_pixels) {
    return std::nullopt;
  }
  // The casts can't cut anything off: both sides are at least 1 and their product is at most
  // max_pixels, so neither exceeds 100000000.
  return std::pair{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

std::expected<ColourSpace, std::string> parse_colour_space(const pdf::CosDocument& document, const CosObject* value,
                                                           pdf::DecodeBudget& budget, bool nested = false);

// Device and Cal spaces of one kind are treated alike, without calibration.
std::expected<Space, std::string> family(std::string_view n) {
  if (n == "G" || n == "DeviceGray" || n == "CalGray") return Space::Gray;
  if (n == "RGB" || n == "DeviceRGB" || n == "CalRGB") return Space::Rgb;
  if (n == "CMYK" || n == "DeviceCMYK") return Space::Cmyk;
  return std::unexpected(std::string(n) + " images can't be exported yet");
}

// Reduces a colour space to its family; for ICCBased the component count N decides and the profile
// itself isn't applied. It calls itself once at most, for the base of an Indexed space.
std::expected<ColourSpace, std::string> parse_colour_space(const pdf::CosDocument& document, const CosObject* value,
                                                           pdf::DecodeBudget& budget, bool nested) {
  (void)nested;
  SharedObject cs = resolved(document, value);
  if (value == nullptr || cs->is_null()) return std::unexpected("the image has no colour space");
  ColourSpace out;
  if (const auto* n = cs->as_name()) {
    auto f = family(n->bytes);
    if (!f) return std::unexpected(f.error());
    out.space = *f;
    return out;
  }
  const auto* a = cs->as_array();
  if (a == nullptr || a->empty() || (*a)[0].as_name() == nullptr) return std::unexpected("a damaged colour space");
  const std::string& first = (*a)[0].as_name()->bytes;
  if (first == "CalRGB") return ColourSpace{Space::Rgb};
  if (first == "CalGray") return ColourSpace{Space::Gray};
  if (first == "ICCBased") {
    SharedObject s = resolved(document, a->size() > 1 ? &(*a)[1] : nullptr);
    const auto* stream = s->as_stream();
    if (stream == nullptr) return std::unexpected("a damaged ICC colour space");
    const auto n = pdf::dict_get_integer(stream->dict, "N");
    if (n == 1) return ColourSpace{Space::Gray};
    if (n == 3) return ColourSpace{Space::Rgb};
    if (n == 4) return ColourSpace{Space::Cmyk};
    return std::unexpected("an ICC colour space with an unusual number of components");
  }
  if (first == "I" || first == "Indexed") {
    SharedObject base = resolved(document, a->size() > 1 ? &(*a)[1] : nullptr);
    auto is_indexed_name = [](const CosObject& o) { return o.is_name("I") || o.is_name("Indexed"); };
    // An Indexed base is turned down here, which keeps the recursion to one level and leaves base
    // as plain gray, RGB or CMYK.
    if (is_indexed_name(*base) || (base->as_array() != nullptr && !base->as_array()->empty() &&
                                   is_indexed_name(base->as_array()->front()))) {
      return std::unexpected("nested indexed colour spaces aren't valid");
    }
    auto parsed = parse_colour_space(document, a->size() > 1 ? &(*a)[1] : nullptr, budget, true);
    if (!parsed) return parsed;
    out.space = Space::Indexed;
    out.base = parsed->space;
    SharedObject hival = resolved(document, a->size() > 2 ? &(*a)[2] : nullptr);
    const auto* h = hival->as_integer();
    // hival is the highest index and not the entry count, so 255 allows 256 entries.
    if (h == nullptr || *h < 0 || *h > 255) return std::unexpected("an indexed colour space with an invalid hival");
    out.hival = static_cast<int>(*h);
    SharedObject lookup = resolved(document, a->size() > 3 ? &(*a)[3] : nullptr);
    if (const auto* s = lookup->as_string()) {
      out.lookup.assign(s->bytes.begin(), s->bytes.end());
    } else if (const auto* st = lookup->as_stream()) {
      // This copy tells whether the decode below failed for lack of budget or because the table is
      // damaged.
      const std::uint64_t refused = budget.refused;
      auto data = pdf::decode_stream_in_budget(budget, document, *st, 65536);
      if (!data || data->size() > 65536) {
        if (budget.refused != refused || budget.remaining == 0) return std::unexpected(std::string(out_of_budget));
        return std::unexpected("an indexed colour space with an oversized or damaged lookup table");
      }
      out.lookup = std::move(*data);
    } else {
      return std::unexpected("an indexed colour space without a lookup table");
    }
    return out;
  }
  return std::unexpected(first + " images can't be exported yet");
}

// Samples of `bits` each into one byte per sample (16-bit: the high byte).
std::optional<ByteBuffer> unpack_samples(Bytes data, std::uint64_t width, std::uint64_t height, int components,
                                         int bits) {
  const std::uint64_t per_row = width * components;
  // Rows are padded to whole bytes: five 2-bit samples take 10 bits and so 2 bytes.
  const std::uint64_t row_bytes = (per_row * bits + 7) / 8;
  // Dividing the data size avoids a product that could overflow. row_bytes can't be zero as long
  // as the width is at least 1, which usable_size sees to. Data beyond the last row is ignored.
  if (data.size() / row_bytes < height) return std::nullopt;
  ByteBuffer out;
  out.reserve(per_row * height);
  for (std::uint64_t y = 0; y < height; ++y) {
    const std::uint8_t* row = data.data() + y * row_bytes;
    for (std::uint64_t i = 0; i < per_row; ++i) {
      if (bits == 8) {
        out.push_back(row[i]);
      } else if (bits == 16) {
        out.push_back(row[i * 2]);
      } else {
        const std::uint64_t bit = i * bits;
        // Samples are packed from the high bit down: with 2 bits and i = 1, bit is 2 and shift is
        // 4. The values stay unscaled, 0 to 3 in this case, and callers stretch them.
        const int shift = 8 - bits - static_cast<int>(bit % 8);
        out.push_back(static_cast<std::uint8_t>((row[bit / 8] >> shift) & ((1 << bits) - 1)));
      }
    }
  }
  return out;
}

int rounded(double v) { return static_cast<int>(std::lround(v)); }

// The weights add up to 5000, and 2500 makes the division round to nearest: (200, 100, 50) gives
// 590750 / 5000 = 118.
std::uint8_t gray_of(int r, int g, int b) { return static_cast<std::uint8_t>((1063 * r + 3576 * g + 361 * b + 2500) / 5000); }

// The first frame header's (height, width).
std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_frame_size(Bytes data) {
  if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8) return std::nullopt;
  for (const auto& s : detail::jpeg_header_segments(data)) {
    if (!detail::is_frame_marker(s.marker)) continue;
    if (s.payload.size() < 5) return std::nullopt;
    // Byte 0 is the sample precision. Height then comes before width, both big-endian, so 01 2C is
    // 300.
    return std::pair<std::uint32_t, std::uint32_t>{(s.payload[1] << 8) | s.payload[2], (s.payload[3] << 8) | s.payload[4]};
  }
  return std::nullopt;
}

// The Adobe colour-transform code of the first Adobe APP14 segment.
std::optional<std::uint8_t> adobe_code(Bytes data) {
  for (const auto& s : detail::jpeg_header_segments(data)) {
    // Twelve bytes are needed to reach the code at index 11; a shorter Adobe segment is passed
    // over and the search goes on.
    if (s.marker == 0xEE && s.payload.size() >= 12 && std::memcmp(s.payload.data(), "Adobe", 5) == 0) {
      return s.payload[11];
    }
  }
  return std::nullopt;
}

// The frame decoded within the decoder's bound for its size.
std::optional<jpeg::JpegImage> decode_plain_jpeg(Bytes data, std::uint32_t width, std::uint32_t height,
                                                 std::optional<std::uint8_t> adobe) {
  jpeg::JpegLimits limits{max_pixels, detail::jpeg_decoder_bound(width, height)};
  auto decoded = jpeg::decode_jpeg(data, limits, adobe.has_value(), adobe.value_or(0));
  // Callers take the 8-bit vector with std::get, which throws on another sample type, so those
  // must be refused here.
  if (!decoded || !std::holds_alternative<std::vector<std::uint8_t>>(decoded->samples)) return std::nullopt;
  return std::move(*decoded);
}

// Gray from a mask JPEG at the mask's size.
std::optional<ByteBuffer> sized_jpeg_gray(Bytes data, std::uint32_t w, std::uint32_t h) {
  auto frame = jpeg_frame_size(data);
  // The decoder's bound is worked out from w and h, so the frame header must name that size before
  // decoding starts.
  if (!frame || frame->first != h || frame->second != w) return std::nullopt;
  auto decoded = decode_plain_jpeg(data, w, h, std::nullopt);
  if (!decoded || decoded->width != w || decoded->height != h) return std::nullopt;
  auto& s = std::get<std::vector<std::uint8_t>>(decoded->samples);
  if (decoded->components == 1) return std::move(s);
  if (decoded->components != 3) return std::nullopt;
  ByteBuffer gray;
  for (std::size_t i = 0; i + 2 < s.size(); i += 3) gray.push_back(gray_of(s[i], s[i + 1], s[i + 2]));
  return gray;
}

// The JPEG file of a stream whose last filter is DCTDecode: its data, or
// what the filters before that one give.
std::expected<ByteBuffer, std::string> jpeg_data(const pdf::CosDocument& document, const pdf::CosStream& image,
                                                 std::size_t filter_count, pdf::DecodeBudget& budget) {
  // With one filter the stream's bytes already are the JPEG file.
  if (filter_count == 1) return ByteBuffer(image.data.bytes().begin(), image.data.bytes().end());
  pdf::CosStream leading = pdf::stream_with_resolved_parameters(document, image);
  const CosObject* f = leading.dict.get("Filter");
  const auto* chain = f != nullptr ? f->as_array() : nullptr;
  if (chain == nullptr || chain->empty() || !chain->back().as_name() || !is_dct(chain->back().as_name()->bytes)) {
    return std::unexpected("invalid JPEG filter chain");
  }
  // The chain is cut before its JPEG filter, so the decode below stops at the JPEG file and
  // doesn't go on to pixels.
  pdf::CosArray before(chain->begin(), chain->end() - 1);
  pdf::dict_set(leading.dict, "Filter", CosObject::array(std::move(before)));
  if (CosObject* parms = leading.dict.get_mut("DecodeParms"); parms != nullptr && parms->as_array() != nullptr) {
    auto* p = parms->as_array();
    // Parameters match filters by position. The last entry belongs to the removed filter and goes
    // with it, but a list of another length is left as it is.
    if (p->size() == chain->size()) p->pop_back();
  }
  auto decoded = pdf::decode_stream_in_budget(budget, document, leading, one_gib);
  if (!decoded) return std::unexpected(decoded.error().text());
  return std::move(*decoded);
}

// Gives one byte per pixel at the image's size, or nullopt when the mask can't be used. The steps
// must keep their order: samples are stretched to 0–255, then Decode is applied, then the result
// is resampled.
std::optional<ByteBuffer> read_mask_alpha(const pdf::CosDocument& document, const pdf::CosStream& mask,
                                          std::uint32_t width, std::uint32_t height, pdf::DecodeBudget& budget) {
  if (mask.dict.get("Width") == nullptr || mask.dict.get("Height") == nullptr) return std::nullopt;
  bool bad = false;
  const auto size = usable_size(document, mask.dict, bad);
  if (!size) return std::nullopt;
  const auto [mw, mh] = *size;
  const auto filters = filter_names(document, mask.dict);
  ByteBuffer alpha;
  if (!filters.empty() && filters.back() == "JPXDecode") return std::nullopt;
  if (!filters.empty() && is_dct(filters.back())) {
    // A mask JPEG behind other filters (a compressed JPEG) is read as the
    // image's own is.
    auto data = jpeg_data(document, mask, filters.size(), budget);
    if (!data) return std::nullopt;
    // The cost is estimated before decoding as four times the file plus two bytes a pixel: 1000
    // bytes at 100 × 100 cost 4000 + 20000 = 24000.
    if (!charge(budget, sat_add(sat_mul(4, data->size()), sat_mul(2, std::uint64_t{mw} * mh)))) return std::nullopt;
    auto gray = sized_jpeg_gray(*data, mw, mh);
    if (!gray) return std::nullopt;
    alpha = std::move(*gray);
  } else {
    SharedObject im = resolved(document, mask.dict.get("ImageMask"));
    int bits = 1;
    if (!(im->as_boolean() != nullptr && *im->as_boolean())) {
      SharedObject b = resolved(document, mask.dict.get("BitsPerComponent"));
      // A missing entry means 8; one that isn't an integer becomes 0 and fails the next test.
      bits = b->is_null() ? 8 : b->as_integer() != nullptr ? static_cast<int>(*b->as_integer()) : 0;
      if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) return std::nullopt;
    }
    // The image decoder takes its own budget type, so the remainder is lent to it and written
    // back, also when the decode fails.
    pdf::ImageDecodeBudget image_budget{budget.remaining, 0};
    auto data = pdf::decode_image_xobject_data(image_budget, document, mask, one_gib);
    budget.remaining = image_budget.remaining;
    if (!data) return std::nullopt;
    auto unpacked = unpack_samples(*data, mw, mh, 1, bits);
    if (!unpacked) return std::nullopt;
    // 16-bit samples were already cut to their high byte, so the maximum is at most 255. A 2-bit 2
    // becomes 2 * 255 / 3 = 170.
    const int maximum = (1 << std::min(bits, 8)) - 1;
    for (auto& v : *unpacked) v = static_cast<std::uint8_t>(v * 255 / maximum);
    alpha = std::move(*unpacked);
  }
  SharedObject decode = resolved(document, mask.dict.get("Decode"));
  if (const auto* d = decode->as_array(); d != nullptr && d->size() == 2) {
    auto d0 = number((*d)[0]), d1 = number((*d)[1]);
    if (d0 && d1) {
      for (auto& b : alpha) {
        const double v = b / 255.0;
        // Decode maps 0–1 onto d0–d1, so the pair 1 0 inverts: 255 becomes 0 and 55 becomes 200.
        b = static_cast<std::uint8_t>(rounded(255 * std::clamp(v * *d1 + (1 - v) * *d0, 0.0, 1.0)));
      }
    }
  }
  if (mw != width || mh != height) {
    // resample_mask reads by index without a check, so the full mw × mh bytes must be there.
    if (alpha.size() < std::uint64_t{mw} * mh) return std::nullopt;
    return resample_mask(alpha, mw, mh, width, height);
  }
  return alpha;
}

// Each ink and black take away light as fractions of 255: C 100 with K 55 leaves 155 * 200 / 255 =
// 121 of red.
std::array<std::uint8_t, 3> cmyk_to_rgb(int c, int m, int y, int k) {
  return {static_cast<std::uint8_t>((255 - c) * (255 - k) / 255), static_cast<std::uint8_t>((255 - m) * (255 - k) / 255),
          static_cast<std::uint8_t>((255 - y) * (255 - k) / 255)};
}

}  // namespace

std::vector<std::uint8_t> resample_mask(const std::vector<std::uint8_t>& mask, std::uint32_t mw, std::uint32_t mh,
                                        std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const double sy = std::clamp((y + 0.5) * mh / height - 0.5, 0.0, mh - 1.0);
    const auto y0 = static_cast<std::uint32_t>(sy);
    // At the last row the neighbour is the row itself, which keeps the index inside the mask.
    const std::uint32_t y1 = std::min(y0 + 1, mh - 1);
    const double fy = sy - y0;
    for (std::uint32_t x = 0; x < width; ++x) {
      const double sx = std::clamp((x + 0.5) * mw / width - 0.5, 0.0, mw - 1.0);
      const auto x0 = static_cast<std::uint32_t>(sx);
      const std::uint32_t x1 = std::min(x0 + 1, mw - 1);
      const double fx = sx - x0;
      auto at = [&](std::uint32_t xx, std::uint32_t yy) { return double(mask[std::size_t{yy} * mw + xx]); };
      const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
      const double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
      out[std::size_t{y} * width + x] = static_cast<std::uint8_t>(std::clamp(rounded(top * (1 - fy) + bottom * fy), 0, 255));
    }
  }
  return out;
}

namespace {

// The image as a file; a stencil mask with `paint` as a page shows it, else
// its samples as they stand (the painted pixels white).
std::expected<ExportedImage, std::string> extract(const pdf::CosDocument& document, const pdf::CosStream& image,
                                                  pdf::DecodeBudget& budget, const std::array<std::uint8_t, 3>* paint) {
  const CosDictionary& dict = image.dict;
  const auto filters = filter_names(document, dict);
  bool jpeg = false;
  ByteBuffer jpeg_bytes;
  if (!filters.empty() && filters.back() == "JPXDecode") return std::unexpected("JPEG 2000 images can't be exported yet");
  if (!filters.empty() && is_dct(filters.back())) {
    jpeg = true;
    // Fetched ahead of the size check, because a JPEG with an unusable size is still handed out as
    // its own file.
    auto data = jpeg_data(document, image, filters.size(), budget);
    if (!data) return std::unexpected(std::move(data.error()));
    jpeg_bytes = std::move(*data);
  }
  bool bad_size = false;
  const auto size = usable_size(document, dict, bad_size);
  if (!size) {
    if (jpeg) return ExportedImage{"jpg", std::move(jpeg_bytes)};
    if (bad_size) return std::unexpected("the image has no size");
    SharedObject w = resolved(document, dict.get("Width")), h = resolved(document, dict.get("Height"));
    return std::unexpected(fmt::format("{} × {} is too large to export", w->as_integer() ? *w->as_integer() : 0,
                                       h->as_integer() ? *h->as_integer() : 0));
  }
  const auto [width, height] = *size;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  SharedObject image_mask_value = resolved(document, dict.get("ImageMask"));
  const bool image_mask = image_mask_value->as_boolean() != nullptr && *image_mask_value->as_boolean();
  // paint is null when the caller wants the samples and not the drawn look.
  const bool painted_mask = image_mask && paint != nullptr;

  std::optional<ByteBuffer> alpha;
  std::vector<std::pair<int, int>> key;
  if (!image_mask) {
    // Taken before the masks are read, so that a refused charge becomes an error below instead of
    // an image that silently lacks its transparency.
    const std::uint64_t refused = budget.refused;
    if (const CosObject* smask = dict.get("SMask"); smask != nullptr && smask->as_reference() != nullptr) {
      SharedObject s = resolved(document, smask);
      if (const auto* st = s->as_stream()) alpha = read_mask_alpha(document, *st, width, height, budget);
    }
    // Mask is the second choice, used when there is no soft mask or it couldn't be read.
    if (!alpha) {
      if (const CosObject* mask = dict.get("Mask"); mask != nullptr && mask->as_reference() != nullptr) {
        SharedObject s = resolved(document, mask);
        if (const auto* st = s->as_stream()) {
          alpha = read_mask_alpha(document, *st, width, height, budget);
          if (alpha) {
            // In a Mask stream a 1 marks a pixel to leave out, the opposite of alpha, so the
            // values are inverted.
            for (auto& a : *alpha) a = static_cast<std::uint8_t>(255 - a);
          }
        }
      }
    }
    if (budget.refused != refused) return std::unexpected(std::string(out_of_budget));
    SharedObject mask = resolved(document, dict.get("Mask"));
    // An array is a colour key of low and high bounds: 10 20 0 5 becomes (10, 20) and (0, 5). One
    // entry that isn't a number drops the whole key.
    if (const auto* a = mask->as_array(); a != nullptr && !a->empty() && a->size() % 2 == 0) {
      std::vector<int> values;
      for (const auto& e : *a) {
        SharedObject v = resolved(document, &e);
        auto n = number(*v);
        if (!n) {
          values.clear();
          break;
        }
        values.push_back(static_cast<int>(std::clamp(*n, 0.0, 65535.0)));
      }
      for (std::size_t i = 0; i + 1 < values.size(); i += 2) key.emplace_back(values[i], values[i + 1]);
    }
  }
  SharedObject decode_value = resolved(document, dict.get("Decode"));
  bool inverted = false;
  if (const auto* d = decode_value->as_array(); d != nullptr && d->size() >= 2) {
    auto d0 = number((*d)[0]), d1 = number((*d)[1]);
    // Judged by the first pair alone: 1 0 counts as inverted, 0 1 doesn't.
    inverted = d0 && d1 && std::isfinite(*d0) && std::isfinite(*d1) && *d1 < *d0;
  }

  std::optional<ColourSpace> cs;
  if (jpeg && !inverted) {
    // A colour space that can't be parsed doesn't matter if the JPEG leaves as it is just below.
    // Otherwise cs stays empty, and for an image that isn't a stencil the parse is repeated
    // further down and its error returned.
    auto parsed = parse_colour_space(document, dict.get("ColorSpace"), budget);
    const bool cmyk = parsed && parsed->space == Space::Cmyk;
    if (!alpha && !cmyk && key.empty() && !painted_mask) return ExportedImage{"jpg", std::move(jpeg_bytes)};
    if (parsed) cs = std::move(*parsed);
  }
  if (image_mask) {
    // A stencil has no colours of its own, so this overrules whatever ColorSpace says.
    cs = ColourSpace{Space::Gray};
  } else if (!cs) {
    auto parsed = parse_colour_space(document, dict.get("ColorSpace"), budget);
    if (!parsed) return std::unexpected(parsed.error());
    cs = std::move(*parsed);
  }
  const int components = cs->components();
  // A JPEG is decoded to 8-bit samples whatever the dictionary says, so BitsPerComponent is read
  // on the other path alone, where a missing entry also leaves 8.
  int bits = 8;
  ByteBuffer samples;
  if (!jpeg) {
    pdf::ImageDecodeBudget image_budget{budget.remaining, 0};
    auto data = pdf::decode_image_xobject_data(image_budget, document, image, one_gib);
    budget.remaining = image_budget.remaining;
    if (!data) return std::unexpected(data.error().text());
    if (image_mask) {
      bits = 1;
    } else {
      SharedObject b = resolved(document, dict.get("BitsPerComponent"));
      if (!b->is_null()) {
        const auto* i = b->as_integer();
        const std::int64_t v = i != nullptr ? *i : 0;
        if (v != 1 && v != 2 && v != 4 && v != 8 && v != 16) {
          return std::unexpected(fmt::format("{} bits per component isn't supported", v));
        }
        bits = static_cast<int>(v);
      }
    }
    auto unpacked = unpack_samples(*data, width, height, components, bits);
    if (!unpacked) return std::unexpected("the image data is shorter than its size says");
    samples = std::move(*unpacked);
  } else {
    // Charged before decoding by the same rule as a mask JPEG, with two bytes for each component
    // of a pixel.
    if (!charge(budget, sat_add(sat_mul(4, jpeg_bytes.size()), sat_mul(2, pixels * components)))) {
      return std::unexpected(std::string(out_of_budget));
    }
    if (cs->space == Space::Indexed) return ExportedImage{"jpg", std::move(jpeg_bytes)};
    if (cs->space == Space::Cmyk) {
      auto decoded = decode_plain_jpeg(jpeg_bytes, width, height, adobe_code(jpeg_bytes));
      // A JPEG that can't be decoded or doesn't fit its dictionary is exported as it is instead of
      // failing.
      if (!decoded || decoded->components != 4 || decoded->width != width || decoded->height != height) {
        return ExportedImage{"jpg", std::move(jpeg_bytes)};
      }
      samples = std::move(std::get<std::vector<std::uint8_t>>(decoded->samples));
      // Inverted so that 255 means full ink, as cmyk_to_rgb expects.
      for (auto& s : samples) s = static_cast<std::uint8_t>(255 - s);
    } else {
      auto frame = jpeg_frame_size(jpeg_bytes);
      std::optional<jpeg::JpegImage> decoded;
      if (frame && frame->first == height && frame->second == width) decoded = decode_plain_jpeg(jpeg_bytes, width, height, std::nullopt);
      if (!decoded || decoded->width != width || decoded->height != height) return ExportedImage{"jpg", std::move(jpeg_bytes)};
      const auto& s = std::get<std::vector<std::uint8_t>>(decoded->samples);
      const int n = decoded->components;
      samples.reserve(pixels * components);
      for (std::uint64_t p = 0; p < pixels; ++p) {
        const std::uint8_t* px = s.data() + p * n;
        // Starting from px[0] covers the one-component case. Four components under a gray or RGB
        // space are read as ink with black added: 100 with black 50 gives 255 - 150 = 105.
        int r = px[0], g = px[0], b = px[0];
        if (n == 3) {
          r = px[0], g = px[1], b = px[2];
        } else if (n == 4) {
          r = 255 - std::min(255, px[0] + px[3]);
          g = 255 - std::min(255, px[1] + px[3]);
          b = 255 - std::min(255, px[2] + px[3]);
        }
        // What is stored follows the colour space and not the JPEG's own count, since the later
        // steps index samples by components.
        if (components == 1) {
          samples.push_back(n == 1 ? px[0] : gray_of(r, g, b));
        } else {
          samples.insert(samples.end(), {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)});
        }
      }
    }
  }
  std::vector<std::pair<double, double>> pairs;
  if (!image_mask) {
    // Decode is used per component if its length fits exactly; three components need six numbers.
    // One entry that isn't a number drops all pairs and leaves the plain scaling.
    if (const auto* d = decode_value->as_array(); d != nullptr && d->size() == std::size_t(2 * components)) {
      for (std::size_t i = 0; i + 1 < d->size(); i += 2) {
        auto d0 = number((*d)[i]), d1 = number((*d)[i + 1]);
        if (!d0 || !d1) {
          pairs.clear();
          break;
        }
        pairs.emplace_back(*d0, *d1);
      }
    }
  }
  // Key ranges are compared with the samples as stored, before Decode, and a pixel turns clear
  // when all its components lie within them. A mask that was read takes precedence.
  if (!alpha && !key.empty() && key.size() == std::size_t(components)) {
    ByteBuffer a(pixels, 255);
    for (std::uint64_t p = 0; p < pixels; ++p) {
      bool inside = true;
      for (int c = 0; c < components && inside; ++c) {
        int lo = key[c].first, hi = key[c].second;
        // The samples kept only their high byte, so 16-bit bounds are cut alike: 4660 becomes 18.
        if (bits == 16) lo >>= 8, hi >>= 8;
        const int v = samples[p * components + c];
        inside = v >= lo && v <= hi;
      }
      if (inside) a[p] = 0;
    }
    alpha = std::move(a);
  }
  // Its own bytes only when the JPEG shows as it is: a Decode array that
  // inverts it is applied to its pixels.
  if (jpeg && !alpha && !inverted && cs->space != Space::Cmyk && !painted_mask) {
    // Still reached with a colour key whose number of ranges doesn't match the components, since
    // no alpha came of it.
    return ExportedImage{"jpg", std::move(jpeg_bytes)};
  }

  const int maximum = (1 << std::min(bits, 8)) - 1;
  // A stencil paints where its sample is 0, so 0 must become 255, and an inverting Decode swaps
  // that back. Other images flip just when Decode inverts.
  const bool flip = image_mask != inverted;
  // Turns a stored sample into 0–255. A Decode pair does the scaling and the inversion at once, so
  // flip applies only without one: a 2-bit 1 gives 85 plainly and 170 under the pair 1 0.
  auto component_byte = [&](int c, int sample) -> int {
    if (c < static_cast<int>(pairs.size())) {
      const double v = double(sample) / maximum;
      return std::clamp(rounded(255 * std::clamp((1 - v) * pairs[c].first + v * pairs[c].second, 0.0, 1.0)), 0, 255);
    }
    int b = sample * 255 / maximum;
    if (flip && cs->space != Space::Indexed) b ^= 255;
    return b;
  };
  ByteBuffer rgb;
  // From here on a pixel has three bytes whatever the source, gray and stencils included; the
  // matte and paint steps count on that.
  rgb.reserve(pixels * 3);
  for (std::uint64_t p = 0; p < pixels; ++p) {
    const std::uint8_t* px = samples.data() + p * components;
    switch (cs->space) {
      case Space::Gray: {
        const auto g = static_cast<std::uint8_t>(component_byte(0, px[0]));
        rgb.insert(rgb.end(), {g, g, g});
        break;
      }
      case Space::Rgb:
        for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<std::uint8_t>(component_byte(c, px[c])));
        break;
      case Space::Cmyk: {
        const auto v = cmyk_to_rgb(component_byte(0, px[0]), component_byte(1, px[1]), component_byte(2, px[2]),
                                   component_byte(3, px[3]));
        rgb.insert(rgb.end(), v.begin(), v.end());
        break;
      }
      case Space::Indexed: {
        int index = 0;
        // For an Indexed image, Decode yields an index and not a shade: the 4-bit sample 3 under 0
        // 15 gives 3 / 15 * 15 = 3. An index above hival is clamped to it on both branches.
        if (!pairs.empty()) {
          const double v = double(px[0]) / maximum;
          index = std::clamp(rounded((1 - v) * pairs[0].first + v * pairs[0].second), 0, cs->hival);
        } else {
          index = std::min<int>(px[0], cs->hival);
        }
        const int n = cs->base_components();
        const std::size_t at = std::size_t(index) * n;
        std::array<int, 4> e{0, 0, 0, 0};
        // The lookup table can be shorter than hival promises. Missing entries stay 0, which is
        // black in gray and RGB but white in CMYK.
        if (at + n <= cs->lookup.size()) {
          for (int c = 0; c < n; ++c) e[c] = cs->lookup[at + c];
        }
        if (cs->base == Space::Gray) {
          rgb.insert(rgb.end(), {std::uint8_t(e[0]), std::uint8_t(e[0]), std::uint8_t(e[0])});
        } else if (cs->base == Space::Rgb) {
          rgb.insert(rgb.end(), {std::uint8_t(e[0]), std::uint8_t(e[1]), std::uint8_t(e[2])});
        } else {
          const auto v = cmyk_to_rgb(e[0], e[1], e[2], e[3]);
          rgb.insert(rgb.end(), v.begin(), v.end());
        }
        break;
      }
    }
  }
  // Matte: unpremultiply the colours against the soft mask's matte colour.
  if (alpha && (cs->space == Space::Rgb || cs->space == Space::Gray)) {
    if (const CosObject* smask = dict.get("SMask"); smask != nullptr && smask->as_reference() != nullptr) {
      SharedObject s = resolved(document, smask);
      if (const auto* st = s->as_stream()) {
        SharedObject matte = resolved(document, st->dict.get("Matte"));
        std::vector<int> m;
        if (const auto* a = matte->as_array()) {
          for (const auto& e : *a) {
            auto n = number(e);
            if (!n) {
              m.clear();
              break;
            }
            m.push_back(rounded(255 * std::clamp(*n, 0.0, 1.0)));
          }
        }
        // rgb already holds three channels for gray, so the one matte value is spread over them.
        if (cs->space == Space::Gray && m.size() == 1) m = {m[0], m[0], m[0]};
        if (m.size() == 3) {
          for (std::uint64_t p = 0; p < pixels; ++p) {
            const int a = (*alpha)[p];
            // A fully clear pixel has no colour to recover, and its alpha would be a zero divisor.
            if (a == 0) continue;
            for (int c = 0; c < 3; ++c) {
              const int v = rgb[p * 3 + c];
              // Undoes the blend v = m + (colour - m) * a / 255: with m = 0, v = 100 and a = 128
              // the colour is 25500 / 128 = 199. Clamping catches values that rounding or
              // ill-fitting data push outside a byte.
              rgb[p * 3 + c] = static_cast<std::uint8_t>(std::clamp(m[c] + (v - m[c]) * 255 / a, 0, 255));
            }
          }
        }
      }
    }
  }
  // A stencil paints its white pixels in the colour and leaves the others
  // clear.
  if (painted_mask) {
    ByteBuffer coverage(pixels);
    for (std::uint64_t p = 0; p < pixels; ++p) {
      // The coverage must be read before paint overwrites the pixel. A stencil is gray, so its
      // three channels are equal and the first will do.
      coverage[p] = rgb[p * 3];
      for (int c = 0; c < 3; ++c) rgb[p * 3 + c] = (*paint)[c];
    }
    alpha = std::move(coverage);
  }
  ByteBuffer out_pixels;
  image::ChannelLayout layout = image::ChannelLayout::Rgb;
  // A fourth channel is written only when there is transparency to keep; otherwise the RGB buffer
  // is moved on without a copy.
  if (alpha) {
    layout = image::ChannelLayout::Rgba;
    out_pixels.reserve(pixels * 4);
    for (std::uint64_t p = 0; p < pixels; ++p) {
      out_pixels.insert(out_pixels.end(), {rgb[p * 3], rgb[p * 3 + 1], rgb[p * 3 + 2], (*alpha)[p]});
    }
  } else {
    out_pixels = std::move(rgb);
  }
  auto checked = image::check_image_size(width, height, layout, image::SampleType::U8, std::move(out_pixels));
  if (!checked) return std::unexpected(image::fmt_image_error(checked.error()));
  auto png = image::encode_image(*checked, image::ImageFormat::Png, image::EncodeOptions{});
  if (!png) return std::unexpected(image::fmt_image_error(png.error()));
  return ExportedImage{"png", std::move(*png)};
}

}  // namespace

// Without paint a stencil keeps its samples and gets no alpha channel.
std::expected<ExportedImage, std::string> extract_image(const pdf::CosDocument& document, const pdf::CosStream& image,
                                                        pdf::DecodeBudget& budget) {
  return extract(document, image, budget, nullptr);
}

// paint matters for stencil masks alone; other images come out as they do from extract_image.
std::expected<ExportedImage, std::string> extract_image_as_drawn(const pdf::CosDocument& document,
                                                                 const pdf::CosStream& image, pdf::DecodeBudget& budget,
                                                                 const std::array<std::uint8_t, 3>& paint) {
  return extract(document, image, budget, &paint);
}

std::expected<ExportedImage, std::string> extract_image_by_id(const pdf::CosDocument& document, pdf::CosObjectId id,
                                                              pdf::DecodeBudget& budget) {
  // object holds the stream while extract_image works on a reference into it, so it must live
  // until the call returns.
  SharedObject object = pdf::get_object(document, id.number, id.generation);
  const auto* stream = object->as_stream();
  if (stream == nullptr || !stream->dict.get("Subtype") || !stream->dict.get("Subtype")->is_name("Image")) {
    return std::unexpected("not an image");
  }
  return extract_image(document, *stream, budget);
}

}  // namespace varnosta::create
