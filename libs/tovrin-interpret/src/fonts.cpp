#include "tovrin-interpret/fonts.hpp"

#include "font/font_cache.hpp"
#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/font_dict.hpp"

#include "tovrin-syntax/filters.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <algorithm>
namespace tovrin::interpret {

namespace {

using syntax::SyntaxDict;

InterpFontCache* cache_of(const InterpContext& context) {
  const auto& caches = context.caches();
  if (!caches) return nullptr;
  if (!caches->fonts) caches->fonts = std::make_shared<InterpFontCache>();
  return caches->fonts.get();
}

std::optional<std::vector<std::uint8_t>> decoded(const syntax::SyntaxStream& stream) {
  auto bytes = syntax::syntax_stream_decoded_bytes(stream);
  if (!bytes) return std::nullopt;
  const auto view = bytes->view();
  return std::vector<std::uint8_t>(view.begin(), view.end());
}

// An embedded FontFile3 (bare CFF, or OpenType whose CFF table is used) or
// FontFile (Type 1) program.
std::shared_ptr<Type1Font> embedded_type1(const SyntaxDict& font, const SyntaxDict& descriptor, bool& tried) {
  FontBlob program;
  Type1Program variant = Type1Program::Cff;
  if (auto file3 = syntax::syntax_dict_get_typed<syntax::SyntaxStream>(descriptor, "FontFile3")) {
    tried = true;
    auto bytes = decoded(*file3);
    if (!bytes) return nullptr;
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
    auto bytes = decoded(*file);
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
  record->standard = strength == MatchStrength::None ? no_standard_font : index;
  fill_type1_glyph_tables(*record);
  return record;
}

std::shared_ptr<Type1Font> load_type1(const InterpContext& context, const SyntaxDict& font) {
  const InterpSettings& settings = context.settings();
  auto to_unicode = read_to_unicode(font, cmap_resolver_of(settings));
  const auto descriptor = syntax::syntax_dict_get_typed<SyntaxDict>(font, "FontDescriptor");
  std::shared_ptr<Type1Font> record;
  bool embedded = false;
  if (descriptor) record = embedded_type1(font, *descriptor, embedded);
  if (!record && !embedded) {
    const auto [index, strength] = standard_font_by_name(font, descriptor ? &*descriptor : nullptr);
    if (strength != MatchStrength::None) {
      record = build_standard_font(font, descriptor ? &*descriptor : nullptr, index, strength == MatchStrength::Weak,
                                   &context, settings);
    }
  }
  if (!record) {
    const FontDescription d = describe_font(font, descriptor ? &*descriptor : nullptr);
    FontQuery flags;
    flags.fixed_pitch = d.monospaced;
    flags.serif = d.serif;
    flags.italic = d.italic;
    flags.bold = d.bold;
    record = build_standard_font(font, descriptor ? &*descriptor : nullptr, standard_font_for_fallback(flags), true,
                                 &context, settings);
  }
  if (record) record->to_unicode = std::move(to_unicode);
  return record;
}

FontHandle wrap(std::shared_ptr<Type1Font> record, const FontCacheKey& key) {
  record->key = key;
  auto font = std::make_shared<InterpFont>();
  font->kind = FontKind::Type1;
  font->key = key;
  font->type1 = std::move(record);
  return font;
}

std::optional<std::string> name_by_encoding(const Type1Font& font, std::uint8_t code) {
  if (auto name = font.encoding.name_of(code)) return std::string(*name);
  return std::nullopt;
}

}  // namespace

std::size_t FontCacheKeyHasher::operator()(const FontCacheKey& k) const {
  std::uint8_t bytes[16];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<std::uint8_t>(k.lo >> (8 * i));
    bytes[8 + i] = static_cast<std::uint8_t>(k.hi >> (8 * i));
  }
  return static_cast<std::size_t>(base::siphash13(key, bytes));
}

namespace detail {

FontBlob open_resolved_program(const InterpContext* context, const FontProgram& answer, std::uint32_t face_index) {
  InterpFontCache* cache = context ? cache_of(*context) : nullptr;
  const std::pair<const void*, std::uint32_t> id{answer->data(), face_index};
  if (cache) {
    if (const auto it = cache->programs.find(id); it != cache->programs.end()) return it->second.second;
  }
  const FontData data = FontData::borrowed(*answer, answer);
  FontBlob blob = open_cff_program(data);
  if (!blob) blob = open_opentype_program(data, face_index);
  if (cache) cache->programs.emplace(id, std::make_pair(answer, blob));
  return blob;
}

}  // namespace detail

FontCacheKey font_cache_key(const SyntaxDict& dict) {
  base::Siphash13Writer w(base::SipKey{0, 0});
  const auto bytes = dict.bytes();
  w.write_u64(bytes.size());
  w.write(bytes);
  const base::SipHash128 h = w.finish();
  return {h.lo, h.hi};
}

FontSlot fallback_font(const InterpContext& context) {
  auto record = build_standard_font(SyntaxDict{}, nullptr, 0, true, &context, context.settings());
  if (!record) return {};
  return {FontSlotState::Fallback, wrap(std::move(record), {})};
}

FontHandle default_font(const InterpContext& context) { return fallback_font(context).font; }

FontSlot load_font_slot(const InterpContext& context, const SyntaxDict& font_dict) {
  const FontCacheKey key = font_cache_key(font_dict);
  InterpFontCache* cache = cache_of(context);
  if (cache) {
    if (const auto it = cache->fonts.find(key); it != cache->fonts.end()) {
      if (!it->second.loaded) return fallback_font(context);
      return {FontSlotState::Loaded, it->second.font};
    }
  }
  FontHandle font;
  const auto subtype = syntax::syntax_dict_get_typed<syntax::SyntaxName>(font_dict, "Subtype");
  const std::string_view kind = subtype ? subtype->text() : std::string_view{};
  if (kind.empty() || kind == "Type1" || kind == "MMType1") {
    if (auto record = load_type1(context, font_dict)) font = wrap(std::move(record), key);
  }
  // TrueType, Type0 and Type3 fonts do not load in this build: they take
  // the default font, as a failed load does.
  if (cache) cache->fonts.emplace(key, InterpFontCache::Entry{font != nullptr, font});
  if (!font) return fallback_font(context);
  return {FontSlotState::Loaded, font};
}

FontHandle load_font(const InterpContext& context, const SyntaxDict& font_dict) {
  return load_font_slot(context, font_dict).font;
}

FontHandle standard_font_by_index(std::uint8_t index) {
  const InterpSettings settings = default_settings();
  auto record = build_standard_font(SyntaxDict{}, nullptr, index, false, nullptr, settings);
  if (!record) return nullptr;
  return wrap(std::move(record), {});
}

std::optional<CMapData> embedded_cmap_archive_once(std::string_view name) {
  return (*default_cmap_resolver())(std::string(name));
}

std::pair<std::uint32_t, std::uint32_t> next_char_code(const InterpFont&, std::span<const std::uint8_t> string,
                                                       std::size_t position) {
  if (position >= string.size()) return {0, 1};
  return {string[position], 1};
}

std::uint32_t font_code_to_glyph(const InterpFont& font, std::uint32_t code) {
  if (font.kind != FontKind::Type1 || !font.type1 || code > 0xFF) return 0;
  const Type1Font& t = *font.type1;
  const auto byte = static_cast<std::uint8_t>(code);
  if (t.variant == Type1Program::Standard) return standard_code_to_glyph(t, byte);
  if (!t.program) return 0;
  const auto difference = t.encoding.differences.find(byte);
  if (difference == t.encoding.differences.end() && t.encoding.base == BaseEncoding::BuiltIn) {
    return t.program->builtin_encoding_glyph(byte).value_or(0);
  }
  const auto name = name_by_encoding(t, byte);
  if (!name) return 0;
  return type1_program_glyph(t, *name);
}

std::pair<double, double> vertical_origin_displacement(const InterpFont&, std::uint32_t) { return {0, 0}; }

InterpPath glyph_outline(const InterpFont& font, std::uint32_t glyph, std::uint32_t) {
  if (font.kind != FontKind::Type1 || !font.type1) return {};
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
  if (!has_difference(t.encoding, code)) {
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
  if (const auto g = t.program->builtin_encoding_glyph(byte)) return t.program->glyph_name(*g);
  return std::nullopt;
}

double glyph_width(const InterpFont& font, std::uint32_t code) {
  if (font.kind != FontKind::Type1 || !font.type1 || code > 0xFF) return 0;
  const Type1Font& t = *font.type1;
  if (!t.widths.widths.empty()) {
    if (const auto w = t.widths.widths[code]) return *w;
  }
  if (t.variant == Type1Program::Standard) {
    if (const auto name = standard_glyph_name(t, static_cast<std::uint8_t>(code))) {
      if (const auto w = standard_glyph_width(t.standard, *name)) return *w;
    }
  } else if (t.program) {
    if (const auto w = t.program->advance(font_code_to_glyph(font, code))) return *w;
  }
  return t.widths.missing_width;
}

}  // namespace tovrin::interpret
