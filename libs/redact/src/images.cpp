/*
 * Blanks the pixels of a PDF image that lie under a set of areas and hands back new streams for
 * the image and its masks. clear_image_under_marks drives the work: read_raster decodes a stream
 * into a Raster of packed rows, clear_raster overwrites the samples whose cells overlap an area,
 * and encode_raster wraps them in a copy of the old dictionary. The image goes first, and its
 * masks are decoded only if one of its pixels was cleared. One ImageDecodeBudget is passed by
 * reference through these steps, so what the image uses up is gone for its masks. A step that
 * cannot be carried out ends in a refusal of the whole image, not in a partly cleared one.
 */
#include "cos_helpers.hpp"
#include "image-codecs/decoded_image.hpp"
#include "image-codecs/encode_image.hpp"
#include "pdf/filters.hpp"
#include "pdf/image_data.hpp"
#include "pdf/object_writer.hpp"
#include "redact/interp.hpp"
#include "stream-codecs/ccitt_g4_encoder.hpp"
#include "stream-codecs/jbig2_encoder.hpp"
#include "tovrin-syntax/dict_reader.hpp"
#include "tovrin-syntax/image_filters.hpp"
#include "tovrin-syntax/syntax_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <expected>
#include <limits>

namespace varnosta::redact {

namespace {

using pdf::CosDictionary;
using pdf::CosObject;

// Bounds width times height, not bytes. An image of 8192 x 8192 pixels reaches this value exactly
// and still passes, since read_raster refuses only what is greater.
constexpr std::uint64_t max_clear_pixels = 67108864;

// The codec that ends a filter chain; it picks the decoding path in read_raster and the form
// written by encode_raster. Plain covers both an unfiltered stream and a chain of generic filters,
// and Unsupported makes read_raster refuse before it decodes anything.
enum class Storage : std::uint8_t { Plain, Fax, Jbig2, Dct, Jpx, Unsupported };

bool is_crypt(std::string_view name) { return name == "Crypt"; }
bool is_fax(std::string_view name) { return name == "CCITTFaxDecode" || name == "CCF"; }
bool is_jbig2(std::string_view name) { return name == "JBIG2Decode"; }
bool is_dct(std::string_view name) { return name == "DCTDecode" || name == "DCT"; }
bool is_jpx(std::string_view name) { return name == "JPXDecode"; }

// The codec that ends a chain, when it is one redaction decodes.
std::optional<Storage> codec_storage(std::string_view name) {
  if (is_fax(name)) return Storage::Fax;
  if (is_jbig2(name)) return Storage::Jbig2;
  if (is_dct(name)) return Storage::Dct;
  if (is_jpx(name)) return Storage::Jpx;
  return std::nullopt;
}

// Accepts a chain only when each filter before the last is generic and the last is generic or a
// codec. [ASCII85Decode DCTDecode] gives Dct, while [DCTDecode FlateDecode] gives Unsupported,
// because a codec then stands where a generic filter is required. The array and its elements may
// be indirect references.
Storage image_storage(const pdf::CosDocument& document, const CosDictionary& dict) {
  const CosObject* filter = dict.get("Filter");
  if (filter == nullptr) return Storage::Plain;
  pdf::SharedObject resolved = pdf::resolve_object(document, *filter);
  if (const auto* name = resolved->as_name()) {
    if (is_generic_stream_filter(name->bytes) || is_crypt(name->bytes)) return Storage::Plain;
    return codec_storage(name->bytes).value_or(Storage::Unsupported);
  }
  const auto* array = resolved->as_array();
  if (array == nullptr) return Storage::Unsupported;
  std::vector<std::string> names;
  for (const auto& e : *array) {
    pdf::SharedObject r = pdf::resolve_object(document, e);
    const auto* n = r->as_name();
    if (n == nullptr) return Storage::Unsupported;
    if (!is_crypt(n->bytes)) names.push_back(n->bytes);
  }
  // Reached by an empty array and by one that holds nothing but Crypt; names.back() below needs at
  // least one entry.
  if (names.empty()) return Storage::Plain;
  Storage storage = Storage::Plain;
  std::size_t generic_count = names.size();
  if (const std::optional<Storage> codec = codec_storage(names.back())) {
    storage = *codec;
    // Takes the codec out of the loop below, which would reject it as not generic.
    generic_count -= 1;
  }
  for (std::size_t i = 0; i < generic_count; ++i) {
    if (!is_generic_stream_filter(names[i])) return Storage::Unsupported;
  }
  return storage;
}

// Empty for a missing key, a value that is not an integer, zero and negative numbers, so a caller
// may cast the result to an unsigned type without a sign check.
std::optional<std::int64_t> positive_integer(const pdf::CosDocument& document,
                                             const CosDictionary& dict, std::string_view key) {
  const CosObject* v = dict.get(key);
  if (v == nullptr) return std::nullopt;
  pdf::SharedObject r = pdf::resolve_object(document, *v);
  const auto* i = r->as_integer();
  if (i == nullptr || *i <= 0) return std::nullopt;
  return *i;
}

// True when the product fits. On overflow the builtin still stores the wrapped value, so out may
// be used only after a true result.
bool checked_mul(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
  return !__builtin_mul_overflow(a, b, &out);
}
bool checked_add(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
  return !__builtin_add_overflow(a, b, &out);
}

// An F entry that resolves to null counts as absent.
bool has_external_file(const pdf::CosDocument& document, const CosDictionary& dict) {
  const CosObject* f = dict.get("F");
  return f != nullptr && !pdf::resolve_object(document, *f)->is_null();
}


// What a JPEG stream was written with: the quality its luminance table
// scales the standard one by (the IJG scale), and whether its chroma is
// subsampled. Unreadable segments leave the defaults.
struct JpegTraits {
  int quality = 85;
  bool subsampled = false;
};

// Walks the marker segments that follow the two-byte start-of-image marker and returns what it has
// gathered when it meets the scan, the end of the image or a segment that does not fit the data.
JpegTraits jpeg_traits(std::span<const std::uint8_t> data) {
  // Only the sum of these values is used, so their order need not match the zigzag order in which
  // a JPEG stores its own table.
  static constexpr std::array<int, 64> standard_luminance = {
      16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24,  40, 57,
      69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55, 64,
      81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  JpegTraits traits;
  std::size_t pos = 2;
  if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8) return traits;
  while (pos + 4 <= data.size()) {
    if (data[pos] != 0xFF) return traits;
    const std::uint8_t marker = data[pos + 1];
    // Fill bytes of 0xFF may precede a marker. Moving on by one byte leaves the last of them in
    // place as the marker's prefix.
    if (marker == 0xFF) {
      ++pos;
      continue;
    }
    // Entropy-coded data follows the start of a scan and has no segment lengths to step by.
    if (marker == 0xDA || marker == 0xD9) return traits;
    const std::size_t length = std::size_t{data[pos + 2]} << 8 | data[pos + 3];
    // The length counts its own two bytes but not the marker. Below 2, the subtraction for body
    // would wrap; past the end, subspan would reach outside the data.
    if (length < 2 || pos + 2 + length > data.size()) return traits;
    const std::span<const std::uint8_t> body = data.subspan(pos + 4, length - 2);
    if (marker == 0xDB) {
      // One segment may hold several tables, each led by a byte with the precision in its high
      // half and the table number in its low half. The entries take 64 bytes, or 128 when they are
      // 16 bits wide, and a truncated table ends the loop.
      for (std::size_t k = 0; k < body.size();) {
        const bool wide = (body[k] >> 4) != 0;
        const std::uint8_t table = body[k] & 0x0F;
        const std::size_t size = wide ? 128 : 64;
        if (k + 1 + size > body.size()) break;
        if (table == 0) {
          long sum = 0;
          long standard = 0;
          for (std::size_t i = 0; i < 64; ++i) {
            sum += wide ? (long{body[k + 1 + 2 * i]} << 8 | body[k + 2 + 2 * i]) : long{body[k + 1 + i]};
            standard += standard_luminance[i];
          }
          // Inverts the IJG rule that turns a quality into a percentage scale. A table that sums
          // to half the standard gives scale 50 and quality (200 - 50) / 2 = 75; one that sums to
          // twice the standard gives scale 200 and quality 5000 / 200 = 25. A sum of zero takes
          // the first branch, so there is no division by zero.
          const double scale = 100.0 * static_cast<double>(sum) / static_cast<double>(standard);
          const double quality = scale <= 100 ? (200 - scale) / 2 : 5000 / scale;
          traits.quality = std::clamp(static_cast<int>(std::lround(quality)), 1, 100);
        }
        k += 1 + size;
      }
    } else if ((marker >= 0xC0 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xC7) ||
               (marker >= 0xC9 && marker <= 0xCB) || (marker >= 0xCD && marker <= 0xCF)) {
      // A frame header: the range test above leaves out C4, C8 and CC, which are not frame
      // headers. Precision, height and width fill the first five bytes, the sixth is the component
      // count, and three bytes follow for each component, the second of which holds its sampling
      // factors.
      if (body.size() >= 6) {
        const std::size_t count = body[5];
        if (body.size() >= 6 + 3 * count && count > 1) {
          const std::uint8_t first = body[7];
          for (std::size_t c = 1; c < count; ++c) {
            const std::uint8_t f = body[6 + 3 * c + 1];
            // The high half of the byte is the horizontal factor, the low half the vertical one.
            // With 0x22 for the first component and 0x11 for the next, 1 < 2 marks the chroma as
            // subsampled; equal factors leave the flag false.
            if ((f >> 4) < (first >> 4) || (f & 0x0F) < (first & 0x0F)) traits.subsampled = true;
          }
        }
      }
    }
    pos += 2 + length;
  }
  return traits;
}

// Gray or RGB samples written as a baseline JPEG by libjpeg-turbo.
std::optional<pdf::ByteBuffer> encode_jpeg_samples(const pdf::ByteBuffer& samples, std::uint64_t width,
                                                   std::uint64_t height, std::uint64_t components, int quality,
                                                   bool subsampled) {
  // Guards the two-way choice of layout below, which would label any count other than one as Rgb.
  if (components != 1 && components != 3) return std::nullopt;
  // The casts lose nothing: a raster with Dct storage comes from read_codec_raster, which refuses
  // sides of 65536 and more.
  auto image = image::check_image_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                       components == 1 ? image::ChannelLayout::Gray : image::ChannelLayout::Rgb,
                                       image::SampleType::U8, std::vector<std::uint8_t>(samples.begin(), samples.end()));
  if (!image) return std::nullopt;
  image::EncodeOptions options;
  options.chroma_subsampling = subsampled;
  options.keep_metadata = false;
  options.embed_icc = false;
  options.jpeg_mode = 1;
  options.jpeg_quality = static_cast<std::uint8_t>(std::clamp(quality, 1, 100));
  auto encoded = image::encode_image(*image, image::ImageFormat::Jpeg, options);
  if (!encoded) return std::nullopt;
  return pdf::ByteBuffer(encoded->begin(), encoded->end());
}

}  // namespace

// Matches the full filter names and their short forms, with exact case. A chain made only of these
// is Plain to image_storage.
bool is_generic_stream_filter(std::string_view name) {
  return name == "FlateDecode" || name == "LZWDecode" || name == "ASCII85Decode" ||
         name == "ASCIIHexDecode" || name == "RunLengthDecode" || name == "Fl" || name == "LZW" ||
         name == "A85" || name == "AHx" || name == "RL";
}

// Samples per pixel as the ColorSpace entry implies them. The family is the entry itself when it
// is a name, or the first element when it is an array. An empty result covers both a missing entry
// and one that cannot be judged, so a caller that cares must look for the key itself, as
// read_raster does.
std::optional<std::uint32_t> image_color_components(const pdf::CosDocument& document,
                                                    const CosDictionary& image) {
  const CosObject* cs = image.get("ColorSpace");
  if (cs == nullptr) return std::nullopt;
  pdf::SharedObject resolved = pdf::resolve_object(document, *cs);
  std::string family;
  const pdf::CosArray* array = resolved->as_array();
  if (const auto* name = resolved->as_name()) {
    family = name->bytes;
  } else if (array != nullptr && !array->empty()) {
    pdf::SharedObject first = pdf::resolve_object(document, (*array)[0]);
    if (const auto* first_name = first->as_name()) family = first_name->bytes;
  }
  if (family == "DeviceGray" || family == "G" || family == "CalGray" || family == "Indexed" ||
      family == "I" || family == "Separation") {
    // An Indexed pixel is a single palette index however many components its base space has, and a
    // Separation pixel is a single tint.
    return 1;
  }
  if (family == "DeviceRGB" || family == "RGB" || family == "CalRGB" || family == "Lab") return 3;
  if (family == "DeviceCMYK" || family == "CMYK") return 4;
  if ((family == "DeviceN" || family == "NChannel") && array != nullptr && array->size() >= 2) {
    pdf::SharedObject names = pdf::resolve_object(document, (*array)[1]);
    // The second element lists the colorant names, one component each. An empty list, or one of
    // more than 32 names, ends in no answer.
    if (const auto* list = names->as_array(); list != nullptr && !list->empty() && list->size() <= 32) {
      return static_cast<std::uint32_t>(list->size());
    }
  }
  if (family == "ICCBased" && array != nullptr && array->size() >= 2) {
    pdf::SharedObject profile = pdf::resolve_object(document, (*array)[1]);
    // The profile data is not parsed; the count comes from N in the dictionary of its stream.
    if (const CosDictionary* d = profile->dictionary_or_stream_dict()) {
      if (auto n = pdf::dict_get_integer(*d, "N"); n && (*n == 1 || *n == 3 || *n == 4)) {
        return static_cast<std::uint32_t>(*n);
      }
    }
  }
  return std::nullopt;
}

// Counts the dictionary as well as the data, because a candidate with a larger DecodeParms must
// make up for it in its data. What surrounds every stream alike is left out, as it does not affect
// a comparison.
std::uint64_t written_stream_size(const pdf::CosStream& stream) {
  pdf::ByteBuffer out;
  pdf::write_dictionary(stream.dict, out);
  return out.size() + stream.data.size();
}

namespace {

// The columns of one row of an image whose cells may overlap an area: for
// each area, the cells' box edges are affine in the column, so the columns
// that overlap it form one run; the run is found by solving the four edge
// conditions and widened by two columns on each side, and every column in
// it is still tested exactly. Without finite, moderate coefficients every
// column is a candidate.
std::vector<std::pair<std::uint64_t, std::uint64_t>> candidate_columns(const Matrix& m, std::uint64_t w,
                                                                        double bottom, double top,
                                                                        const std::vector<Rect>& areas) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
  const double dw = static_cast<double>(w);
  const double limit = 1e12;
  // The roots solved below mean nothing for NaN, infinite or huge coefficients, so the whole row
  // becomes one run. w - 1 does not wrap because read_raster admits only positive widths.
  for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) {
    if (!std::isfinite(v) || std::fabs(v) > limit) return {{0, w - 1}};
  }
  // A step of one column moves a cell's box by (sx, sy), and the q values are the box edges of
  // column 0. With a = 100, c = 0, e = 20 and w = 10, sx is 10, column 0 spans x from 20 to 30 and
  // column 3 from 50 to 60.
  const double sx = m.a / dw;
  const double sy = m.b / dw;
  const double qx0 = std::min(0.0, sx) + std::min(m.c * bottom, m.c * top) + m.e;
  const double qx1 = std::max(0.0, sx) + std::max(m.c * bottom, m.c * top) + m.e;
  const double qy0 = std::min(0.0, sy) + std::min(m.d * bottom, m.d * top) + m.f;
  const double qy1 = std::max(0.0, sy) + std::max(m.d * bottom, m.d * top) + m.f;
  for (const Rect& a : areas) {
    // Each area starts with the whole row, and the four conditions can only narrow it.
    double lo = 0;
    double hi = dw - 1;
    bool none = false;
    // slope * i + q < bound (below) or > bound (above).
    auto keep = [&](double slope, double q, double bound, bool below) {
      if (std::isnan(bound)) return;  // an edge that is passed over
      // With no slope, each column has the same edge, so the condition holds for the whole row or
      // for none of it. The tolerance, relative to the bound, leans towards keeping the row, since
      // the exact test comes later.
      if (slope == 0) {
        if (below ? !(q < bound + 1e-9 * (std::fabs(bound) + 1)) : !(q > bound - 1e-9 * (std::fabs(bound) + 1))) none = true;
        return;
      }
      // Solves slope * i + q = bound for i. A rising edge that must stay below the bound caps the
      // columns, and one that must stay above it sets their start; a falling edge swaps the two.
      const double t = (bound - q) / slope;
      if ((slope > 0) == below) {
        hi = std::min(hi, t);
      } else {
        lo = std::max(lo, t);
      }
    };
    // A cell overlaps when its left edge is before the area's right edge and its right edge is
    // past the area's left edge, and the same holds in y.
    keep(sx, qx0, a.x1, true);
    keep(sx, qx1, a.x0, false);
    keep(sy, qy0, a.y1, true);
    keep(sy, qy1, a.y0, false);
    // The slack of 4 equals the two columns added on each side below, so a gap that small is still
    // given its margin before the run is dropped.
    if (none || std::isnan(lo) || std::isnan(hi) || lo > hi + 4) continue;
    // Taking sx = 10 with column 0 at 20 to 30 and an area from x = 42 to 48, lo is 1.2 and hi is
    // 2.8. Widening gives columns 0 to 5, of which only column 2, at 40 to 50, passes the exact
    // test.
    const double first = std::max(0.0, std::floor(lo) - 2);
    const double last = std::min(dw - 1, std::ceil(hi) + 2);
    if (first > last) continue;
    runs.emplace_back(static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(last));
  }
  // Overlapping runs merged, so that no column is cleared twice.
  std::sort(runs.begin(), runs.end());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
  for (const auto& r : runs) {
    // Sorting by first column makes it enough to compare with the last merged run. Adjacent runs
    // join as well: 0 to 5 and 6 to 9 become 0 to 9.
    if (!merged.empty() && r.first <= merged.back().second + 1) {
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

}  // namespace

namespace {

// An image's samples as redaction clears them: rows top to bottom, each
// padded to whole bytes, `components` samples of `bits` bits a pixel.
struct Raster {
  // Holds exactly row_bytes * height bytes once a reader has returned it, as both readers check
  // the size and then trim.
  pdf::ByteBuffer samples;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t components = 1;
  std::uint64_t bits = 1;
  // The distance from one row to the next. Ten pixels of one bit take 2 bytes, the last 6 bits
  // being padding.
  std::uint64_t row_bytes = 0;
  // Decides how the samples are written, so it can differ from the codec they came from: a
  // four-component JPEG is set to Plain here.
  Storage storage = Storage::Plain;
  // One component of one bit, the layout that reencode_cleared_image may offer to the CCITT and
  // JBIG2 encoders.
  bool bilevel = false;
  // The sample value written over cleared pixels: all bits set, or none.
  bool clear_to_one = false;
  // JPEG only: the quality and chroma subsampling the stream was written with.
  int jpeg_quality = 85;
  bool jpeg_subsampled = false;
};

// Tells an inverted Decode such as [1 0] from the default [0 1] by its first element alone. A
// missing or empty array counts as not inverted.
bool decode_starts_at_one(const pdf::CosDocument& document, const CosDictionary& dict) {
  const CosObject* d = dict.get("Decode");
  if (d == nullptr) return false;
  pdf::SharedObject r = pdf::resolve_object(document, *d);
  const auto* array = r->as_array();
  if (array == nullptr || array->empty()) return false;
  auto first = detail::number_of((*array)[0]);
  return first && *first == 1;
}

// The data of the stream through every filter but its last, which is the
// image codec's.
std::optional<pdf::ByteBuffer> data_before_codec(const pdf::CosDocument& document, const pdf::CosStream& image,
                                                 std::uint64_t limit, pdf::ImageDecodeBudget& budget) {
  // This copy loses the last filter and its parameters, so decoding it undoes the outer wrapping
  // and leaves the codec's own bytes: [FlateDecode DCTDecode] becomes [FlateDecode] and yields the
  // JPEG. The Filter lookup below is dereferenced unchecked because image_storage reports Dct or
  // Jpx only when that key exists.
  pdf::CosStream outer = image;
  pdf::SharedObject filter = pdf::resolve_object(document, *image.dict.get("Filter"));
  // A lone name is the codec itself, so the stored bytes are already its input.
  if (filter->as_name() != nullptr) return pdf::ByteBuffer(image.data.bytes().begin(), image.data.bytes().end());
  const auto* names = filter->as_array();
  if (names == nullptr || names->empty()) return std::nullopt;
  pdf::CosArray generic(names->begin(), names->end() - 1);
  pdf::dict_remove(outer.dict, "DP");
  if (const CosObject* parms = image.dict.get("DecodeParms")) {
    pdf::SharedObject resolved = pdf::resolve_object(document, *parms);
    // DecodeParms runs parallel to Filter and must lose its last entry with it; otherwise the two
    // arrays would no longer pair up.
    if (const auto* list = resolved->as_array(); list != nullptr && !list->empty()) {
      pdf::dict_set(outer.dict, "DecodeParms",
                    CosObject::array(pdf::CosArray(list->begin(), list->end() - 1)));
    } else {
      pdf::dict_remove(outer.dict, "DecodeParms");
    }
  }
  // The chain held the codec alone, so the copy becomes an unfiltered stream.
  if (generic.empty()) {
    pdf::dict_remove(outer.dict, "Filter");
  } else {
    pdf::dict_set(outer.dict, "Filter", CosObject::array(std::move(generic)));
  }
  auto decoded = pdf::decode_stream_image_budgeted(outer, limit, budget);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// All or nothing. With 100 bytes left, a charge of 40 succeeds and leaves 60, while a charge of
// 150 fails and drops the rest to 0, so later charges of even one byte fail too.
bool charge(pdf::ImageDecodeBudget& budget, std::uint64_t bytes) {
  if (bytes > budget.remaining) {
    budget.remaining = 0;
    budget.refused += 1;
    return false;
  }
  budget.remaining -= bytes;
  return true;
}

// The ColorTransform a JPEG's own decode parameters give (those of the last
// filter of a chain): data stored without the colour transform must be read
// without it, or every pixel of the picture changes colour when it is
// written again.
std::optional<std::int64_t> jpeg_color_transform(const pdf::CosDocument& document,
                                                 const CosDictionary& dict) {
  const CosObject* parms = dict.get("DecodeParms");
  if (parms == nullptr) parms = dict.get("DP");
  if (parms == nullptr) return std::nullopt;
  pdf::SharedObject resolved = pdf::resolve_object(document, *parms);
  if (const auto* list = resolved->as_array()) {
    const pdf::SharedObject filter = pdf::resolve_object(document, *dict.get("Filter"));
    const auto* filters = filter->as_array();
    // The last entry is known to belong to the codec only when parameters and filters pair up one
    // to one.
    if (list->empty() || filters == nullptr || filters->size() != list->size()) return std::nullopt;
    resolved = pdf::resolve_object(document, list->back());
  }
  const CosDictionary* d = resolved->as_dictionary();
  if (d == nullptr) return std::nullopt;
  const CosObject* value = d->get("ColorTransform");
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject number = pdf::resolve_object(document, *value);
  if (const auto* i = number->as_integer()) return *i;
  return std::nullopt;
}

// Why an image's samples are not taken to be cleared.
enum class RasterRefusal : std::uint8_t { Unreadable, TransparencyInData };

// Whether the dictionary says the JPEG 2000 data holds the picture's
// opacity (SMaskInData 1, or 2 for an opacity premultiplied into it).
bool smask_in_data(const pdf::CosDocument& document, const CosDictionary& dict) {
  const CosObject* value = dict.get("SMaskInData");
  if (value == nullptr) return false;
  pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const auto* n = resolved->as_integer();
  return n != nullptr && *n != 0;
}

// JPEG and JPEG 2000 samples through the renderer's own decoders.
std::expected<Raster, RasterRefusal> read_codec_raster(const pdf::CosDocument& document, const pdf::CosStream& image,
                                        Storage storage, std::uint64_t w, std::uint64_t h,
                                        std::optional<std::uint32_t> components,
                                        pdf::ImageDecodeBudget& budget) {
  // JPEG stores its sides in 16 bits, and the same limit is applied to JPEG 2000. It also makes
  // the casts to 32 bits below exact.
  if (w >= 65536 || h >= 65536) return std::unexpected(RasterRefusal::Unreadable);
  auto data = data_before_codec(document, image, std::uint64_t{1} << 30, budget);
  if (!data) return std::unexpected(RasterRefusal::Unreadable);
  tovrin::syntax::SyntaxImageHints hints;
  hints.width = static_cast<std::uint32_t>(w);
  hints.height = static_cast<std::uint32_t>(h);
  if (components) {
    hints.has_color_space = true;
    hints.components = static_cast<std::uint8_t>(*components);
  }
  // Charged before decoding at the largest layout accepted per pixel, four components of two
  // bytes: 1000 x 1000 pixels cost 8,000,000 bytes even if they turn out to be gray. The product
  // cannot overflow, since read_raster holds w * h to 2^26.
  const std::uint64_t most = w * h * 4 * 2;
  if (!charge(budget, most)) return std::unexpected(RasterRefusal::Unreadable);
  // The decoder reads its parameters from PDF text; only the transform
  // matters to it.
  std::string parameters;
  tovrin::syntax::SyntaxDict dct_parameters;
  if (storage == Storage::Dct) {
    if (const std::optional<std::int64_t> transform = jpeg_color_transform(document, image.dict)) {
      parameters = fmt::format("<< /ColorTransform {} >>", *transform);
      tovrin::syntax::SyntaxReader reader(
          std::span(reinterpret_cast<const std::uint8_t*>(parameters.data()), parameters.size()));
      // A failed parse gives an empty dictionary, the same as when the stream names no transform.
      dct_parameters = tovrin::syntax::syntax_read_dict(reader, tovrin::syntax::SyntaxContext())
                           .value_or(tovrin::syntax::SyntaxDict());
    }
  }
  auto decoded = storage == Storage::Dct
                     ? tovrin::syntax::decode_dct_filter(*data, dct_parameters, hints)
                     : tovrin::syntax::decode_jpx_filter(*data, hints);
  if (!decoded) return std::unexpected(RasterRefusal::Unreadable);
  const tovrin::syntax::SyntaxDecodedImageInfo& info = decoded->info;
  // clear_raster works out its cells from the dictionary's Width and Height, so data of another
  // size would have the wrong pixels cleared.
  if (info.width != w || info.height != h || info.components == 0) return std::unexpected(RasterRefusal::Unreadable);
  if (components && info.components != *components) return std::unexpected(RasterRefusal::Unreadable);
  if (!components && storage == Storage::Jpx) {
    // Without a ColorSpace the data's own colour space is the picture's: a
    // count of components it does not name (an opacity channel the data
    // does not mark, say) would be written as another space.
    using Family = tovrin::syntax::SyntaxColorFamily;
    const std::uint32_t named = info.family == Family::Gray   ? 1
                                : info.family == Family::Rgb  ? 3
                                : info.family == Family::Cmyk ? 4
                                                              : 0;
    // Data that names RGB but holds four components is refused as transparency if SMaskInData is
    // set, and as unreadable if not; five components are unreadable either way. A family without a
    // fixed count gives 0 and skips the check.
    if (named != 0 && info.components != named) {
      // One channel more than the space names, where the dictionary says
      // the data holds the picture's opacity, is that opacity.
      return info.components == named + 1 && smask_in_data(document, image.dict)
                 ? std::unexpected(RasterRefusal::TransparencyInData)
                 : std::unexpected(RasterRefusal::Unreadable);
    }
  }
  // Whole-byte samples only, which lets row_bytes be computed without padding.
  if (info.bits_per_component != 8 && info.bits_per_component != 16) return std::unexpected(RasterRefusal::Unreadable);
  Raster r;
  r.width = w;
  r.height = h;
  r.components = info.components;
  r.bits = info.bits_per_component;
  r.row_bytes = w * r.components * (r.bits / 8);
  r.storage = storage;
  // Must come before the resize, which would fill a short buffer with zeros and pass them off as
  // picture.
  if (decoded->samples.size() < r.row_bytes * h) return std::unexpected(RasterRefusal::Unreadable);
  r.samples = std::move(decoded->samples);
  r.samples.resize(r.row_bytes * h);
  if (storage == Storage::Dct) {
    // Gray and RGB go back to JPEG; the four-component kinds, whose inverted
    // Adobe convention readers handle apart, are kept lossless.
    if (r.components != 1 && r.components != 3) r.storage = Storage::Plain;
    // Takes the unwrapped JPEG bytes, since image.data may still be under a generic filter.
    const JpegTraits traits = jpeg_traits(*data);
    r.jpeg_quality = traits.quality;
    r.jpeg_subsampled = traits.subsampled;
  } else if (info.alpha) {
    // Transparency carried inside the JPEG 2000 data would be lost.
    return std::unexpected(RasterRefusal::TransparencyInData);
  }
  return r;
}

// The samples of one image, or why not: this build cannot decode them (or
// may not: the content budget ran out), or they carry a transparency that
// could not be written back.
std::expected<Raster, RasterRefusal> read_raster(const pdf::CosDocument& document, const pdf::CosStream& image,
                                  bool as_mask, pdf::ImageDecodeBudget& content_budget) {
  const CosDictionary& dict = image.dict;
  const Storage storage = image_storage(document, dict);
  if (storage == Storage::Unsupported) return std::unexpected(RasterRefusal::Unreadable);
  if (storage == Storage::Fax) {
    auto parameters = pdf::read_fax_parameters(document, image);
    if (!parameters) return std::unexpected(RasterRefusal::Unreadable);
    // A K below zero is pure Group 4 coding. Byte-aligned rows are accepted only with that, not
    // with the one-dimensional or mixed forms.
    if (parameters->k >= 0 && parameters->encoded_byte_align) return std::unexpected(RasterRefusal::Unreadable);
  }
  const auto width = positive_integer(document, dict, "Width");
  const auto height = positive_integer(document, dict, "Height");
  if (!width || !height) return std::unexpected(RasterRefusal::Unreadable);
  const auto w = static_cast<std::uint64_t>(*width);
  const auto h = static_cast<std::uint64_t>(*height);
  std::uint64_t pixels = 0;
  // Both sides come from the dictionary as 64-bit numbers, so an unchecked product could wrap to a
  // small value and slip under the limit.
  if (!checked_mul(w, h, pixels) || pixels > max_clear_pixels) return std::unexpected(RasterRefusal::Unreadable);
  bool image_mask = false;
  if (const CosObject* m = dict.get("ImageMask")) {
    pdf::SharedObject r = pdf::resolve_object(document, *m);
    image_mask = r->as_boolean() != nullptr && *r->as_boolean();
  }
  if (storage == Storage::Dct || storage == Storage::Jpx) {
    // A stencil mask has one bit per pixel, while the codec path accepts only samples of 8 or 16
    // bits.
    if (image_mask) return std::unexpected(RasterRefusal::Unreadable);
    std::optional<std::uint32_t> components = image_color_components(document, dict);
    // A ColorSpace that is present but not understood is refused for both codecs. Only JPEG 2000
    // may leave the entry out, because its data can name its own space.
    if (!components && dict.get("ColorSpace") != nullptr) return std::unexpected(RasterRefusal::Unreadable);
    if (!components && storage == Storage::Dct) return std::unexpected(RasterRefusal::Unreadable);
    auto raster = read_codec_raster(document, image, storage, w, h, components, content_budget);
    // A raster that is not a mask keeps the default and is cleared to zero.
    if (raster) raster->clear_to_one = as_mask && decode_starts_at_one(document, dict);
    return raster;
  }
  // These defaults stand for a stencil mask, whose ColorSpace and BitsPerComponent are not
  // consulted.
  std::uint64_t components = 1;
  std::uint64_t bits = 1;
  if (!image_mask) {
    auto c = image_color_components(document, dict);
    if (!c) return std::unexpected(RasterRefusal::Unreadable);
    components = *c;
    auto b = positive_integer(document, dict, "BitsPerComponent");
    if (!b || (*b != 1 && *b != 2 && *b != 4 && *b != 8 && *b != 16)) return std::unexpected(RasterRefusal::Unreadable);
    bits = static_cast<std::uint64_t>(*b);
  }
  const bool bilevel = components == 1 && bits == 1;
  if (storage == Storage::Jbig2 && !bilevel) return std::unexpected(RasterRefusal::Unreadable);
  const std::uint64_t bits_per_pixel = components * bits;
  std::uint64_t row_bits = 0;
  if (!checked_mul(w, bits_per_pixel, row_bits)) return std::unexpected(RasterRefusal::Unreadable);
  // Rounds up to whole bytes: 10 pixels of three 1-bit components are 30 bits and take 4 bytes.
  const std::uint64_t row_bytes = row_bits / 8 + (row_bits % 8 != 0 ? 1 : 0);
  std::uint64_t total = 0;
  constexpr std::uint64_t limit_2_61 = std::uint64_t{1} << 61;
  // Below 2^61 bytes, an offset counted in bits, as clear_raster does, still fits in 64 bits.
  if (!checked_mul(row_bytes, h, total) || row_bytes >= limit_2_61 || total >= limit_2_61) {
    return std::unexpected(RasterRefusal::Unreadable);
  }
  // The ceiling given to the decoder, above the size needed. For 100 x 10 pixels of one bit, total
  // is 13 * 10 = 130: a fax stream gets 104 * 10 + 4096 = 5136 bytes, the others (130 + 10) * 3 +
  // 4096 = 4516. The added h is one byte per row, the size of a PNG predictor's tag.
  std::uint64_t decode_limit = 0;
  if (storage == Storage::Fax) {
    std::uint64_t a = 0;
    if (!checked_add(w, 4, a) || !checked_mul(a, h, decode_limit)) return std::unexpected(RasterRefusal::Unreadable);
  } else {
    std::uint64_t a = 0;
    if (!checked_add(total, h, a) || !checked_mul(a, 3, decode_limit)) return std::unexpected(RasterRefusal::Unreadable);
  }
  if (!checked_add(decode_limit, 4096, decode_limit)) return std::unexpected(RasterRefusal::Unreadable);
  auto decoded = pdf::decode_image_xobject_data(content_budget, document, image, decode_limit);
  // Too little data is refused, as the missing rows would otherwise be written back as content.
  // Surplus bytes are accepted and cut off below.
  if (!decoded || decoded->empty() || decoded->size() < total) return std::unexpected(RasterRefusal::Unreadable);
  Raster r;
  r.samples = std::move(*decoded);
  r.samples.resize(total);
  r.width = w;
  r.height = h;
  r.components = components;
  r.bits = bits;
  r.row_bytes = row_bytes;
  r.storage = storage;
  r.bilevel = bilevel;
  // A stencil mask is cleared to its unpainted value; a soft mask to fully
  // transparent; colour samples to zero.
  if (image_mask) {
    // With the default Decode [0 1], a stencil sample of 0 paints and 1 leaves the page alone, so
    // clearing writes ones; [1 0] turns this round and clearing writes zeros.
    r.clear_to_one = !decode_starts_at_one(document, dict);
  } else if (as_mask) {
    // In a soft mask the value 0 is transparent. The default Decode maps sample 0 to it, while [1
    // 0] maps the highest sample to it, hence all bits set.
    r.clear_to_one = decode_starts_at_one(document, dict);
  }
  return r;
}

// Clears the pixels whose cells overlap an area; false when a pixel falls
// outside the samples (the image is then not clearable).
std::optional<bool> clear_raster(Raster& raster, const Matrix& matrix, const std::vector<Rect>& areas) {
  bool cleared_any = false;
  const std::uint64_t w = raster.width;
  const std::uint64_t h = raster.height;
  const std::uint64_t bits_per_pixel = raster.components * raster.bits;
  const double dw = static_cast<double>(w);
  const double dh = static_cast<double>(h);
  pdf::ByteBuffer& samples = raster.samples;
  for (std::uint64_t j = 0; j < h; ++j) {
    // An image fills the unit square with its first row at the top, so rows count down from y = 1.
    // With h = 4, row 0 spans 0.75 to 1 and row 3 spans 0 to 0.25.
    const double top = 1 - static_cast<double>(j) / dh;
    const double bottom = 1 - static_cast<double>(j + 1) / dh;
    // Testing the box of the whole row first lets rows that meet no area be skipped without
    // looking at their columns.
    const Rect band = content::transform_rect(matrix, Rect{0, bottom, 1, top});
    bool band_hit = false;
    for (const Rect& a : areas) band_hit = band_hit || rects_overlap(band, a);
    if (!band_hit) continue;
    for (const auto& [first, last] : candidate_columns(matrix, w, bottom, top, areas)) {
      for (std::uint64_t i = first; i <= last; ++i) {
        const Rect cell = content::transform_rect(
            matrix, Rect{static_cast<double>(i) / dw, bottom, static_cast<double>(i + 1) / dw, top});
        bool hit = false;
        // This test decides; the candidate columns only limit how many cells reach it, so their
        // margins do not clear extra pixels.
        for (const Rect& a : areas) hit = hit || rects_overlap(cell, a);
        if (!hit) continue;
        // A bit offset from the start of the samples. With 2 bytes a row and one bit a pixel, row
        // 1 and column 3 give 16 + 3 = 19, which is byte 2 and mask 0x80 >> 3 = 0x10.
        const std::uint64_t start = j * raster.row_bytes * 8 + i * bits_per_pixel;
        // Pixels made of whole bytes are filled at once, 3 bytes for 8-bit RGB. Others go bit by
        // bit, because a byte may be shared with a neighbour that must keep its value.
        if (start % 8 == 0 && bits_per_pixel % 8 == 0) {
          const std::uint64_t byte = start / 8;
          const std::uint64_t count = bits_per_pixel / 8;
          if (byte + count > samples.size()) return std::nullopt;
          std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(byte), count,
                      raster.clear_to_one ? std::uint8_t{0xFF} : std::uint8_t{0});
        } else {
          for (std::uint64_t b = start; b < start + bits_per_pixel; ++b) {
            const std::uint64_t byte = b / 8;
            if (byte >= samples.size()) return std::nullopt;
            const auto mask = static_cast<std::uint8_t>(0x80u >> (b % 8));
            if (raster.clear_to_one) {
              samples[byte] = static_cast<std::uint8_t>(samples[byte] | mask);
            } else {
              samples[byte] = static_cast<std::uint8_t>(samples[byte] & ~mask);
            }
          }
        }
        cleared_any = true;
      }
    }
  }
  // False means that no cell overlapped an area, which the caller uses to leave the stream as it
  // is.
  return cleared_any;
}

// The cleared samples as a new image stream in the dictionary of the old
// one: a JPEG stays a JPEG at its own quality, everything else takes the
// smallest lossless form.
std::optional<pdf::CosStream> encode_raster(const pdf::CosDocument& document, const CosDictionary& dict,
                                            Raster& raster) {
  CosDictionary copy = dict;
  // These entries belong to the old data. Length and the parameters would not fit the new bytes,
  // and Alternates points to other versions of the picture, which could still show what was
  // cleared.
  for (std::string_view key : {"Length", "DecodeParms", "DP", "Alternates"}) pdf::dict_remove(copy, key);
  // FFilter and FDecodeParms describe an external file, so they mean nothing without an F entry.
  if (!has_external_file(document, dict)) {
    pdf::dict_remove(copy, "FFilter");
    pdf::dict_remove(copy, "FDecodeParms");
  }
  if (raster.storage == Storage::Dct) {
    auto encoded = encode_jpeg_samples(raster.samples, raster.width, raster.height, raster.components,
                                       raster.jpeg_quality, raster.jpeg_subsampled);
    if (!encoded) return std::nullopt;
    // Replaces the whole old chain: any generic filter wrapped round the JPEG is not applied
    // again.
    pdf::dict_set(copy, "Filter", CosObject::name("DCTDecode"));
    return pdf::new_stream(std::move(copy), std::move(*encoded));
  }
  // Asks the dictionary again because raster.storage no longer tells where the samples came from:
  // a four-component JPEG reads as Plain there.
  const Storage source = image_storage(document, dict);
  if (source == Storage::Jpx) {
    // Decoded JPEG 2000 samples name their own layout; the data's own
    // ranges and transparency go with the codec.
    pdf::dict_set(copy, "BitsPerComponent", CosObject::integer(static_cast<std::int64_t>(raster.bits)));
    if (copy.get("ColorSpace") == nullptr) {
      // Other counts have no device colour space to stand in for the one the data named.
      if (raster.components != 1 && raster.components != 3 && raster.components != 4) return std::nullopt;
      const char* space = raster.components == 1 ? "DeviceGray" : raster.components == 3 ? "DeviceRGB" : "DeviceCMYK";
      pdf::dict_set(copy, "ColorSpace", CosObject::name(space));
    }
    pdf::dict_remove(copy, "SMaskInData");
    pdf::dict_remove(copy, "Decode");
  } else if (source == Storage::Dct) {
    // Flate data does not carry its sample depth as a JPEG does, so the dictionary has to state
    // it.
    pdf::dict_set(copy, "BitsPerComponent", CosObject::integer(8));
  }
  return reencode_cleared_image(std::move(copy), raster.samples, raster.width, raster.height, raster.bilevel,
                                raster.storage == Storage::Jbig2);
}

}  // namespace

// Returns new streams, an unchanged result or a refusal, and leaves the image passed in as it was.
// The matrix maps the unit square of the image into the space in which the areas are given.
ImageClearResult clear_image_under_marks(const pdf::CosDocument& document,
                                         const pdf::CosStream& image, const Matrix& matrix,
                                         const std::vector<Rect>& areas,
                                         pdf::ImageDecodeBudget& content_budget) {
  const CosDictionary& dict = image.dict;
  // The masks are cleared with the image: a soft or stencil mask can hold
  // the shape of what was drawn as well as the image's own samples.
  struct MaskPlan {
    std::string key;
    pdf::CosStream stream;
  };
  std::vector<MaskPlan> masks;
  for (std::string_view key : {"SMask", "Mask"}) {
    const CosObject* value = dict.get(key);
    if (value == nullptr) continue;
    pdf::SharedObject resolved = pdf::resolve_object(document, *value);
    // A Mask array is a colour-key range with no samples of its own, so there is nothing in it to
    // clear.
    if (resolved->is_null() || (key == "Mask" && resolved->as_array() != nullptr)) continue;
    const pdf::CosStream* stream = resolved->as_stream();
    // Any other kind of mask refuses the image before a pixel is decoded, so that no mask is
    // silently left uncleared.
    if (stream == nullptr || value->as_reference() == nullptr) return ImageNotClearable{};
    masks.push_back(MaskPlan{std::string(key), *stream});
  }
  std::expected<Raster, RasterRefusal> raster = read_raster(document, image, false, content_budget);
  // Passes on whether the refusal was due to transparency held in the data, which the other
  // refusals here do not report.
  if (!raster) return ImageNotClearable{raster.error() == RasterRefusal::TransparencyInData};
  const std::optional<bool> cleared = clear_raster(*raster, matrix, areas);
  if (!cleared) return ImageNotClearable{};
  if (!*cleared) return ImageUnchanged{};
  ClearedImage out;
  for (MaskPlan& plan : masks) {
    std::expected<Raster, RasterRefusal> mask = read_raster(document, plan.stream, true, content_budget);
    if (!mask) return ImageNotClearable{};
    // The same matrix serves a mask of another resolution: image and mask are stretched over the
    // same unit square, and clear_raster takes the cell size from the raster it is given.
    const std::optional<bool> mask_cleared = clear_raster(*mask, matrix, areas);
    if (!mask_cleared) return ImageNotClearable{};
    // A mask that no area touches is left out of the result, so out.masks lists only the changed
    // ones, each with its key.
    if (!*mask_cleared) continue;
    auto encoded = encode_raster(document, plan.stream.dict, *mask);
    if (!encoded) return ImageNotClearable{};
    out.masks.emplace_back(std::move(plan.key), std::move(*encoded));
  }
  auto encoded = encode_raster(document, dict, *raster);
  // Failing here also drops the masks already encoded, since out is not returned.
  if (!encoded) return ImageNotClearable{};
  out.image = std::move(*encoded);
  return out;
}

// Starts from Flate, which can hold any sample layout, and gives it up only for a strictly smaller
// candidate, so a tie keeps the earlier form. Apart from Filter and DecodeParms the dictionary is
// kept, and must already describe these samples. An encoder that fails merely leaves one candidate
// fewer.
pdf::CosStream reencode_cleared_image(CosDictionary dict, std::span<const std::uint8_t> samples,
                                      std::uint64_t width, std::uint64_t height, bool bilevel,
                                      bool from_jbig2) {
  pdf::dict_remove(dict, "Filter");
  pdf::dict_remove(dict, "DecodeParms");
  pdf::CosStream choice = pdf::new_flate_stream(dict, samples);
  std::uint64_t choice_size = written_stream_size(choice);
  auto consider = [&](pdf::CosStream candidate) {
    const std::uint64_t size = written_stream_size(candidate);
    if (size < choice_size) {
      choice = std::move(candidate);
      choice_size = size;
    }
  };
  constexpr std::uint64_t limit_2_32 = std::uint64_t{1} << 32;
  // The encoders take 32-bit sides, so larger ones would be cut by the casts.
  if (bilevel && width < limit_2_32 && height < limit_2_32) {
    auto g4 = codecs::encode_ccitt_g4(samples, static_cast<std::uint32_t>(width),
                                      static_cast<std::uint32_t>(height));
    if (g4) {
      CosDictionary d = dict;
      pdf::dict_set(d, "Filter", CosObject::name("CCITTFaxDecode"));
      CosDictionary parms;
      // A negative K declares Group 4 coding. Columns has to be given because readers otherwise
      // assume 1728 pixels a row.
      pdf::dict_set(parms, "K", CosObject::integer(-1));
      pdf::dict_set(parms, "Columns", CosObject::integer(static_cast<std::int64_t>(width)));
      pdf::dict_set(parms, "Rows", CosObject::integer(static_cast<std::int64_t>(height)));
      pdf::dict_set(d, "DecodeParms", CosObject::dictionary(std::move(parms)));
      consider(pdf::new_stream(std::move(d), std::move(*g4)));
    }
    // JBIG2 is tried only for an image that already used it, so a fax or Flate image does not
    // change to that codec.
    if (from_jbig2 && width <= 65535 && height <= 65535) {
      auto jb2 = codecs::encode_jbig2(samples, static_cast<std::uint32_t>(width),
                                      static_cast<std::uint32_t>(height));
      if (jb2) {
        CosDictionary d = dict;
        // No DecodeParms is set, so the stream names no global segments and has to be complete by
        // itself.
        pdf::dict_set(d, "Filter", CosObject::name("JBIG2Decode"));
        consider(pdf::new_stream(std::move(d), std::move(*jb2)));
      }
    }
  }
  return choice;
}

}  // namespace varnosta::redact
