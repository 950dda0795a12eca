/*
 * Loads fonts from their dictionaries, caches them per context, and answers what callers ask of a
 * loaded font: the next code in a string, its glyph, outline, width and text. load_font_slot
 * hashes the dictionary, tries the cache, and otherwise builds a record chosen by Subtype, with a
 * fallback font on failure. The queries switch on the font's kind, which tells which of its type1,
 * truetype, cid and type3 records to look in. A second cache, by object id, holds for one state of
 * one document and is emptied when that changes.
 */
#include "tovrin-interpret/fonts.hpp"

#include "font/font_cache.hpp"
#include "font/true_type.hpp"
#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/font_dict.hpp"

#include "tovrin-syntax/filters.hpp"
#include "tovrin-syntax/xref.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <algorithm>
namespace tovrin::interpret {

namespace {

using syntax::SyntaxDict;

// Creates the font cache on first use. Null means that the context carries no caches, and callers
// then have to build without storing.
InterpFontCache* cache_of(const InterpContext& context) {
  const auto& caches = context.caches();
  if (!caches) return nullptr;
  if (!caches->fonts) caches->fonts = std::make_shared<InterpFontCache>();
  return caches->fonts.get();
}

using detail::decoded_program;

// An embedded FontFile3 (bare CFF, or OpenType whose CFF table is used) or
// FontFile (Type 1) program.
std::shared_ptr<Type1Font> embedded_type1(const SyntaxDict& font, const SyntaxDict& descriptor, bool& tried) {
  // `tried` is set as soon as a program stream is found, even if it then fails to decode or open;
  // load_type1 picks the kind of substitute by it. A FontFile3 that fails does not lead on to
  // FontFile.
  FontBlob program;
  Type1Program variant = Type1Program::Cff;
  if (auto file3 = syntax::syntax_dict_get_typed<syntax::SyntaxStream>(descriptor, "FontFile3")) {
    tried = true;
    auto bytes = decoded_program(*file3);
    if (!bytes) return nullptr;
    // The signature has to be read before the bytes are moved into FontData on the next line.
    const bool otto = bytes->size() >= 4 && std::equal(bytes->begin(), bytes->begin() + 4, "OTTO");
    FontData data = FontData::owned(std::move(*bytes));
    if (otto) {
      const auto sfnt = open_opentype_program(data, 0);
      if (sfnt) program = sfnt->cff_table();
    } else {
      program = open_cff_program(data);
    }
  } else if (auto file = syntax::syntax_dict_get_typed<syntax::SyntaxStream>(descriptor, "FontFile")) {
    tried = true;
    variant = Type1Program::Type1Program;
    auto bytes = decoded_program(*file);
    if (!bytes) return nullptr;
    program = open_type1_program(FontData::owned(std::move(*bytes)));
  } else {
    return nullptr;
  }
  if (!program) return nullptr;
  auto record = std::make_shared<Type1Font>();
  record->variant = variant;
  record->program = std::move(program);
  record->encoding = read_simple_encoding(font);
  record->widths = read_simple_widths(font, &descriptor);
  const auto [index, strength] = standard_font_by_name(font, &descriptor);
  // Kept although the font has its own program: type1_glyph_advance takes widths from this
  // standard font when the dictionary gives none.
  record->standard = strength == MatchStrength::None ? no_standard_font : index;
  // Comes after variant and program are set, because the tables are built from both.
  fill_type1_glyph_tables(*record);
  return record;
}

std::shared_ptr<Type1Font> by_description(const InterpContext& context, const SyntaxDict& font,
                                          const SyntaxDict* descriptor) {
  // Goes by style alone and ignores the font's name, so it is the last resort once matching by
  // name has failed or been ruled out.
  const FontDescription d = describe_font(font, descriptor);
  FontQuery flags;
  flags.fixed_pitch = d.monospaced;
  flags.serif = d.serif;
  flags.italic = d.italic;
  flags.bold = d.bold;
  return build_standard_font(font, descriptor, standard_font_for_fallback(flags), true, &context, context.settings());
}

std::shared_ptr<Type1Font> load_type1(const InterpContext& context, const SyntaxDict& font) {
  const InterpSettings& settings = context.settings();
  auto to_unicode = read_to_unicode(font, cmap_resolver_of(settings));
  const auto descriptor = syntax::syntax_dict_get_typed<SyntaxDict>(font, "FontDescriptor");
  std::shared_ptr<Type1Font> record;
  bool embedded = false;
  if (descriptor) record = embedded_type1(font, *descriptor, embedded);
  if (!record) {
    const SyntaxDict* desc = descriptor ? &*descriptor : nullptr;
    // If an embedded program was present but unusable, the substitute is chosen by style straight
    // away; the name is considered only when nothing was embedded.
    record = embedded ? by_description(context, font, desc) : detail::standard_substitute(context, font, desc);
  }
  // Set here for embedded and substitute records alike, as neither route above fills it in.
  if (record) record->to_unicode = std::move(to_unicode);
  return record;
}

}  // namespace

namespace detail {

std::optional<std::vector<std::uint8_t>> decoded_program(const syntax::SyntaxStream& stream) {
  auto bytes = syntax::syntax_stream_decoded_bytes(stream);
  if (!bytes) return std::nullopt;
  const auto view = bytes->view();
  // Copies the bytes, since the view belongs to the local `bytes` and the caller wants a vector it
  // can hand over to FontData.
  return std::vector<std::uint8_t>(view.begin(), view.end());
}

std::shared_ptr<Type1Font> standard_substitute(const InterpContext& context, const SyntaxDict& font,
                                               const SyntaxDict* descriptor) {
  // A weak name match is still used, but passed on as approximate. If that font cannot be built,
  // the style decides.
  const auto [index, strength] = standard_font_by_name(font, descriptor);
  if (strength != MatchStrength::None) {
    if (auto record = build_standard_font(font, descriptor, index, strength == MatchStrength::Weak, &context,
                                          context.settings())) {
      return record;
    }
  }
  return by_description(context, font, descriptor);
}

}  // namespace detail

namespace {

FontHandle wrap(std::shared_ptr<Type1Font> record, const FontCacheKey& key) {
  // The record must not be null. The key goes into both the record and the font that wraps it.
  record->key = key;
  auto font = std::make_shared<InterpFont>();
  font->kind = FontKind::Type1;
  font->key = key;
  font->type1 = std::move(record);
  return font;
}

// Whether the CMap, or the nearest parent that has a codespace, holds a
// code of this length in a codespace range.
bool in_codespace(const cmap::CMap& map, std::uint32_t code, std::uint8_t length) {
  const cmap::CMap* at = &map;
  // A CMap without ranges of its own defers to its parent. The counter ends an overlong chain
  // after 17 steps up; if the map reached there has no ranges either, the answer is false.
  for (int up = 0; at && at->codespace_ranges.empty() && up <= 16; ++up) at = at->parent.get();
  if (!at) return false;
  return std::any_of(at->codespace_ranges.begin(), at->codespace_ranges.end(),
                     [&](const cmap::CodespaceRange& r) { return r.contains(code, length); });
}

std::optional<std::string> name_by_encoding(const Type1Font& font, std::uint8_t code) {
  if (auto name = font.encoding.name_of(code)) return std::string(*name);
  return std::nullopt;
}

}  // namespace

std::size_t FontCacheKeyHasher::operator()(const FontCacheKey& k) const {
  std::uint8_t bytes[16];
  for (int i = 0; i < 8; ++i) {
    // Bytes are taken by shifting, lowest first, so the hash input does not depend on the
    // machine's byte order: 0x0102 gives 02, then 01.
    bytes[i] = static_cast<std::uint8_t>(k.lo >> (8 * i));
    bytes[8 + i] = static_cast<std::uint8_t>(k.hi >> (8 * i));
  }
  return static_cast<std::size_t>(base::siphash13(key, bytes));
}

namespace detail {

FontBlob open_resolved_program(const InterpContext* context, const FontProgram& answer, std::uint32_t face_index) {
  InterpFontCache* cache = context ? cache_of(*context) : nullptr;
  // Programs are told apart by the address of their bytes and the face index, not by content.
  const std::pair<const void*, std::uint32_t> id{answer->data(), face_index};
  if (cache) {
    // A hit may be an empty blob, which means that this program failed to open before.
    if (const auto it = cache->programs.find(id); it != cache->programs.end()) return it->second.second;
  }
  const FontData data = FontData::borrowed(*answer, answer);
  // Bare CFF is tried first; the face index matters only to the OpenType attempt.
  FontBlob blob = open_cff_program(data);
  if (!blob) blob = open_opentype_program(data, face_index);
  // The answer is stored next to the blob because the key is the address of its bytes: that memory
  // must not be released and reused for another font while the entry stands.
  if (cache) cache->programs.emplace(id, std::make_pair(answer, blob));
  return blob;
}

}  // namespace detail

// Hashes the dictionary's raw bytes, so equal copies of a dictionary share one loaded font. The
// 128-bit result serves as identity: a cache hit is not compared with the dictionary again.
FontCacheKey font_cache_key(const SyntaxDict& dict) {
  base::Siphash13Writer w(base::SipKey{0, 0});
  const auto bytes = dict.bytes();
  w.write_u64(bytes.size());
  w.write(bytes);
  const base::SipHash128 h = w.finish();
  return {h.lo, h.hi};
}

FontSlot fallback_font(const InterpContext& context) {
  // Built from an empty dictionary, so nothing of the font that failed carries over. If even this
  // fails, the slot comes back empty.
  auto record = build_standard_font(SyntaxDict{}, nullptr, 0, true, &context, context.settings());
  if (!record) return {};
  return {FontSlotState::Fallback, wrap(std::move(record), {})};
}

FontHandle default_font(const InterpContext& context) { return fallback_font(context).font; }

namespace {

// A Type 3 font without widths is announced at every selection.
void announce_selection(const InterpContext& context, const InterpFont& font) {
  if (font.kind == FontKind::Type3 && font.type3->widths.widths.empty()) context.report(InterpWarning::FontNotLoaded);
}

}  // namespace

FontSlot load_font_slot(const InterpContext& context, const SyntaxDict& font_dict) {
  const FontCacheKey key = font_cache_key(font_dict);
  InterpFontCache* cache = cache_of(context);
  FontHandle font;
  // Kept apart from `font` because a cached entry can hold null: that font failed before, and the
  // load is not repeated.
  bool cached = false;
  if (cache) {
    if (const auto it = cache->fonts.find(key); it != cache->fonts.end()) {
      cached = true;
      font = it->second.font;
    }
  }
  if (!cached) {
    const auto subtype = syntax::syntax_dict_get_typed<syntax::SyntaxName>(font_dict, "Subtype");
    const std::string_view kind = subtype ? subtype->text() : std::string_view{};
    auto made = std::make_shared<InterpFont>();
    made->key = key;
    // A dictionary without a Subtype is treated as Type 1.
    if (kind.empty() || kind == "Type1" || kind == "MMType1") {
      if (auto record = load_type1(context, font_dict)) font = wrap(std::move(record), key);
    } else if (kind == "TrueType" || kind == "OpenType") {
      made->kind = FontKind::TrueType;
      // `font` is set only if the loader returned a record, so a failed load, like an unknown
      // Subtype, leaves it null for the fallback below.
      if ((made->truetype = load_truetype_font(context, font_dict))) font = made;
    } else if (kind == "Type0") {
      made->kind = FontKind::Type0;
      if ((made->cid = load_cid_font(context, font_dict))) font = made;
    } else if (kind == "Type3") {
      made->kind = FontKind::Type3;
      if ((made->type3 = load_type3_font(context, font_dict))) font = made;
    }
    // Failures are stored too. The fallback itself is not, so the cache never passes it off as the
    // font that was asked for.
    if (cache) cache->fonts.emplace(key, InterpFontCache::Entry{font != nullptr, font});
  }
  if (!font) return fallback_font(context);
  // Runs on cache hits as well, which is what repeats the warning at every selection.
  announce_selection(context, *font);
  return {FontSlotState::Loaded, font};
}

namespace {

// Whether the cache's fonts by reference belong to this document as its
// cross-reference stands now.
bool same_reference_document(const InterpFontCache& cache, const std::shared_ptr<syntax::SyntaxXRef>& document) {
  // Neither pointer ordering before the other means that both share one owner, which can be tested
  // without locking the weak pointer. The rebuilt value must match too, since a rebuilt
  // cross-reference may assign ids differently. `document` must not be null.
  return !cache.by_reference_document.owner_before(document) && !document.owner_before(cache.by_reference_document) &&
         !cache.by_reference_document.expired() && cache.by_reference_rebuilt == document->rebuilt();
}

}  // namespace

std::optional<FontSlot> font_slot_by_reference(const InterpContext& context, const SyntaxDict& category,
                                               syntax::ObjectId id) {
  const auto& caches = context.caches();
  // Reads the caches directly instead of through cache_of, so a mere lookup does not create a font
  // cache. No value tells the caller to load the font the usual way.
  if (!caches || !caches->fonts) return std::nullopt;
  const InterpFontCache& cache = *caches->fonts;
  if (cache.by_reference.empty()) return std::nullopt;
  const syntax::SyntaxContext& where = category.context();
  const std::shared_ptr<syntax::SyntaxXRef>& document = where.document_handle();
  // The null test has to come before same_reference_document, which dereferences the document.
  if (!document || where.has_visited(id) || !same_reference_document(cache, document)) return std::nullopt;
  const auto it = cache.by_reference.find(id);
  if (it == cache.by_reference.end()) return std::nullopt;
  // Entries are never null, because remember_font_by_reference refuses empty handles.
  announce_selection(context, *it->second);
  return FontSlot{FontSlotState::Loaded, it->second};
}

void remember_font_by_reference(const InterpContext& context, const SyntaxDict& category, syntax::ObjectId id,
                                const FontHandle& font) {
  InterpFontCache* cache = cache_of(context);
  const std::shared_ptr<syntax::SyntaxXRef>& document = category.context().document_handle();
  if (cache == nullptr || !document || !font) return;
  // The map serves one document state at a time. Ids from another document, or from before a
  // rebuild, could name different fonts, so all of them are dropped before the new one goes in.
  if (!same_reference_document(*cache, document)) {
    cache->by_reference.clear();
    cache->by_reference_document = document;
    cache->by_reference_rebuilt = document->rebuilt();
  }
  cache->by_reference.insert_or_assign(id, font);
}

FontHandle load_font(const InterpContext& context, const SyntaxDict& font_dict) {
  return load_font_slot(context, font_dict).font;
}

FontHandle standard_font_by_index(std::uint8_t index) {
  // There is no context here, so the font is built anew on each call with default settings and is
  // not cached.
  const InterpSettings settings = default_settings();
  auto record = build_standard_font(SyntaxDict{}, nullptr, index, false, nullptr, settings);
  if (!record) return nullptr;
  return wrap(std::move(record), {});
}

std::optional<CMapData> embedded_cmap_archive_once(std::string_view name) {
  return (*default_cmap_resolver())(std::string(name));
}

std::pair<std::uint32_t, std::uint32_t> next_char_code(const InterpFont& font, std::span<const std::uint8_t> string,
                                                       std::size_t position) {
  // The length returned is at least 1 on every path, so a caller that steps by it moves forward
  // even on bad input.
  if (position >= string.size()) return {0, 1};
  if (font.kind != FontKind::Type0 || !font.cid) return {string[position], 1};
  std::uint32_t code = 0;
  const std::size_t left = string.size() - position;
  // The shortest code that fits wins. If 81 alone is neither mapped nor in a codespace range, but
  // 81 40 is, the result is 0x8140 with length 2.
  for (std::uint8_t length = 1; length <= 4 && length <= left; ++length) {
    code = (code << 8) | string[position + length - 1];
    // A code inside a codespace range is accepted without a mapping, so that its bytes are
    // consumed together instead of being split.
    if (cmap::cmap_lookup(font.cid->cmap, code, length).found || in_codespace(font.cid->cmap, code, length)) {
      return {code, length};
    }
  }
  return {0, 1};
}

std::uint32_t font_code_to_glyph(const InterpFont& font, std::uint32_t code) {
  switch (font.kind) {
    case FontKind::TrueType:
      if (!font.truetype || code > 0xFF) return 0;
      // Must come before the glyph lookup: a substitute has no program or encoding in the TrueType
      // record itself.
      if (!font.truetype->embedded()) return standard_code_to_glyph(*font.truetype->standard, static_cast<std::uint8_t>(code));
      return truetype_code_to_gid(*font.truetype, static_cast<std::uint8_t>(code));
    case FontKind::Type0: return font.cid ? cid_code_to_glyph(*font.cid, code) : 0;
    case FontKind::Type3: return font.type3 && code <= 0xFF ? type3_code_to_glyph(*font.type3, static_cast<std::uint8_t>(code)) : 0;
    case FontKind::Type1: break;
  }
  if (!font.type1 || code > 0xFF) return 0;
  const Type1Font& t = *font.type1;
  const auto byte = static_cast<std::uint8_t>(code);
  if (t.variant == Type1Program::Standard) return standard_code_to_glyph(t, byte);
  if (!t.program) return 0;
  const auto difference = t.encoding.differences.find(byte);
  // The program's own encoding applies only if the code has no Differences entry and no base
  // encoding is named; otherwise the glyph is found by name.
  if (difference == t.encoding.differences.end() && t.encoding.base == BaseEncoding::BuiltIn) {
    return t.program->builtin_encoding_glyph(byte).value_or(0);
  }
  const auto name = name_by_encoding(t, byte);
  if (!name) return 0;
  return type1_program_glyph(t, *name);
}

// Gives the shift from a glyph's horizontal origin to its vertical one; fonts that are not
// vertical get none.
std::pair<double, double> vertical_origin_displacement(const InterpFont& font, std::uint32_t code) {
  if (font.kind != FontKind::Type0 || !font.cid || !font.cid->vertical) return {0, 0};
  const CidFont& f = *font.cid;
  const std::uint32_t cid = cid_of_code(f, code).value_or(0);
  if (const VerticalMetrics* m = f.vertical_metrics.find(cid)) return {-m->vx, -m->vy};
  // Without metrics of its own a glyph hangs centred: width 1000 and dw2_vy 880 give (-500, -880).
  return {-0.5 * cid_width(f, cid), -f.dw2_vy};
}

// `glyph` has to come from font_code_to_glyph on the same font. `code` matters only to Type 0
// fonts.
InterpPath glyph_outline(const InterpFont& font, std::uint32_t glyph, std::uint32_t code) {
  switch (font.kind) {
    case FontKind::TrueType:
      if (!font.truetype) return {};
      if (!font.truetype->embedded()) return standard_glyph_outline(*font.truetype->standard, glyph);
      // The CFF program comes first, matching truetype_code_to_gid, which takes its glyph ids from
      // that program whenever there is one.
      if (font.truetype->cff_program) return font.truetype->cff_program->outline(glyph);
      return font.truetype->program->outline(glyph);
    case FontKind::Type0: return font.cid ? cid_glyph_outline(*font.cid, glyph, code) : InterpPath{};
    // Type 3 glyphs are drawn by content streams, so they have no outline to return.
    case FontKind::Type3: return {};
    case FontKind::Type1: break;
  }
  if (!font.type1) return {};
  const Type1Font& t = *font.type1;
  if (t.variant == Type1Program::Standard) return standard_glyph_outline(t, glyph);
  return t.program ? t.program->outline(glyph) : InterpPath{};
}

std::optional<std::string> type1_glyph_name(const InterpFont& font, std::uint32_t code) {
  if (font.kind != FontKind::Type1 || !font.type1 || code > 0xFF) return std::nullopt;
  return code_to_glyph_name(*font.type1, static_cast<std::uint8_t>(code));
}

bool has_difference(const SimpleEncoding& encoding, std::uint8_t code) { return encoding.differences.contains(code); }

std::optional<char32_t> code_to_unicode_with_fallbacks(const Type1Font& t, std::uint8_t code) {
  // A Differences entry for the code turns these special cases off, and its name is used instead.
  if (!has_difference(t.encoding, code)) {
    // These codes are second positions of the space, and 0xAD below of the hyphen, in their
    // encodings.
    if ((t.encoding.base == BaseEncoding::WinAnsi && code == 0xA0) ||
        (t.encoding.base == BaseEncoding::MacRoman && code == 0xCA)) {
      return phf_lookup_glyph_name("space");
    }
    if (t.encoding.base == BaseEncoding::WinAnsi && code == 0xAD) return phf_lookup_glyph_name("hyphen");
  }
  const auto name = standard_glyph_name(t, code);
  if (!name) return std::nullopt;
  return phf_lookup_glyph_name(*name);
}

std::optional<std::string> code_to_glyph_name(const Type1Font& t, std::uint8_t byte) {
  if (t.variant == Type1Program::Standard) return standard_glyph_name(t, byte);
  // With a named base encoding the program's own encoding is not consulted.
  if (has_difference(t.encoding, byte) || t.encoding.base != BaseEncoding::BuiltIn) return name_by_encoding(t, byte);
  if (!t.program) return std::nullopt;
  // Goes from code to glyph to name, as the program's encoding is stored by glyph.
  if (const auto g = t.program->builtin_encoding_glyph(byte)) return t.program->glyph_name(*g);
  return std::nullopt;
}

// Returns 0 both for a true zero width and for an unknown one; callers who need the difference for
// Type 1 fonts should use type1_glyph_advance.
double glyph_width(const InterpFont& font, std::uint32_t code, const std::shared_ptr<RunLimits>& limits) {
  switch (font.kind) {
    case FontKind::Type1:
      return font.type1 && code <= 0xFF ? type1_glyph_advance(*font.type1, static_cast<std::uint8_t>(code)).width : 0;
    case FontKind::TrueType:
      return font.truetype && code <= 0xFF ? truetype_glyph_advance(*font.truetype, static_cast<std::uint8_t>(code)) : 0;
    // A vertical font's glyphs keep their horizontal widths: they set how
    // wide the column is, and where a glyph hangs from it by default.
    case FontKind::Type0:
      // A code without a CID is measured as CID 0, the same choice vertical_origin_displacement
      // makes.
      return font.cid ? cid_width(*font.cid, cid_of_code(*font.cid, code).value_or(0)) : 0;
    case FontKind::Type3:
      return font.type3 && code <= 0xFF ? type3_glyph_advance(*font.type3, static_cast<std::uint8_t>(code), limits) : 0;
  }
  return 0;
}

bool font_is_vertical(const InterpFont& font) { return font.kind == FontKind::Type0 && font.cid && font.cid->vertical; }

// The pointer leads into the font's own record, so it is valid only while that font lives. Null
// covers both a missing record and a font without a ToUnicode map.
const cmap::CMap* font_to_unicode(const InterpFont& font) {
  const std::optional<cmap::CMap>* map = nullptr;
  switch (font.kind) {
    case FontKind::Type1: map = font.type1 ? &font.type1->to_unicode : nullptr; break;
    case FontKind::TrueType: map = font.truetype ? &font.truetype->to_unicode : nullptr; break;
    case FontKind::Type0: map = font.cid ? &font.cid->to_unicode : nullptr; break;
    case FontKind::Type3: map = font.type3 ? &font.type3->to_unicode : nullptr; break;
  }
  return map && *map ? &**map : nullptr;
}

std::optional<std::string> glyph_text(const InterpFont& font, std::uint32_t glyph) {
  if (font.kind != FontKind::TrueType || !font.truetype) return std::nullopt;
  // The texts come from the post names of an embedded program, so a TrueType font shown by a
  // substitute has none.
  const auto it = font.truetype->glyph_texts.find(glyph);
  if (it == font.truetype->glyph_texts.end()) return std::nullopt;
  return it->second;
}

FoundWidth standard_font_advance(const Type1Font& font, std::uint8_t code) {
  // Widths from the dictionary take precedence over the standard metrics. The list is indexed by
  // code, so one that is not empty must cover all 256 codes; gaps take the missing width.
  if (!font.widths.widths.empty()) return {true, font.widths.widths[code].value_or(font.widths.missing_width)};
  const auto name = standard_glyph_name(font, code);
  // An empty result means that no width was found, which differs from a found width of 0.
  if (!name) return {};
  const auto w = standard_glyph_width(font.standard, *name);
  if (!w) return {};
  return {true, *w};
}

FoundWidth type1_glyph_advance(const Type1Font& font, std::uint8_t code) {
  if (font.variant == Type1Program::Standard) return standard_font_advance(font, code);
  if (!font.widths.widths.empty()) return {true, font.widths.widths[code].value_or(font.widths.missing_width)};
  // With neither dictionary widths nor a matching standard font there is no answer; the embedded
  // program is not asked for an advance.
  if (font.standard == no_standard_font) return {};
  const auto name = code_to_glyph_name(font, code);
  if (!name) return {};
  const auto w = standard_glyph_width(font.standard, *name);
  if (!w) return {};
  return {true, *w};
}

float truetype_glyph_advance(const TrueTypeFont& font, std::uint8_t code) {
  // The found mark is dropped here, so an unknown width becomes the default of FoundWidth.
  if (!font.embedded()) return standard_font_advance(*font.standard, code).width;
  if (!font.widths.widths.empty()) return font.widths.widths[code].value_or(font.widths.missing_width);
  // The program's advance is the last choice, and it depends on the same code-to-glyph mapping
  // that is used for drawing.
  return static_cast<float>(font.program->advance(truetype_code_to_gid(font, code)).value_or(0));
}

}  // namespace tovrin::interpret
