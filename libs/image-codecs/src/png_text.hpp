#pragma once

#include "image-codecs/decoded_image.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The PNG text chunks, read by the library itself (the codec skips them).
namespace varnosta::image::png_text {

enum class ChunkType { Text, CompressedText, InternationalText };

struct TextLists {
  std::vector<std::pair<std::string, std::string>> text, compressed, international;
  std::optional<std::string> xmp;
};

// Reads the text chunks between `from` and `end` of the file into `lists`,
// charging their decoded size to `budget`. Only the budget can fail it.
std::expected<void, ImageError> scan_text_chunks(std::span<const std::uint8_t> file, std::size_t from,
                                                 std::size_t end, std::uint64_t& budget, TextLists& lists);

}  // namespace varnosta::image::png_text
