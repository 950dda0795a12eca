/*
 * Keeps loaded objects, parsed object streams and derived items in memory, with limits on the
 * first two. Object and stream lookups return an entry only while its dependencies are valid, and
 * record the hit in the caller's load context. An insert that goes past a limit drops everything
 * except the new entry, with no order of age or use. Objects still in use elsewhere are then
 * remembered by weak handles, and streams put on hold sit in a separate map that the limits do not
 * count.
 */
#include "document/caches.hpp"

#include "base/checked.hpp"
#include "document/load_context.hpp"

#include <limits>
#include <mutex>
#include <shared_mutex>

namespace varnosta::pdf {

std::optional<LoadResult> ObjectCache::lookup(detail::LoadContext& c, const CosDocument& document,
                                              std::uint32_t number) {
  // Readers share the lock: the threads of a pool reading one document look
  // objects up far more often than anyone loads one. The dependency is
  // recorded (in the caller's own load context) while the entry is held, so
  // that its list is not copied on the way.
  std::shared_lock lock(mutex_);
  if (auto it = entries_.find(number); it != entries_.end()) {
    // A stale entry counts as a miss but stays in place, since a shared lock does not allow
    // erasing it; the next insert of that number overwrites it.
    if (!detail::dependencies_valid(document, it->second.dependencies)) return std::nullopt;
    detail::record_dependency(c, number, &it->second.dependencies);
    return it->second.result;
  }
  auto held = held_.find(number);
  if (held == held_.end()) return std::nullopt;
  // A handle nobody holds any more is dropped at the next clearing.
  SharedObject object = held->second.object.lock();
  if (object == nullptr) return std::nullopt;
  if (!detail::dependencies_valid(document, held->second.dependencies)) return std::nullopt;
  detail::record_dependency(c, number, &held->second.dependencies);
  return LoadResult(std::move(object));
}

void ObjectCache::insert(std::uint32_t number, LoadResult result, std::uint64_t size,
                         DependencyList dependencies) {
  // The dependency list is charged at four bytes a number, so ten dependencies add 40.
  if (dependencies) size = base::saturating_add<std::uint64_t>(size, 4 * dependencies->size());
  std::lock_guard lock(mutex_);
  auto it = entries_.find(number);
  if (it != entries_.end()) {
    // The old size comes off first so that a number is not counted twice: with a total of 1000,
    // replacing a size of 100 by 300 gives 1200.
    total_size_ = base::saturating_sub(total_size_, it->second.size);
    it->second = Entry{std::move(result), size, std::move(dependencies)};
  } else {
    entries_.emplace(number, Entry{std::move(result), size, std::move(dependencies)});
  }
  total_size_ = base::saturating_add(total_size_, size);
  if (entries_.size() > max_entries || total_size_ > max_bytes) {
    // Taken out before the clearing, so the new entry survives even when it alone exceeds
    // max_bytes.
    auto kept = entries_.extract(number);
    std::erase_if(held_, [](const auto& item) { return item.second.object.expired(); });
    for (auto& [held_number, entry] : entries_) {
      // The cache itself accounts for one use, so more than one means that someone outside holds
      // the object. Cached errors and null objects fail this test and are simply dropped.
      if (entry.result && entry.result->use_count() > 1) {
        held_.insert_or_assign(held_number, HeldEntry{*entry.result, entry.dependencies});
      }
    }
    entries_.clear();
    total_size_ = 0;
    if (!kept.empty()) {
      // The size must be read before the node is moved back into the map.
      total_size_ = kept.mapped().size;
      entries_.insert(std::move(kept));
    }
  }
}

// Unlike lookup, this records no dependency in a load context; the returned copy carries its
// dependency list with it.
std::optional<ObjectCache::Length> ObjectCache::lookup_length(const CosDocument& document,
                                                              CosObjectId id) {
  std::shared_lock lock(mutex_);
  auto it = lengths_.find(id);
  if (it == lengths_.end()) return std::nullopt;
  if (!detail::dependencies_valid(document, it->second.dependencies)) return std::nullopt;
  return it->second;
}

void ObjectCache::insert_length(CosObjectId id, Length length) {
  std::lock_guard lock(mutex_);
  // Only a new id at the limit empties the table, since replacing a known one does not make it
  // grow. With 4096 lengths stored, one more id leaves just that one.
  if (lengths_.size() >= max_lengths && !lengths_.contains(id)) lengths_.clear();
  lengths_.insert_or_assign(id, std::move(length));
}

void ObjectCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  held_.clear();
  total_size_ = 0;
  lengths_.clear();
}

void ObjectCache::trim_for_walk() {
  // A walk trims after every read, and mostly finds nothing to trim: it
  // looks first as a reader, which takes one stripe of the lock, not all.
  {
    std::shared_lock lock(mutex_);
    if (entries_.size() <= fork_max_entries && total_size_ <= fork_max_bytes) return;
  }
  std::lock_guard lock(mutex_);
  // The limits are tested again because another thread may have trimmed or inserted between the
  // two locks. Only entries_ is emptied; the weak handles and the lengths stay.
  if (entries_.size() > fork_max_entries || total_size_ > fork_max_bytes) {
    entries_.clear();
    total_size_ = 0;
  }
}

std::size_t ObjectCache::size() {
  std::shared_lock lock(mutex_);
  return entries_.size();
}

std::uint64_t ObjectCache::total_size() {
  std::shared_lock lock(mutex_);
  return total_size_;
}

std::shared_ptr<const LoadedObjectStream> ObjectStreamCache::lookup(detail::LoadContext& c,
                                                                    const CosDocument& document,
                                                                    std::uint32_t number) {
  std::shared_lock lock(mutex_);
  auto it = streams_.find(number);
  if (it == streams_.end()) {
    // streams_ is searched first, so a stream inserted after an older one of its number was put on
    // hold is the one returned.
    it = held_.find(number);
    if (it == held_.end()) return nullptr;
  }
  if (!detail::dependencies_valid(document, it->second->dependencies)) return nullptr;
  detail::record_dependency(c, number, &it->second->dependencies);
  return it->second;
}

namespace {

// Counts the capacity of the decoded data plus 24 bytes for each index entry: 1000 bytes with 10
// entries make 1240.
std::uint64_t stream_bytes(const LoadedObjectStream& s) {
  const std::uint64_t bytes = s.index.data ? s.index.data->capacity() : 0;
  return base::saturating_add<std::uint64_t>(
      bytes, base::saturating_mul<std::uint64_t>(24, s.index.entries.size()));
}

}  // namespace

// The caller must already hold the lock, shared or exclusive. The sum is taken afresh on each call
// and leaves out held streams.
std::uint64_t ObjectStreamCache::sizes_locked() const {
  std::uint64_t sum = 0;
  for (const auto& [n, s] : streams_) sum = base::saturating_add(sum, stream_bytes(*s));
  return sum;
}

void ObjectStreamCache::insert(std::uint32_t number,
                               std::shared_ptr<const LoadedObjectStream> stream) {
  std::lock_guard lock(mutex_);
  streams_[number] = std::move(stream);
  if (sizes_locked() > max_bytes || streams_.size() > max_streams) {
    // As in ObjectCache, the new stream is set aside first and stays even if it is over the limit
    // by itself.
    auto kept = streams_.extract(number);
    streams_.clear();
    if (!kept.empty()) streams_.insert(std::move(kept));
  }
}

void ObjectStreamCache::clear() {
  std::lock_guard lock(mutex_);
  streams_.clear();
  held_.clear();
}

std::size_t ObjectStreamCache::trim_for_walk(std::optional<std::uint32_t> keep,
                                             std::uint64_t& counted_streams) {
  {
    std::shared_lock lock(mutex_);
    // counted_streams is the caller's count from its last trim; an equal count skips the summing
    // of sizes, which visits every stream.
    if (streams_.size() == counted_streams) return streams_.size();
    if (streams_.size() <= fork_max_streams && sizes_locked() <= fork_max_bytes) {
      counted_streams = streams_.size();
      return streams_.size();
    }
  }
  std::lock_guard lock(mutex_);
  // Another thread may have changed the map while no lock was held, so both tests are repeated.
  if (streams_.size() == counted_streams) return streams_.size();
  if (streams_.size() > fork_max_streams || sizes_locked() > fork_max_bytes) {
    std::optional<decltype(streams_)::node_type> kept;
    if (keep) {
      auto node = streams_.extract(*keep);
      // The stream to keep may not be in the cache, in which case nothing is put back.
      if (!node.empty()) kept = std::move(node);
    }
    streams_.clear();
    if (kept) streams_.insert(std::move(*kept));
  }
  counted_streams = streams_.size();
  return streams_.size();
}

// Moves the stream from streams_ to held_, out of reach of limits and trimming. Nothing is
// returned, and nothing moves, when the stream is not in streams_ (one already on hold included)
// or is larger than the budget.
std::optional<std::uint64_t> ObjectStreamCache::hold(std::uint32_t number, std::uint64_t budget) {
  std::lock_guard lock(mutex_);
  auto it = streams_.find(number);
  if (it == streams_.end()) return std::nullopt;
  const std::uint64_t bytes = stream_bytes(*it->second);
  if (bytes > budget) return std::nullopt;
  held_.insert_or_assign(number, std::move(it->second));
  streams_.erase(it);
  return bytes;
}

// The stream is dropped from held_, not put back into streams_, so a later lookup misses unless a
// newer copy was inserted.
void ObjectStreamCache::let_go(std::uint32_t number) {
  std::lock_guard lock(mutex_);
  held_.erase(number);
}

std::size_t ObjectStreamCache::size() {
  std::shared_lock lock(mutex_);
  return streams_.size() + held_.size();
}

// Adds up the object tree, with 56 bytes for each value plus its text, items or entries: an array
// of two integers comes to 168. Numbers, references and other plain kinds cost the base size
// alone.
std::uint64_t estimate_object_size(const CosObject& object, const SharedBuffer& source,
                                   unsigned depth) {
  constexpr std::uint64_t base_size = 56;
  // Nesting deeper than this yields the maximum, which the saturating additions carry up to the
  // top, so the whole object counts as larger than any limit.
  if (depth > 256) return std::numeric_limits<std::uint64_t>::max();
  auto add = [](std::uint64_t a, std::uint64_t b) { return base::saturating_add(a, b); };
  auto dict_size = [&](const CosDictionary& dict) {
    std::uint64_t s = base_size;
    for (const DictEntry& e : dict.entries()) {
      s = add(s, e.key.size());
      // Each entry costs 96 bytes besides its key and value: a dictionary holding only /Type /Page
      // takes 56 + 4 + 96 + 60, or 216.
      s = add(s, 96);
      s = add(s, estimate_object_size(e.value, source, depth + 1));
    }
    return s;
  };
  switch (object.kind()) {
    case CosKind::String:
      return add(base_size, object.as_string()->bytes.size());
    case CosKind::Name:
      return add(base_size, object.as_name()->bytes.size());
    case CosKind::Array: {
      std::uint64_t s = base_size;
      for (const CosObject& item : *object.as_array()) {
        s = add(s, estimate_object_size(item, source, depth + 1));
      }
      return s;
    }
    case CosKind::Dictionary:
      return dict_size(*object.as_dictionary());
    case CosKind::Stream: {
      const CosStream& stream = *object.as_stream();
      std::uint64_t s = dict_size(stream.dict);
      // The length is computed only for a valid range; an invalid one adds nothing.
      if (stream.data.buffer() != source && stream.data.valid_range()) {
        s = add(s, stream.data.end() - stream.data.start());
      }
      return s;
    }
    default:
      return base_size;
  }
}

// The lock is held while make runs, so two threads asking for the same type share one item. For
// the same reason make must not call back into this DerivedData, because std::mutex is not
// recursive.
std::shared_ptr<void> DerivedData::item(std::type_index type, std::shared_ptr<void> (*make)()) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : items_) {
    if (key == type) return value;
  }
  return items_.emplace_back(type, make()).second;
}

void DerivedData::clear() {
  // The items are freed outside the lock: freeing one may take long (it
  // wipes what it held).
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(items_);
  }
}

}  // namespace varnosta::pdf
