#pragma once

#include "pdf/document.hpp"
#include "pdf/pdf_error.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <typeindex>
#include <utility>
#include <vector>

namespace varnosta::pdf {

namespace detail {
struct LoadContext;
}

// A reader-writer lock whose readers do not meet: it is one lock per stripe,
// a reader takes the stripe of its thread, shared, and a writer takes every
// stripe in order. Threads that only read thus touch lines of memory of
// their own (one shared lock word would bounce between their processors at
// every read); a write costs a lock per stripe, which loading an object
// dwarfs. Meets the SharedMutex requirements, for std::shared_lock and
// std::lock_guard.
class StripedSharedMutex {
 public:
  static constexpr std::size_t stripes = 32;

  void lock() {
    for (Stripe& s : stripes_) s.mutex.lock();
  }
  void unlock() {
    for (Stripe& s : stripes_) s.mutex.unlock();
  }
  void lock_shared() { own_stripe().mutex.lock_shared(); }
  void unlock_shared() { own_stripe().mutex.unlock_shared(); }

 private:
  struct alignas(64) Stripe {
    std::shared_mutex mutex;
  };
  Stripe& own_stripe() {
    // The address of a thread's own variable tells the threads apart; it
    // is mixed so that addresses of like alignment spread over the stripes.
    static_assert(stripes == 32);
    thread_local const char marker = 0;
    const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&marker));
    return stripes_[static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ULL) >> 59)];
  }
  std::array<Stripe, stripes> stripes_;
};

using LoadResult = std::expected<SharedObject, PdfError>;

// Loaded objects by number; errors are cached like objects. Each entry
// carries the numbers its value depended on and is valid only while none of
// them has a slot in the document's object table.
class ObjectCache {
 public:
  // Whole-cache limits, and the tighter ones a walking fork keeps.
  static constexpr std::size_t max_entries = 1024;
  static constexpr std::uint64_t max_bytes = 33554432;
  static constexpr std::size_t fork_max_entries = 127;
  static constexpr std::uint64_t fork_max_bytes = 8388608;

  // Resolved stream lengths kept beside the objects: a length object that
  // many streams share is read once, however often larger objects push it
  // out of the cache of objects. At most this many; then they start again.
  static constexpr std::size_t max_lengths = 4096;

  // A hit is recorded as a dependency of the loads in progress in `c`.
  std::optional<LoadResult> lookup(detail::LoadContext& c, const CosDocument& document, std::uint32_t number);
  void insert(std::uint32_t number, LoadResult result, std::uint64_t size,
              DependencyList dependencies);
  // A valid resolved length of (number, generation), with the numbers its
  // value depended on; recorded as a dependency like an object's entry.
  struct Length {
    std::optional<std::int64_t> value;
    DependencyList dependencies;
  };
  std::optional<Length> lookup_length(const CosDocument& document, CosObjectId id);
  void insert_length(CosObjectId id, Length length);
  void clear();
  // A fork's trimming after each load during a walk.
  void trim_for_walk();
  std::size_t size();
  std::uint64_t total_size();

 private:
  struct Entry {
    LoadResult result;
    std::uint64_t size = 0;
    DependencyList dependencies;
  };
  // Objects that left the cache while someone still holds them: a later
  // load of an unchanged object gives that same handle again, so that
  // holders can compare handles by identity however large the document.
  struct HeldEntry {
    std::weak_ptr<const CosObject> object;
    DependencyList dependencies;
  };
  StripedSharedMutex mutex_;
  std::map<std::uint32_t, Entry> entries_;
  std::map<std::uint32_t, HeldEntry> held_;
  std::uint64_t total_size_ = 0;
  std::map<CosObjectId, Length> lengths_;
};

// Parsed object streams by stream number.
class ObjectStreamCache {
 public:
  static constexpr std::size_t max_streams = 256;
  static constexpr std::uint64_t max_bytes = 33554432;
  static constexpr std::size_t fork_max_streams = 127;
  static constexpr std::uint64_t fork_max_bytes = 8388608;

  std::shared_ptr<const LoadedObjectStream> lookup(detail::LoadContext& c, const CosDocument& document,
                                                   std::uint32_t number);
  void insert(std::uint32_t number, std::shared_ptr<const LoadedObjectStream> stream);
  void clear();
  // A fork's trimming: keeps only `keep` (when given) once the cache grows
  // past the walk limits. Returns the number of streams left.
  std::size_t trim_for_walk(std::optional<std::uint32_t> keep, std::uint64_t& counted_streams);
  // Holds stream `number`, when the cache has it and it takes at most
  // `budget` bytes, past every limit and trimming until it is let go;
  // returns the bytes it takes.
  std::optional<std::uint64_t> hold(std::uint32_t number, std::uint64_t budget);
  void let_go(std::uint32_t number);
  // The streams kept, held ones included.
  std::size_t size();

 private:
  std::uint64_t sizes_locked() const;
  StripedSharedMutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<const LoadedObjectStream>> streams_;
  std::map<std::uint32_t, std::shared_ptr<const LoadedObjectStream>> held_;
};

// What the libraries above this one derive from a document and keep with
// it: one item per type, made on first use and shared by the threads that
// read the document, each item guarding its own data. It is the document's
// alone: a copy, a fork or an assigned document starts without any (what
// was derived may not describe it), and the items go with the document.
class DerivedData {
 public:
  DerivedData() = default;
  DerivedData(const DerivedData&) {}
  DerivedData& operator=(const DerivedData&) {
    clear();
    return *this;
  }
  ~DerivedData() = default;

  std::shared_ptr<void> item(std::type_index type, std::shared_ptr<void> (*make)());
  // Drops every item; each is freed when its last holder lets it go.
  void clear();

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> items_;
};

// The memory an object holds, roughly; stream data inside `source` is free.
std::uint64_t estimate_object_size(const CosObject& object, const SharedBuffer& source,
                                   unsigned depth = 0);

}  // namespace varnosta::pdf
