#pragma once

#include "image-codecs/decoded_image.hpp"
#include "image-codecs/tiff.hpp"

#include "codecs/tiff/bands.hpp"
#include "codecs/tiff/patched_source.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// The decisions a page's tags make about its samples: storage, palette,
// colour encodings, extra samples, the patches that present the page to the
// decoder, and the Lab re-encoding done after the bands.
namespace varnosta::image {

std::expected<std::pair<TiffStorageKind, std::uint8_t>, ImageError> tiff_storage_kind(std::uint64_t sample_format,
                                                                                      std::uint64_t bits);

// Up to `n` values of the first entry with `tag`; nothing when absent or
// when a value cannot be read.
std::optional<std::vector<std::uint64_t>> read_entry_uints(const TiffHeader& header,
                                                           std::span<const TiffEntry> entries, std::uint16_t tag,
                                                           std::uint64_t n);

std::expected<std::vector<TiffPaletteEntry>, ImageError> read_tiff_palette(const TiffHeader& header,
                                                                           std::span<const TiffEntry> entries,
                                                                           std::uint64_t samples_per_pixel,
                                                                           std::uint64_t bits, TiffStorageKind storage);

std::expected<void, ImageError> check_colour_encoding(std::uint64_t photometric, std::uint64_t samples_per_pixel,
                                                      std::uint64_t bits, TiffStorageKind storage);

ChannelLayout multiband_layout(std::uint64_t photometric, bool has_alpha, ChannelLayout fallback);

std::expected<std::uint64_t, ImageError> checked_tile_size(bool no_overflow, std::uint64_t bytes);

struct ExtraSampleSelection {
  std::vector<std::uint64_t> kept;  // at most 16
  std::uint64_t beyond = 0;         // further extra samples, not kept
};
ExtraSampleSelection select_extra_samples(std::uint64_t samples_per_pixel, std::uint64_t colour_samples,
                                          bool alpha_in_extra_samples, std::uint64_t alpha_position,
                                          bool layout_has_alpha);

// The patches that make the page's directory the file's first and only one,
// and optionally rewrite its PhotometricInterpretation to `value`.
std::expected<std::vector<SourcePatch>, ImageError> build_page_patches(
    bool little_endian, bool bigtiff, std::uint64_t directory_offset, std::uint64_t next_field_position,
    const std::optional<TiffEntry>& photometric_entry, bool override_photometric, std::uint16_t value);

// Re-encodes the a and b samples of Lab pixels in place (kind 0 ICCLab,
// 1 CIELab).
void reencode_lab_samples(std::span<std::uint8_t> pixels, std::uint64_t length, std::uint32_t channels,
                          SampleType type, std::uint8_t lab_kind);

}  // namespace varnosta::image
