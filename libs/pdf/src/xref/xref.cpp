/*
 * Looks up objects in cross-reference data, which comes in two forms: a map with one merged entry
 * per object number, or a list of section pairs whose entries are decoded from raw bytes at each
 * lookup. find_xref_entry picks the form, then goes from pair to section to a single table entry
 * or stream row. Table entries are read from the source, so the caller must pass the same bytes
 * the sections were built from; stream rows come from data the section holds. The rest checks
 * entries against object headers and searches bytes.
 */
#include "pdf/xref.hpp"

#include "base/checked.hpp"
#include "pdf/parser.hpp"
#include "xref/xref_tokens.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace varnosta::pdf {

using xref_detail::Bytes;

// Both pointers lead to empty containers, not null, so lookups find nothing, max_object_number
// gives 0 and has_entries gives false.
XrefData empty_xref_map() {
  return XrefMapData{std::make_shared<const XrefMap>(),
                     std::make_shared<const std::vector<std::string>>()};
}

namespace {

// Whether `count` bytes from `at` are all digits, and their value.
bool read_digits(const std::uint8_t* at, std::size_t count, std::uint64_t& value) {
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (at[i] < '0' || at[i] > '9') return false;
    value = value * 10 + (at[i] - '0');
  }
  return true;
}

std::optional<XrefEntry> table_entry_at(std::span<const std::uint8_t> source,
                                        std::uint64_t position) {
  // The usual entry, ten digits, five digits and "n" or "f" a space apart,
  // is read in place: the tokens the lexer would take are these.
  constexpr std::size_t usual_size = 18;
  if (position <= source.size() && source.size() - position >= usual_size) {
    const std::uint8_t* e = source.data() + position;
    std::uint64_t offset = 0;
    std::uint64_t generation = 0;
    // For "0000000017 00000 n" the offset is bytes 0 to 9, the generation bytes 11 to 15 and the
    // kind byte 17. The token must end there, at the end of the source or before a byte that is
    // not regular; "nx" would be one token, so it is left to the lexer.
    if (read_digits(e, 10, offset) && e[10] == ' ' && read_digits(e + 11, 5, generation) && e[16] == ' ' &&
        (e[17] == 'n' || e[17] == 'f') &&
        (source.size() - position == usual_size || !is_pdf_regular(e[usual_size]))) {
      const std::uint16_t g = xref_detail::clamp_generation(generation);
      if (e[17] == 'f') return XrefEntry{XrefFree{g}};
      if (offset == 0) return std::nullopt;
      return XrefEntry{XrefInUse{offset, g}};
    }
  }
  CosLexer lexer(source, position);
  xref_detail::EntryTokens tokens = xref_detail::read_entry_tokens(lexer);
  // The free case is settled before the offset is parsed, so a free entry with an unreadable
  // offset still counts as free.
  if (xref_detail::is_single(tokens.kind, 'f')) {
    return XrefEntry{XrefFree{xref_detail::entry_generation(tokens.generation)}};
  }
  if (!xref_detail::is_single(tokens.kind, 'n')) return std::nullopt;
  auto offset = xref_detail::parse_decimal(tokens.offset);
  if (!offset || *offset == 0) return std::nullopt;
  return XrefEntry{XrefInUse{*offset, xref_detail::entry_generation(tokens.generation)}};
}

bool is_in_use_or_compressed(const std::optional<XrefEntry>& entry) {
  return entry && !std::holds_alternative<XrefFree>(*entry);
}

}  // namespace

// Needs runs sorted by first number and not overlapping, which the compact readers ensure. With
// runs 0 to 2 and 10 to 14, number 12 lands in the second run at index 2; a stride of 20 and a
// start of 100 put its entry at 140. Number 5 lands in the first run at index 5, past its count of
// 3, and has no entry.
std::optional<XrefEntry> section_entry(const XrefSection& section, std::uint32_t number,
                                       std::span<const std::uint8_t> source) {
  // The last run whose first number is at most `number`.
  auto it = std::upper_bound(section.runs.begin(), section.runs.end(), number,
                             [](std::uint32_t n, const XrefRun& run) { return n < run.first; });
  if (it == section.runs.begin()) return std::nullopt;
  const XrefRun& run = *std::prev(it);
  const std::uint64_t index = number - run.first;
  if (index >= run.count) return std::nullopt;
  auto step = base::checked_mul<std::uint64_t>(index, run.stride);
  if (!step) return std::nullopt;
  auto position = base::checked_add<std::uint64_t>(run.start, *step);
  if (!position) return std::nullopt;

  if (section.is_stream) {
    const std::uint64_t width = section.row_width();
    if (!section.data || width == 0) return std::nullopt;
    const ByteBuffer& data = *section.data;
    if (*position > data.size() || width > data.size() - *position) return std::nullopt;
    Bytes row(data.data() + *position, width);
    return xref_detail::row_entry(xref_detail::read_row(row, section.widths));
  }
  return table_entry_at(source, *position);
}

// The main section wins only with an in-use or compressed entry. Its free entry, or no entry,
// yields to whatever the hybrid section lists, and stands if the hybrid lists nothing.
std::optional<XrefEntry> section_pair_entry(const XrefSectionPair& pair, std::uint32_t number,
                                            std::span<const std::uint8_t> source) {
  std::optional<XrefEntry> main = section_entry(pair.main, number, source);
  if (is_in_use_or_compressed(main) || !pair.hybrid) return main;
  std::optional<XrefEntry> hybrid = section_entry(*pair.hybrid, number, source);
  if (hybrid) return hybrid;
  return main;
}

std::optional<XrefEntry> find_xref_entry(const XrefData& data, std::uint32_t number,
                                         std::span<const std::uint8_t> source) {
  if (const auto* map = std::get_if<XrefMapData>(&data)) {
    if (!map->entries) return std::nullopt;
    auto it = map->entries->find(number);
    if (it == map->entries->end()) return std::nullopt;
    return it->second;
  }
  const auto& sections = std::get<XrefSections>(data);
  // Pairs run from newest to oldest, so the first entry found is the current one. A free entry
  // ends the search too: an object freed later must not come back from an older section.
  for (const XrefSectionPair& pair : sections.pairs) {
    if (auto entry = section_pair_entry(pair, number, source)) return entry;
  }
  return std::nullopt;
}

std::vector<std::uint32_t> section_object_numbers(const XrefSection& section) {
  std::vector<std::uint32_t> numbers;
  for (const XrefRun& run : section.runs) {
    std::uint64_t count = run.count;
    if (section.is_stream) {
      const std::uint64_t width = section.row_width();
      const std::uint64_t size = section.data ? section.data->size() : 0;
      // Only whole rows present in the data count: with 40 bytes, a width of 5 and a run starting
      // at 10, there are 6 rows, however many the run claims.
      const std::uint64_t rows = (width == 0 || run.start > size) ? 0 : (size - run.start) / width;
      count = std::min(count, rows);
    }
    // Numbers past 4294967295 are skipped.
    const std::uint64_t room = std::uint64_t{4294967296u} - run.first;
    count = std::min(count, room);
    for (std::uint64_t i = 0; i < count; ++i) {
      numbers.push_back(static_cast<std::uint32_t>(run.first + i));
    }
  }
  return numbers;
}

std::uint32_t max_object_number(const XrefData& data) {
  if (const auto* map = std::get_if<XrefMapData>(&data)) {
    if (!map->entries || map->entries->empty()) return 0;
    // The map is ordered by number, so its last key is the largest. The result 0 also stands for
    // an empty map; has_entries tells the two apart.
    return map->entries->rbegin()->first;
  }
  return std::get<XrefSections>(data).max_object;
}

bool has_entries(const XrefData& data) {
  if (const auto* map = std::get_if<XrefMapData>(&data)) {
    return map->entries && !map->entries->empty();
  }
  return std::get<XrefSections>(data).has_entries;
}

// True means the caller may go on checking, not that the generations agree. False comes when the
// limit is reached and one more disagreement turns up; the caller must then stop, or the closing
// notice would be added again.
bool note_generation_disagreement(std::span<const std::uint8_t> source, std::uint64_t header_offset,
                                  std::uint32_t number, const XrefEntry& entry,
                                  std::set<std::uint32_t>& reported,
                                  std::vector<std::string>& notices) {
  const auto* in_use = std::get_if<XrefInUse>(&entry);
  if (!in_use || reported.contains(number)) return true;
  auto header = read_object_header(source, header_offset, number, in_use->offset);
  if (!header || header->second == in_use->generation) return true;
  if (reported.size() >= generation_check_limit) {
    notices.push_back(
        fmt::format("additional xref/header generation disagreements omitted after {} objects",
                    generation_check_limit));
    return false;
  }
  reported.insert(number);
  notices.push_back(
      fmt::format("object {}: xref generation {} disagrees with object header "
                  "generation {}",
                  number, in_use->generation, header->second));
  return true;
}

namespace {

// The header window: at most 128 bytes from the offset.
constexpr std::uint64_t header_window = 128;

// Reads "number generation obj" at the offset and gives the generation, or nothing if the number
// differs, the generation passes 65535 or the keyword is absent. Whitespace and comments before
// the number use up the window, so a header after 128 bytes of them is not found.
std::optional<std::uint16_t> header_at(std::span<const std::uint8_t> source, std::uint32_t number,
                                       std::uint64_t offset) {
  if (offset >= source.size()) return std::nullopt;
  const std::uint64_t length = std::min<std::uint64_t>(header_window, source.size() - offset);
  CosLexer lexer(source.subspan(offset, length));
  skip_whitespace_and_comments(lexer);
  auto first = xref_detail::parse_decimal(lex_take_while(lexer));
  if (!first || *first != number) return std::nullopt;
  skip_whitespace_and_comments(lexer);
  auto generation = xref_detail::parse_decimal(lex_take_while(lexer));
  if (!generation || *generation > 65535) return std::nullopt;
  if (!lex_keyword(lexer, "obj")) return std::nullopt;
  return static_cast<std::uint16_t>(*generation);
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint16_t>> read_object_header(
    std::span<const std::uint8_t> source, std::uint64_t header_offset, std::uint32_t number,
    std::uint64_t offset) {
  // The offset is tried as given, then counted from the file header: with the header at 10, an
  // entry's 500 is looked for at 500 and then at 510. A header at 0 makes both the same place.
  if (auto generation = header_at(source, number, offset)) {
    return std::pair{number, *generation};
  }
  if (header_offset == 0) return std::nullopt;
  auto shifted = base::checked_add(offset, header_offset);
  if (!shifted) return std::nullopt;
  if (auto generation = header_at(source, number, *shifted)) {
    return std::pair{number, *generation};
  }
  return std::nullopt;
}

namespace {

// The byte frequency order of English text, space first; a byte that is not
// here ranks after every one that is.
constexpr std::string_view frequency_order = " etaoinsrhldcumfpgwybvkxjqz";

std::size_t byte_rank(char c) {
  std::size_t at = frequency_order.find(c);
  return at == std::string_view::npos ? frequency_order.size() : at;
}

}  // namespace

std::optional<std::uint64_t> find_bytes(std::span<const std::uint8_t> haystack,
                                        std::string_view needle, std::uint64_t from,
                                        std::uint64_t to) {
  const std::uint64_t end = std::min<std::uint64_t>(to, haystack.size());
  if (from >= end || needle.empty()) return std::nullopt;
  const std::uint64_t window = end - from;
  if (needle.size() > window) return std::nullopt;

  // Look for the needle's rarest byte (the last of equally rare ones) and
  // compare the whole needle only where it occurs.
  std::size_t p = 0;
  for (std::size_t i = 0; i < needle.size(); ++i) {
    if (byte_rank(needle[i]) >= byte_rank(needle[p])) p = i;
  }
  if (p >= window) return std::nullopt;
  const std::uint8_t* base = haystack.data() + from;
  const auto rare = static_cast<std::uint8_t>(needle[p]);
  // No match can have its rare byte before index p, so the scan starts there and `k - p` below
  // never goes under zero. In "1 0 obj", "obj" has p = 2, memchr finds the "j" at 6, and the
  // candidate is 4.
  std::uint64_t k = p;
  while (k < window) {
    const void* hit = std::memchr(base + k, rare, window - k);
    if (!hit) return std::nullopt;
    k = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - base);
    const std::uint64_t candidate = k - p;
    // A rare byte near the end can belong to a needle cut off by the window, so the length is
    // tested before memcmp reads.
    if (needle.size() <= window - candidate &&
        std::memcmp(base + candidate, needle.data(), needle.size()) == 0) {
      return from + candidate;
    }
    ++k;
  }
  return std::nullopt;
}

}  // namespace varnosta::pdf
