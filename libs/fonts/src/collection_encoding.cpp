#include "fonts/font_reader.hpp"

#include "base/utf8.hpp"
#include "fonts/cmap_text.hpp"
#include "fonts/glyph_outline.hpp"
#include "tovrin-cmap/cmap.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

// Composite fonts whose encoding is a predefined CMap (UniJIS-UCS2-H,
// 90ms-RKSJ-H, GBK-EUC-H, ...) or an embedded one: the code space and
// code-to-CID ranges of the named CMap, and the text of each code through
// the CID-to-Unicode map of the font's character collection.
namespace varnosta::fonts {
namespace {

namespace cmap = tovrin::cmap;

// A font's codes read for their text: at most this many.
constexpr std::uint64_t collection_code_limit = 262144;
// What each code costs of the decode budget: about the bytes of its entry.
constexpr std::uint64_t code_text_cost = 16;
// CMaps named through usecmap: at most this many deep.
constexpr std::uint32_t parent_depth_limit = 16;

// The predefined CMap of the collection's CIDs to Unicode.
std::shared_ptr<const cmap::CMap> collection_unicode(std::string_view ordering) {
  std::string_view name;
  if (ordering == "Japan1") {
    name = "Adobe-Japan1-UCS2";
  } else if (ordering == "GB1") {
    name = "Adobe-GB1-UCS2";
  } else if (ordering == "CNS1") {
    name = "Adobe-CNS1-UCS2";
  } else if (ordering == "Korea1" || ordering == "KR") {
    name = "Adobe-Korea1-UCS2";
  } else {
    return nullptr;
  }
  const cmap::CMapName id = cmap::predefined_cmap_id(name);
  return id.predefined() ? cmap::predefined_cmap(id.index) : nullptr;
}

std::string_view ordering_of(const cmap::CidSystemInfo& info) {
  switch (info.collection) {
    case cmap::Collection::AdobeJapan1: return "Japan1";
    case cmap::Collection::AdobeGB1: return "GB1";
    case cmap::Collection::AdobeCNS1: return "CNS1";
    case cmap::Collection::AdobeKorea1: return "Korea1";
    default: return {};
  }
}

std::string utf16_digits(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) {
    if (c >= 0x10000 && c <= 0x10FFFF) {
      out += fmt::format("{:04X}{:04X}", 0xD800 + ((c - 0x10000) >> 10), 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else if (c <= 0xFFFF) {
      out += fmt::format("{:04X}", static_cast<std::uint32_t>(c));
    }
  }
  return out;
}

}  // namespace

std::optional<CidCmap> predefined_encoding_cmap(std::string_view name) {
  if (name == "Identity-H" || name == "Identity-V") return std::nullopt;
  const cmap::CMapName id = cmap::predefined_cmap_id(name);
  if (!id.predefined()) return std::nullopt;
  const std::shared_ptr<const cmap::CMap> map = cmap::predefined_cmap(id.index);
  if (!map) return std::nullopt;
  CidCmap out;
  // A CMap's own ranges come before those of the CMap it uses: the first
  // listed wins where they overlap.
  std::uint32_t depth = 0;
  for (const cmap::CMap* at = map.get(); at != nullptr && depth < parent_depth_limit;
       at = at->parent.get(), ++depth) {
    for (const cmap::CodespaceRange& r : at->codespace_ranges) {
      if (r.length < 1 || r.length > 4) continue;
      out.code_space.push_back({cmap_code_bytes(r.low, r.length), cmap_code_bytes(r.high, r.length), r.length});
    }
    for (const auto& by_length : at->cid_ranges) {
      for (const cmap::CidRange& r : by_length) out.cid_ranges.push_back({r.first, r.last, r.cid});
    }
  }
  if (out.code_space.empty()) return std::nullopt;
  std::stable_sort(out.code_space.begin(), out.code_space.end(),
                   [](const CodeSpaceRange& a, const CodeSpaceRange& b) { return a.byte_count < b.byte_count; });
  return out;
}

std::optional<std::string> predefined_encoding_ordering(std::string_view name) {
  const cmap::CMapName id = cmap::predefined_cmap_id(name);
  if (!id.predefined()) return std::nullopt;
  const std::shared_ptr<const cmap::CMap> map = cmap::predefined_cmap(id.index);
  std::uint32_t depth = 0;
  for (const cmap::CMap* at = map.get(); at != nullptr && depth < parent_depth_limit;
       at = at->parent.get(), ++depth) {
    if (at->system_info) {
      const std::string_view ordering = ordering_of(*at->system_info);
      if (!ordering.empty()) return std::string(ordering);
    }
  }
  return std::nullopt;
}

bool unicode_cmap_draws(std::string_view cmap_name, char32_t c) {
  const std::optional<UnicodeCmapForm> form = unicode_cmap_encoding(cmap_name);
  if (!form || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  std::uint32_t code = c;
  std::uint8_t length = 2;
  switch (*form) {
    case UnicodeCmapForm::UCS2:
      if (c > 0xFFFF) return false;
      break;
    case UnicodeCmapForm::UTF16:
      if (c > 0xFFFF) {
        const std::uint32_t v = c - 0x10000;
        code = (0xD800 + (v >> 10)) << 16 | (0xDC00 + (v & 0x3FF));
        length = 4;
      }
      break;
    case UnicodeCmapForm::UTF8: {
      std::string bytes;
      base::append_utf8(bytes, c);
      code = 0;
      for (const char b : bytes) code = code << 8 | static_cast<std::uint8_t>(b);
      length = static_cast<std::uint8_t>(bytes.size());
      break;
    }
    case UnicodeCmapForm::UTF32:
      length = 4;
      break;
  }
  const cmap::CMapName id = cmap::predefined_cmap_id(cmap_name);
  const std::shared_ptr<const cmap::CMap> map = id.predefined() ? cmap::predefined_cmap(id.index) : nullptr;
  if (!map) return false;
  const cmap::CidLookup hit = cmap::cmap_lookup(*map, code, length);
  return hit.found && hit.cid != 0;
}

bool add_collection_texts(const PdfFont& font, std::string_view ordering, UnicodeMap& map, pdf::DecodeBudget& budget) {
  if (!font.is_cid || font.cid_ranges.empty()) return true;
  const std::shared_ptr<const cmap::CMap> unicode = collection_unicode(ordering);
  if (!unicode) return true;
  // The codes are paid for as the bytes of the map they make.
  std::uint64_t codes = 0;
  for (const CidRange& r : font.cid_ranges.values) {
    if (r.high >= r.low) codes = std::min(codes + (std::uint64_t{r.high} - r.low + 1), collection_code_limit);
  }
  const std::uint64_t cost = codes * code_text_cost;
  if (budget.remaining < cost) {
    ++budget.refused;
    return false;
  }
  budget.remaining -= cost;
  // The code length of a value: the shortest code space that holds it.
  const auto length_of = [&](std::uint32_t code) -> std::uint32_t {
    for (const CodeSpaceRange& r : font.code_space.ranges) {
      if (r.byte_count >= 4 || code < (std::uint64_t{1} << (8 * r.byte_count))) return r.byte_count;
    }
    return font.code_length;
  };
  // A ToUnicode text of the codes, runs of consecutive characters as
  // ranges, read as a font's own map would be.
  std::string text;
  std::uint64_t walked = 0;
  std::vector<std::string> entries;
  bool open = false;
  std::uint32_t run_first = 0;
  std::uint32_t run_last = 0;
  std::uint32_t run_unit = 0;
  std::uint32_t run_length = 0;
  const auto close_run = [&] {
    if (!open) return;
    open = false;
    const std::uint32_t digits = 2 * run_length;
    if (run_first == run_last) {
      entries.push_back(fmt::format("c<{:0{}X}> <{:04X}>", run_first, digits, run_unit));
    } else {
      entries.push_back(fmt::format("r<{:0{}X}> <{:0{}X}> <{:04X}>", run_first, digits, run_last, digits, run_unit));
    }
  };
  std::vector<bool> seen;  // codes up to 0xFFFF already given a text (the first range wins)
  seen.resize(65536, false);
  for (const CidRange& r : font.cid_ranges.values) {
    if (r.high < r.low) continue;
    for (std::uint64_t code = r.low; code <= r.high && walked < collection_code_limit; ++code, ++walked) {
      const auto c = static_cast<std::uint32_t>(code);
      if (c <= 0xFFFF) {
        if (seen[c]) {
          close_run();
          continue;
        }
        seen[c] = true;
      }
      const std::uint32_t cid = r.first_cid + (c - r.low);
      const cmap::UnicodeMapping m = cmap::cmap_lookup_unicode(*unicode, cid);
      const std::uint32_t length = length_of(c);
      if (const char32_t* single = std::get_if<char32_t>(&m); single != nullptr && *single <= 0xFFFF) {
        const auto unit = static_cast<std::uint32_t>(*single);
        if (open && c == run_last + 1 && length == run_length && unit == run_unit + (c - run_first) &&
            (c & 0xFF) != 0) {
          run_last = c;
          continue;
        }
        close_run();
        open = true;
        run_first = run_last = c;
        run_unit = unit;
        run_length = length;
        continue;
      }
      close_run();
      std::u32string several;
      if (const char32_t* single = std::get_if<char32_t>(&m)) several.push_back(*single);
      if (const std::u32string* s = std::get_if<std::u32string>(&m)) several = *s;
      if (several.empty()) continue;
      entries.push_back(fmt::format("c<{:0{}X}> <{}>", c, 2 * length, utf16_digits(several)));
    }
    close_run();
  }
  if (entries.empty()) return true;
  // Blocks of at most 100 entries, of one kind each.
  for (std::size_t i = 0; i < entries.size();) {
    const char kind = entries[i][0];
    std::size_t j = i;
    while (j < entries.size() && j - i < 100 && entries[j][0] == kind) ++j;
    text += fmt::format("{} {}\n", j - i, kind == 'c' ? "beginbfchar" : "beginbfrange");
    for (std::size_t k = i; k < j; ++k) {
      text.append(entries[k], 1);
      text += '\n';
    }
    text += kind == 'c' ? "endbfchar\n" : "endbfrange\n";
    i = j;
  }
  read_tounicode_cmap(text, map);
  return true;
}

}  // namespace varnosta::fonts
