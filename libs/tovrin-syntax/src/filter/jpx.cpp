/*
 * Decodes JPEG 2000 data, bare codestream or boxed file, through OpenJPEG into packed samples,
 * with an 8-bit alpha plane where a component is marked as alpha. The declared layout is measured
 * and priced before the library sees the data, which also fixes the least reduction the decode may
 * use. A first parse gives the size and resolutions, and a second one replaces it when a reduction
 * is needed. After decoding, components are brought to one size and 8 bits, colour-converted if
 * need be, and repacked to the output depth.
 */
#include "filter/jpx_boxes.hpp"
#include "filter/jpx_layout.hpp"
#include "tovrin-syntax/image_filters.hpp"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace tovrin::syntax {
namespace {

// This is 2^28 pixels, for example 16384 x 16384.
constexpr std::uint64_t max_pixels = 0x10000000;

// What one decode may cost, as `jpx_record_cost` and `jpx_buffer_cost`
// count it: in all, at most the full-size decode of the largest
// one-component image the pixel limit lets through, with room for its
// records; and no more than `cost_per_byte` for each byte of codestream,
// past a floor for small images. The records, which no reduction makes
// smaller, have a higher floor: those of a flat three-component image at
// the largest size the pixel limit allows, with the usual 64 x 64
// code-blocks, fit in it. A codestream of a few hundred bytes cannot carry
// a full-size picture of millions of pixels: it is decoded at the lowest
// resolution that fits, or refused.
constexpr std::uint64_t cost_cap = 0x60000000;
constexpr std::uint64_t buffer_floor = std::uint64_t{16} << 20;
constexpr std::uint64_t record_floor = std::uint64_t{128} << 20;
// At 16 KiB a byte, the buffer floor stops mattering above 1024 bytes of codestream, the record
// floor above 8192, and the overall cap takes over at 98304.
constexpr std::uint64_t cost_per_byte = std::uint64_t{16} << 10;
// Every tile has at least one tile-part: an SOT segment and an SOD marker.
constexpr std::uint64_t smallest_tile_part = 14;
// The most components, and bits a sample, this filter turns into samples.
constexpr std::size_t max_components = 255;
constexpr std::uint32_t max_precision = 31;

// The three callbacks below share this position and keep it from passing the end of the data.
struct MemoryInput {
  ByteView data;
  std::size_t at = 0;
};

OPJ_SIZE_T read_fn(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* in = static_cast<MemoryInput*>(user);
  // OpenJPEG takes -1, not 0, as the end of the stream.
  if (in->at >= in->data.size()) return static_cast<OPJ_SIZE_T>(-1);
  const std::size_t take = std::min<std::size_t>(n, in->data.size() - in->at);
  std::memcpy(buffer, in->data.data() + in->at, take);
  in->at += take;
  return take;
}
// A step back past the start is refused, while one past the end is cut short: at 90 of 100 bytes,
// skipping 20 moves 10 and returns 10.
OPJ_OFF_T skip_fn(OPJ_OFF_T n, void* user) {
  auto* in = static_cast<MemoryInput*>(user);
  if (n < 0) {
    const auto back = static_cast<std::size_t>(-n);
    if (back > in->at) return -1;
    in->at -= back;
    return n;
  }
  const std::size_t room = in->data.size() - std::min(in->at, in->data.size());
  const auto step = std::min<std::size_t>(static_cast<std::size_t>(n), room);
  in->at += step;
  return static_cast<OPJ_OFF_T>(step);
}
OPJ_BOOL seek_fn(OPJ_OFF_T n, void* user) {
  auto* in = static_cast<MemoryInput*>(user);
  // Seeking to exactly the end is allowed; the next read then reports the end.
  if (n < 0 || static_cast<std::uint64_t>(n) > in->data.size()) return OPJ_FALSE;
  in->at = static_cast<std::size_t>(n);
  return OPJ_TRUE;
}
void quiet(const char*, void*) {}

// One parse of the data: the codec, its stream and the image header.
class JpxParse {
 public:
  JpxParse() = default;
  // `open` can stop halfway, so each handle is tested before it is released.
  ~JpxParse() {
    if (image_ != nullptr) opj_image_destroy(image_);
    if (stream_ != nullptr) opj_stream_destroy(stream_);
    if (codec_ != nullptr) opj_destroy_codec(codec_);
  }
  // The stream holds the address of `input_`, so the object must stay where it is; deleting the
  // copies rules out moves as well.
  JpxParse(const JpxParse&) = delete;
  JpxParse& operator=(const JpxParse&) = delete;

  // Call this once per object, since a second call would overwrite the handles without releasing
  // them. The data is only viewed and must outlive the object.
  bool open(ByteView data, bool interpret_colour, std::uint32_t reduce) {
    input_ = MemoryInput{data, 0};
    // A bare codestream begins with its SOC and SIZ markers; anything else is opened as a boxed
    // file.
    const bool raw = data.size() >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51;
    codec_ = opj_create_decompress(raw ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    if (codec_ == nullptr) return false;
    opj_set_info_handler(codec_, quiet, nullptr);
    opj_set_warning_handler(codec_, quiet, nullptr);
    opj_set_error_handler(codec_, quiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    // The reduction is fixed when the decoder is set up, so changing it takes a new object.
    params.cp_reduce = reduce;
    // When the caller brings its own colour space, the file's palette, component mapping and
    // channel definitions are left unapplied.
    if (!interpret_colour) params.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
    if (!opj_setup_decoder(codec_, &params)) return false;
    stream_ = opj_stream_create(65536, OPJ_TRUE);
    if (stream_ == nullptr) return false;
    opj_stream_set_user_data(stream_, &input_, nullptr);
    opj_stream_set_user_data_length(stream_, data.size());
    opj_stream_set_read_function(stream_, read_fn);
    opj_stream_set_skip_function(stream_, skip_fn);
    opj_stream_set_seek_function(stream_, seek_fn);
    return opj_read_header(stream_, codec_, &image_) != OPJ_FALSE && image_ != nullptr;
  }
  // Both steps must succeed, so a failure in the closing step also rejects the picture.
  bool decode() { return opj_decode(codec_, stream_, image_) != OPJ_FALSE && opj_end_decompress(codec_, stream_) != OPJ_FALSE; }
  opj_image_t& image() { return *image_; }
  // The count comes from the first component's default tile settings. It falls back to 1, which
  // allows no reduction.
  std::uint32_t resolutions() {
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec_);
    if (info == nullptr) return 1;
    std::uint32_t n = 1;
    if (info->m_default_tile_info.tccp_info != nullptr) n = info->m_default_tile_info.tccp_info[0].numresolutions;
    opj_destroy_cstr_info(&info);
    return std::max<std::uint32_t>(n, 1);
  }

 private:
  MemoryInput input_;
  opj_codec_t* codec_ = nullptr;
  opj_stream_t* stream_ = nullptr;
  opj_image_t* image_ = nullptr;
};

// Signed values are first shifted to start at 0, then clamped, so out-of-range values cannot wrap.
// A signed 12-bit 0 becomes 2048 and, shifted by 4, 128. Depths below 8 are scaled with rounding:
// a 4-bit 7 gives (7 * 255 + 7) / 15 = 119.
std::uint8_t to_eight_bits(OPJ_INT32 v, const opj_image_comp_t& c) {
  const std::uint32_t prec = std::clamp<std::uint32_t>(c.prec, 1, 31);
  std::int64_t value = v;
  if (c.sgnd != 0) value += std::int64_t{1} << (prec - 1);
  const std::int64_t max = (std::int64_t{1} << prec) - 1;
  value = std::clamp<std::int64_t>(value, 0, max);
  if (prec == 8) return static_cast<std::uint8_t>(value);
  if (prec > 8) return static_cast<std::uint8_t>(value >> (prec - 8));
  return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
}

std::uint8_t clamp_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

ImageFilterResult decode_jpx_filter(ByteView input, const SyntaxImageHints& hints) {
  constexpr auto failed = SyntaxDecodeFailure::ImageCodec;
  const bool offsets_zero = jpx_offsets_are_zero(input);
  const bool use_target = hints.has_target_size && offsets_zero;
  // The declared sizes, checked before the library reads the header (it
  // allocates a record for every tile as it does).
  const auto layout = jpx_read_layout(input);
  if (!layout) return std::unexpected(failed);
  if (layout->width() * layout->height() > max_pixels || layout->components.size() > max_components) {
    return std::unexpected(failed);
  }
  for (const JpxComponentLayout& c : layout->components) {
    if (c.precision > max_precision) return std::unexpected(failed);
  }
  // At most 65535 tiles (the format numbers them in 16 bits), each with its
  // tile-part in the data.
  const std::uint64_t across = layout->tiles_across();
  const std::uint64_t down = layout->tiles_down();
  // Each count is tested alone before the product. By size, 100 tiles need at least 1400 bytes of
  // codestream.
  if (across > 65535 || down > 65535 || across * down > 65535 ||
      across * down * smallest_tile_part > layout->codestream_bytes) {
    return std::unexpected(failed);
  }
  // A 2000-byte codestream carries 32768000. Its records may still cost up to their higher floor
  // of 134217728, while its buffers get 32768000 or what the records leave of the cap, if that is
  // less.
  const std::uint64_t carried = std::uint64_t{layout->codestream_bytes} * cost_per_byte;
  const std::uint64_t records = jpx_record_cost(*layout);
  if (records > std::min(cost_cap, std::max(record_floor, carried))) return std::unexpected(failed);
  // The subtraction cannot go below zero, as the line above has just held the records to the cap.
  const std::uint64_t buffers = std::min(cost_cap - records, std::max(buffer_floor, carried));
  std::uint32_t least_reduce = 0;
  // Finds the smallest reduction whose buffers fit. An image with nonzero offsets is never
  // reduced, so it must fit at full size.
  while (jpx_buffer_cost(*layout, least_reduce) > buffers) {
    if (!offsets_zero || least_reduce >= layout->largest_reduction()) return std::unexpected(failed);
    ++least_reduce;
  }
  const bool interpret = !hints.has_color_space;
  std::vector<std::uint8_t> repaired;
  ByteView data = input;
  auto parse = std::make_unique<JpxParse>();
  // A failed open gets one more try, on a copy with repaired colour boxes. `repaired` is declared
  // before `parse` so that the parse, which reads from it, is destroyed first.
  if (!parse->open(data, interpret, 0)) {
    auto patched = jpx_repair_colour_boxes(input);
    if (!patched) return std::unexpected(failed);
    repaired = std::move(*patched);
    data = repaired;
    parse = std::make_unique<JpxParse>();
    if (!parse->open(data, interpret, 0)) return std::unexpected(failed);
  }
  {
    const opj_image_t& img = parse->image();
    const std::uint64_t w = img.x1 > img.x0 ? img.x1 - img.x0 : 0;
    const std::uint64_t h = img.y1 > img.y0 ? img.y1 - img.y0 : 0;
    if (w * h > max_pixels) return std::unexpected(failed);
    std::uint32_t reduce = 0;
    if (use_target && hints.target_width != 0 && hints.target_height != 0) {
      const std::uint32_t levels = std::min(parse->resolutions(), layout->largest_reduction() + 1);
      // Halves while both sides stay at or above the target: from 4000 towards 900 the steps give
      // 2000 and 1000, and 500 is too small, so the reduction is 2.
      while (reduce + 1 < levels) {
        const std::uint64_t next = reduce + 1;
        const std::uint64_t rw = (w + (std::uint64_t{1} << next) - 1) >> next;
        const std::uint64_t rh = (h + (std::uint64_t{1} << next) - 1) >> next;
        if (rw < hints.target_width || rh < hints.target_height) break;
        ++reduce;
      }
    }
    // The cost limit wins over the target, so the picture may come out smaller than the hints ask
    // for.
    reduce = std::max(reduce, least_reduce);
    if (reduce > 0) {
      // This also ends the life of the image that `img` refers to, so `img` must not be used past
      // this point.
      parse = std::make_unique<JpxParse>();
      if (!parse->open(data, interpret, reduce)) return std::unexpected(failed);
    }
  }
  if (!parse->decode()) return std::unexpected(failed);
  opj_image_t& img = parse->image();
  const std::uint32_t nc = img.numcomps;
  if (nc == 0 || img.comps == nullptr) return std::unexpected(failed);
  // The sampling loop below reads every component's data and subtracts 1 from its sides, which
  // would wrap at 0.
  for (std::uint32_t i = 0; i < nc; ++i) {
    if (img.comps[i].data == nullptr || img.comps[i].w == 0 || img.comps[i].h == 0) return std::unexpected(failed);
  }
  bool alpha = false;
  for (std::uint32_t i = 0; i < nc; ++i) alpha = alpha || img.comps[i].alpha != 0;
  // Components are split by position: the first `colour` of them are colour, and one left after
  // them fills the alpha plane.
  const std::uint32_t colour = nc - (alpha ? 1 : 0);
  if (colour == 0 || colour >= 255 || nc > 255) return std::unexpected(failed);
  std::uint8_t bits = 8;
  // A hinted depth wins, then 8 bits for a palette the library has applied, then the first
  // component's own precision, held to 16 bits.
  if (hints.has_bits_per_component) {
    bits = hints.bits_per_component;
  } else if (!hints.has_color_space && jpx_has_palette(data)) {
    bits = 8;
  } else {
    bits = static_cast<std::uint8_t>(std::clamp<std::uint32_t>(img.comps[0].prec, 1, 16));
  }
  if (bits == 0 || bits > 16) return std::unexpected(failed);
  SyntaxColorFamily family = SyntaxColorFamily::Components;
  bool sycc = false;
  switch (img.color_space) {
    case OPJ_CLRSPC_GRAY: family = SyntaxColorFamily::Gray; break;
    case OPJ_CLRSPC_SRGB: family = SyntaxColorFamily::Rgb; break;
    case OPJ_CLRSPC_CMYK: family = SyntaxColorFamily::Cmyk; break;
    case OPJ_CLRSPC_SYCC:
      if (colour >= 3) {
        family = SyntaxColorFamily::Rgb;
        sycc = true;
      }
      break;
    default:
      // Without a named colour space, an ICC profile lets the component count choose the family,
      // and a count other than 1, 3 or 4 fails. With no profile the family stays Components.
      if (img.icc_profile_len > 0 && img.icc_profile_buf != nullptr) {
        if (colour == 1) {
          family = SyntaxColorFamily::Gray;
        } else if (colour == 3) {
          family = SyntaxColorFamily::Rgb;
        } else if (colour == 4) {
          family = SyntaxColorFamily::Cmyk;
        } else {
          return std::unexpected(failed);
        }
      }
  }
  const std::uint32_t width = img.comps[0].w;
  const std::uint32_t height = img.comps[0].h;
  if (std::uint64_t{width} * height > max_pixels) return std::unexpected(failed);
  std::vector<std::uint8_t> samples(std::size_t{width} * height * colour);
  std::vector<std::uint8_t> alpha_plane;
  if (alpha) alpha_plane.resize(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t pixel = std::size_t{y} * width + x;
      for (std::uint32_t c = 0; c < nc; ++c) {
        const opj_image_comp_t& comp = img.comps[c];
        // Components may be smaller than the first one, whose size sets the output, so the sample
        // is picked by proportion: at x = 99 of 100, a 50-wide component gives 99 * 50 / 100 = 49.
        const std::uint64_t cx = std::min<std::uint64_t>(std::uint64_t{x} * comp.w / width, comp.w - 1);
        const std::uint64_t cy = std::min<std::uint64_t>(std::uint64_t{y} * comp.h / height, comp.h - 1);
        const std::uint8_t v = to_eight_bits(comp.data[cy * comp.w + cx], comp);
        if (c < colour) {
          samples[pixel * colour + c] = v;
        } else {
          alpha_plane[pixel] = v;
        }
      }
      // This runs once all of the pixel's components are stored, and reads all three before
      // writing any. Y = 100, Cb = 128, Cr = 228 gives R 240, G 29 and B 100.
      if (sycc) {
        std::uint8_t* p = &samples[pixel * colour];
        const double yv = p[0], cb = p[1] - 128.0, cr = p[2] - 128.0;
        p[0] = clamp_byte(yv + 1.402 * cr);
        p[1] = clamp_byte(yv - 0.344136 * cb - 0.714136 * cr);
        p[2] = clamp_byte(yv + 1.772 * cb);
      }
    }
  }
  SyntaxImageResult result;
  // Samples are 8 bits up to here, so deeper output is widened from 8 bits. The alpha plane stays
  // at 8 bits whatever the depth.
  result.samples = bits == 8 ? std::move(samples) : repack_samples(samples, width, height, colour, bits);
  result.info.width = width;
  result.info.height = height;
  result.info.family = family;
  result.info.components = static_cast<std::uint8_t>(colour);
  result.info.bits_per_component = bits;
  if (alpha) result.info.alpha = std::move(alpha_plane);
  return result;
}

// Packs 8-bit samples at 1 to 16 bits each, highest bit first, with every row starting on a byte
// boundary. Three one-component pixels at 4 bits take 12 bits, so the row is 2 bytes and its last
// 4 bits stay zero.
std::vector<std::uint8_t> repack_samples(const std::vector<std::uint8_t>& samples, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t components, unsigned bits) {
  const std::uint64_t per_row = std::uint64_t{width} * components;
  const std::uint64_t row_bytes = (per_row * bits + 7) / 8;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(row_bytes * height), 0);
  const std::uint32_t max = (1u << bits) - 1;
  for (std::uint64_t y = 0; y < height; ++y) {
    // Starting from the row's own byte offset skips the padding left by the row before.
    std::uint64_t bit = y * row_bytes * 8;
    for (std::uint64_t i = 0; i < per_row; ++i) {
      // Rescales with rounding to nearest: 128 at 4 bits is (128 * 15 + 127) / 255 = 8. At 16 bits
      // the largest sum is 16711552, which fits in 32 bits.
      const std::uint32_t v = (std::uint32_t{samples[y * per_row + i]} * max + 127) / 255;
      for (int b = static_cast<int>(bits) - 1; b >= 0; --b, ++bit) {
        // The buffer starts as zeros, so only set bits are written. The value 5 at 4 bits,
        // starting at bit 4, sets 0x04 and 0x01 in that byte.
        if (((v >> b) & 1u) != 0) out[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
      }
    }
  }
  return out;
}

}  // namespace tovrin::syntax
