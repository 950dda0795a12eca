/*
 * Turns raw bytes into input for the three stages that rebuild a font from a scanned page:
 * measuring glyphs in a picture, tracing their outlines, and analysing their style into a font. A
 * small reader hands out the bytes and gives zeros once they run out, so a short input still
 * builds a complete case. Each entry point makes its own data, runs one stage and aborts when the
 * result breaks a bound or does not read back.
 */
#include "tolvanesk-motor/fuzz_entry_glifos.hpp"

#include "funcoes/fonte_do_documento/contorno.hpp"
#include "funcoes/fonte_do_documento/estilo.hpp"
#include "funcoes/fonte_do_documento/imagem.hpp"
#include "funcoes/fonte_do_documento/mod.hpp"

#include <base/utf8.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace tolvanesk::motor {

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Views the caller's bytes without owning them. The end is not signalled, as next() just gives 0
// from there on, so a loop that should stop with the input must compare at with the size itself.
struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  std::uint8_t next() { return at < bytes.size() ? bytes[at++] : 0; }
};

}  // namespace

void glyph_rasters_for_testing(std::span<const std::uint8_t> bytes) {
  Reader in{bytes};
  // Adding 1 after the remainder keeps the picture non-empty: 1 to 96 wide, 1 to 48 high.
  const std::uint64_t width = 1 + in.next() % 96;
  const std::uint64_t height = 1 + in.next() % 48;
  const std::size_t line_count = in.next() % 4;
  std::vector<SampleLine> lines;
  for (std::size_t j = 0; j < line_count; ++j) {
    SampleLine s;
    // Lines may start up to 8 pixels outside the page or lie wholly beyond it: x runs from -8 to
    // 247 on a page at most 96 wide.
    s.x = in.next() - 8.0;
    s.y = in.next() % 64 - 8.0;
    s.width = in.next() + 0.5 * (in.next() % 2);
    s.height = in.next() % 64;
    s.px_per_em = 6 + in.next() % 40;
    s.bold = in.next() % 2 == 1;
    const std::size_t length = in.next() % 24;
    for (std::size_t k = 0; k < length; ++k) {
      const std::uint8_t c = in.next();
      // Mostly letters and spaces, now and then a combining accent.
      if (c < 200) s.text.push_back(static_cast<char>(c % 4 == 0 ? ' ' : 'a' + c % 26));
      else if (c < 230) base::append_utf8(s.text, U'\u0301');
      else base::append_utf8(s.text, static_cast<char32_t>(0xC0 + c % 64));
    }
    lines.push_back(std::move(s));
  }
  // The rest is the picture, row by row, one grey byte a pixel; a short
  // buffer leaves the remainder white.
  std::vector<std::uint8_t> pixels(width * height * 4, 255);
  for (std::uint64_t p = 0; p < width * height && in.at < bytes.size(); ++p) {
    const std::uint8_t g = in.next();
    pixels[p * 4] = pixels[p * 4 + 1] = pixels[p * 4 + 2] = g;
  }
  const PageImage image{pixels, width, height};
  const auto measured = measure_lines(image, lines, nullptr, nullptr);
  // Results stay parallel to the lines, with an empty entry for a line that could not be measured;
  // the loop uses j for both.
  check(measured.size() == lines.size());
  for (std::size_t j = 0; j < measured.size(); ++j) {
    if (!measured[j]) continue;
    const LineGlyphs& r = *measured[j];
    // Pairs join neighbours, so 4 glyphs give at most 3 pairs; a line without glyphs is let
    // through separately.
    check(r.pairs.size() < r.glyphs.size() || r.glyphs.empty());
    std::u32string text;
    for (std::size_t pos = 0; pos < r.text.size();) text.push_back(base::decode_utf8_lossy(r.text, pos));
    for (const GlyphRaster& g : r.glyphs) {
      check(g.line != nullptr);
      check(g.width > 0 && g.height > 0 && g.left >= 0 && g.top >= 0);
      // A glyph's box is relative to its line's raster and must lie inside it, or reads of the
      // coverage would leave the raster.
      check(static_cast<std::uint64_t>(g.left + g.width) <= g.line->width);
      check(static_cast<std::uint64_t>(g.top + g.height) <= g.line->height);
      check(g.mask.size() == static_cast<std::size_t>(g.width * g.height));
      // The line's raster is placed on the page by x0, and its right edge may not pass the page's.
      check(g.line->x0 + static_cast<double>(g.line->width) <= static_cast<double>(width));
      check(g.px_per_em == lines[j].px_per_em);
      check(std::isfinite(g.ink_left) && std::isfinite(g.ink_right));
      for (std::int64_t r0 = 0; r0 < g.height; ++r0)
        for (std::int64_t c0 = 0; c0 < g.width; ++c0) {
          // Coverage is asked for in raster coordinates, so the box's left and top are added to
          // the position in the mask.
          const float v = glyph_coverage_at(g, g.left + c0, g.top + r0);
          check(v >= 0 && v <= 1);
        }
    }
    for (const GlyphPair& p : r.pairs) check(p.line == j && std::isfinite(p.gap));
  }
}

void trace_outlines_for_testing(std::span<const std::uint8_t> bytes) {
  Reader in{bytes};
  // Ranges from 0 to 31.875; at 0 even empty loops are kept.
  const double min_area = in.next() / 8.0;
  const double ppem = in.next() / 2.0;
  std::vector<CanvasLoop> loops;
  while (in.at < bytes.size() && loops.size() < 16) {
    // A loop has 0 to 63 points, so empty ones and ones with too few points for an area occur.
    CanvasLoop loop(in.next() % 64);
    for (CanvasPoint& p : loop) {
      // Quarter steps from -32 to 31.75 give points between whole pixels and loops on both sides
      // of the origin.
      p.x = (in.next() - 128) / 4.0;
      p.y = (in.next() - 128) / 4.0;
    }
    loops.push_back(std::move(loop));
  }
  // The fmax keeps the scale finite when ppem is 0: it is then 1000, and 20 for a ppem of 50.
  TracingContext context{loops, 0, min_area, ppem, -3, -20, 1000 / std::fmax(ppem, 1)};
  std::size_t outlines = 0;
  while (const auto outline = trace_glyph_outline(context)) {
    ++outlines;
    // Each call moves next past the loop it traced and any it skipped, so next is at least the
    // number of outlines and next - 1 is the loop just traced.
    check(context.next >= outlines && context.next <= loops.size());
    const CanvasLoop& loop = loops[context.next - 1];
    check(outline->size() <= loop.size());
    // Only an empty loop (kept when the minimum area is 0) gives no point.
    check(!outline->empty() || loop.empty());
    // An outline with points needs at least one corner; an empty one has none to offer and counts
    // as fulfilled.
    bool corner = outline->empty();
    for (const TracedPoint& p : *outline) corner = corner || p.corner;
    check(corner);
  }
  // The tracing may end only once all loops are used up, not at the first one it skips.
  check(outlines <= loops.size() && context.next == loops.size());
}

void analyse_glyph_style_for_testing(std::span<const std::uint8_t> bytes) {
  Reader in{bytes};
  const bool with_reference = in.next() % 2 == 1;
  const bool bold = in.next() % 2 == 1;
  // One line raster of fuzzed coverage that every glyph reads.
  auto line = std::make_shared<LineRaster>();
  line->width = 1 + in.next() % 64;
  line->height = 1 + in.next() % 48;
  line->coverage.resize(line->width * line->height);
  line->ink.resize(line->width * line->height);
  // Five levels, 0 to 1 in quarters, so that empty, partial and full coverage all occur often.
  for (float& c : line->coverage) c = static_cast<float>(in.next() % 5) / 4;
  const std::size_t count = in.next() % 40;
  std::vector<GlyphRaster> rasters;
  for (std::size_t i = 0; i < count; ++i) {
    GlyphRaster g;
    g.line = line;
    // The box is not fitted to the raster: left 63 with width 32 reaches column 95 of a raster at
    // most 64 wide, so the analysis must cope with boxes that hang over.
    g.left = in.next() % 64;
    g.top = in.next() % 48;
    g.width = 1 + in.next() % 32;
    g.height = 1 + in.next() % 32;
    g.mask.assign(static_cast<std::size_t>(g.width * g.height), 1);
    g.ink_left = g.left + in.next() / 64.0;
    // Built from ink_left plus a distance of 0 or more, so the ink edges are in order though the
    // width may be 0.
    g.ink_right = g.ink_left + in.next() / 16.0;
    g.baseline_y = g.top + in.next() / 8.0;
    g.px_per_em = 8 + in.next() % 40;
    const std::uint8_t c = in.next();
    // Either a printable ASCII character from 0x21 to 0x7E or one from U+00C0 to U+00FF.
    g.character = c < 200 ? 0x21 + c % 94 : 0xC0 + c % 64;
    rasters.push_back(std::move(g));
  }
  std::vector<GlyphPair> pairs;
  while (in.at < bytes.size() && pairs.size() < 64) {
    GlyphPair p;
    // Read as signed, so gaps can overlap: byte 255 is -1 and gives -4; the range is -512 to 508.
    p.gap = static_cast<double>(static_cast<std::int8_t>(in.next())) * 4;
    p.line = in.next() % 4;
    p.left = 0x21 + in.next() % 94;
    p.right = 0x21 + in.next() % 94;
    p.across_words = in.next() % 3 == 0;
    pairs.push_back(p);
  }
  // The reference is DejaVu Sans when the system has it.
  std::vector<std::uint8_t> font_bytes;
  // Declared outside the branch, like the bytes, so both outlive the reference used in the
  // analysis below.
  std::optional<CheckedFallbackFont> checked;
  if (with_reference) {
    std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    // A file that did not open yields no bytes here; if the check refuses them, the analysis runs
    // without a reference.
    font_bytes.assign(std::istreambuf_iterator<char>(file), {});
    if (auto c = check_fallback_font(font_bytes, "dejavu", 0.928, -0.236, 0.547, 0.729)) checked.emplace(std::move(*c));
  }
  const auto reference = fallback_font_view(checked);
  const auto face = analyse_glyph_style(rasters, pairs, bold, reference ? &*reference : nullptr);
  if (!face) return;
  check(face->base.negrito == bold && !face->font.dados.empty());
  check(face->base.metricas[0] >= 1 && face->base.metricas[1] <= 0);
  check(face->line_variants.size() <= 4 && face->variants.size() <= face->line_variants.size());
  // Each line points to its variant by index, and lines may share one, hence no more variants than
  // lines.
  for (const auto& [l, v] : face->line_variants) check(v < face->variants.size());
  // The font reads back to its glyph list.
  std::u32string ordem;
  for (const BuiltGlyph& g : face->base.ordem) ordem.push_back(static_cast<char32_t>(g.code));
  // Asking for the characters in the order of the glyph list must give one glyph back for each.
  const auto back = read_built_font_glyphs(face->font.dados, ordem);
  check(back.has_value() && back->size() == ordem.size());
}

}  // namespace tolvanesk::motor
