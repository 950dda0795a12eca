#pragma once

#include "image-codecs/decoded_image.hpp"

#include "codecs/tiff/decoder.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace base {
class DataPool;
}

// The band reader: fills a page's pixel buffer band by band (one strip or
// one row of tiles each) on the data-parallel pool, one decoder and scratch
// buffer per pool task, and places every stored sample in the output.
namespace varnosta::image {

// How one source sample is stored in decoded chunk data, and so which
// output sample type it becomes.
enum class TiffStorageKind : std::uint8_t { Packed, U8, U16, U32, U64, F16, F32, F64 };

using TiffPaletteEntry = std::array<std::uint16_t, 3>;

struct TiffBandPlan {
  std::vector<std::uint64_t> extra_samples;  // source indices of the kept extra samples, increasing
  std::optional<std::vector<TiffPaletteEntry>> palette;
  std::uint64_t width = 0;
  std::uint64_t samples_per_pixel = 1;  // in one pixel of a chunky chunk row
  std::uint64_t planes_to_read = 1;
  std::uint64_t chunk_width = 0;
  std::uint64_t chunks_across = 1;
  std::uint64_t chunks_per_plane = 0;
  std::uint64_t alpha_sample = 0;
  std::uint64_t chunk_byte_limit = 0;
  TiffStorageKind storage = TiffStorageKind::U8;
  std::uint8_t bits = 8;
  bool planar = false;
  bool invert_first_channel = false;
  bool unassociate_alpha = false;
  SampleType sample_type = SampleType::U8;
  ChannelLayout layout = ChannelLayout::Gray;
};

struct BandCounts {
  std::uint64_t decoded = 0;
  std::uint64_t cut_off = 0;
  bool operator==(const BandCounts&) const = default;
};

// What every worker decoder is opened on.
struct TiffBandContext {
  std::span<const std::uint8_t> bytes;
  std::span<const SourcePatch> patches;
  TiffDecoderLimits limits;
};

ImageError tiff_error_to_image_error(const TiffDecodeError& error);
std::expected<TiffDecoder, ImageError> open_worker_tiff_decoder(const TiffBandContext& context);

std::uint64_t band_row_bytes(const TiffBandPlan& plan);
bool band_is_direct_copy(const TiffBandPlan& plan);

// Copies one sample position of a run of `count` pixels, converting each
// stored sample to the output sample type; strides and offsets count
// samples of each side's size.
void copy_band_samples(TiffStorageKind storage, std::uint8_t bits, std::span<const std::uint8_t> source,
                       std::uint64_t source_stride, std::uint64_t source_offset, std::span<std::uint8_t> output,
                       SampleType output_type, std::uint64_t output_stride, std::uint64_t output_offset,
                       std::uint64_t count);

std::expected<BandCounts, ImageError> decode_tiff_band(const TiffBandPlan& plan, TiffDecoder& decoder,
                                                       std::vector<std::uint8_t>& scratch, std::uint64_t band_index,
                                                       std::span<std::uint8_t> band,
                                                       std::optional<std::span<std::uint8_t>> extra_band);

// Decodes every band of a zero-filled pixel buffer (and extra-sample
// buffer, which may be empty) on `pool`.
std::expected<BandCounts, ImageError> decode_tiff_bands(const TiffBandPlan& plan, const TiffBandContext& context,
                                                        std::span<std::uint8_t> pixels, std::uint64_t band_bytes,
                                                        std::span<std::uint8_t> extra, std::uint64_t extra_band_bytes,
                                                        base::DataPool& pool);

// `n` zero bytes, or LimitExceeded "cannot allocate {} bytes for the image".
std::expected<std::vector<std::uint8_t>, ImageError> alloc_zeroed_samples(std::uint64_t n);

// One plane per kept extra sample; its kind from the ExtraSamples value of
// its source index (`first_extra_index` = the colour samples).
std::expected<std::vector<ExtraSamplePlane>, ImageError> split_extra_samples(
    std::span<const std::uint8_t> extra, std::uint64_t pixel_count, const TiffBandPlan& plan,
    std::uint64_t first_extra_index, std::span<const std::uint64_t> extra_sample_values);

// The notes of kinds 9 (extra samples beyond those kept) and 8 (dropped for
// memory), when their counts are not 0.
std::vector<FidelityNote> tiff_page_notes(std::uint64_t not_kept, std::uint32_t dropped);

}  // namespace varnosta::image
