#include "filter/jpx_layout.hpp"

#include "filter/jpx_boxes.hpp"

#include <algorithm>
#include <limits>

namespace tovrin::syntax {
namespace {

constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > saturated - b ? saturated : a + b; }
std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > saturated / a) return saturated;
  return a * b;
}
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }
std::uint64_t ceil_shift(std::uint64_t a, std::uint32_t n) {
  if (n >= 64) return a != 0 ? 1 : 0;
  return (a >> n) + ((a & ((std::uint64_t{1} << n) - 1)) != 0 ? 1 : 0);
}

std::uint32_t be16(ByteView d, std::size_t at) { return std::uint32_t{d[at]} << 8 | d[at + 1]; }
std::uint32_t be32(ByteView d, std::size_t at) { return be16(d, at) << 16 | be16(d, at + 2); }

// One COD or COC coding style: decomposition levels, layers (COD only),
// code-block size exponents and one precinct byte per resolution.
struct Style {
  std::uint32_t levels = 0;
  std::uint32_t layers = 0;
  std::uint8_t block_w = 6, block_h = 6;
  std::vector<std::uint8_t> precincts;  // PPy << 4 | PPx, lowest resolution first
};

// The style parameters (SPcod or SPcoc) at `at`, inside a segment ending at
// `end`; `custom_precincts` is bit 0 of Scod or Scoc.
std::optional<Style> read_style(ByteView d, std::size_t at, std::size_t end, bool custom_precincts) {
  if (at + 5 > end) return std::nullopt;
  Style s;
  s.levels = d[at];
  if (s.levels > 32) return std::nullopt;
  s.block_w = static_cast<std::uint8_t>((d[at + 1] & 0x0F) + 2);
  s.block_h = static_cast<std::uint8_t>((d[at + 2] & 0x0F) + 2);
  if (custom_precincts) {
    if (at + 5 + s.levels + 1 > end) return std::nullopt;
    s.precincts.assign(d.begin() + static_cast<std::ptrdiff_t>(at + 5),
                       d.begin() + static_cast<std::ptrdiff_t>(at + 5 + s.levels + 1));
  } else {
    s.precincts.assign(s.levels + 1, 0xFF);
  }
  return s;
}

// Folds a style into a worst coding. Levels count down from the full
// resolution (0), so styles with different level counts line up by
// resolution size.
void fold(JpxCoding& c, const Style& s) {
  c.fewest_levels = std::min(c.fewest_levels, s.levels);
  c.levels = std::max(c.levels, s.levels);
  c.layers = std::max(c.layers, s.layers);
  const std::size_t n = c.levels + 1;
  if (c.block_w.size() < n) {
    c.block_w.resize(n, 15);
    c.block_h.resize(n, 15);
    c.precinct_w.resize(n, 15);
    c.precinct_h.resize(n, 15);
  }
  for (std::uint32_t r = 0; r <= s.levels; ++r) {
    const std::uint32_t level = s.levels - r;
    const std::uint8_t ppx = s.precincts[r] & 0x0F;
    const std::uint8_t ppy = s.precincts[r] >> 4;
    // Code-blocks never cross a precinct: above the lowest resolution the
    // precinct partition of each band is half the resolution's.
    const auto limit = [r](std::uint8_t pp) { return static_cast<std::uint8_t>(r == 0 || pp == 0 ? pp : pp - 1); };
    c.block_w[level] = std::min({c.block_w[level], s.block_w, limit(ppx)});
    c.block_h[level] = std::min({c.block_h[level], s.block_h, limit(ppy)});
    c.precinct_w[level] = std::min(c.precinct_w[level], ppx);
    c.precinct_h[level] = std::min(c.precinct_h[level], ppy);
  }
}

// Folds one worst coding into another.
void merge(JpxCoding& into, const JpxCoding& from) {
  if (from.block_w.empty()) return;
  into.fewest_levels = std::min(into.fewest_levels, from.fewest_levels);
  into.levels = std::max(into.levels, from.levels);
  into.layers = std::max(into.layers, from.layers);
  const std::size_t n = into.levels + 1;
  if (into.block_w.size() < n) {
    into.block_w.resize(n, 15);
    into.block_h.resize(n, 15);
    into.precinct_w.resize(n, 15);
    into.precinct_h.resize(n, 15);
  }
  for (std::size_t level = 0; level < from.block_w.size(); ++level) {
    into.block_w[level] = std::min(into.block_w[level], from.block_w[level]);
    into.block_h[level] = std::min(into.block_h[level], from.block_h[level]);
    into.precinct_w[level] = std::min(into.precinct_w[level], from.precinct_w[level]);
    into.precinct_h[level] = std::min(into.precinct_h[level], from.precinct_h[level]);
  }
}

// The marker segments of a header from `at` up to (not including) the
// marker `stop`, inside [at, limit): each COD folded into `cod`, each COC
// into its component's coding (the worst of all is what counts, so every
// component takes every COD in the end). Returns the offset of `stop`, or
// nothing when the header is cut short or malformed, or another header or
// the end of the codestream comes first.
std::optional<std::size_t> read_header(ByteView d, std::size_t at, std::size_t limit, std::uint32_t stop,
                                       JpxLayout& layout, JpxCoding& cod) {
  const std::size_t count = layout.components.size();
  while (at + 2 <= limit) {
    if (d[at] != 0xFF) return std::nullopt;
    const std::uint32_t marker = be16(d, at);
    if (marker == stop) return at;
    if (marker == 0xFF90 || marker == 0xFFD9 || at + 4 > limit) return std::nullopt;
    const std::uint32_t length = be16(d, at + 2);
    if (length < 2 || at + 2 + length > limit) return std::nullopt;
    const std::size_t body = at + 4;
    const std::size_t end = at + 2 + length;
    if (marker == 0xFF52) {  // COD
      if (body + 5 > end) return std::nullopt;
      auto s = read_style(d, body + 5, end, (d[body] & 1) != 0);
      if (!s) return std::nullopt;
      s->layers = be16(d, body + 2);
      fold(cod, *s);
    } else if (marker == 0xFF53) {  // COC
      const std::size_t index_bytes = count < 257 ? 1 : 2;
      if (body + index_bytes + 1 > end) return std::nullopt;
      const std::size_t c = index_bytes == 1 ? d[body] : be16(d, body);
      auto s = read_style(d, body + index_bytes + 1, end, (d[body + index_bytes] & 1) != 0);
      if (!s) return std::nullopt;
      if (c < count) fold(layout.components[c].coding, *s);
    }
    at = end;
  }
  return std::nullopt;
}

// The widths of the tiles along one axis, as (width, how many) classes: the
// first and last tiles may be cut by the image edges, those between are
// whole.
struct Span {
  std::uint64_t width;
  std::uint64_t count;
};
std::vector<Span> tile_spans(std::uint64_t origin, std::uint64_t size, std::uint64_t image0, std::uint64_t image1) {
  const std::uint64_t n = ceil_div(image1 - origin, size);
  std::vector<Span> spans;
  const auto width_of = [&](std::uint64_t p) {
    const std::uint64_t a = std::max(origin + p * size, image0);
    const std::uint64_t b = std::min(origin + (p + 1) * size, image1);
    return b > a ? b - a : 0;
  };
  spans.push_back({width_of(0), 1});
  if (n > 2) spans.push_back({size, n - 2});
  if (n > 1) spans.push_back({width_of(n - 1), 1});
  return spans;
}

// The sum over the tiles along one axis of the number of cells of 2^cell
// (code-blocks or precincts) in a band at `level`, for components
// subsampled by `sub`: an upper count, with one cell more for alignment.
std::uint64_t cells(const std::vector<Span>& spans, std::uint32_t sub, std::uint32_t level, bool band,
                    std::uint8_t cell) {
  std::uint64_t total = 0;
  for (const Span& s : spans) {
    std::uint64_t size = ceil_shift(ceil_div(s.width, sub) + 1, level);
    if (band) size = ceil_shift(size, 1);
    total = add(total, mul(s.count, ceil_shift(size, cell) + 1));
  }
  return total;
}

// Component samples at `reduce`, the way the library sizes its buffers.
std::uint64_t reduced(std::uint64_t a0, std::uint64_t a1, std::uint32_t sub, std::uint32_t reduce) {
  return ceil_shift(ceil_div(a1, sub), reduce) - ceil_shift(ceil_div(a0, sub), reduce);
}

// Measured on the library: a tile's records, with one component's more
// each; a code-block's records; a precinct's band records with its tag
// trees; one sample in the library's buffers.
constexpr std::uint64_t tile_record = 8192;
constexpr std::uint64_t tile_component_record = 2048;
constexpr std::uint64_t block_record = 400;
constexpr std::uint64_t precinct_record = 256;
constexpr std::uint64_t library_sample = 4;

}  // namespace

std::uint64_t JpxLayout::tiles_across() const { return ceil_div(x1 - tile_x0, tile_w); }
std::uint64_t JpxLayout::tiles_down() const { return ceil_div(y1 - tile_y0, tile_h); }

std::uint32_t JpxLayout::largest_reduction() const {
  std::uint32_t levels = 32;
  for (const JpxComponentLayout& c : components) levels = std::min(levels, c.coding.fewest_levels);
  return levels;
}

std::optional<JpxLayout> jpx_read_layout(ByteView data) {
  const ByteView d = jpx_codestream(data);
  if (d.size() < 4 + 40 || be16(d, 0) != 0xFF4F || be16(d, 2) != 0xFF51) return std::nullopt;
  const std::uint32_t lsiz = be16(d, 4);
  const std::uint32_t csiz = be16(d, 40);
  if (csiz == 0 || lsiz != 38 + 3 * csiz || 4 + lsiz > d.size()) return std::nullopt;
  JpxLayout layout;
  layout.codestream_bytes = d.size();
  layout.x1 = be32(d, 8);
  layout.y1 = be32(d, 12);
  layout.x0 = be32(d, 16);
  layout.y0 = be32(d, 20);
  layout.tile_w = be32(d, 24);
  layout.tile_h = be32(d, 28);
  layout.tile_x0 = be32(d, 32);
  layout.tile_y0 = be32(d, 36);
  if (layout.x1 <= layout.x0 || layout.y1 <= layout.y0 || layout.tile_w == 0 || layout.tile_h == 0 ||
      layout.tile_x0 > layout.x0 || layout.tile_y0 > layout.y0 || layout.tile_x0 + layout.tile_w <= layout.x0 ||
      layout.tile_y0 + layout.tile_h <= layout.y0) {
    return std::nullopt;
  }
  layout.components.resize(csiz);
  for (std::uint32_t c = 0; c < csiz; ++c) {
    const std::size_t at = 42 + 3 * std::size_t{c};
    JpxComponentLayout& comp = layout.components[c];
    comp.precision = (d[at] & 0x7F) + 1u;
    comp.dx = d[at + 1];
    comp.dy = d[at + 2];
    if (comp.dx == 0 || comp.dy == 0) return std::nullopt;
  }
  JpxCoding cod;
  auto at = read_header(d, 4 + lsiz, d.size(), 0xFF90, layout, cod);
  if (!at || cod.block_w.empty()) return std::nullopt;
  // The tile-part headers, followed from one SOT to the next by their
  // lengths; a tile-part that does not end on a marker is left for the next
  // SOT segment further on, as a damaged stream is read.
  std::size_t p = *at;
  while (p + 12 <= d.size()) {
    if (be16(d, p) != 0xFF90 || be16(d, p + 2) != 10) {
      std::size_t next = p + 1;
      while (next + 4 <= d.size() && !(be16(d, next) == 0xFF90 && be16(d, next + 2) == 10)) ++next;
      if (next + 12 > d.size()) break;
      p = next;
    }
    const std::uint32_t psot = be32(d, p + 6);
    const std::size_t end = psot == 0 ? d.size() : std::min<std::size_t>(d.size(), p + std::size_t{psot});
    (void)read_header(d, p + 12, end, 0xFF93, layout, cod);
    if (psot == 0) break;
    p += psot < 12 ? 2 : psot;
  }
  for (JpxComponentLayout& c : layout.components) merge(c.coding, cod);
  return layout;
}

std::uint64_t jpx_record_cost(const JpxLayout& layout) {
  const auto across = tile_spans(layout.tile_x0, layout.tile_w, layout.x0, layout.x1);
  const auto down = tile_spans(layout.tile_y0, layout.tile_h, layout.y0, layout.y1);
  const std::uint64_t tiles = mul(layout.tiles_across(), layout.tiles_down());
  const std::uint64_t count = layout.components.size();
  std::uint64_t cost = mul(tiles, add(tile_record, mul(count, tile_component_record)));
  // The largest tile, for the packet marks the library keeps for one tile.
  const std::vector<Span> widest{{std::min(layout.tile_w, layout.width()), 1}};
  const std::vector<Span> tallest{{std::min(layout.tile_h, layout.height()), 1}};
  std::uint64_t most_layers = 1, most_resolutions = 1, most_precincts = 0;
  for (const JpxComponentLayout& c : layout.components) {
    const JpxCoding& k = c.coding;
    for (std::uint32_t level = 0; level <= k.levels && level < k.block_w.size(); ++level) {
      // Four bands a level: the three of a decomposition, or the whole of
      // the lowest resolution.
      const std::uint64_t blocks =
          mul(cells(across, c.dx, level, true, k.block_w[level]), cells(down, c.dy, level, true, k.block_h[level]));
      const std::uint64_t precincts = mul(cells(across, c.dx, level, false, k.precinct_w[level]),
                                          cells(down, c.dy, level, false, k.precinct_h[level]));
      cost = add(cost, mul(4, add(mul(blocks, block_record), mul(precincts, precinct_record))));
      most_precincts = std::max(most_precincts, mul(cells(widest, c.dx, level, false, k.precinct_w[level]),
                                                    cells(tallest, c.dy, level, false, k.precinct_h[level])));
    }
    most_layers = std::max<std::uint64_t>(most_layers, k.layers);
    most_resolutions = std::max<std::uint64_t>(most_resolutions, k.levels + 1);
  }
  // The packet iterator keeps a mark for every layer, resolution,
  // component and precinct of a tile.
  return add(cost, mul(2, mul(mul(most_layers, most_resolutions), mul(count, most_precincts))));
}

std::uint64_t jpx_buffer_cost(const JpxLayout& layout, std::uint32_t reduce) {
  const std::uint64_t tiles = mul(layout.tiles_across(), layout.tiles_down());
  const std::uint64_t count = layout.components.size();
  const std::uint64_t widest = std::min(layout.tile_w, layout.width());
  const std::uint64_t tallest = std::min(layout.tile_h, layout.height());
  std::uint64_t image = 0, tile = 0, largest_area = 0;
  for (const JpxComponentLayout& c : layout.components) {
    const std::uint64_t area = mul(reduced(layout.x0, layout.x1, c.dx, reduce), reduced(layout.y0, layout.y1, c.dy, reduce));
    image = add(image, area);
    largest_area = std::max(largest_area, area);
    tile = add(tile, mul(ceil_shift(ceil_div(widest, c.dx) + 1, reduce), ceil_shift(ceil_div(tallest, c.dy) + 1, reduce)));
  }
  std::uint64_t cost = mul(library_sample, image);
  // Several tiles are decoded one at a time into a buffer of their own; a
  // single tile is decoded in place.
  if (tiles > 1) cost = add(cost, mul(library_sample, tile));
  // This filter's samples: the largest component's size for each of them.
  return add(cost, mul(largest_area, count));
}

}  // namespace tovrin::syntax
