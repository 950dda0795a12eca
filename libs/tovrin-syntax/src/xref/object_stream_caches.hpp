#pragma once

#include "tovrin-syntax/buffer_index.hpp"
#include "tovrin-syntax/xref.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tovrin::syntax {

// The decoded data of one object stream, filled once.
struct ObjectStreamSlot {
  enum : int { Empty = 0, Filled = 1, Failed = 2 };
  std::atomic<int> state{Empty};
  std::vector<std::uint8_t> bytes;
  std::shared_ptr<const BufferIndex> index;
};

using MemberTable = std::vector<ObjectStreamMember>;

struct U32Hash {
  std::size_t operator()(std::uint32_t v) const;
};

// The per-document caches of object streams and the guard that serialises
// their loading.
struct ObjectStreamCaches {
  static constexpr int block_count = 32;

  // Decoded data: object-stream number to sequence number, and an
  // append-only table of blocks, block k holding 2^k slots.
  std::mutex sequence_mutex;
  std::unordered_map<std::uint32_t, std::uint32_t, U32Hash> sequence;
  std::array<std::atomic<ObjectStreamSlot*>, block_count> blocks{};
  std::array<std::unique_ptr<ObjectStreamSlot[]>, block_count> owned_blocks;
  std::uint64_t decoded_total = 0;  // under the load guard

  // Member tables; a null table is a failure mark.
  std::mutex member_mutex;
  std::unordered_map<std::uint32_t, std::shared_ptr<const MemberTable>, U32Hash> members;

  // The load guard, re-entrant for its owner.
  std::mutex guard_mutex;
  std::condition_variable guard_wait;
  std::thread::id owner;
  bool owned = false;
  std::vector<std::uint32_t> stack;
  bool broken = false;
};

}  // namespace tovrin::syntax
