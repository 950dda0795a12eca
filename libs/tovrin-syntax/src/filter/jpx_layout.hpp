#pragma once

#include "tovrin-syntax/syntax_bytes.hpp"

#include <cstdint>
#include <optional>
#include <vector>

// What a JPEG 2000 codestream declares about its size and coding, read from
// its markers before the decoding library sees the data, and what decoding
// it will cost. The library allocates its tile records while it reads the
// main header and its code-block records for every resolution whatever the
// reduction asked for, so these are checked first.
namespace tovrin::syntax {

// The coding of one component at its worst over the main header and every
// tile-part header: the most decomposition levels and layers, and per
// resolution (0 the lowest) the smallest code-block and precinct sizes, as
// powers of two.
struct JpxCoding {
  std::uint32_t levels = 0;
  std::uint32_t fewest_levels = 32;
  std::uint32_t layers = 0;
  std::vector<std::uint8_t> block_w, block_h, precinct_w, precinct_h;
};

struct JpxComponentLayout {
  std::uint32_t precision = 0;  // bits
  std::uint32_t dx = 1, dy = 1;
  JpxCoding coding;
};

struct JpxLayout {
  std::uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the image area
  std::uint64_t tile_x0 = 0, tile_y0 = 0, tile_w = 0, tile_h = 0;
  std::vector<JpxComponentLayout> components;
  std::size_t codestream_bytes = 0;

  std::uint64_t width() const { return x1 - x0; }
  std::uint64_t height() const { return y1 - y0; }
  std::uint64_t tiles_across() const;
  std::uint64_t tiles_down() const;
  // The largest reduction every tile and component can be decoded at.
  std::uint32_t largest_reduction() const;
};

// The layout of the raw codestream at the start of `data` or in its first
// `jp2c` box; nothing when the main header cannot be read (no SIZ or COD
// marker, sizes the format does not allow, a component count of 0).
std::optional<JpxLayout> jpx_read_layout(ByteView data);

// Upper estimates of the bytes decoding allocates, in two parts: the
// library's records of tiles, precincts, code-blocks and packets, which no
// reduction makes smaller; and at `reduce`, the library's image and tile
// buffers with this filter's eight-bit samples. Both saturate.
std::uint64_t jpx_record_cost(const JpxLayout& layout);
std::uint64_t jpx_buffer_cost(const JpxLayout& layout, std::uint32_t reduce);

}  // namespace tovrin::syntax
