#pragma once

#include "image-codecs/decoded_image.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnosta::image {

// The one place where pixels change layout or sample type. The result is a
// fresh image of the same size; the source is only read. Never fails.
DecodedImage convert_image(const DecodedImage& source, ChannelLayout layout, SampleType sample_type);

// One float per whole sample: integers normalised to 0..1, half floats
// widened, 32-bit floats as they are.
std::vector<float> samples_to_float(std::span<const std::uint8_t> bytes, SampleType type);
// The sample bytes of the floats: integers clamped to 0..1 and rounded half
// away from zero (NaN gives 0), half floats rounded to nearest even.
std::vector<std::uint8_t> samples_from_float(std::span<const float> values, SampleType type);

// Both gray, both RGB, both CMYK or both Lab; alpha does not count.
bool same_colour_model(ChannelLayout a, ChannelLayout b);

// The pixels as 8-bit RGBA, 4 bytes a pixel.
std::vector<std::uint8_t> convert_decoded_image(const DecodedImage& image);
// The samples of a U16 image as stored; nothing for other sample types.
std::optional<std::vector<std::uint16_t>> image_samples_u16(const DecodedImage& image);
// The pixel buffer itself, moved out.
std::vector<std::uint8_t> take_pixels(DecodedImage image);

}  // namespace varnosta::image
