/*
 * Writes CMaps as binary records, joins records and Huffman tables into an archive, opens such an
 * archive, and compares two CMaps by what they map. Writing can run without encoders just to count
 * symbols; encoders built from those counts then serve a run that produces the real streams. Long
 * ranges are split so that their lengths fit the format, and entries are grouped by tag. The
 * comparison therefore joins neighbouring pieces again and disregards details that a record does
 * not store.
 */
#include "tovrin-cmap/bcmap.hpp"
#include <algorithm>

namespace tovrin::cmap {

namespace {

// A range length is stored as last - first - 1 in a one-byte symbol. A range of 257 codes gives
// 255, the largest value that fits.
constexpr std::uint32_t longest_range = 257;

void put_be(Bytes& out, std::uint32_t v, std::size_t width) {
  for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The stored size counts the tag and the size itself, which is where the 5 comes from.
void put_field(Bytes& out, std::uint8_t tag, const Bytes& payload) {
  out.push_back(tag);
  put_be(out, static_cast<std::uint32_t>(payload.size() + 5), 4);
  out.insert(out.end(), payload.begin(), payload.end());
}

// Codes a list of symbols with an encoder (or counts them) into a
// length-prefixed stream.
class Coder {
 public:
  // Either pointer may be null. Without an encoder the symbols are still counted, but the stream
  // comes out empty.
  Coder(const HuffmanEncoder* encoder, std::map<std::uint32_t, std::uint64_t>* counts)
      : encoder_(encoder), counts_(counts) {}

  bool stream(const std::vector<std::uint32_t>& symbols, Bytes& out) const {
    std::vector<bool> bits;
    for (const std::uint32_t s : symbols) {
      if (counts_) ++(*counts_)[s];
      if (encoder_ && !encoder_->put(s, bits)) return false;
    }
    // Rounds up to whole bytes and leaves zero bits as padding: 11 bits take 2 bytes, the last 5
    // bits unused.
    Bytes packed((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
      if (bits[i]) packed[i / 8] = static_cast<std::uint8_t>(packed[i / 8] | (0x80 >> (i % 8)));
    }
    put_be(out, static_cast<std::uint32_t>(packed.size()), 4);
    out.insert(out.end(), packed.begin(), packed.end());
    return true;
  }

 private:
  const HuffmanEncoder* encoder_;
  std::map<std::uint32_t, std::uint64_t>* counts_;
};

// The count and the coded start deltas (and, for ranges, range lengths)
// of a field's entries, in order: the part every CID and bf field begins
// with.
template <class Range>
bool put_entry_codes(Bytes& payload, const std::vector<Range>& list, bool ranges, const Coder& values,
                     const Coder& lengths) {
  if (list.size() > 0xFFFF) return false;
  std::vector<std::uint32_t> starts, range_lengths;
  std::uint32_t previous_last = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // This may wrap when the list steps backwards, and the reader's addition wraps back. After a
    // last code of 200, a start of 100 is stored as 2^32 - 101, and 200 + that + 1 is 100 again.
    starts.push_back(i == 0 ? list[i].first : list[i].first - previous_last - 1);
    // Needs last to be greater than first; single codes go to their own list, so the subtraction
    // does not wrap.
    if (ranges) range_lengths.push_back(list[i].last - list[i].first - 1);
    previous_last = list[i].last;
  }
  put_be(payload, static_cast<std::uint32_t>(list.size()), 2);
  if (!values.stream(starts, payload)) return false;
  return !ranges || lengths.stream(range_lengths, payload);
}

bool put_cid_list(Bytes& out, std::uint8_t tag, const std::vector<CidRange>& list, bool ranges,
                  const Coder& values, const Coder& lengths) {
  if (list.empty()) return true;
  Bytes payload;
  if (!put_entry_codes(payload, list, ranges, values, lengths)) return false;
  std::uint32_t previous_end = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const CidRange& r = list[i];
    std::uint32_t stored = r.cid;
    // A CID that runs on from the previous entry is stored as 0. That is why a real CID 0 after
    // the first entry cannot be written unless it happens to run on, and why a CID above 0xFFFF
    // passes only as a continuation.
    if (i > 0 && r.cid == previous_end + 1) {
      stored = 0;
    } else if (r.cid > 0xFFFF || (i > 0 && r.cid == 0)) {
      return false;
    }
    put_be(payload, stored, 2);
    // Must follow the same rule as the reader, which rebuilds each 0 from this value.
    previous_end = r.cid + (r.last - r.first);
  }
  put_field(out, tag, payload);
  return true;
}

bool put_bf_list(Bytes& out, std::uint8_t tag, const std::vector<BfRange>& list, bool ranges,
                 const Coder& values, const Coder& lengths) {
  if (list.empty()) return true;
  Bytes payload;
  if (!put_entry_codes(payload, list, ranges, values, lengths)) return false;
  // For the other tags the tag number itself tells the reader how many units a destination has.
  const bool fixed = tag != 15 && tag != 16;
  for (const BfRange& r : list) {
    if (!fixed) payload.push_back(static_cast<std::uint8_t>(r.destination.size()));
    for (const std::uint16_t u : r.destination) put_be(payload, u, 2);
  }
  put_field(out, tag, payload);
  return true;
}

}  // namespace

// Returns nothing if a value does not fit its field or a symbol has no code in the encoder. Counts
// gathered before such a failure stay in counts.
std::optional<Bytes> write_binary_cmap(const CMap& cmap, const HuffmanEncoder* value_encoder,
                                       const HuffmanEncoder* length_encoder, BcmapSymbols* counts) {
  const Coder values(value_encoder, counts ? &counts->values : nullptr);
  const Coder lengths(length_encoder, counts ? &counts->lengths : nullptr);
  // Fields are collected apart because the record's header holds their total size.
  Bytes fields;
  if (cmap.name) put_field(fields, 13, *cmap.name);
  if (cmap.system_info) {
    const CidSystemInfo& s = *cmap.system_info;
    Bytes payload;
    static constexpr std::string_view orderings[] = {"Japan1", "GB1", "CNS1", "Korea1", "Identity"};
    if (s.collection == Collection::Other) {
      payload = s.registry;
      payload.push_back(0);
      payload.insert(payload.end(), s.ordering.begin(), s.ordering.end());
    } else {
      payload = {'A', 'd', 'o', 'b', 'e', 0};
      // The table is indexed by the enumerator's value, so its order must match that of
      // Collection.
      const std::string_view o = orderings[static_cast<std::size_t>(s.collection)];
      payload.insert(payload.end(), o.begin(), o.end());
    }
    payload.push_back(0);
    if (s.supplement < 0 || s.supplement > 0xFFFF) return std::nullopt;
    put_be(payload, static_cast<std::uint32_t>(s.supplement), 2);
    put_field(fields, 14, payload);
  }
  if (cmap.parent) {
    // A parent is stored by name alone and its mappings are not copied, so a parent without a name
    // cannot be written.
    if (!cmap.parent->name) return std::nullopt;
    put_field(fields, 9, *cmap.parent->name);
  }
  // Horizontal mode is left out, and reading the record back gives NotGiven.
  if (cmap.writing_mode == WritingMode::Vertical) put_field(fields, 11, {1});
  if (!cmap.codespace_ranges.empty()) {
    if (cmap.codespace_ranges.size() > 0xFF) return std::nullopt;
    Bytes payload{static_cast<std::uint8_t>(cmap.codespace_ranges.size())};
    for (const CodespaceRange& r : cmap.codespace_ranges) {
      payload.push_back(r.length);
      put_be(payload, r.low, r.length);
      put_be(payload, r.high, r.length);
    }
    put_field(fields, 12, payload);
  }
  for (std::uint8_t k = 1; k <= 4; ++k) {
    const auto& list = cmap.notdef_ranges[k - 1];
    if (list.empty()) continue;
    if (list.size() > 0xFFFF) return std::nullopt;
    // Each code length gets a field of its own, since the width is given once at the front.
    Bytes payload{k};
    put_be(payload, static_cast<std::uint32_t>(list.size()), 2);
    for (const CidRange& r : list) {
      if (r.cid > 0xFFFF) return std::nullopt;
      put_be(payload, r.first, k);
      put_be(payload, r.last, k);
      put_be(payload, r.cid, 2);
    }
    put_field(fields, 10, payload);
  }
  for (std::uint8_t k = 1; k <= 4; ++k) {
    std::vector<CidRange> ranges, singles;
    for (const CidRange& r : cmap.cid_ranges[k - 1]) {
      if (r.first > r.last) continue;  // never matches
      std::uint32_t first = r.first;
      std::uint32_t cid = r.cid;
      for (;;) {
        const std::uint32_t left = r.last - first;  // codes after the first
        // Codes 0 to 599 from CID 1 become 0 to 256 from CID 1, 257 to 513 from CID 258, and 514
        // to 599 from CID 515. If just one code is left over, it goes to singles.
        const std::uint32_t take = std::min(left, longest_range - 1);
        (take == 0 ? singles : ranges).push_back({first, first + take, cid});
        // Leaving before the step keeps first from wrapping when a range ends at 0xFFFFFFFF.
        if (take == left) break;
        first += take + 1;
        cid += take + 1;
      }
    }
    // Two-byte codes (k = 2) use tag 3 for ranges and tag 4 for singles.
    if (!put_cid_list(fields, static_cast<std::uint8_t>(2 * k - 1), ranges, true, values, lengths) ||
        !put_cid_list(fields, static_cast<std::uint8_t>(2 * k), singles, false, values, lengths)) {
      return std::nullopt;
    }
  }
  // Unicode entries by destination length; ranges split at 257 codes and
  // at the offset 65536, past which a range maps nothing.
  std::map<std::uint8_t, std::vector<BfRange>> by_tag;
  for (const BfRange& r : cmap.bf_ranges) {
    if (r.first > r.last || r.destination.empty()) continue;
    // The offset has 64 bits so that the step past the end of a full 32-bit range does not wrap.
    for (std::uint64_t offset = 0; offset <= std::uint64_t{r.last} - r.first && offset < 65536;) {
      const std::uint64_t left = std::uint64_t{r.last} - r.first - offset;
      const std::uint64_t take = std::min<std::uint64_t>({left, std::uint64_t{longest_range - 1}, 65535 - offset});
      BfRange piece{r.destination, static_cast<std::uint32_t>(r.first + offset),
                    static_cast<std::uint32_t>(r.first + offset + take), 0};
      // Only the start of a piece is tested. A piece that starts below the limit keeps its full
      // length, even if its later codes pass 0xFFFF.
      if (piece.destination.back() + offset > 0xFFFF) break;
      piece.destination.back() = static_cast<std::uint16_t>(piece.destination.back() + offset);
      const std::size_t units = piece.destination.size();
      std::uint8_t tag = 0;
      if (take == 0) {
        // One to four units give tags 17 to 20; longer destinations share tag 16, which stores the
        // count.
        tag = units <= 4 ? static_cast<std::uint8_t>(16 + units) : 16;
      } else {
        // One or two units give tags 21 and 22; longer destinations share tag 15.
        tag = units <= 2 ? static_cast<std::uint8_t>(20 + units) : 15;
      }
      if (units > 0xFF) return std::nullopt;
      by_tag[tag].push_back(std::move(piece));
      offset += take + 1;
    }
  }
  // The map yields tags in rising order, so entries keep their order within a tag but not across
  // tags.
  for (auto& [tag, list] : by_tag) {
    const bool ranges = tag == 15 || tag == 21 || tag == 22;
    if (!put_bf_list(fields, tag, list, ranges, values, lengths)) return std::nullopt;
  }
  Bytes record{'b', 'c', 'm', 'a', 'p', 1};
  put_be(record, static_cast<std::uint32_t>(fields.size() + 10), 4);
  record.insert(record.end(), fields.begin(), fields.end());
  return record;
}

// The layout is a four-byte header size, the value table, the length table, and the records end to
// end. Symbols take 4 bytes in the first table and 1 in the second, and open_archive must read
// them with the same widths.
Bytes assemble_archive(const HuffmanEncoder& values, const HuffmanEncoder& lengths,
                       const std::vector<Bytes>& records) {
  Bytes header = values.serialise(4);
  const Bytes b = lengths.serialise(1);
  header.insert(header.end(), b.begin(), b.end());
  std::size_t total = 4 + header.size();
  for (const Bytes& r : records) total += r.size();
  Bytes out;
  out.reserve(total);
  put_be(out, static_cast<std::uint32_t>(header.size()), 4);
  out.insert(out.end(), header.begin(), header.end());
  for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

// Checks the tables and the record lengths but not the content of the records. The result keeps a
// view of data, so the caller must keep those bytes alive.
std::optional<CMapArchive> open_archive(ByteView data) {
  if (data.size() < 4) return std::nullopt;
  const std::size_t h = (std::size_t{data[0]} << 24) | (std::size_t{data[1]} << 16) |
                        (std::size_t{data[2]} << 8) | data[3];
  if (data.size() - 4 < h) return std::nullopt;
  CMapArchive archive;
  archive.data = data;
  // The cursor covers just the header, so a damaged table cannot read on into the records.
  ByteCursor cursor{data.subspan(4, h)};
  auto a = build_huffman_table(cursor, 4);
  if (!a) return std::nullopt;
  // Starts where the first table ended, so the order of these two calls matters.
  auto b = build_huffman_table(cursor, 1);
  if (!b) return std::nullopt;
  archive.tables = {std::move(*a), std::move(*b)};
  std::size_t k = 4 + h;
  // Fewer than six bytes at the end are ignored. Six to nine are an error, because a record's
  // length field ends at its tenth byte.
  while (data.size() - k >= 6) {
    if (data.size() - k < 10) return std::nullopt;
    const std::size_t l = (std::size_t{data[k + 6]} << 24) | (std::size_t{data[k + 7]} << 16) |
                          (std::size_t{data[k + 8]} << 8) | data[k + 9];
    if (l < 10 || l > data.size() - k) return std::nullopt;
    // Offsets count from the start of data, not from the first record.
    archive.records.emplace_back(k, k + l);
    k += l;
    if (k == data.size()) break;
  }
  return archive;
}

}  // namespace tovrin::cmap

namespace tovrin::cmap {

namespace {

// Joins neighbours whose codes and CIDs both run on, which undoes the writer's splitting: 0 to 256
// from CID 1 and 257 to 513 from CID 258 become 0 to 513 from CID 1. Entries that are not next to
// each other in the list stay apart.
std::vector<CidRange> joined(const std::vector<CidRange>& list) {
  std::vector<CidRange> out;
  for (const CidRange& r : list) {
    if (r.first > r.last) continue;
    if (!out.empty()) {
      CidRange& p = out.back();
      // The first test keeps p.last + 1 from wrapping to 0 and matching a range that starts there.
      if (p.last != 0xFFFFFFFFu && r.first == p.last + 1 && r.cid == p.cid + (p.last - p.first) + 1) {
        p.last = r.last;
        continue;
      }
    }
    out.push_back(r);
  }
  return out;
}

std::vector<BfRange> joined(const std::vector<BfRange>& list) {
  std::vector<BfRange> out;
  for (BfRange r : list) {
    if (r.first > r.last || r.destination.empty()) continue;
    // The record does not store this length, so it must not affect the comparison.
    r.code_length = 0;
    // Codes 65536 or more past the first, or whose last unit would pass
    // 0xFFFF, map nothing.
    const std::uint64_t reach = std::min<std::uint64_t>(65535, 0xFFFFu - r.destination.back());
    // A last unit of 0xFFF0 leaves room for 15 more, so the range is cut to at most 16 codes.
    r.last = static_cast<std::uint32_t>(std::min<std::uint64_t>(r.last, r.first + reach));
    if (!out.empty()) {
      BfRange& p = out.back();
      // Destinations run on if all units but the last agree and the last one counts up. 0x41 to
      // 0x42 from 0x61 is continued by 0x43 to 0x63. The joined range must also stay within 65536
      // codes, past which it would map nothing.
      const bool continues =
          p.last != 0xFFFFFFFFu && r.first == p.last + 1 && p.destination.size() == r.destination.size() &&
          std::equal(p.destination.begin(), p.destination.end() - 1, r.destination.begin()) &&
          std::uint64_t{r.destination.back()} == std::uint64_t{p.destination.back()} + (p.last - p.first) + 1 &&
          std::uint64_t{r.last} - p.first <= 65535;
      if (continues) {
        p.last = r.last;
        continue;
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Treats Horizontal as NotGiven, as the writer stores neither.
WritingMode stored_mode(WritingMode m) { return m == WritingMode::Vertical ? m : WritingMode::NotGiven; }

}  // namespace

// Tells whether two CMaps agree in everything a record can hold, for example before and after a
// round trip.
bool same_mappings(const CMap& a, const CMap& b) {
  if (a.codespace_ranges != b.codespace_ranges || a.name != b.name || a.system_info != b.system_info ||
      stored_mode(a.writing_mode) != stored_mode(b.writing_mode)) {
    return false;
  }
  // Parents are compared by name, which is all that a record keeps of them.
  if (!a.parent != !b.parent || (a.parent && a.parent->name != b.parent->name)) return false;
  for (int k = 0; k < 4; ++k) {
    if (joined(a.cid_ranges[k]) != joined(b.cid_ranges[k])) return false;
    // Notdef ranges are compared as they stand because the writer does not split them.
    if (a.notdef_ranges[k] != b.notdef_ranges[k]) return false;
  }
  return joined(a.bf_ranges) == joined(b.bf_ranges);
}

}  // namespace tovrin::cmap
