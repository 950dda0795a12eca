#pragma once

#include "image-codecs/image_error.hpp"
#include "image-codecs/image_format.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnosta::image {

enum class ChannelLayout : std::uint8_t { Gray, GrayA, Rgb, Rgba, Cmyk, CmykA, Lab, LabA };
enum class SampleType : std::uint8_t { U8, U16, F16, F32 };

std::string_view layout_name(ChannelLayout layout);
std::string_view sample_type_name(SampleType type);
std::uint32_t channel_count(ChannelLayout layout);
std::uint32_t sample_bytes(SampleType type);
inline std::uint32_t bytes_per_pixel(ChannelLayout layout, SampleType type) {
  return channel_count(layout) * sample_bytes(type);
}
inline bool has_alpha(ChannelLayout layout) { return (static_cast<unsigned>(layout) & 1U) != 0; }
// The layout with its alpha channel taken away (or added).
inline ChannelLayout without_alpha(ChannelLayout layout) {
  return static_cast<ChannelLayout>(static_cast<unsigned>(layout) & ~1U);
}
inline ChannelLayout with_alpha(ChannelLayout layout) {
  return static_cast<ChannelLayout>(static_cast<unsigned>(layout) | 1U);
}

// Unit 1: x and y are dots per inch. Unit 0: no resolution.
struct Resolution {
  std::uint32_t unit = 0;
  float x = 0;
  float y = 0;

  bool present() const { return unit == 1; }
  static Resolution dpi(float x, float y) { return Resolution{1, x, y}; }
  bool operator==(const Resolution&) const = default;
};

// A single-channel plane of width x height samples kept beside the pixels.
struct ExtraSamplePlane {
  std::vector<std::uint8_t> samples;
  std::uint64_t source_index = 0;
  std::uint16_t kind = 0;  // 0 unspecified, 1 associated alpha, 2 unassociated alpha
};

enum class FidelityNoteKind : std::uint8_t {
  FirstFrameOnly = 0,       // complete, frame count
  OneImageOnly = 1,         // complete, page or plane count
  OnePartOnly = 2,          // 1, part count
  DataWindowPlaced = 3,     // display width, display height, offset x, offset y
  ChunksCutOff = 4,
  DeepSamplesFlattened = 5, // largest sample count of a pixel
  FirstElementOnly = 6,     // element count
  CodeNotApplied = 7,       // transfer code, colorimetric code
  ExtraSamplesDropped = 8,  // count dropped
  ExtraSamplesIgnored = 9,  // count not kept
};

// What a decode left out or could not represent.
struct FidelityNote {
  FidelityNoteKind kind = FidelityNoteKind::FirstFrameOnly;
  ImageFormat format = ImageFormat::Png;
  std::array<std::uint32_t, 4> values{};

  bool operator==(const FidelityNote&) const = default;
};

struct ImageMetadata {
  std::vector<std::pair<std::string, std::string>> text_properties;
  std::vector<ExtraSamplePlane> extra_planes;
  std::optional<std::vector<std::uint8_t>> exif;  // TIFF-structured, normally without "Exif\0\0"
  std::optional<std::string> xmp;
  std::optional<std::vector<std::uint8_t>> photoshop_resources;
  std::optional<std::vector<std::uint8_t>> image_source_data;
  Resolution resolution;
};

// A colour description kept beside the ICC profile; no decoder sets it, and
// the conversions keep or drop it with the profile.
struct ColourDescription {
  std::uint32_t primaries = 0;
  std::uint16_t transfer = 0;
  bool operator==(const ColourDescription&) const = default;
};

// A decoded raster: interleaved pixels, rows top to bottom, no row padding,
// samples in native byte order. Its pixel buffer always holds exactly
// width x height x bytes per pixel bytes: check_image_size is the only way
// to make one.
class DecodedImage {
 public:
  ImageMetadata metadata;
  std::vector<FidelityNote> notes;
  std::optional<std::vector<std::uint8_t>> icc_profile;
  std::optional<ColourDescription> colour_description;

  std::span<const std::uint8_t> pixels() const { return pixels_; }
  // The samples may be changed in place; the buffer's size may not.
  std::span<std::uint8_t> mutable_pixels() { return pixels_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  ChannelLayout layout() const { return layout_; }
  SampleType sample_type() const { return sample_type_; }
  std::uint32_t bytes_per_pixel() const { return varnosta::image::bytes_per_pixel(layout_, sample_type_); }

  // Moves the pixel buffer out; the image is left empty.
  std::vector<std::uint8_t> release_pixels() && { return std::move(pixels_); }

 private:
  friend std::expected<DecodedImage, ImageError> check_image_size(std::uint32_t, std::uint32_t, ChannelLayout,
                                                                  SampleType, std::vector<std::uint8_t>);
  DecodedImage() = default;

  std::vector<std::uint8_t> pixels_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  SampleType sample_type_ = SampleType::U8;
  ChannelLayout layout_ = ChannelLayout::Gray;
};

// The bounds a caller puts on one decode.
struct DecodeLimits {
  std::uint64_t max_pixels = 0;
  std::uint64_t max_alloc = 0;  // largest pixel buffer; also bounds the decoders' working buffers
  std::uint32_t max_width = 0;
  std::uint32_t max_height = 0;
  bool keep_orientation = false;  // return the pixels as stored
};

// The only constructor of a DecodedImage: takes the buffer over and checks
// its length against the dimensions.
std::expected<DecodedImage, ImageError> check_image_size(std::uint32_t width, std::uint32_t height,
                                                         ChannelLayout layout, SampleType sample_type,
                                                         std::vector<std::uint8_t> pixels);

// The checks every decoder runs on a declared size before it allocates.
std::expected<void, ImageError> check_dimensions(const DecodeLimits& limits, std::uint32_t width,
                                                 std::uint32_t height);
std::expected<void, ImageError> check_alloc(const DecodeLimits& limits, std::uint32_t width, std::uint32_t height,
                                            std::uint64_t bytes_per_pixel);
std::expected<void, ImageError> check_decode_limits(const DecodeLimits& limits, std::uint32_t width,
                                                    std::uint32_t height, ChannelLayout layout,
                                                    SampleType sample_type);
// Refuses image data that a file of `file_length` bytes cannot plausibly
// hold at the format's largest compression ratio.
std::expected<void, ImageError> check_expansion(std::uint64_t needed, std::uint64_t file_length,
                                                std::uint64_t ratio);

}  // namespace varnosta::image
