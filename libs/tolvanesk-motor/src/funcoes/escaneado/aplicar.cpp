/*
 * Turns the edited lines of a scanned area into a JSON report of annotation drafts: squares in the
 * paper colour first, then free-text records. Lines are grouped; a group that fits as a paragraph
 * in a variant of a document font becomes one record, while the lines of other groups get a record
 * each, with any paragraph layout kept as their block's reserve. The work can take two calls: one
 * without measures may answer with the text widths it still needs, and one that carries measures
 * answers with the drafts. Variant indices in the report point into the variant list of that same
 * report, whose fonts lie end to end in the package.
 */
#include "funcoes/escaneado/aplicar.hpp"

#include "funcoes/escaneado/familias.hpp"
#include "funcoes/fonte_do_documento/imagem.hpp"
#include "funcoes/fonte_do_documento/mod.hpp"
#include "funcoes/fonte_do_documento/numeros.hpp"
#include "funcoes/fonte_do_documento/truetype.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/utilidades.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvanesk::motor {

namespace {

using Json = nlohmann::json;

// An infinity or NaN becomes an explicit null, which unpaintable_record later looks for to name
// the line at fault.
Json number_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

Json box_json(double x, double y, double width, double height) {
  return Json{{"x", number_or_null(x)}, {"y", number_or_null(y)}, {"width", number_or_null(width)},
              {"height", number_or_null(height)}};
}

// index is read for document and variant, key for catalogue only; none leaves the draft without a
// "fonte" entry.
struct FontRef {
  enum class Kind { none, document, variant, catalogue } kind = Kind::none;
  std::size_t index = 0;
  std::string key;
};

std::optional<Json> font_ref_json(const FontRef& f) {
  switch (f.kind) {
    case FontRef::Kind::none: return std::nullopt;
    case FontRef::Kind::document: return Json{{"documento", f.index}};
    case FontRef::Kind::variant: return Json{{"variante", f.index}};
    case FontRef::Kind::catalogue: return Json{{"catalogo", f.key}};
  }
  return std::nullopt;
}

// block is an index into the report's "blocos" and is set only after the group's line records
// exist. An empty optional leaves its key out of the JSON, whereas a margin that is not finite is
// written as null.
struct Draft {
  std::optional<std::size_t> block;
  std::optional<double> margin;
  FontRef font;
  Json record;
  // The positions of the lines the record paints (in `lido.linhas`): the
  // page paints a line again only when its text or its paragraph changed.
  std::vector<std::size_t> lines;
};

// A draft of one record and no block, margin or font. (Built member by
// member: g++ 12 takes the braced temporaries' strings for uninitialised.)
Draft record_draft(Json record, std::vector<std::size_t> lines) {
  Draft d;
  d.record = std::move(record);
  d.lines = std::move(lines);
  return d;
}

Json draft_json(const Draft& d) {
  Json o{{"rascunho", d.record}, {"linhas", d.lines}};
  if (auto f = font_ref_json(d.font)) o["fonte"] = *f;
  if (d.block) o["bloco"] = *d.block;
  if (d.margin) o["margem"] = number_or_null(*d.margin);
  return o;
}

const char* alignment_word(ParagraphAlignment a) {
  switch (a) {
    case ParagraphAlignment::left: return "left";
    case ParagraphAlignment::justify: return "justify";
    case ParagraphAlignment::center: return "center";
    case ParagraphAlignment::right: return "right";
  }
  return "left";
}

// A strict order that puts NaN after every number and treats two NaNs as equal. A plain < would
// break the ordering rules that the sort needs as soon as one slant is NaN.
bool ascending(double a, double b) {
  if (std::isnan(a)) return false;
  return std::isnan(b) || a < b;
}

bool starts_with_lower_case(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  const char32_t c = base::decode_utf8_lossy(text, pos);
  // The range check comes before the cast, so that u_islower sees only values inside the Unicode
  // range.
  return c <= 0x10FFFF && u_islower(static_cast<UChar32>(c));
}

bool ends_with_hyphen(std::string_view text) { return text.ends_with("-") || text.ends_with("\u2010"); }

// A paragraph laid out in a variant font.
struct Layout {
  double x = 0, y = 0, width = 0, height = 0;
  // size is the font size that the layout settled on, perhaps below the block's starting size;
  // variant is an index into Painter::metrics.
  double size = 0;
  std::size_t variant = 0;
  std::string text;
};

// The key under which a variant is found again. An entry's place in built_ is also its place in
// metrics and descriptors, so the three must grow together.
struct BuiltVariant {
  std::size_t base;
  double ascender, descender, indent;
};

// Lays groups out as paragraphs and collects the variant fonts made on the way. It holds
// references to the request and the width requests, so both must outlive it.
class Painter {
 public:
  Painter(const ScannedTextRequest& request, WidthRequests& widths) : request_(request), widths_(widths) {}

  // Both passes of a group's paragraph layout: the first without font
  // names, the second under the variant's name.
  struct Passes {
    std::optional<Layout> first;
    std::optional<Layout> second;
  };
  Passes paint(const LineGroup& group) {
    Passes out;
    // The unnamed pass works from the font's own advance table and asks for no measures. The named
    // pass runs only if that one succeeds, so a paragraph that cannot be laid out adds nothing to
    // the list of missing widths. Both start at the same size, so the second finds the first
    // variant already built.
    out.first = lay_out(group, false);
    if (out.first) out.second = lay_out(group, true);
    return out;
  }

  Json descriptors = Json::array();
  std::vector<std::uint8_t> package;
  std::vector<ScannedFontMetrics> metrics;

 private:
  // Answers the index of a variant with exactly these four values, building it when there is none.
  // The doubles are compared bit for value, without tolerance, which works because both passes
  // compute them from the same inputs. Every failure returns before the lists are touched, so they
  // stay in step.
  std::optional<std::size_t> variant_for(std::size_t base, double ascender, double descender, double indent) {
    for (std::size_t i = 0; i < built_.size(); ++i) {
      const BuiltVariant& b = built_[i];
      if (b.base == base && b.ascender == ascender && b.descender == descender && b.indent == indent) return i;
    }
    if (built_.size() >= variant_limit) return std::nullopt;
    const ScannedFontMetrics& font = request_.fontes[base];
    const Json options{{"variar", {{"ascendente", number_or_null(ascender)},
                                   {"descendente", number_or_null(descender)},
                                   {"recuo", number_or_null(indent)}}},
                       {"base", font.base.value_or(Json(nullptr))}};
    const ByteView files[] = {ByteView(font.bytes)};
    auto made = document_font_operation(files, options);
    if (!made || !made->pdf) return std::nullopt;
    const Json report = Json::parse(made->report, nullptr, false);
    const Json* fontes = member(report, "fontes");
    if (fontes == nullptr || !fontes->is_array() || fontes->empty()) return std::nullopt;
    auto read = read_scanned_font_entry((*fontes)[0], *made->pdf);
    if (!read) return std::nullopt;
    const std::vector<std::uint8_t>& bytes = *made->pdf;
    // The room left is worked out by subtraction, with the package size capped at the limit, so
    // that the unsigned arithmetic can neither wrap nor overflow.
    if (bytes.size() > variant_package_limit - std::min(package.size(), variant_package_limit)) return std::nullopt;
    Json descriptor = (*fontes)[0];
    const ByteRange range = resolve_byte_range(bytes, descriptor["dados"]);
    // The offset must be taken before the bytes are appended. With 1000 bytes already in the
    // package, a font of 200 bytes gets [1000, 200], in place of the range it had in its own
    // output.
    descriptor["dados"] = Json::array({package.size(), range.length});
    package.insert(package.end(), range.bytes->begin(), range.bytes->end());
    descriptors.push_back(std::move(descriptor));
    metrics.push_back(std::move(*read));
    built_.push_back({base, ascender, descender, indent});
    return built_.size() - 1;
  }

  // Tries to find a size and a width at which the paragraph breaks where the scan did. It makes up
  // to four attempts, each at a smaller size, and answers none when the group is unsuitable, a
  // variant cannot be built or no width keeps the breaks. With named set, widths go through the
  // measures under the variant's name.
  std::optional<Layout> lay_out(const LineGroup& group, bool named) {
    if (!request_.documento || !group.paragraph || group.line_spacing == 0 || group.lines.empty()) return std::nullopt;
    // The weight of the first line chooses the font for the whole paragraph, even when later lines
    // differ.
    const LinhaEditavel& first = request_.linhas[group.lines.front()];
    const auto index = request_.documento->for_line(first.negrito);
    if (!index || *index >= request_.fontes.size()) return std::nullopt;
    std::vector<const LinhaEditavel*> lines;
    for (const std::size_t i : group.lines) {
      if (!request_.linhas[i].posicao) return std::nullopt;
      lines.push_back(&request_.linhas[i]);
    }
    const std::size_t n = lines.size();
    const ScannedFontMetrics& base = request_.fontes[*index];
    const double start = block_font_size(base, lines, group.alignment);
    // The size may shrink by 3 % at most; beyond that the layout is given up.
    const double lower = 0.97 * start;
    const bool justified = group.alignment == ParagraphAlignment::justify;
    const bool left_or_justified = justified || group.alignment == ParagraphAlignment::left;
    double s = start;
    for (int attempt = 0; attempt < 4; ++attempt) {
      // The ascender and descender of the variant add up to r, and 0.2 em is left for the gap
      // between lines, so that a line advances by the scanned spacing. For a spacing of 14 at size
      // 10, r is 1.2: 12 for the font and 2 for the gap. The negated test also turns away NaN.
      const double r = group.line_spacing / s - 0.2;
      if (!(r >= 0.5)) return std::nullopt;
      // Splits r in the proportions of the base font. With an ascender of 0.9, a descender of −0.3
      // and r = 1.2, the variant gets 0.9 and 0.3; its descender is a positive depth here. The
      // floor of 0.01 avoids a division by zero.
      const double a = std::max(base.ascendente - base.descendente, 0.01);
      const double ascender = base.ascendente / a * r;
      const double descender = r - ascender;
      double indent = 0;
      if (group.alignment != ParagraphAlignment::center && group.first_line_indent > 0) {
        const auto ink_left = [&](const LinhaEditavel* l) {
          return l->caixa.x + l->posicao->esquerda - left_bearing(base, first_char(l->texto)) * s;
        };
        std::vector<double> others;
        for (std::size_t k = 1; k < n; ++k) others.push_back(ink_left(lines[k]));
        // The indent is how far the first line starts to the right of the median of the others, in
        // ems. A first line that hangs to the left counts as 0.
        indent = std::max(ink_left(lines[0]) - median(others), 0.0) / s;
      }
      const double slack = justified ? 0.002 : 0.012;
      // The size enters the ascender, the descender and the indent, so an attempt at another size
      // generally needs another variant and counts towards the variant limit.
      const auto v = variant_for(*index, ascender, descender, indent);
      if (!v) return std::nullopt;
      // This reference points into a vector that variant_for can grow, so it holds only until the
      // next attempt, which fetches it anew.
      const ScannedFontMetrics& font = metrics[*v];
      const std::string* name = named ? &font.chave : nullptr;
      const auto width = [&](std::string_view piece) {
        return intern_string_pair(widths_, name, piece, text_advance_sum(font.avancos, piece), s);
      };
      // The first line keeps its indent as the variant's indent character:
      // the paragraph's left is that of the other lines.
      std::vector<std::string_view> scanned;
      for (const LinhaEditavel* l : lines) scanned.push_back(l->texto);
      const std::vector<std::string> texts = paragraph_line_texts(scanned, 0, indent);
      std::vector<double> ink_lefts, line_widths;
      for (std::size_t k = 0; k < n; ++k) {
        const LinhaEditavel* l = lines[k];
        ink_lefts.push_back(l->caixa.x + l->posicao->esquerda - left_bearing(font, first_char(l->texto)) * s);
        line_widths.push_back(width(texts[k]));
      }
      // The first line is left out of the median because its indent would pull the edge to the
      // right; a single line has only its own edge.
      const double left = n > 1 ? median(std::span<const double>(ink_lefts).subspan(1)) : ink_lefts.front();
      double widest = -std::numeric_limits<double>::infinity();
      // NaN is carried along by hand, since std::max would quietly drop a NaN width and the
      // paragraph would look measurable.
      for (const double w : line_widths) widest = std::isnan(w) || std::isnan(widest) ? std::nan("") : std::max(widest, w);
      const double available =
          left_or_justified ? group.right - left + 0.02 * s : widest + 0.5 * s;
      // Where the scan broke a paragraph, and what each soft break allows.
      double needed = -std::numeric_limits<double>::infinity();
      for (const double w : line_widths) {
        const double m = w * (slack + 1) + 0.4;
        needed = std::isnan(m) || std::isnan(needed) ? std::nan("") : std::max(needed, m);
      }
      double ceiling = std::numeric_limits<double>::infinity();
      std::vector<bool> paragraph_break(n, false);
      for (std::size_t k = 0; k + 1 < n; ++k) {
        const std::string next_word = " " + std::string(first_word(texts[k + 1]));
        const double word = width(next_word);
        // A break is a real paragraph end when the next word would have fitted with 5 % to spare.
        // With 300 available and a next word of 30 including its space, a line of 250 leaves 50,
        // more than 31.5, so the break is kept; a line of 280 leaves 20, so it is a soft break.
        paragraph_break[k] = available - width(trim_end_white_space(texts[k])) > 1.05 * word;
        // At a soft break the paragraph must stay narrower than the line plus the next word, or
        // that word would move up. The 280 line above sets a ceiling of 310, less the 0.4 taken
        // off below.
        if (!paragraph_break[k]) ceiling = std::min(ceiling, line_widths[k] + word);
      }
      ceiling -= 0.4;
      // Some line needs more room than a soft break allows, so no width at this size reproduces
      // the scanned breaks.
      if (needed > ceiling) return std::nullopt;
      const double paragraph_width = std::min(std::max(available, needed), ceiling);
      // The width may pass the scanned column by 1.2 % plus 1 at most. Beyond that the size is cut
      // to a multiple of 0.05 and everything is computed again: in a left-aligned paragraph at
      // size 10, with 300 available and a width of 310, the target is 304.6 and the next size 9.8.
      if (left_or_justified && paragraph_width > 1.012 * available + 1) {
        const double target = justified ? available * (1 + slack) + 0.4 : 1.012 * available + 1;
        const double next = std::floor(20 * s * (target - 0.05) / paragraph_width) / 20;
        // Gives up when the size would not fall, would drop below 97 % of the start or has no
        // attempt left. The first test is negated so that a NaN ends here too.
        if (!(next < s) || next < lower || attempt == 3) return std::nullopt;
        s = next;
        continue;
      }
      Layout out;
      out.width = paragraph_width;
      if (left_or_justified) {
        out.x = left;
      } else if (group.alignment == ParagraphAlignment::center) {
        std::vector<double> centres;
        for (std::size_t k = 0; k < n; ++k) {
          const LinhaEditavel* l = lines[k];
          // The measured ink width gives the truer centre; the computed width of the line stands
          // in when there are no measures.
          const double half = l->medidas ? l->medidas->largura / 2 : line_widths[k] / 2;
          centres.push_back(l->caixa.x + l->posicao->esquerda + half);
        }
        out.x = median(centres) - paragraph_width / 2;
      } else {
        out.x = group.right + 0.02 * s - paragraph_width;
      }
      // The top is set so that the first baseline falls on the scanned one. The bottom adds the
      // descender and the 0.2 em gap below the last baseline, so evenly spaced lines give a height
      // of one line spacing per line.
      const double top = lines.front()->caixa.y + lines.front()->posicao->base - ascender * s;
      const double bottom = lines.back()->caixa.y + lines.back()->posicao->base + descender * s + 0.2 * s;
      out.y = top;
      out.height = bottom - top;
      out.size = s;
      out.variant = *v;
      for (std::size_t k = 0; k < n; ++k) {
        out.text += trim_end_white_space(texts[k]);
        if (k + 1 == n) break;
        if (paragraph_break[k]) {
          out.text += '\n';
        } else if (!(ends_with_hyphen(trim_end_white_space(texts[k])) && starts_with_lower_case(texts[k + 1]))) {
          out.text += ' ';
        }
      }
      return out;
    }
    return std::nullopt;
  }

  const ScannedTextRequest& request_;
  WidthRequests& widths_;
  std::vector<BuiltVariant> built_;
};

Cor mean_ink(const ScannedTextRequest& request, const LineGroup& group) {
  Cor sum;
  for (const std::size_t i : group.lines) {
    sum.r += request.linhas[i].tinta.r;
    sum.g += request.linhas[i].tinta.g;
    sum.b += request.linhas[i].tinta.b;
  }
  // The divisor is at least 1, so a group without lines gives black and not NaN.
  const double n = static_cast<double>(std::max<std::size_t>(group.lines.size(), 1));
  return {round_half_up(sum.r / n), round_half_up(sum.g / n), round_half_up(sum.b / n)};
}

// Builds the paragraph's free-text record, with one rich-text paragraph for each part between
// newlines; an empty text still gives one empty paragraph. shift moves the box down and is for
// callers whose record the final shift in apply_scanned_text does not reach.
Json scanned_line_annotation(const Layout& layout, const Painter& painter, const Cor& ink,
                             ParagraphAlignment alignment, double shift) {
  Json paragraphs = Json::array();
  std::string_view rest = layout.text;
  while (true) {
    const std::size_t cut = rest.find('\n');
    Json p{{"runs", Json::array({Json{{"text", std::string(rest.substr(0, cut))}}})}};
    if (alignment != ParagraphAlignment::left) p["align"] = alignment_word(alignment);
    paragraphs.push_back(std::move(p));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  const Json family = layout.variant < painter.metrics.size() ? Json(painter.metrics[layout.variant].chave) : Json(nullptr);
  return Json{{"subtype", "free-text"},
              {"box", box_json(layout.x, layout.y + shift, layout.width, layout.height)},
              {"richText", {{"paragraphs", paragraphs}}},
              {"fontFamily", family},
              {"fontSize", number_or_null(layout.size)},
              {"fontColor", colour_hex(ink)},
              {"verticalAlign", "top"},
              {"interiorColor", nullptr},
              {"strokeWidth", 0},
              {"opacity", 1},
              {"locked", true}};
}

Json square_record(const CaixaNaPagina& box, const std::string& paper) {
  return Json{{"subtype", "square"},   {"box", box_json(box.x, box.y, box.width, box.height)},
              {"interiorColor", paper}, {"color", nullptr},
              {"strokeWidth", 0},       {"opacity", 1},
              {"readOnly", true},       {"locked", true}};
}

// The weighted median of the lines' slants, by their box widths.
bool area_is_tilted(std::span<const LinhaEditavel> lines) {
  // A missing slant counts as 0, and a box counts as at least 1 wide so that each line has some
  // weight. With slants 0 (width 100) and 1.2 (width 300), half the total is 200; the running sum
  // goes from 100 to 400 at 1.2, which is above 0.7, so the area is tilted.
  std::vector<std::pair<double, double>> pairs;
  for (const LinhaEditavel& l : lines) pairs.emplace_back(l.inclinacao.value_or(0), std::max(l.caixa.width, 1.0));
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return ascending(a.first, b.first); });
  double total = 0;
  for (const auto& p : pairs) total += p.second;
  const double target = total / 2;
  double running = 0;
  for (const auto& [slant, weight] : pairs) {
    running += weight;
    if (running >= target) return std::fabs(slant) > 0.7;
  }
  return false;
}

// A line with neither table nor document font uses a standard face named by name alone. limit is
// how many times the line's length the text may reach before it is shrunk: 1.25 for document
// fonts, 1.02 for the others. The pointers reach into the request, which must outlive this.
struct LineFont {
  const WidthTable* table = nullptr;
  const ScannedFontMetrics* document = nullptr;
  std::string name;
  double limit = 1.02;
  FontRef ref;
};

LineFont font_of_line(const ScannedTextRequest& request, const LinhaEditavel& line) {
  LineFont f;
  if (request.documento) {
    if (const auto index = request.documento->for_line(line.negrito); index && *index < request.fontes.size()) {
      f.document = &request.fontes[*index];
      f.table = &f.document->avancos;
      f.name = f.document->chave;
      f.limit = 1.25;
      // fontes holds only the fonts that could be read, so the index is translated back to the
      // font's place in the document's list, which is what the report must name.
      f.ref = {FontRef::Kind::document, *index < request.lugares.size() ? request.lugares[*index] : *index, {}};
      return f;
    }
  }
  if (request.catalogo) {
    const CatalogueWidths& half = line.negrito ? request.catalogo->second : request.catalogo->first;
    f.table = &half.larguras;
    f.name = half.chave;
    f.ref = {FontRef::Kind::catalogue, 0, half.chave};
    return f;
  }
  // No measured font covers the line: the family word picks a standard face, and any word other
  // than courier or times gives Helvetica.
  const bool bold = line.negrito;
  if (request.familia == "courier") {
    f.name = bold ? "courier-bold" : "courier";
  } else if (request.familia == "times") {
    f.name = bold ? "times-bold" : "times-roman";
  } else {
    f.name = bold ? "helvetica-bold" : "helvetica";
  }
  return f;
}

// Builds the record of one line, first in the text's own direction (along and across the line) and
// then turned into page coordinates. rotation counts quarter turns from 0 to 3, and ref receives
// the font reference for the draft. A width that nobody knows stays 0, which leaves the size
// unshrunk.
Json line_record(const ScannedTextRequest& request, std::size_t index, double start, std::optional<double> margin,
                 bool may_stretch, int rotation, FontRef& ref) {
  const LinhaEditavel& line = request.linhas[index];
  const LineFont font = font_of_line(request, line);
  ref = font.ref;
  double s = start;
  double w = 0;
  if (font.table != nullptr) {
    w = text_advance_sum(*font.table, line.texto) * s;
  } else if (index < request.largura_padrao.size() && request.largura_padrao[index]) {
    w = *request.largura_padrao[index];
  }
  const bool across = rotation == 1 || rotation == 3;
  const CaixaNaPagina& box = line.caixa;
  const double along = across ? box.height : box.width;
  const double thickness_of_line = across ? box.width : box.height;
  // Text past the limit is scaled to the line's length, but not below size 4. For a document font
  // at size 12, a width of 130 on a line of 100 passes 125, so the size becomes 12 × 100 / 130,
  // about 9.23.
  if (w > font.limit * along) {
    s = std::max(s * along / w, 4.0);
    w = along;
  }
  bool against_margin = false;
  double width_at_final = w;
  const double ink_left = line.posicao ? line.posicao->esquerda : line.medidas ? line.medidas->esquerda : 0;
  if (font.document != nullptr && may_stretch && margin) {
    const double ink_right = line.medidas ? box.x + line.medidas->esquerda + line.medidas->largura : box.x + box.width;
    const double t = *margin - (box.x + ink_left);
    // Applies only when the scanned ink ended at the margin and the text is between 0.5 % and 10 %
    // too wide for it. The size is rounded down to 0.05 so that the text stays inside: with t =
    // 200, w = 210 and size 10, it becomes 9.5 and the real width 199.5.
    if (t > 0 && std::fabs(ink_right - *margin) <= std::max(0.5 * s, 1.5) && 1.005 * t < w && w <= 1.1 * t) {
      const double stretched = std::floor(20 * s * t / w) / 20;
      width_at_final = w * stretched / s;
      s = stretched;
      w = t;
      against_margin = true;
    }
  }
  // Other lines take the nearest half size, such as 9 for 9.23. A line fitted to the margin is
  // left alone, because rounding up could push it past the margin again.
  if (!against_margin) s = round_half_up(2 * s) / 2;
  const ScannedFontMetrics* doc = font.document;
  const double text_height = doc != nullptr ? (doc->ascendente - doc->descendente) * s : 0;
  const bool has_ink = line.posicao || line.medidas;
  // Moves the text origin left by the first letter's bearing, so that the new ink starts where the
  // scanned ink did. Without a document font, 0.04 em stands in for that bearing.
  double left_offset = 0;
  if (doc != nullptr && has_ink) {
    left_offset = ink_left - left_bearing(*doc, first_char(line.texto)) * s;
  } else if (has_ink) {
    left_offset = ink_left - 0.04 * s;
  }
  // One em of spare room keeps the line from wrapping. Against a margin the box is held to half an
  // em past it, or past the text when that reaches further.
  double length = std::max(w, along) + s;
  if (against_margin) length = std::min(0.5 * s + std::max(*margin - (box.x + left_offset), width_at_final), length);
  double top = 0, thickness = 0;
  if (doc != nullptr && line.posicao) {
    top = line.posicao->base - doc->ascendente * s;
    thickness = std::max(thickness_of_line - 2 * top, text_height);
  } else {
    thickness = std::max(thickness_of_line, text_height);
    top = thickness_of_line / 2 - thickness / 2;
  }
  // u and v are the distances from the centre of the line's box to the centre of the new box,
  // along and across the text. The branches below turn that vector with the text, so one
  // computation serves all four directions.
  const double u = left_offset + length / 2 - along / 2;
  const double v = top + thickness / 2 - thickness_of_line / 2;
  double dx = u, dy = v;
  if (rotation == 1) {
    dx = v;
    dy = -u;
  } else if (rotation == 2) {
    dx = -u;
    dy = -v;
  } else if (rotation == 3) {
    dx = -v;
    dy = u;
  }
  const double cx = box.x + box.width / 2 + dx;
  const double cy = box.y + box.height / 2 + dy;
  // The box is written unturned, length by thickness, around the turned centre; the rotation entry
  // carries the angle. Top alignment goes with a box placed by the baseline, middle alignment with
  // one centred on the line.
  Json record{{"subtype", "free-text"},
              {"box", box_json(cx - length / 2, cy - thickness / 2, length, thickness)},
              {"contents", line.texto},
              {"fontFamily", font.name},
              {"fontSize", number_or_null(s)},
              {"fontColor", colour_hex(line.tinta)},
              {"textAlign", "left"},
              {"verticalAlign", doc != nullptr && line.posicao ? "top" : "middle"},
              {"interiorColor", nullptr},
              {"strokeWidth", 0},
              {"opacity", 1},
              {"locked", true}};
  // Quarter turns are counted the other way round in the record: 1 gives 270, 2 gives 180 and 3
  // gives 90.
  if (rotation != 0) record["rotation"] = (4 - rotation) % 4 * 90;
  return record;
}

// Paragraphs are sought only in upright, level text with a document font and a position for every
// line. Otherwise each line is a group of its own, so no paragraph layout is tried.
std::vector<LineGroup> groups_of(const ScannedTextRequest& request, int rotation) {
  const std::vector<LinhaEditavel>& lines = request.linhas;
  const bool every_placed = std::all_of(lines.begin(), lines.end(), [](const LinhaEditavel& l) { return l.posicao.has_value(); });
  if (rotation == 0 && !area_is_tilted(lines) && request.documento && every_placed) {
    return paragraph_groups(lines, *request.documento, request.fontes);
  }
  std::vector<LineGroup> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    LineGroup g;
    g.lines = {i};
    g.left = lines[i].caixa.x;
    g.right = lines[i].caixa.x + lines[i].caixa.width;
    out.push_back(std::move(g));
  }
  return out;
}

// The first line whose record has a box or a size the page cannot paint
// (a number out of range, written as null, or a negative side or size).
std::optional<std::size_t> unpaintable_record(const Json& report) {
  const auto paintable = [](const Json& record) {
    const Json* box = member(record, "box");
    if (box == nullptr) return false;
    for (const char* key : {"x", "y", "width", "height"}) {
      const Json* v = member(*box, key);
      if (v == nullptr || !v->is_number()) return false;
    }
    if ((*box)["width"].get<double>() < 0 || (*box)["height"].get<double>() < 0) return false;
    // Squares need only a good box; text records need a size above 0 as well.
    if (record.value("subtype", "") != "free-text") return true;
    const Json* size = member(record, "fontSize");
    return size != nullptr && size->is_number() && size->get<double>() > 0;
  };
  const auto first_line = [](const Json& lines) -> std::size_t {
    return lines.is_array() && !lines.empty() && lines[0].is_number_unsigned() ? lines[0].get<std::size_t>() : 0;
  };
  const Json* drafts = member(report, "rascunhos");
  // A report that only asks for measures has no drafts, so it passes here and the check waits for
  // the call that brings them.
  if (drafts == nullptr || !drafts->is_array()) return std::nullopt;
  for (const Json& d : *drafts) {
    if (!paintable(d["rascunho"])) return first_line(d["linhas"]);
  }
  // A paragraph's reserve record stands for the lines of its block.
  const Json* blocks = member(report, "blocos");
  for (std::size_t k = 0; blocks != nullptr && blocks->is_array() && k < blocks->size(); ++k) {
    const Json* reserve = member((*blocks)[k], "reserva");
    if (reserve == nullptr || paintable((*reserve)["rascunho"])) continue;
    for (const Json& d : *drafts) {
      // A draft without a block compares as null and never matches. The first draft that does
      // match leads to the first line of the reserve's block.
      if (d.value("bloco", Json()) == Json(k)) return first_line(d["linhas"]);
    }
    return 0;
  }
  return std::nullopt;
}

}  // namespace

std::string colour_hex(const Cor& colour) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const double c : {colour.r, colour.g, colour.b}) {
    // The value is clamped before the cast, since converting a double outside the range of
    // unsigned is undefined. A channel of 18.5 rounds to 19 and gives "13"; NaN gives "00".
    double v = std::isnan(c) ? 0 : round_half_up(c);
    v = std::clamp(v, 0.0, 255.0);
    const auto byte = static_cast<unsigned>(v);
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// All or nothing: a single entry that is not a [string, number] pair rejects the whole table, so a
// half-read font never gives wrong widths.
std::optional<CatalogueWidths> read_font_widths_option(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json* larguras = member(value, "larguras");
  const Json* chave = member(value, "chave");
  if (larguras == nullptr || !larguras->is_array() || chave == nullptr || !chave->is_string()) return std::nullopt;
  std::vector<std::pair<std::string, double>> pairs;
  for (const Json& e : *larguras) {
    if (!e.is_array() || e.size() != 2 || !e[0].is_string() || !e[1].is_number()) return std::nullopt;
    pairs.emplace_back(e[0].get<std::string>(), e[1].get<double>());
  }
  return CatalogueWidths{chave->get<std::string>(), build_width_table(std::move(pairs))};
}

// The width of a piece at the given size, from a measure if there is one and else from the table.
// With a table width of 2.5 em at size 10 the answer is 25. Without a font name nothing is looked
// up or listed.
double intern_string_pair(WidthRequests& requests, const std::string* font, std::string_view piece,
                          double table_em, double size) {
  if (font == nullptr) return table_em * size;
  // Once measures have been given, a pair missing from them falls back to the table and is not
  // asked for again, so the exchange ends after one round.
  if (requests.measured) {
    const auto it = requests.measured->find({*font, std::string(piece)});
    return (it != requests.measured->end() ? it->second : table_em) * size;
  }
  std::pair<std::string, std::string> key{*font, std::string(piece)};
  // listed_ drops duplicates while missing keeps the order of first request; the key is copied
  // into the set before it is moved into the list.
  if (requests.listed_.insert(key).second) requests.missing.push_back(std::move(key));
  return table_em * size;
}

AppliedText apply_scanned_text(const ScannedTextRequest& request, int rotation, WidthRequests& widths,
                               double deslocamento) {
  const std::string paper = colour_hex(request.papel);
  std::vector<Draft> drafts;
  // The squares of all lines come before any text in the list, so that a square grown past its
  // line does not cover a neighbour's text when the drafts are painted in order.
  for (std::size_t i = 0; i < request.linhas.size(); ++i) {
    const LinhaEditavel& line = request.linhas[i];
    const std::string own = line.papel ? colour_hex(*line.papel) : paper;
    // Given pieces replace the grown box altogether, so an empty list leaves the line without a
    // square.
    if (line.pedacos_do_papel) {
      for (const CaixaNaPagina& piece : *line.pedacos_do_papel) drafts.push_back(record_draft(square_record(piece, own), {i}));
    } else {
      const CaixaNaPagina& b = line.caixa;
      drafts.push_back(record_draft(square_record({b.x - 1.5, b.y - 1.5, b.width + 3, b.height + 3}, own), {i}));
    }
  }
  const std::vector<LineGroup> groups = groups_of(request, rotation);
  Painter painter(request, widths);
  Json blocks = Json::array();
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    const LineGroup& group = groups[gi];
    const std::size_t n = group.lines.size();
    const LinhaEditavel& first = request.linhas[group.lines.front()];
    std::optional<Painter::Passes> passes;
    const auto painted = [&]() -> const Painter::Passes& {
      // The layout runs at most once per group, however many of the steps below ask for it, since
      // each run may build fonts and list widths.
      if (!passes) passes = painter.paint(group);
      return *passes;
    };
    bool attempt_failed = false;
    if (n >= 2) {
      std::vector<double> sizes;
      double length = 0;
      for (const std::size_t i : group.lines) {
        sizes.push_back(request.linhas[i].tamanho);
        length += static_cast<double>(utf16_length(str_trim_motor(request.linhas[i].texto)));
      }
      // Two lines that average under 30 UTF-16 units, or whose first is bold, stay separate lines:
      // lengths 25 and 31 average 28 and count as short. They still get a reserve layout below.
      const bool short_pair = n == 2 && (length / 2 < 30 || first.negrito);
      if (median(sizes) >= 8 && !short_pair) {
        if (const auto& laid = painted().second) {
          // The shift is 0 here because the loop near the end moves every free-text draft; passing
          // it now would apply it twice.
          const Json record = scanned_line_annotation(*laid, painter, mean_ink(request, group), group.alignment, 0);
          Draft& d = drafts.emplace_back(record_draft(record, group.lines));
          d.font.kind = FontRef::Kind::variant;
          d.font.index = laid->variant;
          continue;
        }
        attempt_failed = true;
      }
    }
    // One common size keeps the lines of a group alike; 0 means there is none and each line uses
    // its own.
    double start_size = 0;
    if (n >= 2 && request.documento) {
      if (const auto index = request.documento->for_line(first.negrito); index && *index < request.fontes.size()) {
        std::vector<const LinhaEditavel*> lines;
        for (const std::size_t i : group.lines) lines.push_back(&request.linhas[i]);
        start_size = block_font_size(request.fontes[*index], lines, group.alignment);
      }
    }
    std::optional<double> margin;
    if (n >= 2) {
      margin = group.right + 0.02 * (start_size != 0 ? start_size : first.tamanho);
    } else {
      const double tol = std::max(0.5 * first.tamanho, 1.5);
      // A lone line borrows the margin of the first earlier group of several lines whose sides
      // enclose it within the tolerance. Later groups are not considered.
      for (std::size_t k = 0; k < gi; ++k) {
        const LineGroup& earlier = groups[k];
        if (earlier.lines.size() >= 2 && earlier.left - tol <= group.left && earlier.right + tol >= group.right) {
          margin = earlier.right + 0.02 * first.tamanho;
          break;
        }
      }
    }
    const bool may_stretch = rotation == 0 && margin && (n == 1 || attempt_failed);
    const std::size_t first_draft = drafts.size();
    for (const std::size_t i : group.lines) {
      const double start = start_size != 0 ? start_size : request.linhas[i].tamanho;
      FontRef ref;
      Json record = line_record(request, i, start, margin, may_stretch, rotation, ref);
      drafts.push_back({{}, margin, std::move(ref), std::move(record), {i}});
    }
    if (n >= 2) {
      const Painter::Passes& p = painted();
      // The named layout is preferred and the unnamed one is the fallback. A short pair is laid
      // out here for the first time, so this step too can add missing widths.
      const std::optional<Layout>& laid = p.second ? p.second : p.first;
      if (laid) {
        Json reserve{{"alinhamento", alignment_word(group.alignment)},
                     {"fonte", {{"variante", laid->variant}}},
                     {"rascunho", scanned_line_annotation(*laid, painter, mean_ink(request, group), group.alignment,
                                                          deslocamento)}};
        blocks.push_back(Json{{"reserva", std::move(reserve)}});
      } else {
        // An empty object still takes a place, so that the block numbers in the drafts match their
        // positions in the list.
        blocks.push_back(Json::object());
      }
      for (std::size_t d = first_draft; d < drafts.size(); ++d) drafts[d].block = blocks.size() - 1;
    }
  }
  // Only text moves; the squares must stay over the scanned ink. A null y or a NaN shift ends as
  // null again, which the caller reports as unpaintable.
  if (deslocamento != 0 || std::isnan(deslocamento)) {
    for (Draft& d : drafts) {
      if (d.record["subtype"] != "free-text") continue;
      Json& y = d.record["box"]["y"];
      y = number_or_null((y.is_number() ? y.get<double>() : std::nan("")) + deslocamento);
    }
  }
  AppliedText out;
  // Any missing width makes the layout provisional, so the drafts are held back and only the
  // requests go out. The variants and their package are returned in both cases, because the
  // measures are taken in those fonts.
  if (widths.missing.empty()) {
    Json rascunhos = Json::array();
    for (const Draft& d : drafts) rascunhos.push_back(draft_json(d));
    out.report = Json{{"blocos", std::move(blocks)}, {"rascunhos", std::move(rascunhos)}, {"variantes", painter.descriptors}};
  } else {
    Json medidas = Json::array();
    std::vector<std::string> order;
    for (const auto& [font, text] : widths.missing) {
      auto it = std::find(order.begin(), order.end(), font);
      if (it == order.end()) {
        order.push_back(font);
        medidas.push_back(Json{{"fonte", font}, {"textos", Json::array()}});
        // push_back may have moved the vector's storage, so the iterator is taken again. order and
        // medidas grow together, which lets a position in one serve for the other.
        it = order.end() - 1;
      }
      medidas[static_cast<std::size_t>(it - order.begin())]["textos"].push_back(text);
    }
    out.report = Json{{"precisa", {{"medidas", std::move(medidas)}}}, {"variantes", painter.descriptors}};
  }
  out.package = std::move(painter.package);
  return out;
}

// Reads the request and the earlier reading into a ScannedTextRequest, applies it and checks that
// the result can be painted. Optional parts of the wrong type are skipped and count as absent.
MotorResult<MotorOutput> apply_text_request(const MotorRequest& request, const Json& lido, const Cor& papel,
                                            std::vector<LinhaEditavel> lines, int rotation_degrees) {
  const Json& options = request.options;
  ScannedTextRequest r;
  r.papel = papel;
  r.linhas = std::move(lines);
  const ByteView package = request.inputs.empty() ? ByteView{} : request.inputs[0];
  // The document names its fonts by their place in `lido.fontes`.
  std::vector<std::optional<std::size_t>> font_at;
  if (const Json* fontes = member(lido, "fontes"); fontes != nullptr && fontes->is_array()) {
    for (const Json& entry : *fontes) {
      auto font = read_scanned_font_entry(entry, package);
      // An unreadable font keeps an empty slot, so that later places do not shift. With the second
      // of three unreadable, font_at is 0, none, 1 and lugares is 0, 2.
      font_at.push_back(font ? std::optional(r.fontes.size()) : std::nullopt);
      if (!font) continue;
      r.lugares.push_back(font_at.size() - 1);
      r.fontes.push_back(std::move(*font));
    }
  }
  if (const Json* catalogo = member(lido, "catalogo"); catalogo != nullptr && catalogo->is_object()) {
    const Json* comum = member(*catalogo, "comum");
    const Json* negrito = member(*catalogo, "negrito");
    auto regular = comum != nullptr ? read_font_widths_option(*comum) : std::nullopt;
    auto bold = negrito != nullptr ? read_font_widths_option(*negrito) : std::nullopt;
    // The catalogue is used only when both weights were read, since font_of_line picks either half
    // without a further check.
    if (regular && bold) r.catalogo.emplace(std::move(*regular), std::move(*bold));
  }
  if (const Json* documento = member(lido, "documento"); documento != nullptr && documento->is_object()) {
    DocumentFontChoice choice;
    const auto index = [&](std::string_view key) -> std::optional<std::size_t> {
      const Json* v = member(*documento, key);
      // An index past the list counts as no font, as does one that leads to an unreadable entry;
      // font_of_line then falls back to the catalogue or a standard face.
      if (v == nullptr || !v->is_number_unsigned() || v->get<std::uint64_t>() >= font_at.size()) return std::nullopt;
      return font_at[static_cast<std::size_t>(v->get<std::uint64_t>())];
    };
    choice.comum = index("comum");
    choice.negrito = index("negrito");
    r.documento = choice;
  }
  if (const Json* larguras = member(options, "larguraPadrao"); larguras != nullptr && larguras->is_array()) {
    // Values that are not numbers keep an empty place, because the widths are matched to the lines
    // by position.
    for (const Json& v : *larguras) r.largura_padrao.push_back(v.is_number() ? std::optional(v.get<double>()) : std::nullopt);
  }
  if (const Json* familia = member(lido, "familia"); familia != nullptr && familia->is_string()) {
    r.familia = familia->get<std::string>();
  }
  double shift = 0;
  if (const Json* d = member(options, "deslocamento"); d != nullptr && d->is_number() && std::isfinite(d->get<double>())) {
    shift = d->get<double>();
  }
  WidthRequests widths;
  if (const Json* medidas = member(options, "medidas"); medidas != nullptr && medidas->is_array()) {
    widths.measured = read_font_measures(*medidas);
  }
  // A line left to a standard face is written in WinAnsiEncoding, which
  // holds the composed letters only: one typed with a combining mark (an
  // "e" and U+0301) goes in as the composed letter ("é") it stands for.
  for (LinhaEditavel& line : r.linhas) {
    const LineFont font = font_of_line(r, line);
    if (font.table != nullptr || font.document != nullptr) continue;
    std::string composed;
    for (const char32_t c : nfc_characters(line.texto)) base::append_utf8(composed, c);
    line.texto = std::move(composed);
  }
  // Degrees become quarter turns by whole division, so 270 gives 3.
  AppliedText applied = apply_scanned_text(r, rotation_degrees / 90, widths, shift);
  if (const auto bad = unpaintable_record(applied.report)) {
    return std::unexpected(option_error_from_string(
        fmt::format("linhas[{}]: as medidas da linha não dão uma caixa que a página pinte", *bad)));
  }
  if (applied.package.empty()) return report_only(applied.report);
  return report_and_pdf(applied.report, std::move(applied.package));
}

}  // namespace tolvanesk::motor
