#include "funcoes/escaneado/area.hpp"

#include "funcoes/escaneado/texto.hpp"
#include "funcoes/fonte_do_documento/mod.hpp"
#include "funcoes/fonte_do_documento/numeros.hpp"
#include "funcoes/utilidades.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

namespace tolvanesk::motor {

namespace {

double colour_luma(const Cor& c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

struct Rect {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The shortest run of ink that is a rule: the least whole length at least
// `floor` (and at least 1); past `longest` when none can be.
std::uint64_t least_rule_length(double floor, std::uint64_t longest) {
  if (!(floor <= static_cast<double>(longest))) return longest + 1;
  if (!(floor > 1)) return 1;
  return static_cast<std::uint64_t>(std::ceil(floor));
}

// Marks in `rule` every run of set pixels of `ink` (0 or 1) along rows at
// least `floor` long, and adds each run to `rules` as a one-row rectangle;
// answers whether there was one.
bool mark_row_rules(const std::vector<std::uint8_t>& ink, std::vector<std::uint8_t>& rule, std::vector<Rect>& rules,
                    std::uint64_t rw, std::uint64_t rh, double floor) {
  const std::uint64_t least = least_rule_length(floor, rw);
  if (least > rw) return false;
  bool found = false;
  for (std::uint64_t y = 0; y < rh; ++y) {
    const std::uint8_t* in = ink.data() + y * rw;
    for (std::uint64_t i = 0; i < rw;) {
      const void* one = std::memchr(in + i, 1, rw - i);
      if (one == nullptr) break;
      const auto start = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(one) - in);
      const void* zero = std::memchr(in + start, 0, rw - start);
      const std::uint64_t end = zero == nullptr ? rw : static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(zero) - in);
      if (end - start >= least) {
        std::fill(rule.begin() + static_cast<std::ptrdiff_t>(y * rw + start),
                  rule.begin() + static_cast<std::ptrdiff_t>(y * rw + end), std::uint8_t{1});
        rules.push_back(Rect{static_cast<std::int64_t>(start), static_cast<std::int64_t>(y), static_cast<std::int64_t>(end),
                             static_cast<std::int64_t>(y) + 1});
        found = true;
      }
      i = end;
    }
  }
  return found;
}

// The same down the columns, read row by row with each column's run so far;
// each run is a one-column rectangle of `rules`.
bool mark_column_rules(const std::vector<std::uint8_t>& ink, std::vector<std::uint8_t>& rule, std::vector<Rect>& rules,
                       std::uint64_t rw, std::uint64_t rh, double floor) {
  const std::uint64_t least = least_rule_length(floor, rh);
  if (least > rh) return false;
  if (least == 1) {
    std::uint8_t any = 0;
    for (std::size_t i = 0; i < ink.size(); ++i) {
      rule[i] |= ink[i];
      any |= ink[i];
    }
    return any != 0;
  }
  std::vector<std::uint32_t> run(rw, 0);
  bool found = false;
  for (std::uint64_t y = 0; y <= rh; ++y) {
    const std::uint8_t* in = y < rh ? ink.data() + y * rw : nullptr;
    std::uint32_t ended = in == nullptr ? 1 : 0;
    for (std::uint64_t x = 0; in != nullptr && x < rw; ++x) ended |= (in[x] == 0 ? 1u : 0u) & (run[x] >= least ? 1u : 0u);
    if (ended != 0) {
      for (std::uint64_t x = 0; x < rw; ++x) {
        if ((in != nullptr && in[x] != 0) || run[x] < least) continue;
        for (std::uint64_t j = y - run[x]; j < y; ++j) rule[j * rw + x] = 1;
        rules.push_back(Rect{static_cast<std::int64_t>(x), static_cast<std::int64_t>(y - run[x]), static_cast<std::int64_t>(x) + 1,
                             static_cast<std::int64_t>(y)});
        found = true;
      }
    }
    if (in == nullptr) break;
    for (std::uint64_t x = 0; x < rw; ++x) run[x] = (run[x] + 1) * in[x];
  }
  return found;
}

// One-row (or one-column) runs joined into rectangles: a run that touches
// the last rectangle's far edge and overlaps its span grows it. Runs come in
// scan order, so a rule a few pixels thick becomes one rectangle.
std::vector<Rect> join_runs(std::vector<Rect> runs, bool along_rows) {
  if (!along_rows) {
    std::stable_sort(runs.begin(), runs.end(), [](const Rect& a, const Rect& b) { return a.x0 < b.x0; });
  }
  std::vector<Rect> out;
  for (const Rect& r : runs) {
    bool joined = false;
    for (Rect& o : out) {
      const bool next = along_rows ? r.y0 == o.y1 && r.x0 < o.x1 && r.x1 > o.x0 : r.x0 == o.x1 && r.y0 < o.y1 && r.y1 > o.y0;
      if (!next) continue;
      o = Rect{std::min(o.x0, r.x0), std::min(o.y0, r.y0), std::max(o.x1, r.x1), std::max(o.y1, r.y1)};
      joined = true;
      break;
    }
    if (!joined) out.push_back(r);
  }
  return out;
}

// `a` less `b`: the parts above and below `b`, then those to its left and
// right, none when `b` covers `a`.
void subtract(const Rect& a, const Rect& b, std::vector<Rect>& out) {
  if (b.x1 <= a.x0 || b.x0 >= a.x1 || b.y1 <= a.y0 || b.y0 >= a.y1) {
    out.push_back(a);
    return;
  }
  if (b.y0 > a.y0) out.push_back(Rect{a.x0, a.y0, a.x1, b.y0});
  if (b.y1 < a.y1) out.push_back(Rect{a.x0, b.y1, a.x1, a.y1});
  const std::int64_t y0 = std::max(a.y0, b.y0), y1 = std::min(a.y1, b.y1);
  if (b.x0 > a.x0) out.push_back(Rect{a.x0, y0, b.x0, y1});
  if (b.x1 < a.x1) out.push_back(Rect{b.x1, y0, a.x1, y1});
}

}  // namespace

std::optional<std::vector<CaixaNaPagina>> paper_pieces(const AreaImage& image, const LinePixelBox& line, const Cor& tinta,
                                                       const Cor& papel, double escala, const CaixaNaPagina& caixa) {
  const double m = 1.5 * escala;
  const double fx0 = std::max(0.0, std::floor(line.left - m));
  const double fy0 = std::max(0.0, std::floor(line.top - m));
  const double fx1 = std::min(static_cast<double>(image.width), std::ceil(line.left + line.width + m));
  const double fy1 = std::min(static_cast<double>(image.height), std::ceil(line.top + line.height + m));
  if (!(fx1 - fx0 >= 2) || !(fy1 - fy0 >= 2)) return std::nullopt;
  const auto x0 = static_cast<std::uint64_t>(fx0), y0 = static_cast<std::uint64_t>(fy0);
  const std::uint64_t rw = static_cast<std::uint64_t>(fx1) - x0, rh = static_cast<std::uint64_t>(fy1) - y0;

  const double lp = colour_luma(papel), mid = (colour_luma(tinta) + lp) / 2;
  std::vector<std::uint32_t> row(rw);
  // The lumas in thousandths against the cut; a pixel too close to it to
  // tell takes its floating-point luma.
  const LumaCut ink_cut(mid);
  const double h = line.height;
  const double column_floor = std::min(0.9 * static_cast<double>(rh), 1.15 * h);
  // A line under a pixel tall makes every inked column a rule: no letter is
  // left, whatever the rows hold, once one pixel is ink.
  if (least_rule_length(column_floor, rh) == 1) {
    for (std::uint64_t y = 0; y < rh; ++y) {
      row_thousandths(image, y0 + y, x0, x0 + rw, row.data());
      for (std::uint64_t x = 0; x < rw; ++x) {
        const std::uint32_t t = row[x];
        if (t < ink_cut.below || (t <= ink_cut.above && pixel_luma(image, x0 + x, y0 + y) <= mid)) {
          return std::vector<CaixaNaPagina>{};
        }
      }
    }
  }
  std::vector<std::uint8_t> ink(rw * rh, 0), rule(rw * rh, 0);
  for (std::uint64_t y = 0; y < rh; ++y) {
    row_thousandths(image, y0 + y, x0, x0 + rw, row.data());
    std::uint8_t* out = ink.data() + y * rw;
    for (std::uint64_t x = 0; x < rw; ++x) {
      const std::uint32_t t = row[x];
      out[x] = t < ink_cut.below || (t <= ink_cut.above && pixel_luma(image, x0 + x, y0 + y) <= mid) ? 1 : 0;
    }
  }
  // Pieces are made on clean paper too: one cover over the box grown by
  // 1.5 pt reaches into the lines above and below where they are set close,
  // and paints paper over letters nobody changed.
  std::vector<Rect> column_runs, row_runs;
  mark_column_rules(ink, rule, column_runs, rw, rh, column_floor);
  mark_row_rules(ink, rule, row_runs, rw, rh, std::min(0.9 * static_cast<double>(rw), 4 * h));

  std::vector<std::uint8_t> glyph(rw * rh, 0);
  bool letters = false;
  for (std::size_t i = 0; i < glyph.size(); ++i) {
    glyph[i] = ink[i] != 0 && rule[i] == 0 ? 1 : 0;
    letters = letters || glyph[i] != 0;
  }
  if (!letters) return std::vector<CaixaNaPagina>{};
  const LabelledInk labelled = label_ink_components(glyph, rw, rh);
  std::vector<Rect> rects;
  for (const InkComponent& c : labelled.components) {
    if (c.pixels < 2) continue;
    const double centre = static_cast<double>(c.y0 + c.y1) / 2 + static_cast<double>(y0);
    if (!(centre >= line.top && centre <= line.top + line.height)) continue;
    rects.push_back(Rect{c.x0 - 2, c.y0 - 2, c.x1 + 2, c.y1 + 2});
  }
  std::stable_sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) { return a.x0 < b.x0; });
  std::vector<Rect> kept;
  for (const Rect& r : rects) {
    if (!kept.empty()) {
      Rect& last = kept.back();
      if (r.x0 <= last.x1 && r.y0 <= last.y1 && r.y1 >= last.y0) {
        last.x1 = std::max(last.x1, r.x1);
        last.y0 = std::min(last.y0, r.y0);
        last.y1 = std::max(last.y1, r.y1);
        continue;
      }
    }
    kept.push_back(r);
  }
  // The rules stay as they were scanned: a piece over a letter that touches
  // or crosses one stops at it, so an underline keeps no gap where a
  // descender was. (Their soft edge, lighter than the cut, may go.)
  std::vector<Rect> rules = join_runs(std::move(row_runs), true);
  for (Rect& r : join_runs(std::move(column_runs), false)) rules.push_back(r);
  for (const Rect& r : rules) {
    std::vector<Rect> cut;
    for (const Rect& k : kept) subtract(k, r, cut);
    kept = std::move(cut);
  }
  std::erase_if(kept, [](const Rect& r) { return r.x1 - r.x0 < 1 || r.y1 - r.y0 < 1; });
  std::vector<CaixaNaPagina> out;
  out.reserve(kept.size());
  for (const Rect& r : kept) {
    out.push_back(CaixaNaPagina{(static_cast<double>(r.x0) + fx0) / escala + caixa.x,
                                (static_cast<double>(r.y0) + fy0) / escala + caixa.y,
                                static_cast<double>(r.x1 - r.x0) / escala, static_cast<double>(r.y1 - r.y0) / escala});
  }
  return out;
}

namespace {

// Halves upwards, finite values only.
double round_up_half(double v) {
  if (!std::isfinite(v)) return v;
  const double f = std::floor(v);
  return v - f >= 0.5 ? f + 1 : f;
}

double half(double v) { return round_up_half(2 * v) / 2; }

double unit_clamp(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

struct Extents {
  double u0 = std::numeric_limits<double>::infinity(), u1 = -std::numeric_limits<double>::infinity();
  double v0 = std::numeric_limits<double>::infinity(), v1 = -std::numeric_limits<double>::infinity();
};

Extents corner_extents(const LinhaDoOcr& line) {
  Extents e;
  for (const Canto& c : line.cantos) {
    const double u = unit_clamp(c.u), v = unit_clamp(c.v);
    e.u0 = std::min(e.u0, u);
    e.u1 = std::max(e.u1, u);
    e.v0 = std::min(e.v0, v);
    e.v1 = std::max(e.v1, v);
  }
  return e;
}

// One measured line with what the later steps need beside the record.
struct Measured {
  LinhaEditavel line;
  std::optional<InkBand> band;
  double height = 0;  // of the page box, across the text
};

Measured measure_line(const AreaReading& r, const LinhaDoOcr& ocr) {
  const double W = static_cast<double>(r.image.width), H = static_cast<double>(r.image.height), e = r.escala;
  const Extents x = corner_extents(ocr);
  const LinePixelBox px{x.u0 * W, x.v0 * H, (x.u1 - x.u0) * W, (x.v1 - x.v0) * H};
  Measured m;
  LinhaEditavel& l = m.line;
  l.texto = ocr.texto;
  l.em_pixels = EmPixels{px.left, px.top, px.width, px.height};
  const BoxColours colours = box_colours(r.image, px.left, px.top, px.width, px.height);
  l.tinta = Cor{colours.ink_r, colours.ink_g, colours.ink_b};
  const double t = half(0.78 * px.height / e);
  l.tamanho = std::isnan(t) ? t : std::max(4.0, t);
  m.band = line_ink_band(r.image, px.left, px.top, px.width, px.height);
  if (m.band) {
    const double f = m.band->bottom - m.band->top;
    l.negrito = f >= 7 ? m.band->stroke / f >= 1.2 / f + 0.235 : colours.ink_share >= 0.24;
    l.medidas = Medidas{(m.band->x_left - px.left) / e, (m.band->x_right - m.band->x_left) / e, f / e, f,
                        m.band->stroke};
  } else {
    l.negrito = colours.ink_share >= 0.24;
  }
  const PaperColour paper = padded_line_box_paper(r.image, px.left, px.top, px.width, px.height);
  l.papel = Cor{paper.r, paper.g, paper.b};
  if (r.rotation == 0) l.pedacos_do_papel = paper_pieces(r.image, px, l.tinta, *l.papel, e, r.caixa);
  double a0 = x.u0, a1 = x.u1, d0 = x.v0, d1 = x.v1;
  switch (r.rotation) {
    case 1: a0 = x.v0, a1 = x.v1, d0 = 1 - x.u1, d1 = 1 - x.u0; break;
    case 2: a0 = 1 - x.u1, a1 = 1 - x.u0, d0 = 1 - x.v1, d1 = 1 - x.v0; break;
    case 3: a0 = 1 - x.v1, a1 = 1 - x.v0, d0 = x.u0, d1 = x.u1; break;
    default: break;
  }
  const CaixaNaPagina& c = r.caixa;
  l.caixa = CaixaNaPagina{a0 * c.width + c.x, d0 * c.height + c.y, (a1 - a0) * c.width, (d1 - d0) * c.height};
  m.height = r.rotation % 2 == 0 ? l.caixa.height : l.caixa.width;
  double slant = 0;
  if (ocr.cantos.size() >= 2) {
    const double dx = (ocr.cantos[1].u - ocr.cantos[0].u) * W, dy = (ocr.cantos[1].v - ocr.cantos[0].v) * H;
    if (dx > 0) slant = std::atan2(dy, dx) * 180 / std::numbers::pi;
  }
  l.inclinacao = slant;
  return m;
}

double band_height(const LinhaEditavel& l) { return l.medidas ? l.medidas->faixa_em_pixels : 0; }

Cor complement(const Cor& c) { return Cor{255 - c.r, 255 - c.g, 255 - c.b}; }

nlohmann::json written_lines(std::vector<Measured>& lines, bool inverted) {
  std::vector<LinhaEditavel> out;
  out.reserve(lines.size());
  for (Measured& m : lines) {
    LinhaEditavel l = std::move(m.line);
    if (inverted) {
      l.tinta = complement(l.tinta);
      if (l.papel) l.papel = complement(*l.papel);
    }
    out.push_back(std::move(l));
  }
  return write_editable_line_list(out);
}

const FontFileEntry* font_file_of(std::span<const FontFileEntry> fonts, const Face& face) {
  const auto it = std::find_if(fonts.begin(), fonts.end(), [&](const FontFileEntry& f) { return f.chave == face.chave; });
  return it == fonts.end() ? nullptr : &*it;
}

double number_or_nan(const nlohmann::json& object, std::string_view key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : std::numeric_limits<double>::quiet_NaN();
}

// Builds the document font of the chosen faces and writes what it gives
// each line; nothing when a file is missing or does not check, or the
// analysis finds neither face.
std::optional<DocumentFontReport> document_font_of(const AreaReading& r, const Face& regular, const Face& bold,
                                                   std::vector<Measured>& lines) {
  const FontFileEntry* regular_file = font_file_of(r.fonts, regular);
  const FontFileEntry* bold_file = font_file_of(r.fonts, bold);
  if (regular_file == nullptr || bold_file == nullptr || !regular_file->bytes || !bold_file->bytes) return std::nullopt;
  const std::optional<CheckedFallbackFont> regular_source = face_font_source(regular, *regular_file->bytes);
  const std::optional<CheckedFallbackFont> bold_source =
      &bold == &regular ? regular_source : face_font_source(bold, *bold_file->bytes);
  std::vector<SampleLine> samples;
  std::vector<std::size_t> owners;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LinhaEditavel& l = lines[i].line;
    if (!l.em_pixels) continue;
    samples.push_back(SampleLine{l.texto, l.em_pixels->x, l.em_pixels->y, l.em_pixels->largura,
                                 l.em_pixels->altura, half(l.tamanho) * r.escala, l.negrito});
    owners.push_back(i);
  }
  const bool any_regular = std::any_of(samples.begin(), samples.end(), [](const SampleLine& s) { return !s.bold; });
  const bool any_bold = std::any_of(samples.begin(), samples.end(), [](const SampleLine& s) { return s.bold; });
  const auto regular_view = any_regular ? fallback_font_view(regular_source) : std::nullopt;
  const auto bold_view = any_bold ? fallback_font_view(bold_source) : std::nullopt;
  const PageImage page{r.image.pixels, r.image.width, r.image.height};
  const FacePairAnalysis analysis = analyse_font_faces(page, samples, regular_view ? &*regular_view : nullptr,
                                                       bold_view ? &*bold_view : nullptr);
  if (!analysis.regular && !analysis.bold) return std::nullopt;
  DocumentFontReport built = build_document_font(analysis, samples);
  nlohmann::json& d = built.report;
  if (!d.is_object()) return built;
  const auto list = [&](std::string_view key) -> const nlohmann::json* {
    const auto it = d.find(key);
    return it != d.end() && it->is_array() ? &*it : nullptr;
  };
  const nlohmann::json* textos = list("textos");
  const nlohmann::json* por_linha = list("porLinha");
  const nlohmann::json* posicoes = list("posicoes");
  for (std::size_t k = 0; k < owners.size(); ++k) {
    LinhaEditavel& l = lines[owners[k]].line;
    if (textos != nullptr && k < textos->size() && (*textos)[k].is_string()) {
      const std::string& t = (*textos)[k].get_ref<const std::string&>();
      if (!t.empty()) l.texto = normalise_line_text(t);
    }
    if (por_linha != nullptr && k < por_linha->size() && (*por_linha)[k].is_number_unsigned()) {
      l.documento = (*por_linha)[k].get<std::uint64_t>();
    }
    if (posicoes != nullptr && k < posicoes->size() && (*posicoes)[k].is_object()) {
      const nlohmann::json& p = (*posicoes)[k];
      l.posicao = Posicao{(number_or_nan(p, "base") - l.em_pixels->y) / r.escala,
                          (number_or_nan(p, "esquerda") - l.em_pixels->x) / r.escala};
    }
  }
  d.erase("textos");
  d.erase("porLinha");
  d.erase("posicoes");
  return built;
}

// The size that the catalogue's reading of a line is held against. The
// height rule takes the box for the line's whole height, descenders
// included; a line none of whose letters reaches below the band (a heading
// such as "Relatório anual de atividades") ends at its baseline, and the
// rule reads it far too small (8.5 pt for 16), so small that the catalogue's
// size is refused. Such a line is held against the size its band gives in
// the chosen face: the band's height over the face's x-height (cap height
// for capitals).
double size_to_check(const Measured& m, const MeasuredLine& matched, const CatalogueFamily& family, double escala) {
  const double t = m.line.tamanho;
  if (!m.band || !m.line.em_pixels || family.regular == nullptr) return t;
  const double f = m.band->bottom - m.band->top;
  const double below = m.line.em_pixels->y + m.line.em_pixels->altura - m.band->bottom;
  if (!(f >= 7) || !(below <= 0.2 * f)) return t;
  const Face& face = matched.bold && family.bold != nullptr ? *family.bold : *family.regular;
  const double metric = matched.metric == 1 ? face.altura_maiuscula : face.altura_x;
  const double band_size = f / metric / escala;
  return std::isfinite(band_size) && band_size > t ? band_size : t;
}

}  // namespace

std::vector<std::size_t> relatively_bold_lines(std::span<const LinhaEditavel> lines) {
  struct Sample {
    std::size_t line;
    double ratio, stroke, band;
  };
  std::vector<Sample> samples;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LinhaEditavel& l = lines[i];
    if (l.negrito) continue;
    if (const auto r = stroke_ratio(l)) samples.push_back({i, *r, l.medidas->traco_em_pixels, l.medidas->faixa_em_pixels});
  }
  if (samples.size() <= 2) return {};
  // The ratios compare the weights of lines of one size. A scan blurs every
  // stroke by about the same pixel or so, which the absolute bar of 1.2 ÷ f
  // allows for: a line whose band is far taller than the others' (a 16 pt
  // heading over 11 pt text) has a ratio that the blur shrinks, so that a
  // bold heading reads barely above the body's. Such lines are left out of
  // the comparison of weights and are held against the light lines with the
  // blur taken off.
  std::vector<double> bands;
  for (const Sample& s : samples) bands.push_back(s.band);
  const double typical_band = median(bands);
  std::vector<Sample> one_size;
  for (const Sample& s : samples) {
    if (s.band < 1.3 * typical_band) one_size.push_back(s);
  }
  if (one_size.size() <= 2) one_size = samples;
  const auto larger = [&](const Sample& s) { return one_size.size() < samples.size() && s.band >= 1.3 * typical_band; };
  double least = one_size.front().ratio;
  for (const Sample& s : one_size) least = std::min(least, s.ratio);
  std::vector<double> light, light_strokes, light_bands;
  for (const Sample& s : one_size) {
    if (s.ratio > 1.15 * least) continue;
    light.push_back(s.ratio);
    light_strokes.push_back(s.stroke);
    light_bands.push_back(s.band);
  }
  const double d = median(light);
  for (const Sample& s : one_size) {
    if (s.ratio > 1.15 * d && s.ratio < 1.4 * d) return {};
  }
  // A short word whose band took only its serifed foot (a "Tinta" among
  // others) has a high ratio from a thin band, not a thick stroke: a line is
  // bolder only when its strokes are thicker than the light lines' too.
  const double light_stroke = median(light_strokes);
  const double light_unblurred = (light_stroke - 1.2) / median(light_bands);
  std::vector<std::size_t> out;
  for (const Sample& s : samples) {
    const bool bolder = larger(s) ? light_unblurred > 0 && (s.stroke - 1.2) / s.band >= 1.4 * light_unblurred
                                   : s.ratio >= 1.4 * d;
    if (bolder && s.ratio >= 0.6 / s.band + 0.235 && s.stroke > light_stroke) out.push_back(s.line);
  }
  return out;
}

std::optional<double> stroke_ratio(const LinhaEditavel& line) {
  if (!line.medidas || !(line.medidas->faixa_em_pixels >= 7) || count_non_space_chars(line.texto) < 4 ||
      mostly_capitals(line.texto)) {
    return std::nullopt;
  }
  return line.medidas->traco_em_pixels / line.medidas->faixa_em_pixels;
}

bool line_boxes_exceed_area(std::span<const LinhaDoOcr> lines, std::uint64_t width, std::uint64_t height) {
  double total = 0;
  for (const LinhaDoOcr& line : lines) {
    if (line.cantos.empty()) continue;
    const Extents x = corner_extents(line);
    const double W = static_cast<double>(width), H = static_cast<double>(height);
    total += clamped_box_pixels(width, height, x.u0 * W, x.v0 * H, (x.u1 - x.u0) * W, (x.v1 - x.v0) * H);
    if (boxes_exceed_sixteen_areas(total, width, height)) return true;
  }
  return false;
}

AreaAnswer read_area_lines(const AreaReading& r, AreaDrawings& drawings) {
  const double e = r.escala;
  const BoxColours page = box_colours(r.image, 0, 0, static_cast<double>(r.image.width),
                                      static_cast<double>(r.image.height));
  Cor papel{page.paper_r, page.paper_g, page.paper_b};

  // A line without corners has no place on the page: it is left out before
  // any measure.
  std::vector<Measured> measured;
  for (const LinhaDoOcr& ocr : r.lines) {
    if (!ocr.cantos.empty()) measured.push_back(measure_line(r, ocr));
  }
  std::vector<double> heights;
  for (const Measured& m : measured) heights.push_back(m.height);
  std::sort(heights.begin(), heights.end(), [](double a, double b) { return a < b; });
  const double median_height = heights.empty() ? 0 : heights[heights.size() / 2];
  std::vector<Measured> lines;
  for (Measured& m : measured) {
    if (m.height >= 0.65 * median_height) lines.push_back(std::move(m));
  }
  for (Measured& m : lines) {
    LinhaEditavel& l = m.line;
    l.texto = normalise_line_text(l.texto);
    const double f = band_height(l);
    if (l.medidas && f >= 7) {
      const double k = mostly_capitals(l.texto) ? 0.165 : 0.235;
      l.negrito = l.medidas->traco_em_pixels / f >= 1.2 / f + k;
    }
  }
  {
    std::vector<LinhaEditavel> records;
    records.reserve(lines.size());
    for (const Measured& m : lines) records.push_back(m.line);
    for (const std::size_t i : relatively_bold_lines(records)) lines[i].line.negrito = true;
  }

  std::vector<MeasuredLine> matched;
  matched.reserve(lines.size());
  for (const Measured& m : lines) {
    MeasuredLine ml;
    ml.text = m.line.texto;
    if (m.band) ml.x0 = m.band->x_left, ml.x1 = m.band->x_right, ml.y0 = m.band->top, ml.y1 = m.band->bottom;
    ml.bold = m.line.negrito;
    ml.metric = mostly_capitals(m.line.texto) ? 1 : 0;
    matched.push_back(std::move(ml));
  }
  const std::vector<CatalogueFamily> families =
      r.faces ? catalogue_families(*r.faces) : std::vector<CatalogueFamily>{};
  FamilyChoice choice;
  if (!families.empty()) {
    MatchContext context{drawings.received, &drawings.requests, r.image, drawings.threshold};
    choice = choose_catalogue_family(families, matched, context);
  }
  if (choice.family) {
    std::vector<double> original, sizes;
    std::vector<bool> valid;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const double t = size_to_check(lines[i], matched[i], families[*choice.family], e);
      const std::optional<double> p = choice.sizes[i];
      const double s = p ? *p / e : 0;
      original.push_back(t);
      sizes.push_back(s);
      valid.push_back(p && s != 0 && 0.6 * t < s && s < 1.8 * t);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      LinhaEditavel& l = lines[i].line;
      const bool long_text = count_non_space_chars(l.texto) >= 6;
      if (long_text) {
        if (valid[i]) l.tamanho = half(sizes[i]);
        continue;
      }
      std::vector<double> peers;
      for (std::size_t j = 0; j < lines.size(); ++j) {
        if (j == i || !valid[j] || lines[j].line.negrito != l.negrito) continue;
        if (count_non_space_chars(lines[j].line.texto) < 6) continue;
        if (!(std::abs(original[j] - original[i]) <= 0.25 * original[i])) continue;
        peers.push_back(sizes[j]);
      }
      if (!peers.empty()) l.tamanho = half(median(peers));
    }
  }
  AreaAnswer answer;
  if (!drawings.requests.empty()) {
    nlohmann::json wanted = nlohmann::json::array();
    for (const DrawingRequest& d : drawings.requests) wanted.push_back(drawing_request_json(d));
    answer.report = nlohmann::json{{"precisa", {{"desenhos", std::move(wanted)}}}};
    return answer;
  }
  if (r.invertida) papel = complement(papel);
  if (!choice.family) {
    answer.report = nlohmann::json{{"familia", "helvetica"},
                                   {"linhas", written_lines(lines, r.invertida)},
                                   {"papel", write_colour_record(papel)},
                                   {"semCatalogo", true}};
    return answer;
  }
  const CatalogueFamily& family = families[*choice.family];
  const Face& regular = *family.regular;
  const Face& bold = family.bold != nullptr ? *family.bold : regular;
  nlohmann::json missing = nlohmann::json::array();
  if (font_file_of(r.fonts, regular) == nullptr) missing.push_back(regular.chave);
  if (&bold != &regular && font_file_of(r.fonts, bold) == nullptr) missing.push_back(bold.chave);
  if (!missing.empty()) {
    answer.report = nlohmann::json{{"precisa", {{"fontes", std::move(missing)}}}};
    return answer;
  }
  std::optional<DocumentFontReport> document = document_font_of(r, regular, bold, lines);
  nlohmann::json report{{"catalogo", {{"comum", face_summary_json(regular)}, {"negrito", face_summary_json(bold)}}},
                        {"familia", "helvetica"},
                        {"linhas", written_lines(lines, r.invertida)},
                        {"papel", write_colour_record(papel)}};
  if (document) {
    const nlohmann::json& d = document->report;
    const auto field = [&](std::string_view key) {
      if (!d.is_object()) return nlohmann::json();
      const auto it = d.find(key);
      return it == d.end() ? nlohmann::json() : *it;
    };
    report["fontes"] = field("fontes");
    report["documento"] = nlohmann::json{{"comum", field("comum")}, {"negrito", field("negrito")}};
    answer.font_bytes = std::move(document->bytes);
  }
  answer.report = std::move(report);
  return answer;
}

}  // namespace tolvanesk::motor
