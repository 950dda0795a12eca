#include "funcoes/escaneado/auxiliares.hpp"

#include "funcoes/assinatura/fontes_da_pagina.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <cmath>

namespace tolvanesk::motor {

namespace fonts = varnosta::fonts;

namespace {

std::string one_char(char32_t c) {
  std::string out;
  base::append_utf8(out, c);
  return out;
}

}  // namespace

std::optional<std::uint32_t> single_code_of_char(const fonts::PdfFont& font, char32_t c) {
  const std::optional<std::string> bytes = fonts::encode_text_for_font(font, one_char(c));
  if (!bytes) return std::nullopt;
  const std::vector<fonts::CharCode> codes = fonts::split_char_codes(font, *bytes);
  if (codes.size() != 1) return std::nullopt;
  return codes.front().code;
}

std::optional<std::uint32_t> drawable_glyph(const FontWithCharacterMap& font, char32_t c) {
  if (!font.glyph) return std::nullopt;
  if (const auto g = font.glyph(static_cast<std::uint32_t>(c))) return g;
  const std::optional<std::uint32_t> code = font.font != nullptr ? single_code_of_char(*font.font, c) : std::nullopt;
  if (!code) return std::nullopt;
  if (const auto g = font.glyph(0xF000 + *code)) return g;
  return font.glyph(*code);
}

bool font_can_draw_char(const FontWithCharacterMap& font, char32_t c) {
  const std::optional<std::uint32_t> g = drawable_glyph(font, c);
  return g && *g != 0;
}

std::optional<char32_t> ChainedCharRanges::step() {
  while (!ended) {
    if (range >= ranges.size()) {
      ended = true;
      break;
    }
    const auto& r = ranges[range];
    if (!r || r->first > r->second) {
      ++range;
      at.reset();
      continue;
    }
    char32_t c = at.value_or(r->first);
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xE000;
    if (c > r->second) {
      ++range;
      at.reset();
      continue;
    }
    if (c == r->second) {
      ++range;
      at.reset();
    } else {
      at = c == 0xD7FF ? char32_t{0xE000} : c + 1;
    }
    return c;
  }
  return std::nullopt;
}

std::optional<char32_t> next_drawable_char(ChainedCharRanges& ranges, const FontWithCharacterMap& font) {
  while (const auto c = ranges.step()) {
    if (font_can_draw_char(font, *c)) return c;
  }
  return std::nullopt;
}

bool char_name_in_set(const std::unordered_set<std::string>& names, char32_t c) {
  const std::string_view name = glyph_name_of_char(c);
  return !name.empty() && names.contains(std::string(name));
}

std::optional<char32_t> next_named_char(ChainedCharRanges& ranges, const std::unordered_set<std::string>& names) {
  while (const auto c = ranges.step()) {
    if (char_name_in_set(names, *c)) return c;
  }
  return std::nullopt;
}

bool font_covers_char(const FontSummary& summary, char32_t c) {
  if (summary.covered.contains(c)) return true;
  return summary.font != nullptr && fonts::encode_text_for_font(*summary.font, one_char(c)).has_value();
}

std::optional<TextBlockDrawing> find_matching_drawing(std::vector<std::optional<TextBlockDrawing>>& drawings,
                                                      std::size_t& consumed, std::uint8_t kind, const ItemBox& box) {
  while (consumed < drawings.size()) {
    std::optional<TextBlockDrawing>& d = drawings[consumed++];
    if (!d) continue;
    bool near = d->kind == kind;
    for (std::size_t k = 0; near && k < 4; ++k) near = std::fabs(d->box[k] - box[k]) < 1;
    std::optional<TextBlockDrawing> taken = std::move(d);
    d.reset();
    if (near) return taken;
  }
  return std::nullopt;
}

bool is_candidate_item(std::span<const TextBlockItem> items, std::span<const std::size_t> excluded,
                       std::span<const std::uint8_t> flags, std::size_t index) {
  return items[index].kind != 3 && std::find(excluded.begin(), excluded.end(), index) == excluded.end() &&
         index < flags.size() && flags[index] != 0;
}

std::vector<std::size_t> collect_candidate_indexes(std::span<const TextBlockItem> items,
                                                   std::span<const std::size_t> excluded,
                                                   std::span<const std::uint8_t> flags, std::size_t first,
                                                   std::size_t last) {
  std::vector<std::size_t> out;
  for (std::size_t i = first; i < last && i < items.size(); ++i) {
    if (is_candidate_item(items, excluded, flags, i)) out.push_back(i);
  }
  return out;
}

bool covers_box_within_tolerance(std::span<const TextBlockItem> items, std::size_t index, const ItemBox& p,
                                 const TextBlockItem& q) {
  const ItemBox& r = items[index].box;
  return items[index].kind == 3 && r[0] <= p[0] + 2 && r[2] >= p[2] - 2 && r[1] <= p[1] + 1 && r[3] >= p[3] - 1 &&
         r[1] > q.box[1] - 1;
}

namespace {

double rounded(double v) {
  if (!std::isfinite(v)) return v;
  const double t = std::trunc(v);
  return v - t >= 0.5 ? t + 1 : t;
}

// The lesser and greater of two, a NaN on either side winning.
double least(double a, double b) { return std::isnan(a) || std::isnan(b) ? std::nan("") : std::min(a, b); }
double greatest(double a, double b) { return std::isnan(a) || std::isnan(b) ? std::nan("") : std::max(a, b); }

}  // namespace

std::optional<ItemBox> points_bounding_box(std::span<const OutlinePoint> points) {
  if (points.empty()) return std::nullopt;
  ItemBox b{rounded(points[0].x), rounded(points[0].y), rounded(points[0].x), rounded(points[0].y)};
  for (const OutlinePoint& p : points.subspan(1)) {
    const double x = rounded(p.x), y = rounded(p.y);
    b = {least(b[0], x), least(b[1], y), greatest(b[2], x), greatest(b[3], y)};
  }
  return b;
}

bool contour_below(const GlyphContour& contour, double reference) {
  const auto b = points_bounding_box(contour);
  return (b ? (*b)[1] : 0.0) < 0.9 * reference;
}

bool contour_matching(const GlyphContour& contour, double reference, int mode) {
  const auto b = points_bounding_box(contour);
  if (mode == 1) return b && (*b)[3] <= 30;
  return (b ? (*b)[1] : 0.0) >= 0.8 * reference;
}

std::optional<GlyphContour> first_contour_below(std::span<const GlyphContour> contours, double reference) {
  for (const GlyphContour& c : contours) {
    if (contour_below(c, reference)) return c;
  }
  return std::nullopt;
}

std::optional<GlyphContour> first_contour_matching(std::span<const GlyphContour> contours, double reference, int mode) {
  for (const GlyphContour& c : contours) {
    if (contour_matching(c, reference, mode)) return c;
  }
  return std::nullopt;
}

std::optional<GlyphContour> first_contour_not_matching(std::span<const GlyphContour> contours, double reference,
                                                       int mode) {
  for (const GlyphContour& c : contours) {
    if (!contour_matching(c, reference, mode)) return c;
  }
  return std::nullopt;
}

}  // namespace tolvanesk::motor
