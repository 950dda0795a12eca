#pragma once

#include "pdf/object.hpp"

#include <cstdint>
#include <set>

namespace varnosta::pdf {

// A set of objects that a walker has met; ordered, so that ids taken from a
// file cannot make it slow.
using CosObjectIdSet = std::set<CosObjectId>;

// Adds the id; true when it was already in the set (which is then unchanged).
bool object_id_set_insert(CosObjectIdSet& set, CosObjectId id);

// The decoded-byte allowance of one whole operation (an edit, a sanitising
// pass, an export), owned by the caller and lent to each decoding call.
struct DecodeBudget {
  // For the budget's users (walkers that meet each object once); the
  // decoding calls neither read nor change it.
  CosObjectIdSet visited;
  // The byte count the budget was made with; named when it runs out.
  std::uint64_t limit = 0;
  // Bytes still allowed; only goes down.
  std::uint64_t remaining = 0;
  // Further streams that the budget's user allows; the decoding calls
  // neither read nor change it.
  std::uint64_t streams_left = 0;
  // Streams that found the budget spent.
  std::uint64_t refused = 0;
};

// 256 MiB over an operation by default.
inline constexpr std::uint64_t default_decode_budget_bytes = 268435456;
inline constexpr std::uint64_t default_decode_budget_streams = 50000;

DecodeBudget new_decode_budget(std::uint64_t limit, std::uint64_t streams_left);
DecodeBudget default_decode_budget();

}  // namespace varnosta::pdf
