#include "cos_helpers.hpp"
#include "pdf/filters.hpp"
#include "pdf/image_data.hpp"
#include "pdf/object_writer.hpp"
#include "redact/interp.hpp"
#include "stream-codecs/ccitt_g4_encoder.hpp"
#include "stream-codecs/jbig2_encoder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::redact {

namespace {

using pdf::CosDictionary;
using pdf::CosObject;

constexpr std::uint64_t max_clear_pixels = 67108864;

enum class Storage : std::uint8_t { Plain, Fax, Jbig2, Unsupported };

bool is_crypt(std::string_view name) { return name == "Crypt"; }
bool is_fax(std::string_view name) { return name == "CCITTFaxDecode" || name == "CCF"; }
bool is_jbig2(std::string_view name) { return name == "JBIG2Decode"; }

Storage image_storage(const pdf::CosDocument& document, const CosDictionary& dict) {
  const CosObject* filter = dict.get("Filter");
  if (filter == nullptr) return Storage::Plain;
  pdf::SharedObject resolved = pdf::resolve_object(document, *filter);
  if (const auto* name = resolved->as_name()) {
    if (is_generic_stream_filter(name->bytes) || is_crypt(name->bytes)) return Storage::Plain;
    if (is_fax(name->bytes)) return Storage::Fax;
    if (is_jbig2(name->bytes)) return Storage::Jbig2;
    return Storage::Unsupported;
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
  if (names.empty()) return Storage::Plain;
  Storage storage = Storage::Plain;
  std::size_t generic_count = names.size();
  if (is_fax(names.back()) || is_jbig2(names.back())) {
    storage = is_fax(names.back()) ? Storage::Fax : Storage::Jbig2;
    generic_count -= 1;
  }
  for (std::size_t i = 0; i < generic_count; ++i) {
    if (!is_generic_stream_filter(names[i])) return Storage::Unsupported;
  }
  return storage;
}

std::optional<std::int64_t> positive_integer(const pdf::CosDocument& document,
                                             const CosDictionary& dict, std::string_view key) {
  const CosObject* v = dict.get(key);
  if (v == nullptr) return std::nullopt;
  pdf::SharedObject r = pdf::resolve_object(document, *v);
  const auto* i = r->as_integer();
  if (i == nullptr || *i <= 0) return std::nullopt;
  return *i;
}

bool checked_mul(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
  return !__builtin_mul_overflow(a, b, &out);
}
bool checked_add(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
  return !__builtin_add_overflow(a, b, &out);
}

bool has_external_file(const pdf::CosDocument& document, const CosDictionary& dict) {
  const CosObject* f = dict.get("F");
  return f != nullptr && !pdf::resolve_object(document, *f)->is_null();
}

}  // namespace

bool is_generic_stream_filter(std::string_view name) {
  return name == "FlateDecode" || name == "LZWDecode" || name == "ASCII85Decode" ||
         name == "ASCIIHexDecode" || name == "RunLengthDecode" || name == "Fl" || name == "LZW" ||
         name == "A85" || name == "AHx" || name == "RL";
}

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
    return 1;
  }
  if (family == "DeviceRGB" || family == "RGB" || family == "CalRGB" || family == "Lab") return 3;
  if (family == "DeviceCMYK" || family == "CMYK") return 4;
  if (family == "ICCBased" && array != nullptr && array->size() >= 2) {
    pdf::SharedObject profile = pdf::resolve_object(document, (*array)[1]);
    if (const CosDictionary* d = profile->dictionary_or_stream_dict()) {
      if (auto n = pdf::dict_get_integer(*d, "N"); n && (*n == 1 || *n == 3 || *n == 4)) {
        return static_cast<std::uint32_t>(*n);
      }
    }
  }
  return std::nullopt;
}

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
  for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) {
    if (!std::isfinite(v) || std::fabs(v) > limit) return {{0, w - 1}};
  }
  const double sx = m.a / dw;
  const double sy = m.b / dw;
  const double qx0 = std::min(0.0, sx) + std::min(m.c * bottom, m.c * top) + m.e;
  const double qx1 = std::max(0.0, sx) + std::max(m.c * bottom, m.c * top) + m.e;
  const double qy0 = std::min(0.0, sy) + std::min(m.d * bottom, m.d * top) + m.f;
  const double qy1 = std::max(0.0, sy) + std::max(m.d * bottom, m.d * top) + m.f;
  for (const Rect& a : areas) {
    double lo = 0;
    double hi = dw - 1;
    bool none = false;
    // slope * i + q < bound (below) or > bound (above).
    auto keep = [&](double slope, double q, double bound, bool below) {
      if (std::isnan(bound)) return;  // an edge that is passed over
      if (slope == 0) {
        if (below ? !(q < bound + 1e-9 * (std::fabs(bound) + 1)) : !(q > bound - 1e-9 * (std::fabs(bound) + 1))) none = true;
        return;
      }
      const double t = (bound - q) / slope;
      if ((slope > 0) == below) {
        hi = std::min(hi, t);
      } else {
        lo = std::max(lo, t);
      }
    };
    keep(sx, qx0, a.x1, true);
    keep(sx, qx1, a.x0, false);
    keep(sy, qy0, a.y1, true);
    keep(sy, qy1, a.y0, false);
    if (none || std::isnan(lo) || std::isnan(hi) || lo > hi + 4) continue;
    const double first = std::max(0.0, std::floor(lo) - 2);
    const double last = std::min(dw - 1, std::ceil(hi) + 2);
    if (first > last) continue;
    runs.emplace_back(static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(last));
  }
  // Overlapping runs merged, so that no column is cleared twice.
  std::sort(runs.begin(), runs.end());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
  for (const auto& r : runs) {
    if (!merged.empty() && r.first <= merged.back().second + 1) {
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

}  // namespace

ImageClearResult clear_image_under_marks(const pdf::CosDocument& document,
                                         const pdf::CosStream& image, const Matrix& matrix,
                                         const std::vector<Rect>& areas,
                                         pdf::ImageDecodeBudget& content_budget) {
  const CosDictionary& dict = image.dict;
  if (dict.get("SMask") != nullptr || dict.get("Mask") != nullptr) return ImageNotClearable{};
  const Storage storage = image_storage(document, dict);
  if (storage == Storage::Unsupported) return ImageNotClearable{};
  if (storage == Storage::Fax) {
    auto parameters = pdf::read_fax_parameters(document, image);
    if (!parameters) return ImageNotClearable{};
    if (parameters->k >= 0 && parameters->encoded_byte_align) return ImageNotClearable{};
  }
  const auto width = positive_integer(document, dict, "Width");
  const auto height = positive_integer(document, dict, "Height");
  if (!width || !height) return ImageNotClearable{};
  const auto w = static_cast<std::uint64_t>(*width);
  const auto h = static_cast<std::uint64_t>(*height);
  std::uint64_t pixels = 0;
  if (!checked_mul(w, h, pixels) || pixels > max_clear_pixels) return ImageNotClearable{};
  bool image_mask = false;
  if (const CosObject* m = dict.get("ImageMask")) {
    pdf::SharedObject r = pdf::resolve_object(document, *m);
    image_mask = r->as_boolean() != nullptr && *r->as_boolean();
  }
  std::uint64_t components = 1;
  std::uint64_t bits = 1;
  if (!image_mask) {
    auto c = image_color_components(document, dict);
    if (!c) return ImageNotClearable{};
    components = *c;
    auto b = positive_integer(document, dict, "BitsPerComponent");
    if (!b || (*b != 1 && *b != 2 && *b != 4 && *b != 8 && *b != 16)) return ImageNotClearable{};
    bits = static_cast<std::uint64_t>(*b);
  }
  const bool bilevel = components == 1 && bits == 1;
  if (storage == Storage::Jbig2 && !bilevel) return ImageNotClearable{};
  const std::uint64_t bits_per_pixel = components * bits;
  std::uint64_t row_bits = 0;
  if (!checked_mul(w, bits_per_pixel, row_bits)) return ImageNotClearable{};
  const std::uint64_t row_bytes = row_bits / 8 + (row_bits % 8 != 0 ? 1 : 0);
  std::uint64_t total = 0;
  constexpr std::uint64_t limit_2_61 = std::uint64_t{1} << 61;
  if (!checked_mul(row_bytes, h, total) || row_bytes >= limit_2_61 || total >= limit_2_61) {
    return ImageNotClearable{};
  }
  std::uint64_t decode_limit = 0;
  if (storage == Storage::Fax) {
    std::uint64_t a = 0;
    if (!checked_add(w, 4, a) || !checked_mul(a, h, decode_limit)) return ImageNotClearable{};
  } else {
    std::uint64_t a = 0;
    if (!checked_add(total, h, a) || !checked_mul(a, 3, decode_limit)) return ImageNotClearable{};
  }
  if (!checked_add(decode_limit, 4096, decode_limit)) return ImageNotClearable{};
  auto decoded = pdf::decode_image_xobject_data(content_budget, document, image, decode_limit);
  if (!decoded || decoded->empty() || decoded->size() < total) return ImageNotClearable{};
  pdf::ByteBuffer samples = std::move(*decoded);
  bool clear_to_one = false;
  if (image_mask) {
    clear_to_one = true;
    if (const CosObject* d = dict.get("Decode")) {
      pdf::SharedObject r = pdf::resolve_object(document, *d);
      if (const auto* array = r->as_array(); array != nullptr && !array->empty()) {
        auto first = detail::number_of((*array)[0]);
        if (first && *first == 1) clear_to_one = false;
      }
    }
  }
  bool cleared_any = false;
  const double dw = static_cast<double>(w);
  const double dh = static_cast<double>(h);
  for (std::uint64_t j = 0; j < h; ++j) {
    const double top = 1 - static_cast<double>(j) / dh;
    const double bottom = 1 - static_cast<double>(j + 1) / dh;
    const Rect band = content::transform_rect(matrix, Rect{0, bottom, 1, top});
    bool band_hit = false;
    for (const Rect& a : areas) band_hit = band_hit || rects_overlap(band, a);
    if (!band_hit) continue;
    for (const auto& [first, last] : candidate_columns(matrix, w, bottom, top, areas)) {
      for (std::uint64_t i = first; i <= last; ++i) {
        const Rect cell = content::transform_rect(
            matrix,
            Rect{static_cast<double>(i) / dw, bottom, static_cast<double>(i + 1) / dw, top});
        bool hit = false;
        for (const Rect& a : areas) hit = hit || rects_overlap(cell, a);
        if (!hit) continue;
        const std::uint64_t start = j * row_bytes * 8 + i * bits_per_pixel;
        for (std::uint64_t b = start; b < start + bits_per_pixel; ++b) {
          const std::uint64_t byte = b / 8;
          if (byte >= samples.size()) return ImageNotClearable{};
          const auto mask = static_cast<std::uint8_t>(0x80u >> (b % 8));
          if (clear_to_one) {
            samples[byte] = static_cast<std::uint8_t>(samples[byte] | mask);
          } else {
            samples[byte] = static_cast<std::uint8_t>(samples[byte] & ~mask);
          }
        }
        cleared_any = true;
      }
    }
  }
  if (!cleared_any) return ImageUnchanged{};
  CosDictionary copy = dict;
  for (std::string_view key : {"Length", "DecodeParms", "DP", "Alternates"}) pdf::dict_remove(copy, key);
  if (!has_external_file(document, dict)) {
    pdf::dict_remove(copy, "FFilter");
    pdf::dict_remove(copy, "FDecodeParms");
  }
  samples.resize(total);
  return reencode_cleared_image(std::move(copy), samples, w, h, bilevel,
                                storage == Storage::Jbig2);
}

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
  if (bilevel && width < limit_2_32 && height < limit_2_32) {
    auto g4 = codecs::encode_ccitt_g4(samples, static_cast<std::uint32_t>(width),
                                      static_cast<std::uint32_t>(height));
    if (g4) {
      CosDictionary d = dict;
      pdf::dict_set(d, "Filter", CosObject::name("CCITTFaxDecode"));
      CosDictionary parms;
      pdf::dict_set(parms, "K", CosObject::integer(-1));
      pdf::dict_set(parms, "Columns", CosObject::integer(static_cast<std::int64_t>(width)));
      pdf::dict_set(parms, "Rows", CosObject::integer(static_cast<std::int64_t>(height)));
      pdf::dict_set(d, "DecodeParms", CosObject::dictionary(std::move(parms)));
      consider(pdf::new_stream(std::move(d), std::move(*g4)));
    }
    if (from_jbig2 && width <= 65535 && height <= 65535) {
      auto jb2 = codecs::encode_jbig2(samples, static_cast<std::uint32_t>(width),
                                      static_cast<std::uint32_t>(height));
      if (jb2) {
        CosDictionary d = dict;
        pdf::dict_set(d, "Filter", CosObject::name("JBIG2Decode"));
        consider(pdf::new_stream(std::move(d), std::move(*jb2)));
      }
    }
  }
  return choice;
}

}  // namespace varnosta::redact
