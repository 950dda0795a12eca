#include "preflight/font_checks.hpp"

#include "content/content_operation.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/value_helpers.hpp"
#include "tovrin-interpret/font_program.hpp"
#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/glyph_names.hpp"
#include "walk_helpers.hpp"

#include <array>
#include <cmath>
#include <set>
#include <string>

namespace varnosta::preflight {
namespace {

namespace ti = tovrin::interpret;
using detail::resolved;

enum class ProgramKind : std::uint8_t { Type1, Cff, Sfnt };

struct FontProgram {
  std::shared_ptr<const ti::ProgramBlob> blob;
  ProgramKind kind = ProgramKind::Type1;
  // For an sfnt: its glyf outlines, or a CFF table standing for them.
  const ti::ProgramBlob* cff = nullptr;
};

std::string font_label(const pdf::CosDocument& document, const pdf::CosDictionary& font) {
  if (auto name = detail::resolved_name(document, font, "BaseFont")) return detail::name_text(*name);
  return {};
}

// "The font X ..." or "A font ...": the templates of each finding in both
// forms.
void add_font_finding(std::vector<PdfaFinding>& findings, std::string_view clause, std::string_view named,
                      std::string_view unnamed, const std::string& label, bool fixable) {
  if (label.empty()) {
    add_finding(findings, clause, unnamed, std::nullopt, std::nullopt, fixable);
  } else {
    add_finding(findings, clause, named, label, std::nullopt, fixable);
  }
}

std::optional<ti::BaseEncoding> base_encoding_named(std::string_view name) {
  if (name == "StandardEncoding") return ti::BaseEncoding::Standard;
  if (name == "WinAnsiEncoding") return ti::BaseEncoding::WinAnsi;
  if (name == "MacRomanEncoding") return ti::BaseEncoding::MacRoman;
  if (name == "MacExpertEncoding") return ti::BaseEncoding::MacExpert;
  return std::nullopt;
}

// A simple font's encoding: the glyph name of each code where the font
// dictionary gives one, and the base it falls back on.
struct SimpleEncoding {
  std::array<std::string, 256> differences;
  std::optional<ti::BaseEncoding> base;  // none: the program's own encoding
  bool has_encoding_entry = false;
  bool encoding_is_dictionary = false;
  std::optional<std::string> encoding_name;  // the Encoding name, or the dictionary's BaseEncoding
  std::vector<std::string> difference_names;
};

SimpleEncoding read_simple_encoding(const pdf::CosDocument& document, const pdf::CosDictionary& font) {
  SimpleEncoding out;
  pdf::SharedObject holder;
  const pdf::CosObject* encoding = detail::resolved_entry(document, font, "Encoding", holder);
  if (encoding == nullptr) return out;
  out.has_encoding_entry = true;
  if (const pdf::CosName* name = encoding->as_name()) {
    out.encoding_name = name->bytes;
    out.base = base_encoding_named(name->bytes);
    return out;
  }
  const pdf::CosDictionary* dict = encoding->dictionary_or_stream_dict();
  if (dict == nullptr) return out;
  out.encoding_is_dictionary = true;
  if (auto base = detail::resolved_name(document, *dict, "BaseEncoding")) {
    out.encoding_name = *base;
    out.base = base_encoding_named(*base);
  }
  pdf::SharedObject dh;
  const pdf::CosObject* differences = detail::resolved_entry(document, *dict, "Differences", dh);
  if (differences == nullptr || differences->as_array() == nullptr) return out;
  std::int64_t code = 0;
  for (const pdf::CosObject& e : *differences->as_array()) {
    pdf::SharedObject eh;
    const pdf::CosObject& v = resolved(document, e, eh);
    if (const std::int64_t* n = v.as_integer()) {
      code = *n;
    } else if (const pdf::CosName* glyph = v.as_name()) {
      if (code >= 0 && code < 256) out.differences[static_cast<std::size_t>(code)] = glyph->bytes;
      out.difference_names.push_back(glyph->bytes);
      ++code;
    }
  }
  return out;
}

// The glyph name of a code under the encoding; none where the encoding
// falls back on the program's own.
std::optional<std::string> code_name(const SimpleEncoding& encoding, std::uint8_t code, ti::BaseEncoding fallback,
                                     bool use_fallback) {
  if (!encoding.differences[code].empty()) return encoding.differences[code];
  if (encoding.base) {
    if (auto name = ti::glyph_name_of_code(*encoding.base, code)) return std::string(*name);
    return std::string(".notdef");
  }
  if (!use_fallback) return std::nullopt;
  if (auto name = ti::glyph_name_of_code(fallback, code)) return std::string(*name);
  return std::string(".notdef");
}

bool descriptor_symbolic(const pdf::CosDocument& document, const std::optional<pdf::CosDictionary>& descriptor) {
  if (!descriptor) return false;
  pdf::SharedObject holder;
  const pdf::CosObject* flags = detail::resolved_entry(document, *descriptor, "Flags", holder);
  if (flags == nullptr) return false;
  const auto value = pdf::object_as_integer(*flags);
  return value && (*value & 4) != 0;
}

std::optional<FontProgram> load_program(const pdf::CosDocument& document, const pdf::CosDictionary& descriptor,
                                        pdf::DecodeBudget& budget, bool& present) {
  present = false;
  for (const std::string_view key : {"FontFile", "FontFile2", "FontFile3"}) {
    pdf::SharedObject holder;
    const pdf::CosObject* value = detail::resolved_entry(document, descriptor, key, holder);
    if (value == nullptr || value->is_null()) continue;
    present = true;
    const pdf::CosStream* stream = value->as_stream();
    if (stream == nullptr) return std::nullopt;
    auto decoded = pdf::decode_stream_capped(budget, document, *stream, font_program_limit);
    if (!decoded) return std::nullopt;
    const ti::FontData data = ti::FontData::owned(std::move(decoded->data));
    FontProgram program;
    if (key == "FontFile") {
      program.blob = ti::open_type1_program(data);
      program.kind = ProgramKind::Type1;
    } else if (key == "FontFile2") {
      program.blob = ti::open_opentype_program(data, 0);
      program.kind = ProgramKind::Sfnt;
    } else {
      const auto subtype = pdf::dict_get_name(stream->dict, "Subtype");
      if (subtype && *subtype == "OpenType") {
        program.blob = ti::open_opentype_program(data, 0);
        program.kind = ProgramKind::Sfnt;
      } else {
        program.blob = ti::open_cff_program(data);
        program.kind = ProgramKind::Cff;
      }
    }
    if (!program.blob) return std::nullopt;
    if (program.kind == ProgramKind::Sfnt && program.blob->cff_table()) program.cff = program.blob->cff_table().get();
    return program;
  }
  return std::nullopt;
}

// The numbers of an array entry, resolved; empty for anything else.
std::vector<double> number_list(const pdf::CosDocument& document, const pdf::CosDictionary& dict, std::string_view key) {
  std::vector<double> out;
  pdf::SharedObject holder;
  const pdf::CosObject* value = detail::resolved_entry(document, dict, key, holder);
  if (value == nullptr || value->as_array() == nullptr) return out;
  for (const pdf::CosObject& e : *value->as_array()) out.push_back(pdf::resolved_is_number(document, e).value_or(0));
  return out;
}

std::optional<double> dict_number(const pdf::CosDocument& document, const pdf::CosDictionary& dict,
                                  std::string_view key) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr) return std::nullopt;
  return pdf::resolved_is_number(document, *value);
}

bool widths_agree(double a, double b) { return std::abs(a - b) <= width_tolerance; }

// The glyph of a code in a simple font's program, or none when the program
// has none for it.
using CmapRecords = std::optional<std::vector<ti::SfntCmapRecord>>;

std::optional<std::uint32_t> simple_glyph(const FontProgram& program, const CmapRecords& cmaps,
                                          const SimpleEncoding& encoding, bool symbolic, std::uint8_t code) {
  if (program.kind == ProgramKind::Sfnt && program.cff == nullptr) {
    const auto in = [&](std::uint16_t platform, std::uint16_t id) -> const ti::SfntCmapRecord* {
      if (!cmaps) return nullptr;
      for (const ti::SfntCmapRecord& r : *cmaps) {
        if (r.platform == platform && r.encoding == id) return &r;
      }
      return nullptr;
    };
    const auto valid = [&](std::optional<std::uint32_t> g) -> std::optional<std::uint32_t> {
      if (g && *g != 0 && *g < program.blob->glyph_count()) return g;
      return std::nullopt;
    };
    if (symbolic) {
      if (const ti::SfntCmapRecord* r = in(3, 0)) {
        for (const std::uint32_t base : {0u, 0xF000u, 0xF100u, 0xF200u}) {
          if (auto g = valid(ti::sfnt_cmap_lookup(*r, base + code))) return g;
        }
      }
      if (const ti::SfntCmapRecord* r = in(1, 0)) return valid(ti::sfnt_cmap_lookup(*r, code));
      return std::nullopt;
    }
    const std::optional<std::string> name = code_name(encoding, code, ti::BaseEncoding::Standard, true);
    if (!name || *name == ".notdef") return std::nullopt;
    if (const ti::SfntCmapRecord* r = in(3, 1)) {
      if (auto c = ti::phf_lookup_glyph_name(*name)) {
        if (auto g = valid(ti::sfnt_cmap_lookup(*r, *c))) return g;
      }
    }
    if (const ti::SfntCmapRecord* r = in(1, 0)) {
      for (std::uint32_t mac = 0; mac < 256; ++mac) {
        const auto mac_name = ti::glyph_name_of_code(ti::BaseEncoding::MacRoman, static_cast<std::uint8_t>(mac));
        if (mac_name && *mac_name == *name) {
          if (auto g = valid(ti::sfnt_cmap_lookup(*r, mac))) return g;
          break;
        }
      }
    }
    return valid(program.blob->glyph_by_name(*name));
  }
  // Type 1 and CFF: by glyph name, the program's own encoding standing
  // where the font dictionary gives none.
  const ti::ProgramBlob& blob = program.cff != nullptr ? *program.cff : *program.blob;
  const std::optional<std::string> name = code_name(encoding, code, ti::BaseEncoding::BuiltIn, false);
  if (!name) {
    auto g = blob.builtin_encoding_glyph(code);
    if (g && *g != 0) return g;
    return std::nullopt;
  }
  if (*name == ".notdef") return std::nullopt;
  return blob.glyph_by_name(*name);
}

const ti::ProgramBlob& outline_program(const FontProgram& program) {
  return program.cff != nullptr ? *program.cff : *program.blob;
}

void check_simple_font(const pdf::CosDocument& document, const FontUse& use, const FontProgram& program,
                       const pdf::CosDictionary& descriptor, const std::string& label,
                       std::vector<PdfaFinding>& findings) {
  const SimpleEncoding encoding = read_simple_encoding(document, use.dictionary);
  const bool symbolic = descriptor_symbolic(document, descriptor);
  const std::vector<double> widths = number_list(document, use.dictionary, "Widths");
  const auto first = dict_number(document, use.dictionary, "FirstChar");
  const double missing_width = dict_number(document, descriptor, "MissingWidth").value_or(0);
  const CmapRecords cmaps = program.kind == ProgramKind::Sfnt ? ti::read_sfnt_cmap(program.blob->data().bytes())
                                                              : CmapRecords();
  bool glyph_missing = false;
  bool width_wrong = false;
  for (std::uint32_t code = 0; code < 256; ++code) {
    if (!use.codes.test(code)) continue;
    const auto glyph = simple_glyph(program, cmaps, encoding, symbolic, static_cast<std::uint8_t>(code));
    if (!glyph) {
      glyph_missing = true;
      continue;
    }
    if (widths.empty()) continue;
    double declared = missing_width;
    if (first) {
      const double index = static_cast<double>(code) - *first;
      if (index >= 0 && index < static_cast<double>(widths.size())) declared = widths[static_cast<std::size_t>(index)];
    }
    const auto advance = outline_program(program).advance(*glyph);
    if (advance && !widths_agree(*advance, declared)) width_wrong = true;
  }
  if (glyph_missing) {
    add_font_finding(findings, "6.2.11.4.1", "The embedded program of the font {} has no glyph for a code the text shows",
                     "A font's embedded program has no glyph for a code the text shows", label, false);
  }
  if (width_wrong) {
    add_font_finding(findings, "6.2.11.5", "The widths of the font {} don't match its embedded program",
                     "A font's widths don't match its embedded program", label, false);
  }
}

// The glyph of a CID of a CIDFontType2 font, through its CIDToGIDMap.
std::optional<std::uint32_t> cid_glyph_type2(const std::vector<std::uint8_t>* map, std::uint32_t cid,
                                             std::uint32_t glyph_count) {
  std::uint32_t glyph = cid;
  if (map != nullptr) {
    const std::size_t at = std::size_t{cid} * 2;
    glyph = at + 1 < map->size() ? (std::uint32_t{(*map)[at]} << 8 | (*map)[at + 1]) : 0;
  }
  if (glyph >= glyph_count || (glyph == 0 && cid != 0)) return std::nullopt;
  return glyph;
}

std::optional<std::uint32_t> cid_glyph_type0(const ti::ProgramBlob& cff, std::uint32_t cid) {
  if (cff.cid_keyed()) return cff.glyph_by_sid(cid);
  if (cid < cff.glyph_count()) return cid;
  return std::nullopt;
}

// The W entry of a CIDFont as CID -> width, with DW for the rest.
struct CidWidths {
  std::map<std::uint32_t, double> widths;
  double default_width = 1000;
  double of(std::uint32_t cid) const {
    const auto it = widths.find(cid);
    return it == widths.end() ? default_width : it->second;
  }
};

CidWidths read_cid_widths(const pdf::CosDocument& document, const pdf::CosDictionary& cid_font,
                          const std::set<std::uint32_t>& wanted) {
  CidWidths out;
  if (auto dw = dict_number(document, cid_font, "DW")) out.default_width = *dw;
  pdf::SharedObject holder;
  const pdf::CosObject* w = detail::resolved_entry(document, cid_font, "W", holder);
  if (w == nullptr || w->as_array() == nullptr) return out;
  const pdf::CosArray& a = *w->as_array();
  std::size_t i = 0;
  while (i < a.size()) {
    const auto start = pdf::resolved_is_number(document, a[i]);
    if (!start || i + 1 >= a.size()) break;
    pdf::SharedObject eh;
    const pdf::CosObject& next = resolved(document, a[i + 1], eh);
    const auto first = static_cast<std::uint32_t>(std::max(0.0, *start));
    if (const pdf::CosArray* list = next.as_array()) {
      for (std::size_t k = 0; k < list->size(); ++k) {
        const std::uint32_t cid = first + static_cast<std::uint32_t>(k);
        if (wanted.contains(cid)) out.widths[cid] = pdf::resolved_is_number(document, (*list)[k]).value_or(0);
      }
      i += 2;
    } else {
      if (i + 2 >= a.size()) break;
      const auto last = pdf::resolved_is_number(document, next);
      const auto width = pdf::resolved_is_number(document, a[i + 2]);
      if (last && width) {
        for (auto it = wanted.lower_bound(first); it != wanted.end() && *it <= *last; ++it) out.widths[*it] = *width;
      }
      i += 3;
    }
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> cid_to_gid_map(const pdf::CosDocument& document,
                                                        const pdf::CosDictionary& cid_font, bool& identity) {
  identity = true;
  pdf::SharedObject holder;
  const pdf::CosObject* map = detail::resolved_entry(document, cid_font, "CIDToGIDMap", holder);
  if (map == nullptr || map->is_name("Identity")) return std::nullopt;
  const pdf::CosStream* stream = map->as_stream();
  if (stream == nullptr) return std::nullopt;
  identity = false;
  auto decoded = pdf::decode_stream(pdf::resolved_filter_stream(document, *stream), 2 * 65536 + 2);
  if (!decoded) return std::vector<std::uint8_t>{};
  return std::move(*decoded);
}

void check_composite_font(const pdf::CosDocument& document, const FontUse& use, const pdf::CosDictionary& cid_font,
                          const FontProgram& program, const pdf::CosDictionary& descriptor, const std::string& label,
                          std::vector<PdfaFinding>& findings) {
  const auto subtype = pdf::dict_get_name(cid_font, "Subtype");
  const bool type2 = subtype && *subtype == "CIDFontType2";
  bool identity = true;
  const auto map = type2 ? cid_to_gid_map(document, cid_font, identity) : std::nullopt;
  const CidWidths widths = read_cid_widths(document, cid_font, use.cids);
  bool glyph_missing = use.unmapped_code;
  bool width_wrong = false;
  const ti::ProgramBlob& outlines = outline_program(program);
  const bool by_gid = type2 || (program.kind == ProgramKind::Sfnt && program.cff == nullptr);
  for (const std::uint32_t cid : use.cids) {
    const std::optional<std::uint32_t> glyph =
        by_gid ? cid_glyph_type2(map ? &*map : nullptr, cid, program.blob->glyph_count()) : cid_glyph_type0(outlines, cid);
    if (!glyph) {
      glyph_missing = true;
      continue;
    }
    const auto advance = outlines.advance(*glyph);
    if (advance && !widths_agree(*advance, widths.of(cid))) width_wrong = true;
  }
  if (glyph_missing) {
    add_font_finding(findings, "6.2.11.4.1", "The embedded program of the font {} has no glyph for a code the text shows",
                     "A font's embedded program has no glyph for a code the text shows", label, false);
  }
  if (width_wrong) {
    add_font_finding(findings, "6.2.11.5", "The widths of the font {} don't match its embedded program",
                     "A font's widths don't match its embedded program", label, false);
  }
  // A CIDSet names every CID the program has a glyph for.
  pdf::SharedObject ch;
  const pdf::CosObject* set = detail::resolved_entry(document, descriptor, "CIDSet", ch);
  if (set == nullptr || set->as_stream() == nullptr) return;
  auto bits = pdf::decode_stream(pdf::resolved_filter_stream(document, *set->as_stream()), 8192);
  const auto listed = [&](std::uint32_t cid) {
    return bits && cid / 8 < bits->size() && ((*bits)[cid / 8] & (0x80 >> (cid % 8))) != 0;
  };
  bool incomplete = false;
  if (by_gid) {
    const std::uint32_t count = std::min<std::uint32_t>(program.blob->glyph_count(), 65536);
    if (identity) {
      for (std::uint32_t cid = 0; cid < count && !incomplete; ++cid) incomplete = !listed(cid);
    } else if (map) {
      for (std::uint32_t cid = 0; cid < 65536 && std::size_t{cid} * 2 + 1 < map->size() && !incomplete; ++cid) {
        if (cid_glyph_type2(&*map, cid, count)) incomplete = !listed(cid);
      }
    }
  } else if (outlines.cid_keyed()) {
    for (const auto& [glyph, cid] : outlines.charset()) {
      if (cid < 65536 && !listed(cid)) {
        incomplete = true;
        break;
      }
    }
  }
  if (incomplete) {
    add_font_finding(findings, "6.2.11.4.2", "The CIDSet of the font {} doesn't list every glyph of its program",
                     "A font's CIDSet doesn't list every glyph of its program", label, true);
  }
}

void check_charset(const pdf::CosDocument& document, const FontProgram& program, const pdf::CosDictionary& descriptor,
                   const std::string& label, std::vector<PdfaFinding>& findings) {
  pdf::SharedObject holder;
  const pdf::CosObject* charset = detail::resolved_entry(document, descriptor, "CharSet", holder);
  if (charset == nullptr || charset->as_string() == nullptr || program.kind == ProgramKind::Sfnt) return;
  std::set<std::string> names;
  const std::string& text = charset->as_string()->bytes;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t slash = text.find('/', at);
    if (slash == std::string::npos) break;
    std::size_t end = slash + 1;
    while (end < text.size() && text[end] != '/' && text[end] != ' ' && text[end] != '\n' && text[end] != '\r') ++end;
    if (end > slash + 1) names.insert(text.substr(slash + 1, end - slash - 1));
    at = end;
  }
  const ti::ProgramBlob& blob = *program.blob;
  for (std::uint32_t glyph = 0; glyph < blob.glyph_count(); ++glyph) {
    const auto name = blob.glyph_name(glyph);
    if (!name || *name == ".notdef" || names.contains(*name)) continue;
    add_font_finding(findings, "6.2.11.4.2", "The CharSet of the font {} doesn't list every glyph of its program",
                     "A font's CharSet doesn't list every glyph of its program", label, true);
    return;
  }
}

void check_truetype_encoding(const pdf::CosDocument& document, const FontUse& use, const FontProgram& program,
                             const pdf::CosDictionary& descriptor, const std::string& label,
                             std::vector<PdfaFinding>& findings) {
  if (program.kind != ProgramKind::Sfnt || program.cff != nullptr) return;
  const SimpleEncoding encoding = read_simple_encoding(document, use.dictionary);
  const auto cmaps = ti::read_sfnt_cmap(program.blob->data().bytes());
  const auto has = [&](std::uint16_t platform, std::uint16_t id) {
    if (!cmaps) return false;
    return std::any_of(cmaps->begin(), cmaps->end(),
                       [&](const ti::SfntCmapRecord& r) { return r.platform == platform && r.encoding == id; });
  };
  if (descriptor_symbolic(document, descriptor)) {
    if (encoding.has_encoding_entry) {
      add_font_finding(findings, "6.2.11.6", "The symbolic TrueType font {} has an Encoding entry",
                       "A symbolic TrueType font has an Encoding entry", label, true);
    }
    if (!(cmaps && cmaps->size() == 1) && !has(3, 0)) {
      add_font_finding(findings, "6.2.11.6",
                       "The symbolic TrueType font {} has a cmap of several subtables without a (3,0) one",
                       "A symbolic TrueType font has a cmap of several subtables without a (3,0) one", label, false);
    }
    return;
  }
  const bool standard_base = encoding.encoding_name &&
                             (*encoding.encoding_name == "WinAnsiEncoding" || *encoding.encoding_name == "MacRomanEncoding");
  if (!standard_base) {
    add_font_finding(findings, "6.2.11.6",
                     "The non-symbolic TrueType font {} isn't encoded in WinAnsiEncoding or MacRomanEncoding",
                     "A non-symbolic TrueType font isn't encoded in WinAnsiEncoding or MacRomanEncoding", label, false);
  }
  if (encoding.difference_names.empty()) return;
  const bool listed = std::all_of(encoding.difference_names.begin(), encoding.difference_names.end(),
                                  [](const std::string& name) { return ti::glyph_list_text(name).has_value(); });
  if (!listed || !has(3, 1)) {
    add_font_finding(findings, "6.2.11.6",
                     "The non-symbolic TrueType font {} has Differences outside the Adobe Glyph List or no (3,1) cmap",
                     "A non-symbolic TrueType font has Differences outside the Adobe Glyph List or no (3,1) cmap",
                     label, false);
  }
}

// The advance a Type 3 glyph procedure declares with d0 or d1.
std::optional<double> type3_glyph_width(const pdf::CosDocument& document, const pdf::CosStream& proc,
                                        pdf::DecodeBudget& budget) {
  auto decoded = pdf::decode_stream_capped(budget, document, proc, font_program_limit);
  if (!decoded) return std::nullopt;
  content::ContentLexer lexer = content::new_content_lexer(decoded->data, {});
  for (int k = 0; k < 4; ++k) {
    auto op = content::read_content_operation(lexer);
    if (!op) return std::nullopt;
    if ((op->op == "d0" || op->op == "d1") && !op->operands.empty()) {
      if (const std::int64_t* i = op->operands.front().as_integer()) return static_cast<double>(*i);
      if (const double* r = op->operands.front().as_real()) return *r;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void check_type3_font(const pdf::CosDocument& document, const FontUse& use, const std::string& label,
                      pdf::DecodeBudget& budget, std::vector<PdfaFinding>& findings) {
  const SimpleEncoding encoding = read_simple_encoding(document, use.dictionary);
  const std::vector<double> widths = number_list(document, use.dictionary, "Widths");
  const std::vector<double> matrix = number_list(document, use.dictionary, "FontMatrix");
  const auto first = dict_number(document, use.dictionary, "FirstChar");
  pdf::SharedObject ph;
  const pdf::CosDictionary* procs = detail::resolved_dict(document, use.dictionary, "CharProcs", ph);
  if (procs == nullptr || widths.empty() || !first) return;
  // Compared in text space, per unit of font size, in thousandths.
  const double scale = matrix.size() == 6 ? std::abs(matrix[0]) * 1000 : 1;
  for (std::uint32_t code = 0; code < 256; ++code) {
    if (!use.codes.test(code) || encoding.differences[code].empty()) continue;
    pdf::SharedObject gh;
    const pdf::CosObject* proc = detail::resolved_entry(document, *procs, encoding.differences[code], gh);
    if (proc == nullptr || proc->as_stream() == nullptr) continue;
    const auto declared_width = type3_glyph_width(document, *proc->as_stream(), budget);
    const double index = static_cast<double>(code) - *first;
    if (!declared_width || index < 0 || index >= static_cast<double>(widths.size())) continue;
    if (!widths_agree(*declared_width * scale, widths[static_cast<std::size_t>(index)] * scale)) {
      add_font_finding(findings, "6.2.11.5", "The widths of the Type 3 font {} don't match its glyph procedures",
                       "A Type 3 font's widths don't match its glyph procedures", label, false);
      return;
    }
  }
}

}  // namespace

std::optional<pdf::CosDictionary> font_descriptor(const pdf::CosDocument& document, const pdf::CosDictionary& font) {
  const auto subtype = pdf::dict_get_name(font, "Subtype");
  const pdf::CosDictionary* holder_dict = &font;
  pdf::SharedObject dh, fh;
  if (subtype && *subtype == "Type0") {
    const pdf::CosObject* descendants = detail::resolved_entry(document, font, "DescendantFonts", dh);
    const pdf::CosArray* array = descendants == nullptr ? nullptr : descendants->as_array();
    if (array == nullptr || array->empty()) return std::nullopt;
    holder_dict = resolved(document, array->front(), fh).dictionary_or_stream_dict();
    if (holder_dict == nullptr) return std::nullopt;
  }
  pdf::SharedObject h;
  const pdf::CosDictionary* descriptor = detail::resolved_dict(document, *holder_dict, "FontDescriptor", h);
  if (descriptor == nullptr) return std::nullopt;
  return *descriptor;
}

std::shared_ptr<const ti::ProgramBlob> open_font_program(const pdf::CosDocument& document,
                                                         const pdf::CosDictionary& font, pdf::DecodeBudget& budget,
                                                         bool& present) {
  present = false;
  const auto descriptor = font_descriptor(document, font);
  if (!descriptor) return nullptr;
  auto program = load_program(document, *descriptor, budget, present);
  return program ? program->blob : nullptr;
}

void check_fonts(const pdf::CosDocument& document, const std::vector<FontUse>& fonts,
                 std::vector<PdfaFinding>& findings) {
  pdf::DecodeBudget budget = pdf::new_decode_budget(font_program_budget, std::numeric_limits<std::uint64_t>::max());
  for (const FontUse& use : fonts) {
    const std::string label = font_label(document, use.dictionary);
    const auto subtype = pdf::dict_get_name(use.dictionary, "Subtype");
    if (subtype && *subtype == "Type3") {
      if (use.rendered) check_type3_font(document, use, label, budget, findings);
      continue;
    }
    const std::optional<pdf::CosDictionary> descriptor = font_descriptor(document, use.dictionary);
    bool present = false;
    std::optional<FontProgram> program;
    if (descriptor) program = load_program(document, *descriptor, budget, present);
    if (!present) {
      // Text shown only invisibly needs no program.
      if (use.rendered) {
        add_font_finding(findings, "6.2.11.4.1", "The font {} isn't embedded", "A font isn't embedded", label, true);
      }
      continue;
    }
    if (!program) {
      add_font_finding(findings, "6.2.11.4.1", "The embedded program of the font {} can't be read",
                       "A font's embedded program can't be read", label, false);
      continue;
    }
    if (use.composite) {
      pdf::SharedObject dh, fh;
      const pdf::CosObject* descendants = detail::resolved_entry(document, use.dictionary, "DescendantFonts", dh);
      const pdf::CosDictionary* cid_font = descendants == nullptr || descendants->as_array() == nullptr ||
                                                   descendants->as_array()->empty()
                                               ? nullptr
                                               : resolved(document, descendants->as_array()->front(), fh)
                                                     .dictionary_or_stream_dict();
      if (cid_font != nullptr) check_composite_font(document, use, *cid_font, *program, *descriptor, label, findings);
      continue;
    }
    check_simple_font(document, use, *program, *descriptor, label, findings);
    check_charset(document, *program, *descriptor, label, findings);
    if (subtype && *subtype == "TrueType") check_truetype_encoding(document, use, *program, *descriptor, label, findings);
  }
}

}  // namespace varnosta::preflight
