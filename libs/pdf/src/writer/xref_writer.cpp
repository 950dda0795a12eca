/*
 * Writes the two forms of a PDF cross-reference section: the plain text table and the compressed
 * cross-reference stream. Both rely on maps ordered by object number, which for_each_run cuts into
 * runs of consecutive numbers for the subsection headers or the /Index array. The stream form
 * first records its own position among the entries, then sizes the columns, packs the rows and
 * finishes with startxref and the end marker. It changes the caller's entries and trailer as it
 * goes.
 */
#include "pdf/xref_writer.hpp"

#include "base/checked.hpp"
#include "pdf/filters.hpp"
#include "pdf/object_writer.hpp"
#include "writer/output.hpp"

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

namespace varnosta::pdf {
namespace {

// The generation of the free head of the free list, object 0.
constexpr std::uint16_t object_zero_generation = 65535;

// Calls `run(first, count)` for each run of consecutive numbers among the
// keys of `map`, in ascending order.
template <typename Map, typename Run>
void for_each_run(const Map& map, Run run) {
  // Keys 0, 1, 2 and 5 give the calls (0, 3) and (5, 1). The map has to iterate in ascending key
  // order, as the runs are found by comparing neighbours.
  auto it = map.begin();
  while (it != map.end()) {
    const std::uint32_t first = it->first;
    // Counted in 64 bits, since a run over the full 32-bit range would have 2^32 members.
    std::uint64_t count = 1;
    std::uint32_t last = first;
    ++it;
    while (it != map.end() && last != UINT32_MAX && it->first == last + 1) {
      last = it->first;
      ++count;
      ++it;
    }
    run(first, count);
  }
}

// The bytes a value needs: its bit length rounded up, 0 counting as 1.
std::uint8_t byte_width(std::uint64_t value) {
  // 65535 has 16 bits and needs 2 bytes; 65536 has 17 and needs 3.
  const int bits = std::bit_width(value);
  return static_cast<std::uint8_t>(std::max(1, (bits + 7) / 8));
}

struct XrefRow {
  std::uint8_t type = 0;
  std::uint64_t field2 = 0;
  std::uint64_t field3 = 0;
};

// Maps an entry to the three columns of a cross-reference stream: type 0 is free, 1 is an object
// at a byte offset, 2 is an object packed in an object stream.
XrefRow row_of(const XrefEntry& entry) {
  if (const auto* free = std::get_if<XrefFree>(&entry)) return {0, 0, free->generation};
  if (const auto* used = std::get_if<XrefInUse>(&entry)) return {1, used->offset, used->generation};
  const auto& packed = std::get<XrefCompressed>(entry);
  return {2, packed.stream, packed.index};
}

// Bytes above the width would be dropped, so the width has to come from the largest value in the
// column.
void put_big_endian(std::vector<std::uint8_t>& row, std::uint64_t value, std::uint8_t width) {
  for (int i = width - 1; i >= 0; --i) {
    row.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

}  // namespace

void write_xref_table(ByteBuffer& out, const XrefTableEntries& entries, bool with_object_zero) {
  detail::append_text(out, "xref\n");
  XrefTableEntries all;
  const XrefTableEntries* table = &entries;
  if (with_object_zero) {
    // Works on a copy so that the caller's map does not gain the entry; an entry 0 already there
    // is overridden in the copy.
    all = entries;
    all[0] = XrefTableEntry{0, object_zero_generation, false};
    table = &all;
  }
  if (table->empty()) {
    detail::append_text(out, "0 0\n");
    return;
  }
  // This iterator advances beside the one inside for_each_run, which works because both walk the
  // same map in the same order.
  auto it = table->begin();
  for_each_run(*table, [&](std::uint32_t first, std::uint64_t count) {
    detail::append_format(out, "{} {}\n", first, count);
    for (std::uint64_t i = 0; i < count; ++i, ++it) {
      const XrefTableEntry& entry = it->second;
      // Each line has to be exactly 20 bytes, as readers find entries by position: 10 digits, a
      // space, 5 digits, a space, the letter, a space and a newline.
      detail::append_format(out, "{:010} {:05} {} \n", entry.offset, entry.generation,
                            entry.in_use ? 'n' : 'f');
    }
  });
}

std::uint64_t write_xref_stream(ByteBuffer& out, std::uint64_t base_offset, CosDictionary& trailer,
                                XrefMap& entries, std::uint32_t own_number) {
  // base_offset is the number of bytes that come before out in the file. Nothing may be appended
  // to out between here and the writing of the object, or the recorded offset would be wrong.
  const std::uint64_t start = base::saturating_add<std::uint64_t>(base_offset, out.size());
  entries[own_number] = XrefInUse{start, 0};
  // Only a section without /Prev, the first in its chain, gets the free head added.
  if (trailer.get("Prev") == nullptr && !entries.contains(0)) {
    entries[0] = XrefFree{object_zero_generation};
  }

  std::vector<XrefRow> rows;
  rows.reserve(entries.size());
  std::uint8_t w2 = 1;
  std::uint8_t w3 = 1;
  for (const auto& [number, entry] : entries) {
    rows.push_back(row_of(entry));
    w2 = std::max(w2, byte_width(rows.back().field2));
    w3 = std::max(w3, byte_width(rows.back().field3));
  }
  if (entries.contains(0)) w3 = std::max<std::uint8_t>(w3, 2);
  // An offset of 70000 needs 3 bytes and a generation of 65535 needs 2, so with the type byte a
  // row has 6 columns.
  const std::size_t columns = 1u + w2 + w3;

  CosArray index;
  for_each_run(entries, [&](std::uint32_t first, std::uint64_t count) {
    index.push_back(CosObject::integer(first));
    index.push_back(CosObject::integer(static_cast<std::int64_t>(count)));
  });

  // Rows through the PNG Up predictor: a filter byte of 2, then each byte
  // minus the byte above it.
  std::vector<std::uint8_t> data;
  data.reserve(rows.size() * (columns + 1));
  // The first row has no row above it, so it is subtracted from zeros.
  std::vector<std::uint8_t> previous(columns, 0);
  std::vector<std::uint8_t> row;
  row.reserve(columns);
  for (const XrefRow& r : rows) {
    row.clear();
    row.push_back(r.type);
    put_big_endian(row, r.field2, w2);
    put_big_endian(row, r.field3, w3);
    data.push_back(2);
    for (std::size_t i = 0; i < columns; ++i) {
      // The difference wraps modulo 256: 5 below 250 is stored as 11, and a reader gets 5 back
      // from 250 + 11 = 261.
      data.push_back(static_cast<std::uint8_t>(row[i] - previous[i]));
    }
    std::swap(previous, row);
  }

  // /Size is one past the highest object number, so own_number has to be the highest in use.
  // Widening before the addition avoids overflow.
  const auto size = CosObject::integer(std::int64_t{own_number} + 1);
  // The keys that describe the stream go into this copy; the caller's trailer receives only /Size,
  // further down.
  CosDictionary dict = trailer;
  dict_set(dict, "Type", new_name_object("XRef"));
  dict_set(dict, "Size", size);
  dict_set(dict, "W", CosObject::array({CosObject::integer(1), CosObject::integer(w2),
                                        CosObject::integer(w3)}));
  dict_set(dict, "Index", CosObject::array(std::move(index)));
  CosStream stream = new_flate_stream(std::move(dict), data);
  CosDictionary parms;
  dict_set(parms, "Predictor", CosObject::integer(12));
  dict_set(parms, "Columns", CosObject::integer(static_cast<std::int64_t>(columns)));
  dict_set(stream.dict, "DecodeParms", CosObject::dictionary(std::move(parms)));
  dict_set(trailer, "Size", size);

  write_indirect_object(own_number, 0, CosObject::stream(std::move(stream)), out);
  detail::append_format(out, "\nstartxref\n{}\n%%EOF\n", start);
  return start;
}

}  // namespace varnosta::pdf
