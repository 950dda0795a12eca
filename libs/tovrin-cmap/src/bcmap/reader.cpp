/*
 * Parses one binary CMap record into a CMap, given the two Huffman tables it was coded with. A
 * record is a ten-byte header followed by tagged fields, each with its own length, and the main
 * loop hands each payload to the reader for its tag. CID and Unicode fields share one front part,
 * in which codes are stored as coded gaps and lengths, while the other fields hold plain
 * big-endian numbers or bytes. Any malformed field rejects the whole record, so a half-filled CMap
 * is not returned.
 */
#include "tovrin-cmap/bcmap.hpp"

#include "cmap_internal.hpp"

#include <algorithm>
namespace tovrin::cmap {

namespace {

std::optional<std::uint32_t> be(ByteView d, std::size_t at, std::size_t width) {
  // The first test keeps the subtraction in the second from wrapping when `at` lies past the end.
  if (at > d.size() || d.size() - at < width) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | d[at + i];
  return v;
}

// A length-prefixed coded stream of n symbols at `at`; moves `at` past it.
std::optional<std::vector<std::uint32_t>> coded(ByteView p, std::size_t& at, std::uint32_t n,
                                                const HuffmanTable& table) {
  const auto size = be(p, at, 4);
  if (!size) return std::nullopt;
  at += 4;
  if (p.size() - at < *size) return std::nullopt;
  BitReader bits(p.subspan(at, *size));
  // Moves by the stated size rather than by the bits used, so padding in the last byte is skipped.
  at += *size;
  std::vector<std::uint32_t> out;
  out.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto v = huffman_decode(table, bits);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

// The (first, last) codes of n entries from their starts and lengths.
std::vector<std::pair<std::uint32_t, std::uint32_t>> spans(const std::vector<std::uint32_t>& starts,
                                                          const std::vector<std::uint32_t>* lengths) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  out.reserve(starts.size());
  std::uint32_t previous_last = 0;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // A start is stored as the gap after the previous entry, and a length as one less than the
    // distance from first to last. Starts 32 and 4 with lengths 93 and 2 give 32 to 126, then 131
    // to 134.
    const std::uint32_t first = i == 0 ? starts[i] : previous_last + starts[i] + 1;
    const std::uint32_t last = lengths ? first + (*lengths)[i] + 1 : first;
    out.emplace_back(first, last);
    previous_last = last;
  }
  return out;
}

// Odd tags up to 8 are CID ranges, and 15, 21 and 22 are Unicode ranges; the other coded tags hold
// single codes and have no stream of lengths.
bool is_range_tag(std::uint8_t tag) {
  return (tag <= 8 && tag % 2 == 1) || tag == 15 || tag == 21 || tag == 22;
}

// The first and last codes of a field's n entries: its coded start values
// and, for range tags, its coded range lengths; moves `at` past them.
std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> entry_codes(ByteView p, std::size_t& at,
                                                                                std::uint32_t n, std::uint8_t tag,
                                                                                const BcmapTables& t) {
  const auto starts = coded(p, at, n, t.values);
  if (!starts) return std::nullopt;
  std::optional<std::vector<std::uint32_t>> lengths;
  if (is_range_tag(tag)) {
    lengths = coded(p, at, n, t.lengths);
    if (!lengths) return std::nullopt;
  }
  return spans(*starts, lengths ? &*lengths : nullptr);
}

bool read_cid_field(ByteView p, std::uint8_t tag, const BcmapTables& t, CMap& out) {
  if (p.size() < 2) return false;
  const std::uint32_t n = *be(p, 0, 2);
  if (n == 0) return true;
  std::size_t at = 2;
  const auto found = entry_codes(p, at, n, tag, t);
  if (!found) return false;
  const auto& codes = *found;
  // Tags come in pairs per code length: 1 and 2 go to list 0, 3 and 4 to list 1, and 7 and 8 to
  // list 3.
  auto& list = out.cid_ranges[(tag + 1) / 2 - 1];
  std::uint32_t previous_end = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto stored = be(p, at + 2 * std::size_t{i}, 2);
    if (!stored) return false;
    std::uint32_t cid = *stored;
    // After the first entry a stored 0 means that the CIDs run on. If an entry covers 95 codes
    // from CID 1, it ends at 95 and a following 0 becomes 96. In the first entry 0 is CID 0
    // itself.
    if (cid == 0 && i > 0) cid = previous_end + 1;
    list.push_back({codes[i].first, codes[i].second, cid});
    previous_end = cid + (codes[i].second - codes[i].first);
  }
  return true;
}

bool read_bf_field(ByteView p, std::uint8_t tag, const BcmapTables& t, CMap& out) {
  // The smallest field has a two-byte count and the four-byte size of one stream.
  if (p.size() < 6) return false;
  const std::uint32_t n = *be(p, 0, 2);
  std::size_t at = 2;
  const auto found = entry_codes(p, at, n, tag, t);
  if (!found) return false;
  const auto& codes = *found;
  std::size_t fixed = 0;
  // The tag gives the number of destination units: 19 means three units and 22 means two. Tags 15
  // and 16 leave fixed at 0, and each of their entries then starts with a byte for its own count.
  if (tag >= 17 && tag <= 20) fixed = tag - 16u;
  if (tag == 21 || tag == 22) fixed = tag - 20u;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::size_t units = fixed;
    if (fixed == 0) {
      if (at >= p.size()) return false;
      units = p[at++];
    }
    if (p.size() - at < 2 * units) return false;
    BfRange range{{}, codes[i].first, codes[i].second, 0};
    for (std::size_t u = 0; u < units; ++u) range.destination.push_back(static_cast<std::uint16_t>(*be(p, at + 2 * u, 2)));
    at += 2 * units;
    out.bf_ranges.push_back(std::move(range));
  }
  return true;
}

// Notdef ranges are not Huffman coded. One byte gives the code width k for the whole field, so an
// entry takes 2k + 2 bytes, or 6 for two-byte codes.
bool read_notdef_field(ByteView p, CMap& out) {
  if (p.size() < 3) return false;
  const std::uint8_t k = p[0];
  const std::uint32_t n = *be(p, 1, 2);
  if (n == 0) return true;
  if (k < 1 || k > 4) return false;
  std::size_t at = 3;
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto first = be(p, at, k);
    const auto last = be(p, at + k, k);
    const auto cid = be(p, at + 2 * std::size_t{k}, 2);
    if (!first || !last || !cid) return false;
    out.notdef_ranges[k - 1].push_back({*first, *last, *cid});
    at += 2 * std::size_t{k} + 2;
  }
  return true;
}

// Unlike a notdef field, each entry carries its own code length, so one field can mix lengths.
bool read_codespace_field(ByteView p, CMap& out) {
  if (p.empty()) return false;
  std::size_t at = 1;
  for (std::uint32_t i = 0; i < p[0]; ++i) {
    if (at >= p.size()) return false;
    const std::uint8_t k = p[at++];
    if (k < 1 || k > 4) return false;
    const auto low = be(p, at, k);
    const auto high = be(p, at + k, k);
    if (!low || !high) return false;
    out.codespace_ranges.push_back({*low, *high, k});
    at += 2 * std::size_t{k};
  }
  return true;
}

// Expects two zero-terminated strings and a two-byte supplement. Adobe and Japan1 with their zeros
// take 13 bytes, so the supplement is read at offset 13.
bool read_system_info(ByteView p, CMap& out) {
  std::size_t zero = 0;
  while (zero < p.size() && p[zero] != 0) ++zero;
  if (zero == p.size()) return false;
  std::size_t second = zero + 1;
  while (second < p.size() && p[second] != 0) ++second;
  if (second == p.size()) return false;
  const auto supplement = be(p, second + 1, 2);
  if (!supplement) return false;
  out.system_info = cid_system_info_from(p.first(zero), p.subspan(zero + 1, second - zero - 1),
                                         static_cast<std::int32_t>(*supplement));
  return true;
}

}  // namespace

std::optional<CMap> read_binary_cmap_with(ByteView data, const BcmapTables& tables,
                                          const CMapResolver& resolver, std::uint32_t depth) {
  static constexpr std::uint8_t magic[] = {'b', 'c', 'm', 'a', 'p'};
  if (data.size() < 10 || !std::equal(std::begin(magic), std::end(magic), data.begin()) || data[5] != 1) {
    return std::nullopt;
  }
  const std::uint32_t length = *be(data, 6, 4);
  // The length includes the header. Data may go on past it, and those bytes are ignored.
  if (length < 10 || length > data.size()) return std::nullopt;
  CMap out;
  std::size_t at = 10;
  // No order of fields is required. Repeated list fields add to their lists, while a repeated
  // parent, writing mode, name or system info replaces the earlier one.
  while (at < length) {
    if (length - at < 5) return std::nullopt;
    const std::uint8_t tag = data[at];
    const std::uint32_t field = *be(data, at + 1, 4);
    // The field size includes its five-byte head. A minimum of 5 makes the loop advance, and the
    // upper bound keeps the payload inside the record.
    if (tag < 1 || tag > 22 || field < 5 || field > length - at) return std::nullopt;
    const ByteView p = data.subspan(at + 5, field - 5);
    bool ok = true;
    if (tag <= 8) {
      ok = read_cid_field(p, tag, tables, out);
    } else if (tag == 9) {
      // The depth grows by one for each parent step. A parent that cannot be resolved fails the
      // record instead of leaving it without its inherited mappings.
      auto parent = detail::resolve_parent(predefined_cmap_id(p), resolver, depth + 1);
      if (!parent) return std::nullopt;
      out.parent = std::move(parent);
    } else if (tag == 10) {
      ok = read_notdef_field(p, out);
    } else if (tag == 11) {
      ok = !p.empty();
      if (ok) out.writing_mode = p[0] == 0 ? WritingMode::Horizontal : p[0] == 1 ? WritingMode::Vertical : WritingMode::NotGiven;
    } else if (tag == 12) {
      ok = read_codespace_field(p, out);
    } else if (tag == 13) {
      out.name = Bytes(p.begin(), p.end());
    } else if (tag == 14) {
      ok = read_system_info(p, out);
    } else {
      ok = read_bf_field(p, tag, tables, out);
    }
    if (!ok) return std::nullopt;
    at += field;
  }
  // Runs after the loop because the lists are complete only then.
  detail::finish_cmap(out);
  return out;
}

}  // namespace tovrin::cmap
