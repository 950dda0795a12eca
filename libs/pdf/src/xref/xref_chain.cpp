/*
 * Follows a PDF's cross-reference sections from the last `startxref` back through /Prev and joins
 * them into one chain with a single trailer. read_xref_chain first tries the compact read, which
 * keeps the sections as they lie and gives up on what it cannot hold that way. The full read then
 * starts again from the beginning and merges entries into one map, recording the numbers whose
 * listings disagree. Both walk from newest to oldest and share the steps for loops, /XRefStm and
 * /Prev; both hand out their links oldest first.
 */
#include "pdf/xref_chain.hpp"

#include "base/checked.hpp"
#include "pdf/parser.hpp"
#include "pdf/xref_section.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace varnosta::pdf {

namespace {

// The keys of a section's own layout, which the document's trailer drops.
constexpr std::string_view layout_keys[] = {"Prev",  "XRefStm", "Type",        "W",
                                            "Index", "Filter",  "DecodeParms", "Length"};

void remove_layout_keys(CosDictionary& trailer) {
  for (std::string_view key : layout_keys) dict_remove(trailer, key);
}

bool is_in_use_or_compressed(const XrefEntry& entry) {
  return !std::holds_alternative<XrefFree>(entry);
}

// The offset of the newest section, from the last `startxref`.
PdfResult<std::uint64_t> newest_section_offset(std::span<const std::uint8_t> bytes) {
  const std::uint64_t size = bytes.size();
  // A file shorter than the window is searched from 0 instead of wrapping below it.
  const std::uint64_t from = size > startxref_window ? size - startxref_window : 0;
  auto position = locate_startxref(bytes, from);
  if (!position) return std::unexpected(PdfError::syntax("no startxref", size));
  CosLexer lexer(bytes, *position + 9);
  auto value = parse_object(lexer);
  const std::int64_t* integer = value ? value->as_integer() : nullptr;
  if (!integer || *integer < 0) {
    return std::unexpected(PdfError::syntax("bad startxref value", *position));
  }
  return static_cast<std::uint64_t>(*integer);
}

std::string loop_notice(std::uint64_t offset) {
  return fmt::format("cross-reference chain loops at offset {}; stopped", offset);
}

std::string retry_notice(std::uint64_t offset, const PdfError& error) {
  return fmt::format("xref at {} unreadable ({}); retrying relative to the header", offset,
                     error.text());
}

std::string hybrid_unreadable_notice(std::uint64_t offset, const PdfError& error) {
  return fmt::format("hybrid /XRefStm at {} unreadable: {}", offset, error.text());
}

// Adds the offset to the seen set; false (after the loop notice) when the
// chain must stop there.
bool enter_section(std::set<std::uint64_t>& seen, std::uint64_t offset, const XrefLimits& limits,
                   std::vector<std::string>& notices) {
  // The set already holds this offset when its size is tested: with max_sections at 3, the fourth
  // distinct offset stops the chain, with the same notice as a loop. The callers keep what they
  // have read so far.
  const bool fresh = seen.insert(offset).second;
  if (fresh && seen.size() <= limits.max_sections) return true;
  notices.push_back(loop_notice(offset));
  return false;
}

// The /XRefStm offset of a trailer, when it is an integer of 0 or more.
std::optional<std::uint64_t> hybrid_offset(const CosDictionary& trailer) {
  auto value = dict_get_integer(trailer, "XRefStm");
  if (!value || *value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

// The next offset of the chain from the /Prev of the trailer of the section
// at `offset`; nothing ends the chain. `lookup` gives the entry of an object
// number among the sections read so far.
template <typename Lookup>
std::optional<std::uint64_t> next_offset(const XrefSource& source, const CosDictionary& trailer,
                                         std::uint64_t offset, const Lookup& lookup,
                                         std::vector<std::string>& notices) {
  // A plain integer is the offset itself. A reference is resolved through `lookup`, which must
  // already cover the section at `offset`; failing that, its object number is taken as the offset,
  // so "/Prev 1234 0 R" with no such object leads to 1234. A negative integer, or a value of
  // another kind, ends the chain with a notice.
  const CosObject* prev = trailer.get("Prev");
  if (!prev) return std::nullopt;
  if (const std::int64_t* integer = prev->as_integer()) {
    if (*integer >= 0) return static_cast<std::uint64_t>(*integer);
  } else if (const CosObjectId* reference = prev->as_reference()) {
    const std::optional<XrefEntry> entry = lookup(reference->number);
    const auto* in_use = entry ? std::get_if<XrefInUse>(&*entry) : nullptr;
    // The generation must match, the header found there must carry the same id, and the object
    // must be an integer of 0 or more. An entry that points at some other object would otherwise
    // supply an unrelated offset.
    if (in_use && in_use->generation == reference->generation) {
      auto parsed = parse_indirect_object(source.bytes(), &source.source, in_use->offset,
                                          LengthResolver{}, nullptr);
      if (parsed && parsed->id == *reference) {
        const std::int64_t* held = parsed->object.as_integer();
        if (held && *held >= 0) {
          notices.push_back(fmt::format(
              "the trailer at {} gives /Prev as the reference {} {} R; reading the offset {} it "
              "holds",
              offset, reference->number, reference->generation, *held));
          return static_cast<std::uint64_t>(*held);
        }
      }
    }
    notices.push_back(fmt::format(
        "the trailer at {} gives /Prev as the reference {} {} R; reading it as offset {}", offset,
        reference->number, reference->generation, reference->number));
    return reference->number;
  }
  notices.push_back(
      fmt::format("the trailer at {} has a /Prev that is not an offset; the sections before it are "
                  "unreachable",
                  offset));
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The compact read. Nothing means it was given up; its notices are then
// dropped with everything else it built.

// Whether the hybrid section gives an in-use or compressed entry that the
// main section contradicts.
bool hybrid_conflicts(const XrefSection& main, const XrefSection& hybrid,
                      std::span<const std::uint8_t> bytes) {
  // Only numbers the main section gives as in use or compressed can conflict, and then a different
  // hybrid entry does, even a free one. Where the main section has a free entry or none,
  // section_pair_entry simply takes the hybrid's. Conflicts matter because the full read lists
  // such numbers as disputed, which the compact read does not do.
  for (std::uint32_t number : section_object_numbers(hybrid)) {
    auto hybrid_entry = section_entry(hybrid, number, bytes);
    if (!hybrid_entry) continue;
    auto main_entry = section_entry(main, number, bytes);
    if (main_entry && is_in_use_or_compressed(*main_entry) && !(*main_entry == *hybrid_entry)) {
      return true;
    }
  }
  return false;
}

// Sums over the whole chain, hybrid sections included, so many small sections meet the same limits
// as one large one. Saturating keeps a huge sum from wrapping round to a small value that would
// pass.
struct CompactTotals {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;

  // False when a limit is passed.
  bool add(const XrefSection& section, const XrefLimits& limits) {
    entries = base::saturating_add(entries, section.entry_count);
    const std::uint64_t data = section.data ? section.data->size() : 0;
    bytes = base::saturating_add(bytes, data);
    return entries <= limits.compact_entries && bytes <= limits.compact_stream_bytes;
  }
};

// Nothing means the caller must run full_read, whether a section was unreadable, could not be held
// compactly or passed a limit. No error is reported from here; full_read decides what is one.
std::optional<XrefChain> compact_read(const XrefSource& source, std::uint64_t start,
                                      std::vector<std::string>& notices) {
  const std::span<const std::uint8_t> bytes = source.bytes();
  const XrefLimits& limits = source.limits;
  std::set<std::uint64_t> seen;
  XrefSections sections;
  std::vector<ChainLink> links;
  std::optional<CosDictionary> trailer;
  CompactTotals totals;

  std::uint64_t offset = start;
  for (;;) {
    if (!enter_section(seen, offset, limits, notices)) break;

    auto read = read_xref_section(source, offset);
    bool relative = false;
    if (!read) {
      if (source.header_offset == 0) return std::nullopt;
      notices.push_back(retry_notice(offset, read.error()));
      read = read_xref_section(source, base::saturating_add(offset, source.header_offset));
      if (!read) return std::nullopt;
      relative = true;
    }
    // The read succeeded, but an empty result says the section does not fit the compact form.
    if (!read->has_value()) return std::nullopt;
    XrefSectionRead& section = **read;

    links.push_back(ChainLink{offset, section.is_stream, relative});
    if (section.section.renumbered) {
      notices.push_back(fmt::format(
          "xref subsection at {} is numbered from 1 but begins with object 0's entry; read from 0",
          offset));
    }
    if (!totals.add(section.section, limits)) return std::nullopt;

    XrefSectionPair pair{std::move(section.section), std::nullopt};
    if (auto stream_offset = hybrid_offset(section.trailer)) {
      auto hybrid = read_xref_section(source, *stream_offset);
      if (!hybrid) {
        notices.push_back(hybrid_unreadable_notice(*stream_offset, hybrid.error()));
      } else {
        if (!hybrid->has_value()) return std::nullopt;
        XrefSection& hybrid_section = (*hybrid)->section;
        if (!totals.add(hybrid_section, limits)) return std::nullopt;
        if (hybrid_conflicts(pair.main, hybrid_section, bytes)) return std::nullopt;
        pair.hybrid = std::move(hybrid_section);
      }
    }
    // The pair goes in before next_offset runs, so a /Prev given as a reference can resolve to an
    // object listed in this very section.
    sections.pairs.push_back(std::move(pair));

    auto lookup = [&](std::uint32_t number) {
      for (const XrefSectionPair& p : sections.pairs) {
        if (auto entry = section_pair_entry(p, number, bytes)) return entry;
      }
      return std::optional<XrefEntry>{};
    };
    std::optional<std::uint64_t> next =
        next_offset(source, section.trailer, offset, lookup, notices);
    // The first section read is the newest, and its trailer becomes the document's. The move must
    // follow next_offset, which reads /Prev from it.
    if (!trailer) trailer = std::move(section.trailer);
    if (!next) break;
    offset = *next;
  }

  // Links turn oldest first, but the pairs stay newest first, the order find_xref_entry relies on.
  std::reverse(links.begin(), links.end());
  if (!trailer) return std::nullopt;
  remove_layout_keys(*trailer);
  for (const XrefSectionPair& pair : sections.pairs) {
    sections.max_object = std::max(sections.max_object, pair.main.max_object);
    sections.has_entries = sections.has_entries || pair.main.has_entries;
    if (pair.hybrid) {
      sections.max_object = std::max(sections.max_object, pair.hybrid->max_object);
      sections.has_entries = sections.has_entries || pair.hybrid->has_entries;
    }
  }
  // The trailer's /Size must cover every object number the sections list.
  const std::int64_t size =
      std::max<std::int64_t>(dict_get_integer(*trailer, "Size").value_or(0), 0);
  // With 11 as the highest number, a /Size of 12 passes and 11 gives up. A missing or negative
  // /Size has become 0 and gives up as well.
  if (size < 1 || size > 4294967295 || size <= std::int64_t{sections.max_object}) {
    return std::nullopt;
  }
  // The disputed list can stay empty, as overlapping runs, hybrid conflicts and unusable entries
  // have already ended the attempt.
  return XrefChain{std::move(*trailer), std::move(links), std::move(sections), {}};
}

// ---------------------------------------------------------------------------
// The full read.

struct GenerationCheck {
  // The first two fields are set by position where full_read creates the check, so their order
  // matters. One instance serves the whole chain, which keeps an object from being reported once
  // per section.
  std::span<const std::uint8_t> bytes;
  std::uint64_t header_offset = 0;
  bool active = true;
  std::set<std::uint32_t> reported;
  std::vector<std::string> notices;

  void run(const XrefMap& entries) {
    for (const auto& [number, entry] : entries) {
      if (!active) return;
      active = note_generation_disagreement(bytes, header_offset, number, entry, reported, notices);
    }
  }
};

// Unlike the compact read, this one fails with an error when a section, old or new, cannot be read
// at either place, or when the chain lists too many entries. A loop only stops the walk.
PdfResult<XrefChain> full_read(const XrefSource& source, std::vector<std::string>& notices) {
  auto start = newest_section_offset(source.bytes());
  if (!start) return std::unexpected(start.error());
  const XrefLimits& limits = source.limits;
  std::set<std::uint64_t> seen;
  auto merged = std::make_shared<XrefMap>();
  std::vector<ChainLink> links;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> disputed;
  std::uint64_t counter = 0;
  // Hybrid streams by offset: their entries, or nothing when unreadable.
  std::map<std::uint64_t, std::optional<XrefMap>> hybrid_cache;
  std::uint64_t cached_entries = 0;
  std::set<std::uint64_t> reported_repeats;
  GenerationCheck generations{source.bytes(), source.header_offset};
  std::optional<CosDictionary> trailer;

  auto limit_error = [&](std::uint64_t at) {
    return std::unexpected(PdfError::syntax(too_many_entries_message(limits.max_entries), at));
  };

  std::uint64_t offset = *start;
  for (;;) {
    if (!enter_section(seen, offset, limits, notices)) break;

    XrefMap section_map;
    std::vector<std::uint32_t> section_disputed;
    // Remembered so that a failed first try does not count against the limit when the section is
    // read again.
    const std::uint64_t counter_before = counter;
    auto read =
        read_xref_section_tracked(source, offset, section_map, section_disputed, counter, notices);
    bool relative = false;
    if (!read) {
      // A section too large for the chain ends the read at once.
      if (counter > limits.max_entries) return limit_error(offset);
      if (source.header_offset == 0) {
        if (!links.empty()) {
          notices.push_back(fmt::format("older cross-reference section at {} is unreadable: {}",
                                        offset, read.error().text()));
        }
        return std::unexpected(read.error());
      }
      notices.push_back(retry_notice(offset, read.error()));
      // The failed read may have stored entries before it broke off; left in place, they would win
      // over those of the retry.
      section_map.clear();
      section_disputed.clear();
      counter = counter_before;
      read = read_xref_section_tracked(source, base::saturating_add(offset, source.header_offset),
                                       section_map, section_disputed, counter, notices);
      if (!read) {
        if (counter > limits.max_entries) return limit_error(offset);
        return std::unexpected(read.error());
      }
      relative = true;
    }

    links.push_back(ChainLink{offset, read->is_stream, relative});
    generations.run(section_map);

    if (auto stream_offset = hybrid_offset(read->trailer)) {
      auto cached = hybrid_cache.find(*stream_offset);
      if (cached != hybrid_cache.end()) {
        if (reported_repeats.insert(*stream_offset).second) {
          notices.push_back(
              fmt::format("hybrid /XRefStm at {} named again by the section at {}; read once",
                          *stream_offset, offset));
        }
        // Nothing is merged here: the newer section that first named this stream has already given
        // `merged` an entry for each of its numbers. Only contradictions with this section's
        // entries still need recording. An empty value marks a stream found unreadable before,
        // which is not tried again.
        if (cached->second) {
          for (const auto& [number, entry] : section_map) {
            if (!is_in_use_or_compressed(entry)) continue;
            auto other = cached->second->find(number);
            if (other != cached->second->end() && !(other->second == entry)) {
              section_disputed.push_back(number);
            }
          }
        }
      } else {
        XrefMap stream_map;
        // The stream's read adds to the same list, so on failure the list is cut back to the
        // section's own disputes.
        const std::size_t disputed_before = section_disputed.size();
        auto hybrid = read_xref_section_tracked(source, *stream_offset, stream_map,
                                                section_disputed, counter, notices);
        if (!hybrid) {
          if (counter > limits.max_entries) return limit_error(offset);
          section_disputed.resize(disputed_before);
          notices.push_back(hybrid_unreadable_notice(*stream_offset, hybrid.error()));
          hybrid_cache.emplace(*stream_offset, std::nullopt);
        } else {
          generations.run(stream_map);
          // The table's in-use and compressed entries win over the stream's.
          for (const auto& [number, entry] : stream_map) {
            // If the table frees object 7 and the stream lists it as compressed, the stream's
            // entry is taken. If the table has 7 in use at 900, that stays and 7 becomes disputed.
            auto own = section_map.find(number);
            if (own == section_map.end()) {
              section_map.emplace(number, entry);
            } else if (!is_in_use_or_compressed(own->second)) {
              own->second = entry;
            } else if (!(own->second == entry)) {
              section_disputed.push_back(number);
            }
          }
          // A stream that would bring the cache to its limit is not stored; if an older section
          // names it again, it is read and counted anew. The move comes last because the loop
          // above still reads the map.
          if (cached_entries + stream_map.size() < limits.hybrid_cache_entries) {
            cached_entries += stream_map.size();
            hybrid_cache.emplace(*stream_offset, std::move(stream_map));
          }
        }
      }
    }

    if (counter > limits.max_entries) return limit_error(offset);
    for (std::uint32_t number : section_disputed) disputed.emplace_back(offset, number);
    // Newer sections win; a newer Free entry hides an older one.
    for (const auto& [number, entry] : section_map) merged->try_emplace(number, entry);

    auto lookup = [&](std::uint32_t number) {
      auto it = merged->find(number);
      return it == merged->end() ? std::optional<XrefEntry>{}
                                 : std::optional<XrefEntry>{it->second};
    };
    std::optional<std::uint64_t> next = next_offset(source, read->trailer, offset, lookup, notices);
    if (!trailer) trailer = std::move(read->trailer);
    if (!next) break;
    offset = *next;
  }

  std::reverse(links.begin(), links.end());
  if (!trailer) return std::unexpected(PdfError::syntax("no trailer", 0));
  remove_layout_keys(*trailer);
  XrefMapData map{std::move(merged),
                  std::make_shared<const std::vector<std::string>>(std::move(generations.notices))};
  return XrefChain{std::move(*trailer), std::move(links), std::move(map), std::move(disputed)};
}

}  // namespace

// Searches backwards, so the last keyword wins; `from` is the lowest position it may start at. In
// 100 bytes the first position tried is 91. Position 0 must return before the decrement, which
// would wrap an unsigned value.
std::optional<std::uint64_t> locate_startxref(std::span<const std::uint8_t> bytes,
                                              std::uint64_t from) {
  constexpr std::string_view keyword = "startxref";
  if (bytes.size() < keyword.size()) return std::nullopt;
  for (std::uint64_t position = bytes.size() - keyword.size();; --position) {
    if (position < from) return std::nullopt;
    if (std::memcmp(bytes.data() + position, keyword.data(), keyword.size()) == 0) return position;
    if (position == 0) return std::nullopt;
  }
}

// Compact notices go to a list of their own and reach the caller only on success; otherwise the
// full read would repeat them. A missing or bad startxref fails at once, without trying either
// read.
PdfResult<XrefChain> read_xref_chain(const XrefSource& source, std::vector<std::string>& notices) {
  auto start = newest_section_offset(source.bytes());
  if (!start) return std::unexpected(start.error());
  std::vector<std::string> attempt_notices;
  if (auto chain = compact_read(source, *start, attempt_notices)) {
    notices.insert(notices.end(), std::make_move_iterator(attempt_notices.begin()),
                   std::make_move_iterator(attempt_notices.end()));
    return std::move(*chain);
  }
  return full_read(source, notices);
}

}  // namespace varnosta::pdf
