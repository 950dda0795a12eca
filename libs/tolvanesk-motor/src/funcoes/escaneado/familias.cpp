/*
 * Picks the family for a set of measured lines in two stages, arithmetic on widths and heights
 * first and pixels second. choose_catalogue_family drives both: each family gets a height score,
 * the shortlist is built from the scores, and line_match_value compares shortlisted faces with the
 * area. A drawing absent from the MatchContext scores 0 and joins the context's request list when
 * there is one, so the choice is provisional until a later call finds the drawings.
 * CatalogueFamily points into the caller's faces, which must outlive it. A height score implies a
 * regular face, and later steps dereference that face without checking again.
 */
#include "funcoes/escaneado/familias.hpp"

#include "funcoes/correlacao.hpp"
#include "funcoes/servicos_escaneado.hpp"
#include "funcoes/utilidades.hpp"

#include "base/utf8.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tolvanesk::motor {

namespace {

// Compared with the family name exactly, so spelling and case matter. A family not listed here
// loses up to 0.12 in the final score.
constexpr std::array<std::string_view, 14> preferred_families = {
    "Liberation Sans", "Liberation Serif", "Liberation Mono", "Carlito",   "Caladea",
    "Gelasio",         "Selawik",          "DejaVu Sans",     "Roboto",    "Open Sans",
    "Noto Sans",       "Noto Serif",       "TeX Gyre Heros",  "TeX Gyre Cursor"};

// The order matters: is_narrow_face takes the first 26 entries as the lowercase letters.
constexpr std::u32string_view metric_alphabet = U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Halves upwards; only for finite values.
double round_up_half(double v) {
  const double f = std::floor(v);
  return v - f >= 0.5 ? f + 1 : f;
}

// A missing character counts as 0 here, unlike in text_advance_sum, which uses the table's mean.
double width_of(const WidthTable& t, char32_t c) {
  const auto it = t.map.find(c);
  return it == t.map.end() ? 0.0 : it->second;
}

double face_metric(const Face& face, int metric) { return metric == 1 ? face.altura_maiuscula : face.altura_x; }

// A bold line falls back to the regular face when the family has no bold one. The regular pointer
// must not be null.
const Face& face_for_line(const CatalogueFamily& family, const MeasuredLine& line) {
  return line.bold && family.bold != nullptr ? *family.bold : *family.regular;
}

// The strict comparisons also reject NaN coordinates, and they keep the later divisions and the
// logarithm away from zero or negative extents.
bool usable(const MeasuredLine& line) {
  return utf16_length(str_trim_motor(line.text)) > 1 && line.x1 > line.x0 && line.y1 > line.y0;
}

}  // namespace

nlohmann::json drawing_request_json(const DrawingRequest& r) {
  // JSON has no NaN or infinity, so such values are written as null.
  const auto finite = [](double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(); };
  return nlohmann::json{{"base", finite(r.base)},   {"corpo", finite(r.corpo)}, {"fonte", r.fonte},
                        {"largura", r.largura},     {"altura", r.altura},       {"texto", r.texto}};
}

std::vector<CatalogueFamily> catalogue_families(std::span<const Face> faces) {
  std::vector<CatalogueFamily> out;
  for (const Face& f : faces) {
    // Families whose faces are all skipped here never get an entry.
    if (f.italico || f.escaneado == false) continue;
    auto it = std::find_if(out.begin(), out.end(), [&](const CatalogueFamily& c) { return c.name == f.familia; });
    if (it == out.end()) {
      out.push_back(CatalogueFamily{f.familia, nullptr, nullptr});
      // push_back may reallocate, so the iterator has to be taken afresh before it is used below.
      it = out.end() - 1;
    }
    // A reference to the pointer itself, so the assignment below fills the family's slot. A family
    // with bold faces alone keeps a null regular pointer.
    const Face*& slot = f.peso >= 600 ? it->bold : it->regular;
    if (slot == nullptr) slot = &f;
  }
  return out;
}

// Composition makes "e" plus a combining acute one lookup of "é" instead of two widths. Empty text
// gives 0, so callers test the sum before dividing by it.
double text_advance_sum(const WidthTable& table, std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  std::u32string chars;
  if (U_SUCCESS(status) && nfc != nullptr) {
    const icu::UnicodeString composed =
        nfc->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))), status);
    if (U_SUCCESS(status)) {
      for (int32_t i = 0; i < composed.length();) {
        const UChar32 c = composed.char32At(i);
        chars.push_back(static_cast<char32_t>(c));
        // A character outside the basic plane takes two UTF-16 units, so the step depends on the
        // character.
        i += U16_LENGTH(c);
      }
    }
  }
  // Reached when normalisation fails, and harmlessly for empty text; the characters are then
  // measured as they are encoded.
  if (chars.empty()) {
    for (std::size_t pos = 0; pos < text.size();) chars.push_back(base::decode_utf8_lossy(text, pos));
  }
  double sum = 0;
  for (const char32_t c : chars) {
    const auto it = table.map.find(c);
    sum += it == table.map.end() ? table.mean : it->second;
  }
  return sum;
}

bool is_narrow_face(const Face& face) {
  // Written as a negation so that a NaN x-height is turned away along with zero and negative ones.
  if (!(face.altura_x > 0)) return false;
  double sum = 0;
  for (const char32_t c : metric_alphabet.substr(0, 26)) sum += width_of(face.larguras, c);
  // With an x-height of 0.5 em the limit is 0.44 em. Letters the table lacks add 0 and pull the
  // average down.
  return sum / 26 < 0.88 * face.altura_x;
}

// The x-height ratio is taken against the second family, so argument order can matter at the edge:
// 0.5154 against 0.5 is 3.08 % off and fails, while 0.5 against 0.5154 is 2.99 % off and passes. A
// character missing from both tables counts as equal.
bool metric_twins(const CatalogueFamily& chosen, const CatalogueFamily& other) {
  if (chosen.regular == nullptr || other.regular == nullptr) return false;
  const double x = chosen.regular->altura_x;
  if (x == 0 || std::isnan(x)) return false;
  // The negated test makes a NaN or infinite ratio fail.
  if (!(std::abs(x / other.regular->altura_x - 1) <= 0.03)) return false;
  for (const char32_t c : metric_alphabet) {
    if (!(std::abs(width_of(chosen.regular->larguras, c) - width_of(other.regular->larguras, c)) <= 0.01)) return false;
  }
  return true;
}

// 20 families give 3.33, lifted to the floor of 6; 39 give 6.5, rounded up to 7.
std::size_t shortlist_quota(std::size_t families) {
  return std::max<std::size_t>(static_cast<std::size_t>(round_up_half(static_cast<double>(families) / 6)), 6);
}

std::optional<double> family_height_score(const CatalogueFamily& family, std::span<const MeasuredLine> lines) {
  if (family.regular == nullptr) return std::nullopt;
  double sum = 0, weights = 0;
  for (const MeasuredLine& line : lines) {
    if (!usable(line)) continue;
    const Face& face = face_for_line(family, line);
    const double w = text_advance_sum(face.larguras, str_trim_motor(line.text));
    if (w == 0 || std::isnan(w)) continue;
    // Ink width over em width is the size in pixels per em, and the face's height at that size
    // should equal the measured one. Ink of 200 px over 10 em is 20 px per em; an x-height of 0.5
    // then implies 10 px, and against 8 px measured the error is ln 1.25, about 0.223. The
    // logarithm charges too tall and too short by the same ratio equally.
    const double implied = (line.x1 - line.x0) / w * face_metric(face, line.metric);
    const double error = std::abs(std::log(implied / (line.y1 - line.y0)));
    // The cap at 40 units stops one long line from outweighing the rest.
    const double weight = static_cast<double>(std::min<std::size_t>(utf16_length(line.text), 40));
    sum += error * weight;
    weights += weight;
  }
  if (weights == 0) return std::nullopt;
  return sum / weights;
}

std::vector<std::size_t> shortlist_families(std::span<const CatalogueFamily> families,
                                            std::span<const std::optional<double>> scores) {
  std::vector<std::size_t> ranking;
  for (std::size_t i = 0; i < families.size(); ++i) {
    if (i < scores.size() && scores[i]) ranking.push_back(i);
  }
  // Lower scores are better; the stable sort leaves ties in catalogue order.
  std::stable_sort(ranking.begin(), ranking.end(), [&](std::size_t a, std::size_t b) { return *scores[a] < *scores[b]; });
  std::vector<std::size_t> shortlist;
  const auto listed = [&](std::size_t i) { return std::find(shortlist.begin(), shortlist.end(), i) != shortlist.end(); };
  std::size_t quota = shortlist_quota(families.size());
  // Narrow faces and twins of listed families enter without using up quota, so with a quota of 6
  // and two such entries met on the way the list reaches 8. They compete in the pixel stage
  // without crowding out distinct families.
  for (const std::size_t i : ranking) {
    if (quota == 0) break;
    const bool narrow = is_narrow_face(*families[i].regular);
    const bool twin = std::any_of(shortlist.begin(), shortlist.end(),
                                  [&](std::size_t s) { return metric_twins(families[s], families[i]); });
    shortlist.push_back(i);
    if (!narrow && !twin) --quota;
  }
  for (const std::size_t i : ranking) {
    if (listed(i)) continue;
    // The list grows as this walks: a twin added here counts for the rest.
    for (std::size_t k = 0; k < shortlist.size(); ++k) {
      if (metric_twins(families[shortlist[k]], families[i])) {
        shortlist.push_back(i);
        break;
      }
    }
  }
  // Guarantees each of the three classes a candidate if a ranked family has it, taking the best
  // ranked. No duplicate can arise, since an absent class has no member in the list.
  for (const std::string_view classe : {std::string_view("sans"), std::string_view("serif"), std::string_view("mono")}) {
    const bool present = std::any_of(shortlist.begin(), shortlist.end(),
                                     [&](std::size_t s) { return families[s].regular->classe == classe; });
    if (present) continue;
    for (const std::size_t i : ranking) {
      if (families[i].regular->classe == classe) {
        shortlist.push_back(i);
        break;
      }
    }
  }
  return shortlist;
}

double line_match_value(const Face& face, const MeasuredLine& line, MatchContext& context) {
  const std::string text(str_trim_motor(line.text));
  const double w = text_advance_sum(face.larguras, text);
  if (w == 0 || std::isnan(w) || line.y1 - line.y0 < 3 || line.x1 - line.x0 < 4) return 0;
  const double scale = (line.x1 - line.x0) / w;
  // The box extends past the measured letters to make room for ascenders and descenders. At 20 px
  // per em, y0 = 100 and y1 = 110 give top 91 and bottom 116, so the drawing is 25 px high with
  // its baseline at 19.
  const double top = round_up_half(line.y0 - 0.45 * scale);
  const double bottom = round_up_half(line.y1 + 0.3 * scale);
  const double width = round_up_half(line.x1 - line.x0);
  const double height = bottom - top;
  // Must precede the casts below, because converting a NaN or out-of-range double to an integer is
  // undefined. The area limit bounds the drawing asked for.
  if (!std::isfinite(width) || !std::isfinite(height) || height < 4 || width < 4 || width * height > 64000000.0) return 0;
  const auto W = static_cast<std::uint64_t>(width), H = static_cast<std::uint64_t>(height);
  const DrawingRequest key{face.chave, text, scale, W, H, line.y1 - top};
  // Doubles are compared exactly, so a drawing has to come back with the same size and baseline
  // values that were requested.
  const auto found = std::find_if(context.drawings.begin(), context.drawings.end(), [&](const DrawingEntry& d) {
    return d.fonte == key.fonte && d.texto == key.texto && d.corpo == key.corpo && d.largura == key.largura &&
           d.altura == key.altura && d.base == key.base;
  });
  if (found == context.drawings.end()) {
    if (context.requests != nullptr &&
        std::find(context.requests->begin(), context.requests->end(), key) == context.requests->end()) {
      context.requests->push_back(key);
    }
    return 0;
  }
  // The size check protects the y * W + x indexing below.
  if (!found->bitmap || found->bitmap->size() != W * H) return 0;
  // Tall boxes are reduced to about 40 rows: a height of 100 gives cells of 2.5 px, while one of
  // 40 or less keeps cells of 1 px.
  const double d = std::max(height / 40, 1.0);
  const auto gw = static_cast<std::size_t>(std::max(round_up_half(width / d), 4.0));
  const auto gh = static_cast<std::size_t>(std::max(round_up_half(height / d), 4.0));
  const std::vector<std::size_t> columns = index_buckets(0, static_cast<long long>(W), d, gw);
  const std::vector<std::size_t> rows = index_buckets(0, static_cast<long long>(H), d, gh);
  const std::span<const std::uint8_t> bitmap = *found->bitmap;
  const std::vector<float> drawing =
      cell_density_grid([&](std::size_t x, std::size_t y) { return bitmap[y * W + x] != 0; }, gw, gh, columns, rows);
  // Shifts are about half a cell: cells of 3 px give s = 2, so the page is tried at 0, ±2 and ±4
  // px vertically and 0 and ±2 px horizontally. This absorbs small errors in the measured
  // position.
  const auto s = static_cast<std::int64_t>(std::max(round_up_half(d * 0.5), 1.0));
  const auto x0 = static_cast<std::int64_t>(line.x0), t0 = static_cast<std::int64_t>(top);
  double best = -1;
  for (const std::int64_t dy : {-2 * s, -s, std::int64_t{0}, s, 2 * s}) {
    for (const std::int64_t dx : {-s, std::int64_t{0}, s}) {
      // Uses the same buckets as the drawing's grid, so cells correspond one to one in the
      // correlation.
      const std::vector<float> page = cell_density_grid(
          [&](std::size_t x, std::size_t y) {
            return is_ink_pixel(context.image.pixels, context.image.width, context.image.height, context.threshold,
                                x0 + dx + static_cast<std::int64_t>(x), t0 + dy + static_cast<std::int64_t>(y));
          },
          gw, gh, columns, rows);
      best = std::max(best, pearson_correlation(page, drawing));
    }
  }
  return best;
}

FamilyChoice choose_catalogue_family(std::span<const CatalogueFamily> families, std::span<const MeasuredLine> lines,
                                     MatchContext& context) {
  FamilyChoice out;
  // Set before the early return, so sizes has one entry a line even when no family is found.
  out.sizes.assign(lines.size(), std::nullopt);
  std::vector<std::optional<double>> scores;
  scores.reserve(families.size());
  for (const CatalogueFamily& f : families) scores.push_back(family_height_score(f, lines));
  const std::vector<std::size_t> shortlist = shortlist_families(families, scores);
  if (shortlist.empty()) return out;

  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (usable(lines[i])) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return utf16_length(lines[a].text) > utf16_length(lines[b].text); });
  // Three lines at most bound the work, since each costs one drawing a shortlisted face and 15
  // comparisons.
  order.resize(std::min<std::size_t>(order.size(), 3));
  double units = 0;
  for (const std::size_t i : order) units += static_cast<double>(utf16_length(str_trim_motor(lines[i].text)));

  double best = -std::numeric_limits<double>::infinity();
  for (const std::size_t f : shortlist) {
    const CatalogueFamily& family = families[f];
    double matches = 0;
    for (const std::size_t i : order) matches += line_match_value(face_for_line(family, lines[i]), lines[i], context);
    const bool preferred =
        std::find(preferred_families.begin(), preferred_families.end(), family.name) != preferred_families.end();
    // The penalty fades as evidence grows: up to 24 characters it is the full 0.12, at 48 it is
    // 0.06.
    const double catalogue_penalty = preferred ? 0 : 0.12 * std::min(24 / std::max(units, 1.0), 1.0);
    const double narrow_penalty = is_narrow_face(*family.regular) ? 0.1 : 0;
    // A mean match of 0.8, a height score of 0.1 and an unlisted family over 48 characters give
    // 0.8 - 0.05 - 0.06 = 0.69; a narrow face would drop to 0.59.
    const double final_score = matches / static_cast<double>(std::max<std::size_t>(order.size(), 1)) -
                               0.5 * *scores[f] - catalogue_penalty - narrow_penalty;
    // Strict, so on a tie the family earlier in the shortlist stays.
    if (final_score > best) {
      best = final_score;
      out.family = f;
    }
  }
  // Still unset if no final score exceeded negative infinity, as with infinite or NaN height
  // scores.
  if (!out.family) out.family = shortlist.front();
  const CatalogueFamily& chosen = families[*out.family];
  // Sizes cover all lines with a width, including those too short to take part in the choice.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double w = text_advance_sum(face_for_line(chosen, lines[i]).larguras, str_trim_motor(lines[i].text));
    if (w != 0 && lines[i].x1 > lines[i].x0) out.sizes[i] = (lines[i].x1 - lines[i].x0) / w;
  }
  return out;
}

nlohmann::json face_summary_json(const Face& face) {
  nlohmann::json widths = nlohmann::json::array();
  for (const auto& [c, w] : face.larguras.pairs) {
    std::string ch;
    base::append_utf8(ch, c);
    widths.push_back(nlohmann::json::array({ch, std::isfinite(w) ? nlohmann::json(w) : nlohmann::json()}));
  }
  return nlohmann::json{{"chave", face.chave}, {"larguras", std::move(widths)}};
}

// The bytes must belong to this face, since its own metrics are passed along with them. A failed
// check gives no reason to the caller.
std::optional<CheckedFallbackFont> face_font_source(const Face& face, std::span<const std::uint8_t> bytes) {
  auto checked = check_fallback_font(bytes, face.chave, face.ascendente, face.descendente, face.altura_x,
                                     face.altura_maiuscula);
  if (!checked) return std::nullopt;
  return std::move(*checked);
}

}  // namespace tolvanesk::motor
