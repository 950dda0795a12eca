#pragma once

#include "pdf/object.hpp"
#include "pdf/xref.hpp"

#include <cstdint>
#include <map>

// Writing the two kinds of cross-reference section that end a saved file.
namespace varnosta::pdf {

// One line of a classic cross-reference table.
struct XrefTableEntry {
  std::uint64_t offset = 0;
  std::uint16_t generation = 0;
  bool in_use = false;
  friend bool operator==(const XrefTableEntry&, const XrefTableEntry&) = default;
};

using XrefTableEntries = std::map<std::uint32_t, XrefTableEntry>;

// "xref\n", then the entries in runs of consecutive numbers, each run as
// "first count\n" and one 20-byte line per entry. With `with_object_zero`
// the free entry of object 0 (generation 65535) comes first.
void write_xref_table(ByteBuffer& out, const XrefTableEntries& entries, bool with_object_zero);

// Writes a compressed cross-reference stream as object `own_number` and the
// end of the file ("startxref", the start, "%%EOF"). Offsets are
// `base_offset` plus positions in `out`. The stream's own entry (and, when
// `trailer` has no /Prev and `entries` no object 0, the free object 0) is
// added to `entries`; `trailer` gets /Size own_number + 1. Returns the
// cross-reference start.
std::uint64_t write_xref_stream(ByteBuffer& out, std::uint64_t base_offset, CosDictionary& trailer,
                                XrefMap& entries, std::uint32_t own_number);

}  // namespace varnosta::pdf
