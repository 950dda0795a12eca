/*
 * Finds fonts that show text without a usable Unicode value and, where one can be worked out,
 * writes it into the document. The check and the repair both go by unmapped_codes, which sets the
 * codes a font shows against its ToUnicode stream and, for a simple font, against the engine's own
 * reading of it. The check reports what is left over; the repair takes the fonts marked mendable,
 * turns that reading into a one-byte CMap and links it from the font dictionary. Composite fonts
 * are reported but not mended.
 */
#include "preflight/text_unicode.hpp"

#include "base/latin_ligatures.hpp"
#include "base/utf8.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/standard_fonts.hpp"
#include "organize/object_remap.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/value_helpers.hpp"
#include "preflight/document_checks.hpp"
#include "walk_helpers.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <optional>
#include <set>
#include <string>

namespace varnosta::preflight {
namespace {

constexpr std::uint64_t cmap_limit = 16777216;
// Bit 3 of a font descriptor's Flags, hence the value 4.
constexpr std::uint32_t symbolic_flag = 4;

// Text that a validator takes as a code's Unicode value: some characters,
// none of them U+0000, U+FEFF or U+FFFE.
bool usable_text(const std::optional<std::string>& text) {
  if (!text || text->empty()) return false;
  std::size_t at = 0;
  while (at < text->size()) {
    const char32_t c = base::decode_utf8_lossy(*text, at);
    if (c == 0 || c == 0xFEFF || c == 0xFFFE) return false;
  }
  return true;
}

// The font's ToUnicode stream read alone; none without one.
std::optional<fonts::UnicodeMap> explicit_map(const pdf::CosDocument& document, const pdf::CosDictionary& font) {
  pdf::SharedObject holder;
  const pdf::CosObject* value = detail::resolved_entry(document, font, "ToUnicode", holder);
  const pdf::CosStream* stream = value == nullptr ? nullptr : value->as_stream();
  // A ToUnicode that is a name, such as Identity-H, counts as none, and so does a stream that
  // fails to decode; unmapped_codes then finds no text of the font's own for any code.
  if (stream == nullptr) return std::nullopt;
  auto decoded = pdf::decode_stream(pdf::resolved_filter_stream(document, *stream), cmap_limit);
  if (!decoded) return std::nullopt;
  fonts::UnicodeMap map;
  fonts::read_tounicode_cmap(std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()), map);
  return map;
}

// Each call reads the font afresh and without a decode limit, so unmapped_codes asks for it only
// when a code needs it and keeps the result for its loop.
fonts::UnicodeMap derived_map(const pdf::CosDocument& document, const pdf::CosDictionary& font, bool composite) {
  pdf::DecodeBudget budget = fonts::unlimited_decode_budget();
  fonts::FontReadContext context{document, budget};
  return fonts::read_font_unicode_map(document, font, composite, context);
}

// True only for the Registry Adobe with one of the four orderings below, read from the first
// descendant font. A missing or mistyped entry on the way, or another ordering such as Identity,
// gives false, and the font is then judged by its encoding and codes.
bool adobe_cjk_collection(const pdf::CosDocument& document, const pdf::CosDictionary& font) {
  // Each resolved object has its own holder because pointers into it are still in use while the
  // next one is resolved.
  pdf::SharedObject dh, fh, sh;
  const pdf::CosObject* descendants = detail::resolved_entry(document, font, "DescendantFonts", dh);
  if (descendants == nullptr || descendants->as_array() == nullptr || descendants->as_array()->empty()) return false;
  const pdf::CosDictionary* cid_font = detail::resolved(document, descendants->as_array()->front(), fh).as_dictionary();
  if (cid_font == nullptr) return false;
  const pdf::CosDictionary* info = detail::resolved_dict(document, *cid_font, "CIDSystemInfo", sh);
  if (info == nullptr) return false;
  pdf::SharedObject rh, oh;
  const pdf::CosObject* registry = detail::resolved_entry(document, *info, "Registry", rh);
  const pdf::CosObject* ordering = detail::resolved_entry(document, *info, "Ordering", oh);
  const pdf::CosString* r = registry == nullptr ? nullptr : registry->as_string();
  const pdf::CosString* o = ordering == nullptr ? nullptr : ordering->as_string();
  if (r == nullptr || o == nullptr || r->bytes != "Adobe") return false;
  return o->bytes == "GB1" || o->bytes == "CNS1" || o->bytes == "Japan1" || o->bytes == "Korea1";
}

// Under these two encodings a two-byte code equals its CID, which lets unmapped_codes look up CIDs
// in a ToUnicode map keyed by codes. An Encoding that is an embedded CMap stream gives false.
bool identity_encoding(const pdf::CosDocument& document, const pdf::CosDictionary& font) {
  const auto name = detail::resolved_name(document, font, "Encoding");
  return name && (*name == "Identity-H" || *name == "Identity-V");
}

// The codes of a simple font that shows text with none; for a composite
// font, its CIDs (codes of an Identity encoding). `mendable` tells whether
// the engine's own reading of the font gives each of them text.
struct Unmapped {
  std::vector<std::uint32_t> codes;
  bool mendable = false;
  bool unknown_codes = false;  // a composite font whose codes can't be told
};

// An empty `codes` means there is nothing to report, and both callers skip the font. For example,
// a symbolic font shows 0x41 and 0x42 and its ToUnicode covers only 0x41: `codes` is {0x42}, and
// the font is mendable if the engine's reading has text for 0x42 and the font has an object id.
Unmapped unmapped_codes(const pdf::CosDocument& document, const FontUse& use) {
  Unmapped out;
  const std::optional<fonts::UnicodeMap> own = explicit_map(document, use.dictionary);
  const auto has_own = [&](std::uint32_t code) { return own && usable_text(fonts::code_text(*own, code)); };
  if (use.composite) {
    // Codes its CMap doesn't read, or codes of another CMap than Identity's
    // (whose codes are not the CIDs the content survey gives), can't be
    // shown to map to anything; a font of Adobe's CJK collections maps by
    // its collection.
    if (!use.text_unread && use.text_cids.empty()) return out;
    if (!use.text_unread && adobe_cjk_collection(document, use.dictionary)) return out;
    if (use.text_unread || !identity_encoding(document, use.dictionary)) {
      out.unknown_codes = true;
      out.codes.assign(use.text_cids.begin(), use.text_cids.end());
      // The 0 is a placeholder, not a code the font shows: without it the list would be empty and
      // check_text_unicode would pass over the font.
      if (out.codes.empty()) out.codes.push_back(0);
      return out;
    }
    // `mendable` stays false here, so the repair leaves composite fonts alone; its CMap holds
    // one-byte codes only.
    for (const std::uint32_t cid : use.text_cids) {
      if (!has_own(cid)) out.codes.push_back(cid);
    }
    return out;
  }
  if (use.text_codes.none()) return out;
  const auto subtype = pdf::dict_get_name(use.dictionary, "Subtype");
  const bool type3 = subtype && *subtype == "Type3";
  const auto descriptor = fonts::resolve_optional_dictionary(document, use.dictionary.get("FontDescriptor"));
  const bool symbolic = descriptor && (fonts::font_descriptor_flags(document, *descriptor) & symbolic_flag) != 0;
  // A non-symbolic font's encoding names its glyphs by the standard names.
  const bool by_names = !type3 && !symbolic;
  std::optional<fonts::UnicodeMap> derived;
  const auto derived_text = [&](std::uint32_t code) {
    if (!derived) derived = derived_map(document, use.dictionary, false);
    return usable_text(fonts::code_text(*derived, code));
  };
  bool mendable = true;
  for (std::uint32_t code = 0; code < 256; ++code) {
    if (!use.text_codes.test(code) || has_own(code)) continue;
    // A code with a standard glyph name needs no ToUnicode entry. It follows that a code listed
    // for a non-symbolic font has no derived text either, so only symbolic and Type3 fonts can
    // come out mendable.
    if (by_names && derived_text(code)) continue;
    out.codes.push_back(code);
    mendable = mendable && derived_text(code);
  }
  // One code without derived text rules out the whole font. The id is required because the repair
  // replaces the font by object number, which a dictionary written inline doesn't have.
  out.mendable = !out.codes.empty() && mendable && use.id.has_value();
  return out;
}

// Empty when there is no BaseFont, as is usual for Type3 fonts; check_text_unicode then words its
// finding without a name.
std::string font_name(const pdf::CosDocument& document, const pdf::CosDictionary& font) {
  if (auto name = detail::resolved_name(document, font, "BaseFont")) return detail::name_text(*name);
  return {};
}

// The UTF-16BE digits of a text, a Latin ligature spelt out in its letters
// (as extractors read the glyph "fi" from its name).
std::string utf16_hex(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t c = base::decode_utf8_lossy(text, at);
    // U+FB01 gives 00660069, the letters f and i, rather than FB01.
    if (const std::string_view letters = base::latin_ligature_letters(c); !letters.empty()) {
      for (const char letter : letters) out += fmt::format("{:04X}", static_cast<unsigned>(letter));
      continue;
    }
    if (c >= 0x10000) {
      // Characters past U+FFFF become a surrogate pair: U+1F600 leaves 0xF600, whose upper bits
      // give D83D and lower ten bits DE00.
      c -= 0x10000;
      out += fmt::format("{:04X}{:04X}", 0xD800 + (c >> 10), 0xDC00 + (c & 0x3FF));
    } else {
      out += fmt::format("{:04X}", static_cast<std::uint32_t>(c));
    }
  }
  return out;
}

// A ToUnicode CMap of one-byte codes.
std::string one_byte_cmap(const std::vector<std::pair<std::uint32_t, std::string>>& texts) {
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
  // A bfchar block may hold at most 100 entries, so 250 texts are written as blocks of 100, 100
  // and 50.
  for (std::size_t group = 0; group < texts.size(); group += 100) {
    const std::size_t n = std::min<std::size_t>(100, texts.size() - group);
    out += fmt::format("{} beginbfchar\n", n);
    for (std::size_t k = group; k < group + n; ++k) {
      // The codespace above is one byte wide, so codes must stay within 0 to 255 to keep their two
      // digits.
      out += fmt::format("<{:02X}> <{}>\n", texts[k].first, utf16_hex(texts[k].second));
    }
    out += "endbfchar\n";
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

}  // namespace

void check_text_unicode(const pdf::CosDocument& document, const std::vector<FontUse>& fonts,
                        std::vector<PdfaFinding>& findings) {
  for (const FontUse& use : fonts) {
    const Unmapped unmapped = unmapped_codes(document, use);
    if (unmapped.codes.empty()) continue;
    const std::string label = font_name(document, use.dictionary);
    if (unmapped.unknown_codes) {
      if (label.empty()) {
        add_finding(findings, "6.2.11.7.2", "A composite font's codes can't be shown to map to Unicode",
                    std::nullopt, std::nullopt, false);
      } else {
        add_finding(findings, "6.2.11.7.2", "The codes of the composite font {} can't be shown to map to Unicode",
                    label, std::nullopt, false);
      }
      continue;
    }
    // The count appears only in the finding for a nameless font; a named one is reported by its
    // name.
    const std::string codes = fmt::format("{} code{}", unmapped.codes.size(), unmapped.codes.size() == 1 ? "" : "s");
    if (label.empty()) {
      add_finding(findings, "6.2.11.7.2", "A font shows {} without a Unicode mapping", codes, std::nullopt,
                  unmapped.mendable);
    } else {
      add_finding(findings, "6.2.11.7.2", "The font {} shows codes without a Unicode mapping", label, std::nullopt,
                  unmapped.mendable);
    }
  }
}

// Returns how many fonts were given a new map. The drawn content is surveyed once, before any
// change, so the uses in the loop describe the document as it was.
pdf::PdfResult<std::uint64_t> repair_text_unicode(pdf::CosDocument& document) {
  const DrawnContent drawn = survey_drawn_content(document);
  std::uint64_t mended = 0;
  std::set<pdf::CosObjectId> done;
  for (const FontUse& use : drawn.fonts) {
    // Several uses can share one font object. It is marked done only once found mendable, so a use
    // that isn't doesn't keep a later one from being mended.
    if (!use.id || done.contains(*use.id)) continue;
    const Unmapped unmapped = unmapped_codes(document, use);
    if (!unmapped.mendable) continue;
    done.insert(*use.id);
    const fonts::UnicodeMap derived = derived_map(document, use.dictionary, false);
    std::vector<std::pair<std::uint32_t, std::string>> texts;
    // The new map takes the place of any ToUnicode the font had, so it covers every code with
    // usable derived text, not just the missing ones. The codes that made the font mendable are
    // among them, as they passed the same test on the same reading.
    for (std::uint32_t code = 0; code < 256; ++code) {
      std::optional<std::string> text = fonts::code_text(derived, code);
      if (usable_text(text)) texts.emplace_back(code, std::move(*text));
    }
    const std::string cmap = one_byte_cmap(texts);
    const std::uint32_t number = organize::insert_new_object(
        document, pdf::CosObject::stream(pdf::new_flate_stream(
                      pdf::CosDictionary{}, std::span(reinterpret_cast<const std::uint8_t*>(cmap.data()), cmap.size()))));
    const pdf::SharedObject current = pdf::get_object(document, use.id->number, use.id->generation);
    const pdf::CosDictionary* dict = current->as_dictionary();
    if (dict == nullptr) continue;
    // The stored object is shared and read-only here, so the entry is set on a copy, which then
    // replaces the object under the same number; references to the font stay valid.
    pdf::CosDictionary font = *dict;
    pdf::dict_set(font, "ToUnicode", pdf::CosObject::reference(number, 0));
    auto replaced = pdf::replace_object(document, use.id->number, use.id->generation,
                                        pdf::CosObject::dictionary(std::move(font)));
    // An error ends the repair at once, with the fonts handled before it already changed in the
    // document.
    if (!replaced) return std::unexpected(replaced.error());
    ++mended;
  }
  return mended;
}

}  // namespace varnosta::preflight
