#pragma once

#include "fonts/sfnt_font.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A font program held for shaping and drawing: its bytes, its sfnt tables,
// and, made on first use, an outline reader and a shaping face. Copies
// share one font; a font may be used from several threads at once.
namespace varnosta::fonts {

class OutlinePen;

// One glyph as the shaping engine puts it out, in font units; `cluster` is
// the byte offset in the text of the cluster it belongs to.
struct RawShapedGlyph {
  std::uint32_t glyph = 0;
  std::uint32_t cluster = 0;
  std::int32_t x_advance = 0;
  std::int32_t y_advance = 0;
  std::int32_t x_offset = 0;
  std::int32_t y_offset = 0;
};

struct ShapeRequest {
  bool right_to_left = false;
  // The OpenType script tag ("Thai"); none guesses script and language from
  // the text.
  std::optional<Tag> script;
  // 0 monotone graphemes, 1 monotone characters, 2 characters.
  int cluster_level = 0;
};

enum class OutlineResult : std::uint8_t { Drawn, NoOutline };

class ParsedFont {
 public:
  // Parses a copy of the bytes (table directory only; see SfntFont::parse).
  static std::expected<ParsedFont, std::string> parse(std::span<const std::uint8_t> bytes);
  static std::expected<ParsedFont, std::string> parse(
      std::shared_ptr<const std::vector<std::uint8_t>> bytes);

  const SfntFont& sfnt() const;
  std::span<const std::uint8_t> bytes() const;

  // Whether the outline reader opens the font (for a CFF font: its header
  // and first index structures read).
  bool outline_reader_opens() const;
  // Draws the unhinted outline of a glyph at the default instance into the
  // pen, in font units; NoOutline when the reader has none for it.
  OutlineResult draw_outline(std::uint32_t glyph, OutlinePen& pen) const;

  // Shapes a text with the font's default features.
  std::vector<RawShapedGlyph> shape(std::string_view text, const ShapeRequest& request) const;

 private:
  struct Impl;
  explicit ParsedFont(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace varnosta::fonts
