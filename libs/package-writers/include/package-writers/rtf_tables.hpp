#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/siphash.hpp"
#include "package-writers/rtf_block.hpp"

namespace varnosta::packages {

// The font and colour tables of an RTF document. A font's number is its
// position (from 0), found by its name in ASCII lower case; a colour's
// number in a run is its position + 1, since the colour table starts with
// the automatic colour.
class RtfTables {
 public:
  RtfTables();

  // Adds the font under the name as given unless a font of the same name in
  // ASCII lower case is there already; returns its number either way.
  std::size_t add_font(std::string_view name);
  // Adds the colour unless it is there already; returns its position.
  std::size_t add_colour(RtfColour colour);

  std::optional<std::size_t> font_number(std::string_view name) const;
  std::optional<std::size_t> colour_position(RtfColour colour) const;

  const std::vector<std::string>& fonts() const { return fonts_; }
  const std::vector<RtfColour>& colours() const { return colours_; }

 private:
  std::vector<std::string> fonts_;
  std::unordered_map<std::string, std::size_t, base::SipHasher> font_index_;
  std::vector<RtfColour> colours_;
  std::unordered_map<std::string, std::size_t, base::SipHasher> colour_index_;
};

// The tables of a document: "Helvetica" first, as font 0 (the default
// font), then every run's font and colour not yet there, walking every run
// of every paragraph (also inside tables) in document order.
RtfTables build_rtf_tables(std::span<const RtfBlock> blocks);

}  // namespace varnosta::packages
