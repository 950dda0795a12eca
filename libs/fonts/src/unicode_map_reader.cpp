/*
 * Works out which Unicode text the character codes of a PDF font stand for. For a simple font the
 * sources are laid over each other in encoding_texts: a base table, then what an embedded program
 * says of its own codes, then the Differences array, a later source replacing an earlier one. A
 * ToUnicode map is kept apart, as singles and ranges numbered in reading order, for simple and
 * composite fonts alike. Once these are read, rebuild_lookups derives the index tables from them,
 * so it has to run again after any change to singles or ranges.
 */
#include "fonts/font_reader.hpp"

#include "base/utf8.hpp"
#include "fonts/glyph_names.hpp"
#include "fonts/program_reader.hpp"
#include "fonts/sfnt_font.hpp"
#include "tovrin-cmap/cmap.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace varnosta::fonts {
namespace {

constexpr std::uint64_t stream_cap = 16777216;
// One ToUnicode map may spend this much; a single costs 1 and a range 2, so it allows 1048576
// singles or 524288 ranges.
constexpr std::uint64_t entry_budget = 1048576;
constexpr std::size_t max_destination_units = 256;

std::string char_text(char32_t c) {
  std::string out;
  base::append_utf8(out, c);
  return out;
}

void fill_base_table(const std::array<char32_t, 256>* table, UnicodeMap& map) {
  // No table means that the font starts without base texts, and the later sources fill the map
  // alone.
  if (table == nullptr) return;
  for (std::uint32_t code = 0; code < 256; ++code) {
    const char32_t c = (*table)[code];
    // Zero marks a code without a character. Surrogates and values above 0x10FFFF are left out
    // because they have no valid UTF-8 form.
    if (c != 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) {
      map.encoding_texts[code] = char_text(c);
    }
  }
}

std::array<char32_t, 256> table_of(char32_t (*lookup)(std::uint8_t)) {
  std::array<char32_t, 256> t{};
  for (unsigned code = 0; code < 256; ++code) t[code] = lookup(static_cast<std::uint8_t>(code));
  return t;
}

// The encoding built into an embedded Type 1 or CFF program: the text of
// the glyph name each of its codes draws, over the base table's.
void read_builtin_encoding(const FontProgramReader& program, UnicodeMap& map) {
  std::vector<std::string> names;
  for (auto& [name, glyph] : program.glyph_names()) {
    // Turns the name-to-glyph list around, so that names is indexed by glyph. Gaps stay empty
    // strings, and of two names for one glyph the later stays.
    if (glyph >= names.size()) names.resize(static_cast<std::size_t>(glyph) + 1);
    names[glyph] = std::move(name);
  }
  // A program with an encoding of its own that gives a code no glyph does
  // not make it a space because the base table does: TeX's fonts have no
  // space at code 32, and readers read that code as no character at all.
  const bool custom = program.encoding_is_custom();
  for (std::uint32_t code = 0; code < 256; ++code) {
    const std::optional<std::uint32_t> glyph = program.encoding_glyph(code);
    if (!glyph || *glyph >= names.size() || names[*glyph].empty() || names[*glyph] == ".notdef") {
      if (const auto it = map.encoding_texts.find(code);
          custom && it != map.encoding_texts.end() && it->second == " ") {
        map.encoding_texts.erase(it);
      }
      continue;
    }
    // A glyph name that yields no text leaves the base table's entry for the code in place.
    if (auto text = glyph_name_text(names[*glyph])) map.encoding_texts[code] = std::move(*text);
  }
}

// The glyph names the embedded TrueType program gives its codes.
void read_program_names(const SfntFont& font, UnicodeMap& map) {
  const auto cmap = font.table(tag_of("cmap"));
  const auto post_table = font.table(tag_of("post"));
  std::vector<std::uint8_t> post;
  // A copy is needed because the version bytes may be rewritten next: 0 0 0 2 becomes 0 2 0 0,
  // which reads as 0x00020000.
  if (post_table) post.assign(post_table->begin(), post_table->end());
  // A version written as a plain integer (0 0 0 N) is read as N.0.
  if (post.size() >= 4 && post[0] == 0 && post[1] == 0 && post[2] == 0 && post[3] >= 1 &&
      post[3] <= 3) {
    post[1] = post[3];
    post[3] = 0;
  }
  const std::uint32_t version = post.size() >= 4 ? *read_u32(post, 0) : 0;
  if (cmap && cmap->size() >= 4 && post_table && post.size() >= 32) {
    PostNames names;
    names.version = version;
    bool usable = version == 0x00010000;
    if (version == 0x00020000) {
      const std::size_t count = read_u16(post, 32).value_or(0);
      // The table has to hold all its glyph indexes before any is read. They start at 34, two
      // bytes each, so with a count of 3 the names begin at 40.
      if (count >= 1 && post.size() >= 34 + 2 * count) {
        usable = true;
        for (std::size_t i = 0; i < count; ++i) names.name_index.push_back(*read_u16(post, 34 + 2 * i));
        std::size_t at = 34 + 2 * count;
        while (at < post.size()) {
          const std::size_t length = post[at];
          // Names are stored as a length byte and that many bytes. One that runs past the table or
          // is not UTF-8 ends the list, and the names before it remain in use.
          if (post.size() - at - 1 < length) break;
          std::string name(reinterpret_cast<const char*>(post.data() + at + 1), length);
          if (!base::is_valid_utf8(name)) break;
          names.names.push_back(std::move(name));
          at += 1 + length;
        }
      }
    }
    if (usable) {
      for (std::uint32_t code = 0; code < 256; ++code) {
        // The map is keyed by the code in the returned pair, not by the loop's own.
        if (auto pair = post_name_unicode(font, names, code)) map.encoding_texts[pair->first] = pair->second;
      }
    }
  }
  // The order-based reading is for fonts whose post table is absent or has a version other than 1
  // or 2. A version 2 table that turned out unusable does not lead here.
  const bool named_version = version == 0x00010000 || version == 0x00020000;
  if ((!post_table || !named_version) && !font.has_table(tag_of("CFF ")) && cmap) {
    for (std::uint32_t code = 0; code < 256; ++code) {
      if (auto pair = mac_order_unicode(font, code)) map.encoding_texts[pair->first] = pair->second;
    }
  }
}

void read_differences(const pdf::CosArray& items, UnicodeMap& map) {
  // A number sets the code and each name after it takes the next one: 65 /A /B 97 /alpha gives 65,
  // 66 and 97. Names before any number start at 0.
  std::uint32_t code = 0;
  for (const pdf::CosObject& item : items) {
    if (const std::int64_t* i = item.as_integer()) {
      code = *i < 0 ? 0 : *i > 4294967295 ? 4294967295u : static_cast<std::uint32_t>(*i);
    } else if (const pdf::CosName* name = item.as_name()) {
      if (auto text = glyph_name_text(base::utf8_lossy(name->bytes))) {
        map.encoding_texts[code] = std::move(*text);
      } else {
        // A name without a known text removes the entry, since the base text would describe a
        // glyph the font no longer draws at this code.
        map.encoding_texts.erase(code);
      }
      // Stays at the largest value, as wrapping would send further names to code 0.
      if (code != 4294967295u) ++code;
    }
  }
}

// Puts the entries of one ToUnicode map into a UnicodeMap while keeping count of their cost.
// Singles and ranges draw from the same order counter, so their numbers tell which of two was read
// later.
struct CmapReader {
  UnicodeMap& map;
  std::uint64_t budget = entry_budget;
  std::uint32_t order = 0;
  bool stopped = false;

  std::uint32_t next_order() {
    if (order != 4294967295u) ++order;
    return order;
  }
  // Has to come before an entry is stored. The first cost that cannot be met sets stopped, that
  // entry is dropped, and the callback then ends the reading.
  bool pay(std::uint64_t cost) {
    if (budget < cost) {
      stopped = true;
      return false;
    }
    budget -= cost;
    return true;
  }
  void single(std::uint32_t code, std::string_view destination) {
    if (!pay(1)) return;
    const auto units = pack_be_u16(destination, max_destination_units);
    map.singles[code] = SingleText{utf16_to_utf8(units), next_order()};
  }
  void range(std::uint32_t lo, std::uint32_t hi, std::string_view destination) {
    if (!pay(2)) return;
    // The destination is kept as UTF-16 units and belongs to code lo; a single is turned into
    // UTF-8 at once.
    map.ranges.push_back({lo, hi, pack_be_u16(destination, max_destination_units), next_order()});
  }
};

void rebuild_lookups(UnicodeMap& map) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
  spans.reserve(map.ranges.size());
  for (const UnicodeRange& r : map.ranges) spans.emplace_back(r.first, r.last);
  map.range_breaks = build_range_table(spans, true);
  map.range_index.clear();
  const auto& breaks = map.range_breaks.breaks;
  for (std::size_t i = 0; i < breaks.size(); ++i) {
    if (!breaks[i].inside || breaks[i].start >= 65536) continue;
    // A stretch runs up to the next break, or to 65536 for the last one. Breaks at 0x20 (inside)
    // and 0x7F (outside) give the codes 0x20 to 0x7E the position of the first.
    const std::uint64_t end =
        std::min<std::uint64_t>(i + 1 < breaks.size() ? breaks[i + 1].start : 65536, 65536);
    // The index grows only as far as the last covered code, with no_range in the gaps.
    if (map.range_index.size() < end) map.range_index.resize(end, no_range);
    for (std::uint64_t code = breaks[i].start; code < end; ++code) {
      map.range_index[code] = breaks[i].position;
    }
  }
  map.single_bits.clear();
  for (const auto& [code, single] : map.singles) {
    // Stopping here relies on singles being walked in ascending order of code.
    if (code > 65535) break;
    if (map.single_bits.size() <= code / 64) map.single_bits.resize(code / 64 + 1, 0);
    // One bit per code, 64 to a word: code 65 is bit 1 of word 1.
    map.single_bits[code / 64] |= std::uint64_t{1} << (code % 64);
  }
}

}  // namespace

void read_tounicode_cmap(std::string_view text, UnicodeMap& map) {
  namespace cmap = tovrin::cmap;
  CmapReader reader{map};
  auto add = [&](const cmap::CMapTextEntry& e) {
    using Kind = cmap::CMapTextEntry::Kind;
    // A bfrange entry without codes ends its section.
    if (e.kind == Kind::BadBfRange) return cmap::CMapTextStep::EndSection;
    if (e.kind != Kind::Bf) return cmap::CMapTextStep::Next;
    const std::string_view destination(reinterpret_cast<const char*>(e.bytes.data()), e.bytes.size());
    if (e.first == e.last) {
      reader.single(e.first, destination);
    } else if (e.last > e.first && e.last - e.first < 65536) {
      // Reversed ranges and those wider than 65536 codes are dropped without a message; <0000>
      // <FFFF>, a difference of 65535, still passes.
      reader.range(e.first, e.last, destination);
    }
    return reader.stopped ? cmap::CMapTextStep::Stop : cmap::CMapTextStep::Next;
  };
  cmap::read_cmap_text(cmap::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), add);
  // Runs also when the budget stopped the reading, so that the entries stored until then can be
  // looked up.
  rebuild_lookups(map);
}

const std::string& identity_tounicode_text() {
  static const std::string text = [] {
    std::vector<std::pair<unsigned, unsigned>> ranges = {{0x20, 0x7E}, {0xA0, 0xFF}};
    // One range per high byte, because a bfrange may vary just the last byte of its codes. The
    // high bytes D8 to DF are left out, being surrogates.
    for (unsigned h = 0x01; h <= 0xFE; ++h) {
      if (h > 0xD7 && h < 0xE0) continue;
      ranges.emplace_back(h << 8, h << 8 | 0xFF);
    }
    ranges.emplace_back(0xFF00, 0xFFFF);
    std::string out = "1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
    // A section of a CMap holds at most 100 entries. The 249 ranges here make sections of 100, 100
    // and 49.
    for (std::size_t i = 0; i < ranges.size(); i += 100) {
      const std::size_t n = std::min<std::size_t>(100, ranges.size() - i);
      out += fmt::format("{} beginbfrange\n", n);
      for (std::size_t k = i; k < i + n; ++k) {
        out += fmt::format("<{:04X}> <{:04X}> <{:04X}>\n", ranges[k].first, ranges[k].second,
                           ranges[k].first);
      }
      out += "endbfrange\n";
    }
    return out;
  }();
  return text;
}

UnicodeMap read_font_unicode_map(const pdf::CosDocument& document, const pdf::CosDictionary& font,
                                 bool composite, FontReadContext& context) {
  UnicodeMap map;
  if (!composite) {
    std::optional<std::string> encoding_name;
    std::optional<pdf::CosDictionary> encoding_dict;
    if (const pdf::CosObject* encoding = font.get("Encoding")) {
      const pdf::SharedObject resolved = pdf::resolve_object(document, *encoding);
      if (const pdf::CosName* name = resolved->as_name()) {
        encoding_name = name->bytes;
      } else if (const pdf::CosDictionary* dict = resolved->as_dictionary()) {
        // Copied because `resolved`, through which dict is reached, ends with this block, while
        // Differences is read much later.
        encoding_dict = *dict;
        if (auto base = pdf::dict_get_name(*dict, "BaseEncoding")) encoding_name = std::string(*base);
      }
    }
    bool symbolic_name = false;
    if (const auto base_font = pdf::dict_get_name(font, "BaseFont")) {
      const auto match = standard_font_for_name(base::utf8_lossy(*base_font));
      symbolic_name = match && (match->font == symbol || match->font == zapf_dingbats);
    }
    static const auto standard = table_of(standard_encoding_char);
    static const auto win = table_of(win_ansi_char);
    static const auto mac = table_of(mac_roman_char);
    const std::array<char32_t, 256>* base_table = nullptr;
    if (encoding_name == "WinAnsiEncoding") {
      base_table = &win;
    } else if (encoding_name == "StandardEncoding") {
      base_table = &standard;
    } else if (encoding_name == "MacRomanEncoding") {
      base_table = &mac;
    } else if (encoding_name != "MacExpertEncoding" && !symbolic_name) {
      // Covers a font with no encoding name and one with an unknown name. Symbol and ZapfDingbats
      // get no base table here, as their codes do not stand for Latin letters.
      base_table = &standard;
    }
    fill_base_table(base_table, map);
    if (!encoding_name && !symbolic_name) {
      // An embedded Type 1 program without a base encoding named over it
      // encodes its codes itself (TeX's fonts: ligatures, dashes, symbols).
      const auto descriptor = resolve_optional_dictionary(document, font.get("FontDescriptor"));
      for (const std::string_view key : {"FontFile", "FontFile3"}) {
        if (!descriptor) break;
        const pdf::CosObject* file = descriptor->get(key);
        if (file == nullptr) continue;
        const pdf::SharedObject resolved = pdf::resolve_object(document, *file);
        const pdf::CosStream* stream = resolved->as_stream();
        if (stream == nullptr) continue;
        // Of the FontFile3 kinds only a bare CFF program, Type1C, is opened here.
        if (key == "FontFile3" && pdf::dict_get_name(stream->dict, "Subtype") != "Type1C") continue;
        if (auto program = decode_font_stream(context, *stream, stream_cap)) {
          if (auto reader = FontProgramReader::open(*program, key == "FontFile" ? ProgramFormat::Type1 : ProgramFormat::Cff)) {
            read_builtin_encoding(*reader, map);
          }
        }
        // The first program stream found settles the matter, even if it could not be decoded or
        // opened.
        break;
      }
    }
    if (!encoding_name && !symbolic_name) {
      const auto descriptor = resolve_optional_dictionary(document, font.get("FontDescriptor"));
      // 32 is the nonsymbolic flag of the descriptor. A font that sets it uses the standard Latin
      // characters, so the program's own names are not asked.
      if (descriptor && (font_descriptor_flags(document, *descriptor) & 32) == 0) {
        if (const pdf::CosObject* file = descriptor->get("FontFile2")) {
          const pdf::SharedObject resolved = pdf::resolve_object(document, *file);
          if (const pdf::CosStream* stream = resolved->as_stream()) {
            if (auto program = decode_font_stream(context, *stream, stream_cap)) {
              if (auto sfnt = SfntFont::parse(*program)) read_program_names(*sfnt, map);
            }
          }
        }
      }
    }
    // Differences has to come after the base table and the embedded program, because its entries
    // override both.
    if (encoding_dict) {
      if (const pdf::CosObject* differences = encoding_dict->get("Differences")) {
        const pdf::SharedObject resolved = pdf::resolve_object(document, *differences);
        if (const pdf::CosArray* items = resolved->as_array()) read_differences(*items, map);
      }
    }
  }
  if (const pdf::CosObject* to_unicode = font.get("ToUnicode")) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *to_unicode);
    if (const pdf::CosStream* stream = resolved->as_stream()) {
      if (auto text = decode_font_stream(context, *stream, stream_cap)) {
        read_tounicode_cmap(
            std::string_view(reinterpret_cast<const char*>(text->data()), text->size()), map);
      }
    } else if (composite && (resolved->is_name("Identity-H") || resolved->is_name("Identity-V"))) {
      // A predefined identity name in place of a stream means that codes are already UTF-16
      // values; the generated text takes the same path as an embedded map.
      read_tounicode_cmap(identity_tounicode_text(), map);
    }
  }
  return map;
}

}  // namespace varnosta::fonts
