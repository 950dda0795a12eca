#pragma once

#include <cstdint>
#include <span>

// Fuzz entry points of the document font builder's glyph readers.
namespace tolvanesk::motor {

// A small page image and lines made of the bytes, through the glyph raster
// step; aborts when a result breaks its invariants.
void glyph_rasters_for_testing(std::span<const std::uint8_t> bytes);

// Loops made of the bytes, through the outline tracer; aborts when an
// outline breaks its invariants.
void trace_outlines_for_testing(std::span<const std::uint8_t> bytes);

}  // namespace tolvanesk::motor
