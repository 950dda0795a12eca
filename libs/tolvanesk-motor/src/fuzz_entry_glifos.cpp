#include "tolvanesk-motor/fuzz_entry_glifos.hpp"

#include "funcoes/fonte_do_documento/contorno.hpp"
#include "funcoes/fonte_do_documento/imagem.hpp"

#include <base/utf8.hpp>

#include <cmath>
#include <cstdlib>
#include <string>

namespace tolvanesk::motor {

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  std::uint8_t next() { return at < bytes.size() ? bytes[at++] : 0; }
};

}  // namespace

void glyph_rasters_for_testing(std::span<const std::uint8_t> bytes) {
  Reader in{bytes};
  const std::uint64_t width = 1 + in.next() % 96;
  const std::uint64_t height = 1 + in.next() % 48;
  const std::size_t line_count = in.next() % 4;
  std::vector<SampleLine> lines;
  for (std::size_t j = 0; j < line_count; ++j) {
    SampleLine s;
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
  check(measured.size() == lines.size());
  for (std::size_t j = 0; j < measured.size(); ++j) {
    if (!measured[j]) continue;
    const LineGlyphs& r = *measured[j];
    check(r.pairs.size() < r.glyphs.size() || r.glyphs.empty());
    std::u32string text;
    for (std::size_t pos = 0; pos < r.text.size();) text.push_back(base::decode_utf8_lossy(r.text, pos));
    for (const GlyphRaster& g : r.glyphs) {
      check(g.line != nullptr);
      check(g.width > 0 && g.height > 0 && g.left >= 0 && g.top >= 0);
      check(static_cast<std::uint64_t>(g.left + g.width) <= g.line->width);
      check(static_cast<std::uint64_t>(g.top + g.height) <= g.line->height);
      check(g.mask.size() == static_cast<std::size_t>(g.width * g.height));
      check(g.line->x0 + static_cast<double>(g.line->width) <= static_cast<double>(width));
      check(g.px_per_em == lines[j].px_per_em);
      check(std::isfinite(g.ink_left) && std::isfinite(g.ink_right));
      for (std::int64_t r0 = 0; r0 < g.height; ++r0)
        for (std::int64_t c0 = 0; c0 < g.width; ++c0) {
          const float v = glyph_coverage_at(g, g.left + c0, g.top + r0);
          check(v >= 0 && v <= 1);
        }
    }
    for (const GlyphPair& p : r.pairs) check(p.line == j && std::isfinite(p.gap));
  }
}

void trace_outlines_for_testing(std::span<const std::uint8_t> bytes) {
  Reader in{bytes};
  const double min_area = in.next() / 8.0;
  const double ppem = in.next() / 2.0;
  std::vector<CanvasLoop> loops;
  while (in.at < bytes.size() && loops.size() < 16) {
    CanvasLoop loop(in.next() % 64);
    for (CanvasPoint& p : loop) {
      p.x = (in.next() - 128) / 4.0;
      p.y = (in.next() - 128) / 4.0;
    }
    loops.push_back(std::move(loop));
  }
  TracingContext context{loops, 0, min_area, ppem, -3, -20, 1000 / std::fmax(ppem, 1)};
  std::size_t outlines = 0;
  while (const auto outline = trace_glyph_outline(context)) {
    ++outlines;
    check(!outline->empty());
    check(context.next >= outlines && context.next <= loops.size());
    check(outline->size() <= loops[context.next - 1].size());
    bool corner = false;
    for (const TracedPoint& p : *outline) corner = corner || p.corner;
    check(corner);
  }
  check(outlines <= loops.size() && context.next == loops.size());
}

}  // namespace tolvanesk::motor
