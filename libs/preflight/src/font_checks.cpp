/*
 * Checks the fonts a document's text uses against the font rules of PDF/A and adds findings where
 * they are broken. check_fonts drives the work: for a used font it finds the descriptor, loads the
 * embedded program and hands both to the simple or composite checks, while Type 3 fonts go their
 * own way. A font without a readable program stops there, since the glyph and width checks that
 * follow need it. One decode budget serves all the fonts of a run. The lookups of descriptor,
 * program and character collection can also be called on their own.
 */
#include "preflight/font_checks.hpp"

#include "content/content_operation.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/value_helpers.hpp"
#include "tovrin-interpret/font_program.hpp"
#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/glyph_names.hpp"
#include "tovrin-cmap/cmap.hpp"
#include "simple_fonts.hpp"
#include "walk_helpers.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <cmath>
#include <set>
#include <string>

namespace varnosta::preflight {
namespace {

namespace ti = tovrin::interpret;
using detail::resolved;
using detail::FontProgram;
using detail::ProgramKind;
using detail::SimpleEncoding;
using detail::CmapRecords;
using detail::read_simple_encoding;
using detail::descriptor_symbolic;
using detail::load_program;
using detail::simple_glyph;
using detail::outline_program;
using detail::number_list;
using detail::dict_number;
using detail::CidWidths;
using detail::read_cid_widths;


// Gives an empty string when the font has no BaseFont, which add_font_finding takes as the sign to
// use the unnamed wording.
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

// Both widths must be in the same unit for the tolerance to mean anything. A difference of exactly
// width_tolerance still agrees.
bool widths_agree(double a, double b) { return std::abs(a - b) <= width_tolerance; }

// The glyph of a code in a simple font's program, or none when the program
// has none for it.
void check_simple_font(const pdf::CosDocument& document, const FontUse& use, const FontProgram& program,
                       const pdf::CosDictionary& descriptor, const std::string& label,
                       std::vector<PdfaFinding>& findings) {
  // What the codes share is read once before the loop. Only codes the text shows are tested in it,
  // so a gap at an unused code gives no finding.
  const SimpleEncoding encoding = read_simple_encoding(document, use.dictionary);
  const bool symbolic = descriptor_symbolic(document, descriptor);
  const std::vector<double> widths = number_list(document, use.dictionary, "Widths");
  const auto first = dict_number(document, use.dictionary, "FirstChar");
  // The declared width of a code that Widths doesn't cover, 0 when the descriptor gives none.
  const double missing_width = dict_number(document, descriptor, "MissingWidth").value_or(0);
  const CmapRecords cmaps = program.kind == ProgramKind::Sfnt ? ti::read_sfnt_cmap(program.blob->data().bytes())
                                                              : CmapRecords();
  // Flags rather than findings in the loop, so that a font gets at most one finding of each kind
  // however many codes fail.
  bool glyph_missing = false;
  bool width_wrong = false;
  for (std::uint32_t code = 0; code < 256; ++code) {
    if (!use.codes.test(code)) continue;
    const auto glyph = simple_glyph(program, cmaps, encoding, symbolic, static_cast<std::uint8_t>(code));
    if (!glyph) {
      glyph_missing = true;
      continue;
    }
    // Without Widths there is nothing to compare, but the loop goes on to look for missing glyphs.
    if (widths.empty()) continue;
    double declared = missing_width;
    if (first) {
      // Widths begins at FirstChar: with FirstChar 32, code 65 takes element 33, and code 20 gives
      // -12 and keeps the missing width. The index is a double because the file may give FirstChar
      // any value, so both bounds are tested before the cast.
      const double index = static_cast<double>(code) - *first;
      if (index >= 0 && index < static_cast<double>(widths.size())) declared = widths[static_cast<std::size_t>(index)];
    }
    const auto advance = outline_program(program).advance(*glyph);
    // A glyph without a known advance is passed over, not counted as a wrong width.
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
  // Without a map the CID is the glyph index itself.
  std::uint32_t glyph = cid;
  if (map != nullptr) {
    // The map holds two bytes for each CID, high byte first: CID 5 reads bytes 10 and 11, and 0x01
    // 0x2C there give glyph 300. A CID past the end of the map gets glyph 0.
    const std::size_t at = std::size_t{cid} * 2;
    glyph = at + 1 < map->size() ? (std::uint32_t{(*map)[at]} << 8 | (*map)[at + 1]) : 0;
  }
  // Glyph 0 is the missing glyph, so only CID 0 may lead to it. An index at or above glyph_count
  // is turned down too, so the callers never ask for the advance of a glyph the program doesn't
  // have.
  if (glyph >= glyph_count || (glyph == 0 && cid != 0)) return std::nullopt;
  return glyph;
}

// A CID-keyed program is searched for the CID. Any other CFF program has no CIDs, so the CID is
// taken as the glyph index: with 200 glyphs, 199 is the last that gives one.
std::optional<std::uint32_t> cid_glyph_type0(const ti::ProgramBlob& cff, std::uint32_t cid) {
  if (cff.cid_keyed()) return cff.glyph_by_sid(cid);
  if (cid < cff.glyph_count()) return cid;
  return std::nullopt;
}

// Returns bytes only where the entry is a stream. Otherwise the result is nullopt and identity is
// true, so a missing entry, the name Identity and an entry of another type are all read as CID
// equals glyph.
std::optional<std::vector<std::uint8_t>> cid_to_gid_map(const pdf::CosDocument& document,
                                                        const pdf::CosDictionary& cid_font, bool& identity) {
  identity = true;
  pdf::SharedObject holder;
  const pdf::CosObject* map = detail::resolved_entry(document, cid_font, "CIDToGIDMap", holder);
  if (map == nullptr || map->is_name("Identity")) return std::nullopt;
  const pdf::CosStream* stream = map->as_stream();
  if (stream == nullptr) return std::nullopt;
  identity = false;
  // Two bytes for each of 65536 CIDs make 131072; the limit is two bytes above that.
  auto decoded = pdf::decode_stream(pdf::resolved_filter_stream(document, *stream), 2 * 65536 + 2);
  // A stream that can't be decoded gives an empty map, not nullopt, which would mean Identity.
  // cid_glyph_type2 then finds no glyph for a CID other than 0, and those the text uses are
  // reported as missing.
  if (!decoded) return std::vector<std::uint8_t>{};
  return std::move(*decoded);
}

}  // namespace

// True only for the two forms the file may use. cid_to_gid_map can't answer this, as it reads a
// missing entry like Identity.
bool cid_to_gid_map_given(const pdf::CosDocument& document, const pdf::CosDictionary& cid_font) {
  pdf::SharedObject holder;
  const pdf::CosObject* map = detail::resolved_entry(document, cid_font, "CIDToGIDMap", holder);
  return map != nullptr && (map->is_name("Identity") || map->as_stream() != nullptr);
}

namespace {

void check_composite_font(const pdf::CosDocument& document, const FontUse& use, const pdf::CosDictionary& cid_font,
                          const FontProgram& program, const pdf::CosDictionary& descriptor, const std::string& label,
                          std::vector<PdfaFinding>& findings) {
  const auto subtype = pdf::dict_get_name(cid_font, "Subtype");
  const bool type2 = subtype && *subtype == "CIDFontType2";
  // Stays true for a font that isn't CIDFontType2, since cid_to_gid_map isn't called for it. The
  // CIDSet test below relies on that for an sfnt without CFF outlines.
  bool identity = true;
  const auto map = type2 ? cid_to_gid_map(document, cid_font, identity) : std::nullopt;
  // Readers take a missing map for Identity, but the file must say so.
  if (type2 && !cid_to_gid_map_given(document, cid_font)) {
    add_font_finding(findings, "6.2.11.3.2", "The TrueType CIDFont of the font {} has no CIDToGIDMap stream or Identity",
                     "A TrueType CIDFont has no CIDToGIDMap stream or Identity", label, true);
  }
  const CidWidths widths = read_cid_widths(document, cid_font, use.cids);
  // Starts from the flag of the font use, so an unmapped code gives the finding even when each CID
  // in use has a glyph.
  bool glyph_missing = use.unmapped_code;
  bool width_wrong = false;
  const ti::ProgramBlob& outlines = outline_program(program);
  // Chooses how a CID becomes a glyph: as a glyph index, through the map if there is one, for
  // CIDFontType2 and for an sfnt without CFF outlines, and through the CFF program otherwise.
  const bool by_gid = type2 || (program.kind == ProgramKind::Sfnt && program.cff == nullptr);
  for (const std::uint32_t cid : use.cids) {
    // A null map pointer means Identity, while a pointer to an empty vector means a map without
    // entries, so the two must not be merged.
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
  // A descriptor without a CIDSet stream ends the check with no finding.
  if (set == nullptr || set->as_stream() == nullptr) return;
  // One bit for each of 65536 CIDs takes 8192 bytes.
  auto bits = pdf::decode_stream(pdf::resolved_filter_stream(document, *set->as_stream()), 8192);
  // The highest bit of a byte is its lowest CID: CID 10 is byte 1, mask 0x20. A CID past the end
  // of the set counts as not listed, and so does every CID when the set can't be decoded.
  const auto listed = [&](std::uint32_t cid) {
    return bits && cid / 8 < bits->size() && ((*bits)[cid / 8] & (0x80 >> (cid % 8))) != 0;
  };
  bool incomplete = false;
  if (by_gid) {
    // The set has room for CIDs 0 to 65535, so the glyph count is capped to match.
    const std::uint32_t count = std::min<std::uint32_t>(program.blob->glyph_count(), 65536);
    if (identity) {
      // Each glyph index is a CID here, so the set must list 0 to count - 1 without a gap, CID 0
      // included. A program of three glyphs needs the top three bits of the first byte, 0xE0.
      for (std::uint32_t cid = 0; cid < count && !incomplete; ++cid) incomplete = !listed(cid);
    } else if (map) {
      // With a map the loop goes over CIDs, not glyphs, and asks only for those that lead to a
      // glyph. It ends at the last whole pair of bytes, so an empty map asks for none. A glyph
      // that no CID leads to has no CID to list.
      for (std::uint32_t cid = 0; cid < 65536 && std::size_t{cid} * 2 + 1 < map->size() && !incomplete; ++cid) {
        if (cid_glyph_type2(&*map, cid, count)) incomplete = !listed(cid);
      }
    }
  } else if (outlines.cid_keyed()) {
    // A CID-keyed program gives its CIDs in its charset. A CFF program that isn't CID-keyed takes
    // neither branch, and its CIDSet isn't compared.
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

// Compares the glyph names in the descriptor's CharSet with those of a program that isn't an sfnt.
// The test goes one way: a glyph missing from the list gives a finding, a listed name the program
// lacks does not.
void check_charset(const pdf::CosDocument& document, const FontProgram& program, const pdf::CosDictionary& descriptor,
                   const std::string& label, std::vector<PdfaFinding>& findings) {
  pdf::SharedObject holder;
  const pdf::CosObject* charset = detail::resolved_entry(document, descriptor, "CharSet", holder);
  if (charset == nullptr || charset->as_string() == nullptr || program.kind == ProgramKind::Sfnt) return;
  std::set<std::string> names;
  const std::string& text = charset->as_string()->bytes;
  std::size_t at = 0;
  while (at < text.size()) {
    // A name runs from after a slash to the next slash, space or line end: "/A/B.alt" gives A and
    // B.alt. Text before the first slash is skipped.
    const std::size_t slash = text.find('/', at);
    if (slash == std::string::npos) break;
    std::size_t end = slash + 1;
    while (end < text.size() && text[end] != '/' && text[end] != ' ' && text[end] != '\n' && text[end] != '\r') ++end;
    if (end > slash + 1) names.insert(text.substr(slash + 1, end - slash - 1));
    // end is past the slash just found even when the name is empty, as in "//A", so the loop
    // always moves on.
    at = end;
  }
  const ti::ProgramBlob& blob = *program.blob;
  for (std::uint32_t glyph = 0; glyph < blob.glyph_count(); ++glyph) {
    const auto name = blob.glyph_name(glyph);
    // A glyph without a name can't be listed, and .notdef needn't be.
    if (!name || *name == ".notdef" || names.contains(*name)) continue;
    add_font_finding(findings, "6.2.11.4.2", "The CharSet of the font {} doesn't list every glyph of its program",
                     "A font's CharSet doesn't list every glyph of its program", label, true);
    // One unlisted glyph settles the matter, so a font gets one finding at most.
    return;
  }
}

void check_truetype_encoding(const pdf::CosDocument& document, const FontUse& use, const FontProgram& program,
                             const pdf::CosDictionary& descriptor, const std::string& label,
                             std::vector<PdfaFinding>& findings) {
  // These rules are applied to TrueType outlines only, so an sfnt that carries CFF is left alone.
  if (program.kind != ProgramKind::Sfnt || program.cff != nullptr) return;
  const SimpleEncoding encoding = read_simple_encoding(document, use.dictionary);
  const auto cmaps = ti::read_sfnt_cmap(program.blob->data().bytes());
  const auto has = [&](std::uint16_t platform, std::uint16_t id) {
    if (!cmaps) return false;
    return std::any_of(cmaps->begin(), cmaps->end(),
                       [&](const ti::SfntCmapRecord& r) { return r.platform == platform && r.encoding == id; });
  };
  if (descriptor_symbolic(document, descriptor)) {
    // A symbolic font takes its glyphs through the cmap of its own program, so the file must not
    // give an Encoding beside it.
    if (encoding.has_encoding_entry) {
      add_font_finding(findings, "6.2.11.6", "The symbolic TrueType font {} has an Encoding entry",
                       "A symbolic TrueType font has an Encoding entry", label, true);
    }
    // A single subtable is accepted whatever its platform. With several, the (3,0) one must be
    // among them.
    if (!(cmaps && cmaps->size() == 1) && !has(3, 0)) {
      add_font_finding(findings, "6.2.11.6",
                       "The symbolic TrueType font {} has a cmap of several subtables without a (3,0) one",
                       "A symbolic TrueType font has a cmap of several subtables without a (3,0) one", label, false);
    }
    return;
  }
  // A font without an encoding name fails this as well as one with another name.
  const bool standard_base = encoding.encoding_name &&
                             (*encoding.encoding_name == "WinAnsiEncoding" || *encoding.encoding_name == "MacRomanEncoding");
  if (!standard_base) {
    add_font_finding(findings, "6.2.11.6",
                     "The non-symbolic TrueType font {} isn't encoded in WinAnsiEncoding or MacRomanEncoding",
                     "A non-symbolic TrueType font isn't encoded in WinAnsiEncoding or MacRomanEncoding", label, false);
  }
  // Without Differences there are no names to look up, so neither the glyph list nor the (3,1)
  // subtable is asked for.
  if (encoding.difference_names.empty()) return;
  // A name becomes text through the glyph list, and the text a glyph through the Unicode subtable
  // (3,1), so both steps must work. One unlisted name among many is enough for the finding.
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
  // Charged to the budget shared by all fonts, with font_program_limit as the cap for one
  // procedure.
  auto decoded = pdf::decode_stream_capped(budget, document, proc, font_program_limit);
  if (!decoded) return std::nullopt;
  content::ContentLexer lexer = content::new_content_lexer(decoded->data, {});
  // Only the first four operations are read, so a long procedure that declares no width isn't
  // parsed to its end.
  for (int k = 0; k < 4; ++k) {
    auto op = content::read_content_operation(lexer);
    if (!op) return std::nullopt;
    // The first operand of both operators is the horizontal advance: "750 0 d0" gives 750. An
    // operand that isn't a number gives no width.
    if ((op->op == "d0" || op->op == "d1") && !op->operands.empty()) {
      if (const std::int64_t* i = op->operands.front().as_integer()) return static_cast<double>(*i);
      if (const double* r = op->operands.front().as_real()) return *r;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Works in two passes over the codes. The first looks for missing procedures and stops at one; the
// second decodes procedures and compares widths. In a single loop, stopping at a missing procedure
// would hide a wrong width at a later code.
void check_type3_font(const pdf::CosDocument& document, const FontUse& use, const std::string& label,
                      pdf::DecodeBudget& budget, std::vector<PdfaFinding>& findings) {
  const SimpleEncoding encoding = read_simple_encoding(document, use.dictionary);
  const std::vector<double> widths = number_list(document, use.dictionary, "Widths");
  const std::vector<double> matrix = number_list(document, use.dictionary, "FontMatrix");
  const auto first = dict_number(document, use.dictionary, "FirstChar");
  pdf::SharedObject ph;
  const pdf::CosDictionary* procs = detail::resolved_dict(document, use.dictionary, "CharProcs", ph);
  // The glyphs of a Type 3 font are its procedures: a code shown visibly
  // must name one, through the Differences of its encoding, which is the
  // font's whole encoding (ISO 32000-1, 9.6.5).
  for (std::uint32_t code = 0; code < 256; ++code) {
    if (!use.codes.test(code)) continue;
    pdf::SharedObject gh;
    const pdf::CosObject* proc = procs == nullptr || encoding.differences[code].empty()
                                     ? nullptr
                                     : detail::resolved_entry(document, *procs, encoding.differences[code], gh);
    if (proc == nullptr || proc->as_stream() == nullptr) {
      add_font_finding(findings, "6.2.11.4.1", "The Type 3 font {} has no glyph procedure for a code the text shows",
                       "A Type 3 font has no glyph procedure for a code the text shows", label, false);
      break;
    }
  }
  // Widths can't be matched to codes without FirstChar, and the second pass uses procs without
  // testing it again.
  if (procs == nullptr || widths.empty() || !first) return;
  // Compared in text space, per unit of font size, in thousandths.
  const double scale = matrix.size() == 6 ? std::abs(matrix[0]) * 1000 : 1;
  for (std::uint32_t code = 0; code < 256; ++code) {
    if (!use.codes.test(code) || encoding.differences[code].empty()) continue;
    pdf::SharedObject gh;
    const pdf::CosObject* proc = detail::resolved_entry(document, *procs, encoding.differences[code], gh);
    // The first pass has already given the finding for missing procedures.
    if (proc == nullptr || proc->as_stream() == nullptr) continue;
    const auto declared_width = type3_glyph_width(document, *proc->as_stream(), budget);
    const double index = static_cast<double>(code) - *first;
    // A code outside Widths is passed over here; MissingWidth plays no part for Type 3 fonts.
    if (!declared_width || index < 0 || index >= static_cast<double>(widths.size())) continue;
    if (!widths_agree(*declared_width * scale, widths[static_cast<std::size_t>(index)] * scale)) {
      add_font_finding(findings, "6.2.11.5", "The widths of the Type 3 font {} don't match its glyph procedures",
                       "A Type 3 font's widths don't match its glyph procedures", label, false);
      return;
    }
  }
}

}  // namespace

// A Type0 font has its descriptor in its CIDFont, so the first of DescendantFonts is asked in its
// place. The result is nullopt when a step on the way is missing or of the wrong type.
std::optional<pdf::CosDictionary> font_descriptor(const pdf::CosDocument& document, const pdf::CosDictionary& font) {
  const auto subtype = pdf::dict_get_name(font, "Subtype");
  const pdf::CosDictionary* holder_dict = &font;
  // Declared outside the branch because holder_dict may point into what they hold until the
  // descriptor is found.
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
  // Returned as a copy, so that the caller doesn't depend on h, which ends with this function.
  return *descriptor;
}

// A null result has two meanings, which present tells apart: false when no program is embedded,
// true when there is one that can't be read.
std::shared_ptr<const ti::ProgramBlob> open_font_program(const pdf::CosDocument& document,
                                                         const pdf::CosDictionary& font, pdf::DecodeBudget& budget,
                                                         bool& present) {
  present = false;
  const auto descriptor = font_descriptor(document, font);
  if (!descriptor) return nullptr;
  auto program = load_program(document, *descriptor, budget, present);
  return program ? program->blob : nullptr;
}

namespace {

// The CMap of a Type0 font against its CIDFont: the character collection
// the CMap's CIDs are of is the one the CIDFont says it has, and an
// embedded CMap's WMode is the one its program gives.
void check_cmap_agreement(const pdf::CosDocument& document, const pdf::CosDictionary& type0,
                          const pdf::CosDictionary& cid_font, const std::string& label,
                          std::vector<PdfaFinding>& findings) {
  // A CMap named is one of the standard ones (the Adobe-*-UCS2 maps are
  // for Unicode, no encodings).
  if (const auto name = detail::resolved_name(document, type0, "Encoding")) {
    const std::string_view n = *name;
    // Adobe-* names are turned down even though cmap_collection reads a collection from them, so
    // one font can get both this finding and the next.
    if (n != "Identity-H" && n != "Identity-V" &&
        (!tovrin::cmap::predefined_cmap_id(n).predefined() || n.starts_with("Adobe-"))) {
      add_font_finding(findings, "6.2.11.3.3", "The font {} uses a CMap that is neither embedded nor a standard one",
                       "A font uses a CMap that is neither embedded nor a standard one", label, false);
    }
  }
  // No value means the CMap names no collection, as with Identity-H, and then any CIDSystemInfo
  // will do.
  const std::optional<CidCollection> collection = cmap_collection(document, type0);
  if (collection && !collection_agrees(cid_font_collection(document, cid_font), *collection)) {
    add_font_finding(findings, "6.2.11.3.1",
                     "The CIDSystemInfo of the font {} doesn't name the character collection of its CMap",
                     "A CIDFont's CIDSystemInfo doesn't name the character collection of its CMap", label, true);
  }
  pdf::SharedObject holder;
  const pdf::CosObject* encoding = detail::resolved_entry(document, type0, "Encoding", holder);
  const pdf::CosStream* stream = encoding == nullptr ? nullptr : encoding->as_stream();
  // Only an embedded CMap, a stream, has a WMode entry to compare with its program.
  if (stream == nullptr) return;
  // A missing WMode counts as 0, horizontal writing.
  const std::int64_t written = pdf::dict_get_integer(stream->dict, "WMode").value_or(0);
  const auto parsed = font_encoding_cmap(document, type0);
  if (parsed == nullptr) return;
  const std::int64_t read = parsed->writing_mode == tovrin::cmap::WritingMode::Vertical ? 1 : 0;
  if (written != read) {
    add_font_finding(findings, "6.2.11.3.3", "The WMode of the CMap of the font {} differs from its program's",
                     "The WMode of a font's CMap differs from its program's", label, false);
  }
}

}  // namespace

// Takes the collection from the name of a standard CMap or from the CIDSystemInfo of an embedded
// one. The supplement stays unset for a name, so collection_agrees then tests registry and
// ordering only.
std::optional<CidCollection> cmap_collection(const pdf::CosDocument& document, const pdf::CosDictionary& type0) {
  pdf::SharedObject holder;
  const pdf::CosObject* encoding = detail::resolved_entry(document, type0, "Encoding", holder);
  if (encoding == nullptr) return std::nullopt;
  if (const pdf::CosName* name = encoding->as_name()) {
    const std::string_view n = name->bytes;
    if (n == "Identity-H" || n == "Identity-V" || !tovrin::cmap::predefined_cmap_id(n).predefined()) {
      return std::nullopt;
    }
    // The standard CMaps are of Adobe's collections, as their names tell.
    CidCollection c{"Adobe", "Japan1", std::nullopt};
    // A name that no branch below takes, such as 90ms-RKSJ-H, keeps Japan1.
    const auto starts = [&](std::initializer_list<std::string_view> prefixes) {
      return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return n.starts_with(p); });
    };
    // Adobe-GB1-UCS2 has 14 characters. Less the 6 before the ordering and the 5 after it, 3
    // remain from position 6: GB1.
    if (n.starts_with("Adobe-") && n.ends_with("-UCS2")) {
      c.ordering = std::string(n.substr(6, n.size() - 11));
    } else if (starts({"B5pc", "CNS-", "ETen", "HKscs", "UniCNS"})) {
      c.ordering = "CNS1";
    } else if (starts({"GB", "UniGB"})) {
      c.ordering = "GB1";
    } else if (starts({"KSC", "UniKS"})) {
      c.ordering = "Korea1";
    }
    return c;
  }
  const pdf::CosStream* stream = encoding->as_stream();
  if (stream == nullptr) return std::nullopt;
  pdf::SharedObject ih;
  // Tested first, because cid_font_collection gives an unfilled collection for a missing entry,
  // and the CIDFont would then be reported for not matching a CMap that names none.
  if (detail::resolved_dict(document, stream->dict, "CIDSystemInfo", ih) == nullptr) return std::nullopt;
  return cid_font_collection(document, stream->dict);
}

// Serves both sides of the comparison, the CIDFont and the dictionary of an embedded CMap. An
// entry that is missing or of the wrong type leaves its field at the default.
CidCollection cid_font_collection(const pdf::CosDocument& document, const pdf::CosDictionary& dictionary) {
  CidCollection c;
  pdf::SharedObject ih;
  const pdf::CosDictionary* info = detail::resolved_dict(document, dictionary, "CIDSystemInfo", ih);
  if (info == nullptr) return c;
  pdf::SharedObject rh, oh, sh;
  if (const pdf::CosObject* r = detail::resolved_entry(document, *info, "Registry", rh); r && r->as_string()) {
    c.registry = r->as_string()->bytes;
  }
  if (const pdf::CosObject* o = detail::resolved_entry(document, *info, "Ordering", oh); o && o->as_string()) {
    c.ordering = o->as_string()->bytes;
  }
  if (const pdf::CosObject* v = detail::resolved_entry(document, *info, "Supplement", sh)) {
    c.supplement = pdf::object_as_integer(*v);
  }
  return c;
}

// The font's supplement may be higher than the CMap's but not lower: 6 agrees with 4, 2 doesn't. A
// later supplement adds characters to the earlier ones, so it still covers the CMap's CIDs. A font
// without a supplement fails against a CMap that gives one.
bool collection_agrees(const CidCollection& font, const CidCollection& cmap) {
  if (font.registry != cmap.registry || font.ordering != cmap.ordering) return false;
  return !cmap.supplement || (font.supplement && *font.supplement >= *cmap.supplement);
}

void check_fonts(const pdf::CosDocument& document, const std::vector<FontUse>& fonts,
                 std::vector<PdfaFinding>& findings) {
  // Made once, outside the loop, so that font_program_budget bounds the decoding of all fonts
  // together and not of each one.
  pdf::DecodeBudget budget = pdf::new_decode_budget(font_program_budget, std::numeric_limits<std::uint64_t>::max());
  for (const FontUse& use : fonts) {
    const std::string label = font_label(document, use.dictionary);
    const auto subtype = pdf::dict_get_name(use.dictionary, "Subtype");
    if (subtype && *subtype == "Type3") {
      // Type 3 glyphs are procedures in the font dictionary, so this comes before the search for
      // an embedded program, which would report the font as not embedded.
      if (use.rendered) check_type3_font(document, use, label, budget, findings);
      continue;
    }
    const std::optional<pdf::CosDictionary> descriptor = font_descriptor(document, use.dictionary);
    bool present = false;
    std::optional<FontProgram> program;
    // Without a descriptor present stays false, and the font counts as not embedded.
    if (descriptor) program = load_program(document, *descriptor, budget, present);
    if (!present) {
      // Text shown only invisibly needs no program.
      if (use.rendered) {
        add_font_finding(findings, "6.2.11.4.1", "The font {} isn't embedded", "A font isn't embedded", label, true);
      }
      continue;
    }
    // A program that is there but can't be read is reported even when the text is never rendered,
    // unlike a missing one.
    if (!program) {
      add_font_finding(findings, "6.2.11.4.1", "The embedded program of the font {} can't be read",
                       "A font's embedded program can't be read", label, false);
      continue;
    }
    if (use.composite) {
      // font_descriptor returns only the descriptor, so the CIDFont is looked up again for its
      // widths, map and CIDSystemInfo.
      pdf::SharedObject dh, fh;
      const pdf::CosObject* descendants = detail::resolved_entry(document, use.dictionary, "DescendantFonts", dh);
      const pdf::CosDictionary* cid_font = descendants == nullptr || descendants->as_array() == nullptr ||
                                                   descendants->as_array()->empty()
                                               ? nullptr
                                               : resolved(document, descendants->as_array()->front(), fh)
                                                     .dictionary_or_stream_dict();
      if (cid_font != nullptr) {
        check_composite_font(document, use, *cid_font, *program, *descriptor, label, findings);
        check_cmap_agreement(document, use.dictionary, *cid_font, label, findings);
      }
      continue;
    }
    // These checks don't use each other's results; their order only sets the order of the
    // findings.
    check_simple_font(document, use, *program, *descriptor, label, findings);
    check_charset(document, *program, *descriptor, label, findings);
    if (subtype && *subtype == "TrueType") check_truetype_encoding(document, use, *program, *descriptor, label, findings);
  }
}

}  // namespace varnosta::preflight
