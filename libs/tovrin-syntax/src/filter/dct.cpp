/*
 * Decodes a DCT (JPEG) stream to interleaved 8-bit samples. The entry point finds the frame header
 * by hand, writes the hinted size into a copy of the data if the frame claims a larger area, has
 * the codec read the header, picks the output model from it and then decodes, perhaps at reduced
 * size. The size must be settled before the first codec call, because both calls read the same
 * view. YCCK samples leave the codec unconverted and become CMYK here.
 */
#include "filter/jpeg_session.hpp"
#include "tovrin-syntax/image_filters.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tovrin::syntax {
namespace {

constexpr std::uint32_t max_header_side = 65535;
constexpr std::uint32_t max_decode_side = 16384;

// The offset of the 0xFF of the first start-of-frame marker.
std::optional<std::size_t> find_frame(ByteView d) {
  // Segments are stepped over by their stored length, so bytes in a payload that look like a frame
  // marker are not taken for one. For FF E1 00 10 the walk moves 2 + 16 = 18 bytes on.
  std::size_t i = 0;
  while (i < d.size()) {
    if (d[i] != 0xFF) {
      ++i;
      continue;
    }
    if (i + 1 >= d.size()) return std::nullopt;
    const std::uint8_t m = d[i + 1];
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      // The caller reads the height and width at offsets 5 to 8 from the marker without further
      // checks, so nine bytes must be there.
      if (i + 9 > d.size()) return std::nullopt;  // the header is cut short
      return i;
    }
    if (m == 0x00 || m == 0x01 || m == 0xD8 || m == 0xD9) {
      i += 2;
    } else if (m == 0xFF) {
      // An FF before another FF is fill: one step only, since the second may begin the real
      // marker.
      i += 1;
    } else {
      if (i + 4 > d.size()) return std::nullopt;
      // The length counts its own two bytes but not the marker. Even a length of 0 moves two bytes
      // on, so the walk ends.
      i += 2 + (std::size_t{d[i + 2]} << 8 | d[i + 3]);
    }
  }
  return std::nullopt;
}

std::uint8_t clamp_truncate(float v) {
  // The negated test also sends NaN to 0; casting a float outside the byte range would be
  // undefined.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

}  // namespace

// Each constant folds 255 and the chroma offset of 128 into one term, as in 255 + 1.402 * 128 =
// 434.456. With Y = 100 and Cb = Cr = 128 the three results are about 155, 154.97 and 155 before
// the fraction is dropped. The fourth byte, K, stays as it is.
void syntax_ycck_to_cmyk(std::vector<std::uint8_t>& px) {
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
    const float y = px[i], cb = px[i + 1], cr = px[i + 2];
    px[i] = clamp_truncate(434.456f - y - 1.402f * cr);
    px[i + 1] = clamp_truncate(119.541f - y + 0.344f * cb + 0.714f * cr);
    px[i + 2] = clamp_truncate(481.816f - y - 1.772f * cb);
  }
}

namespace {

// How far the codec may shrink a frame of w × h drawn at the hints' target
// size: only a frame more than twice the target in some direction, which
// the interpreter reduces by area to the powers of two not below the
// target anyway, and only while at least twice those sizes are left each
// way, so that the area reduction still averages two or more samples a
// pixel each way, as it did from the whole frame. 1: none.
unsigned reduction_for_target(std::uint32_t w, std::uint32_t h, const SyntaxImageHints& hints) {
  if (!hints.has_target_size || hints.target_width == 0 || hints.target_height == 0) return 1;
  if (std::uint64_t{w} <= 2ull * hints.target_width && std::uint64_t{h} <= 2ull * hints.target_height) return 1;
  // A 4000 x 4000 frame with a 500 x 500 target needs 2 * 512 = 1024 samples each way: 8 leaves
  // 500, 4 leaves 1000, 2 leaves 2000, so the answer is 2. The cap at the frame's own side means a
  // side no longer than its rounded target rules out reduction.
  const std::uint64_t pw = std::min<std::uint64_t>(w, std::bit_ceil(std::uint64_t{hints.target_width}));
  const std::uint64_t ph = std::min<std::uint64_t>(h, std::bit_ceil(std::uint64_t{hints.target_height}));
  for (const unsigned d : {8u, 4u, 2u}) {
    const std::uint64_t rw = (std::uint64_t{w} + d - 1) / d;
    const std::uint64_t rh = (std::uint64_t{h} + d - 1) / d;
    if (rw >= 2 * pw && rh >= 2 * ph) return d;
  }
  return 1;
}

}  // namespace

ImageFilterResult decode_dct_filter(ByteView input, const SyntaxDict& params, const SyntaxImageHints& hints) {
  constexpr auto failed = SyntaxDecodeFailure::ImageCodec;
  // The hinted sides may be written into 16-bit header fields below.
  if (hints.width >= 65536 || hints.height >= 65536) return std::unexpected(failed);
  auto frame = find_frame(input);
  if (!frame) return std::unexpected(failed);
  std::vector<std::uint8_t> patched;
  ByteView data = input;
  {
    const std::size_t f = *frame;
    const std::uint64_t fh = std::uint64_t{input[f + 5]} << 8 | input[f + 6];
    const std::uint64_t fw = std::uint64_t{input[f + 7]} << 8 | input[f + 8];
    // Only the areas are compared: with hints of 100 x 50, a 100 x 60 frame is rewritten, while a
    // 50 x 100 one is kept. A hinted side of 0 turns this off.
    if (hints.width != 0 && hints.height != 0 &&
        fw * fh > std::uint64_t{hints.width} * hints.height) {
      patched.assign(input.begin(), input.end());
      patched[f + 5] = static_cast<std::uint8_t>(hints.height >> 8);
      patched[f + 6] = static_cast<std::uint8_t>(hints.height);
      patched[f + 7] = static_cast<std::uint8_t>(hints.width >> 8);
      patched[f + 8] = static_cast<std::uint8_t>(hints.width);
      data = patched;
    }
  }
  auto header = jpeg_read_header(data, max_header_side);
  if (!header) return std::unexpected(failed);
  std::optional<std::uint8_t> transform;
  if (!params.is_empty_handle()) transform = syntax_dict_get_typed<std::uint8_t>(params, "ColorTransform");
  JpegModel output = JpegModel::Rgb;
  SyntaxColorFamily family = SyntaxColorFamily::Rgb;
  bool convert_ycck = false;
  if (hints.has_color_space && hints.components == 0) return std::unexpected(failed);
  if (hints.has_color_space && hints.components != 1 && hints.components != 3 && hints.components != 4) {
    output = JpegModel::Unknown;
    family = SyntaxColorFamily::Unspecified;
  } else {
    switch (header->model) {
      case JpegModel::YCbCr:
        // A ColorTransform other than 1 leaves the samples as stored; the family stays Rgb either
        // way.
        output = (transform && *transform != 1) ? JpegModel::YCbCr : JpegModel::Rgb;
        break;
      case JpegModel::Gray:
        output = JpegModel::Gray;
        family = SyntaxColorFamily::Gray;
        break;
      case JpegModel::Ycck:
        output = JpegModel::Ycck;
        family = SyntaxColorFamily::Cmyk;
        convert_ycck = true;
        break;
      case JpegModel::Cmyk:
        output = JpegModel::Cmyk;
        family = SyntaxColorFamily::Cmyk;
        break;
      default:
        break;
    }
  }
  // The side limit is tighter than for the header and applies to the frame's full size, so a
  // 20000-wide frame fails here even if it would be reduced.
  auto pixels = jpeg_decode(data, output, max_decode_side, reduction_for_target(header->width, header->height, hints));
  if (!pixels) return std::unexpected(failed);
  if (convert_ycck) syntax_ycck_to_cmyk(pixels->samples);
  SyntaxImageResult result;
  result.samples = std::move(pixels->samples);
  result.info.width = pixels->width;
  result.info.height = pixels->height;
  result.info.family = family;
  result.info.components = static_cast<std::uint8_t>(pixels->components);
  result.info.bits_per_component = 8;
  return result;
}

}  // namespace tovrin::syntax
