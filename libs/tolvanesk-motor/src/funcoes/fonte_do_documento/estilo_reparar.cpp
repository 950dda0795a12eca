/*
 * Completes a set of glyphs traced from a document by borrowing from a reference font. One step
 * restores a colon that lost a dot, another builds characters that are absent, and a third gives
 * the digits one advance when the traced ones nearly agree. All three edit the same ordem list in
 * place, while TracedTable tells traced glyphs from added ones. Digits are evened out only if they
 * are already in ordem, so synthesise_missing has to run before equal_digit_advances for borrowed
 * digits to be covered.
 */
#include "funcoes/fonte_do_documento/estilo_etapas.hpp"
#include "funcoes/escaneado/auxiliares.hpp"
#include "funcoes/fonte_do_documento/numeros.hpp"
#include "funcoes/fonte_do_documento/truetype.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

namespace tolvanesk::motor {

namespace {

// Linear search by code, null when absent. The pointer goes into the vector, so it must not be
// used after ordem grows.
BuiltGlyph* find_glyph(std::vector<BuiltGlyph>& ordem, char32_t ch) {
  for (BuiltGlyph& g : ordem)
    if (g.code == static_cast<std::uint32_t>(ch)) return &g;
  return nullptr;
}

// The space and the no-break space enter here, since synthesise_missing drops white space that
// comes from the needed text.
std::u32string repertoire_chars() {
  std::u32string out;
  for (char32_t c = 0x20; c <= 0x7E; ++c) out.push_back(c);
  out += U"ÀÁÂÃÄÇÈÉÊËÌÍÎÏÑÒÓÔÕÖÙÚÛÜàáâãäçèéêëìíîïñòóôõöùúûüÿ";
  out += U"ºª§°€£¢¥–—‘’“”‚„…•·×÷±¹²³½¼¾¿¡«»©®™";
  out.push_back(U'\u00A0');
  return out;
}

// Splits a character through ICU's NFD form: U'ç' gives U'c' and U+0327, a plain letter gives
// itself. An ICU failure returns the character undivided, which sends synthesise_missing to the
// whole reference glyph.
std::u32string canonical_decomposition(char32_t ch) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  std::u32string out;
  if (U_FAILURE(status)) return std::u32string(1, ch);
  const icu::UnicodeString decomposed = nfd->normalize(icu::UnicodeString(static_cast<UChar32>(ch)), status);
  if (U_FAILURE(status)) return std::u32string(1, ch);
  for (std::int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
  return out;
}

// Marks that may be combined with a document letter. A letter with another mark, such as U+0328,
// is copied whole from the reference.
bool composing_mark(char32_t c) { return (c >= 0x300 && c <= 0x308) || (c >= 0x30A && c <= 0x30C) || c == 0x327; }

// Shoelace area per contour, in contour order so that results pair by index. The absolute value
// makes the winding direction irrelevant; control points count as corners, so curved shapes get an
// approximate area.
std::vector<double> contour_areas(std::span<const GlyphContour> outline) {
  std::vector<double> out;
  for (const GlyphContour& c : outline) {
    double sum = 0;
    for (std::size_t k = 0; k < c.size(); ++k) sum += c[k].x * c[(k + 1) % c.size()].y - c[k].y * c[(k + 1) % c.size()].x;
    out.push_back(std::fabs(0.5 * sum));
  }
  return out;
}

GlyphBounds contour_bounds(const GlyphContour& c) { return glyph_bounds(std::span<const GlyphContour>(&c, 1)); }

}  // namespace

// Drops specks: with largest at 10000, a contour of 1600 stays and one of 1400 goes. The lists
// pair by index, and entries beyond the shorter one are left out.
std::vector<GlyphContour> keep_large_contours(std::span<const GlyphContour> contours, std::span<const double> measures,
                                              double largest) {
  std::vector<GlyphContour> kept;
  const std::size_t n = std::min(contours.size(), measures.size());
  for (std::size_t i = 0; i < n; ++i)
    if (measures[i] >= 0.15 * largest) kept.push_back(contours[i]);
  return kept;
}

// Rebuilds a colon of which only one dot was captured. The scaled reference gives the distance
// between the dots, and the surviving dot is duplicated that far up or down. Without a colon on
// either side, nothing changes.
void repair_colon(std::vector<BuiltGlyph>& ordem, const ReferenceFont& reference, const StyleScales& scales) {
  auto ref = reference.glyph_outline(U':');
  if (!ref) return;
  // Only the vertical centres are read below, so x takes the plain factor 1000.
  const std::vector<GlyphContour> scaled = scale_outline(std::move(*ref), 1000, class_scale(scales, U':') * 1000);
  std::vector<double> centres;
  for (const GlyphContour& c : scaled)
    if (const GlyphBounds b = contour_bounds(c); b.has_points) centres.push_back((b.y_min + b.y_max) / 2);
  std::sort(centres.begin(), centres.end());
  BuiltGlyph* colon = find_glyph(ordem, U':');
  if (colon == nullptr || centres.size() < 2) return;
  const GlyphBounds box = glyph_bounds(colon->contours);
  if (!box.has_points) return;
  const double c0 = centres.front(), c1 = centres.back(), d = c1 - c0;
  // A whole colon is about as tall as the dot distance plus one dot, whose size is taken from the
  // box width. With d = 400 and width 100, two contours spanning more than 300 count as complete.
  if (count_outer_contours(colon->contours) >= 2 && box.y_max - box.y_min >= 0.6 * (d + (box.x_max - box.x_min)))
    return;
  const auto areas = contour_areas(colon->contours);
  const double largest = areas.empty() ? 0 : *std::max_element(areas.begin(), areas.end());
  std::vector<GlyphContour> kept = keep_large_contours(colon->contours, areas, largest);
  const GlyphBounds kb = glyph_bounds(kept);
  if (!kb.has_points) return;
  const double yc = (kb.y_min + kb.y_max) / 2;
  // The remaining dot is matched to the nearer reference dot: with centres at 50 and 450, a dot at
  // 60 is the lower one and its copy goes 400 up.
  const double shift = std::fabs(yc - c0) <= std::fabs(yc - c1) ? d : -d;
  std::vector<GlyphContour> copy = shift_outline(kept, 0, shift);
  kept.insert(kept.end(), std::make_move_iterator(copy.begin()), std::make_move_iterator(copy.end()));
  colon->contours = std::move(kept);
}

// Adds the wanted characters that ordem lacks. An accented letter is preferably made from the
// document's own base letter and the reference's mark; otherwise the whole reference glyph is
// scaled in. A character the reference cannot supply stays absent.
void synthesise_missing(std::vector<BuiltGlyph>& ordem, const TracedTable& table, const ReferenceFont& reference,
                        const StyleScales& scales, double xh, double ch, std::u32string_view needed) {
  std::u32string wanted = repertoire_chars();
  for (const char32_t c : needed) {
    // Only characters that draw: white space and controls have no glyph to make.
    if (c <= 0x20 || wanted.find(c) != std::u32string::npos || u_isUWhiteSpace(static_cast<UChar32>(c))) continue;
    wanted.push_back(c);
  }
  for (const char32_t c : wanted) {
    if (find_glyph(ordem, c) != nullptr) continue;
    const auto r = reference_outline(&reference, c);
    const double k = class_scale(scales, c) * scales.width;
    const double kv = class_scale(scales, c);
    const std::u32string parts = canonical_decomposition(c);
    const char32_t b = parts.empty() ? c : parts[0];
    const bool upper = u_charType(static_cast<UChar32>(c)) == U_UPPERCASE_LETTER;
    bool made = false;
    const BuiltGlyph* base = find_glyph(ordem, b);
    // The base must be in the table too: if ordem holds it only as a borrowed glyph, the whole
    // reference glyph is used instead.
    if (base != nullptr && table.find(b) != nullptr && r && parts.size() == 2 &&
        (composing_mark(parts[0]) || composing_mark(parts[1]))) {
      const bool cedilla = parts[0] == 0x327 || parts[1] == 0x327;
      const double ref_height = (upper ? reference.cap_height : reference.x_height) * 1000;
      std::vector<GlyphContour> marks, ref_base;
      for (const GlyphContour& contour : *r) {
        (contour_matching(contour, ref_height, cedilla ? 1 : 0) ? marks : ref_base).push_back(contour);
      }
      const double doc_height = upper ? ch : xh;
      std::vector<GlyphContour> doc_base;
      for (const GlyphContour& contour : base->contours) {
        // The dotless stem: the dot of the document's i stays out.
        if ((b == U'i' || b == U'j') && (contour.empty() || !contour_below(contour, doc_height))) continue;
        doc_base.push_back(contour);
      }
      const GlyphBounds mb = glyph_bounds(marks), rb = glyph_bounds(ref_base), db = glyph_bounds(doc_base);
      if (mb.has_points && rb.has_points && db.has_points) {
        const double mark_centre = (mb.x_min + mb.x_max) / 2;
        // Centring the mark on x = 0 keeps the scaling from moving it sideways. It then goes to
        // the document base's centre plus the scaled reference offset: centre 260, offset 20 and k
        // = 0.9 give 278.
        std::vector<GlyphContour> placed = shift_outline(std::move(marks), -mark_centre, 0);
        placed = scale_outline(std::move(placed), k, kv);
        placed = shift_outline(std::move(placed),
                               (db.x_min + db.x_max) / 2 + (mark_centre - (rb.x_min + rb.x_max) / 2) * k, 0);
        doc_base.insert(doc_base.end(), std::make_move_iterator(placed.begin()), std::make_move_iterator(placed.end()));
        // Read first, because base points into the list that set_ordem_glyph changes.
        const double advance = base->advance;
        set_ordem_glyph(ordem, static_cast<std::uint32_t>(c), std::move(doc_base), advance);
        made = true;
      }
    }
    if (made) continue;
    if (const auto m = reference.glyph_metrics(c); r && m)
      set_ordem_glyph(ordem, static_cast<std::uint32_t>(c), scale_outline(*r, k, kv), m->advance * 1000 * k);
  }
}

// Needs at least two traced digits, each within 5 % of their median: 550, 556 and 560 all become
// 556. One digit outside that range leaves the whole set untouched, as in fonts with proportional
// figures.
void equal_digit_advances(std::vector<BuiltGlyph>& ordem, const TracedTable& table) {
  constexpr std::u32string_view digits = U"0123456789";
  std::vector<double> advances;
  for (const char32_t d : digits)
    if (table.find(d) != nullptr)
      if (const BuiltGlyph* g = find_glyph(ordem, d)) advances.push_back(g->advance);
  if (advances.size() < 2) return;
  const double a = median(advances);
  if (!std::all_of(advances.begin(), advances.end(), [&](double v) { return std::fabs(v - a) <= 0.05 * a; })) return;
  for (const char32_t d : digits) {
    BuiltGlyph* g = find_glyph(ordem, d);
    if (g == nullptr) continue;
    // A borrowed digit is centred in the new advance, a traced one keeps its measured position.
    // With a = 556 and ink from 40 to 500, the shift is 96 / 2 - 40 = 8.
    if (table.find(d) == nullptr) {
      const GlyphBounds b = glyph_bounds(g->contours);
      const double shift = b.has_points ? (a - (b.x_max - b.x_min)) / 2 - b.x_min : 0;
      g->contours = shift_outline(std::move(g->contours), shift, 0);
    }
    g->advance = a;
  }
}

}  // namespace tolvanesk::motor
