#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The symbol encoding of a JBIG2 page: the connected black shapes of the
// image, the repeated ones in a symbol dictionary placed by text regions,
// the rest in one generic region.
namespace varnosta::codecs::jbig2 {

struct Jbig2Run {
  std::uint32_t row = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // exclusive
};

struct Jbig2Component {
  std::uint64_t start = 0;  // range of run_order
  std::uint64_t end = 0;
  std::uint32_t x_min = 0;
  std::uint32_t x_max = 0;  // exclusive
  std::uint32_t y_min = 0;
  std::uint32_t y_max = 0;  // exclusive
};

struct Jbig2Shape {
  std::vector<std::uint8_t> pixels;  // 1 black, row by row
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t uses = 0;  // held at 4294967295
};

struct Jbig2Instance {
  std::uint32_t symbol = 0;
  std::uint32_t component = 0;
};

struct Jbig2Components {
  std::vector<Jbig2Run> runs;
  std::vector<Jbig2Component> components;
  std::vector<std::uint32_t> run_order;
  std::vector<Jbig2Shape> symbols;
  std::vector<Jbig2Instance> instances;
  std::vector<std::uint32_t> leftovers;
};

struct TextRegionInstance {
  std::uint32_t symbol = 0;  // index in the symbol dictionary
  std::uint32_t s = 0;       // left column
  std::uint32_t t = 0;       // bottom row
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Limits of the analysis.
inline constexpr std::size_t max_runs = 0x100000;
inline constexpr std::size_t max_shapes = 65536;
inline constexpr std::uint64_t max_shape_pixels = 0x1000000;
inline constexpr std::uint32_t max_shape_side = 256;
inline constexpr std::size_t max_dictionary_symbols = 32767;
inline constexpr std::size_t max_region_instances = 10000;

// The black runs, 8-connected components and distinct shapes of an image
// that passed check_jbig2_input; nothing once a limit is reached.
std::optional<Jbig2Components> analyse_jbig2_components(std::span<const std::uint8_t> image,
                                                        std::uint32_t width,
                                                        std::uint32_t height);

bool is_dictionary_symbol(const Jbig2Shape& shape, std::uint32_t min_uses);

// The whole page as page information, a symbol dictionary of the shapes
// used at least min_uses times, text regions and a generic region for the
// rest; nothing when this encoding does not apply.
std::optional<std::vector<std::uint8_t>> encode_jbig2_symbols(const Jbig2Components& components,
                                                              std::uint32_t page_width,
                                                              std::uint32_t page_height,
                                                              std::uint32_t min_uses);

// The data of one text region segment.
std::optional<std::vector<std::uint8_t>> encode_jbig2_text_region(
    std::span<const TextRegionInstance> instances, std::uint32_t num_symbols,
    std::uint32_t page_width, std::uint32_t top, std::uint32_t band_height,
    std::uint32_t log_strips);

}  // namespace varnosta::codecs::jbig2
