/*
 * Turns a page's sample format, photometric value and extra samples into storage kinds, channel
 * layouts and palettes, and refuses combinations it does not handle with an error that describes
 * them. build_page_patches prepares the overlay that makes a chosen directory look like the file's
 * first and only one. reencode_lab_samples works later in the path, on decoded pixels in native
 * byte order. The functions share no state; the storage kind from tiff_storage_kind is what the
 * palette and colour checks expect.
 */
#include "codecs/tiff/photometric.hpp"

#include "codecs/tiff/tags.hpp"
#include "codecs/tiff/tiff_bytes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace varnosta::image {

namespace {

using namespace tiff_tags;

bool narrow_integer(TiffStorageKind k) {
  return k == TiffStorageKind::U8 || k == TiffStorageKind::U16;
}

}  // namespace

std::expected<std::pair<TiffStorageKind, std::uint8_t>, ImageError> tiff_storage_kind(std::uint64_t sample_format,
                                                                                      std::uint64_t bits) {
  using R = std::pair<TiffStorageKind, std::uint8_t>;
  if (sample_format == 1) {
    switch (bits) {
      // Samples narrower than a byte share one kind, so the bit count returned beside it is what
      // tells them apart.
      case 1: case 2: case 4: return R{TiffStorageKind::Packed, static_cast<std::uint8_t>(bits)};
      case 8: return R{TiffStorageKind::U8, 8};
      case 16: return R{TiffStorageKind::U16, 16};
      case 32: return R{TiffStorageKind::U32, 32};
      case 64: return R{TiffStorageKind::U64, 64};
      default: break;
    }
  } else if (sample_format == 2) {
    return std::unexpected(image_error_unsupported(ImageFormat::Tiff, "signed integer samples"));
  } else if (sample_format == 3) {
    switch (bits) {
      case 16: return R{TiffStorageKind::F16, 16};
      case 32: return R{TiffStorageKind::F32, 32};
      case 64: return R{TiffStorageKind::F64, 64};
      default: break;
    }
  }
  return std::unexpected(image_error_unsupported(
      ImageFormat::Tiff, fmt::format("{}-bit samples (sample format {})", bits, sample_format)));
}

// Reads at most `n` values of the first entry with the tag. The result may be shorter than `n`, or
// empty for a count of 0; a missing entry or one unreadable value gives nothing.
std::optional<std::vector<std::uint64_t>> read_entry_uints(const TiffHeader& header,
                                                           std::span<const TiffEntry> entries, std::uint16_t tag,
                                                           std::uint64_t n) {
  for (const TiffEntry& e : entries) {
    if (e.tag != tag) continue;
    std::vector<std::uint64_t> out;
    const std::uint64_t count = std::min(n, e.count);
    for (std::uint64_t i = 0; i < count; ++i) {
      const auto v = tiff_entry_uint(header, e, i);
      if (!v) return std::nullopt;
      out.push_back(*v);
    }
    return out;
  }
  return std::nullopt;
}

std::expected<std::vector<TiffPaletteEntry>, ImageError> read_tiff_palette(const TiffHeader& header,
                                                                           std::span<const TiffEntry> entries,
                                                                           std::uint64_t samples_per_pixel,
                                                                           std::uint64_t bits, TiffStorageKind storage) {
  // Letting through only packed, 8-bit and 16-bit storage also bounds the shift below, provided
  // `bits` is the width that goes with `storage`: the palette then has at most 65536 entries.
  if (samples_per_pixel != 1 || (storage != TiffStorageKind::Packed && !narrow_integer(storage))) {
    return std::unexpected(image_error_unsupported(
        ImageFormat::Tiff, fmt::format("palette image with {} samples of {} bits", samples_per_pixel, bits)));
  }
  const std::uint64_t size = std::uint64_t{1} << bits;
  const TiffEntry* map = nullptr;
  for (const TiffEntry& e : entries) {
    if (e.tag == tag_color_map) {
      map = &e;
      break;
    }
  }
  // The map must be SHORT and hold exactly three values per entry, so for 4-bit samples the count
  // has to be 48.
  if (map == nullptr || map->type != 3 || map->count != 3 * size) {
    return std::unexpected(image_error_new(ImageFormat::Tiff, "palette image without a valid ColorMap"));
  }
  std::vector<TiffPaletteEntry> palette(static_cast<std::size_t>(size));
  for (std::uint64_t i = 0; i < size; ++i) {
    for (std::uint64_t c = 0; c < 3; ++c) {
      // A ColorMap stores its reds first, then the greens, then the blues. With 16 entries, the
      // green of entry 5 is value 5 + 16 = 21.
      const auto v = tiff_entry_uint(header, *map, i + c * size);
      if (!v || *v >= 65536) return std::unexpected(image_error_new(ImageFormat::Tiff, "palette ColorMap cut off"));
      palette[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(*v);
    }
  }
  return palette;
}

std::expected<void, ImageError> check_colour_encoding(std::uint64_t photometric, std::uint64_t samples_per_pixel,
                                                      std::uint64_t bits, TiffStorageKind storage) {
  const char* name = nullptr;
  // Photometric 8 and 9 are Lab forms and need at least three samples; 6 is YCbCr and needs
  // exactly three. Both need 8-bit or 16-bit integers, and other photometric values pass
  // unchecked.
  if ((photometric == 8 || photometric == 9) && !(samples_per_pixel > 2 && narrow_integer(storage))) name = "Lab";
  if (photometric == 6 && !(samples_per_pixel == 3 && narrow_integer(storage))) name = "YCbCr";
  if (name == nullptr) return {};
  return std::unexpected(image_error_unsupported(
      ImageFormat::Tiff, fmt::format("{} image with {} samples of {} bits", name, samples_per_pixel, bits)));
}

ChannelLayout multiband_layout(std::uint64_t photometric, bool has_alpha, ChannelLayout fallback) {
  switch (photometric) {
    // Lab shares the RGB layouts here because it too has three colour channels.
    case 2: case 8: case 9: return has_alpha ? ChannelLayout::Rgba : ChannelLayout::Rgb;
    case 5: return has_alpha ? ChannelLayout::CmykA : ChannelLayout::Cmyk;
    default: return fallback;
  }
}

// The caller does the multiplication and passes on whether it held; `bytes` has meaning only when
// `no_overflow` is true.
std::expected<std::uint64_t, ImageError> checked_tile_size(bool no_overflow, std::uint64_t bytes) {
  if (!no_overflow) return std::unexpected(image_error_limit("tile size"));
  return bytes;
}

// Lists the samples that are neither colour nor the alpha already in the layout. With 6 samples, 3
// of colour and alpha at extra position 1, samples 0 to 2 and 4 are used, so 3 and 5 are kept.
ExtraSampleSelection select_extra_samples(std::uint64_t samples_per_pixel, std::uint64_t colour_samples,
                                          bool alpha_in_extra_samples, std::uint64_t alpha_position,
                                          bool layout_has_alpha) {
  std::vector<bool> used(static_cast<std::size_t>(samples_per_pixel), false);
  for (std::uint64_t i = 0; i < std::min(samples_per_pixel, colour_samples); ++i) used[static_cast<std::size_t>(i)] = true;
  if (layout_has_alpha) {
    std::uint64_t a = colour_samples;
    // `alpha_position` counts from the first extra sample; without it, alpha is taken to be the
    // sample right after the colours. A sum that would wrap becomes the maximum, which fails the
    // range test below.
    if (alpha_in_extra_samples) a = colour_samples > UINT64_MAX - alpha_position ? UINT64_MAX : colour_samples + alpha_position;
    if (a < samples_per_pixel) used[static_cast<std::size_t>(a)] = true;
  }
  ExtraSampleSelection out;
  for (std::uint64_t i = 0; i < samples_per_pixel; ++i) {
    if (used[static_cast<std::size_t>(i)]) continue;
    // At most 16 indices are kept; the rest are only counted in `beyond`.
    if (out.kept.size() < 16) {
      out.kept.push_back(i);
    } else {
      ++out.beyond;
    }
  }
  return out;
}

std::expected<std::vector<SourcePatch>, ImageError> build_page_patches(
    bool little_endian, bool bigtiff, std::uint64_t directory_offset, std::uint64_t next_field_position,
    const std::optional<TiffEntry>& photometric_entry, bool override_photometric, std::uint16_t value) {
  const auto bytes = [&](std::uint64_t v, unsigned size) {
    std::vector<std::uint8_t> out(size);
    tiff_bytes::write_uint(out.data(), v, size, little_endian);
    return out;
  };
  std::vector<SourcePatch> patches;
  if (bigtiff) {
    // The header's first-directory offset is 8 bytes at position 8 in BigTIFF and 4 bytes at
    // position 4 in classic TIFF, so a classic file cannot take an offset above 32 bits.
    patches.push_back(SourcePatch{8, bytes(directory_offset, 8)});
  } else {
    if (directory_offset > 0xFFFFFFFFU) {
      return std::unexpected(image_error_new(ImageFormat::Tiff, "directory offset out of range"));
    }
    patches.push_back(SourcePatch{4, bytes(directory_offset, 4)});
  }
  // A zero next offset ends the directory chain at this page.
  patches.push_back(SourcePatch{next_field_position, std::vector<std::uint8_t>(bigtiff ? 8 : 4, 0)});
  if (override_photometric) {
    // The replacement is written over the stored value, so the entry must hold a single SHORT or
    // LONG; the patch then has exactly 2 or 4 bytes and leaves its neighbours alone.
    if (!photometric_entry || photometric_entry->count != 1 || (photometric_entry->type != 3 && photometric_entry->type != 4)) {
      return std::unexpected(image_error_new(ImageFormat::Tiff, "malformed PhotometricInterpretation"));
    }
    patches.push_back(SourcePatch{photometric_entry->position, bytes(value, photometric_entry->type == 3 ? 2 : 4)});
  }
  return patches;
}

void reencode_lab_samples(std::span<std::uint8_t> pixels, std::uint64_t length, std::uint32_t channels,
                          SampleType type, std::uint8_t lab_kind) {
  if (channels < 3) return;
  const std::uint64_t pixel = std::uint64_t{channels} * sample_bytes(type);
  // Only whole pixels within both `length` and the buffer are changed. In each, just channels 1
  // and 2 are rewritten; lightness and later channels stay as they are.
  const std::uint64_t count = std::min<std::uint64_t>(length, pixels.size()) / pixel;
  if (type == SampleType::U8) {
    if (lab_kind != 1) return;
    for (std::uint64_t i = 0; i < count; ++i) {
      std::uint8_t* p = pixels.data() + i * pixel;
      // Flipping the top bit turns a signed byte into one offset by 128: -128 becomes 0, 0 becomes
      // 128 and 127 becomes 255.
      p[1] = static_cast<std::uint8_t>(p[1] ^ 0x80U);
      p[2] = static_cast<std::uint8_t>(p[2] ^ 0x80U);
    }
  } else if (type == SampleType::U16) {
    for (std::uint64_t i = 0; i < count; ++i) {
      std::uint8_t* p = pixels.data() + i * pixel;
      for (int c = 1; c <= 2; ++c) {
        std::uint16_t v;
        // memcpy is used because a byte buffer need not be aligned for 16-bit access.
        std::memcpy(&v, p + c * 2, 2);
        const double x = lab_kind == 1 ? static_cast<double>(static_cast<std::int16_t>(v)) : static_cast<double>(v) - 32768.0;
        // Moves from 256 steps per unit centred on 0 to 257 steps centred on 128 * 257 = 32896. So
        // -32768 gives 0, 0 gives 32896 and 32512 (127 units) gives 65535; larger inputs go past
        // the range, which the clamp catches.
        const double r = std::round(x * 257.0 / 256.0 + 32896.0);
        const auto out = static_cast<std::uint16_t>(std::clamp(r, 0.0, 65535.0));
        std::memcpy(p + c * 2, &out, 2);
      }
    }
  }
}

}  // namespace varnosta::image
