// Rebuilding a document's cross-reference data from the object headers in
// its file, when its own data cannot be read or leads nowhere.
#include "document/rebuild.hpp"

#include "base/checked.hpp"
#include "cos/last_object.hpp"
#include "document/document_state.hpp"
#include "document/load_context.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace varnosta::pdf {
namespace {

constexpr std::array<std::string_view, 8> chain_only_keys = {
    "Prev", "XRefStm", "Type", "W", "Index", "Filter", "DecodeParms", "Length"};

bool is_digit(std::uint8_t b) { return b >= '0' && b <= '9'; }

bool is_line_end(std::uint8_t b) { return b == '\n' || b == '\r'; }

// The decimal value of a digit run, when it fits in T.
template <typename T>
std::optional<T> decimal(std::span<const std::uint8_t> digits) {
  T value = 0;
  for (std::uint8_t d : digits) {
    auto next = base::checked_mul<T>(value, 10);
    if (next) next = base::checked_add<T>(*next, static_cast<T>(d - '0'));
    if (!next) return std::nullopt;
    value = *next;
  }
  return value;
}

// Skips white space and comments as the lexer does, remembering the last
// stretch it crossed a line end in: every line end of that stretch skips to
// the stretch's end, so a later skip that reaches one of them jumps there,
// and the line end that closes a comment is found once per line. Asked from
// non-decreasing positions, all the skips of a scan cost one pass over the
// bytes (a line of "1 % 1 % ..." would otherwise cost its length once per
// digit); asked in any order, the answers stay right.
class WhitespaceSkipper {
 public:
  explicit WhitespaceSkipper(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // The first position at or after `pos` that is neither white space nor in
  // a comment; `crossed` tells whether a line end was passed on the way.
  std::uint64_t skip(std::uint64_t pos, bool& crossed) {
    const std::uint64_t size = bytes_.size();
    std::optional<std::uint64_t> first_line_end;
    bool joined = false;
    crossed = false;
    while (pos < size) {
      const std::uint8_t b = bytes_[pos];
      if (is_line_end(b)) {
        crossed = true;
        if (stretch_known_ && stretch_begin_ <= pos && pos < stretch_end_) {
          pos = stretch_end_;
          joined = true;
          break;
        }
        if (!first_line_end) first_line_end = pos;
        ++pos;
      } else if (is_pdf_whitespace(b)) {
        ++pos;
      } else if (b == '%') {
        pos = comment_end(pos);
      } else {
        break;
      }
    }
    if (first_line_end) {
      // Every line end from the first one passed is crossed on the way to
      // `pos`; joined with the known stretch, the two stretches touch.
      stretch_begin_ = joined ? std::min(*first_line_end, stretch_begin_) : *first_line_end;
      stretch_end_ = pos;
      stretch_known_ = true;
    }
    return pos;
  }

 private:
  // Where the comment that starts at `pos` ends: its line end, or the end
  // of the data.
  std::uint64_t comment_end(std::uint64_t pos) {
    if (!line_known_ || pos < line_from_ || pos > line_end_) {
      std::uint64_t p = pos;
      while (p < bytes_.size() && !is_line_end(bytes_[p])) ++p;
      line_from_ = pos;
      line_end_ = p;
      line_known_ = true;
    }
    return line_end_;
  }

  std::span<const std::uint8_t> bytes_;
  bool stretch_known_ = false;
  std::uint64_t stretch_begin_ = 0;
  std::uint64_t stretch_end_ = 0;
  bool line_known_ = false;
  std::uint64_t line_from_ = 0;
  std::uint64_t line_end_ = 0;
};

// The end of the run of regular bytes at `pos`, and whether the run is a
// non-empty run of digits.
struct Run {
  std::uint64_t end = 0;
  bool digits = false;
};

Run run_at(std::span<const std::uint8_t> bytes, std::uint64_t pos) {
  Run run{pos, true};
  while (run.end < bytes.size() && is_pdf_regular(bytes[run.end])) {
    if (!is_digit(bytes[run.end])) run.digits = false;
    ++run.end;
  }
  if (run.end == pos) run.digits = false;
  return run;
}

struct Candidate {
  std::uint8_t grade = 0;
  std::uint64_t position = 0;
  CosDictionary trailer;
};

void consider(std::optional<Candidate>& best, Candidate candidate) {
  if (candidate.grade == 2) return;
  if (!best || std::pair(candidate.grade, candidate.position) >
                   std::pair(best->grade, best->position)) {
    best = std::move(candidate);
  }
}

}  // namespace

// A header is a run of digits at a boundary, white space and comments, a
// second run of digits, white space and comments, and the keyword "obj".
// The second run is either the next run on the same line (found from the
// first run alone) or the end of a stretch that crossed a line end (the same
// for every first run inside that stretch); each kind of skip gets its own
// skipper, asked in non-decreasing order, and the far runs and the skips
// after them are remembered, so the scan is one pass however the bytes are
// laid out.
std::vector<ObjectHeader> scan_object_headers(std::span<const std::uint8_t> bytes) {
  constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
  std::vector<ObjectHeader> headers;
  const std::uint64_t size = bytes.size();
  WhitespaceSkipper after_first(bytes);
  WhitespaceSkipper after_near_second(bytes);
  WhitespaceSkipper after_far_second(bytes);
  std::uint64_t far_run_start = none;
  Run far_run;
  std::uint64_t far_skip_from = none;
  std::uint64_t far_skip_to = 0;
  std::uint64_t i = 0;
  while (i < size) {
    if (!is_digit(bytes[i]) || (i > 0 && !is_pdf_whitespace(bytes[i - 1]) && bytes[i - 1] != '>')) {
      ++i;
      continue;
    }
    const Run first = run_at(bytes, i);
    if (!first.digits) {
      ++i;
      continue;
    }
    bool far = false;
    const std::uint64_t second_start = after_first.skip(first.end, far);
    Run second;
    if (!far) {
      second = run_at(bytes, second_start);
    } else {
      if (second_start != far_run_start) {
        far_run_start = second_start;
        far_run = run_at(bytes, second_start);
      }
      second = far_run;
    }
    if (!second.digits) {
      ++i;
      continue;
    }
    std::uint64_t keyword = 0;
    bool crossed = false;
    if (!far) {
      keyword = after_near_second.skip(second.end, crossed);
    } else {
      if (second.end != far_skip_from) {
        far_skip_from = second.end;
        far_skip_to = after_far_second.skip(second.end, crossed);
      }
      keyword = far_skip_to;
    }
    const bool obj = size - keyword >= 3 && bytes[keyword] == 'o' && bytes[keyword + 1] == 'b' &&
                     bytes[keyword + 2] == 'j' &&
                     (keyword + 3 == size || !is_pdf_regular(bytes[keyword + 3]));
    if (!obj) {
      ++i;
      continue;
    }
    const std::uint64_t end = keyword + 3;
    auto number = decimal<std::uint32_t>(bytes.subspan(i, first.end - i));
    if (number) {
      auto generation =
          decimal<std::uint16_t>(bytes.subspan(second_start, second.end - second_start));
      headers.push_back(ObjectHeader{i, *number, generation.value_or(0), end});
    }
    i = end;
  }
  return headers;
}

namespace detail {

namespace {

// The grade of the object that a trailer's /Root refers to.
std::uint8_t grade_root(const CosDocument& document, CosObjectId root) {
  auto object = get_object_by_id(document, root.number, root.generation);
  if (!object) return 2;
  const CosDictionary* dict = (*object)->as_dictionary();
  if (dict == nullptr) return 2;
  auto type = dict_get_name(*dict, "Type");
  if ((type && *type == "Catalog") || dict->get("Pages") != nullptr) return 1;
  return 0;
}

bool is_catalog(const CosDocument& document, std::uint32_t n) {
  LoadContext context;
  auto loaded = load_object(context, document, n);
  if (!loaded) return false;
  const CosDictionary* dict = (*loaded)->as_dictionary();
  if (dict == nullptr) return false;
  auto type = dict_get_name(*dict, "Type");
  return type && *type == "Catalog";
}

// Object streams opened by the rebuild may hold together this many times
// the file's bytes of raw data. Object streams lie in the file, so theirs
// hold at most its bytes; only streams whose data overlap (one "endstream"
// ending the data of thousands of object streams) need more, and each of
// them would cost a pass over the rest of the file.
constexpr std::uint64_t object_stream_data_factor = 4;

}  // namespace

std::optional<std::string> cut_last_object_notice(const CosDocument& document) {
  const HeaderScan& scan = document_header_scan(document);
  if (scan.headers.empty()) return std::nullopt;
  const DocumentState& s = state(document);
  const std::span<const std::uint8_t> bytes = s.bytes();
  const ObjectHeader& last = scan.headers.back();
  auto read = parse_last_indirect_object(bytes, &s.source, last.offset, LengthResolver{},
                                         &document_endstreams(document));
  if (read && read->cut_short) {
    const CosStream* stream = read->parsed.object.as_stream();
    return fmt::format(
        "the file ends inside the stream of object {} {}, cut short: the {} bytes of it there "
        "are kept",
        last.number, last.generation, stream != nullptr ? stream->data.size() : 0);
  }
  if (!read && !find_bytes(bytes, "endobj", last.offset, bytes.size())) {
    return fmt::format("the file ends inside object {} {}, which could not be read: it is left out",
                       last.number, last.generation);
  }
  return std::nullopt;
}

std::uint8_t verify_catalog(const CosDocument& document, const CosDictionary& trailer) {
  auto root = dict_get_reference(trailer, "Root");
  if (!root) return 2;
  return grade_root(document, *root);
}

PdfResult<void> rebuild_from_object_headers(CosDocument& document,
                                            std::vector<std::string>& notices) {
  DocumentState& s = state(document);
  std::span<const std::uint8_t> bytes = s.bytes();
  // 1. The one scan of the file, shared with the search for misplaced
  // objects, and every "/XRef".
  const HeaderScan& scan = document_header_scan(document);
  std::vector<std::uint64_t> xref_positions;
  for (std::uint64_t from = 0;;) {
    auto p = find_bytes(bytes, "/XRef", from, bytes.size());
    if (!p) break;
    xref_positions.push_back(*p);
    from = *p + 1;
  }

  // 2. The map: the last header of each number wins.
  XrefMap rebuilt;
  std::vector<std::uint32_t> scanned;
  std::vector<std::uint64_t> stream_candidates;
  scanned.reserve(scan.headers.size());
  for (const ObjectHeader& h : scan.headers) {
    if (h.number == 0) continue;  // object 0 is always free
    rebuilt[h.number] = XrefInUse{h.offset, h.generation};
    scanned.push_back(h.number);
    auto it = std::lower_bound(xref_positions.begin(), xref_positions.end(), h.end);
    if (it != xref_positions.end() && *it + 5 <= h.end + 1024 && *it + 5 <= bytes.size()) {
      stream_candidates.push_back(h.offset);
    }
  }
  // 3.
  if (rebuilt.empty()) return std::unexpected(PdfError::syntax("no objects found", 0));

  // 4. The map in force; nothing loaded through the old data stays.
  auto install = [&](const XrefMap& map) {
    s.xref = std::make_shared<const XrefData>(XrefMapData{
        std::make_shared<const XrefMap>(map), std::make_shared<const std::vector<std::string>>()});
    // A cache of its own: copies and forks made before may hold the old
    // one, whose entries were read through the old map.
    s.object_cache = std::make_shared<ObjectCache>();
    s.earlier_object_caches.clear();
  };
  install(rebuilt);
  {
    std::lock_guard lock(s.shared->unreadable_mutex);
    s.shared->unreadable = UnreadableObjects{};
  }

  // 5. Object streams: their members where no header stands, or where the
  // member's header (or another stream holding it) stands before the
  // stream: of two copies of an object the later in the file is the later
  // revision's (an update may pack the objects it changes into an object
  // stream of its own, as one may write them anew after one). A number is
  // looked at once: its repeated headers all lead to its last one, and
  // looking again finds nothing new (but would decode its stream again
  // whenever another stream pushed it out of the cache).
  // Where a stream's own header stands (none for one that is itself listed
  // as a member).
  const auto header_offset = [&](std::uint32_t number) -> std::optional<std::uint64_t> {
    const auto it = rebuilt.find(number);
    if (it == rebuilt.end()) return std::nullopt;
    if (const auto* in_use = std::get_if<XrefInUse>(&it->second)) return in_use->offset;
    return std::nullopt;
  };
  std::set<std::uint32_t> looked_at;
  // (Their decoding keeps to the allowance of the source's object
  // streams, like every load of one.)
  std::uint64_t raw_left = base::saturating_mul<std::uint64_t>(object_stream_data_factor, bytes.size());
  for (std::uint32_t n : scanned) {
    if (!looked_at.insert(n).second) continue;
    LoadContext context;
    auto loaded = load_object(context, document, n);
    if (!loaded) continue;
    const CosStream* stream = (*loaded)->as_stream();
    if (stream == nullptr) continue;
    auto type = dict_get_name(stream->dict, "Type");
    if (!type || *type != "ObjStm") continue;
    const std::uint64_t raw = stream->data.size();
    if (raw > raw_left) continue;
    raw_left -= raw;
    auto members = load_object_stream(document, n);
    if (!members) continue;
    const auto& entries = (*members)->index.entries;
    const std::optional<std::uint64_t> stream_at = header_offset(n);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!entries[i]) continue;
      std::uint32_t member = entries[i]->first;
      // A stream listing itself keeps its own header.
      if (member == n) continue;
      if (const auto it = rebuilt.find(member); it != rebuilt.end()) {
        // A header, or another stream, after this one keeps it.
        std::optional<std::uint64_t> held_at;
        if (const auto* header = std::get_if<XrefInUse>(&it->second)) {
          held_at = header->offset;
        } else if (const auto* packed = std::get_if<XrefCompressed>(&it->second)) {
          held_at = header_offset(packed->stream);
        }
        if (!held_at || !stream_at || *held_at > *stream_at) continue;
      }
      rebuilt.insert_or_assign(
          member, XrefCompressed{n, base::clamp_to<std::uint32_t>(static_cast<std::uint64_t>(i))});
    }
  }
  // 6.
  install(rebuilt);

  // Trailer candidates are graded by the object their /Root refers to;
  // that grade is worked out once per reference.
  std::map<CosObjectId, std::uint8_t> grades;
  auto grade = [&](const CosDictionary& trailer) -> std::uint8_t {
    auto root = dict_get_reference(trailer, "Root");
    if (!root) return 2;
    auto [it, fresh] = grades.try_emplace(*root, 0);
    if (fresh) it->second = grade_root(document, *root);
    return it->second;
  };

  // 7. Trailer candidates. Each parse stops at the next object header or the
  // next "trailer", so a file full of unfinished trailers costs one pass.
  std::optional<Candidate> best;
  for (std::uint64_t from = 0;;) {
    auto p = find_bytes(bytes, "trailer", from, bytes.size());
    if (!p) break;
    from = *p + 7;
    std::uint64_t stop = std::min<std::uint64_t>(parse_stop_for(document, *p + 7), bytes.size());
    if (auto next = find_bytes(bytes, "trailer", *p + 7, bytes.size())) stop = std::min(stop, *next);
    CosLexer lexer(bytes.first(stop), *p + 7);
    auto object = parse_object(lexer, 0);
    if (!object) continue;
    const CosDictionary* dict = object->as_dictionary();
    if (dict == nullptr) continue;
    consider(best, Candidate{grade(*dict), *p, *dict});
  }

  // 8. Cross-reference streams as trailer candidates.
  for (std::uint64_t offset : stream_candidates) {
    if (best && best->grade == 1 && best->position > offset) continue;
    auto parsed =
        parse_indirect_object(bytes, &s.source, offset, LengthResolver{},
                              &document_endstreams(document), parse_stop_for(document, offset));
    if (!parsed) continue;
    const CosStream* stream = parsed->object.as_stream();
    if (stream == nullptr) continue;
    auto type = dict_get_name(stream->dict, "Type");
    if (!type || *type != "XRef") continue;
    consider(best, Candidate{grade(stream->dict), offset, stream->dict});
  }

  // 9. / 10. The trailer.
  if (best) {
    CosDictionary trailer = std::move(best->trailer);
    for (std::string_view key : chain_only_keys) dict_remove(trailer, key);
    s.trailer = std::move(trailer);
  } else {
    // The lowest-numbered catalog. Objects with a header are tried in
    // ascending order up to the first catalog; members of object streams
    // below it are tried stream by stream, so that each stream is decoded
    // once however the members of two large streams interleave.
    std::optional<std::uint32_t> catalog;
    for (const auto& [n, entry] : rebuilt) {
      if (!std::holds_alternative<XrefInUse>(entry)) continue;
      if (is_catalog(document, n)) {
        catalog = n;
        break;
      }
    }
    std::map<std::uint32_t, std::vector<std::uint32_t>> members;
    for (const auto& [n, entry] : rebuilt) {
      if (catalog && n >= *catalog) break;
      if (const auto* c = std::get_if<XrefCompressed>(&entry)) members[c->stream].push_back(n);
    }
    for (const auto& [stream, numbers] : members) {
      for (std::uint32_t n : numbers) {
        if (catalog && n >= *catalog) break;
        if (is_catalog(document, n)) {
          catalog = n;
          break;
        }
      }
    }
    if (!catalog) return std::unexpected(PdfError::syntax("no document catalog found", 0));
    CosDictionary trailer;
    dict_set(trailer, "Root", CosObject::reference(*catalog, object_generation(document, *catalog)));
    s.trailer = std::move(trailer);
  }

  // 11.
  s.xref_links = std::make_shared<const std::vector<ChainLink>>();
  notices.push_back(fmt::format("rebuilt cross-reference index from {} object headers",
                                rebuilt.size()));
  // 12. A file cut off inside its last object: what is left of it is told.
  if (std::optional<std::string> cut = cut_last_object_notice(document)) {
    notices.push_back(std::move(*cut));
  }
  return {};
}

}  // namespace detail
}  // namespace varnosta::pdf
