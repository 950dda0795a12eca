#pragma once

#include "tovrin-interpret/font_dict.hpp"
#include "tovrin-interpret/font_program.hpp"
#include "tovrin-interpret/path.hpp"
#include "tovrin-interpret/settings.hpp"

#include "tovrin-syntax/syntax_object.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The font services the interpreter calls: loading a font dictionary (once
// per context through its font cache), the default font, and the per-code
// operations of text showing: the next code of a string, its glyph, its
// advance and its outline, for Type 1, TrueType, CID-keyed (Type 0) and
// Type 3 fonts.
namespace tovrin::interpret {

class InterpContext;

enum class FontKind : std::uint8_t { Type1 = 0, TrueType = 1, Type0 = 2, Type3 = 3 };

// The standard 14 by index: 0-3 Helvetica, 4-7 Courier, 8-11 Times (base +
// 2 x italic + bold), 12 ZapfDingbats, 13 Symbol, 14 none.
inline constexpr std::uint8_t no_standard_font = 14;
std::string_view standard_font_name(std::uint8_t index);

struct FontCacheKey {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  friend bool operator==(const FontCacheKey&, const FontCacheKey&) = default;
};
// SipHash-1-3 (128 bits, key 0) of the dictionary's source bytes with their
// length in front.
FontCacheKey font_cache_key(const syntax::SyntaxDict& dict);

enum class Type1Program : std::uint8_t { Standard, Cff, Type1Program };

// A flag worked out on first need, once, also when several threads ask at
// the same time; later reads see the same value.
class OnceFlagCell {
 public:
  template <class Compute>
  bool get(Compute&& compute) const {
    std::call_once(once_, [&] { value_ = compute(); });
    return value_;
  }

 private:
  mutable std::once_flag once_;
  mutable bool value_ = false;
};

struct Type1Font {
  std::optional<cmap::CMap> to_unicode;
  Type1Program variant = Type1Program::Standard;
  SimpleWidths widths;
  SimpleEncoding encoding;
  FontBlob program;
  // Standard: the index substituted; Cff and Type1Program: the standard
  // font the name matches, or 14.
  std::uint8_t standard = no_standard_font;
  bool approximate = false;
  FontCacheKey key;
  // Standard: the code that last produced each glyph (one thread).
  mutable std::map<std::uint32_t, std::uint8_t> code_of_glyph;
  // Standard: the glyph of each code once found, plus one (0: not yet).
  mutable std::array<std::uint32_t, 256> glyph_of_code{};
  // Cff: the name of each glyph by its charset (empty without one); Cff and
  // Type1Program: the glyph of each name, a later glyph of a repeated name
  // replacing an earlier one.
  std::vector<std::optional<std::string>> glyph_names;
  std::unordered_map<std::string, std::uint32_t> glyph_by_name;
  // Whether the names no other rule understands spell out their codes;
  // text extraction works it out on first need (type1_names_describe_codes).
  OnceFlagCell names_describe_codes;
};

// The descriptor's Flags, kept only when no bit outside the nine defined
// ones (0x7006F) is set.
struct FontFlags {
  std::uint32_t bits = 0;
  bool symbolic() const { return (bits & 0x4) != 0; }
  bool nonsymbolic() const { return (bits & 0x20) != 0; }
};
std::optional<FontFlags> font_flags_of(const syntax::SyntaxDict* descriptor);

// One encoding record of an sfnt's cmap table, in table order, with the
// bytes of its subtable (to the end of the table).
struct SfntCmapRecord {
  std::uint16_t platform = 0;
  std::uint16_t encoding = 0;
  std::span<const std::uint8_t> subtable;
};
// The records of face 0's cmap table; none when the table cannot be read.
std::optional<std::vector<SfntCmapRecord>> read_sfnt_cmap(std::span<const std::uint8_t> sfnt);
// A code point in one subtable: formats 0 (only past 261 bytes, code points
// up to 255), 4, 6, 10, 12 and 13; none when it is not mapped there or the
// format is not looked up (2, 8, 14 and others).
std::optional<std::uint32_t> sfnt_cmap_lookup(const SfntCmapRecord& record, std::uint32_t code);
// A format-14 lookup of (c, v): the glyph of a non-default variation, the
// base mapping's glyph for a default one (through `base`), else none.
std::optional<std::uint32_t> sfnt_variation_lookup(const std::vector<SfntCmapRecord>& records, char32_t c,
                                                   char32_t v, std::optional<std::uint32_t> base);

struct TrueTypeFont {
  // Standard substitute when the program is missing or unusable.
  std::shared_ptr<const Type1Font> standard;
  std::optional<cmap::CMap> to_unicode;
  SimpleWidths widths;
  SimpleEncoding encoding;
  std::optional<std::string> base_font;
  std::optional<FontFlags> flags;
  FontBlob program;
  FontBlob cff_program;
  std::optional<std::vector<SfntCmapRecord>> cmap;
  // Glyph name to glyph id from the post table.
  std::unordered_map<std::string, std::uint32_t> post_names;
  // Glyph id to its Unicode text (UTF-8), from the post names.
  std::unordered_map<std::uint32_t, std::string> glyph_texts;
  bool no_declared_encoding = false;
  // The symbol font BaseFont names, by its standard-14 index: 13 Symbol,
  // 12 ZapfDingbats (or a Dingbats font), 14 neither.
  std::uint8_t symbol_standard = 14;
  FontCacheKey key;
  // Code to glyph, filled on first use (-1: not yet). One thread.
  mutable std::array<std::int64_t, 256> gid_cache = filled_cache();
  bool embedded() const { return standard == nullptr; }

 private:
  static std::array<std::int64_t, 256> filled_cache() {
    std::array<std::int64_t, 256> a{};
    a.fill(-1);
    return a;
  }
};

// Disjoint CID intervals, each with a value; lookups by binary search.
template <class T>
struct CidIntervals {
  struct Interval {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    T value{};
  };
  std::vector<Interval> intervals;  // sorted by first
  const T* find(std::uint32_t cid) const;
  // From entries in array order (first, last, value), a later entry
  // winning over an earlier one where they overlap.
  static CidIntervals from_entries(std::vector<Interval> entries);
};
struct VerticalMetrics {
  float w1 = 0;
  float vx = 0;
  float vy = 0;
};

struct CidToGidMap {
  bool identity = true;
  // Mapped: CID to glyph and glyph to CID, dense; -1 where no pair gave one.
  std::vector<std::int32_t> cid_to_gid;
  std::vector<std::int32_t> gid_to_cid;
};

struct CidFont {
  cmap::CMap cmap;
  bool vertical = false;
  FontBlob program;
  // A CFF program whose top DICT names a ROS, with its charset's CID to
  // glyph map (-1: none).
  bool cid_keyed = false;
  std::vector<std::int32_t> charset_glyph_of_cid;
  bool substituted = false;
  float dw = 1000;
  CidIntervals<float> widths;
  float dw2_vy = 880;
  float dw2_w1 = -1000;
  CidIntervals<VerticalMetrics> vertical_metrics;
  CidToGidMap cid_to_gid;
  std::optional<cmap::CMap> to_unicode;
  bool unicode_by_cid = false;
  bool to_unicode_names_identity = false;
  std::optional<cmap::CidSystemInfo> collection;
  bool cjk_collection = false;
  std::optional<FontFlags> flags;
  std::optional<std::string> base_font;
  bool standard_glyph_names = false;
  // An sfnt program's cmap records (the Unicode lookups of a substitute).
  std::optional<std::vector<SfntCmapRecord>> sfnt_cmap;
  // The encoding CMap's name, for listings.
  std::string cmap_name;
  FontCacheKey key;
  // The collection's CID-to-Unicode map, parsed on first use.
  struct LazyCMap;
  std::shared_ptr<LazyCMap> collection_unicode;
};
// The CID of a code: its lookup at one, two, three then four bytes.
std::optional<std::uint32_t> cid_of_code(const CidFont& font, std::uint32_t code);
// The collection's CID-to-Unicode map, parsed once.
const cmap::CMap* force_collection_unicode(const CidFont& font);
std::uint32_t map_cid_to_gid(const CidFont& font, std::uint32_t cid);
std::uint32_t cid_code_to_glyph(const CidFont& font, std::uint32_t code);
// The program's outline, fitted across to the W width for a substituted
// sfnt.
InterpPath cid_glyph_outline(const CidFont& font, std::uint32_t glyph, std::uint32_t code);

// Synthetic glyph ids for the glyph names of a Type 3 font: 0 is "notdef",
// every other name gets the next id when first met.
class GlyphSimulator {
 public:
  GlyphSimulator();
  std::uint32_t id_of(const std::string& name);
  std::optional<std::string> name_of(std::uint32_t id) const;

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::uint32_t> ids_;
};

struct Type3Font {
  std::optional<cmap::CMap> to_unicode;
  SimpleWidths widths;
  SimpleEncoding encoding;
  std::array<double, 4> font_bbox{};
  std::array<double, 6> font_matrix{0.001, 0, 0, 0.001, 0, 0};
  std::unordered_map<std::string, syntax::SyntaxStream> char_procs;
  syntax::SyntaxDict dictionary;
  FontCacheKey key;
  mutable GlyphSimulator simulator;
  // By code: 2 not measured yet, 1 measured, 0 measured without a width.
  struct Advance {
    std::uint8_t state = 2;
    float width = 0;
  };
  mutable std::array<Advance, 256> advance_cache{};
  // By procedure stream (its stored bytes): the width measured from it
  // (none: no valid width), so each stream is decoded once per font.
  mutable std::unordered_map<const void*, std::optional<float>> measured;
  // Whether the names no other rule understands spell out their codes;
  // text extraction works it out on first need (type3_names_describe_codes).
  OnceFlagCell names_describe_codes;
};

struct InterpFont {
  FontKind kind = FontKind::Type1;
  FontCacheKey key;
  std::shared_ptr<const Type1Font> type1;
  std::shared_ptr<const TrueTypeFont> truetype;
  std::shared_ptr<const CidFont> cid;
  std::shared_ptr<const Type3Font> type3;
};

// The kind loaders (none: the load failed).
std::shared_ptr<TrueTypeFont> load_truetype_font(const InterpContext& context, const syntax::SyntaxDict& font);
std::shared_ptr<CidFont> load_cid_font(const InterpContext& context, const syntax::SyntaxDict& font);
std::shared_ptr<Type3Font> load_type3_font(const InterpContext& context, const syntax::SyntaxDict& font);

std::uint32_t truetype_code_to_gid(const TrueTypeFont& font, std::uint8_t code);
std::optional<std::string> truetype_glyph_name(const TrueTypeFont& font, std::uint8_t code);
// The glyph of a code in the first (1,0) subtable that maps it.
std::optional<std::uint32_t> truetype_cmap_lookup(const std::vector<SfntCmapRecord>& records, std::uint8_t code);
// "g" and a decimal number (an optional "+" first) that fits 32 bits.
std::optional<std::uint32_t> numbered_glyph_name(std::string_view name);
// The Unicode text (UTF-8) of a post name: every underscore-separated part
// before the first full stop must give text.
std::optional<std::string> post_name_text(std::string_view name);

std::uint32_t type3_code_to_glyph(const Type3Font& font, std::uint8_t code);
std::optional<std::string> glyph_name_of_id(const Type3Font& font, std::uint32_t id);

// Advances in thousandths of text space.
struct FoundWidth {
  bool found = false;
  float width = 0;
};
FoundWidth type1_glyph_advance(const Type1Font& font, std::uint8_t code);
FoundWidth standard_font_advance(const Type1Font& font, std::uint8_t code);
float truetype_glyph_advance(const TrueTypeFont& font, std::uint8_t code);
std::pair<double, double> cid_glyph_advance(const CidFont& font, std::uint32_t code);
float cid_width(const CidFont& font, std::uint32_t cid);
// A Type 3 code without Widths is measured from its procedure's d0 or d1,
// decoded against `limits`: those of the run the width is asked for.
float type3_glyph_advance(const Type3Font& font, std::uint8_t code, const std::shared_ptr<RunLimits>& limits);
// Whether a font writes vertically (a vertical CID font).
bool font_is_vertical(const InterpFont& font);
// The font's ToUnicode map, for every kind (a substituted CID font's may be
// its collection's map keyed by CID: see `CidFont::unicode_by_cid`).
const cmap::CMap* font_to_unicode(const InterpFont& font);
// The Unicode text of a glyph id from the font's program names (TrueType
// post names), when it has one.
std::optional<std::string> glyph_text(const InterpFont& font, std::uint32_t glyph);
using FontHandle = std::shared_ptr<const InterpFont>;

enum class FontSlotState : std::uint8_t { Loaded = 0, Fallback = 1, Absent = 2 };
struct FontSlot {
  FontSlotState state = FontSlotState::Absent;
  FontHandle font;
};

// The font of a dictionary through the context's cache: Loaded, or the
// default font (Fallback, or Absent when the resolver has no program).
FontSlot load_font_slot(const InterpContext& context, const syntax::SyntaxDict& font_dict);
// The font an indirect entry of a resource category (`Font`) refers to,
// when this context's cache loaded it from that object before and the
// entry would resolve to it again (not while the object is being read);
// the Type 3 warning of a selection is given as load_font_slot gives it.
std::optional<FontSlot> font_slot_by_reference(const InterpContext& context, const syntax::SyntaxDict& category,
                                               syntax::ObjectId id);
// Keeps a font load_font_slot loaded from the object `id` for
// font_slot_by_reference.
void remember_font_by_reference(const InterpContext& context, const syntax::SyntaxDict& category, syntax::ObjectId id,
                                const FontHandle& font);
// The font of load_font_slot, the default font included; none for Absent.
FontHandle load_font(const InterpContext& context, const syntax::SyntaxDict& font_dict);
// The default font: Helvetica from the settings' font resolver, marked
// approximate, with a zero key.
FontSlot fallback_font(const InterpContext& context);
FontHandle default_font(const InterpContext& context);
// Standard fonts 0 to 13 from the built-in programs, for a font without a
// dictionary (an empty one: no widths, the standard encoding).
FontHandle standard_font_by_index(std::uint8_t index);
// A predefined CMap by name.
std::optional<CMapData> embedded_cmap_archive_once(std::string_view name);

// The next code of a shown string from `position`: the code and its byte
// count (one byte for simple fonts).
std::pair<std::uint32_t, std::uint32_t> next_char_code(const InterpFont& font, std::span<const std::uint8_t> string,
                                                       std::size_t position);
// 0 is the .notdef glyph.
std::uint32_t font_code_to_glyph(const InterpFont& font, std::uint32_t code);
std::pair<double, double> vertical_origin_displacement(const InterpFont& font, std::uint32_t code);
// The outline in glyph space (thousandths of text space).
InterpPath glyph_outline(const InterpFont& font, std::uint32_t glyph, std::uint32_t code);
// The horizontal advance of a code in thousandths by the font's kind (the
// vertical advance of a vertical CID font is cid_glyph_advance's). A Type 3
// procedure measured for it is decoded against `limits`.
double glyph_width(const InterpFont& font, std::uint32_t code, const std::shared_ptr<RunLimits>& limits);
// The glyph of a name in an embedded program's tables (Cff: the name
// normalised once more when absent); 0 when absent.
std::uint32_t type1_program_glyph(const Type1Font& font, std::string_view name);
// Fills glyph_names and glyph_by_name from the program (Cff, Type1Program).
void fill_type1_glyph_tables(Type1Font& font);
// Whether no code 0 to 255 has a name that the glyph list and the name
// rules leave without a character while its numbers do not spell the code.
bool type1_name_contradicts_code(const Type1Font& font, std::uint8_t code);
bool type1_names_describe_codes(const Type1Font& font);
// The same for a Type 3 font, whose name of a code is its Differences entry
// or else its base encoding's.
bool type3_name_contradicts_code(const Type3Font& font, std::uint8_t code);
bool type3_names_describe_codes(const Type3Font& font);
// The glyph name a code has in a Type 1 font, when it has one.
std::optional<std::string> type1_glyph_name(const InterpFont& font, std::uint32_t code);

// The glyph name of a code by the program variant: the Differences name,
// else the base encoding's, else (built-in base) the program's own
// encoding; Standard by standard_glyph_name.
std::optional<std::string> code_to_glyph_name(const Type1Font& font, std::uint8_t code);
bool has_difference(const SimpleEncoding& encoding, std::uint8_t code);
// The character a standard substitute's code means, with the second codes
// of space and hyphen (WinAnsi 0xA0 and 0xAD, MacRoman 0xCA) read as those.
std::optional<char32_t> code_to_unicode_with_fallbacks(const Type1Font& font, std::uint8_t code);

// Standard-14 support.
enum class MatchStrength : std::uint8_t { Weak = 0, Strong = 1, None = 2 };
std::pair<std::uint8_t, MatchStrength> standard_font_by_name(const syntax::SyntaxDict& font,
                                                             const syntax::SyntaxDict* descriptor);
std::optional<float> standard_glyph_width(std::uint8_t index, std::string_view name);
std::string_view normalize_glyph_name(std::string_view name);
// The built-in program of a standard index (static bytes, or the system's
// Symbol and ZapfDingbats programs; Helvetica when those are missing).
FontData builtin_standard_program(std::uint8_t index);
// The default settings' resolver: a standard index, or the family and
// style of a description.
std::optional<FontProgram> default_font_resolver(const FontQuery& query);
// The Standard variant for a dictionary and index; none when the resolver
// has no program or it does not open.
std::shared_ptr<Type1Font> build_standard_font(const syntax::SyntaxDict& font, const syntax::SyntaxDict* descriptor,
                                               std::uint8_t index, bool approximate, const InterpContext* context,
                                               const InterpSettings& settings);
std::uint32_t standard_code_to_glyph(const Type1Font& font, std::uint8_t code);
std::optional<std::string> standard_glyph_name(const Type1Font& font, std::uint8_t code);
InterpPath standard_glyph_outline(const Type1Font& font, std::uint32_t glyph);
inline constexpr std::uint32_t composite_glyph_flag = 0x1000000;

}  // namespace tovrin::interpret
