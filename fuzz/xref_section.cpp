// Fuzzes the cross-reference readers: one section in compact and in full
// form at offset 0 and at an offset taken from the first two bytes (as a
// big-endian number modulo the input's length plus one), then the whole
// chain from the last startxref, with lookups over what was read. Limits are
// tight so that each input runs quickly.
#include "pdf/xref_section.hpp"
#include "pdf/xref.hpp"
#include "pdf/xref_chain.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace varnosta::pdf;

// Numbers looked up per section, at most.
constexpr std::size_t max_lookups = 4096;

// Aborts when a section read in compact form breaks its own bookkeeping, then looks up the numbers
// it lists. Called for single sections and again for both halves of each pair in a chain.
void check_section(const XrefSource& source, const XrefSection& section) {
  std::uint64_t total = 0;
  std::uint64_t previous_end = 0;
  for (const XrefRun& run : section.runs) {
    // Runs must be non-empty, ascending and free of overlap, though they may touch: after a run of
    // first 3 and count 2, the next may start at 5 but not at 4.
    if (run.count == 0 || run.first < previous_end) std::abort();
    // Widened before adding, because a 32-bit sum would wrap for a run that ends at the top of the
    // number range and let an overlapping successor pass.
    previous_end = std::uint64_t{run.first} + run.count;
    total += run.count;
  }
  if (total != section.entry_count) std::abort();
  if (section.is_stream && section.data &&
      section.data->size() > source.limits.compact_stream_bytes) {
    std::abort();
  }
  if (section.entry_count > source.limits.compact_entries) std::abort();
  const std::vector<std::uint32_t> numbers = section_object_numbers(section);
  // Results are dropped; the lookup only has to survive whatever offsets or stream data the input
  // supplied.
  for (std::size_t i = 0; i < numbers.size() && i < max_lookups; ++i) {
    (void)section_entry(section, numbers[i], source.bytes());
  }
}

void read_section_at(const XrefSource& source, std::uint64_t offset) {
  auto compact = read_xref_section(source, offset);
  // Two layers: the read can fail, or succeed without holding a section. Only a section that is
  // there gets checked.
  if (compact && compact->has_value()) check_section(source, (*compact)->section);

  XrefMap entries;
  std::vector<std::uint32_t> disputed;
  std::uint64_t counter = 0;
  std::vector<std::string> notices;
  auto full = read_xref_section_tracked(source, offset, entries, disputed, counter, notices);
  // The entry limit is asserted only for a successful read, while the map may never outgrow the
  // counter, even after a failure.
  if (full && counter > source.limits.max_entries) std::abort();
  if (entries.size() > counter) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  XrefSource source;
  source.source = std::make_shared<const ByteBuffer>(data, data + size);
  // Without a header in the searched range the offset stays 0, so such input still reaches the
  // readers.
  source.header_offset = find_bytes(source.bytes(), "%PDF-", 0, 1024).value_or(0);
  source.decode_limit = 1 << 20;
  source.limits.max_sections = 64;
  source.limits.compact_entries = 50000;
  source.limits.compact_stream_bytes = 1 << 19;
  source.limits.max_entries = 100000;
  source.limits.hybrid_cache_entries = 50000;
  source.limits.max_subsection_entries = 100000;

  read_section_at(source, 0);
  if (size >= 2) {
    // The added one lets the offset equal the size, just past the last byte. With 100 bytes
    // starting 1, 2 it is 258 % 101 = 56.
    const std::uint64_t offset = (std::uint64_t{data[0]} << 8 | data[1]) % (size + 1);
    read_section_at(source, offset);
  }

  std::vector<std::string> notices;
  auto chain = read_xref_chain(source, notices);
  if (!chain) return 0;
  if (chain->links.empty()) std::abort();
  if (const auto* sections = std::get_if<XrefSections>(&chain->data)) {
    // Disputed numbers may accompany only the map form, so compact sections must come with none.
    if (!chain->disputed.empty()) std::abort();
    for (const XrefSectionPair& pair : sections->pairs) {
      check_section(source, pair.main);
      if (pair.hybrid) check_section(source, *pair.hybrid);
    }
  } else {
    const auto& map = std::get<XrefMapData>(chain->data);
    if (map.entries->size() > source.limits.max_entries) std::abort();
    std::set<std::uint32_t> reported;
    std::vector<std::string> generation_notices;
    std::size_t looked = 0;
    for (const auto& [number, entry] : *map.entries) {
      if (++looked > max_lookups) break;
      // Looking a number up through the chain must give the very entry the map stores for it.
      if (find_xref_entry(chain->data, number, source.bytes()) != entry) std::abort();
      // The set and the notices carry over between calls, and a false result ends the walk early.
      if (!note_generation_disagreement(source.bytes(), source.header_offset, number, entry,
                                        reported, generation_notices)) {
        break;
      }
    }
  }
  (void)max_object_number(chain->data);
  (void)has_entries(chain->data);
  return 0;
}
