/*
 * Appends an item to a change list, dropping those that hold NoChange.
 */
#include "engine/change_item.hpp"

namespace varnosta::engine {

void push_change_item(std::vector<ChangeItem>& list, ChangeItem item) {
  if (std::holds_alternative<NoChange>(item)) return;
  list.push_back(std::move(item));
}

}  // namespace varnosta::engine
