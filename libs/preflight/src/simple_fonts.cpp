/*
 * Reads the encodings, embedded programs and widths of PDF fonts, and works out which glyph a
 * character code shows. read_simple_encoding and load_program turn font dictionaries into plain
 * structures, and simple_glyph combines the two with the cmap records to choose a glyph. Widths of
 * CID fonts are read apart from that path. Missing or unusable data mostly gives an empty optional
 * or defaults, so callers have to test the result before using it.
 */
#include "simple_fonts.hpp"

#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/value_helpers.hpp"
#include "preflight/font_checks.hpp"
#include "walk_helpers.hpp"

namespace varnosta::preflight::detail {

// An unknown name gives no base, and code_name then treats the font as if it had named none. The
// caller keeps the original name in encoding_name.
std::optional<ti::BaseEncoding> base_encoding_named(std::string_view name) {
  if (name == "StandardEncoding") return ti::BaseEncoding::Standard;
  if (name == "WinAnsiEncoding") return ti::BaseEncoding::WinAnsi;
  if (name == "MacRomanEncoding") return ti::BaseEncoding::MacRoman;
  if (name == "MacExpertEncoding") return ti::BaseEncoding::MacExpert;
  return std::nullopt;
}

// Encoding may be a name or a dictionary with an optional base and differences. The presence flag
// is set before the kind is known, so a value of the wrong kind still counts as an entry, only
// with nothing read from it.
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
  // A number sets the current code and each name after it takes the next one. [65 /A /B 200 /C]
  // gives A to 65, B to 66 and C to 200.
  std::int64_t code = 0;
  for (const pdf::CosObject& e : *differences->as_array()) {
    pdf::SharedObject eh;
    const pdf::CosObject& v = resolved(document, e, eh);
    if (const std::int64_t* n = v.as_integer()) {
      code = *n;
    } else if (const pdf::CosName* glyph = v.as_name()) {
      // The table has room for codes 0 to 255 only. Names beyond it are still kept in
      // difference_names, so they can be examined though no code shows them.
      if (code >= 0 && code < 256) out.differences[static_cast<std::size_t>(code)] = glyph->bytes;
      out.difference_names.push_back(glyph->bytes);
      ++code;
    }
  }
  return out;
}

// Differences win over the base encoding, and that wins over the fallback. Once a base or fallback
// applies, a code it does not cover becomes .notdef; an empty result means that the font
// dictionary says nothing about the code and no fallback was allowed.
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
  // The bit with value 4 marks a symbolic font, so Flags 36 (32 + 4) counts and 32 does not.
  return value && (*value & 4) != 0;
}

std::optional<FontProgram> open_program(ti::FontData data, ProgramKind kind) {
  FontProgram program;
  program.kind = kind;
  switch (kind) {
    case ProgramKind::Type1: program.blob = ti::open_type1_program(data); break;
    case ProgramKind::Sfnt: program.blob = ti::open_opentype_program(data, 0); break;
    case ProgramKind::Cff: program.blob = ti::open_cff_program(data); break;
  }
  if (!program.blob) return std::nullopt;
  // An OpenType font may keep its outlines in a CFF table. The pointer set here does not own that
  // table, so it must not be used once the blob is gone.
  if (program.kind == ProgramKind::Sfnt && program.blob->cff_table()) program.cff = program.blob->cff_table().get();
  return program;
}

// The first of the three keys with a value decides, and if that program cannot be read the others
// are not tried. The present flag lets the caller tell a font without a program from one whose
// program failed to load.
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
    ProgramKind kind = ProgramKind::Type1;
    if (key == "FontFile2") {
      kind = ProgramKind::Sfnt;
    } else if (key == "FontFile3") {
      const auto subtype = pdf::dict_get_name(stream->dict, "Subtype");
      // FontFile3 is opened as bare CFF unless its Subtype says OpenType, so a missing Subtype
      // also means CFF.
      kind = subtype && *subtype == "OpenType" ? ProgramKind::Sfnt : ProgramKind::Cff;
    }
    return open_program(ti::FontData::owned(std::move(decoded->data)), kind);
  }
  return std::nullopt;
}

// TrueType outlines are reached through cmap records, Type 1 and CFF outlines through glyph names.
// An OpenType font with a CFF table takes the second way.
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
      // Glyph 0 is the missing glyph, and an index past the glyph count does not exist, so both
      // count as not found and the next lookup gets its turn.
      if (g && *g != 0 && *g < program.blob->glyph_count()) return g;
      return std::nullopt;
    };
    if (symbolic) {
      if (const ti::SfntCmapRecord* r = in(3, 0)) {
        // Symbolic fonts may place their codes in a private range, so code 0x41 is tried as 0x41,
        // 0xF041, 0xF141 and 0xF241, and the first valid glyph wins. The encoding in the font
        // dictionary is not consulted here.
        for (const std::uint32_t base : {0u, 0xF000u, 0xF100u, 0xF200u}) {
          if (auto g = valid(ti::sfnt_cmap_lookup(*r, base + code))) return g;
        }
      }
      if (const ti::SfntCmapRecord* r = in(1, 0)) return valid(ti::sfnt_cmap_lookup(*r, code));
      return std::nullopt;
    }
    const std::optional<std::string> name = code_name(encoding, code, ti::BaseEncoding::Standard, true);
    if (!name) return std::nullopt;
    // A code the font dictionary itself sends to .notdef shows glyph 0.
    if (*name == ".notdef") {
      if (encoding.differences[code] == ".notdef" && program.blob->glyph_count() > 0) return 0;
      return std::nullopt;
    }
    // The glyph name is turned into a character for the (3, 1) record. If that yields no valid
    // glyph, the (1, 0) record is tried and then the names in the program itself.
    if (const ti::SfntCmapRecord* r = in(3, 1)) {
      if (auto c = ti::phf_lookup_glyph_name(*name)) {
        if (auto g = valid(ti::sfnt_cmap_lookup(*r, *c))) return g;
      }
    }
    if (const ti::SfntCmapRecord* r = in(1, 0)) {
      // Searches MacRoman backwards, from name to code, as the (1, 0) record is looked up by code.
      // The first code with the name is the only one tried.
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
  // The fallback is switched off, so an empty name means that neither differences nor a base apply
  // and the program's built-in encoding must decide.
  const std::optional<std::string> name = code_name(encoding, code, ti::BaseEncoding::BuiltIn, false);
  if (!name) {
    auto g = blob.builtin_encoding_glyph(code);
    if (g && *g != 0) return g;
    return std::nullopt;
  }
  // .notdef is a glyph like any other where the program has it.
  return blob.glyph_by_name(*name);
}

// Makes the same choice as simple_glyph, so glyph numbers from there belong to this program. The
// reference is valid only as long as the FontProgram passed in.
const ti::ProgramBlob& outline_program(const FontProgram& program) {
  return program.cff != nullptr ? *program.cff : *program.blob;
}


// The numbers of an array entry, resolved; empty for anything else.
std::vector<double> number_list(const pdf::CosDocument& document, const pdf::CosDictionary& dict, std::string_view key) {
  std::vector<double> out;
  pdf::SharedObject holder;
  const pdf::CosObject* value = detail::resolved_entry(document, dict, key, holder);
  if (value == nullptr || value->as_array() == nullptr) return out;
  // An element that is not a number becomes 0 instead of being dropped, so the later ones keep
  // their positions.
  for (const pdf::CosObject& e : *value->as_array()) out.push_back(pdf::resolved_is_number(document, e).value_or(0));
  return out;
}

std::optional<double> dict_number(const pdf::CosDocument& document, const pdf::CosDictionary& dict,
                                  std::string_view key) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr) return std::nullopt;
  return pdf::resolved_is_number(document, *value);
}

// Keeps widths only for the wanted CIDs. With W = [10 [500 600] 20 30 700] and wanted {11, 25,
// 40}, it stores 600 for 11 and 700 for 25, while 40 gets no entry and is left to default_width.
// If a CID is covered twice, the later width replaces the earlier.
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
    // Without a number to start from, or with nothing after it, the groups can no longer be told
    // apart, so reading stops and the widths found so far are kept.
    if (!start || i + 1 >= a.size()) break;
    pdf::SharedObject eh;
    const pdf::CosObject& next = resolved(document, a[i + 1], eh);
    // A negative start is raised to 0, since the conversion to an unsigned number needs a value
    // that is not negative.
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
        // Steps through the wanted CIDs inside the range, not through the range itself, so a font
        // that declares a huge range costs no more than the codes in use.
        for (auto it = wanted.lower_bound(first); it != wanted.end() && *it <= *last; ++it) out.widths[*it] = *width;
      }
      i += 3;
    }
  }
  return out;
}

}  // namespace varnosta::preflight::detail
