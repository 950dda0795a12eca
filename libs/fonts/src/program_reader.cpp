/*
 * Opens a font program through FreeType and answers questions about its names, character maps and
 * outlines. Opening checks that the data is of the kind the caller announced and picks up to two
 * character maps, one by Unicode and one by the program's own codes. The lookups share one face,
 * whose selected map and loaded glyph they change even though the methods are const, so calls on
 * one reader must not overlap. The CFF string list is read straight from the bytes, without
 * FreeType.
 */
#include "fonts/program_reader.hpp"

#include "cff_index.hpp"
#include "fonts/pdf_font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TYPE1_TABLES_H

#include <cstring>
#include <limits>

namespace varnosta::fonts {

struct FontProgramReader::Impl {
  // The reader's own copy of the program. The face reads from it for as long as it is open, so it
  // must not be resized or replaced after opening.
  std::vector<std::uint8_t> bytes;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // Both maps point into the face and are not released separately.
  FT_CharMap unicode = nullptr;
  FT_CharMap encoding = nullptr;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  // The face goes before its library, because closing the library would discard the face as well.
  // Null handles from an opening that failed part way are skipped.
  ~Impl() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

FontProgramReader::FontProgramReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here rather than in the class because destroying the unique_ptr needs the complete
// Impl.
FontProgramReader::FontProgramReader(FontProgramReader&&) noexcept = default;
FontProgramReader& FontProgramReader::operator=(FontProgramReader&&) noexcept = default;
FontProgramReader::~FontProgramReader() = default;

namespace {

bool format_matches(FT_Face face, ProgramFormat format) {
  const char* name = FT_Get_Font_Format(face);
  if (name == nullptr) return false;
  const std::string_view f(name);
  switch (format) {
    case ProgramFormat::Sfnt:
      return FT_IS_SFNT(face) != 0;
    case ProgramFormat::Cff:
      // FreeType names the format "CFF" for an OpenType file with CFF outlines too, so the SFNT
      // test is what tells a bare program apart.
      return !FT_IS_SFNT(face) && f == "CFF";
    case ProgramFormat::Type1:
      return f == "Type 1";
  }
  return false;
}

}  // namespace

std::optional<FontProgramReader> FontProgramReader::open(std::span<const std::uint8_t> program,
                                                         ProgramFormat format) {
  if (program.empty() || program.size() > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max())) {
    return std::nullopt;
  }
  auto impl = std::make_unique<Impl>();
  impl->bytes.assign(program.begin(), program.end());
  if (FT_Init_FreeType(&impl->library) != 0) {
    impl->library = nullptr;
    return std::nullopt;
  }
  if (FT_New_Memory_Face(impl->library, impl->bytes.data(), static_cast<FT_Long>(impl->bytes.size()), 0,
                         &impl->face) != 0) {
    // Returning destroys impl, whose destructor must see a null face here and still close the
    // library.
    impl->face = nullptr;
    return std::nullopt;
  }
  // Data that opens as another kind of font is refused, even though FreeType could read it.
  if (!format_matches(impl->face, format)) return std::nullopt;
  FT_Face face = impl->face;
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap map = face->charmaps[i];
    // The first map of each kind is kept and later ones do not replace it.
    if (map->encoding == FT_ENCODING_UNICODE && impl->unicode == nullptr) impl->unicode = map;
    if (map->encoding == FT_ENCODING_ADOBE_STANDARD || map->encoding == FT_ENCODING_ADOBE_EXPERT ||
        map->encoding == FT_ENCODING_ADOBE_CUSTOM) {
      if (impl->encoding == nullptr) impl->encoding = map;
    }
  }
  // Only when an SFNT font has no Unicode map does its Microsoft symbol map take the place. The
  // lookup then passes characters to that map unchanged.
  if (impl->unicode == nullptr && format == ProgramFormat::Sfnt) {
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
      if (face->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) {
        impl->unicode = face->charmaps[i];
        break;
      }
    }
  }
  // A CFF or Type 1 program's Unicode map is made up from its glyph names;
  // the reader's callers look glyphs up by name there, not by that map.
  if (format != ProgramFormat::Sfnt) impl->unicode = nullptr;
  return FontProgramReader(std::move(impl));
}

namespace {

std::string mac_roman_text(const FT_Byte* bytes, FT_UInt length) {
  // The high half of Mac Roman is not needed by the names read here;
  // those characters come out replaced.
  std::string out;
  for (FT_UInt i = 0; i < length; ++i) {
    if (bytes[i] < 0x80) {
      out.push_back(static_cast<char>(bytes[i]));
    } else {
      // One U+FFFD per byte, already encoded as UTF-8.
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

std::string name_text(const FT_SfntName& name) {
  // Microsoft and Apple Unicode names are stored as big-endian UTF-16. Names of other platforms
  // are read a byte at a time.
  const bool utf16 = name.platform_id == TT_PLATFORM_MICROSOFT || name.platform_id == TT_PLATFORM_APPLE_UNICODE;
  if (!utf16) return mac_roman_text(name.string, name.string_len);
  std::vector<std::uint16_t> units;
  units.reserve(name.string_len / 2);
  // Testing i + 1 drops an odd last byte instead of reading past the name.
  for (FT_UInt i = 0; i + 1 < name.string_len; i += 2) {
    units.push_back(static_cast<std::uint16_t>((name.string[i] << 8) | name.string[i + 1]));
  }
  return utf16_to_utf8(units);
}

}  // namespace

// Prefers Microsoft's US English name, then the first Macintosh English one, then the first record
// with this id in any language.
std::optional<std::string> FontProgramReader::sfnt_name(std::uint16_t name_id) const {
  FT_Face face = impl_->face;
  if (!FT_IS_SFNT(face)) return std::nullopt;
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  std::optional<FT_SfntName> first;
  std::optional<FT_SfntName> mac_english;
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name;
    if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != name_id) continue;
    if (name.platform_id == TT_PLATFORM_MICROSOFT && name.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES) {
      // Nothing ranks higher, so the search can stop here. The other two kinds wait until all
      // records have been seen.
      return name_text(name);
    }
    if (name.platform_id == TT_PLATFORM_MACINTOSH && name.language_id == TT_MAC_LANGID_ENGLISH && !mac_english) {
      // This copies the record but not its characters, which stay in the face's memory and are
      // turned into text before the method returns.
      mac_english = name;
    }
    if (!first) first = name;
  }
  if (mac_english) return name_text(*mac_english);
  if (first) return name_text(*first);
  return std::nullopt;
}

bool FontProgramReader::has_unicode_map() const { return impl_->unicode != nullptr; }

std::uint32_t FontProgramReader::unicode_glyph(char32_t c) const {
  if (impl_->unicode == nullptr) return 0;
  // The face has one selected map and encoding_glyph selects a different one, so it is set again
  // before each lookup.
  if (FT_Set_Charmap(impl_->face, impl_->unicode) != 0) return 0;
  // FreeType answers 0 for a character the map lacks, the same value returned above when there is
  // no map.
  return FT_Get_Char_Index(impl_->face, static_cast<FT_ULong>(c));
}

namespace {

std::optional<std::string> info_text(const FT_String* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

}  // namespace

std::optional<std::string> FontProgramReader::full_name() const {
  PS_FontInfoRec info;
  // Only PostScript programs carry this record, so other fonts end here with nullopt. The strings
  // belong to the face and are copied by info_text.
  if (FT_Get_PS_Font_Info(impl_->face, &info) != 0) return std::nullopt;
  return info_text(info.full_name);
}

std::optional<std::string> FontProgramReader::family_name() const {
  PS_FontInfoRec info;
  if (FT_Get_PS_Font_Info(impl_->face, &info) != 0) return std::nullopt;
  return info_text(info.family_name);
}

std::vector<std::pair<std::string, std::uint32_t>> FontProgramReader::glyph_names() const {
  std::vector<std::pair<std::string, std::uint32_t>> out;
  FT_Face face = impl_->face;
  // SFNT fonts give an empty list even if they hold glyph names.
  if (FT_IS_SFNT(face) || !FT_HAS_GLYPH_NAMES(face)) return out;
  char buffer[256];
  for (FT_Long g = 0; g < face->num_glyphs; ++g) {
    // A glyph whose name cannot be read is left out. The others keep their true index, because it
    // is stored with the name and not implied by the position.
    if (FT_Get_Glyph_Name(face, static_cast<FT_UInt>(g), buffer, sizeof buffer) != 0) continue;
    out.emplace_back(std::string(buffer, strnlen(buffer, sizeof buffer)), static_cast<std::uint32_t>(g));
  }
  return out;
}

std::optional<std::uint32_t> FontProgramReader::encoding_glyph(std::uint32_t code) const {
  if (impl_->encoding == nullptr) return std::nullopt;
  if (FT_Set_Charmap(impl_->face, impl_->encoding) != 0) return std::nullopt;
  const FT_UInt glyph = FT_Get_Char_Index(impl_->face, code);
  // Glyph 0 is the missing glyph, so a code mapped to it is reported as not encoded. unicode_glyph
  // returns the 0 itself.
  if (glyph == 0) return std::nullopt;
  return glyph;
}

bool FontProgramReader::encoding_is_custom() const {
  return impl_->encoding != nullptr && impl_->encoding->encoding == FT_ENCODING_ADOBE_CUSTOM;
}

namespace {

// FreeType ends every contour with a line back to its first point; that
// line is held back and dropped when the contour closes there.
struct Decompose {
  OutlineSink& sink;
  double scale = 1;
  // Kept in unscaled font units, so the test for a return to the start compares whole numbers
  // exactly. Scaling happens only as points are handed to the sink.
  FT_Vector start{};
  bool open = false;
  bool pending = false;

  double x(const FT_Vector& v) const { return static_cast<double>(v.x) * scale; }
  double y(const FT_Vector& v) const { return static_cast<double>(v.y) * scale; }
  // Called before each further segment, so a held line is emitted when the contour goes on past
  // its start point.
  void flush() {
    if (pending) sink.line_to(x(start), y(start));
    pending = false;
  }
  // Drops the held line, since the close draws it, and then closes. On the first contour nothing
  // is open yet and the sink is not called.
  void finish() {
    pending = false;
    if (open) sink.close();
    open = false;
  }
};

// FreeType does not announce the end of a contour, so the start of the next one ends it.
int move_to(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decompose*>(user);
  d->finish();
  d->start = *to;
  d->open = true;
  d->sink.move_to(d->x(*to), d->y(*to));
  return 0;
}
int line_to(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decompose*>(user);
  d->flush();
  if (to->x == d->start.x && to->y == d->start.y) {
    d->pending = true;
  } else {
    d->sink.line_to(d->x(*to), d->y(*to));
  }
  return 0;
}
int conic_to(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* d = static_cast<Decompose*>(user);
  d->flush();
  d->sink.quad_to(d->x(*c), d->y(*c), d->x(*to), d->y(*to));
  return 0;
}
int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* d = static_cast<Decompose*>(user);
  d->flush();
  d->sink.cubic_to(d->x(*c1), d->y(*c1), d->x(*c2), d->y(*c2), d->x(*to), d->y(*to));
  return 0;
}

}  // namespace

bool FontProgramReader::draw(std::uint32_t glyph, OutlineSink& sink, bool per_thousand_em) const {
  FT_Face face = impl_->face;
  if (glyph >= static_cast<std::uint64_t>(face->num_glyphs)) return false;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
  // A glyph with an outline but no points passes this test and returns true without any call to
  // the sink, so blank glyphs count as drawn.
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  Decompose d{sink};
  if (per_thousand_em) {
    if (face->units_per_EM == 0) return false;
    // Brings fonts of any em size to 1000 units. With 2048 units per em, a coordinate of 1024
    // comes out as 500. When not asked for, the scale stays 1 and the sink gets font units.
    d.scale = 1000.0 / static_cast<double>(face->units_per_EM);
  }
  FT_Outline_Funcs funcs{};
  funcs.move_to = move_to;
  funcs.line_to = line_to;
  funcs.conic_to = conic_to;
  funcs.cubic_to = cubic_to;
  if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &d) != 0) return false;
  // No move follows the last contour, so it has to be closed here.
  d.finish();
  return true;
}

// Walks the INDEX structures at the front of a CFF program: names, top dictionaries, then strings.
// Each begins where the one before ends, so the first two are read only to find the third. The
// views point into `program`, which must outlive them.
std::optional<std::vector<std::string_view>> cff_string_index(std::span<const std::uint8_t> program) {
  // The header: major version 1, and its size, which the Name INDEX follows.
  if (program.size() < 3 || program[0] != 1 || program[2] < 4 || program[2] > program.size()) return std::nullopt;
  const auto names = read_cff_index(program, program[2]);
  if (!names) return std::nullopt;
  const auto tops = read_cff_index(program, names->end);
  if (!tops) return std::nullopt;
  const auto strings = read_cff_index(program, tops->end);
  if (!strings) return std::nullopt;
  std::vector<std::string_view> out;
  out.reserve(strings->items.size());
  for (const std::span<const std::uint8_t> item : strings->items) {
    // Items keep their order because CFF refers to strings by number. The format's 391 standard
    // strings come first, so item 0 here is string 391.
    out.emplace_back(reinterpret_cast<const char*>(item.data()), item.size());
  }
  return out;
}

}  // namespace varnosta::fonts
