// Loading objects: the object table first, then the cache, then the file at
// the cross-reference offset, inside an object stream, or found by a search.
#include "pdf/document.hpp"

#include "base/checked.hpp"
#include "base/object_stream_allowance.hpp"
#include "cos/last_object.hpp"
#include "document/document_state.hpp"
#include "document/load_context.hpp"
#include "pdf/filters.hpp"
#include "pdf/revision_queries.hpp"
#include "pdf/security_hooks.hpp"
#include "pdf/stream_decode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace varnosta::pdf {
namespace {

using detail::LoadContext;
using detail::resolve_length_reference;
using detail::state;

// An unreadable object's message is cut to this many characters.
constexpr std::size_t max_unreadable_message = 160;
// At most this many unreadable objects (not replaced by edits) are recorded.
constexpr std::size_t max_unreadable_objects = 100;

SharedObject new_null() { return share_object(CosObject{}); }

// An open dependency frame; closed (its list taken) or ended on scope exit.
class Frame {
 public:
  explicit Frame(LoadContext& c) : c_(c), marks_(detail::open_frame(c)) {}
  ~Frame() {
    if (!ended_) detail::end_frame(c_);
  }
  DependencyList close_and_end() {
    DependencyList list = detail::close_frame(c_, marks_);
    detail::end_frame(c_);
    ended_ = true;
    return list;
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

 private:
  LoadContext& c_;
  detail::FrameMarks marks_;
  bool ended_ = false;
};

std::string cut_message(const std::string& text) {
  // Cut at a character boundary after the 160th character.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == max_unreadable_message) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

void record_unreadable_object(const CosDocument& document, std::uint32_t number,
                              const std::string& message) {
  const detail::DocumentState& s = state(document);
  std::lock_guard lock(s.shared->unreadable_mutex);
  UnreadableObjects& u = s.shared->unreadable;
  if (u.entries.contains(number)) return;
  std::size_t counted = 0;
  for (const auto& [n, e] : u.entries) {
    if (!s.objects.contains(n)) ++counted;
  }
  if (counted >= max_unreadable_objects) {
    u.more_omitted = true;
    return;
  }
  u.entries.emplace(number, std::make_pair(object_generation(document, number),
                                           cut_message(message)));
}

PdfResult<ParsedIndirectObject> parse_at(const CosDocument& document, std::uint64_t offset,
                                         const LengthResolver& resolver) {
  const std::uint64_t stop = detail::parse_stop_for(document, offset);
  // Only a scanned file knows that no object follows this one.
  const bool last = stop == std::numeric_limits<std::uint64_t>::max() &&
                    detail::built_header_scan(document) != nullptr;
  if (last) {
    auto read =
        detail::parse_last_indirect_object(document.bytes(), &state(document).source, offset,
                                           resolver, &detail::document_endstreams(document));
    if (!read) return std::unexpected(std::move(read.error()));
    return std::move(read->parsed);
  }
  return parse_indirect_object(document.bytes(), &state(document).source, offset, resolver,
                               &detail::document_endstreams(document), stop);
}

bool is_search_boundary(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  if (offset == 0) return true;
  std::uint8_t b = bytes[offset - 1];
  return b == 0 || b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' ';
}

// The last readable copy of object n in the file. The headers come from the
// one scan of the file, so the search costs the objects of that number only.
std::optional<ParsedIndirectObject> search_file_for_object(LoadContext& c, const CosDocument& document,
                                                           std::uint32_t n) {
  DocumentShared& shared = *state(document).shared;
  {
    std::lock_guard lock(shared.searched_mutex);
    if (shared.searched.contains(n)) return std::nullopt;
  }
  if (c.search_depth == 0) c.search_lengths = 0;
  ++c.search_depth;
  struct DepthGuard {
    LoadContext& c;
    ~DepthGuard() { --c.search_depth; }
  } depth_guard{c};

  LengthResolver limited = [&c, &document](std::uint32_t number,
                                           std::uint16_t generation) -> std::optional<std::int64_t> {
    if (c.search_lengths >= detail::max_search_lengths) return std::nullopt;
    ++c.search_lengths;
    return resolve_length_reference(c, document, number, generation);
  };

  const HeaderScan& scan = detail::document_header_scan(document);
  std::span<const std::uint8_t> bytes = document.bytes();
  const std::string needle = fmt::format("{} ", n);
  auto lo = std::lower_bound(scan.by_number.begin(), scan.by_number.end(), n,
                             [&](std::uint32_t index, std::uint32_t value) {
                               return scan.headers[index].number < value;
                             });
  auto hi = std::upper_bound(lo, scan.by_number.end(), n,
                             [&](std::uint32_t value, std::uint32_t index) {
                               return value < scan.headers[index].number;
                             });
  for (auto it = hi; it != lo;) {
    --it;
    const ObjectHeader& h = scan.headers[*it];
    if (!is_search_boundary(bytes, h.offset)) continue;
    if (bytes.size() - h.offset < needle.size() ||
        !std::equal(needle.begin(), needle.end(), bytes.begin() + static_cast<std::ptrdiff_t>(h.offset))) {
      continue;
    }
    auto parsed = parse_at(document, h.offset, limited);
    if (parsed && parsed->id.number == n) return std::move(*parsed);
  }
  std::lock_guard lock(shared.searched_mutex);
  shared.searched.insert(n);
  return std::nullopt;
}

LoadResult load_in_use(LoadContext& c, const CosDocument& document, std::uint32_t n, std::uint64_t offset) {
  LengthResolver resolver = [&c, &document](std::uint32_t number, std::uint16_t generation) {
    return resolve_length_reference(c, document, number, generation);
  };
  auto read_object_at = [&](std::uint64_t at) -> std::optional<CosObject> {
    auto parsed = parse_at(document, at, resolver);
    if (parsed && parsed->id.number == n) {
      return detail::decrypt_loaded_object(c, document, n, parsed->id.generation, std::move(parsed->object));
    }
    return std::nullopt;
  };
  const detail::DocumentState& s = state(document);
  if (auto found = read_object_at(offset)) return share_object(std::move(*found));
  if (s.header_offset != 0) {
    if (auto found = read_object_at(base::saturating_add(offset, s.header_offset))) {
      return share_object(std::move(*found));
    }
  }
  if (s.header_index) {
    auto it = s.header_index->find(n);
    if (it != s.header_index->end()) {
      if (auto found = read_object_at(it->second.first)) return share_object(std::move(*found));
    }
  }
  if (auto hit = search_file_for_object(c, document, n)) {
    return share_object(
        detail::decrypt_loaded_object(c, document, n, hit->id.generation, std::move(hit->object)));
  }
  // Nothing readable: the reason given is that of the parse at the offset,
  // repeated without resolving any /Length.
  auto again = parse_at(document, offset, LengthResolver{});
  std::string message =
      again ? std::string("no readable copy was found at its cross-reference offset or elsewhere "
                          "in the file")
            : again.error().text();
  record_unreadable_object(document, n, message);
  return std::unexpected(PdfError::missing_object(n));
}

LoadResult load_compressed(LoadContext& c, const CosDocument& document, std::uint32_t n, std::uint32_t stream,
                           std::uint32_t index) {
  auto loaded = detail::load_object_stream(c, document, stream);
  if (!loaded) return std::unexpected(loaded.error());
  const ObjectStreamIndex& osi = (*loaded)->index;
  if (!osi.damage.empty()) {
    return std::unexpected(
        PdfError::syntax(fmt::format("object stream {}: {}", stream, osi.damage), 0));
  }
  const std::optional<std::uint64_t> offset = object_stream_member_offset(osi, n, index);
  if (!offset) return std::unexpected(PdfError::missing_object(n));
  std::span<const std::uint8_t> data =
      osi.data ? std::span<const std::uint8_t>(*osi.data) : std::span<const std::uint8_t>();
  CosLexer lexer(data, *offset);
  auto parsed = parse_object(lexer, 0);
  if (!parsed) return std::unexpected(parsed.error());
  return share_object(std::move(*parsed));
}

}  // namespace

namespace detail {

PdfResult<SharedObject> load_object(LoadContext& c, const CosDocument& document, std::uint32_t n) {
  const DocumentState& s = state(document);
  // 1. The object table answers alone.
  if (auto it = s.objects.find(n); it != s.objects.end()) {
    record_dependency(c, n);
    note_table_read(c);
    if (std::holds_alternative<SlotFreed>(it->second)) return new_null();
    if (const auto* set = std::get_if<SlotSet>(&it->second)) return set->object;
    return std::get<SlotReplaced>(it->second).object;
  }
  // 2. The cache.
  if (auto hit = s.object_cache->lookup(c, document, n)) return std::move(*hit);
  for (auto earlier = s.earlier_object_caches.rbegin(); earlier != s.earlier_object_caches.rend(); ++earlier) {
    if (auto hit = (*earlier)->lookup(c, document, n)) return std::move(*hit);
  }
  record_dependency(c, n);
  // 3. The cycle check.
  if (auto refused = load_refused(c, document, n)) return std::unexpected(std::move(*refused));
  LoadInProgress in_progress(c, document, n);
  const std::uint64_t table_reads = c.table_reads;
  Frame frame(c);
  // 5. The cross-reference entry decides where to look.
  LoadResult answer = new_null();
  auto entry = find_xref_entry(*s.xref, n, s.bytes());
  if (entry) {
    if (const auto* in_use = std::get_if<XrefInUse>(&*entry)) {
      answer = load_in_use(c, document, n, in_use->offset);
    } else if (const auto* compressed = std::get_if<XrefCompressed>(&*entry)) {
      answer = load_compressed(c, document, n, compressed->stream, compressed->index);
    }
  }
  DependencyList dependencies = frame.close_and_end();
  if (!answer) record_unreadable_object(document, n, answer.error().text());
  if (c.table_reads == table_reads) {
    std::uint64_t size = answer ? estimate_object_size(**answer, s.source) : 0;
    s.object_cache->insert(n, answer, size, std::move(dependencies));
  }
  return answer;
}

}  // namespace detail

namespace {

PdfError past_object_stream_allowance() {
  return PdfError::decode("object streams decode to more bytes than a file of this size is allowed");
}

// Decodes object stream `s` of the document within the source's allowance.
// The share is taken before the decoding, so that reads running at once
// never pass the allowance together, and what the stream did not make is
// given back; what a stream was counted for before it may make again for
// nothing. A stream of the object table (`from_source` false) is not the
// source's, and counts at every decode.
PdfResult<ByteBuffer> decode_object_stream(const CosDocument& document, std::uint32_t s,
                                           const CosStream& stream, bool from_source) {
  const detail::DocumentState& ds = state(document);
  DocumentShared& shared = *ds.shared;
  const std::uint64_t allowance = base::object_streams_decoded_allowance(ds.bytes().size());
  const std::uint64_t wanted =
      std::min(ds.decode_limit, base::object_stream_decoded_cap(stream.data.size()));
  DocumentShared::ObjectStreamSpent before;
  if (from_source) {
    std::lock_guard lock(shared.object_stream_spent_mutex);
    auto it = shared.object_stream_spent.find(s);
    if (it != shared.object_stream_spent.end()) before = it->second;
  }
  const std::uint64_t counted = std::min(before.bytes, wanted);
  std::uint64_t spent = shared.object_streams_spent.load(std::memory_order_relaxed);
  std::uint64_t extra = 0;
  do {
    extra = std::min(wanted - counted, allowance - std::min(allowance, spent));
  } while (!shared.object_streams_spent.compare_exchange_weak(spent, spent + extra,
                                                              std::memory_order_relaxed));
  const std::uint64_t limit = counted + extra;
  auto refuse = [&] {
    shared.object_streams_refused.store(true, std::memory_order_relaxed);
    return std::unexpected(past_object_stream_allowance());
  };
  // The same data cut at the same limit again.
  if (limit == 0 || (before.cut && extra == 0)) return refuse();
  auto decoded = decode_stream(stream, limit);
  // A failed decode counts as having made all it was let make, since the
  // failure may come after the output.
  const std::uint64_t made = decoded ? decoded->size() : limit;
  const std::uint64_t kept = std::max(before.bytes, made) - before.bytes;
  shared.object_streams_spent.fetch_sub(extra - kept, std::memory_order_relaxed);
  const bool cut = !decoded && limit < wanted &&
                   decoded.error() == decode_error(codecs::StreamCodecError::output_limit(limit));
  if (from_source && (kept != 0 || cut)) {
    std::lock_guard lock(shared.object_stream_spent_mutex);
    DocumentShared::ObjectStreamSpent& entry = shared.object_stream_spent[s];
    entry.bytes = std::max(entry.bytes, before.bytes + kept);
    entry.cut = cut;
  }
  if (cut) return refuse();
  return decoded;
}

}  // namespace

bool object_streams_past_allowance(const CosDocument& document) {
  return state(document).shared->object_streams_refused.load(std::memory_order_relaxed);
}

PdfResult<std::shared_ptr<const LoadedObjectStream>> load_object_stream(
    const CosDocument& document, std::uint32_t s) {
  LoadContext context;
  return detail::load_object_stream(context, document, s);
}

namespace detail {

PdfResult<std::shared_ptr<const LoadedObjectStream>> load_object_stream(LoadContext& c, const CosDocument& document,
                                                                      std::uint32_t s) {
  const DocumentState& ds = state(document);
  const bool in_table = ds.objects.contains(s);
  if (!in_table) {
    if (auto hit = ds.object_stream_cache->lookup(c, document, s)) return hit;
  }
  Frame frame(c);
  const std::uint64_t table_reads = c.table_reads;

  auto loaded = load_object(c, document, s);
  SharedObject holder;
  if (loaded && (*loaded)->as_stream() != nullptr) {
    holder = *loaded;
  } else {
    auto entry = find_xref_entry(*ds.xref, s, ds.bytes());
    bool freed = entry && std::holds_alternative<XrefFree>(*entry);
    if (in_table || freed) return std::unexpected(PdfError::missing_object(s));
    auto hit = search_file_for_object(c, document, s);
    if (!hit) return std::unexpected(PdfError::missing_object(s));
    CosObject object = decrypt_loaded_object(c, document, s, hit->id.generation, std::move(hit->object));
    if (object.as_stream() == nullptr) return std::unexpected(PdfError::missing_object(s));
    holder = share_object(std::move(object));
  }

  const CosStream* stream = holder->as_stream();
  CosStream resolved_copy;
  {
    ResolutionScope scope(c);
    if (take_guarded_resolution(c)) {
      resolved_copy = stream_with_resolved_parameters(c, document, *stream);
      stream = &resolved_copy;
    }
  }
  auto decoded = decode_object_stream(document, s, *stream, !in_table);
  if (!decoded) return std::unexpected(decoded.error());
  auto buffer = std::make_shared<const ByteBuffer>(std::move(*decoded));
  auto result = std::make_shared<LoadedObjectStream>();
  result->index = read_object_stream_header(stream->dict, buffer);
  result->dependencies = frame.close_and_end();
  std::shared_ptr<const LoadedObjectStream> shared = result;
  if (!in_table && c.table_reads == table_reads) ds.object_stream_cache->insert(s, shared);
  return shared;
}

std::optional<std::int64_t> resolve_length_reference(LoadContext& c, const CosDocument& document,
                                                     std::uint32_t n, std::uint16_t g) {
  const DocumentState& s = state(document);
  if (s.objects.contains(n)) note_table_read(c);
  const bool loading = !c.load_stack.empty();
  const LengthMemoKey key{document_key(document), n, g};
  if (loading) {
    auto it = c.length_memo.find(key);
    if (it != c.length_memo.end()) {
      if (it->second.table_dependent) note_table_read(c);
      DependencyList list = it->second.dependencies;
      record_dependency(c, n, &list);
      return it->second.value;
    }
  }
  // A length that the document keeps answers like an object from the cache:
  // one recording of the number with the numbers its value depended on.
  if (auto kept = s.object_cache->lookup_length(document, CosObjectId{n, g})) {
    record_dependency(c, n, &kept->dependencies);
    if (loading) c.length_memo[key] = LengthMemoEntry{kept->value, false, kept->dependencies};
    return kept->value;
  }
  record_dependency(c, n);
  const std::uint64_t table_reads = c.table_reads;
  const std::uint64_t refusals = c.cycle_refusals;
  FrameMarks marks = open_frame(c);
  std::optional<std::int64_t> answer;
  auto object = get_object_by_id(c, document, n, g);
  if (object) answer = object_as_integer(**object);
  DependencyList list = close_frame(c, marks);
  const bool table_dependent = c.table_reads != table_reads;
  if (loading) c.length_memo[key] = LengthMemoEntry{answer, table_dependent, list};
  // Kept unless it read the object table or met a load in progress (then it
  // depends on where it was asked).
  if (!table_dependent && c.cycle_refusals == refusals) {
    s.object_cache->insert_length(CosObjectId{n, g}, ObjectCache::Length{answer, list});
  }
  end_frame(c);
  return answer;
}

}  // namespace detail

namespace {

// The object stream that the source stores object `number` in, if any.
std::optional<std::uint32_t> source_object_stream_of(const detail::DocumentState& s,
                                                     std::uint32_t number) {
  auto entry = find_xref_entry(*s.xref, number, s.bytes());
  if (!entry) return std::nullopt;
  if (const auto* compressed = std::get_if<XrefCompressed>(&*entry)) return compressed->stream;
  return std::nullopt;
}

// Holds object stream `stream`, just read through a walking fork, while the
// walk has members of it ahead. What the walk holds together stays within
// the source's allowance of decoded object streams, which bounds what they
// can all decode to anyway.
void hold_for_walk(ForkedDocument& fork, std::uint32_t stream) {
  detail::ForkWalk& walk = detail::DocumentAccess::walk(fork);
  if (walk.position == 0) return;
  const detail::DocumentState& s = state(fork.document());
  if (!walk.stream_ends) {
    std::map<std::uint32_t, std::size_t> ends;
    for (std::size_t i = 0; i < walk.numbers.size(); ++i) {
      if (s.objects.contains(walk.numbers[i])) continue;
      if (auto at = source_object_stream_of(s, walk.numbers[i])) ends[*at] = i;
    }
    walk.stream_ends = std::move(ends);
  }
  auto end = walk.stream_ends->find(stream);
  // The number handed out last is at position - 1.
  if (end == walk.stream_ends->end() || end->second < walk.position) return;
  auto held = walk.held.lower_bound(detail::HeldStream{end->second, stream, 0});
  if (held != walk.held.end() && held->last_position == end->second && held->stream == stream)
    return;
  const std::uint64_t allowance = base::object_streams_decoded_allowance(s.bytes().size());
  auto bytes =
      s.object_stream_cache->hold(stream, allowance - std::min(allowance, walk.held_bytes));
  if (!bytes) return;
  walk.held.insert(detail::HeldStream{end->second, stream, *bytes});
  walk.held_bytes = base::saturating_add(walk.held_bytes, *bytes);
}

// A walking fork's trimming after each read: the caches go back within the
// walk limits, keeping the object stream of the object just read.
void trim_fork(ForkedDocument& fork, std::uint32_t number) {
  const detail::DocumentState& s = state(fork.document());
  const std::optional<std::uint32_t> keep = source_object_stream_of(s, number);
  if (keep) hold_for_walk(fork, *keep);
  s.object_stream_cache->trim_for_walk(keep, detail::DocumentAccess::trimmed_stream_count(fork));
  s.object_cache->trim_for_walk();
}

}  // namespace

PdfResult<SharedObject> get_object_by_id(ForkedDocument& fork, std::uint32_t number,
                                         std::uint16_t generation) {
  auto result = get_object_by_id(fork.document(), number, generation);
  trim_fork(fork, number);
  return result;
}

SharedObject get_object(ForkedDocument& fork, std::uint32_t number, std::uint16_t generation) {
  auto result = get_object_by_id(fork, number, generation);
  return result ? std::move(*result) : new_null();
}

}  // namespace varnosta::pdf
