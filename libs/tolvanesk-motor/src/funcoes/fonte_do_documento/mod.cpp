/*
 * Groups the glyphs measured on a page's lines into a regular and a bold face, reports the fonts
 * built from them, and re-issues such a font with other vertical metrics. analyse_font_faces
 * gathers the material of each face, and build_document_font turns the finished analysis into JSON
 * plus one byte buffer. Both that report and document_font_operation go through add_built_font,
 * which records where each file lies in the shared FontAccumulator bytes. The second path runs
 * backwards: it takes the "base" object that add_built_font wrote, reads the outlines back from
 * the font file and names the font anew.
 */
#include "funcoes/fonte_do_documento/mod.hpp"

#include "funcoes/escaneado/opcoes_escaneado.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"

#include <base/utf8.hpp>
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

namespace tolvanesk::motor {

namespace {

// The bound is tested by subtraction after at > size is ruled out, so a huge offset cannot wrap
// around and pass.
std::optional<std::uint16_t> be16(std::span<const std::uint8_t> b, std::uint64_t at) {
  if (at > b.size() || b.size() - at < 2) return std::nullopt;
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

MotorError not_built_font() { return option_error("variar: a fonte não é uma fonte do documento"); }

}  // namespace

Json finite_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

std::string code_point_text(std::uint32_t code) {
  std::string out;
  base::append_utf8(out, static_cast<char32_t>(code));
  return out;
}

Json char_number_pairs_json(std::span<const std::pair<std::uint32_t, double>> pairs) {
  Json out = Json::array();
  for (const auto& [code, value] : pairs) out.push_back(Json::array({code_point_text(code), finite_or_null(value)}));
  return out;
}

Json json_opt_string(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// "dados" is [offset, length] into out.bytes, so the object has to be built before the file is
// appended: a first file of 1200 bytes gives [0, 1200], and a second of 800 gives [1200, 800].
// "base" carries what document_font_operation needs to rebuild the BuiltFont; the outlines are not
// in it, since they are read back from the file through "ordem".
std::size_t add_built_font(FontAccumulator& out, const BuiltFontFile& file, const BuiltFont& base) {
  std::string ordem;
  for (const auto& g : base.ordem) base::append_utf8(ordem, static_cast<char32_t>(g.code));
  // A metric that is not finite becomes null here, and document_font_operation counts numbers
  // only, so such a base no longer yields its four metrics there.
  Json metricas = Json::array();
  for (const double m : base.metricas) metricas.push_back(finite_or_null(m));
  Json object{
      {"chave", file.chave},
      {"familia", file.familia},
      {"negrito", file.negrito},
      {"ascendente", finite_or_null(file.ascendente)},
      {"descendente", finite_or_null(file.descendente)},
      {"doDocumento", file.doDocumento},
      {"avancos", char_number_pairs_json(file.avancos)},
      {"esquerdas", char_number_pairs_json(file.esquerdas)},
      {"dados", Json::array({out.bytes.size(), file.dados.size()})},
      {"base",
       {{"espaco", finite_or_null(file.espaco)},
        {"resumo", base.resumo},
        {"negrito", base.negrito},
        {"apoio", json_opt_string(base.apoio)},
        {"doDocumento", base.doDocumento},
        {"metricas", metricas},
        {"ordem", ordem}}},
  };
  out.fontes.push_back(std::move(object));
  out.bytes.insert(out.bytes.end(), file.dados.begin(), file.dados.end());
  return out.fontes.size() - 1;
}

std::vector<std::size_t> add_variant_fonts(FontAccumulator& out, std::span<const BuiltFontFile> variants,
                                           const BuiltFont& base) {
  std::vector<std::size_t> indices;
  indices.reserve(variants.size());
  for (const BuiltFontFile& file : variants) indices.push_back(add_built_font(out, file, base));
  return indices;
}

// Translates positions in the face's own variant list into positions in the report's font list:
// with variant_indices {1, 2}, the pair (7, 1) becomes (7, 2).
std::vector<std::pair<std::uint64_t, std::size_t>> line_font_overrides(
    std::span<const std::pair<std::uint64_t, std::uint64_t>> pairs, std::span<const std::size_t> variant_indices) {
  std::vector<std::pair<std::uint64_t, std::size_t>> out;
  out.reserve(pairs.size());
  for (const auto& [line, variant] : pairs) {
    // The style analysis only names variants it made.
    if (variant >= variant_indices.size()) std::abort();
    out.emplace_back(line, variant_indices[variant]);
  }
  return out;
}

namespace {

// Where one face landed in the accumulator: the index of its main font, and the lines that use a
// variant font in its place.
struct AddedFace {
  std::size_t main = 0;
  std::vector<std::pair<std::uint64_t, std::size_t>> overrides;
};

// The main font is added before its variants, so a face takes consecutive indices: a regular face
// with two variants fills 0, 1 and 2, and the bold main font that follows gets 3.
std::optional<AddedFace> add_face(FontAccumulator& out, const std::optional<FontFaceAnalysis>& face) {
  if (!face) return std::nullopt;
  AddedFace added;
  added.main = add_built_font(out, face->font, face->base);
  const auto variants = add_variant_fonts(out, face->variants, face->base);
  added.overrides = line_font_overrides(face->line_variants, variants);
  return added;
}

Json index_or_null(const std::optional<AddedFace>& face) { return face ? Json(face->main) : Json(nullptr); }

}  // namespace

// porLinha has one entry for each sample line and posicoes one for each finding; a null fills the
// place of a missing entry so that positions still match line numbers.
DocumentFontReport build_document_font(const FacePairAnalysis& analysis, std::span<const SampleLine> lines) {
  FontAccumulator out;
  // The order of these two calls fixes the font indices in the report: regular fonts first, then
  // bold ones.
  const auto regular = add_face(out, analysis.regular);
  const auto bold = add_face(out, analysis.bold);
  Json por_linha = Json::array();
  for (std::size_t j = 0; j < lines.size(); ++j) {
    // The line's own bold flag picks the face. If that face was not built the line gets null, and
    // the other face is not tried.
    const auto& face = lines[j].bold ? bold : regular;
    if (!face) {
      por_linha.push_back(nullptr);
      continue;
    }
    std::size_t index = face->main;
    // The first override naming this line wins; without one the line keeps the main font of its
    // face.
    for (const auto& [line, font] : face->overrides)
      if (line == j) {
        index = font;
        break;
      }
    por_linha.push_back(index);
  }
  Json posicoes = Json::array();
  for (const LineFinding& f : analysis.lines) {
    // A found line still gets null when either coordinate is not finite, so a reader never meets a
    // half-filled position.
    if (f.found && std::isfinite(f.base) && std::isfinite(f.esquerda))
      posicoes.push_back({{"base", f.base}, {"esquerda", f.esquerda}});
    else
      posicoes.push_back(nullptr);
  }
  Json report{{"comum", index_or_null(regular)},  {"fontes", Json(out.fontes)},
              {"negrito", index_or_null(bold)},   {"porLinha", std::move(por_linha)},
              {"posicoes", std::move(posicoes)},  {"textos", Json(analysis.texts)}};
  return {std::move(report), std::move(out.bytes)};
}

std::optional<ReferenceFont> fallback_font_view(const std::optional<CheckedFallbackFont>& checked) {
  if (!checked) return std::nullopt;
  return ReferenceFont(checked->font, checked->key, checked->ascent, checked->descent, checked->x_height,
                       checked->cap_height);
}

// Relies on the layout write_truetype_font produces: the cmap subtable at byte 20, four-byte loca
// entries, and simple glyphs with one flag byte and two 16-bit deltas for each point. One
// character without a glyph, or one offset out of range, makes the whole read fail instead of
// returning a partial list.
std::optional<std::vector<BuiltGlyph>> read_built_font_glyphs(std::span<const std::uint8_t> file,
                                                             std::u32string_view ordem) {
  // Six bytes are the least that hold the table count at offset 4, which makes the dereference
  // below valid.
  if (file.size() <= 5) return std::nullopt;
  const std::uint16_t count = *be16(file, 4);
  if (count == 0) return std::nullopt;
  auto find = [&](std::string_view tag) -> std::optional<std::span<const std::uint8_t>> {
    for (std::uint64_t i = 0; i < count; ++i) {
      // Table records are 16 bytes each and start after the 12-byte file header; the tag is at 0,
      // the offset at 8 and the length at 12.
      const std::uint64_t r = 12 + 16 * i;
      // This bound also covers the two unchecked reads of offset and length further down.
      if (r + 16 > file.size()) break;
      if (std::string_view(reinterpret_cast<const char*>(file.data() + r), 4) != tag) continue;
      const std::uint64_t offset = *read_u32_be(file, r + 8);
      const std::uint64_t length = *read_u32_be(file, r + 12);
      // A record that reaches past the end of the file is passed over, and the search goes on with
      // the next one.
      if (offset > file.size() || file.size() - offset < length) continue;
      return file.subspan(offset, length);
    }
    return std::nullopt;
  };
  const auto cmap = find("cmap");
  const auto glyf = find("glyf");
  const auto loca = find("loca");
  const auto hmtx = find("hmtx");
  const auto hhea = find("hhea");
  if (!cmap || !glyf || !loca || !hmtx || !hhea) return std::nullopt;
  // These sizes cover the fixed reads that follow: bytes 34 and 35 of hhea, and bytes 26 and 27 of
  // cmap.
  if (hhea->size() < 36 || cmap->size() < 28) return std::nullopt;
  const std::uint16_t metrics = *be16(*hhea, 34);
  const auto subtable = cmap->subspan(20);
  // The field stores twice the segment count, hence the halving; it lies 6 bytes into the subtable
  // that starts at 20.
  const std::size_t segments = *be16(*cmap, 26) / 2;
  std::vector<BuiltGlyph> out;
  out.reserve(ordem.size());
  for (const char32_t ch : ordem) {
    const auto glyph = built_font_glyph_id(subtable, segments, static_cast<std::uint32_t>(ch));
    if (!glyph) return std::nullopt;
    BuiltGlyph g;
    g.code = static_cast<std::uint32_t>(ch);
    // Glyphs past the last hmtx entry share that entry's advance, as TrueType defines it: with 10
    // metrics, glyph 12 reads entry 9. The test for zero keeps metrics - 1 from wrapping.
    const std::uint64_t metric = metrics == 0 ? 0 : std::min<std::uint64_t>(*glyph, metrics - 1u);
    const auto advance = be16(*hmtx, 4 * metric);
    // A glyph's data runs from its own loca entry to the next one, so two entries are read for
    // each glyph.
    const auto start = read_u32_be(*loca, 4 * std::uint64_t{*glyph});
    const auto end = read_u32_be(*loca, 4 * std::uint64_t{*glyph} + 4);
    if (!advance || !start || !end || *start > *end || *end > glyf->size()) return std::nullopt;
    g.advance = *advance;
    // Equal offsets mean a glyph without an outline, such as a space; it keeps its advance and
    // gets no contours.
    if (*start < *end) {
      const auto data = glyf->subspan(*start, *end - *start);
      const auto contours = be16(data, 0);
      // A negative contour count marks a composite glyph, which has no point list of its own to
      // read here.
      if (!contours || static_cast<std::int16_t>(*contours) < 0) return std::nullopt;
      const auto ends = read_end_points(data, *contours);
      if (!ends) return std::nullopt;
      // The last end point is the highest point index, so the point count is one more. The loop
      // over the contours later checks that the end points do not decrease.
      const std::size_t w = ends->empty() ? 0 : std::size_t{ends->back()} + 1;
      // 10 bytes of glyph header, 2 for each end point and 2 for the instruction length, taken to
      // be zero, come before the flags. With one contour of 4 points the flags start at 14, the x
      // deltas at 18 and the y deltas at 26, and the data must reach 34.
      const std::uint64_t flags_at = 12 + 2 * std::uint64_t{*contours};
      if (flags_at + 5 * std::uint64_t{w} > data.size()) return std::nullopt;
      std::vector<OutlinePoint> points(w);
      // The deltas run on from one contour to the next, so x and y are not reset between contours.
      double x = 0, y = 0;
      for (std::size_t i = 0; i < w; ++i) {
        x += static_cast<std::int16_t>(*be16(data, flags_at + w + 2 * i));
        y += static_cast<std::int16_t>(*be16(data, flags_at + 3 * w + 2 * i));
        points[i] = {x, y, (data[flags_at + i] & 1) != 0};
      }
      std::size_t from = 0;
      std::optional<std::uint16_t> previous;
      for (const std::uint16_t e : *ends) {
        // An end point equal to the previous one passes and yields an empty contour; a smaller one
        // fails the read.
        if ((previous && e < *previous) || e >= w) return std::nullopt;
        const std::size_t to = std::size_t{e} + 1;
        g.contours.emplace_back(points.begin() + static_cast<std::ptrdiff_t>(from),
                                points.begin() + static_cast<std::ptrdiff_t>(std::max(from, to)));
        from = std::max(from, to);
        previous = e;
      }
    }
    out.push_back(std::move(g));
  }
  return out;
}

// The options are checked before the font file is read. The answer repeats the same "base" with
// the new font, so it can be given to this operation again.
MotorResult<MotorOutput> document_font_operation(std::span<const ByteView> files, const Json& options) {
  const Json* variar = member(options, "variar");
  if (variar == nullptr || !variar->is_object())
    return std::unexpected(option_error("variar: falta { ascendente, descendente, recuo }"));
  const Json* base = member(options, "base");
  if (base == nullptr || !base->is_object()) return std::unexpected(option_error("variar: falta o base da fonte"));
  if (files.empty()) return std::unexpected(option_error("variar: falta a fonte"));
  const Json* ordem = member(*base, "ordem");
  if (ordem == nullptr || !ordem->is_string()) return std::unexpected(option_error("variar: o base não tem a ordem"));
  const Json* metricas = member(*base, "metricas");
  // Entries that are not numbers are dropped before the count, so a null among four metrics leaves
  // three and is refused.
  std::vector<double> numbers;
  if (metricas != nullptr && metricas->is_array())
    for (const Json& m : *metricas)
      if (m.is_number()) numbers.push_back(m.get<double>());
  if (numbers.size() != 4) return std::unexpected(option_error("variar: o base não tem as métricas"));
  std::u32string characters;
  const std::string& text = ordem->get_ref<const std::string&>();
  // decode_utf8_lossy moves pos past the character it decodes, which is what advances this loop.
  for (std::size_t pos = 0; pos < text.size();) characters.push_back(base::decode_utf8_lossy(text, pos));
  auto glyphs = read_built_font_glyphs(files[0], characters);
  if (!glyphs) return std::unexpected(not_built_font());

  BuiltFont font;
  // A repeated character keeps its first place (and reads the same glyph).
  for (auto& g : *glyphs) set_ordem_glyph(font.ordem, g.code, std::move(g.contours), g.advance);
  font.metricas = {numbers[0], numbers[1], numbers[2], numbers[3]};
  const Json* negrito = member(*base, "negrito");
  font.negrito = negrito != nullptr && negrito->is_boolean() && negrito->get<bool>();
  const Json* resumo = member(*base, "resumo");
  if (resumo != nullptr && resumo->is_string()) font.resumo = resumo->get<std::string>();
  const Json* apoio = member(*base, "apoio");
  if (apoio != nullptr && apoio->is_string()) font.apoio = apoio->get<std::string>();
  const Json* documento = member(*base, "doDocumento");
  if (documento != nullptr && documento->is_number_unsigned()) font.doDocumento = documento->get<std::uint64_t>();

  auto espaco = read_number_option(*base, "espaco");
  if (!espaco) return std::unexpected(espaco.error());
  auto ascendente = read_number_option(*variar, "ascendente");
  if (!ascendente) return std::unexpected(ascendente.error());
  auto descendente = read_number_option(*variar, "descendente");
  if (!descendente) return std::unexpected(descendente.error());
  auto recuo = read_number_option(*variar, "recuo");
  if (!recuo) return std::unexpected(recuo.error());
  // The options are in em and the font uses 1000 units per em. The descender goes below the
  // baseline whatever its sign: both 0.2 and -0.2 give -200. espaco is not scaled, because
  // add_built_font wrote it in font units already.
  const FontVariantMetrics variant{*ascendente * 1000, -std::fabs(*descendente) * 1000, *recuo * 1000};
  const BuiltFontFile file = name_built_font(font, variant, *espaco);
  FontAccumulator out;
  add_built_font(out, file, font);
  return report_and_pdf(Json{{"fontes", Json(out.fontes)}}, std::move(out.bytes));
}

MotorResult<std::optional<CheckedFallbackFont>> read_fallback_font_option(const Json* value,
                                                                          std::span<const ByteView> files) {
  // An absent or null option means no fallback font and is a success; a value that is present but
  // malformed is an error.
  if (value == nullptr || value->is_null()) return std::optional<CheckedFallbackFont>{};
  const Json* arquivo = value->is_object() ? member(*value, "arquivo") : nullptr;
  if (arquivo == nullptr || !arquivo->is_number_unsigned())
    return std::unexpected(option_error("apoio: falta o arquivo da fonte"));
  const std::uint64_t index = arquivo->get<std::uint64_t>();
  // Index 0 is refused along with those past the end: with three files, only 1 and 2 are accepted.
  if (index < 1 || index >= files.size())
    return std::unexpected(option_error_from_string(fmt::format("apoio: o arquivo {} não veio", index)));
  const Json* chave = member(*value, "chave");
  std::string key = chave != nullptr && chave->is_string() ? chave->get<std::string>() : std::string();
  auto x_height = read_number_option(*value, "alturaX");
  if (!x_height) return std::unexpected(x_height.error());
  auto cap_height = read_number_option(*value, "alturaMaiuscula");
  if (!cap_height) return std::unexpected(cap_height.error());
  auto checked = check_fallback_font(files[index], std::move(key), optional_finite_number(*value, "ascendente"),
                                     optional_finite_number(*value, "descendente"), *x_height, *cap_height);
  if (!checked) return std::unexpected(option_error_from_string(checked.error()));
  return std::optional<CheckedFallbackFont>(std::move(*checked));
}

// Slot 0 of each array belongs to the regular face and slot 1 to the bold one. Lines are measured
// together first, then their glyphs are pooled by face, so one analysis sees every measured line
// of its weight.
FacePairAnalysis analyse_font_faces(const PageImage& image, std::span<const SampleLine> lines,
                                    const ReferenceFont* regular, const ReferenceFont* bold) {
  FacePairAnalysis out;
  const auto measured = measure_lines(image, lines, regular, bold);
  std::vector<GlyphRaster> rasters[2];
  std::vector<GlyphPair> pairs[2];
  // Every character the face's lines show, drawn or not: the face keeps a
  // glyph for each, from the reference where no trace gave one.
  std::u32string needed[2];
  for (std::size_t j = 0; j < lines.size(); ++j) {
    std::u32string& n = needed[lines[j].bold ? 1 : 0];
    for (const char32_t c : nfc_characters(lines[j].text)) {
      // Keeps each character once, in order of first appearance.
      if (n.find(c) == std::u32string::npos) n.push_back(c);
    }
  }
  for (std::size_t j = 0; j < lines.size(); ++j) {
    const auto& line = measured[j];
    // A line that could not be measured still takes its slot, with an empty finding and its text
    // as given, so that lines and texts stay in step with the input.
    if (!line) {
      out.lines.push_back({});
      out.texts.push_back(lines[j].text);
      continue;
    }
    out.lines.push_back({true, line->baseline_y, line->left_x});
    out.texts.push_back(line->text);
    const int face = lines[j].bold ? 1 : 0;
    rasters[face].insert(rasters[face].end(), line->glyphs.begin(), line->glyphs.end());
    pairs[face].insert(pairs[face].end(), line->pairs.begin(), line->pairs.end());
  }
  out.regular = analyse_glyph_style(rasters[0], pairs[0], false, regular, needed[0]);
  // Without a bold reference the bold face is analysed against the regular one, which may itself
  // be null.
  out.bold = analyse_glyph_style(rasters[1], pairs[1], true, bold != nullptr ? bold : regular, needed[1]);
  return out;
}

}  // namespace tolvanesk::motor
