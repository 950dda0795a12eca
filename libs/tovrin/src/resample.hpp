#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Separable resampling of 8-bit images with 1, 3 or 4 channels (4: RGBA
// with straight alpha, filtered premultiplied so that transparent pixels
// lend no colour), by nearest neighbour or the Catmull-Rom cubic.
namespace tovrin {

enum class ResampleKernel : std::uint8_t { Nearest, CatmullRom };

// Whether a resampling of a w x h image of `bpp` bytes a pixel (`length`
// bytes in all) to tw x th stays within the bounds on its buffers and
// weight tables; `interpolate` asks for the cubic kernel.
bool scaler_limits_ok(std::uint64_t w, std::uint64_t h, std::uint64_t tw, std::uint64_t th, std::uint64_t bpp,
                      std::uint64_t length, bool interpolate);

// The image at tw x th, or none outside `scaler_limits_ok` or for another
// channel count.
std::optional<std::vector<std::uint8_t>> resample_image(std::span<const std::uint8_t> data, std::uint32_t w,
                                                        std::uint32_t h, std::uint32_t tw, std::uint32_t th,
                                                        std::uint32_t channels, ResampleKernel kernel);

}  // namespace tovrin
