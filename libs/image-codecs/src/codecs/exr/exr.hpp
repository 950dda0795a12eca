#pragma once

#include "image-codecs/decoded_image.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

// OpenEXR: our header reader and part choice, and the flat part read through
// the OpenEXR core library. The deep reader (codecs/deep_exr) builds on the
// headers read here.
namespace varnosta::image {

enum class ExrCompression : std::uint8_t {
  Uncompressed = 0,
  Rle = 1,
  Zip1 = 2,
  Zip16 = 3,
  Piz = 4,
  Pxr24 = 5,
  B44 = 6,
  B44a = 7,
  Dwaa = 8,
  Dwab = 9,
  Htj2k256 = 10,
  Htj2k32 = 11,
};

// "Uncompressed", "RLE", ..., "DWAA(45)" with a DWA level when the file has one.
std::string exr_compression_name(ExrCompression compression, std::optional<float> dwa_level);

enum class ExrSampleType : std::uint8_t { Uint = 0, Half = 1, Float = 2 };

struct ExrChannel {
  std::string name;
  ExrSampleType type = ExrSampleType::Half;
  std::int32_t x_sampling = 1;
  std::int32_t y_sampling = 1;
};

struct ExrWindow {
  std::int32_t x = 0, y = 0;  // position
  std::uint64_t width = 0, height = 0;
  std::int32_t x_max = 0, y_max = 0;  // as stored
};

enum class ExrLevelMode : std::uint8_t { One = 0, Mipmap = 1, Ripmap = 2 };

struct ExrPartHeader {
  std::vector<ExrChannel> channels;  // in file order
  ExrWindow data_window;
  ExrWindow display_window;
  ExrCompression compression = ExrCompression::Uncompressed;
  std::optional<float> dwa_level;
  bool tiled = false;
  std::uint32_t tile_width = 0, tile_height = 0;
  ExrLevelMode level_mode = ExrLevelMode::One;
  bool round_up = false;
  bool deep = false;
  std::optional<std::int32_t> deep_version;
  std::optional<std::int32_t> chunk_count_attribute;
  // The entries of the part's chunk offset table.
  std::uint64_t chunk_count = 0;
};

struct ExrHeaders {
  std::vector<ExrPartHeader> parts;
  bool single_part_tiled = false;
  bool long_names = false;
  bool deep = false;
  bool multi_part = false;
  std::size_t header_end = 0;  // where the first chunk offset table starts
};

// The reader's failures as we show them: "invalid: ..." (Malformed).
ImageError exr_invalid(std::string_view text);

// The number of chunks the part's size, tiling and compression imply.
std::uint64_t implied_exr_chunk_count(const ExrPartHeader& part);

// The "preview" attributes against their values' sizes.
std::expected<void, ImageError> check_exr_preview(std::span<const std::uint8_t> bytes);

// Every part's header, checked against the limits (and, unless the file is
// deep, against what the file's length can hold).
std::expected<ExrHeaders, ImageError> read_exr_header(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);

// The headers alone, without the limits: the deep reader finds the end of the
// header block with it.
std::expected<ExrHeaders, ImageError> parse_exr_headers(std::span<const std::uint8_t> bytes);

// The best channel group of a part: its layout and the indices of its
// channels in output order; nothing when no group forms.
struct ExrChannelChoice {
  ChannelLayout layout = ChannelLayout::Gray;
  std::vector<std::size_t> indices;
};
std::optional<ExrChannelChoice> choose_exr_channels(const std::vector<std::string>& names);

std::uint32_t exr_part_score(const std::vector<std::string>& names);
std::size_t choose_exr_part(const ExrHeaders& headers);

// One part's pixels: every channel of the data window at full resolution in
// its own sample type, rows top to bottom.
struct ExrLayerChannel {
  std::string name;
  ExrSampleType type = ExrSampleType::Half;
  std::uint64_t sample_count = 0;
  std::vector<std::uint8_t> samples;  // sample_count samples; empty when not read
};
struct ExrLayer {
  std::uint32_t width = 0, height = 0;
  std::vector<ExrLayerChannel> channels;
};

// Reads the part through the OpenEXR core library. Only the channels of
// `wanted` (all when empty) are decoded.
std::expected<ExrLayer, ImageError> read_exr_part(std::span<const std::uint8_t> bytes, const ExrHeaders& headers,
                                                  std::size_t part, std::span<const std::size_t> wanted);

std::expected<DecodedImage, ImageError> exr_layer_to_image(const ExrLayer& layer);

}  // namespace varnosta::image
