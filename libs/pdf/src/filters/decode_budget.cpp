/*
 * Builds decode budgets, whose remaining bytes start out equal to the full limit.
 */
#include "pdf/decode_budget.hpp"

namespace varnosta::pdf {

// The result is true when id was already in the set and false when this call added it.
bool object_id_set_insert(CosObjectIdSet& set, CosObjectId id) { return !set.insert(id).second; }

DecodeBudget new_decode_budget(std::uint64_t limit, std::uint64_t streams_left) {
  DecodeBudget budget;
  budget.limit = limit;
  budget.remaining = limit;
  budget.streams_left = streams_left;
  return budget;
}

DecodeBudget default_decode_budget() {
  return new_decode_budget(default_decode_budget_bytes, default_decode_budget_streams);
}

}  // namespace varnosta::pdf
