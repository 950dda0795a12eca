#include "fonts/font_reader.hpp"

#include "fonts/font_inspection.hpp"
#include "fonts/sfnt_font.hpp"

#include <algorithm>

namespace varnosta::fonts {
namespace {

constexpr std::uint64_t program_cap = 16777216;
constexpr std::uint64_t cid_map_cap = 131072;

constexpr std::string_view bold_words[] = {"bold", "black", "heavy", "semibold", "demi"};
constexpr std::string_view italic_words[] = {"italic", "oblique", "slanted"};
constexpr std::string_view legacy_indic_words[] = {"kruti",  "devlys",  "chanakya", "shusha",
                                                   "shivaji", "walkman", "akruti"};
constexpr std::string_view legacy_indic_prefixes[] = {"aps-", "dv-"};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool has_subset_tag(std::string_view name) {
  if (name.size() < 8 || name[6] != '+') return false;
  return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool contains_any(std::string_view key, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [key](std::string_view w) { return key.find(w) != std::string_view::npos; });
}

std::optional<pdf::CosDictionary> first_descendant(const pdf::CosDocument& document,
                                                   const pdf::CosDictionary& font) {
  const pdf::CosObject* kids = font.get("DescendantFonts");
  if (kids == nullptr) return std::nullopt;
  const pdf::SharedObject array = pdf::resolve_object(document, *kids);
  const pdf::CosArray* items = array->as_array();
  if (items == nullptr || items->empty()) return std::nullopt;
  return resolve_optional_dictionary(document, &items->front());
}

const pdf::CosStream* stream_entry(const pdf::CosDocument& document, const pdf::CosDictionary& dict,
                                   std::string_view key, pdf::SharedObject& holder) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr) return nullptr;
  holder = pdf::resolve_object(document, *value);
  return holder->as_stream();
}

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
  if (map == nullptr || resolved->as_name() != nullptr) {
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
  std::vector<std::uint64_t> bits(members.back() / 64 + 1, 0);
  for (std::uint32_t m : members) bits[m / 64] |= std::uint64_t{1} << (m % 64);
  return bits;
}

// The glyph of a code for a font measured by its embedded program.
std::optional<std::uint32_t> program_glyph(const SfntFont& sfnt,
                                           const std::optional<UnicodeCmap>& unicode,
                                           const PdfFont& f, std::uint32_t code) {
  if (auto it = f.unicode_map.encoding_texts.find(code);
      it != f.unicode_map.encoding_texts.end() && unicode) {
    if (auto ch = single_char(it->second)) {
      if (const std::uint32_t g = unicode->glyph(*ch); g != 0) return g;
    }
  }
  for (std::uint32_t value : {code, code + 0xF000, code + 0xF100, code + 0xF200}) {
    if (auto g = sfnt.cmap_lookup(value)) return *g;
  }
  if (f.is_subset) return std::nullopt;
  return 0;
}

bool widths_from_program(const pdf::CosDocument& document, const pdf::CosDictionary& font,
                         FontReadContext& context, PdfFont& f) {
  const auto descriptor = resolve_optional_dictionary(document, font.get("FontDescriptor"));
  if (!descriptor) return false;
  for (std::string_view key : {"FontFile2", "FontFile3"}) {
    pdf::SharedObject holder;
    const pdf::CosStream* file = stream_entry(document, *descriptor, key, holder);
    if (file == nullptr) continue;
    const auto program = decode_font_stream(context, *file, program_cap);
    if (!program) continue;
    const auto sfnt = SfntFont::parse(*program);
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
      widths.push_back(advance ? *advance * 1000.0 / upem : 0);
    }
    f.widths = std::move(widths);
    f.first_char = 0;
    return true;
  }
  return false;
}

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

}  // namespace

bool is_identity_h_encoding(const pdf::CosDocument& document, const pdf::CosDictionary& font) {
  const pdf::CosObject* encoding = font.get("Encoding");
  if (encoding == nullptr) return false;
  return pdf::resolve_object(document, *encoding)->is_name("Identity-H");
}

PdfFont read_pdf_font(const pdf::CosDocument& document, const pdf::CosDictionary& font,
                      pdf::DecodeBudget& budget) {
  FontReadContext context{document, budget};
  PdfFont f = read_font_metrics(font, context);

  f.name = font_base_name(document, font);
  f.is_subset = has_subset_tag(f.name);
  {
    std::string key = ascii_lower(f.name);
    if (const std::size_t plus = key.find('+'); plus != std::string::npos) key.erase(0, plus + 1);
    if (contains_any(key, bold_words)) f.is_bold = true;
    if (contains_any(key, italic_words)) f.is_italic = true;
  }

  if (f.is_cid && f.is_subset) f.glyph_set = read_glyph_set(document, font, context);

  switch (f.code_space.kind) {
    case CodeSpace::OneByte:
      f.code_length = 1;
      break;
    case CodeSpace::TwoByteIdentity:
      f.code_length = 2;
      break;
    case CodeSpace::Ranges:
      f.code_length = f.code_space.ranges.empty() ? 2 : f.code_space.ranges.back().byte_count;
      break;
  }

  f.unicode_map = read_font_unicode_map(document, font, f.is_cid, context);

  if (f.standard_font != no_standard_font) widths_from_program(document, font, context, f);

  f.budget_exhausted = context.budget_exhausted;

  f.reverse_map.clear();
  const auto enter = [&f](std::uint32_t code, const std::string& text) {
    if (auto ch = single_char(text); ch && code_is_usable(f, code, *ch)) {
      keep_lowest_code(f.reverse_map, *ch, code);
    }
  };
  for (const auto& [code, single] : f.unicode_map.singles) enter(code, single.text);
  for (const auto& [code, text] : f.unicode_map.encoding_texts) enter(code, text);

  {
    std::string_view name = f.name;
    if (name.size() >= 7 && name[6] == '+' &&
        std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; })) {
      name.remove_prefix(7);
    }
    const std::string key = ascii_lower(name);
    const bool named = contains_any(key, legacy_indic_words) ||
                       std::any_of(std::begin(legacy_indic_prefixes), std::end(legacy_indic_prefixes),
                                   [&key](std::string_view p) { return key.starts_with(p); });
    f.is_legacy_indic = named && yields_indic(f.unicode_map);
  }
  return f;
}

PdfFont load_pdf_font(const pdf::CosDocument& document, const pdf::CosDictionary& font) {
  pdf::DecodeBudget budget = unlimited_decode_budget();
  return read_pdf_font(document, font, budget);
}

}  // namespace varnosta::fonts
