#pragma once

#include "pdf/object.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// Cross-reference data: the entries of one object number, sections in
// compact form, the document's merged data, and the lookups over them.
namespace varnosta::pdf {

struct XrefFree {
  std::uint16_t generation = 0;
  friend bool operator==(const XrefFree&, const XrefFree&) = default;
};
struct XrefInUse {
  std::uint64_t offset = 0;
  std::uint16_t generation = 0;
  friend bool operator==(const XrefInUse&, const XrefInUse&) = default;
};
struct XrefCompressed {
  std::uint32_t stream = 0;
  std::uint32_t index = 0;
  friend bool operator==(const XrefCompressed&, const XrefCompressed&) = default;
};

// The cross-reference entry of one object number. A lookup that finds
// nothing gives no entry (std::nullopt), which is not Free.
using XrefEntry = std::variant<XrefFree, XrefInUse, XrefCompressed>;

// A run of entries of one compact section: `count` entries for the objects
// from `first`, `stride` bytes apart from `start` (in the file for a table,
// in the decoded data for a stream).
struct XrefRun {
  std::uint64_t start = 0;
  std::uint64_t stride = 0;
  std::uint32_t first = 0;
  std::uint64_t count = 0;
  friend bool operator==(const XrefRun&, const XrefRun&) = default;
};

// One section kept in compact form: a classic table (entries parsed from the
// file when looked up) or a cross-reference stream (rows in `data`).
struct XrefSection {
  std::vector<XrefRun> runs;  // ascending by `first`, not overlapping
  bool is_stream = false;
  SharedBuffer data;                               // decoded stream rows; null for a table
  std::array<std::uint8_t, 3> widths = {0, 0, 0};  // the stream's /W, each 0..8
  // The total of the runs' counts (for a table, of its declared counts).
  std::uint64_t entry_count = 0;
  // The highest object number that a free entry, an in-use entry with a
  // nonzero offset (table) or a row (stream) gives; 0 when there is none.
  std::uint32_t max_object = 0;
  bool has_entries = false;
  // A subsection numbered from 1 was read from 0.
  bool renumbered = false;

  std::uint64_t row_width() const { return std::uint64_t{widths[0]} + widths[1] + widths[2]; }
};

struct XrefSectionPair {
  XrefSection main;
  std::optional<XrefSection> hybrid;
};

using XrefMap = std::map<std::uint32_t, XrefEntry>;

// The document's cross-reference data.
struct XrefSections {
  std::vector<XrefSectionPair> pairs;  // newest first
  std::uint32_t max_object = 0;
  bool has_entries = false;
};
struct XrefMapData {
  std::shared_ptr<const XrefMap> entries;
  std::shared_ptr<const std::vector<std::string>> notices;
};
using XrefData = std::variant<XrefSections, XrefMapData>;

// An empty Map: the data of a document that has none.
XrefData empty_xref_map();

// One section of the chain as read.
struct ChainLink {
  std::uint64_t offset = 0;
  bool is_stream = false;
  bool relative_to_header = false;
  friend bool operator==(const ChainLink&, const ChainLink&) = default;
};

// The limits of reading a cross-reference chain. The defaults are the
// system's; fuzz targets and tests pass tighter ones.
struct XrefLimits {
  // Most sections one chain reads; the next distinct offset ends the chain.
  std::uint64_t max_sections = 10000;
  // Most entries the compact form holds, over the chain and per section.
  std::uint64_t compact_entries = 2000000;
  // Most decoded stream bytes the compact form holds, over the chain and per
  // stream (also the most that rows times row width may promise).
  std::uint64_t compact_stream_bytes = 67108864;
  // Most entries the full read accepts over the chain; also the row count
  // that bounds the decoding of one cross-reference stream.
  std::uint64_t max_entries = 8388607;
  // The hybrid-stream cache of the full read holds fewer entries than this.
  std::uint64_t hybrid_cache_entries = 8388608;
  // Most entries one table subsection may declare.
  std::uint64_t max_subsection_entries = 10000000;
};

// What the cross-reference readers take from the document being opened.
struct XrefSource {
  SharedBuffer source;
  std::uint64_t header_offset = 0;
  std::uint64_t decode_limit = 1073741824;
  XrefLimits limits;
  std::span<const std::uint8_t> bytes() const {
    return source ? std::span<const std::uint8_t>(*source) : std::span<const std::uint8_t>();
  }
};

// Lookups. Entries of classic tables are parsed from `source` when they are
// looked up; none of these changes the data.

// The entry the data gives for `number`: the map's, or the first that the
// section pairs give from the newest on (a Free entry included).
std::optional<XrefEntry> find_xref_entry(const XrefData& data, std::uint32_t number,
                                         std::span<const std::uint8_t> source);
std::optional<XrefEntry> section_entry(const XrefSection& section, std::uint32_t number,
                                       std::span<const std::uint8_t> source);
// The main section's entry when it is InUse or Compressed (or there is no
// hybrid section); otherwise the hybrid section's, else the main's.
std::optional<XrefEntry> section_pair_entry(const XrefSectionPair& pair, std::uint32_t number,
                                            std::span<const std::uint8_t> source);
// Every number the section's runs list, run by run; a stream run is cut to
// the rows its data holds.
std::vector<std::uint32_t> section_object_numbers(const XrefSection& section);
// Sections: their max_object; Map: the highest key, 0 when empty.
std::uint32_t max_object_number(const XrefData& data);
// Sections: their has_entries; Map: whether it holds anything.
bool has_entries(const XrefData& data);

// The generation check reports at most this many objects.
inline constexpr std::size_t generation_check_limit = 256;

// Appends a notice when the object header at an in-use entry's offset
// carries another generation; false once the check has reached its limit.
bool note_generation_disagreement(std::span<const std::uint8_t> source, std::uint64_t header_offset,
                                  std::uint32_t number, const XrefEntry& entry,
                                  std::set<std::uint32_t>& reported,
                                  std::vector<std::string>& notices);

// Whether an object header of `number` stands at `offset` (or at offset plus
// the header offset): its number and generation.
std::optional<std::pair<std::uint32_t, std::uint16_t>> read_object_header(
    std::span<const std::uint8_t> source, std::uint64_t header_offset, std::uint32_t number,
    std::uint64_t offset);

// The first occurrence of `needle` that begins at or after `from` and lies
// wholly before min(to, haystack length).
std::optional<std::uint64_t> find_bytes(std::span<const std::uint8_t> haystack,
                                        std::string_view needle, std::uint64_t from,
                                        std::uint64_t to);

}  // namespace varnosta::pdf
