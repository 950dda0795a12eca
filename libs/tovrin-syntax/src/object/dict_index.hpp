#pragma once

#include "process_key.hpp"
#include "tovrin-syntax/syntax_object.hpp"

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tovrin::syntax {

// The key index of a dictionary: each distinct key (its decoded bytes, in
// the index's own copy) with the offset of its value from the dictionary's
// first byte; the last occurrence of a key wins. Built at most once.
struct DictIndexBlock {
  std::once_flag once;
  std::atomic<bool> built{false};
  // Up to 32 keys, indexed while the dictionary is read: searched in order.
  std::vector<std::pair<std::string, std::size_t>> small;
  // More keys, indexed on first lookup.
  std::unordered_map<std::string, std::size_t, KeyedStringHash, std::equal_to<>> large;

  std::optional<std::size_t> find(std::string_view key) const {
    if (!large.empty()) {
      auto it = large.find(key);
      if (it == large.end()) return std::nullopt;
      return it->second;
    }
    for (const auto& [k, offset] : small) {
      if (k == key) return offset;
    }
    return std::nullopt;
  }
};

}  // namespace tovrin::syntax
