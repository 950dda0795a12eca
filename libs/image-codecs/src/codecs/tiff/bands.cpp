/*
 * Decodes TIFF strips and tiles band by band into one interleaved pixel buffer, with optional
 * extra samples in a second one. decode_tiff_bands cuts both buffers into disjoint bands, and pool
 * tasks claim band numbers from a shared atomic counter, each task keeping its own decoder and
 * scratch memory. decode_tiff_band fetches the chunks of its band, straight into the output or
 * through scratch, converts their samples, and last of all applies inversion and alpha division.
 * split_extra_samples separates interleaved extra samples into planes. The plan is only read
 * throughout, so tasks can share it.
 */
#include "codecs/tiff/bands.hpp"

#include "image-codecs/half_float.hpp"

#include "try_alloc.hpp"

#include "base/checked.hpp"
#include "base/data_pool.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace varnosta::image {

namespace {

// Exclusive bound that lets chunk_of narrow an accepted index to 32 bits without loss.
constexpr std::uint64_t max_chunk_index = std::uint64_t{1} << 32;


// Uses memcpy because the byte buffers promise no alignment for T; reading through a cast pointer
// would be undefined behaviour.
template <class T>
T load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void store(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// A run of samples of type Src becoming Dst through `convert`.
template <class Src, class Dst, class F>
void copy_run(std::span<const std::uint8_t> src, std::uint64_t ss, std::uint64_t so, std::span<std::uint8_t> out,
              std::uint64_t os, std::uint64_t oo, std::uint64_t n, F convert) {
  const std::uint64_t src_count = src.size() / sizeof(Src);
  const std::uint64_t out_count = out.size() / sizeof(Dst);
  for (std::uint64_t i = 0; i < n; ++i) {
    // Offsets and strides count samples, not bytes. Neither position ever decreases, so the first
    // one outside its buffer ends the run and the remaining output keeps its contents.
    const std::uint64_t s = so + i * ss, o = oo + i * os;
    if (s >= src_count || o >= out_count) return;
    store<Dst>(out.data() + o * sizeof(Dst), convert(load<Src>(src.data() + s * sizeof(Src))));
  }
}

// The bits-wide field at bit `bit`, most significant bit first; 0 past the
// end of the row.
std::uint32_t packed_field(std::span<const std::uint8_t> row, std::uint64_t bit, unsigned bits) {
  // Works for widths of 1, 2, 4 or 8 on a matching boundary, where a field never spans two bytes.
  // With 4-bit fields, bit 12 is in byte 1 with shift 8 - 4 - 4 = 0, the low half.
  const std::uint64_t byte = bit >> 3;
  if (byte >= row.size()) return 0;
  const unsigned shift = 8 - bits - static_cast<unsigned>(bit & 7U);
  return (row[byte] >> shift) & ((1U << bits) - 1);
}

// Works in place on complete interleaved pixels. Inversion comes first, on channel 0 only; the
// division by alpha then uses the inverted value. Alpha is the last channel and is not divided
// itself.
void correct_pixels(const TiffBandPlan& plan, std::span<std::uint8_t> band) {
  const std::uint32_t channels = channel_count(plan.layout);
  const std::uint32_t s = sample_bytes(plan.sample_type);
  const std::uint64_t pixel = std::uint64_t{channels} * s;
  const std::uint64_t pixels = band.size() / pixel;
  const bool alpha = has_alpha(plan.layout) && plan.unassociate_alpha;
  for (std::uint64_t i = 0; i < pixels; ++i) {
    std::uint8_t* p = band.data() + i * pixel;
    switch (plan.sample_type) {
      case SampleType::U8: {
        if (plan.invert_first_channel) p[0] = static_cast<std::uint8_t>(~p[0]);
        if (alpha) {
          const std::uint32_t a = p[channels - 1];
          for (std::uint32_t c = 0; c + 1 < channels; ++c) {
            // Rounds to nearest and clamps: colour 64 under alpha 128 gives (64 + 16320) / 128 =
            // 128, while 200 under alpha 100 would give 510 and becomes 255. Zero alpha has no
            // quotient, so the colour becomes 0.
            p[c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (a / 2 + p[c] * 255U) / a));
          }
        }
        break;
      }
      case SampleType::U16: {
        if (plan.invert_first_channel) store<std::uint16_t>(p, static_cast<std::uint16_t>(load<std::uint16_t>(p) ^ 0xFFFFU));
        if (alpha) {
          const std::uint64_t a = load<std::uint16_t>(p + (channels - 1) * 2);
          for (std::uint32_t c = 0; c + 1 < channels; ++c) {
            const std::uint64_t v = load<std::uint16_t>(p + c * 2);
            store<std::uint16_t>(p + c * 2,
                                 a == 0 ? 0 : static_cast<std::uint16_t>(std::min<std::uint64_t>(65535, (a / 2 + v * 65535) / a)));
          }
        }
        break;
      }
      case SampleType::F32: {
        if (plan.invert_first_channel) store<float>(p, 1.0F - load<float>(p));
        if (alpha) {
          const float a = load<float>(p + (channels - 1) * 4);
          // Zero, negative or NaN alpha fails this test and leaves the colours as stored. There is
          // no clamp, so quotients above 1 survive.
          if (a > 0) {
            for (std::uint32_t c = 0; c + 1 < channels; ++c) store<float>(p + c * 4, load<float>(p + c * 4) / a);
          }
        }
        break;
      }
      case SampleType::F16: {
        if (plan.invert_first_channel) store<std::uint16_t>(p, f32_to_f16(1.0F - f16_to_f32(load<std::uint16_t>(p))));
        if (alpha) {
          const float a = f16_to_f32(load<std::uint16_t>(p + (channels - 1) * 2));
          if (a > 0) {
            for (std::uint32_t c = 0; c + 1 < channels; ++c) {
              store<std::uint16_t>(p + c * 2, f32_to_f16(f16_to_f32(load<std::uint16_t>(p + c * 2)) / a));
            }
          }
        }
        break;
      }
    }
  }
}

// Steps 1 to 3 of a chunk: its index and layout.
std::expected<std::pair<std::uint32_t, TiffChunkLayout>, ImageError> chunk_of(const TiffBandPlan& plan,
                                                                              const TiffDecoder& decoder,
                                                                              std::uint64_t plane, std::uint64_t band,
                                                                              std::uint64_t column) {
  // The index is plane * chunks_per_plane + band * chunks_across + column: with 12 chunks per
  // plane and 4 across, plane 1, band 2, column 3 is 12 + 8 + 3 = 23. Each step is checked, so a
  // wrapped index cannot address some other chunk.
  const auto a = base::checked_mul(plane, plan.chunks_per_plane);
  const auto b = base::checked_mul(band, plan.chunks_across);
  std::optional<std::uint64_t> index;
  if (a && b) {
    if (const auto ab = base::checked_add(*a, *b)) index = base::checked_add(*ab, column);
  }
  if (!index || *index >= max_chunk_index) return std::unexpected(image_error_new(ImageFormat::Tiff, "chunk index out of range"));
  const auto layout = decoder.chunk_layout(*index);
  if (!layout) return std::unexpected(tiff_error_to_image_error(layout.error()));
  // Callers divide layout.bytes by this value to count rows, so zero has to stop here.
  if (layout->row_bytes == 0) return std::unexpected(image_error_new(ImageFormat::Tiff, "empty chunk row"));
  return std::pair{static_cast<std::uint32_t>(*index), *layout};
}

// Step 5: decodes a chunk into the scratch buffer and counts it, decoded
// (true) or cut off (false).
std::expected<bool, ImageError> decode_to_scratch(const TiffBandPlan& plan, TiffDecoder& decoder,
                                                  std::vector<std::uint8_t>& scratch, std::uint32_t index,
                                                  const TiffChunkLayout& layout, BandCounts& counts) {
  // The scratch buffer only grows and is reused between chunks. Bytes past k may belong to an
  // earlier chunk, which is why the decoder gets just the first k.
  const std::uint64_t k = layout.bytes;
  if (k > plan.chunk_byte_limit) return std::unexpected(image_error_limit(fmt::format("a {} byte strip or tile", k)));
  if (scratch.size() < k) {
    if (k > std::numeric_limits<std::size_t>::max() || !try_reserve(scratch, static_cast<std::size_t>(k))) {
      return std::unexpected(image_error_limit(fmt::format("cannot allocate {} bytes for a strip or tile", k)));
    }
    scratch.resize(static_cast<std::size_t>(k));
  }
  if (scratch.size() < k) return std::unexpected(image_error_new(ImageFormat::Tiff, "scratch buffer"));
  const auto done = decoder.decode_chunk(index, std::span(scratch).first(static_cast<std::size_t>(k)));
  if (done) {
    ++counts.decoded;
    return true;
  }
  // Data that ends early is not fatal: it is counted and reported as false, so the caller leaves
  // that area of the output alone. Any other error ends the band.
  if (done.error().kind != TiffDecodeErrorKind::UnexpectedEnd) return std::unexpected(tiff_error_to_image_error(done.error()));
  ++counts.cut_off;
  return false;
}

// The first output pixel of chunk column c and how many pixels it gives.
std::pair<std::uint64_t, std::uint64_t> chunk_columns(const TiffBandPlan& plan, std::uint64_t c) {
  // The last column may reach past the image: width 1000 with chunks of 256 puts column 3 at x0 =
  // 768 with 232 pixels. A column starting beyond the width gives 0.
  const std::uint64_t x0 = c * plan.chunk_width;
  return {x0, x0 < plan.width ? std::min(plan.chunk_width, plan.width - x0) : 0};
}

// Looks up one palette index per pixel and writes at most three colours. A row that is too short
// yields index 0 and so takes entry 0, whereas an index beyond the palette leaves the pixel as it
// was.
void copy_palette_row(const TiffBandPlan& plan, std::span<const std::uint8_t> row, std::uint8_t* out,
                      std::uint64_t n) {
  const auto& palette = *plan.palette;
  const std::uint32_t channels = channel_count(plan.layout);
  const std::uint32_t s = sample_bytes(plan.sample_type);
  const std::uint32_t written = std::min<std::uint32_t>(channels, 3);
  for (std::uint64_t k = 0; k < n; ++k, out += std::uint64_t{channels} * s) {
    std::uint32_t index = 0;
    switch (plan.storage) {
      case TiffStorageKind::U16:
        if ((k + 1) * 2 <= row.size()) index = load<std::uint16_t>(row.data() + k * 2);
        break;
      case TiffStorageKind::U8:
        if (k < row.size()) index = row[k];
        break;
      default: index = packed_field(row, k * plan.bits, plan.bits); break;
    }
    if (index >= palette.size()) continue;
    const TiffPaletteEntry& e = palette[index];
    for (std::uint32_t c = 0; c < written; ++c) {
      if (plan.sample_type == SampleType::U16) {
        store<std::uint16_t>(out + c * 2, e[c]);
      } else {
        out[c] = static_cast<std::uint8_t>(e[c] >> 8);
      }
    }
  }
}

}  // namespace

// Limit errors lose the decoder's own message for a fixed text; kinds without a case,
// UnexpectedEnd among them, become plain TIFF errors.
ImageError tiff_error_to_image_error(const TiffDecodeError& error) {
  switch (error.kind) {
    case TiffDecodeErrorKind::Unsupported: return image_error_unsupported(ImageFormat::Tiff, error.message);
    case TiffDecodeErrorKind::Limit: return image_error_limit("TIFF decoder limit");
    default: return image_error_new(ImageFormat::Tiff, error.message);
  }
}

std::expected<TiffDecoder, ImageError> open_worker_tiff_decoder(const TiffBandContext& context) {
  auto decoder = TiffDecoder::open(PatchedSource{context.bytes, context.patches, 0}, context.limits);
  if (!decoder) return std::unexpected(tiff_error_to_image_error(decoder.error()));
  return std::move(*decoder);
}

// Saturates instead of wrapping: a row too large for 64 bits gives UINT64_MAX, and
// decode_tiff_band then counts 0 complete rows.
std::uint64_t band_row_bytes(const TiffBandPlan& plan) {
  return base::saturating_mul<std::uint64_t>(
      base::saturating_mul<std::uint64_t>(channel_count(plan.layout), plan.width), sample_bytes(plan.sample_type));
}

// True when a chunk's bytes can be used without touching single samples: interleaved, no palette,
// no sample to drop, and a storage kind that needs no narrowing or unpacking. sample_type is not
// compared, so the plan must pair it with a storage of equal width.
bool band_is_direct_copy(const TiffBandPlan& plan) {
  const bool unchanged = plan.storage == TiffStorageKind::U8 || plan.storage == TiffStorageKind::U16 ||
                         plan.storage == TiffStorageKind::F16 || plan.storage == TiffStorageKind::F32;
  return !plan.planar && !plan.palette && unchanged && plan.samples_per_pixel == channel_count(plan.layout);
}

// Moves count samples of one channel, with strides and offsets counted in samples. A storage kind
// whose output size does not match output_type writes nothing and reports nothing, so the plan has
// to hold a valid pair.
void copy_band_samples(TiffStorageKind storage, std::uint8_t bits, std::span<const std::uint8_t> source,
                       std::uint64_t source_stride, std::uint64_t source_offset, std::span<std::uint8_t> output,
                       SampleType output_type, std::uint64_t output_stride, std::uint64_t output_offset,
                       std::uint64_t count) {
  if (source_stride == 0) return;
  const std::uint32_t out_size = sample_bytes(output_type);
  switch (storage) {
    case TiffStorageKind::Packed: {
      if (out_size != 1 || (bits != 1 && bits != 2 && bits != 4)) return;
      // Spreads the field over 0..255: for 2 bits the factor is 255 / 3 = 85, so 1 becomes 85 and
      // 3 becomes 255.
      const std::uint32_t scale = 255U / ((1U << bits) - 1);
      const std::uint64_t out_count = output.size();
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t o = output_offset + i * output_stride;
        if (o >= out_count) return;
        output[o] = static_cast<std::uint8_t>(packed_field(source, i * bits, bits) * scale);
      }
      return;
    }
    case TiffStorageKind::U8:
      if (out_size == 1) copy_run<std::uint8_t, std::uint8_t>(source, source_stride, source_offset, output, output_stride, output_offset, count, [](std::uint8_t v) { return v; });
      return;
    case TiffStorageKind::U16:
    case TiffStorageKind::F16:
      if (out_size == 2) copy_run<std::uint16_t, std::uint16_t>(source, source_stride, source_offset, output, output_stride, output_offset, count, [](std::uint16_t v) { return v; });
      return;
    case TiffStorageKind::U32:
      // Keeps the upper 16 bits, so 0x12345678 becomes 0x1234; the U64 case does the same with a
      // shift of 48.
      if (out_size == 2) copy_run<std::uint32_t, std::uint16_t>(source, source_stride, source_offset, output, output_stride, output_offset, count, [](std::uint32_t v) { return static_cast<std::uint16_t>(v >> 16); });
      return;
    case TiffStorageKind::U64:
      if (out_size == 2) copy_run<std::uint64_t, std::uint16_t>(source, source_stride, source_offset, output, output_stride, output_offset, count, [](std::uint64_t v) { return static_cast<std::uint16_t>(v >> 48); });
      return;
    case TiffStorageKind::F32:
      if (out_size == 4) copy_run<float, float>(source, source_stride, source_offset, output, output_stride, output_offset, count, [](float v) { return v; });
      return;
    case TiffStorageKind::F64:
      if (out_size == 4) copy_run<double, float>(source, source_stride, source_offset, output, output_stride, output_offset, count, [](double v) { return static_cast<float>(v); });
      return;
  }
}

// Fills one band, a row of chunks_across chunks, and returns how many were decoded or cut off.
// scratch belongs to the calling task and carries over between bands. Without extra_band the
// plan's extra samples are not copied.
std::expected<BandCounts, ImageError> decode_tiff_band(const TiffBandPlan& plan, TiffDecoder& decoder,
                                                       std::vector<std::uint8_t>& scratch, std::uint64_t band_index,
                                                       std::span<std::uint8_t> band,
                                                       std::optional<std::span<std::uint8_t>> extra_band) {
  BandCounts counts;
  const std::uint64_t r_bytes = band_row_bytes(plan);
  const std::uint64_t band_rows = band.size() / std::max<std::uint64_t>(r_bytes, 1);
  const std::uint32_t channels = channel_count(plan.layout);
  const std::uint32_t s = sample_bytes(plan.sample_type);
  const std::uint64_t pixel_bytes = std::uint64_t{channels} * s;
  const bool alpha = has_alpha(plan.layout);
  const bool direct_copy = band_is_direct_copy(plan);
  const std::uint64_t k_extra = plan.extra_samples.size();
  const bool extras = k_extra != 0 && extra_band.has_value();
  const std::uint64_t extra_row_bytes = plan.width * k_extra * s;

  // The extra row r of the band at pixel x0, when it lies wholly inside.
  const auto extra_row = [&](std::uint64_t r, std::uint64_t x0, std::uint64_t n) -> std::optional<std::span<std::uint8_t>> {
    // Gives the part of extra row r from pixel x0 to the row end, or nullopt when the row or the n
    // pixels do not fit. It dereferences extra_band, so it may be called only while extras is
    // true.
    const auto start = base::checked_mul(r, extra_row_bytes);
    if (!start || *start > extra_band->size() || extra_band->size() - *start < extra_row_bytes) return std::nullopt;
    if ((x0 + n) * k_extra * s > extra_row_bytes) return std::nullopt;
    return extra_band->subspan(static_cast<std::size_t>(*start + x0 * k_extra * s),
                               static_cast<std::size_t>(extra_row_bytes - x0 * k_extra * s));
  };

  for (std::uint64_t pass = 0; pass < plan.planes_to_read; ++pass) {
    std::uint64_t plane = 0;
    // In planar files each pass reads one channel's plane. The last pass of a layout with alpha
    // goes to alpha_sample, since that plane need not directly follow the colours: with RGBA,
    // passes 0 to 2 read planes 0 to 2.
    if (plan.planar) plane = alpha && pass + 1 == channels ? plan.alpha_sample : pass;
    for (std::uint64_t c = 0; c < plan.chunks_across; ++c) {
      const auto chunk = chunk_of(plan, decoder, plane, band_index, c);
      if (!chunk) return std::unexpected(chunk.error());
      const auto [index, layout] = *chunk;
      // Decodes straight into the output when the chunk has the band's exact size and row length.
      // A padded tile, or a strip of another size, fails the comparison and goes through scratch.
      if (plan.chunks_across == 1 && direct_copy && layout.bytes == band.size() && layout.row_bytes == r_bytes) {
        const auto done = decoder.decode_chunk(index, band);
        if (done) {
          ++counts.decoded;
        } else if (done.error().kind == TiffDecodeErrorKind::UnexpectedEnd) {
          // The decoder may have written part of the band before the data ended, so it is cleared
          // and no half-decoded rows remain.
          std::fill(band.begin(), band.end(), std::uint8_t{0});
          ++counts.cut_off;
        } else {
          return std::unexpected(tiff_error_to_image_error(done.error()));
        }
        continue;
      }
      const auto decoded = decode_to_scratch(plan, decoder, scratch, index, layout, counts);
      if (!decoded) return std::unexpected(decoded.error());
      if (!*decoded || band_rows == 0) continue;
      const auto [x0, n] = chunk_columns(plan, c);
      const std::uint64_t l = layout.row_bytes;
      // A tile can hold padding rows below the image and a strip can be shorter than the band; the
      // smaller count keeps both inside.
      const std::uint64_t rows = std::min(layout.bytes / l, band_rows);
      for (std::uint64_t r = 0; r < rows; ++r) {
        const std::span<const std::uint8_t> in(scratch.data() + r * l, static_cast<std::size_t>(l));
        const std::span<std::uint8_t> out_row = band.subspan(static_cast<std::size_t>(r * r_bytes), static_cast<std::size_t>(r_bytes));
        if ((x0 + n) * pixel_bytes > r_bytes) continue;
        const std::span<std::uint8_t> out = out_row.subspan(static_cast<std::size_t>(x0 * pixel_bytes));
        if (plan.palette) {
          copy_palette_row(plan, in, out.data(), n);
        } else if (direct_copy) {
          // Copies n pixels, not l bytes, so padding at the right of a tile is left out; a row too
          // short for n pixels is skipped whole.
          if (l >= n * pixel_bytes) std::memcpy(out.data(), in.data(), static_cast<std::size_t>(n * pixel_bytes));
        } else if (plan.planar) {
          copy_band_samples(plan.storage, plan.bits, in, 1, 0, out, plan.sample_type, channels, pass, n);
        } else {
          for (std::uint32_t j = 0; j < channels; ++j) {
            // The alpha channel comes from its own sample position, so samples lying between
            // colour and alpha are stepped over.
            const std::uint64_t from = alpha && j + 1 == channels ? plan.alpha_sample : j;
            copy_band_samples(plan.storage, plan.bits, in, plan.samples_per_pixel, from, out, plan.sample_type,
                              channels, j, n);
          }
        }
        // Interleaved extras sit in the same scratch row as the colours, so they are copied now;
        // pass == 0 keeps later passes from repeating it.
        if (extras && !plan.planar && pass == 0) {
          if (const auto row = extra_row(r, x0, n)) {
            for (std::uint64_t e = 0; e < k_extra; ++e) {
              copy_band_samples(plan.storage, plan.bits, in, plan.samples_per_pixel, plan.extra_samples[e], *row,
                                plan.sample_type, k_extra, e, n);
            }
          }
        }
      }
    }
  }

  // Planar extras have planes of their own, each decoded here through scratch and added to the
  // same counts, so the totals can exceed the number of colour chunks.
  if (extras && plan.planar) {
    for (std::uint64_t e = 0; e < k_extra; ++e) {
      for (std::uint64_t c = 0; c < plan.chunks_across; ++c) {
        const auto chunk = chunk_of(plan, decoder, plan.extra_samples[e], band_index, c);
        if (!chunk) return std::unexpected(chunk.error());
        const auto [index, layout] = *chunk;
        const auto decoded = decode_to_scratch(plan, decoder, scratch, index, layout, counts);
        if (!decoded) return std::unexpected(decoded.error());
        if (!*decoded) continue;
        const auto [x0, n] = chunk_columns(plan, c);
        const std::uint64_t l = layout.row_bytes;
        for (std::uint64_t r = 0; r < layout.bytes / l && r < band_rows; ++r) {
          if (const auto row = extra_row(r, x0, n)) {
            const std::span<const std::uint8_t> in(scratch.data() + r * l, static_cast<std::size_t>(l));
            copy_band_samples(plan.storage, plan.bits, in, 1, 0, *row, plan.sample_type, k_extra, e, n);
          }
        }
      }
    }
  }

  // Runs after all passes, because dividing by alpha needs every channel of a pixel in place.
  if (plan.invert_first_channel || plan.unassociate_alpha) correct_pixels(plan, band);
  return counts;
}

std::expected<BandCounts, ImageError> decode_tiff_bands(const TiffBandPlan& plan, const TiffBandContext& context,
                                                        std::span<std::uint8_t> pixels, std::uint64_t band_bytes,
                                                        std::span<std::uint8_t> extra, std::uint64_t extra_band_bytes,
                                                        base::DataPool& pool) {
  const std::uint64_t b = std::max<std::uint64_t>(band_bytes, 1);
  // Rounds up: 1000 bytes in bands of 300 make (1000 + 299) / 300 = 4 pieces, the last with 100
  // bytes.
  const std::uint64_t pixel_pieces = (pixels.size() + b - 1) / b;
  const bool extras = !extra.empty();
  const std::uint64_t e = std::max<std::uint64_t>(extra_band_bytes, 1);
  const std::uint64_t bands = extras ? std::min(pixel_pieces, (extra.size() + e - 1) / e) : pixel_pieces;
  if (bands == 0) return BandCounts{};

  // One slot per band, written by the task that claimed it alone, so no lock is needed. An empty
  // slot means the band was not started before another failed.
  std::vector<std::optional<std::expected<BandCounts, ImageError>>> results;
  try {
    results.resize(static_cast<std::size_t>(bands));
  } catch (const std::bad_alloc&) {
    return std::unexpected(image_error_limit(fmt::format("cannot allocate the results of {} bands", bands)));
  } catch (const std::length_error&) {
    return std::unexpected(image_error_limit(fmt::format("cannot allocate the results of {} bands", bands)));
  }
  std::atomic<std::uint64_t> next{0};
  std::atomic<bool> failed{false};
  const std::size_t tasks = static_cast<std::size_t>(std::min<std::uint64_t>(bands, pool.thread_count()));
  pool.run(tasks, [&](std::size_t) {
    std::optional<std::expected<TiffDecoder, ImageError>> decoder;
    std::vector<std::uint8_t> scratch;
    while (!failed.load(std::memory_order_relaxed)) {
      // fetch_add hands out each number once, and relaxed order is enough because nothing else is
      // published through it. The results are read after pool.run, which therefore has to wait for
      // its tasks.
      const std::uint64_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= bands) break;
      auto& result = results[static_cast<std::size_t>(i)];
      try {
        if (!decoder) decoder = open_worker_tiff_decoder(context);
        if (!*decoder) {
          result = std::unexpected(image_error_new(ImageFormat::Tiff, fmt_image_error((*decoder).error())));
        } else {
          const std::span<std::uint8_t> band =
              pixels.subspan(static_cast<std::size_t>(i * b), static_cast<std::size_t>(std::min<std::uint64_t>(b, pixels.size() - i * b)));
          std::optional<std::span<std::uint8_t>> extra_band;
          if (extras) {
            extra_band = extra.subspan(static_cast<std::size_t>(i * e), static_cast<std::size_t>(std::min<std::uint64_t>(e, extra.size() - i * e)));
          }
          result = decode_tiff_band(plan, **decoder, scratch, i, band, extra_band);
        }
      } catch (const std::bad_alloc&) {
        result = std::unexpected(image_error_limit("cannot allocate memory for a strip or tile"));
      }
      if (!*result) failed.store(true, std::memory_order_relaxed);
    }
  });

  BandCounts total;
  // Walks in band order, so among the recorded errors the one of the lowest band is returned,
  // whichever task finished first.
  for (const auto& r : results) {
    if (!r) continue;
    if (!*r) return std::unexpected(r->error());
    total.decoded = base::saturating_add(total.decoded, (*r)->decoded);
    total.cut_off = base::saturating_add(total.cut_off, (*r)->cut_off);
  }
  return total;
}

// The buffer is zeroed by the one thread that makes it: a std::vector cannot
// be sized without filling it, and DecodedImage takes a std::vector.
std::expected<std::vector<std::uint8_t>, ImageError> alloc_zeroed_samples(std::uint64_t n) {
  std::optional<std::vector<std::uint8_t>> buffer;
  if (n <= std::numeric_limits<std::size_t>::max()) buffer = try_zeroed(static_cast<std::size_t>(n));
  if (!buffer) return std::unexpected(image_error_limit(fmt::format("cannot allocate {} bytes for the image", n)));
  return std::move(*buffer);
}

std::expected<std::vector<ExtraSamplePlane>, ImageError> split_extra_samples(
    std::span<const std::uint8_t> extra, std::uint64_t pixel_count, const TiffBandPlan& plan,
    std::uint64_t first_extra_index, std::span<const std::uint64_t> extra_sample_values) {
  std::vector<ExtraSamplePlane> planes;
  const std::uint64_t k = plan.extra_samples.size();
  const std::uint32_t s = sample_bytes(plan.sample_type);
  const auto plane_bytes = base::checked_mul<std::uint64_t>(pixel_count, s);
  if (!plane_bytes) return std::unexpected(image_error_limit("extra samples"));
  for (std::uint64_t e = 0; e < k; ++e) {
    auto samples = alloc_zeroed_samples(*plane_bytes);
    if (!samples) return std::unexpected(samples.error());
    for (std::uint64_t i = 0; i < pixel_count; ++i) {
      // With 2 extras of 2 bytes, sample 1 of pixel 3 lies at (1 + 2 * 3) * 2 = 14. If the data
      // ends early, the rest of the plane stays zero.
      const std::uint64_t at = (e + k * i) * s;
      if (at + s > extra.size()) break;
      std::memcpy(samples->data() + i * s, extra.data() + at, s);
    }
    const std::uint64_t source = plan.extra_samples[e];
    std::uint16_t kind = 0;
    // source counts all samples of a pixel while the values list starts at the first extra: sample
    // 4 with first_extra_index 3 uses entry 1. The first comparison prevents unsigned wraparound;
    // a missing entry or a value above 2 leaves kind at 0.
    if (source >= first_extra_index && source - first_extra_index < extra_sample_values.size()) {
      const std::uint64_t v = extra_sample_values[static_cast<std::size_t>(source - first_extra_index)];
      if (v <= 2) kind = static_cast<std::uint16_t>(v);
    }
    planes.push_back(ExtraSamplePlane{std::move(*samples), source, kind});
  }
  return planes;
}

// A count of 0 adds no note, and a not_kept too large for 32 bits is capped rather than truncated.
std::vector<FidelityNote> tiff_page_notes(std::uint64_t not_kept, std::uint32_t dropped) {
  std::vector<FidelityNote> notes;
  if (not_kept != 0) {
    notes.push_back(FidelityNote{FidelityNoteKind::ExtraSamplesIgnored, ImageFormat::Tiff,
                                 {static_cast<std::uint32_t>(std::min<std::uint64_t>(not_kept, 0xFFFFFFFFU)), 0, 0, 0}});
  }
  if (dropped != 0) {
    notes.push_back(FidelityNote{FidelityNoteKind::ExtraSamplesDropped, ImageFormat::Tiff, {dropped, 0, 0, 0}});
  }
  return notes;
}

}  // namespace varnosta::image
