/*
 * Fills the name-to-glyph tables of embedded Type 1 and CFF fonts, finds glyphs through them, and
 * judges whether a font's glyph names fit its codes. fill_type1_glyph_tables needs the record's
 * program and variant in place, and must run before type1_program_glyph, which searches only the
 * map it fills.
 */
#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/glyph_names.hpp"

// The glyph tables of embedded Type 1 and CFF programs, and the check text
// extraction makes of their names.
namespace tovrin::interpret {

void fill_type1_glyph_tables(Type1Font& font) {
  if (!font.program || font.variant == Type1Program::Standard) return;
  const ProgramBlob& program = *font.program;
  if (font.variant == Type1Program::Cff) {
    const auto charset = program.charset();
    if (charset.empty()) return;
    // Sized for all glyphs before the loop, which writes by glyph id; glyphs without a name stay
    // empty.
    font.glyph_names.assign(program.glyph_count(), std::nullopt);
    for (const auto& [glyph, sid] : charset) {
      auto name = program.glyph_name(glyph);
      if (!name) continue;
      // The name is copied as a key before the next line moves it. If two glyphs share a name, the
      // later one wins.
      font.glyph_by_name.insert_or_assign(*name, glyph);
      font.glyph_names[glyph] = std::move(name);
    }
    return;
  }
  for (std::uint32_t glyph = 0; glyph < program.glyph_count(); ++glyph) {
    if (auto name = program.glyph_name(glyph); name && !name->empty()) font.glyph_by_name.insert_or_assign(*name, glyph);
  }
}

// Returns 0, the missing glyph, for an unknown name. Only CFF fonts get a second try with the
// normalized name.
std::uint32_t type1_program_glyph(const Type1Font& font, std::string_view name) {
  auto find = [&](std::string_view n) -> std::optional<std::uint32_t> {
    if (const auto it = font.glyph_by_name.find(std::string(n)); it != font.glyph_by_name.end()) return it->second;
    return std::nullopt;
  };
  if (const auto g = find(name)) return *g;
  if (font.variant == Type1Program::Cff) {
    if (const std::string_view normal = normalize_glyph_name(name); normal != name) {
      if (const auto g = find(normal)) return *g;
    }
  }
  return 0;
}

namespace {

// A name that neither the glyph list nor the name rules read, whose numbers
// do not spell its code (or whose code is a control code).
bool name_contradicts_code(std::optional<std::string_view> name, std::uint8_t code) {
  if (!name) return false;
  if (glyph_list_text(*name) || glyph_name_unicode_loose(*name)) return false;
  if (!std::holds_alternative<std::monostate>(glyph_name_to_unicode(*name))) return false;
  const NumericCandidates candidates = numeric_name_candidates(*name);
  if (candidates.count == 0) return false;
  // For a control code any number in the name is a contradiction, even an equal one.
  if (code < 32) return true;
  // One matching reading is enough: candidates 41 and 65 agree with code 65.
  for (std::uint8_t i = 0; i < candidates.count; ++i) {
    if (candidates.values[i] == code) return false;
  }
  return true;
}

template <class Font, class Contradicts>
bool names_describe_codes(const Font& font, Contradicts contradicts) {
  return font.names_describe_codes.get([&] {
    // A single contradicting code settles the answer for the whole font.
    for (unsigned code = 0; code < 256; ++code) {
      if (contradicts(font, static_cast<std::uint8_t>(code))) return false;
    }
    return true;
  });
}

}  // namespace

bool type1_name_contradicts_code(const Type1Font& font, std::uint8_t code) {
  const auto name = code_to_glyph_name(font, code);
  return name_contradicts_code(name ? std::optional<std::string_view>(*name) : std::nullopt, code);
}

bool type1_names_describe_codes(const Type1Font& font) {
  return names_describe_codes(font, type1_name_contradicts_code);
}

bool type3_name_contradicts_code(const Type3Font& font, std::uint8_t code) {
  return name_contradicts_code(font.encoding.name_of(code), code);
}

bool type3_names_describe_codes(const Type3Font& font) {
  return names_describe_codes(font, type3_name_contradicts_code);
}

}  // namespace tovrin::interpret
