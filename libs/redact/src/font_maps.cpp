#include "redact/font_maps.hpp"

#include "fonts/cmap_text.hpp"
#include "fonts/font_reader.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/text_string.hpp"
#include "redact/cleanup.hpp"
#include "redact/document_walk.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace varnosta::redact {
namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

// A ToUnicode text is at most this long to be read here.
constexpr std::uint64_t font_map_limit = 16777216;
// A map's codes of several characters are read one by one, up to this many;
// past it the map counts as holding the words.
constexpr std::uint64_t map_entry_limit = 1048576;
// Readers take ranges of at most this many codes.
constexpr std::uint64_t range_span_limit = 65536;

std::string destination_text(const std::string& utf16) {
  std::string bytes = "\xFE\xFF";
  bytes += utf16;
  return pdf::decode_text_string(bytes);
}

bool several_characters(const std::string& utf16) {
  // One UTF-16 unit, or one surrogate pair, is one character.
  if (utf16.size() <= 2) return false;
  if (utf16.size() == 4) {
    const auto high = static_cast<std::uint8_t>(utf16[0]);
    return high < 0xD8 || high > 0xDB;
  }
  return true;
}

// One code of a map whose text is several characters, with the group
// (bfchar entry or bfrange) that gives it.
struct MapEntry {
  std::uint32_t code = 0;
  std::string text;  // UTF-8
  std::size_t group = 0;
};

// An entry of a bfchar block or a range of a bfrange block as written.
struct MapGroup {
  enum class Kind : std::uint8_t { Char, Range, RangeArray };
  Kind kind = Kind::Char;
  std::size_t start = 0;  // the group's bytes in the map text
  std::size_t end = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::size_t code_bytes = 1;  // the bytes of its codes as written
  std::string base;            // Range: the UTF-16 units of the first code's text
  // RangeArray: each element's bytes in the map text, in code order.
  std::vector<std::pair<std::size_t, std::size_t>> elements;
};

struct MapBlock {
  std::size_t start = 0;  // from the count before the begin keyword
  std::size_t end = 0;    // past the end keyword
  bool ranges = false;
  // Read to its end keyword as the fonts' reader reads it; a block that is
  // not is never written again.
  bool complete = true;
  std::vector<std::size_t> groups;
};

struct ReadMap {
  std::vector<MapEntry> entries;
  std::vector<MapGroup> groups;
  std::vector<MapBlock> blocks;
  // Some codes' texts were not read: a range too long for the limits.
  bool incomplete = false;
};

// The UTF-16 units of a range's base with its last unit moved on by `k`,
// as readers count along a range.
std::string range_units(std::string units, std::uint32_t k) {
  if (units.size() < 2) return units;
  const std::uint32_t unit =
      (static_cast<std::uint8_t>(units[units.size() - 2]) << 8 | static_cast<std::uint8_t>(units.back())) + k;
  units[units.size() - 2] = static_cast<char>((unit >> 8) & 0xFF);
  units.back() = static_cast<char>(unit & 0xFF);
  return units;
}

ReadMap read_map(std::string_view text) {
  ReadMap map;
  std::size_t pos = 0;
  // Where the count before a begin keyword starts, when the token before
  // it is one.
  std::optional<std::size_t> count_start;
  while (true) {
    const std::size_t token_start = pos;
    const fonts::CmapToken token = fonts::next_cmap_token(text, pos);
    if (token.kind == fonts::CmapToken::End) break;
    const bool chars = token.kind == fonts::CmapToken::Word && token.word == "beginbfchar";
    const bool ranges = token.kind == fonts::CmapToken::Word && token.word == "beginbfrange";
    if (chars || ranges) {
      MapBlock block;
      block.start = count_start.value_or(token_start);
      block.ranges = ranges;
      const std::string_view end_keyword = chars ? "endbfchar" : "endbfrange";
      while (true) {
        const std::size_t group_start = pos;
        auto group = fonts::read_cmap_group(text, pos, chars ? 2 : 3, end_keyword);
        if (!group) {
          block.complete = pos >= end_keyword.size() && text.substr(pos - end_keyword.size()).starts_with(end_keyword);
          break;
        }
        const auto& lo = (*group)[0];
        if (chars) {
          if (lo.kind != fonts::CmapToken::HexString || (*group)[1].kind != fonts::CmapToken::HexString) continue;
          MapGroup g{MapGroup::Kind::Char, group_start, pos, fonts::hex_code_value(lo.bytes),
                     fonts::hex_code_value(lo.bytes), std::max<std::size_t>(1, lo.bytes.size()), {}, {}};
          block.groups.push_back(map.groups.size());
          if (several_characters((*group)[1].bytes)) {
            map.entries.push_back(MapEntry{g.first, destination_text((*group)[1].bytes), map.groups.size()});
          }
          map.groups.push_back(std::move(g));
          continue;
        }
        const auto& hi = (*group)[1];
        if (lo.kind != fonts::CmapToken::HexString || hi.kind != fonts::CmapToken::HexString) {
          block.complete = false;
          break;
        }
        MapGroup g{MapGroup::Kind::Range, group_start, pos, fonts::hex_code_value(lo.bytes),
                   fonts::hex_code_value(hi.bytes), std::max<std::size_t>(1, lo.bytes.size()), {}, {}};
        const std::size_t index = map.groups.size();
        const auto& base = (*group)[2];
        if (base.kind == fonts::CmapToken::ArrayStart) {
          g.kind = MapGroup::Kind::RangeArray;
          std::uint32_t code = g.first;
          while (true) {
            const std::size_t element_start = pos;
            const fonts::CmapToken element = fonts::next_cmap_token(text, pos);
            if (element.kind == fonts::CmapToken::ArrayEnd) break;
            if (element.kind == fonts::CmapToken::End || element.kind == fonts::CmapToken::ArrayStart) {
              // Cut short, or nested arrays: read otherwise by the fonts.
              block.complete = false;
              break;
            }
            g.elements.emplace_back(element_start, pos);
            if (element.kind == fonts::CmapToken::HexString && several_characters(element.bytes)) {
              map.entries.push_back(MapEntry{code, destination_text(element.bytes), index});
            }
            ++code;
          }
          g.end = pos;
        } else if (base.kind == fonts::CmapToken::HexString) {
          g.base = base.bytes;
          if (several_characters(base.bytes) && g.last >= g.first) {
            const std::uint64_t span = std::uint64_t{g.last} - g.first + 1;
            if (span > range_span_limit || map.entries.size() + span > map_entry_limit) {
              map.incomplete = true;
            } else {
              for (std::uint32_t k = 0; k < span; ++k) {
                map.entries.push_back(MapEntry{g.first + k, destination_text(range_units(base.bytes, k)), index});
              }
            }
          }
        } else {
          // Nothing a reader takes: kept as written.
          g.kind = MapGroup::Kind::Char;
          g.first = 1;
          g.last = 0;
        }
        block.groups.push_back(index);
        map.groups.push_back(std::move(g));
      }
      block.end = pos;
      map.blocks.push_back(std::move(block));
      count_start.reset();
      continue;
    }
    if (token.kind == fonts::CmapToken::Word && fonts::cmap_cid_number(token)) {
      count_start = token_start;
    } else {
      count_start.reset();
    }
  }
  return map;
}

std::string hex_code(std::uint32_t code, std::size_t bytes) {
  std::string out = "<";
  for (std::size_t k = bytes; k > 0; --k) out += fmt::format("{:02X}", (code >> (8 * (k - 1))) & 0xFF);
  return out + ">";
}

std::string hex_units(std::string_view units) {
  std::string out = "<";
  for (const char c : units) out += fmt::format("{:02X}", static_cast<std::uint8_t>(c));
  return out + ">";
}

// The groups that write a changed group again without the dropped codes
// (sorted, all within the group): a range becomes the ranges of the codes
// around them, an entry goes.
void write_group_without(std::string_view text, const MapGroup& group, std::span<const std::uint32_t> drop,
                         std::vector<std::string>& out) {
  if (group.kind == MapGroup::Kind::Char) return;
  // An array's codes end with its elements.
  std::uint64_t last = group.last;
  if (group.kind == MapGroup::Kind::RangeArray) {
    if (group.elements.empty()) return;
    last = std::min<std::uint64_t>(last, std::uint64_t{group.first} + group.elements.size() - 1);
  }
  const auto piece = [&](std::uint64_t from, std::uint64_t to) {
    if (from > to) return;
    std::string line = hex_code(static_cast<std::uint32_t>(from), group.code_bytes) + " " +
                       hex_code(static_cast<std::uint32_t>(to), group.code_bytes) + " ";
    if (group.kind == MapGroup::Kind::Range) {
      line += hex_units(range_units(group.base, static_cast<std::uint32_t>(from - group.first)));
    } else {
      line += "[";
      for (std::uint64_t code = from; code <= to; ++code) {
        const auto& [a, b] = group.elements[code - group.first];
        line.append(text, a, b - a);
      }
      line += " ]";
    }
    out.push_back(std::move(line));
  };
  std::uint64_t from = group.first;
  for (const std::uint32_t code : drop) {
    if (code > last) break;
    if (code > from) piece(from, code - 1);
    from = std::uint64_t{code} + 1;
  }
  piece(from, last);
}

std::optional<std::string> decoded_map(const pdf::CosDocument& document, const pdf::CosStream& stream,
                                       pdf::DecodeBudget& budget) {
  auto decoded = pdf::decode_stream_capped(budget, document, stream, font_map_limit);
  if (!decoded) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(decoded->data.data()), decoded->data.size());
}

// The code space a font's strings split in: one byte for simple fonts, two
// for Identity, else its encoding CMap's, predefined or embedded. None
// when the CMap cannot be read (its codes cannot be told apart).
std::optional<fonts::CodeSpace> code_space(const pdf::CosDocument& document, const CosDictionary& font,
                                          pdf::DecodeBudget& budget) {
  if (pdf::dict_get_name(font, "Subtype") != "Type0") return fonts::CodeSpace{};
  const auto encoding = pdf::dict_get_name(font, "Encoding");
  if (encoding == "Identity-H" || encoding == "Identity-V") return fonts::CodeSpace{fonts::CodeSpace::TwoByteIdentity, {}};
  fonts::PdfFont read = fonts::read_pdf_font(document, font, budget);
  if (read.code_space.kind != fonts::CodeSpace::Ranges || read.budget_exhausted) return std::nullopt;
  return std::move(read.code_space);
}

}  // namespace

std::vector<std::string> font_map_word_texts(std::string_view cmap) {
  std::vector<std::string> texts;
  for (MapEntry& entry : read_map(cmap).entries) texts.push_back(std::move(entry.text));
  return texts;
}

bool font_map_holds_words(const pdf::CosDocument& document, const CosObject& value, RedactedWordMatcher& matcher) {
  const pdf::SharedObject resolved = pdf::resolve_object(document, value);
  const pdf::CosStream* stream = resolved ? resolved->as_stream() : nullptr;
  if (stream == nullptr) return false;
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  const std::optional<std::string> text = decoded_map(document, *stream, budget);
  if (!text) return true;
  const ReadMap map = read_map(*text);
  if (map.incomplete) return true;
  for (const MapEntry& entry : map.entries) {
    if (term_matches(matcher, entry.text)) return true;
  }
  return false;
}

std::expected<FontMapCut, RedactionError> drop_unshown_font_map_words(pdf::CosDocument& document,
                                                                      std::span<const std::string> removed,
                                                                      bool complete) {
  FontMapCut result;
  RedactedWordMatcher matcher = build_redacted_word_matcher(removed, complete);
  if (matcher.state != RedactedWordMatcher::State::Lists) return result;
  // The maps, each with the fonts that use it.
  struct Candidate {
    std::string text;
    ReadMap map;
    std::unordered_set<std::uint32_t> wanted;  // codes whose text holds a removed word
    std::vector<CosObjectId> fonts;
    bool codes_known = true;
  };
  std::map<CosObjectId, Candidate> candidates;
  std::unordered_set<CosObjectId, pdf::CosObjectIdHash> unwanted;
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  const DocumentWalk walk = walk_document(document);
  InspectionContext inspection{document, {}, {}, {}, {}, {}, {}, {}};
  for (const DocumentPlace& place : walk.places) {
    if (place.kind != PlaceKind::ToUnicode || place.address.path.size() != 1) continue;
    const pdf::SharedObject font_object = pdf::get_object(document, place.address.holder.number,
                                                          place.address.holder.generation);
    const CosDictionary* font = font_object ? font_object->as_dictionary() : nullptr;
    const CosObject* entry = font != nullptr ? font->get("ToUnicode") : nullptr;
    const CosObjectId* map_id = entry != nullptr ? entry->as_reference() : nullptr;
    if (map_id == nullptr || unwanted.contains(*map_id)) continue;
    auto found = candidates.find(*map_id);
    if (found == candidates.end()) {
      const pdf::SharedObject stream_object = pdf::get_object(document, map_id->number, map_id->generation);
      const pdf::CosStream* stream = stream_object ? stream_object->as_stream() : nullptr;
      std::optional<std::string> text = stream != nullptr ? decoded_map(document, *stream, budget) : std::nullopt;
      if (!text) {
        unwanted.insert(*map_id);
        continue;
      }
      Candidate candidate;
      candidate.map = read_map(*text);
      for (const MapEntry& e : candidate.map.entries) {
        if (term_matches(matcher, e.text)) candidate.wanted.insert(e.code);
      }
      if (candidate.wanted.empty()) {
        unwanted.insert(*map_id);
        continue;
      }
      candidate.text = std::move(*text);
      found = candidates.emplace(*map_id, std::move(candidate)).first;
    }
    found->second.fonts.push_back(place.address.holder);
    if (std::optional<fonts::CodeSpace> space = code_space(document, *font, budget)) {
      inspection.watched.emplace(place.address.holder, std::move(*space));
    } else {
      found->second.codes_known = false;
    }
  }
  if (candidates.empty()) return result;
  if (auto read = inspect_document_glyphs(inspection); !read) return std::unexpected(read.error());
  for (auto& [map_id, candidate] : candidates) {
    if (!candidate.codes_known) continue;
    std::unordered_set<std::uint32_t> drop = candidate.wanted;
    for (const CosObjectId& font : candidate.fonts) {
      const auto shown = inspection.shown.find(font);
      if (shown == inspection.shown.end()) continue;
      for (std::uint32_t code : shown->second) drop.erase(code);
    }
    if (drop.empty()) continue;
    // Each block with a dropped code is written again: its entries of
    // dropped codes go, its ranges over them are split around them, in
    // blocks of at most 100 groups.
    std::vector<std::uint32_t> sorted_drop(drop.begin(), drop.end());
    std::sort(sorted_drop.begin(), sorted_drop.end());
    std::string out;
    std::size_t copied = 0;
    std::uint64_t dropped = 0;
    bool writable = true;
    for (const MapBlock& block : candidate.map.blocks) {
      std::vector<std::string> kept;
      bool changed = false;
      for (std::size_t k : block.groups) {
        const MapGroup& g = candidate.map.groups[k];
        std::span<const std::uint32_t> within;
        if (g.first <= g.last) {
          const auto from = std::lower_bound(sorted_drop.begin(), sorted_drop.end(), g.first);
          within = std::span(from, std::upper_bound(from, sorted_drop.end(), g.last));
        }
        if (within.empty()) {
          kept.emplace_back(candidate.text, g.start, g.end - g.start);
          continue;
        }
        changed = true;
        dropped += within.size();
        write_group_without(candidate.text, g, within, kept);
      }
      if (!changed) continue;
      if (!block.complete) {
        writable = false;
        break;
      }
      out.append(candidate.text, copied, block.start - copied);
      const std::string_view begin = block.ranges ? "beginbfrange" : "beginbfchar";
      const std::string_view finish = block.ranges ? "endbfrange" : "endbfchar";
      for (std::size_t i = 0; i < kept.size(); i += 100) {
        const std::size_t n = std::min<std::size_t>(100, kept.size() - i);
        out += fmt::format("\n{} {}", n, begin);
        for (std::size_t j = i; j < i + n; ++j) {
          out += '\n';
          out += kept[j];
        }
        out += fmt::format("\n{}\n", finish);
      }
      copied = block.end;
    }
    // A map that cannot be written again as read is left for the count.
    if (!writable) continue;
    out.append(candidate.text, copied);
    const pdf::SharedObject stream_object = pdf::get_object(document, map_id.number, map_id.generation);
    const pdf::CosStream* stream = stream_object ? stream_object->as_stream() : nullptr;
    if (stream == nullptr) continue;
    CosDictionary dict = stream->dict;
    for (const char* key : {"Length", "Filter", "DecodeParms", "DL"}) pdf::dict_remove(dict, key);
    pdf::CosStream rewritten = pdf::new_flate_stream(
        std::move(dict), std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
    if (auto r = pdf::replace_object(document, map_id.number, map_id.generation, CosObject::stream(std::move(rewritten)));
        !r) {
      return std::unexpected(RedactionError::from_pdf(std::move(r.error())));
    }
    ++result.maps_changed;
    result.entries_dropped += dropped;
  }
  return result;
}

}  // namespace varnosta::redact
