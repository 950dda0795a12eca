// Loading objects: the object table first, then the cache, then the file at
// the cross-reference offset, inside an object stream, or found by a search.
#include "pdf/document.hpp"

#include "base/checked.hpp"
#include "document/caches.hpp"
#include "document/document_shared.hpp"
#include "document/load_context.hpp"
#include "pdf/filters.hpp"
#include "pdf/security_hooks.hpp"
#include "pdf/stream_decode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace varnosta::pdf {
namespace {

using detail::load_context;

// An unreadable object's message is cut to this many characters.
constexpr std::size_t max_unreadable_message = 160;
// At most this many unreadable objects (not replaced by edits) are recorded.
constexpr std::size_t max_unreadable_objects = 100;

SharedObject new_null() { return share_object(CosObject{}); }

// Keeps the load stack, the resolution scope and the length memo right
// whichever way a load ends.
class LoadStackEntry {
 public:
  explicit LoadStackEntry(std::uint32_t number) {
    load_context().load_stack.push_back(number);
    enter_resolution_scope();
  }
  ~LoadStackEntry() {
    leave_resolution_scope();
    auto& c = load_context();
    c.load_stack.pop_back();
    if (c.load_stack.empty()) c.length_memo.clear();
  }
  LoadStackEntry(const LoadStackEntry&) = delete;
  LoadStackEntry& operator=(const LoadStackEntry&) = delete;
};

// An open dependency frame; closed (its list taken) or ended on scope exit.
class Frame {
 public:
  Frame() : marks_(detail::open_frame()) {}
  ~Frame() {
    if (!ended_) detail::end_frame();
  }
  DependencyList close_and_end() {
    DependencyList list = detail::close_frame(marks_);
    detail::end_frame();
    ended_ = true;
    return list;
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

 private:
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
  std::lock_guard lock(document.shared->unreadable_mutex);
  UnreadableObjects& u = document.shared->unreadable;
  if (u.entries.contains(number)) return;
  std::size_t counted = 0;
  for (const auto& [n, e] : u.entries) {
    if (!document.objects.contains(n)) ++counted;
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
  return parse_indirect_object(document.bytes(), &document.source, offset, resolver,
                               &detail::document_endstreams(document),
                               detail::parse_stop_for(document, offset));
}

bool is_search_boundary(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  if (offset == 0) return true;
  std::uint8_t b = bytes[offset - 1];
  return b == 0 || b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' ';
}

// The last readable copy of object n in the file. The headers come from the
// one scan of the file, so the search costs the objects of that number only.
std::optional<ParsedIndirectObject> search_file_for_object(const CosDocument& document,
                                                           std::uint32_t n) {
  DocumentShared& shared = *document.shared;
  {
    std::lock_guard lock(shared.searched_mutex);
    if (shared.searched.contains(n)) return std::nullopt;
  }
  auto& c = load_context();
  if (c.search_depth == 0) c.search_lengths = 0;
  ++c.search_depth;
  struct DepthGuard {
    ~DepthGuard() { --load_context().search_depth; }
  } depth_guard;

  LengthResolver limited = [&document](std::uint32_t number,
                                       std::uint16_t generation) -> std::optional<std::int64_t> {
    auto& ctx = load_context();
    if (ctx.search_lengths >= detail::max_search_lengths) return std::nullopt;
    ++ctx.search_lengths;
    return resolve_length_reference(document, number, generation);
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

LoadResult load_in_use(const CosDocument& document, std::uint32_t n, std::uint64_t offset) {
  LengthResolver resolver = [&document](std::uint32_t number, std::uint16_t generation) {
    return resolve_length_reference(document, number, generation);
  };
  auto read_object_at = [&](std::uint64_t at) -> std::optional<CosObject> {
    auto parsed = parse_at(document, at, resolver);
    if (parsed && parsed->id.number == n) {
      return decrypt_loaded_object(document, n, parsed->id.generation, std::move(parsed->object));
    }
    return std::nullopt;
  };
  if (auto found = read_object_at(offset)) return share_object(std::move(*found));
  if (document.header_offset != 0) {
    if (auto found = read_object_at(base::saturating_add(offset, document.header_offset))) {
      return share_object(std::move(*found));
    }
  }
  if (document.header_index) {
    auto it = document.header_index->find(n);
    if (it != document.header_index->end()) {
      if (auto found = read_object_at(it->second.first)) return share_object(std::move(*found));
    }
  }
  if (auto hit = search_file_for_object(document, n)) {
    return share_object(
        decrypt_loaded_object(document, n, hit->id.generation, std::move(hit->object)));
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

LoadResult load_compressed(const CosDocument& document, std::uint32_t n, std::uint32_t stream,
                           std::uint32_t index) {
  auto loaded = load_object_stream(document, stream);
  if (!loaded) return std::unexpected(loaded.error());
  const ObjectStreamIndex& osi = (*loaded)->index;
  std::optional<std::uint64_t> offset;
  if (index < osi.entries.size() && osi.entries[index] && osi.entries[index]->first == n) {
    offset = osi.entries[index]->second;
  } else {
    for (const auto& e : osi.entries) {
      if (e && e->first == n) {
        offset = e->second;
        break;
      }
    }
  }
  if (!offset) return std::unexpected(PdfError::missing_object(n));
  std::span<const std::uint8_t> data =
      osi.data ? std::span<const std::uint8_t>(*osi.data) : std::span<const std::uint8_t>();
  CosLexer lexer(data, *offset);
  auto parsed = parse_object(lexer, 0);
  if (!parsed) return std::unexpected(parsed.error());
  return share_object(std::move(*parsed));
}

}  // namespace

PdfResult<SharedObject> load_object(const CosDocument& document, std::uint32_t n) {
  auto& c = load_context();
  // 1. The object table answers alone.
  if (auto it = document.objects.find(n); it != document.objects.end()) {
    detail::record_dependency(n);
    detail::note_table_read();
    if (const auto* freed = std::get_if<SlotFreed>(&it->second)) {
      (void)freed;
      return new_null();
    }
    if (const auto* set = std::get_if<SlotSet>(&it->second)) return set->object;
    return std::get<SlotReplaced>(it->second).object;
  }
  // 2. The cache.
  if (auto hit = document.object_cache->lookup(document, n)) return *hit;
  detail::record_dependency(n);
  // 3. The cycle check.
  if (c.load_stack.size() >= detail::max_load_depth ||
      std::find(c.load_stack.begin(), c.load_stack.end(), n) != c.load_stack.end()) {
    ++c.cycle_refusals;
    return std::unexpected(
        PdfError::syntax(fmt::format("reference cycle while loading object {}", n), 0));
  }
  LoadStackEntry stack_entry(n);
  const std::uint64_t table_reads = c.table_reads;
  Frame frame;
  // 5. The cross-reference entry decides where to look.
  LoadResult answer = new_null();
  auto entry = find_xref_entry(*document.xref, n, document.bytes());
  if (entry) {
    if (const auto* in_use = std::get_if<XrefInUse>(&*entry)) {
      answer = load_in_use(document, n, in_use->offset);
    } else if (const auto* compressed = std::get_if<XrefCompressed>(&*entry)) {
      answer = load_compressed(document, n, compressed->stream, compressed->index);
    }
  }
  DependencyList dependencies = frame.close_and_end();
  if (!answer) record_unreadable_object(document, n, answer.error().text());
  if (c.table_reads == table_reads) {
    std::uint64_t size = answer ? estimate_object_size(**answer, document.source) : 0;
    document.object_cache->insert(n, answer, size, std::move(dependencies));
  }
  return answer;
}

PdfResult<std::shared_ptr<const LoadedObjectStream>> load_object_stream(
    const CosDocument& document, std::uint32_t s) {
  auto& c = load_context();
  const bool in_table = document.objects.contains(s);
  if (!in_table) {
    if (auto hit = document.object_stream_cache->lookup(document, s)) return hit;
  }
  Frame frame;
  const std::uint64_t table_reads = c.table_reads;

  auto loaded = load_object(document, s);
  SharedObject holder;
  if (loaded && (*loaded)->as_stream() != nullptr) {
    holder = *loaded;
  } else {
    auto entry = find_xref_entry(*document.xref, s, document.bytes());
    bool freed = entry && std::holds_alternative<XrefFree>(*entry);
    if (in_table || freed) return std::unexpected(PdfError::missing_object(s));
    auto hit = search_file_for_object(document, s);
    if (!hit) return std::unexpected(PdfError::missing_object(s));
    CosObject object =
        decrypt_loaded_object(document, s, hit->id.generation, std::move(hit->object));
    if (object.as_stream() == nullptr) return std::unexpected(PdfError::missing_object(s));
    holder = share_object(std::move(object));
  }

  const CosStream* stream = holder->as_stream();
  CosStream resolved_copy;
  {
    ResolutionScope scope;
    auto& ctx = load_context();
    if (ctx.used < detail::max_guarded_resolutions) {
      ++ctx.used;
      resolved_copy = stream_with_resolved_parameters(document, *stream);
      stream = &resolved_copy;
    } else if (ctx.overflow != std::numeric_limits<std::uint32_t>::max()) {
      ++ctx.overflow;
    }
  }
  auto decoded = decode_stream(*stream, document.decode_limit);
  if (!decoded) return std::unexpected(decoded.error());
  auto buffer = std::make_shared<const ByteBuffer>(std::move(*decoded));
  auto result = std::make_shared<LoadedObjectStream>();
  result->index = read_object_stream_header(stream->dict, buffer);
  result->dependencies = frame.close_and_end();
  std::shared_ptr<const LoadedObjectStream> shared = result;
  if (!in_table && c.table_reads == table_reads) {
    document.object_stream_cache->insert(s, shared);
  }
  return shared;
}

std::optional<std::int64_t> resolve_length_reference(const CosDocument& document,
                                                     std::uint32_t n, std::uint16_t g) {
  auto& c = load_context();
  if (document.objects.contains(n)) detail::note_table_read();
  const bool loading = !c.load_stack.empty();
  if (loading) {
    auto it = c.length_memo.find({n, g});
    if (it != c.length_memo.end()) {
      if (it->second.table_dependent) detail::note_table_read();
      DependencyList list = it->second.dependencies;
      detail::record_dependency(n, &list);
      return it->second.value;
    }
  }
  // A length that the document keeps answers like an object from the cache:
  // one recording of the number with the numbers its value depended on.
  if (auto kept = document.object_cache->lookup_length(document, CosObjectId{n, g})) {
    detail::record_dependency(n, &kept->dependencies);
    if (loading) {
      c.length_memo[{n, g}] = detail::LengthMemoEntry{kept->value, false, kept->dependencies};
    }
    return kept->value;
  }
  detail::record_dependency(n);
  const std::uint64_t table_reads = c.table_reads;
  const std::uint64_t refusals = c.cycle_refusals;
  detail::FrameMarks marks = detail::open_frame();
  std::optional<std::int64_t> answer;
  auto object = get_object_by_id(document, n, g);
  if (object) answer = object_as_integer(**object);
  DependencyList list = detail::close_frame(marks);
  const bool table_dependent = c.table_reads != table_reads;
  if (loading) c.length_memo[{n, g}] = detail::LengthMemoEntry{answer, table_dependent, list};
  // Kept unless it read the object table or met a load in progress (then it
  // depends on where it was asked).
  if (!table_dependent && c.cycle_refusals == refusals) {
    document.object_cache->insert_length(CosObjectId{n, g}, ObjectCache::Length{answer, list});
  }
  detail::end_frame();
  return answer;
}

PdfResult<SharedObject> load_object_cached(ForkedDocument& fork, std::uint32_t number,
                                           std::uint16_t generation) {
  auto result = get_object_by_id(fork.document, number, generation);
  std::optional<std::uint32_t> keep;
  auto entry = find_xref_entry(*fork.document.xref, number, fork.document.bytes());
  if (entry) {
    if (const auto* compressed = std::get_if<XrefCompressed>(&*entry)) keep = compressed->stream;
  }
  fork.document.object_stream_cache->trim_for_walk(keep, fork.trimmed_stream_count);
  fork.document.object_cache->trim_for_walk();
  return result;
}

SharedObject load_object_shared(ForkedDocument& fork, std::uint32_t number,
                                std::uint16_t generation) {
  auto result = load_object_cached(fork, number, generation);
  return result ? *result : new_null();
}

void enter_resolution_scope() {
  auto& c = load_context();
  if (c.active_scopes == 0) {
    c.used = 0;
    c.overflow = 0;
  }
  if (c.active_scopes != std::numeric_limits<std::uint32_t>::max()) ++c.active_scopes;
}

void leave_resolution_scope() {
  auto& c = load_context();
  if (c.active_scopes > 0) --c.active_scopes;
}

std::uint32_t resolution_overflow() { return load_context().overflow; }

SharedObject resolve_guarded(const CosDocument& document, const CosObject& value) {
  auto& c = load_context();
  if (c.used < detail::max_guarded_resolutions) {
    ++c.used;
    if (value.as_reference() != nullptr) return resolve_object(document, value);
    return share_object(value);
  }
  if (c.overflow != std::numeric_limits<std::uint32_t>::max()) ++c.overflow;
  return new_null();
}

}  // namespace varnosta::pdf
