/*
 * Builds a PdfFont from a PDF font dictionary, with read_pdf_font running the steps in a fixed
 * order because later ones read what earlier ones stored. Metrics, name and subset flag come
 * first, then the Unicode map, then widths and glyph coverage taken from the embedded font
 * program, and last the character-to-code map. The helpers report missing or unreadable data as an
 * empty result, so a damaged font loses detail instead of stopping the read. Stream decoding goes
 * through one FontReadContext, whose exhausted flag is copied into the finished font.
 */
#include "fonts/font_reader.hpp"

#include "base/utf8.hpp"
#include "fonts/font_inspection.hpp"
#include "fonts/glyph_names.hpp"
#include "fonts/program_reader.hpp"
#include "fonts/sfnt_font.hpp"
#include "fonts/standard_fonts.hpp"
#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/glyph_names.hpp"

#include <algorithm>
#include <array>

namespace varnosta::fonts {
namespace {

// Size limit handed to decode_font_stream for an embedded font program, 16 MiB.
constexpr std::uint64_t program_cap = 16777216;
// A CIDToGIDMap holds two bytes per CID, so 65536 CIDs need at most 131072 bytes.
constexpr std::uint64_t cid_map_cap = 131072;

// These lists are searched in names already passed through ascii_lower, so each entry must itself
// be lower case.
constexpr std::string_view bold_words[] = {"bold", "black", "heavy", "semibold", "demi"};
constexpr std::string_view italic_words[] = {"italic", "oblique", "slanted"};
constexpr std::string_view legacy_indic_words[] = {"kruti",  "devlys",  "chanakya", "shusha",
                                                   "shivaji", "walkman", "akruti"};
// Too short to search for anywhere in a name, these count only at its start, once the subset tag
// is off.
constexpr std::string_view legacy_indic_prefixes[] = {"aps-", "dv-"};

// Changes A to Z only, whatever the locale; bytes of multi-byte UTF-8 characters pass through
// untouched.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Six capitals, a plus sign and at least one more character: "ABCDEF+X" has a tag, while "ABCDEF+"
// (seven characters) and "Abcdef+X" have none.
bool has_subset_tag(std::string_view name) {
  if (name.size() < 8 || name[6] != '+') return false;
  return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool contains_any(std::string_view key, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [key](std::string_view w) { return key.find(w) != std::string_view::npos; });
}

// Only the first entry of DescendantFonts is used. The dictionary is returned by value, so it
// outlives the resolved array, which is released here.
std::optional<pdf::CosDictionary> first_descendant(const pdf::CosDocument& document,
                                                   const pdf::CosDictionary& font) {
  const pdf::CosObject* kids = font.get("DescendantFonts");
  if (kids == nullptr) return std::nullopt;
  const pdf::SharedObject array = pdf::resolve_object(document, *kids);
  const pdf::CosArray* items = array->as_array();
  if (items == nullptr || items->empty()) return std::nullopt;
  return resolve_optional_dictionary(document, &items->front());
}

// The returned pointer points into the object that holder keeps alive, so the caller must keep
// holder for as long as it uses the stream. A missing key and a value that is not a stream both
// give null.
const pdf::CosStream* stream_entry(const pdf::CosDocument& document, const pdf::CosDictionary& dict,
                                   std::string_view key, pdf::SharedObject& holder) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr) return nullptr;
  holder = pdf::resolve_object(document, *value);
  return holder->as_stream();
}

// Computes which CIDs of a composite font have an outline, as a bit set: CID 130 is bit 2 of word
// 2. An empty result covers both a program that cannot be read and one where no outline was found,
// so callers cannot tell the two apart. Only FontFile2 is consulted, since the test needs a loca
// table.
std::vector<std::uint64_t> read_glyph_set(const pdf::CosDocument& document,
                                          const pdf::CosDictionary& font,
                                          FontReadContext& context) {
  const auto descendant = first_descendant(document, font);
  if (!descendant) return {};
  const auto descriptor = resolve_optional_dictionary(document, descendant->get("FontDescriptor"));
  if (!descriptor) return {};
  pdf::SharedObject holder;
  const pdf::CosStream* file = stream_entry(document, *descriptor, "FontFile2", holder);
  if (file == nullptr) return {};
  const auto program = decode_font_stream(context, *file, program_cap);
  if (!program) return {};
  const auto sfnt = SfntFont::parse(*program);
  if (!sfnt) return {};
  const std::vector<std::uint32_t> loca = sfnt->loca();
  if (loca.empty()) return {};
  std::vector<std::uint32_t> members;
  const pdf::CosObject* map = descendant->get("CIDToGIDMap");
  const pdf::SharedObject resolved =
      map != nullptr ? pdf::resolve_object(document, *map) : pdf::share_object(pdf::CosObject::null());
  // With no map, or with a name in its place, the CID is itself the glyph index; a stream
  // translates each CID first.
  if (map == nullptr || resolved->as_name() != nullptr) {
    // Glyph g spans loca[g] to loca[g + 1], so a table of 4 entries describes glyphs 0 to 2. The
    // test is written as g + 1 < size to keep the last entry from being taken for a glyph.
    for (std::uint64_t g = 0; g + 1 < loca.size() && g <= 65535; ++g) {
      if (glyph_has_outline(loca, g)) members.push_back(static_cast<std::uint32_t>(g));
    }
  } else if (const pdf::CosStream* stream = resolved->as_stream()) {
    const auto data = decode_font_stream(context, *stream, cid_map_cap);
    if (!data) return {};
    CidGlyphCursor cursor{*data};
    while (auto cid = next_cid_with_outline(cursor, loca)) members.push_back(*cid);
  } else {
    return {};
  }
  if (members.empty()) return {};
  // The last member sets the size, so members must be in rising order, as the loop over loca
  // leaves them and as the cursor must too. With 3 and 130 the vector gets 130 / 64 + 1 = 3 words.
  std::vector<std::uint64_t> bits(members.back() / 64 + 1, 0);
  for (std::uint32_t m : members) bits[m / 64] |= std::uint64_t{1} << (m % 64);
  return bits;
}

// The glyph of a code for a font measured by its embedded program.
std::optional<std::uint32_t> program_glyph(const SfntFont& sfnt,
                                           const std::optional<UnicodeCmap>& unicode,
                                           const PdfFont& f, std::uint32_t code) {
  // The text that the encoding gives the code is tried first, if it is a single character. Glyph 0
  // means the character is not mapped, so the search then goes on with the raw code.
  if (auto it = f.unicode_map.encoding_texts.find(code);
      it != f.unicode_map.encoding_texts.end() && unicode) {
    if (auto ch = single_char(it->second)) {
      if (const std::uint32_t g = unicode->glyph(*ch); g != 0) return g;
    }
  }
  // Symbol fonts often map their codes in the private use area, so code 0x41 is tried as 0x41,
  // 0xF041, 0xF141 and 0xF241, and the first hit wins.
  for (std::uint32_t value : {code, code + 0xF000, code + 0xF100, code + 0xF200}) {
    if (auto g = sfnt.cmap_lookup(value)) return *g;
  }
  // Nothing found: a subset font gets no glyph, which widths_from_program turns into width 0,
  // while a full font falls back to glyph 0 and takes that glyph's advance.
  if (f.is_subset) return std::nullopt;
  return 0;
}

// Replaces f.widths and f.first_char with the advances of all 256 codes, measured in the embedded
// program. On a false return f is unchanged. It reads f.unicode_map and f.is_subset through
// program_glyph, so both must be set before the call.
bool widths_from_program(const pdf::CosDocument& document, const pdf::CosDictionary& font,
                         FontReadContext& context, PdfFont& f) {
  const auto descriptor = resolve_optional_dictionary(document, font.get("FontDescriptor"));
  if (!descriptor) return false;
  // A program that is missing, fails to decode or is not an sfnt only moves the search on to the
  // next key.
  for (std::string_view key : {"FontFile2", "FontFile3"}) {
    pdf::SharedObject holder;
    const pdf::CosStream* file = stream_entry(document, *descriptor, key, holder);
    if (file == nullptr) continue;
    const auto program = decode_font_stream(context, *file, program_cap);
    if (!program) continue;
    const auto sfnt = SfntFont::parse(*program);
    // units_per_em divides each advance below, so a program that states 0 is skipped.
    if (!sfnt || sfnt->units_per_em() == 0) continue;
    const auto unicode = sfnt->unicode_cmap();
    const double upem = sfnt->units_per_em();
    std::vector<double> widths;
    widths.reserve(256);
    for (std::uint32_t code = 0; code < 256; ++code) {
      const auto glyph = program_glyph(*sfnt, unicode, f, code);
      if (!glyph) {
        widths.push_back(0);
        continue;
      }
      const auto advance = sfnt->advance(*glyph);
      // Scales to thousandths of an em: an advance of 1024 at 2048 units per em becomes 500. A
      // glyph without an advance gets 0, which keeps the vector indexed by code.
      widths.push_back(advance ? *advance * 1000.0 / upem : 0);
    }
    f.widths = std::move(widths);
    f.first_char = 0;
    return true;
  }
  return false;
}

using CodeBits = std::vector<std::uint64_t>;

// The caller sizes bits beforehand; four words cover codes 0 to 255. Code 65 sets bit 1 of word 1.
void mark_code(CodeBits& bits, std::uint32_t code) { bits[code / 64] |= std::uint64_t{1} << (code % 64); }

// The glyph names that an encoding's Differences give one-byte codes.
std::array<std::optional<std::string>, 256> difference_names(const pdf::CosDocument& document,
                                                             const pdf::CosDictionary& encoding) {
  std::array<std::optional<std::string>, 256> names;
  const pdf::CosObject* differences = encoding.get("Differences");
  if (differences == nullptr) return names;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *differences);
  const pdf::CosArray* items = resolved->as_array();
  if (items == nullptr) return names;
  // An integer sets the current code, and each name takes that code and moves on by one: [65 /A /B
  // 97 /a] names codes 65, 66 and 97. Names before the first integer start at 0, and a later name
  // for the same code replaces the earlier one.
  std::int64_t code = 0;
  for (const pdf::CosObject& item : *items) {
    if (const std::int64_t* i = item.as_integer()) {
      code = *i;
    } else if (const pdf::CosName* name = item.as_name()) {
      if (code >= 0 && code < 256) names[static_cast<std::size_t>(code)] = base::utf8_lossy(name->bytes);
      // Counting stops at 256, so a huge integer in the array cannot overflow the counter; names
      // are ignored until another integer brings it back into range.
      if (code < 256) ++code;
    }
  }
  return names;
}

// The advances a font without /Widths, measured by the standard font of its
// name, places its glyphs at, by one-byte code: each code's glyph name under
// the font's encoding (its Differences over the base encoding; with no base
// named, an embedded Type 1 or CFF program's own encoding, else
// StandardEncoding) measured by name in the standard font's metrics, as the
// renderer places them. Empty for a font with /Widths, a TrueType or
// OpenType program or a name no standard font matches, and for Symbol and
// ZapfDingbats, whose codes are their own program's columns.
std::vector<std::optional<float>> standard_named_widths(const pdf::CosDocument& document,
                                                        const pdf::CosDictionary& font, FontReadContext& context,
                                                        const PdfFont& f) {
  namespace interpret = tovrin::interpret;
  // f.widths is also filled by widths_from_program, so that step has to run first; a font it
  // measured leaves here with nothing. The comparison shuts out symbol and every index above it.
  if (f.is_cid || !f.widths.empty() || f.standard_font >= symbol) return {};
  // The glyph names of an embedded program's own encoding, by code.
  std::optional<std::array<std::optional<std::string>, 256>> builtin;
  if (const auto descriptor = resolve_optional_dictionary(document, font.get("FontDescriptor"))) {
    if (descriptor->get("FontFile2") != nullptr) return {};
    for (std::string_view key : {"FontFile", "FontFile3"}) {
      if (descriptor->get(key) == nullptr) continue;
      // With an embedded program, having some f.standard_font is not enough: the font's own name
      // must match a standard font.
      if (!standard_font_for_name(f.name)) return {};
      pdf::SharedObject holder;
      const pdf::CosStream* file = stream_entry(document, *descriptor, key, holder);
      if (file == nullptr) return {};
      // Type1C marks a bare CFF program, the only kind of FontFile3 that the CFF reader is given
      // here.
      if (key == "FontFile3" && pdf::dict_get_name(file->dict, "Subtype") != "Type1C") return {};
      const auto program = decode_font_stream(context, *file, program_cap);
      if (!program) return {};
      const auto reader =
          FontProgramReader::open(*program, key == "FontFile" ? ProgramFormat::Type1 : ProgramFormat::Cff);
      if (!reader) return {};
      // Turns the name and glyph pairs into a table indexed by glyph. The table grows on demand,
      // so glyph 5 arriving first makes six entries, and the gaps stay as empty strings, which the
      // loop below must skip.
      std::vector<std::string> names;
      for (auto& [name, glyph] : reader->glyph_names()) {
        if (glyph >= names.size()) names.resize(static_cast<std::size_t>(glyph) + 1);
        names[glyph] = std::move(name);
      }
      builtin.emplace();
      for (std::uint32_t code = 0; code < 256; ++code) {
        const std::optional<std::uint32_t> glyph = reader->encoding_glyph(code);
        if (glyph && *glyph < names.size() && !names[*glyph].empty()) (*builtin)[code] = names[*glyph];
      }
      // The first key present decides; FontFile3 is not looked at once FontFile has been read.
      break;
    }
  }
  // The two libraries number the standard fonts separately, so the index is translated by
  // comparing names. no_standard_font serves both as the loop's end and as the mark for no match.
  std::uint8_t index = interpret::no_standard_font;
  for (std::uint8_t i = 0; i < interpret::no_standard_font; ++i) {
    if (interpret::standard_font_name(i) == standard_font_name(f.standard_font)) index = i;
  }
  if (index == interpret::no_standard_font) return {};
  std::optional<std::string> base_name;
  std::array<std::optional<std::string>, 256> differences;
  if (const pdf::CosObject* encoding = font.get("Encoding")) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *encoding);
    if (const pdf::CosName* name = resolved->as_name()) {
      // base_name is an owned string because the resolved object is released at the end of this
      // block, before the name is compared.
      base_name = name->bytes;
    } else if (const pdf::CosDictionary* dict = resolved->as_dictionary()) {
      if (const auto named = pdf::dict_get_name(*dict, "BaseEncoding")) base_name = std::string(*named);
      differences = difference_names(document, *dict);
    }
  }
  // A base name other than these four leaves base empty, so the codes fall through to the
  // program's own encoding or to StandardEncoding, as if no base were named.
  std::optional<interpret::BaseEncoding> base;
  if (base_name == "StandardEncoding") base = interpret::BaseEncoding::Standard;
  if (base_name == "MacRomanEncoding") base = interpret::BaseEncoding::MacRoman;
  if (base_name == "WinAnsiEncoding") base = interpret::BaseEncoding::WinAnsi;
  if (base_name == "MacExpertEncoding") base = interpret::BaseEncoding::MacExpert;
  // From here on the result has 256 entries; a code that gets no name keeps an empty one.
  std::vector<std::optional<float>> widths(256);
  for (std::uint32_t code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    std::optional<std::string_view> name;
    // The sources are alternatives, not a chain: a Differences name without a known width does not
    // fall back to the base encoding. The view in name points into tables that outlive the loop.
    if (differences[code]) {
      name = *differences[code];
    } else if (base) {
      name = interpret::glyph_name_of_code(*base, byte);
    } else if (builtin) {
      // A code that the program's own encoding leaves out stays unnamed and does not borrow from
      // StandardEncoding.
      if ((*builtin)[code]) name = *(*builtin)[code];
    } else {
      name = interpret::standard_encoding_name(byte);
    }
    if (name) widths[code] = interpret::standard_glyph_width(index, *name);
  }
  return widths;
}

// Codes of a Type 1 or CFF program: a name from Differences must be one of
// the program's glyphs; a code of a named base encoding needs a glyph whose
// name reads as the code's text; any other code goes through the program's
// own encoding. A code whose glyph cannot be told counts as drawn.
std::optional<CodeBits> named_program_codes(const FontProgramReader& reader, const pdf::CosDocument& document,
                                            const pdf::CosDictionary& font, const PdfFont& f) {
  // The views in names point into glyphs, so it must stay alive and unchanged until the function
  // returns.
  const auto glyphs = reader.glyph_names();
  if (glyphs.empty()) return std::nullopt;
  std::vector<std::string_view> names;
  std::vector<std::string> texts;
  names.reserve(glyphs.size());
  for (const auto& [name, id] : glyphs) {
    // Leaving .notdef out keeps a Differences entry of that name from matching a glyph by name.
    if (name == ".notdef") continue;
    names.push_back(name);
    if (auto text = glyph_name_text(name)) texts.push_back(std::move(*text));
  }
  // Both lists are sorted because the code loop uses binary_search on them.
  std::sort(names.begin(), names.end());
  std::sort(texts.begin(), texts.end());
  // encoding_glyph answers with glyph ids, so the ids named .notdef are gathered to recognise a
  // code that leads to an empty slot.
  std::vector<std::uint32_t> notdef;
  for (const auto& [name, id] : glyphs) {
    if (name == ".notdef") notdef.push_back(id);
  }

  bool named_base = false;
  std::array<std::optional<std::string>, 256> differences;
  if (const pdf::CosObject* encoding = font.get("Encoding")) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *encoding);
    if (resolved->as_name() != nullptr) {
      // An encoding given as a name counts as a named base whatever the name is; a dictionary
      // counts only if it has a BaseEncoding.
      named_base = true;
    } else if (const pdf::CosDictionary* dict = resolved->as_dictionary()) {
      named_base = pdf::dict_get_name(*dict, "BaseEncoding").has_value();
      differences = difference_names(document, *dict);
    }
  }
  CodeBits bits(4, 0);
  // These two cover the whole loop: if some codes relied on the program's own encoding and it
  // found no glyph for any of them, the entire result is dropped, including codes that Differences
  // had settled.
  bool builtin_used = false;
  bool builtin_found = false;
  for (std::uint32_t code = 0; code < 256; ++code) {
    bool drawn = true;
    if (const auto& name = differences[code]) {
      drawn = std::binary_search(names.begin(), names.end(), std::string_view(*name));
      // The program may spell the glyph's name differently, so a failed name search is repeated
      // with the text the name stands for.
      if (!drawn) {
        if (auto text = glyph_name_text(*name)) drawn = std::binary_search(texts.begin(), texts.end(), *text);
      }
    } else if (named_base) {
      // A code without a known text keeps drawn at true, since nothing speaks against it.
      if (auto it = f.unicode_map.encoding_texts.find(code); it != f.unicode_map.encoding_texts.end()) {
        drawn = std::binary_search(texts.begin(), texts.end(), it->second);
      }
    } else {
      const auto glyph = reader.encoding_glyph(code);
      builtin_used = true;
      builtin_found = builtin_found || glyph.has_value();
      drawn = glyph && std::find(notdef.begin(), notdef.end(), *glyph) == notdef.end();
    }
    if (drawn) mark_code(bits, code);
  }
  // A program without an encoding of its own tells nothing of those codes.
  if (builtin_used && !builtin_found) return std::nullopt;
  return bits;
}

// Codes of a TrueType program: the glyph that the text's character or the
// code finds in its character maps must not be empty.
std::optional<CodeBits> sfnt_program_codes(const SfntFont& sfnt, const PdfFont& f, bool symbolic) {
  const auto unicode = sfnt.unicode_cmap();
  const std::vector<std::uint32_t> loca = sfnt.loca();
  // Without a Unicode map and without a cmap table no code can be looked up, which is reported as
  // unknown and not as a font that draws nothing.
  if (!unicode && !sfnt.has_table(tag_of("cmap"))) return std::nullopt;
  // Glyph 0 never counts. An OpenType font with CFF outlines has no loca, and then any other glyph
  // is taken as drawn because its outline cannot be checked this way.
  const auto drawn = [&loca](std::optional<std::uint32_t> glyph) {
    return glyph && *glyph != 0 && (loca.empty() || glyph_has_outline(loca, *glyph));
  };
  CodeBits bits(4, 0);
  for (std::uint32_t code = 0; code < 256; ++code) {
    // Either lookup is enough. They try the character maps by different rules, so a code is ruled
    // out only when both fail to reach a drawn glyph.
    if (drawn(program_glyph(sfnt, unicode, f, code)) || drawn(simple_truetype_glyph(sfnt, code, symbolic))) {
      mark_code(bits, code);
    }
  }
  return bits;
}

// Which one-byte codes of a subset simple font find a glyph in its embedded
// program (FontFile, FontFile2 or FontFile3, the first present); empty when
// that cannot be told.
CodeBits read_simple_glyph_codes(const pdf::CosDocument& document, const pdf::CosDictionary& font,
                                 FontReadContext& context, const PdfFont& f) {
  const auto descriptor = resolve_optional_dictionary(document, font.get("FontDescriptor"));
  if (!descriptor) return {};
  for (std::string_view key : {"FontFile", "FontFile2", "FontFile3"}) {
    pdf::SharedObject holder;
    const pdf::CosStream* file = stream_entry(document, *descriptor, key, holder);
    // Only a key without a stream passes the search on. Once a stream is found its result is
    // final, so a program that fails to decode gives an empty answer.
    if (file == nullptr) continue;
    const auto program = decode_font_stream(context, *file, program_cap);
    if (!program) return {};
    std::optional<CodeBits> bits;
    if (key == "FontFile") {
      if (auto reader = FontProgramReader::open(*program, ProgramFormat::Type1)) {
        bits = named_program_codes(*reader, document, font, f);
      }
    } else if (auto sfnt = SfntFont::parse(*program)) {
      // Value 4 in the descriptor's flags is the Symbolic flag, which is passed on to the glyph
      // lookup. FontFile3 also comes this way first, since it may hold an OpenType font; only if
      // that parse fails is it opened as bare CFF.
      bits = sfnt_program_codes(*sfnt, f, (font_descriptor_flags(document, *descriptor) & 4) != 0);
    } else if (key == "FontFile3") {
      if (auto reader = FontProgramReader::open(*program, ProgramFormat::Cff)) {
        bits = named_program_codes(*reader, document, font, f);
      }
    }
    return bits.value_or(CodeBits{});
  }
  return {};
}

// One Indic character in any of the three parts of the map is enough for true. Singles and
// encoding texts are searched as UTF-8 bytes, range destinations as 16-bit units.
bool yields_indic(const UnicodeMap& map) {
  const auto indic_text = [](const std::string& text) {
    // U+0900..U+0D7F are the three-byte sequences E0 A4 80 .. E0 B5 BF.
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
      const auto a = static_cast<std::uint8_t>(text[i]);
      const auto b = static_cast<std::uint8_t>(text[i + 1]);
      if (a == 0xE0 && b >= 0xA4 && b <= 0xB5) return true;
    }
    return false;
  };
  for (const auto& [code, single] : map.singles) {
    if (indic_text(single.text)) return true;
  }
  for (const auto& [code, text] : map.encoding_texts) {
    if (indic_text(text)) return true;
  }
  for (const UnicodeRange& r : map.ranges) {
    for (std::uint16_t u : r.destination) {
      if (u >= 0x0900 && u <= 0x0D7F) return true;
    }
  }
  return false;
}

// The Ordering of the descendant's CIDSystemInfo, else that of the
// predefined CMap the encoding names.
std::optional<std::string> collection_ordering(const pdf::CosDocument& document, const pdf::CosDictionary& font) {
  if (const pdf::CosObject* kids = font.get("DescendantFonts")) {
    const pdf::SharedObject array = pdf::resolve_object(document, *kids);
    if (const pdf::CosArray* items = array->as_array(); items != nullptr && !items->empty()) {
      if (const auto descendant = resolve_optional_dictionary(document, &items->front())) {
        if (const auto info = resolve_optional_dictionary(document, descendant->get("CIDSystemInfo"))) {
          if (const pdf::CosObject* ordering = info->get("Ordering")) {
            const pdf::SharedObject value = pdf::resolve_object(document, *ordering);
            // "Identity" names no character collection, so it is passed over and the encoding's
            // name is asked instead, just as when the entry is missing.
            if (const pdf::CosString* s = value->as_string(); s != nullptr && s->bytes != "Identity") return s->bytes;
          }
        }
      }
    }
  }
  if (const auto name = pdf::dict_get_name(font, "Encoding")) return predefined_encoding_ordering(*name);
  return std::nullopt;
}

}  // namespace

// True only for the name Identity-H, given directly or by reference. A missing encoding, an
// embedded CMap stream and Identity-V all give false.
bool is_identity_h_encoding(const pdf::CosDocument& document, const pdf::CosDictionary& font) {
  const pdf::CosObject* encoding = font.get("Encoding");
  if (encoding == nullptr) return false;
  return pdf::resolve_object(document, *encoding)->is_name("Identity-H");
}

PdfFont read_pdf_font(const pdf::CosDocument& document, const pdf::CosDictionary& font,
                      pdf::DecodeBudget& budget) {
  FontReadContext context{document, budget};
  // The metrics must come first: is_cid, code_space and standard_font, which steer the steps
  // below, are not set anywhere else here.
  PdfFont f = read_font_metrics(font, context);

  f.name = font_base_name(document, font);
  f.is_subset = has_subset_tag(f.name);
  {
    // The part up to the first plus is cut off so that tag letters cannot match a word;
    // "XBOLDY+Arial" must not become bold. The flags are only ever raised, so a true value from
    // the metrics stays.
    std::string key = ascii_lower(f.name);
    if (const std::size_t plus = key.find('+'); plus != std::string::npos) key.erase(0, plus + 1);
    if (contains_any(key, bold_words)) f.is_bold = true;
    if (contains_any(key, italic_words)) f.is_italic = true;
  }

  // For a composite font glyph_set is indexed by CID; the simple fonts further down fill the same
  // field by one-byte code.
  if (f.is_cid && f.is_subset) f.glyph_set = read_glyph_set(document, font, context);

  switch (f.code_space.kind) {
    case CodeSpace::OneByte:
      f.code_length = 1;
      break;
    case CodeSpace::TwoByteIdentity:
      f.code_length = 2;
      break;
    case CodeSpace::Ranges:
      // One length stands for the whole font: the byte count of the last range, or 2 if there are
      // no ranges.
      f.code_length = f.code_space.ranges.empty() ? 2 : f.code_space.ranges.back().byte_count;
      break;
  }

  // Has to precede the width and glyph code steps, which look up encoding_texts to find a code's
  // glyph.
  f.unicode_map = read_font_unicode_map(document, font, f.is_cid, context);
  // A composite font without a ToUnicode map whose encoding is a CMap other
  // than Identity: its codes' text comes through their CIDs.
  if (f.is_cid && f.code_space.kind == CodeSpace::Ranges && font.get("ToUnicode") == nullptr) {
    if (const std::optional<std::string> ordering = collection_ordering(document, font)) {
      if (!add_collection_texts(f, *ordering, f.unicode_map, context.budget)) context.budget_exhausted = true;
    }
  }

  // The result is ignored on purpose: when it is false, f keeps the widths it had.
  // standard_named_widths must follow, as it acts only if f.widths is still empty.
  if (f.standard_font != no_standard_font) widths_from_program(document, font, context, f);
  f.named_widths = standard_named_widths(document, font, context, f);

  if (!f.is_cid && f.is_subset) f.glyph_set = read_simple_glyph_codes(document, font, context, f);

  // Copied only now because each step above that decodes a stream can use up the budget.
  f.budget_exhausted = context.budget_exhausted;

  f.reverse_map.clear();
  // Only a text of exactly one character can be reversed, so a ligature code that reads "ffi" is
  // left out. code_is_usable receives the whole font, which is why this runs after the widths and
  // glyph_set are filled. The ranges of the map are not entered here.
  const auto enter = [&f](std::uint32_t code, const std::string& text) {
    if (auto ch = single_char(text); ch && code_is_usable(f, code, *ch)) {
      keep_lowest_code(f.reverse_map, *ch, code);
    }
  };
  for (const auto& [code, single] : f.unicode_map.singles) enter(code, single.text);
  for (const auto& [code, text] : f.unicode_map.encoding_texts) enter(code, text);

  {
    // Unlike the bold test above, only a true six-capital tag is removed, so a plus elsewhere in
    // the name stays. The prefixes depend on this: "ABCDEF+DV-Test" has to become "dv-test" to
    // match.
    std::string_view name = f.name;
    if (name.size() >= 7 && name[6] == '+' &&
        std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; })) {
      name.remove_prefix(7);
    }
    const std::string key = ascii_lower(name);
    const bool named = contains_any(key, legacy_indic_words) ||
                       std::any_of(std::begin(legacy_indic_prefixes), std::end(legacy_indic_prefixes),
                                   [&key](std::string_view p) { return key.starts_with(p); });
    // The name alone does not decide: the map must also yield Indic text. A font with a listed
    // name whose codes read as Latin letters stays false.
    f.is_legacy_indic = named && yields_indic(f.unicode_map);
  }
  return f;
}

// For callers that have no budget to share between fonts; the budget made here lasts for this one
// call.
PdfFont load_pdf_font(const pdf::CosDocument& document, const pdf::CosDictionary& font) {
  pdf::DecodeBudget budget = unlimited_decode_budget();
  return read_pdf_font(document, font, budget);
}

}  // namespace varnosta::fonts
