/*
 * Builds the JSON summary of one PDF font. summarise_font reads the font dictionary, finds its
 * descriptor and embedded program, and picks the letters worth drawing; analyse_font_program then
 * sends the program to the reader for its format, which fills one FontProgramAnalysis with names,
 * notice, covered characters and shapes. Widths are chosen after that, because they depend on the
 * covered set, and heights measured from shapes are written last so that they replace the
 * descriptor's. Decoding draws on the budget passed in by the caller.
 */
#include "funcoes/assinatura/resumo.hpp"

#include "funcoes/escaneado/auxiliares.hpp"

#include "base/utf8.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/program_reader.hpp"
#include "pdf/stream_decode.hpp"

#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace tolvanesk::motor {

namespace pdf = varnosta::pdf;
namespace fonts = varnosta::fonts;
using Json = nlohmann::json;

std::string_view font_program_kind_name(FontProgramKind kind) {
  switch (kind) {
    case FontProgramKind::Type1:
      return "type1";
    case FontProgramKind::Cff:
      return "cff";
    case FontProgramKind::Sfnt:
      return "sfnt";
  }
  // Reached only for a value outside the enumerators.
  return "sfnt";
}

namespace {

// Each font program decodes within 8 MiB a filter.
constexpr std::uint64_t program_filter_limit = 8u << 20;
// Only this many leading bytes of a Type 1 program are searched for a notice.
constexpr std::size_t type1_notice_window = 64u << 10;

// Passes the reader's drawing calls on to a GlyphPathWriter, which stays readable once the drawing
// is done.
class PathSink final : public fonts::OutlineSink {
 public:
  GlyphPathWriter writer;
  void move_to(double x, double y) override { writer.move_to(x, y); }
  void line_to(double x, double y) override { writer.line_to(x, y); }
  void quad_to(double cx, double cy, double x, double y) override { writer.quad_to(cx, cy, x, y); }
  void cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y) override {
    writer.cubic_to(c1x, c1y, c2x, c2y, x, y);
  }
  void close() override { writer.close(); }
};

std::string utf8_of(char32_t c) {
  std::string out;
  base::append_utf8(out, c);
  return out;
}

// The one code the font shows the character with, when it takes exactly one.
void add_shape(FontProgramAnalysis& analysis, char32_t letter, const fonts::FontProgramReader& reader,
               std::uint32_t glyph, bool per_thousand_em) {
  PathSink sink;
  // A failed drawing is dropped whole, even if part of the path was written. Neither it nor a
  // refused shape takes one of the shape_limit places.
  if (!reader.draw(glyph, sink, per_thousand_em)) return;
  if (std::optional<GlyphShape> shape = glyph_shape_from_path(sink.writer)) {
    analysis.shapes.emplace(letter, std::move(*shape));
  }
}

// Names and notice come from the name table and need no character map; coverage and shapes do. A
// font without a Unicode map therefore still yields the first two.
void analyse_sfnt(std::span<const std::uint8_t> program, const fonts::PdfFont& font, std::u32string_view candidates,
                  FontProgramAnalysis& analysis) {
  const auto reader = fonts::FontProgramReader::open(program, fonts::ProgramFormat::Sfnt);
  if (!reader) return;
  // Name ids 4 (full name) and 1 (family): the full name is offered first and so leads the list.
  for (const std::uint16_t id : {std::uint16_t{4}, std::uint16_t{1}}) {
    if (auto name = reader->sfnt_name(id)) push_font_name(analysis.names, *name);
  }
  for (const std::uint16_t id : {std::uint16_t{7}, std::uint16_t{0}}) {
    const std::optional<std::string> text = reader->sfnt_name(id);
    if (!text || base::trim_white_space(*text).empty()) continue;
    analysis.notice = clean_notice_text(*text);
    break;
  }
  if (!reader->has_unicode_map()) return;
  // FreeType answers glyph 0 for a code point the map lacks: no entry.
  const FontWithCharacterMap drawable{&font, [&](std::uint32_t cp) -> std::optional<std::uint32_t> {
                                        const std::uint32_t g = reader->unicode_glyph(static_cast<char32_t>(cp));
                                        return g != 0 ? std::optional(g) : std::nullopt;
                                      }};
  ChainedCharRanges alphanumeric{{std::pair{U'0', U'9'}, std::pair{U'A', U'Z'}, std::pair{U'a', U'z'}}};
  while (const auto c = next_drawable_char(alphanumeric, drawable)) analysis.covered.insert(*c);
  for (const char32_t letter : candidates) {
    // Counts shapes kept, not letters tried, so a letter that cannot be drawn lets a later
    // candidate in.
    if (analysis.shapes.size() >= shape_limit) break;
    const std::optional<std::uint32_t> glyph = drawable_glyph(drawable, letter);
    // Asks for thousandths of an em, whatever units the font uses, because summarise_font divides
    // the tops by 1000.
    if (glyph && *glyph != 0) add_shape(analysis, letter, *reader, *glyph, true);
  }
}

std::optional<std::string> cff_notice(std::span<const std::string_view> strings) {
  for (const std::string_view s : strings) {
    if (s.size() < 21 || s.find(' ') == std::string_view::npos || !base::is_valid_utf8(s)) continue;
    const std::string lower = base::ascii_lower(s);
    if (lower.find("copyright") != std::string::npos || lower.find("trademark") != std::string::npos ||
        lower.find("(c)") != std::string::npos || s.find("\xC2\xA9") != std::string_view::npos) {
      return clean_notice_text(s);
    }
  }
  return std::nullopt;
}

std::map<std::string, std::uint32_t> glyph_name_map(const fonts::FontProgramReader& reader) {
  std::map<std::string, std::uint32_t> out;
  for (auto& [name, glyph] : reader.glyph_names()) {
    // A later duplicate takes the later glyph.
    if (base::is_valid_utf8(name)) out.insert_or_assign(std::move(name), glyph);
  }
  return out;
}

// Full name before family name; when both are equal push_font_name keeps one.
void offer_program_names(const fonts::FontProgramReader& reader, FontProgramAnalysis& analysis) {
  for (const std::optional<std::string>& name : {reader.full_name(), reader.family_name()}) {
    if (name && base::is_valid_utf8(*name)) push_font_name(analysis.names, *name);
  }
}

// Coverage here rests on glyph names alone: nothing is drawn to confirm it, and only ASCII digits
// and letters are asked about.
void covered_by_names(const std::map<std::string, std::uint32_t>& names, FontProgramAnalysis& analysis) {
  std::unordered_set<std::string> set;
  for (const auto& [name, glyph] : names) set.insert(name);
  ChainedCharRanges alphanumeric{{std::pair{U'0', U'9'}, std::pair{U'A', U'Z'}, std::pair{U'a', U'z'}}};
  while (const auto c = next_named_char(alphanumeric, set)) analysis.covered.insert(*c);
}

void analyse_cff(std::span<const std::uint8_t> program, const fonts::PdfFont& font, std::u32string_view candidates,
                 FontProgramAnalysis& analysis) {
  const auto strings = fonts::cff_string_index(program);
  if (!strings) return;
  // Taken before the program is opened, so the notice survives a program the reader refuses.
  analysis.notice = cff_notice(*strings);
  const auto reader = fonts::FontProgramReader::open(program, fonts::ProgramFormat::Cff);
  if (!reader) return;
  offer_program_names(*reader, analysis);
  const std::map<std::string, std::uint32_t> names = glyph_name_map(*reader);
  covered_by_names(names, analysis);
  for (const char32_t letter : candidates) {
    if (analysis.shapes.size() >= shape_limit) break;
    // The glyph is looked up by name first. Failing that, the code the PDF font uses for the
    // letter goes through the program's own encoding, which has single-byte codes, hence the bound
    // of 255.
    std::optional<std::uint32_t> glyph;
    if (const auto it = names.find(std::string(glyph_name_of_char(letter))); it != names.end()) glyph = it->second;
    if (!glyph) {
      const std::optional<std::uint32_t> code = single_code_of_char(font, letter);
      if (code && *code <= 255) glyph = reader->encoding_glyph(*code);
    }
    // Glyph 0 is the missing-glyph drawing, and its shape would say nothing of the letter.
    if (glyph && *glyph != 0) add_shape(analysis, letter, *reader, *glyph, false);
  }
}

// The bytes are made valid UTF-8 before the search, so all offsets below refer to the converted
// text, not to the program. The key lengths include the opening parenthesis.
std::optional<std::string> type1_notice(std::span<const std::uint8_t> program) {
  const std::string text = base::utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(program.data()), std::min(program.size(), type1_notice_window)));
  std::size_t at = text.find("/Notice (");
  std::size_t key = 9;
  if (at == std::string::npos) {
    at = text.find("/Copyright (");
    key = 12;
  }
  if (at == std::string::npos) return std::nullopt;
  const std::size_t from = at + key;
  // The longer endings are tried first because a notice may hold parentheses: "(Free (c) use)
  // readonly" gives "Free (c) use", where a search for the first ")" would stop at "Free (c". With
  // no ending inside the window there is no notice.
  std::size_t end = text.find(") readonly", from);
  if (end == std::string::npos) end = text.find(") def", from);
  if (end == std::string::npos) end = text.find(')', from);
  if (end == std::string::npos) return std::nullopt;
  return clean_notice_text(std::string_view(text).substr(from, end - from));
}

// Unlike the CFF case, letters are found by glyph name only, with no fallback through the font's
// codes. The notice again comes before opening, so it does not depend on the reader.
void analyse_type1(std::span<const std::uint8_t> program, std::u32string_view candidates,
                   FontProgramAnalysis& analysis) {
  analysis.notice = type1_notice(program);
  const auto reader = fonts::FontProgramReader::open(program, fonts::ProgramFormat::Type1);
  if (!reader) return;
  offer_program_names(*reader, analysis);
  const std::map<std::string, std::uint32_t> names = glyph_name_map(*reader);
  covered_by_names(names, analysis);
  for (const char32_t letter : candidates) {
    if (analysis.shapes.size() >= shape_limit) break;
    const auto it = names.find(std::string(glyph_name_of_char(letter)));
    if (it != names.end() && it->second != 0) add_shape(analysis, letter, *reader, it->second, false);
  }
}

// v rounded to 3 decimals, halves away from zero; null when not finite.
Json em_rounded(double v) {
  // 0.61234 becomes 612.34, then 612, then 0.612. Finiteness is tested at the end because the
  // multiplication itself can overflow.
  const double scaled = v * 1000.0;
  const double r = scaled < 0 ? -std::floor(-scaled + 0.5) : std::floor(scaled + 0.5);
  const double out = r / 1000.0;
  if (!std::isfinite(out)) return nullptr;
  return out;
}

// Accepts an integer or a real, direct or by reference. Any other type counts as absent, so the
// caller leaves the field out.
std::optional<double> number_of(const pdf::CosDocument& document, const pdf::CosDictionary& dict,
                                std::string_view key) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject held = pdf::resolve_object(document, *value);
  if (const std::int64_t* i = held->as_integer()) return static_cast<double>(*i);
  if (const double* d = held->as_real()) return *d;
  return std::nullopt;
}

// A real is accepted as well and cut toward zero.
std::optional<std::int64_t> flags_of(const pdf::CosDocument& document, const pdf::CosDictionary& dict) {
  const pdf::CosObject* value = dict.get("Flags");
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject held = pdf::resolve_object(document, *value);
  if (const std::int64_t* i = held->as_integer()) return *i;
  if (const double* d = held->as_real()) {
    if (std::isnan(*d)) return 0;
    // The constant rounds to 2^63 as a double, one past the largest integer, so >= is needed to
    // keep that value from the cast below.
    if (*d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (*d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(*d);
  }
  return std::nullopt;
}

struct FoundProgram {
  pdf::ByteBuffer bytes;
  FontProgramKind kind = FontProgramKind::Sfnt;
};

// Returns the first entry that is a stream and decodes. One that fails either test does not end
// the search, so a broken FontFile still lets FontFile2 be tried.
std::optional<FoundProgram> find_program(const pdf::CosDocument& document, const pdf::CosDictionary& descriptor,
                                         pdf::DecodeBudget& budget) {
  for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
    const pdf::CosObject* value = descriptor.get(key);
    if (value == nullptr) continue;
    const pdf::SharedObject held = pdf::resolve_object(document, *value);
    const pdf::CosStream* stream = held->as_stream();
    if (stream == nullptr) continue;
    auto bytes = pdf::decode_stream_in_budget(budget, document, *stream, program_filter_limit);
    if (!bytes) continue;
    FoundProgram found{std::move(*bytes), FontProgramKind::Sfnt};
    const std::string_view k(key);
    if (k == "FontFile") {
      found.kind = FontProgramKind::Type1;
    } else if (k == "FontFile3") {
      const pdf::CosObject* subtype = stream->dict.get("Subtype");
      const bool opentype = subtype != nullptr && subtype->is_name("OpenType");
      const pdf::ByteBuffer& b = found.bytes;
      const bool sfnt_header = b.size() >= 4 && ((b[0] == 'O' && b[1] == 'T' && b[2] == 'T' && b[3] == 'O') ||
                                                 (b[0] == 0 && b[1] == 1 && b[2] == 0 && b[3] == 0));
      // FontFile3 can hold bare CFF or a whole OpenType file. Either the subtype or the first four
      // bytes is enough to choose Sfnt; everything else under this key is read as CFF.
      found.kind = opentype || sfnt_header ? FontProgramKind::Sfnt : FontProgramKind::Cff;
    }
    return found;
  }
  return std::nullopt;
}

bool control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

FontProgramAnalysis analyse_font_program(std::span<const std::uint8_t> program, FontProgramKind kind,
                                         const fonts::PdfFont& font, std::u32string_view candidates) {
  FontProgramAnalysis analysis;
  switch (kind) {
    case FontProgramKind::Sfnt:
      analyse_sfnt(program, font, candidates, analysis);
      break;
    case FontProgramKind::Cff:
      analyse_cff(program, font, candidates, analysis);
      break;
    case FontProgramKind::Type1:
      analyse_type1(program, candidates, analysis);
      break;
  }
  return analysis;
}

Json summarise_font(const pdf::CosDocument& document, const pdf::CosDictionary& font, const FontUse& use,
                    pdf::DecodeBudget& budget) {
  const fonts::PdfFont pdf_font = fonts::read_pdf_font(document, font, budget);
  // Used further down only when no embedded program was found, to name the kind.
  const pdf::CosObject* subtype_value = font.get("Subtype");
  const bool type3 = subtype_value != nullptr && subtype_value->is_name("Type3");

  // A composite font keeps its descriptor on the descendant font, so the lookup below starts there
  // when one resolves and on the font itself otherwise. The holders are declared out here because
  // holder_dict may point into what they hold.
  const pdf::CosDictionary* holder_dict = &font;
  pdf::SharedObject descendants_holder;
  pdf::SharedObject descendant_holder;
  if (const pdf::CosObject* descendants = font.get("DescendantFonts")) {
    descendants_holder = pdf::resolve_object(document, *descendants);
    if (const pdf::CosArray* array = descendants_holder->as_array(); array != nullptr && !array->empty()) {
      if (const pdf::CosDictionary* d = pdf::resolve_to_dictionary(document, &array->front(), descendant_holder)) {
        holder_dict = d;
      }
    }
  }
  pdf::SharedObject descriptor_holder;
  const pdf::CosDictionary* descriptor =
      pdf::resolve_to_dictionary(document, holder_dict->get("FontDescriptor"), descriptor_holder);
  std::optional<FoundProgram> program;
  if (descriptor != nullptr) program = find_program(document, *descriptor, budget);

  // The letters the block's font covers: those it shows, or can encode.
  const FontSummary summary{use.code_points, &pdf_font};
  std::u32string candidates;
  // Candidates keep the order of shape_letters, so when more than shape_limit can be drawn, the
  // earliest are the ones shown.
  for (const char32_t letter : shape_letters) {
    if (font_covers_char(summary, letter)) candidates.push_back(letter);
  }
  // Set whenever a program was found, even one that does not read. An empty analysis and no
  // analysis differ in the width filter below.
  std::optional<FontProgramAnalysis> analysis;
  if (program) analysis = analyse_font_program(program->bytes, program->kind, pdf_font, candidates);

  std::map<char32_t, double> widths;
  // Widths are in ems. Zero, negative, NaN and anything from 4 up are left out. When several codes
  // give the same character, the last one kept sets its width.
  const auto keep_width = [&](char32_t c, double w) {
    if (w > 0 && w < 4.0) widths.insert_or_assign(c, w);
  };
  // Composite fonts list only the characters in use, since their codes are not limited to one
  // byte. The plain space is kept; other white space is not.
  if (pdf_font.is_cid) {
    for (const char32_t c : use.code_points) {
      if (c != U' ' && unicode_white_space(c)) continue;
      if (const std::optional<std::uint32_t> code = single_code_of_char(pdf_font, c)) {
        keep_width(c, fonts::font_code_width(pdf_font, *code));
      }
    }
  } else {
    for (std::uint32_t code = 0; code < 256; ++code) {
      const std::optional<std::string> text = fonts::code_text(pdf_font.unicode_map, code);
      if (!text) continue;
      // A code that stands for several characters, such as a ligature, has no single character to
      // file its width under.
      const std::optional<char32_t> c = fonts::single_char(*text);
      if (!c || control_character(*c)) continue;
      // With an analysis, a character must be in use or covered. Covered holds only ASCII digits
      // and letters, so an unused "é" is dropped; with no embedded program the same "é" is kept.
      if (!use.code_points.contains(*c) && analysis && !analysis->covered.contains(*c)) continue;
      keep_width(*c, fonts::font_code_width(pdf_font, code));
    }
  }

  Json out = Json::object();
  out["fonte"] = base::utf8_lossy(use.name);
  out["negrito"] = pdf_font.is_bold;
  out["italico"] = pdf_font.is_italic;
  Json larguras = Json::object();
  for (const auto& [c, w] : widths) larguras[utf8_of(c)] = em_rounded(w);
  out["larguras"] = std::move(larguras);
  if (descriptor != nullptr) {
    if (auto flags = flags_of(document, *descriptor)) out["flags"] = *flags;
    if (auto angle = number_of(document, *descriptor, "ItalicAngle")) out["angulo"] = em_rounded(*angle);
    // Descriptor metrics are in thousandths of an em: a StemV of 88 is written as 0.088. Zero,
    // negative values and 2000 or more are treated as absent.
    const auto metric = [&](std::string_view key, const char* name) {
      if (auto v = number_of(document, *descriptor, key); v && *v > 0 && *v < 2000) out[name] = em_rounded(*v / 1000);
    };
    metric("StemV", "haste");
    metric("XHeight", "alturaX");
    metric("CapHeight", "alturaMaiuscula");
  }
  // An embedded program decides the kind; with none, only a Type3 font gets this field.
  if (program) {
    out["programa"] = std::string(font_program_kind_name(program->kind));
  } else if (type3) {
    out["programa"] = "type3";
  }
  if (analysis) {
    if (!analysis->names.empty()) out["nomes"] = analysis->names;
    if (analysis->notice) out["aviso"] = *analysis->notice;
    if (!analysis->shapes.empty()) {
      Json formas = Json::object();
      for (const auto& [letter, shape] : analysis->shapes) formas[utf8_of(letter)] = shape.path;
      out["formas"] = std::move(formas);
    }
    const auto top_of = [&](char32_t c) -> std::optional<float> {
      const auto it = analysis->shapes.find(c);
      if (it == analysis->shapes.end()) return std::nullopt;
      return it->second.top;
    };
    // Runs after the descriptor metrics and replaces XHeight with the measured top of the drawn
    // "x": 519 becomes 0.519. Without that shape the descriptor's value stands.
    if (const auto it = analysis->shapes.find(U'x'); it != analysis->shapes.end() && it->second.top) {
      out["alturaX"] = em_rounded(static_cast<double>(*it->second.top) / 1000);
    }
    // The first of these letters with a shape decides and ends the loop. Its top replaces
    // CapHeight, so this too must follow the descriptor metrics.
    for (const char32_t c : {U'H', U'E', U'I'}) {
      if (analysis->shapes.contains(c)) {
        if (const std::optional<float> top = top_of(c)) out["alturaMaiuscula"] = em_rounded(static_cast<double>(*top) / 1000);
        break;
      }
    }
  }
  return out;
}

}  // namespace tolvanesk::motor
