#pragma once

#include "content/content_operation.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <tuple>
#include <vector>

namespace varnosta::redact {

// Page contents as parsed, by their bytes, for the readings of one
// operation: a walk that reads bytes another walk of the operation read
// (the search reads a page, then the redaction walks it; the check under
// the marks reads a written page, then the count of what is left reads it
// again) takes that walk's operations instead of parsing them anew. The
// operations are those content::parse_content gives for the same bytes,
// part ends and limit. Contents are told apart by their length, their part
// ends, the limit and a 128-bit digest keyed afresh for each set, so that a
// file cannot choose two contents that pass for one. The set is shared by
// the walks' threads (under its own lock) and holds at most `room` bytes of
// parsed operations, as they are counted here: past that it lets the
// contents it took first go (the readings of an operation come in turn: a
// state's pages are read, then the next state's), and the walks parse what
// it lacks themselves.
class ParsedContents {
 public:
  static constexpr std::uint64_t default_room = 96ull << 20;
  explicit ParsedContents(std::uint64_t room = default_room);
  ParsedContents(const ParsedContents&) = delete;
  ParsedContents& operator=(const ParsedContents&) = delete;

  std::shared_ptr<const content::ParsedContent> parse(std::span<const std::uint8_t> bytes,
                                                      const std::vector<std::uint64_t>& part_ends,
                                                      std::uint64_t max_operations);

  // What is held, as counted against the room.
  std::uint64_t held() const;

 private:
  using Key = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::vector<std::uint64_t>>;
  std::uint64_t k0_ = 0;
  std::uint64_t k1_ = 0;
  std::uint64_t room_ = 0;
  mutable std::mutex mutex_;
  std::uint64_t held_ = 0;
  struct Kept {
    std::shared_ptr<const content::ParsedContent> parsed;
    std::uint64_t size = 0;
  };
  std::map<Key, Kept> parsed_;
  // The keys in the order they came in.
  std::deque<Key> order_;
};

}  // namespace varnosta::redact
