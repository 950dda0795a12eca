#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// A TrueType program cut to the glyphs a document draws.
namespace varnosta::fonts {

// The program with every glyph outline but those listed (and the glyphs
// their composites use, and glyph 0) left empty; glyph numbers stay, so
// the codes of an embedding keep naming the same glyphs. The layout
// tables, which no PDF reader consults, are left out. Nothing when the
// program has no glyf and loca tables or they do not read.
std::optional<std::vector<std::uint8_t>> subset_truetype_glyphs(std::span<const std::uint8_t> program,
                                                                std::span<const std::uint32_t> glyphs);

}  // namespace varnosta::fonts
