/*
 * Finds where each character of a known text line lies on a page image. A line is cropped to ink
 * coverage, its ink is split into connected components, and stacked parts are joined into groups.
 * The characters' expected cells, taken from a reference font, are then aligned with those groups
 * to give glyph masks, edges, gaps and a baseline. Glyphs keep coordinates relative to their
 * line's crop and share that raster, while the line's own baseline and left edge are in page
 * pixels. measure_lines drives this line by line within a limit on the total crop area.
 */
#include "funcoes/fonte_do_documento/imagem.hpp"

#include "funcoes/escaneado/aparencia.hpp"
#include "funcoes/fonte_do_documento/alinhar.hpp"
#include "funcoes/fonte_do_documento/estilo.hpp"
#include "funcoes/fonte_do_documento/linha.hpp"
#include "funcoes/fonte_do_documento/numeros.hpp"
#include "funcoes/fonte_do_documento/truetype.hpp"
#include "funcoes/utilidades.hpp"

#include <base/utf8.hpp>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tolvanesk::motor {

// Gap in thousandths of the left glyph's em, negative when the ink overlaps: edges at 50 and 52
// with 20 pixels per em give 100. Both edges count from the crop, so the glyphs must come from the
// same line.
double glyph_pair_gap(const GlyphRaster& left, const GlyphRaster& right) {
  return (right.ink_left - left.ink_right) * 1000 / left.px_per_em;
}

namespace {

struct CropBox {
  std::uint64_t left = 0, top = 0, width = 0, height = 0;
};

// Widens the box by 2 pixels at the sides and 15 % of its height above and below, then clamps it
// to the page. With y = 100 and height 20 the crop covers rows 97 to 123. Less than 4 pixels
// either way, or a NaN, gives nothing; the test comes before the casts to unsigned.
std::optional<CropBox> crop_box(const PageImage& image, double x, double y, double width, double height) {
  const double margin = round_half_up(0.15 * height);
  const double left = std::fmax(std::floor(x) - 2, 0);
  const double right = std::fmin(std::ceil(x + width) + 2, static_cast<double>(image.width));
  const double top = std::fmax(std::floor(y) - margin, 0);
  const double bottom = std::fmin(std::ceil(y + height) + margin, static_cast<double>(image.height));
  const double w = right - left;
  const double h = bottom - top;
  if (!(w >= 4) || !(h >= 4)) return std::nullopt;
  return CropBox{static_cast<std::uint64_t>(left), static_cast<std::uint64_t>(top), static_cast<std::uint64_t>(w),
                 static_cast<std::uint64_t>(h)};
}


struct Metrics {
  double advance = 0;
  double ink_left = 0;
  double ink_right = 0;
};

// In em. Without a font, or for a character it lacks, a blank gets a quarter em and anything else
// half an em with ink from 0.05 to 0.45, so every character still has a cell to align.
Metrics metrics_of(const ReferenceFont* source, char32_t ch, bool blank) {
  if (source != nullptr)
    if (const auto m = source->glyph_metrics(ch)) return {m->advance, m->ink_left, m->ink_right};
  return blank ? Metrics{0.25, 0, 0} : Metrics{0.5, 0.05, 0.45};
}

// Union-find with path halving.
std::size_t find_root(std::vector<std::size_t>& parent, std::size_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// Stacked parts (dots, accents) attached to the larger component below or
// above them. Candidates come from the components sorted by left edge: they
// must overlap horizontally by half the smaller width.
void attach_stacked_parts(const std::vector<InkComponent>& kept, std::vector<std::size_t>& parent) {
  const std::size_t n = kept.size();
  std::vector<std::size_t> by_x(n);
  std::iota(by_x.begin(), by_x.end(), 0);
  std::stable_sort(by_x.begin(), by_x.end(), [&](std::size_t a, std::size_t b) { return kept[a].x0 < kept[b].x0; });
  // reach[r]: the largest x1 among by_x[0..r].
  std::vector<std::int64_t> reach(n);
  // The running maximum never decreases, which lets the backward scan below stop at the first rank
  // whose reach ends at or before a's left edge: nothing earlier can overlap a.
  for (std::size_t r = 0; r < n; ++r) reach[r] = std::max(kept[by_x[r]].x1, r == 0 ? kept[by_x[r]].x1 : reach[r - 1]);
  for (std::size_t i = 0; i < n; ++i) {
    const InkComponent& a = kept[i];
    const std::int64_t wa = a.x1 - a.x0;
    double best = 0;
    std::optional<std::size_t> winner;
    auto consider = [&](std::size_t j) {
      if (j == i) return;
      const InkComponent& c = kept[j];
      // Attaches only to a larger component, or to an earlier one of equal size, so two parts can
      // never choose each other.
      if (!(c.pixels > a.pixels || (c.pixels == a.pixels && j < i))) return;
      const std::int64_t v_overlap = std::min(a.y1, c.y1) - std::max(a.y0, c.y0);
      // More than one shared row means the parts stand side by side or interlock, and are not
      // stacked.
      if (v_overlap > 1) return;
      const std::int64_t ov = std::min(a.x1, c.x1) - std::max(a.x0, c.x0);
      const std::int64_t wc = c.x1 - c.x0;
      if (static_cast<double>(ov) < 0.5 * static_cast<double>(std::min(wa, wc))) return;
      // The vertical gap may be at most 0.9 of the taller part: a dot 4 pixels above a stem 14
      // high passes, since 4 is under 12.6.
      if (static_cast<double>(-v_overlap) > 0.9 * static_cast<double>(std::max(a.y1 - a.y0, c.y1 - c.y0))) return;
      // The share of a's width that c covers. It decides between several candidates, such as two
      // letters under one wide mark.
      const double score = static_cast<double>(ov) / static_cast<double>(std::max<std::int64_t>(wa, 1));
      // The list order breaks ties, whatever order the candidates come in.
      if (score > best || (winner && score == best && j < *winner)) {
        best = score;
        winner = j;
      }
    };
    // Components starting inside a's columns, then those starting before it
    // whose right edge still reaches past a's left.
    const auto start = std::lower_bound(by_x.begin(), by_x.end(), a.x0,
                                        [&](std::size_t j, std::int64_t x) { return kept[j].x0 < x; }) -
                       by_x.begin();
    for (auto r = static_cast<std::size_t>(start); r < n && kept[by_x[r]].x0 < a.x1; ++r) consider(by_x[r]);
    for (auto r = static_cast<std::size_t>(start); r-- > 0 && reach[r] > a.x0;) consider(by_x[r]);
    if (winner) {
      const std::size_t ra = find_root(parent, i);
      const std::size_t rw = find_root(parent, *winner);
      // The smaller part's root goes under the winner's, so chains of parts end in one group.
      if (ra != rw) parent[ra] = rw;
    }
  }
}

}  // namespace

// Composes the text so that an "e" followed by U+0301 counts as one character, matching the single
// group its ink forms after stacking. If ICU fails, the text is used as it came.
std::u32string nfc_characters(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  icu::UnicodeString normalized;
  if (U_SUCCESS(status)) normalized = nfc->normalize(source, status);
  if (U_FAILURE(status)) normalized = source;
  std::u32string out;
  for (std::int32_t i = 0; i < normalized.length();) {
    const UChar32 c = normalized.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
  return out;
}

// Smallest level in lo to hi at which the running count reaches the share q. With 3 pixels at 10
// and 7 at 20, q = 0.5 needs 5 and gives 20. An empty range or one without pixels gives NaN, which
// callers have to expect.
double histogram_quantile(const std::array<std::uint32_t, 256>& histogram, int lo, int hi, double q) {
  lo = std::max(lo, 0);
  hi = std::min(hi, 255);
  if (hi < lo) return std::nan("");
  std::uint64_t total = 0;
  for (int v = lo; v <= hi; ++v) total += histogram[static_cast<std::size_t>(v)];
  if (total == 0) return std::nan("");
  const double target = q * static_cast<double>(total);
  std::uint64_t sum = 0;
  for (int v = lo; v <= hi; ++v) {
    sum += histogram[static_cast<std::size_t>(v)];
    if (static_cast<double>(sum) >= target) return v;
  }
  return hi;
}

// Uses the same crop_box as crop_line_raster, so measure_lines can charge for a crop before
// allocating it. A box that is too small costs nothing.
std::pair<std::uint64_t, std::uint64_t> line_crop_size(const PageImage& image, const SampleLine& line) {
  const auto box = crop_box(image, line.x, line.y, line.width, line.height);
  if (!box) return {0, 0};
  return {box->width, box->height};
}

// Turns a page region into ink coverage from 0 to 1, assuming ink darker than paper. The Otsu
// threshold splits the grey levels; each side then supplies its own reference level. A region with
// too little contrast gives nothing.
std::optional<LineRaster> crop_line_raster(const PageImage& image, double x, double y, double width, double height) {
  const auto box = crop_box(image, x, y, width, height);
  if (!box) return std::nullopt;
  const std::uint64_t count = box->width * box->height;
  std::vector<float> grey(count);
  Histogram histogram{};
  // A read past the end of the pixel buffer counts as 0 instead of going out of bounds.
  auto channel = [&](std::uint64_t at) -> float { return at < image.pixels.size() ? image.pixels[at] : 0.0f; };
  for (std::uint64_t row = 0; row < box->height; ++row)
    for (std::uint64_t col = 0; col < box->width; ++col) {
      const std::uint64_t at = ((box->top + row) * image.width + box->left + col) * 4;
      // Usual luma weights for red, green and blue; the fourth byte of the pixel is not read.
      const float g = 0.299f * channel(at) + 0.587f * channel(at + 1) + 0.114f * channel(at + 2);
      grey[row * box->width + col] = g;
      histogram[static_cast<std::size_t>(std::clamp(std::floor(g + 0.5f), 0.0f, 255.0f))] += 1;
    }
  const int t = otsu_threshold(histogram);
  // Paper is the median of the light side. Ink is a low quantile of the dark side, so the
  // half-tone pixels at letter edges do not lighten it.
  const double paper = histogram_quantile(histogram, t + 1, 255, 0.5);
  const double ink = histogram_quantile(histogram, 0, t, 0.15);
  const double contrast = paper - ink;
  // Written as a negation so that a NaN, from a side without pixels, is rejected as well.
  if (!(contrast >= 40)) return std::nullopt;
  LineRaster raster;
  raster.coverage.resize(count);
  raster.ink.resize(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    // With paper 250 and ink 50, grey 150 gives 0.5. Values under 0.06, here grey above 238,
    // become 0 so that paper noise adds no ink, and darker than ink is capped at 1.
    float c = static_cast<float>((paper - grey[i]) / contrast);
    if (c < 0.06f) c = 0;
    if (c > 1) c = 1;
    raster.coverage[i] = c;
    // The binary mask uses the Otsu threshold, not the coverage; it decides connectivity, while
    // coverage gives the sub-pixel edges.
    raster.ink[i] = grey[i] <= static_cast<float>(t) ? 1 : 0;
  }
  raster.x0 = static_cast<double>(box->left);
  raster.y0 = static_cast<double>(box->top);
  raster.width = box->width;
  raster.height = box->height;
  return raster;
}

// Flood fill with eight neighbours, so strokes touching only at a corner stay together. Labels
// start at 1, 0 meaning none, and components[label - 1] belongs to a label. An explicit stack
// avoids deep recursion on large ink areas.
LabelledInk label_ink_components(std::span<const std::uint8_t> mask, std::uint64_t width, std::uint64_t height) {
  LabelledInk out;
  const std::uint64_t count = std::min<std::uint64_t>(mask.size(), width * height);
  out.labels.assign(count, 0);
  std::vector<std::uint64_t> stack;
  for (std::uint64_t start = 0; start < count; ++start) {
    if (mask[start] == 0 || out.labels[start] != 0) continue;
    const auto label = static_cast<std::uint32_t>(out.components.size() + 1);
    InkComponent c;
    c.label = label;
    c.x0 = c.x1 = static_cast<std::int64_t>(start % width);
    c.y0 = c.y1 = static_cast<std::int64_t>(start / width);
    // Pixels are labelled when pushed, not when popped, so each enters the stack only once.
    out.labels[start] = label;
    stack.push_back(start);
    while (!stack.empty()) {
      const std::uint64_t at = stack.back();
      stack.pop_back();
      const auto x = static_cast<std::int64_t>(at % width);
      const auto y = static_cast<std::int64_t>(at / width);
      c.x0 = std::min(c.x0, x);
      c.x1 = std::max(c.x1, x);
      c.y0 = std::min(c.y0, y);
      c.y1 = std::max(c.y1, y);
      ++c.pixels;
      for (std::int64_t dy = -1; dy <= 1; ++dy)
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
          const std::int64_t nx = x + dx, ny = y + dy;
          // The column test keeps a neighbour from wrapping onto the next row; rows past the
          // bottom are caught by n >= count.
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= static_cast<std::int64_t>(width)) continue;
          const std::uint64_t n = static_cast<std::uint64_t>(ny) * width + static_cast<std::uint64_t>(nx);
          if (n >= count || mask[n] == 0 || out.labels[n] != 0) continue;
          out.labels[n] = label;
          stack.push_back(n);
        }
    }
    // From here on x1 and y1 are exclusive, so x1 - x0 is the width in pixels.
    c.x1 += 1;
    c.y1 += 1;
    out.components.push_back(c);
  }
  return out;
}

// Mask of one group inside a window one pixel larger than its box, cut at the crop's borders.
// Columns 10 to 15 (exclusive) give left = 9 and width 7. Other groups in the same window are left
// out through their labels.
MaskWindow glyph_segment_mask(const InkGroup& group, std::span<const std::uint32_t> labels, std::uint64_t width,
                              std::uint64_t height) {
  MaskWindow out;
  const auto w = static_cast<std::int64_t>(width);
  const auto h = static_cast<std::int64_t>(height);
  out.left = std::max<std::int64_t>(group.x0 - 1, 0);
  out.top = std::max<std::int64_t>(group.y0 - 1, 0);
  const std::int64_t right = std::min(group.x1 + 1, w);
  const std::int64_t bottom = std::min(group.y1 + 1, h);
  out.width = std::max<std::int64_t>(right - out.left, 0);
  out.height = std::max<std::int64_t>(bottom - out.top, 0);
  const auto cells = static_cast<std::size_t>(out.width * out.height);
  std::vector<std::uint8_t> first(cells, 0);
  for (std::int64_t r = 0; r < out.height; ++r)
    for (std::int64_t c = 0; c < out.width; ++c) {
      const auto at = static_cast<std::uint64_t>((out.top + r) * w + out.left + c);
      if (at >= labels.size()) continue;
      const std::uint32_t label = labels[at];
      if (label != 0 && std::find(group.labels.begin(), group.labels.end(), label) != group.labels.end())
        first[static_cast<std::size_t>(r * out.width + c)] = 1;
    }
  // Grows the mask by one pixel in every direction, so the pale edge pixels above the ink
  // threshold still contribute coverage to glyph_ink_edges. It reads from first, so the growth
  // stays at one pixel.
  out.mask.assign(cells, 0);
  for (std::int64_t r = 0; r < out.height; ++r)
    for (std::int64_t c = 0; c < out.width; ++c) {
      bool any = false;
      for (std::int64_t dr = -1; dr <= 1 && !any; ++dr)
        for (std::int64_t dc = -1; dc <= 1 && !any; ++dc) {
          const std::int64_t rr = r + dr, cc = c + dc;
          if (rr >= 0 && cc >= 0 && rr < out.height && cc < out.width)
            any = first[static_cast<std::size_t>(rr * out.width + cc)] != 0;
        }
      out.mask[static_cast<std::size_t>(r * out.width + c)] = any ? 1 : 0;
    }
  return out;
}

// Column and row count from the crop's corner, not from the window's. Anything outside the window,
// the crop or the mask is 0, so callers may sample beyond the glyph without checking.
float glyph_coverage_at(const LineRaster& raster, std::span<const std::uint8_t> mask, std::int64_t left,
                        std::int64_t top, std::int64_t width, std::int64_t height, std::int64_t column,
                        std::int64_t row) {
  if (column < left || row < top || column >= left + width || row >= top + height) return 0;
  if (column < 0 || row < 0 || static_cast<std::uint64_t>(column) >= raster.width ||
      static_cast<std::uint64_t>(row) >= raster.height)
    return 0;
  const auto m = static_cast<std::uint64_t>((row - top) * width + (column - left));
  if (m >= mask.size() || mask[m] == 0) return 0;
  const std::uint64_t at = static_cast<std::uint64_t>(row) * raster.width + static_cast<std::uint64_t>(column);
  return at < raster.coverage.size() ? raster.coverage[at] : 0;
}

float glyph_coverage_at(const GlyphRaster& glyph, std::int64_t column, std::int64_t row) {
  if (!glyph.line) return 0;
  return glyph_coverage_at(*glyph.line, glyph.mask, glyph.left, glyph.top, glyph.width, glyph.height, column, row);
}

// Places the edges where the coverage profile crosses 0.5, finer than a pixel. Each column and row
// is reduced to its highest coverage first, so one strong pixel is enough to mark it. If nothing
// reaches 0.5 there are no edges.
std::optional<InkEdges> glyph_ink_edges(const LineRaster& raster, const MaskWindow& window) {
  if (window.width <= 0 || window.height <= 0) return std::nullopt;
  std::vector<double> columns(static_cast<std::size_t>(window.width), 0);
  std::vector<double> rows(static_cast<std::size_t>(window.height), 0);
  for (std::int64_t r = 0; r < window.height; ++r)
    for (std::int64_t c = 0; c < window.width; ++c) {
      const double v = glyph_coverage_at(raster, window.mask, window.left, window.top, window.width, window.height,
                                         window.left + c, window.top + r);
      columns[static_cast<std::size_t>(c)] = std::max(columns[static_cast<std::size_t>(c)], v);
      rows[static_cast<std::size_t>(r)] = std::max(rows[static_cast<std::size_t>(r)], v);
    }
  auto first_at_half = [](const std::vector<double>& p) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < p.size(); ++i)
      if (p[i] >= 0.5) return i;
    return std::nullopt;
  };
  auto last_at_half = [](const std::vector<double>& p) -> std::optional<std::size_t> {
    for (std::size_t i = p.size(); i-- > 0;)
      if (p[i] >= 0.5) return i;
    return std::nullopt;
  };
  // Interpolates between the centre of the last strong cell and that of the next one. Full
  // coverage followed by 0 gives c + 1, exactly the cell's far side. The floor on the divisor
  // guards against a nearly flat profile.
  auto trailing = [](const std::vector<double>& p, std::size_t c, std::int64_t origin) {
    const double next = c + 1 < p.size() ? p[c + 1] : 0;
    return static_cast<double>(origin) + static_cast<double>(c) + 1.5 - (0.5 - next) / std::fmax(p[c] - next, 0.000001);
  };
  const auto first = first_at_half(columns);
  const auto last = last_at_half(columns);
  const auto bottom = last_at_half(rows);
  if (!first || !last || !bottom) return std::nullopt;
  const double prev = *first == 0 ? 0 : columns[*first - 1];
  // The same from the left: with window.left = 10, first = 3 and coverages 0.2 then 0.8, the edge
  // is 13 - 0.5 + 0.5 = 13.
  InkEdges e;
  e.left = static_cast<double>(window.left) + static_cast<double>(*first) - 0.5 +
           (0.5 - prev) / std::fmax(columns[*first] - prev, 0.000001);
  e.right = trailing(columns, *last, window.left);
  e.bottom = trailing(rows, *bottom, window.top);
  return e;
}

// Measures one line, or gives nothing when contrast, ink, text or a baseline fit is lacking. With
// retry set it may call itself once on a text with added spaces; that inner call has retry off, so
// the recursion ends there.
std::optional<LineGlyphs> glyph_rasters(const PageImage& image, const SampleLine& line, std::uint64_t index,
                                        const ReferenceFont* metrics, bool retry) {
  const double ppem = line.px_per_em;
  // 1. The line's raster and its ink.
  auto cropped = crop_line_raster(image, line.x, line.y, line.width, line.height);
  if (!cropped) return std::nullopt;
  auto raster = std::make_shared<const LineRaster>(std::move(*cropped));
  const LabelledInk labelled = label_ink_components(raster->ink, raster->width, raster->height);

  // 2. Components inside the box, not too tall, not rules.
  std::vector<InkComponent> kept;
  // The line's box in crop coordinates. The crop is taller than the box, so its margin can hold
  // ink from neighbouring lines, which the centre test below rejects.
  const double band_top = line.y - raster->y0;
  const double band_bottom = band_top + line.height;
  for (const InkComponent& c : labelled.components) {
    const double centre = static_cast<double>(c.y0 + c.y1) / 2;
    const auto h = static_cast<double>(c.y1 - c.y0);
    const auto w = static_cast<double>(c.x1 - c.x0);
    if (c.pixels < 2 || centre < band_top || centre > band_bottom || h > 1.6 * ppem) continue;
    // Low and very wide means an underline or rule: at 20 pixels per em, under 5 high and over 50
    // wide.
    if (h < 0.25 * ppem && w > 2.5 * ppem) continue;
    kept.push_back(c);
  }

  // 3, 4. Stacked parts joined, groups in order of their first member, then by centre.
  std::vector<std::size_t> parent(kept.size());
  std::iota(parent.begin(), parent.end(), 0);
  attach_stacked_parts(kept, parent);
  std::vector<InkGroup> groups;
  {
    // Maps a root to its group, so the parts of a letter gather in one entry whose box and pixel
    // count cover them all.
    std::vector<std::optional<std::size_t>> group_of_root(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const std::size_t root = find_root(parent, i);
      const InkComponent& c = kept[i];
      if (!group_of_root[root]) {
        group_of_root[root] = groups.size();
        groups.push_back(InkGroup{{c.label}, c.x0, c.y0, c.x1, c.y1, c.pixels});
        continue;
      }
      InkGroup& g = groups[*group_of_root[root]];
      g.labels.push_back(c.label);
      g.x0 = std::min(g.x0, c.x0);
      g.y0 = std::min(g.y0, c.y0);
      g.x1 = std::max(g.x1, c.x1);
      g.y1 = std::max(g.y1, c.y1);
      g.pixels += c.pixels;
    }
  }
  // Ordering by centre gives reading order for the alignment; the stable sort keeps equal centres
  // in order of first member.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const InkGroup& a, const InkGroup& b) { return a.x0 + a.x1 < b.x0 + b.x1; });
  if (groups.empty()) return std::nullopt;

  // 5. Baseline through the bottoms of the big groups.
  std::vector<double> counts;
  for (const InkGroup& g : groups) counts.push_back(static_cast<double>(g.pixels));
  // The median pixel count is the measure of a normal letter here. Groups under a fifth of it,
  // such as full stops, have no say in the baseline or the x-height.
  const double m = median(counts);
  std::vector<PlanePoint> bottoms;
  for (const InkGroup& g : groups)
    if (static_cast<double>(g.pixels) >= 0.2 * m)
      bottoms.push_back({static_cast<double>(g.x0 + g.x1) / 2, static_cast<double>(g.y1)});
  // Theil-Sen takes the median of the slopes between points, so a few descenders do not tilt the
  // line.
  const auto fitted = fit_line_theil_sen(bottoms);
  if (!fitted) return std::nullopt;
  Baseline baseline = *fitted;

  // 6. x-height, off for a line mostly in capitals and digits.
  std::vector<double> heights;
  for (const InkGroup& g : groups) {
    if (static_cast<double>(g.pixels) < 0.2 * m) continue;
    const double cx = static_cast<double>(g.x0 + g.x1) / 2;
    // Only groups standing on the baseline are measured, within 3 pixels at 50 pixels per em,
    // since a descender would add to the height.
    if (std::fabs(static_cast<double>(g.y1) - baseline.at(cx)) <= 0.06 * ppem)
      heights.push_back(baseline.at(cx) - static_cast<double>(g.y0));
  }
  double x_height = median(heights);
  {
    std::size_t lower = 0, upper = 0;
    for (std::size_t pos = 0; pos < line.text.size();) {
      const auto type = u_charType(static_cast<UChar32>(base::decode_utf8_lossy(line.text, pos)));
      if (type == U_LOWERCASE_LETTER) ++lower;
      if (type == U_UPPERCASE_LETTER || type == U_DECIMAL_DIGIT_NUMBER) ++upper;
    }
    // With 2 small letters against 6 capitals and digits, 2 < 2.4 and the x-height becomes NaN,
    // because the median would describe capitals. A text with neither keeps its value, as 0 < 0 is
    // false.
    if (static_cast<double>(lower) < 0.3 * static_cast<double>(lower + upper)) x_height = std::nan("");
  }

  // 7, 8. Characters, their words and predicted cells in em.
  const std::u32string normalized = nfc_characters(line.text);
  std::vector<char32_t> characters;
  std::vector<std::size_t> word_of;
  std::vector<Interval> cells_em;
  {
    // Walks the text as a typesetter would. Blanks move the pen but are not stored; a run of them
    // starts one new word, and those at the start or end of the text start none.
    double pen = 0;
    std::size_t word = 0;
    bool gap = false;
    for (const char32_t ch : normalized) {
      const bool blank = char_is_whitespace_motor(ch);
      const Metrics mt = metrics_of(metrics, ch, blank);
      if (blank) {
        gap = !characters.empty();
        pen += mt.advance;
        continue;
      }
      if (gap) ++word;
      gap = false;
      characters.push_back(ch);
      word_of.push_back(word);
      cells_em.emplace_back(pen + mt.ink_left, pen + mt.ink_right);
      pen += mt.advance;
    }
  }
  if (characters.empty()) return std::nullopt;
  const std::size_t words = word_of.back() + 1;
  const std::size_t n = characters.size();

  // 9. Spans, tiny flags, same-word flags.
  std::vector<Interval> spans;
  std::vector<bool> tiny_flags;
  for (const InkGroup& g : groups) {
    spans.emplace_back(static_cast<double>(g.x0), static_cast<double>(g.x1));
    tiny_flags.push_back(static_cast<double>(g.pixels) < 0.12 * m);
  }
  std::vector<bool> same_word_flags(n, false);
  // Entry k tells whether k and k + 1 share a word, so the last entry stays false.
  for (std::size_t k = 0; k + 1 < n; ++k) same_word_flags[k] = word_of[k + 1] == word_of[k];
  // std::vector<bool> has no contiguous storage: plain copies for the spans.
  const std::unique_ptr<bool[]> tiny(new bool[spans.size()]);
  const std::unique_ptr<bool[]> same_word(new bool[n]);
  for (std::size_t i = 0; i < spans.size(); ++i) tiny[i] = tiny_flags[i];
  for (std::size_t k = 0; k < n; ++k) same_word[k] = same_word_flags[k];

  // 10. The cells mapped onto the ink.
  const double ink_x0 = spans.front().first;
  const double ink_x1 = spans.back().second;
  const double cell_left = cells_em.front().first;
  const double cell_right = cells_em.back().second;
  // Stretches the predicted cells so that the first starts and the last ends with the ink. Cells
  // from 0.05 to 2.05 em over ink from 10 to 90 give scale 40, and 1.05 em lands at 50. A line
  // without predicted width gets 0 instead of a division by zero.
  const double scale = cell_left < cell_right ? (ink_x1 - ink_x0) / (cell_right - cell_left) : 0;
  std::vector<Interval> cells;
  std::vector<double> cell_widths;
  for (const auto& [l, r] : cells_em) {
    cells.emplace_back((l - cell_left) * scale + ink_x0, (r - cell_left) * scale + ink_x0);
    cell_widths.push_back(cells.back().second - cells.back().first);
  }
  double w = median(cell_widths);
  if (w < 2) w = 2;

  // 11. Word gaps and the breaks between ink words.
  std::vector<double> gaps;
  std::vector<std::size_t> gap_at;
  {
    // Gaps are measured from the furthest right edge so far, because in centre order an earlier
    // wide group can end after a later narrow one. Overlaps give negative gaps.
    std::int64_t reach = groups.front().x1;
    for (std::size_t j = 1; j < groups.size(); ++j) {
      gaps.push_back(static_cast<double>(groups[j].x0 - reach));
      gap_at.push_back(j - 1);
      reach = std::max(reach, groups[j].x1);
    }
  }
  const double space = metrics_of(metrics, U' ', true).advance * ppem;
  const double median_gap = median(gaps);
  double typical = 0;
  if (words == 1) {
    // With one word in the text, the ink alone must show whether spaces exist: only gaps well
    // above the median and near a real space count. If there are none, twice the space width keeps
    // the threshold high.
    const double t1 = std::fmax(2.2 * median_gap, 0.7 * space);
    std::vector<double> wide;
    for (const double g : gaps)
      if (g >= t1) wide.push_back(g);
    typical = wide.empty() ? 2 * space : median(wide);
  } else {
    // The text announces words - 1 spaces, so that many of the widest gaps are taken as the
    // sample. Four words with widest gaps 15, 12 and 11 give a typical space of 12.
    std::vector<double> sorted = gaps;
    sort_numbers(sorted);
    std::reverse(sorted.begin(), sorted.end());
    if (sorted.size() > words - 1) sorted.resize(words - 1);
    typical = median(sorted);
  }
  // Stays NaN if an input is NaN, since std::max would give a result depending on argument order.
  // Every comparison with it is then false and no breaks are found.
  double threshold = std::nan("");
  if (!std::isnan(typical) && !std::isnan(median_gap) && !std::isnan(space))
    threshold = std::max({0.55 * typical, 2.2 * median_gap, 0.5 * space});
  std::vector<std::size_t> breaks;
  for (std::size_t j = 0; j < gaps.size(); ++j)
    if (gaps[j] >= threshold) breaks.push_back(gap_at[j]);

  // 12. Characters to groups, word by word when the gaps agree with the text.
  const VerticalCostContext vertical{groups, characters, baseline, x_height};
  std::vector<std::optional<std::size_t>> group_of(n);
  // When ink and text agree on the number of words, each word is aligned by itself, so a misfit in
  // one cannot push the others along.
  if (words >= 2 && breaks.size() == words - 1) {
    std::size_t start = 0;
    std::size_t first = 0;
    for (std::size_t word = 0; word < words; ++word) {
      const std::size_t end = word < breaks.size() ? breaks[word] : groups.size() - 1;
      if (end < start || end >= groups.size()) return std::nullopt;
      std::size_t last = first;
      while (last + 1 < n && word_of[last + 1] == word) ++last;
      // Each word gets its own scale, which absorbs justified spaces that would distort a scale
      // for the whole line.
      const double word_scale = cells_em[first].first < cells_em[last].second
                                    ? (spans[end].second - spans[start].first) /
                                          (cells_em[last].second - cells_em[first].first)
                                    : 0;
      std::vector<Interval> word_cells;
      for (std::size_t k = first; k <= last; ++k)
        word_cells.emplace_back((cells_em[k].first - cells_em[first].first) * word_scale + spans[start].first,
                                (cells_em[k].second - cells_em[first].first) * word_scale + spans[start].first);
      AlignmentContext context;
      context.width = w;
      context.merge = std::span<const bool>(same_word.get() + first, last - first + 1);
      context.skip = std::span<const bool>(tiny.get() + start, end - start + 1);
      // The alignment counts from the start of the word; adding first and start turns its indices
      // back into those of the line, as for matched below.
      context.cost = [&vertical, first, start](std::size_t c, std::size_t g) {
        return vertical_class_cost(vertical, c + first, g + start);
      };
      const auto matched = fit_glyph_alignment(word_cells, std::span(spans).subspan(start, end - start + 1), context);
      for (std::size_t k = 0; k < matched.size(); ++k)
        if (matched[k]) group_of[first + k] = *matched[k] + start;
      start = end + 1;
      first = last + 1;
    }
  } else {
    // The counts disagree, so the whole line is aligned at once on the globally scaled cells.
    AlignmentContext context;
    context.width = w;
    context.merge = std::span<const bool>(same_word.get(), n);
    context.skip = std::span<const bool>(tiny.get(), spans.size());
    context.cost = [&vertical](std::size_t c, std::size_t g) { return vertical_class_cost(vertical, c, g); };
    group_of = fit_glyph_alignment(cells, spans, context);
  }

  // 13. The ink of every matched character.
  std::vector<std::optional<GlyphSegment>> segments(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (!group_of[k]) continue;
    MaskWindow window = glyph_segment_mask(groups[*group_of[k]], labelled.labels, raster->width, raster->height);
    const auto edges = glyph_ink_edges(*raster, window);
    if (!edges) continue;
    segments[k] = GlyphSegment{std::move(window.mask), window.left, window.top, window.width, window.height,
                               edges->left, edges->right, edges->bottom};
  }

  // 14. Spaces the ink shows and the text lacks: one more run.
  if (retry && breaks.size() >= words && breaks.size() - (words - 1) <= 10) {
    std::vector<std::vector<std::size_t>> text_words(words);
    for (std::size_t k = 0; k < n; ++k) text_words[word_of[k]].push_back(k);
    const MissingSpaceContext context{characters, word_of, segments, std::span<const bool>(same_word.get(), n),
                                      cells_em,   text_words, breaks, groups, space, typical, ppem, normalized};
    if (const auto corrected = find_missing_spaces(context)) {
      SampleLine again = line;
      again.text = *corrected;
      if (auto result = glyph_rasters(image, again, index, metrics, false)) return result;
    }
  }

  // 15. The baseline refitted through the letters that sit on it.
  const std::vector<PlanePoint> sitting = collect_baseline_samples(characters, segments);
  // The first fit used whole-pixel group bottoms; this one uses edges finer than a pixel. Fewer
  // than three letters are too few to improve on it, so the first fit remains.
  if (sitting.size() >= 3) {
    if (const auto refit = fit_line_theil_sen(sitting)) baseline = *refit;
    baseline = refine_baseline(sitting, baseline, 0.05 * ppem);
  }

  // 16. Glyphs, pairs, the line's baseline and left edge.
  LineGlyphs out;
  out.text = line.text;
  std::optional<std::size_t> previous;
  for (std::size_t k = 0; k < n; ++k) {
    if (!segments[k]) continue;
    GlyphSegment& s = *segments[k];
    GlyphRaster g;
    g.mask = s.mask;
    g.left = s.left;
    g.top = s.top;
    g.width = s.width;
    g.height = s.height;
    // All glyphs of the line share one raster, which lives as long as any of them does.
    g.line = raster;
    g.ink_left = s.ink_left;
    g.ink_right = s.ink_right;
    g.baseline_y = baseline.at((s.ink_left + s.ink_right) / 2);
    g.px_per_em = ppem;
    g.character = static_cast<std::uint32_t>(characters[k]);
    out.glyphs.push_back(std::move(g));
    // A pair needs two consecutive characters that were both measured; a hole between them would
    // make the gap meaningless. Blanks are not characters here, so the letters on either side of a
    // space do form a pair, marked as across words.
    if (previous && *previous + 1 == k)
      out.pairs.push_back(GlyphPair{(s.ink_left - segments[*previous]->ink_right) * 1000 / ppem, index,
                                    static_cast<std::uint32_t>(characters[*previous]),
                                    static_cast<std::uint32_t>(characters[k]), word_of[*previous] != word_of[k]});
    previous = k;
  }
  {
    // The left edge comes from the first ink group even if no character was matched to it, and
    // falls back to its pixel box when the edge cannot be interpolated.
    const MaskWindow window = glyph_segment_mask(groups.front(), labelled.labels, raster->width, raster->height);
    const auto edges = glyph_ink_edges(*raster, window);
    out.left_x = raster->x0 + (edges ? edges->left : static_cast<double>(groups.front().x0));
  }
  // The baseline may slope, so its height at the middle of the line stands for the whole.
  out.baseline_y = raster->y0 + baseline.at(static_cast<double>(groups.front().x0 + groups.back().x1) / 2);
  return out;
}

// The result keeps one entry per line, empty where a line was skipped or could not be measured.
// Small type under 8 pixels per em and lines of white space are passed over before they cost
// anything.
std::vector<std::optional<LineGlyphs>> measure_lines(const PageImage& image, std::span<const SampleLine> lines,
                                                     const ReferenceFont* regular, const ReferenceFont* bold) {
  std::vector<std::optional<LineGlyphs>> out(lines.size());
  // The crops of all lines together stay within 16 times the page.
  const double budget = 16 * static_cast<double>(image.width) * static_cast<double>(image.height);
  double spent = 0;
  for (std::size_t j = 0; j < lines.size(); ++j) {
    const SampleLine& line = lines[j];
    if (!(line.px_per_em >= 8)) continue;
    bool has_ink_text = false;
    for (std::size_t pos = 0; pos < line.text.size() && !has_ink_text;)
      has_ink_text = !char_is_whitespace_motor(base::decode_utf8_lossy(line.text, pos));
    if (!has_ink_text) continue;
    const auto [w, h] = line_crop_size(image, line);
    spent += static_cast<double>(w) * static_cast<double>(h);
    // Stops at the first line that exceeds the budget, before its crop is made; that line and all
    // later ones stay empty. Overlapping or repeated boxes therefore cannot make the work grow
    // without limit.
    if (spent > budget) break;
    // A bold line without a bold font falls back to the regular one, which may itself be null;
    // metrics_of then supplies its default widths.
    const ReferenceFont* source = line.bold && bold != nullptr ? bold : regular;
    out[j] = glyph_rasters(image, line, j, source, true);
  }
  return out;
}

}  // namespace tolvanesk::motor
