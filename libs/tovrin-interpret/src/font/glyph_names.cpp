/*
 * Turns character codes into glyph names through the predefined encoding tables, and glyph names
 * into Unicode, or back, through the glyph list. A code usually passes through glyph_name_of_code
 * first, and the name it yields can then go to one of the name parsers. Those differ in
 * strictness: some accept only the glyph list and upper-case uni or u spellings, one takes looser
 * hexadecimal, and one merely checks a number in the name against the code. The functions write no
 * shared state, so they can be called in any order, and an empty result means that no mapping was
 * found.
 */
#include "tovrin-interpret/glyph_names.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "font/tables/name_table.hpp"

namespace tovrin::interpret {

namespace {

#include "font/tables/glyph_tables.inc"

bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool is_hex(char c) { return is_upper_hex(c) || (c >= 'a' && c <= 'f'); }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Valid only for characters that passed is_hex or is_upper_hex; anything else gives a meaningless
// number rather than an error.
std::uint32_t hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
  return static_cast<std::uint32_t>(c - 'A' + 10);
}

// Surrogates, 0xD800 to 0xDFFF, are not characters by themselves, so they are refused along with
// values past 0x10FFFF.
bool is_scalar(std::uint64_t v) { return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

// Upper-case hexadecimal digits as one scalar value.
std::optional<char32_t> upper_hex_scalar(std::string_view digits) {
  // Without this test an empty string would come out as U+0000. Length is not limited here:
  // callers pass four to six digits, which cannot overflow v.
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : digits) {
    if (!is_upper_hex(c)) return std::nullopt;
    v = v * 16 + hex_value(c);
  }
  if (!is_scalar(v)) return std::nullopt;
  return static_cast<char32_t>(v);
}

// The index found is good for glyph_list_names, glyph_list_texts and glyph_list_first alike, so
// the three tables must keep the same order.
std::optional<std::size_t> find_entry(std::string_view name) { return glyph_list_names.find(name); }

template <typename Table>
std::optional<std::string_view> in(const Table& table, std::uint8_t code) {
  return table.at_code(code);
}

// UTF-8 of the glyph list (always well formed) to characters.
void append_utf8(std::string_view text, std::u32string& out) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length and its own payload bits; each following byte adds
    // six more. For C3 A9, n is 2, v starts at 3 and becomes 3 * 64 + 0x29 = 0xE9.
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t v = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k) {
      v = (v << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out.push_back(v);
    i += n;
  }
}

}  // namespace

std::optional<std::string_view> builtin_encoding_lookup_a(std::uint8_t code) { return in(mac_roman_encoding, code); }
std::optional<std::string_view> builtin_encoding_lookup_b(std::uint8_t code) { return in(mac_roman_additions, code); }
std::optional<std::string_view> builtin_encoding_lookup_c(std::uint8_t code) {
  if (auto name = in(win_ansi_encoding, code)) return name;
  if (code >= 41) return std::string_view("bullet");
  return std::nullopt;
}
std::optional<std::string_view> standard_encoding_name(std::uint8_t code) { return in(standard_encoding, code); }
std::optional<std::string_view> mac_expert_encoding_name(std::uint8_t code) { return in(mac_expert_encoding, code); }

// Code 0 is .notdef under every encoding, BuiltIn included. Other BuiltIn codes give nothing,
// because no table here describes a font's own encoding.
std::optional<std::string_view> glyph_name_of_code(BaseEncoding kind, std::uint8_t code) {
  if (code == 0) return std::string_view(".notdef");
  switch (kind) {
    case BaseEncoding::Standard:
      return standard_encoding_name(code);
    case BaseEncoding::MacRoman:
      // The additions are consulted only for codes the main table leaves unnamed, so they never
      // override it.
      if (auto name = builtin_encoding_lookup_a(code)) return name;
      return builtin_encoding_lookup_b(code);
    case BaseEncoding::WinAnsi:
      return builtin_encoding_lookup_c(code);
    case BaseEncoding::MacExpert:
      return mac_expert_encoding_name(code);
    case BaseEncoding::BuiltIn:
      break;
  }
  return std::nullopt;
}

std::optional<std::string_view> glyph_list_text(std::string_view name) {
  if (const auto entry = find_entry(name)) return glyph_list_texts[*entry];
  return std::nullopt;
}

// The binary search relies on reverse_glyph_list being sorted by ascending value. lower_bound
// stops at the first value not below the one sought, hence the equality test after it.
std::optional<std::string_view> glyph_name_for_unicode(char32_t value) {
  const auto it = std::lower_bound(reverse_glyph_list.begin(), reverse_glyph_list.end(), value,
                                   [](const ReverseEntry& e, char32_t v) { return e.value < v; });
  if (it == reverse_glyph_list.end() || it->value != value) return std::nullopt;
  return glyph_list_names[it->entry];
}

// Gives one character at most and does not strip suffixes, so a name with a dot must itself be in
// the list. The list wins over the spelled forms: uni with exactly four digits, or u with four to
// six.
std::optional<char32_t> phf_lookup_glyph_name(std::string_view name) {
  if (const auto entry = find_entry(name)) return static_cast<char32_t>(glyph_list_first[*entry]);
  std::string_view digits;
  if (name.size() == 7 && name.starts_with("uni")) {
    digits = name.substr(3);
  } else if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
    digits = name.substr(1);
  } else {
    return std::nullopt;
  }
  return upper_hex_scalar(digits);
}

// Ignores the glyph list and accepts either case, an optional plus sign and any number of digits:
// "u+e9" gives 0xE9.
std::optional<char32_t> glyph_name_unicode_loose(std::string_view name) {
  std::string_view rest;
  if (name.starts_with("uni")) {
    rest = name.substr(3);
  } else if (name.size() > 1 && name[0] == 'u') {
    rest = name.substr(1);
  } else {
    return std::nullopt;
  }
  if (!rest.empty() && rest[0] == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : rest) {
    if (!is_hex(c)) return std::nullopt;
    v = v * 16 + hex_value(c);
    // Checked after every digit, so v stays within 32 bits before the next multiplication and a
    // long name cannot wrap round to a valid character.
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  if (!is_scalar(v)) return std::nullopt;
  return static_cast<char32_t>(v);
}

// The suffix from the first dot is dropped, then each part between underscores adds its own text:
// "f_i.alt" becomes "f_i" and gives the two characters of "fi". Parts that match nothing are
// skipped, and ".notdef" is left empty by the first step.
GlyphText glyph_name_to_unicode(std::string_view name) {
  name = name.substr(0, name.find('.'));
  std::u32string text;
  while (!name.empty()) {
    const std::size_t cut = name.find('_');
    const std::string_view part = name.substr(0, cut);
    name = cut == std::string_view::npos ? std::string_view{} : name.substr(cut + 1);
    if (part.empty()) continue;
    if (const auto entry = find_entry(part)) {
      append_utf8(glyph_list_texts[*entry], text);
      continue;
    }
    // substr throws when its start lies past the end, so parts shorter than three characters need
    // the clamp.
    const std::string_view rest = part.substr(std::min<std::size_t>(3, part.size()));
    if (part.starts_with("uni") && !rest.empty() && rest.size() % 4 == 0 &&
        std::all_of(rest.begin(), rest.end(), is_upper_hex)) {
      // Groups of four digits stand for one character each, so "uni00410042" gives "AB". They are
      // collected apart so that one surrogate discards the whole part instead of leaving half of
      // it in the text.
      std::u32string group;
      bool ok = true;
      for (std::size_t i = 0; i < rest.size() && ok; i += 4) {
        const auto c = upper_hex_scalar(rest.substr(i, 4));
        ok = c.has_value();
        if (c) group.push_back(*c);
      }
      if (ok) text += group;
      continue;
    }
    if (part.size() >= 5 && part.size() <= 7 && part[0] == 'u') {
      if (const auto c = upper_hex_scalar(part.substr(1))) text.push_back(*c);
    }
  }
  if (text.empty()) return std::monostate{};
  if (text.size() == 1) return text[0];
  return text;
}

// Tries one, two and three leading letters as a prefix and reads the remainder as a number. "g41"
// gives 41 and 0x41 = 65; "ab12" gives 0xB12 = 2834, then 12 and 0x12 = 18.
NumericCandidates numeric_name_candidates(std::string_view name) {
  name = name.substr(0, name.find('.'));
  NumericCandidates out;
  for (std::size_t n = 1; n <= 3 && n <= name.size(); ++n) {
    const std::string_view letters = name.substr(0, n);
    const std::string_view digits = name.substr(n);
    if (!std::all_of(letters.begin(), letters.end(), is_letter)) break;
    // Moves on instead of stopping, since a longer prefix leaves fewer digits and may still fit.
    // Six digits at most keep both readings within 32 bits.
    if (digits.empty() || digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), is_hex)) continue;
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      std::uint32_t v = 0;
      for (const char c : digits) v = v * 10 + static_cast<std::uint32_t>(c - '0');
      out.values[out.count++] = v;
    }
    std::uint32_t v = 0;
    for (const char c : digits) v = v * 16 + hex_value(c);
    out.values[out.count++] = v;
  }
  return out;
}

// The name only confirms the code: "g41" with code 65 gives U+0041 through its hexadecimal
// reading, while code 66 gives nothing. Control codes are refused before the name is read.
std::optional<char32_t> parse_glyph_name_unicode(std::string_view name, std::uint8_t code) {
  if (code < 32 || (code >= 127 && code <= 159)) return std::nullopt;
  const NumericCandidates c = numeric_name_candidates(name);
  for (std::uint8_t i = 0; i < c.count; ++i) {
    if (c.values[i] == code) return static_cast<char32_t>(code);
  }
  return std::nullopt;
}

// Expects scalar values and encodes them by size alone, without checking. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
std::string utf8_of(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      out += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
  }
  return out;
}

std::optional<std::string_view> mac_glyph_name(std::uint32_t index) {
  if (index >= mac_glyph_order.size()) return std::nullopt;
  return mac_glyph_order[index];
}

// In CFF, ids beyond the standard strings refer to the font's own string index, so an empty result
// is not necessarily an invalid id.
std::optional<std::string_view> cff_standard_string(std::uint32_t sid) {
  if (sid >= cff_standard_strings.size()) return std::nullopt;
  return cff_standard_strings[sid];
}

}  // namespace tovrin::interpret
