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

// Glyph rasters and pairs made of the bytes, with or without a reference
// font, through the style analysis, the writer and the readback; aborts
// when the face breaks its invariants.
void analyse_glyph_style_for_testing(std::span<const std::uint8_t> bytes);

}  // namespace tolvanesk::motor
