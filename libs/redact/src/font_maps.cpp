#include "redact/font_maps.hpp"

#include "fonts/cmap_text.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/text_string.hpp"
#include "redact/cleanup.hpp"
#include "redact/document_walk.hpp"

#include <fmt/format.h>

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
// A range whose base text spells a word is read code by code up to this.
constexpr std::uint32_t range_reading_limit = 256;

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

// One entry of a map: a single code with its text, or a range.
struct MapEntry {
  std::uint32_t code = 0;
  std::string text;      // UTF-8
  bool single = false;   // a bfchar entry, which can leave the map alone
  std::size_t start = 0;  // the entry's bytes in the map text (single entries)
  std::size_t end = 0;
};

struct MapBlock {
  std::size_t start = 0;  // from the count before beginbfchar
  std::size_t end = 0;    // past endbfchar
  std::vector<std::size_t> entries;  // positions in the entry list
};

struct ReadMap {
  std::vector<MapEntry> entries;
  std::vector<MapBlock> blocks;  // the bfchar blocks
};

ReadMap read_map(std::string_view text) {
  ReadMap map;
  std::size_t pos = 0;
  std::size_t previous_start = 0;
  while (true) {
    const std::size_t token_start = pos;
    const fonts::CmapToken token = fonts::next_cmap_token(text, pos);
    if (token.kind == fonts::CmapToken::End) break;
    if (token.kind == fonts::CmapToken::Word && token.word == "beginbfchar") {
      MapBlock block;
      block.start = previous_start;
      while (true) {
        const std::size_t group_start = pos;
        auto group = fonts::read_cmap_group(text, pos, 2, "endbfchar");
        if (!group) break;
        if ((*group)[0].kind != fonts::CmapToken::HexString || (*group)[1].kind != fonts::CmapToken::HexString) {
          continue;
        }
        block.entries.push_back(map.entries.size());
        map.entries.push_back(MapEntry{fonts::hex_code_value((*group)[0].bytes),
                                       several_characters((*group)[1].bytes) ? destination_text((*group)[1].bytes)
                                                                             : std::string(),
                                       true, group_start, pos});
      }
      block.end = pos;
      map.blocks.push_back(std::move(block));
    } else if (token.kind == fonts::CmapToken::Word && token.word == "beginbfrange") {
      while (true) {
        auto group = fonts::read_cmap_group(text, pos, 3, "endbfrange");
        if (!group) break;
        const auto& lo = (*group)[0];
        const auto& hi = (*group)[1];
        if (lo.kind != fonts::CmapToken::HexString || hi.kind != fonts::CmapToken::HexString) break;
        const std::uint32_t first = fonts::hex_code_value(lo.bytes);
        const std::uint32_t last = fonts::hex_code_value(hi.bytes);
        const auto& base = (*group)[2];
        if (base.kind == fonts::CmapToken::ArrayStart) {
          std::uint32_t code = first;
          while (true) {
            const fonts::CmapToken element = fonts::next_cmap_token(text, pos);
            if (element.kind == fonts::CmapToken::End || element.kind == fonts::CmapToken::ArrayEnd) break;
            if (element.kind == fonts::CmapToken::HexString && several_characters(element.bytes)) {
              map.entries.push_back(MapEntry{code, destination_text(element.bytes), false, 0, 0});
            }
            ++code;
          }
        } else if (base.kind == fonts::CmapToken::HexString && several_characters(base.bytes) && last >= first) {
          // The last unit counts up along the range.
          const std::uint32_t span = std::min(last - first, range_reading_limit);
          for (std::uint32_t k = 0; k <= span; ++k) {
            std::string units = base.bytes;
            std::uint32_t unit = (static_cast<std::uint8_t>(units[units.size() - 2]) << 8 |
                                  static_cast<std::uint8_t>(units.back())) + k;
            units[units.size() - 2] = static_cast<char>((unit >> 8) & 0xFF);
            units.back() = static_cast<char>(unit & 0xFF);
            map.entries.push_back(MapEntry{first + k, destination_text(units), false, 0, 0});
          }
        }
      }
    }
    if (token.kind == fonts::CmapToken::Word) previous_start = token_start;
  }
  return map;
}

std::optional<std::string> decoded_map(const pdf::CosDocument& document, const pdf::CosStream& stream,
                                       pdf::DecodeBudget& budget) {
  auto decoded = pdf::decode_stream_capped(budget, document, stream, font_map_limit);
  if (!decoded) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(decoded->data.data()), decoded->data.size());
}

// The length in bytes of the codes a font shows, when they can be told
// apart without its encoding CMap.
std::optional<std::uint8_t> code_length(const CosDictionary& font) {
  if (pdf::dict_get_name(font, "Subtype") != "Type0") return 1;
  const auto encoding = pdf::dict_get_name(font, "Encoding");
  if (encoding == "Identity-H" || encoding == "Identity-V") return 2;
  return std::nullopt;
}

}  // namespace

std::vector<std::string> font_map_word_texts(std::string_view cmap) {
  std::vector<std::string> texts;
  for (MapEntry& entry : read_map(cmap).entries) {
    if (!entry.text.empty()) texts.push_back(std::move(entry.text));
  }
  return texts;
}

bool font_map_holds_words(const pdf::CosDocument& document, const CosObject& value, RedactedWordMatcher& matcher) {
  const pdf::SharedObject resolved = pdf::resolve_object(document, value);
  const pdf::CosStream* stream = resolved ? resolved->as_stream() : nullptr;
  if (stream == nullptr) return false;
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  const std::optional<std::string> text = decoded_map(document, *stream, budget);
  if (!text) return true;
  for (const std::string& entry : font_map_word_texts(*text)) {
    if (term_matches(matcher, entry)) return true;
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
    std::unordered_set<std::uint32_t> wanted;  // single entries' codes whose text holds a removed word
    std::vector<CosObjectId> fonts;
    bool codes_known = true;
  };
  std::map<CosObjectId, Candidate> candidates;
  std::unordered_set<CosObjectId, pdf::CosObjectIdHash> unwanted;
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  const DocumentWalk walk = walk_document(document);
  InspectionContext inspection{document, {}, {}, {}, {}, {}, {}};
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
        if (e.single && !e.text.empty() && term_matches(matcher, e.text)) candidate.wanted.insert(e.code);
      }
      if (candidate.wanted.empty()) {
        unwanted.insert(*map_id);
        continue;
      }
      candidate.text = std::move(*text);
      found = candidates.emplace(*map_id, std::move(candidate)).first;
    }
    found->second.fonts.push_back(place.address.holder);
    if (const std::optional<std::uint8_t> length = code_length(*font)) {
      inspection.watched.emplace(place.address.holder, *length);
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
    // Each bfchar block is written again without the dropped entries.
    std::string out;
    std::size_t copied = 0;
    for (const MapBlock& block : candidate.map.blocks) {
      std::vector<const MapEntry*> kept;
      bool changed = false;
      for (std::size_t k : block.entries) {
        const MapEntry& e = candidate.map.entries[k];
        if (drop.contains(e.code)) {
          changed = true;
          ++result.entries_dropped;
        } else {
          kept.push_back(&e);
        }
      }
      if (!changed) continue;
      out.append(candidate.text, copied, block.start - copied);
      if (!kept.empty()) {
        out += fmt::format("{} beginbfchar", kept.size());
        for (const MapEntry* e : kept) out.append(candidate.text, e->start, e->end - e->start);
        out += "\nendbfchar";
      }
      copied = block.end;
    }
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
  }
  return result;
}

}  // namespace varnosta::redact
